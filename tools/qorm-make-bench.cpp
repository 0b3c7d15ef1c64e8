// qorm-make-bench KIND OUT.pdf: writes a tagged file for the benchmark.
//   long   80 pages of a report: headings, paragraphs, lists, tables with
//          header cells and attributes, figures with alternate text and a
//          layout box, links with object references
//   large  the same report over 700 pages
//   wide   one element holding 100,000 paragraphs, spread over 100 pages
//   pages100, pages1000   the report over 100 or 1,000 pages, for the
//          content print's row
// The shapes follow what office suites export when tagging is on: one
// section per page, identifiers on headings, a role map and a parent tree.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "host/docs/TestPdfBuilder.h"

namespace {

using host::testpdf::TestPdfBuilder;

struct Counts {
  long elements = 0;
  long nodes = 0;  // elements and their marked-content and object references
};

// One page's content and its marked-content identifiers, in order.
class PageContent {
 public:
  int mcid(const char* tag) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "/%s <</MCID %d>> BDC BT /F1 10 Tf 72 %d Td (Text %d) Tj ET EMC\n", tag, next_,
                  700 - (next_ % 60) * 10, next_);
    data_ += buf;
    return next_++;
  }
  const std::string& data() const { return data_; }
  int count() const { return next_; }

 private:
  std::string data_;
  int next_ = 0;
};

class Report {
 public:
  explicit Report(TestPdfBuilder& b) : b_(b) {
    font_ = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    root_ = b.structRoot("/RoleMap << /Heading /H1 /TextBody /P /TableContents /P >>");
    doc_ = element(root_, "Document", "/Lang (en-GB)");
  }

  // A page of the report; its elements sit in a section of their own.
  void page(int number) {
    PageContent c;
    int contents = b_.reserve();
    int annot = b_.reserve();
    int page = newPage(number, contents, " /Annots [" + TestPdfBuilder::ref(annot) + "]");
    std::string pg = " /Pg " + TestPdfBuilder::ref(page);
    std::string kids;  // the parent tree's array for the page, by MCID
    auto leaf = [&](int elem, const char* tag) {
      b_.kid(elem, std::to_string(c.mcid(tag)));
      kids += " " + TestPdfBuilder::ref(elem);
      ++counts_.nodes;
    };
    int sect = element(doc_, "Sect", pg);
    int h = element(sect, number % 2 ? "Heading" : "H2", pg + " /ID (h" + std::to_string(number) + ")");
    leaf(h, "H1");
    for (int i = 0; i < 20; ++i) {
      int p = element(sect, i % 3 ? "TextBody" : "P", pg);
      leaf(p, "P");
      leaf(p, "P");
    }
    int list = element(sect, "L", pg + " /A << /O /List /ListNumbering /Disc >>");
    for (int i = 0; i < 8; ++i) {
      int li = element(list, "LI", pg);
      leaf(element(li, "Lbl", pg), "Lbl");
      leaf(element(li, "LBody", pg), "LBody");
    }
    int table = element(sect, "Table", pg + " /A << /O /Layout /BBox [72 200 540 400] /Placement /Block >>");
    for (int r = 0; r < 8; ++r) {
      int tr = element(table, "TR", pg);
      for (int col = 0; col < 5; ++col) {
        int cell = r == 0 ? element(tr, "TH", pg + " /A << /O /Table /Scope /Column >>")
                          : element(tr, "TD", pg + " /A [<< /O /Table /RowSpan 1 /ColSpan 1 >> 0]");
        leaf(element(cell, r == 0 ? "P" : "TableContents", pg), "P");
      }
    }
    int fig = element(sect, "Figure",
                      pg + " /Alt (Figure " + std::to_string(number) + ") /A << /O /Layout /BBox [72 72 300 180] >>");
    leaf(fig, "Figure");
    int link = element(sect, "Link", pg);
    leaf(link, "Link");
    b_.set(annot, "<< /Type /Annot /Subtype /Link /Rect [72 60 200 72] /StructParent " +
                       std::to_string(100000 + number) + " /A << /S /URI /URI (https://example.org/) >> >>");
    b_.kid(link, "<< /Type /OBJR /Obj " + TestPdfBuilder::ref(annot) + " >>");
    ++counts_.nodes;
    parents_[number] = "[" + kids + " ]";
    parents_[100000 + number] = TestPdfBuilder::ref(link);
    finishPage(contents, c);
  }

  // A hundred thousand paragraphs under one element.
  void wide(int pages, int perPage) {
    for (int number = 0; number < pages; ++number) {
      PageContent c;
      int contents = b_.reserve();
      int page = newPage(number, contents, "");
      std::string pg = " /Pg " + TestPdfBuilder::ref(page);
      std::string kids;
      for (int i = 0; i < perPage; ++i) {
        int p = element(doc_, "P", pg);
        b_.kid(p, std::to_string(c.mcid("P")));
        kids += " " + TestPdfBuilder::ref(p);
        ++counts_.nodes;
      }
      parents_[number] = "[" + kids + " ]";
      finishPage(contents, c);
    }
  }

  void finish() { b_.parentTree(parents_); }
  const Counts& counts() const { return counts_; }

 private:
  int element(int parent, const char* type, const std::string& entries) {
    ++counts_.elements;
    ++counts_.nodes;
    return b_.element(parent, type, entries);
  }

  // The page comes first, so its elements can name it; its content stream
  // is written once its marked content is known.
  int newPage(int number, int contents, const std::string& extra) {
    return b_.addPage("/Resources << /Font << /F1 " + TestPdfBuilder::ref(font_) + " >> >> /Contents " +
                      TestPdfBuilder::ref(contents) + " /StructParents " + std::to_string(number) + extra);
  }

  void finishPage(int contents, const PageContent& c) {
    b_.set(contents, "<< /Length " + std::to_string(c.data().size()) + " >>\nstream\n" + c.data() + "\nendstream");
  }

  TestPdfBuilder& b_;
  int font_ = 0;
  int root_ = 0;
  int doc_ = 0;
  Counts counts_;
  std::map<int, std::string> parents_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string kind = argc == 3 ? argv[1] : "";
  if (kind != "long" && kind != "large" && kind != "wide" && kind != "pages100" && kind != "pages1000") {
    std::fprintf(stderr, "usage: qorm-make-bench long|large|wide|pages100|pages1000 OUT.pdf\n");
    return 2;
  }
  TestPdfBuilder b;
  b.catalogEntries("/Lang (en-GB)");
  Report r(b);
  if (kind == "wide") {
    r.wide(100, 1000);
  } else {
    int pages = kind == "long" ? 80 : kind == "large" ? 700 : kind == "pages100" ? 100 : 1000;
    for (int i = 0; i < pages; ++i) r.page(i);
  }
  r.finish();
  try {
    b.write(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qorm-make-bench: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "%s: %ld elements, %ld nodes\n", argv[2], r.counts().elements, r.counts().nodes);
  return 0;
}
