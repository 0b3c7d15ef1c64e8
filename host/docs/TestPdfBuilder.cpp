// Small PDF files made in code, for tests.
#include "host/docs/TestPdfBuilder.h"

#include "host/docs/HostDoc.h"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace host {
namespace testpdf {

// Assembles a PDF as text, object by object, and turns it into file bytes with matching offsets.
// Callers take object numbers first and fill in content later. set() stores a literal body, while
// the catalog, page-tree and structure nodes are kept as data that body() turns into text when
// bytes() runs. That delay lets kids and entries be added until the file is serialized; open() and
// write() both go through bytes(). The sample functions at the end use the builder for a tagged, a
// damaged and an untagged document.
TestPdfBuilder::TestPdfBuilder() {
  // Objects 1 and 2 exist from the start without a literal body, so the first reserve() returns 3.
  objects_.resize(2);
  explicit_.resize(2, false);
  treeNodes_[2] = TreeNode{};
}

std::string TestPdfBuilder::ref(int num) { return std::to_string(num) + " 0 R"; }

// The number equals the new vector size, so object n sits at index n - 1. Until set() or a
// generated node supplies a body, the object is written as null.
int TestPdfBuilder::reserve() {
  objects_.emplace_back();
  explicit_.push_back(false);
  return static_cast<int>(objects_.size());
}

int TestPdfBuilder::add(const std::string& body) {
  int n = reserve();
  set(n, body);
  return n;
}

// A literal body wins over a generated one, and a later call replaces an earlier one. Setting a
// number past the end grows both vectors together; the skipped numbers stay unset, and reserve()
// continues after the new end.
void TestPdfBuilder::set(int num, const std::string& body) {
  if (num < 1) throw std::invalid_argument("object numbers start at 1");
  if (static_cast<size_t>(num) > objects_.size()) {
    objects_.resize(static_cast<size_t>(num));
    explicit_.resize(static_cast<size_t>(num), false);
  }
  objects_[static_cast<size_t>(num) - 1] = body;
  explicit_[static_cast<size_t>(num) - 1] = true;
}

// /Length comes from the data as given, so entries must not carry their own. The newline before
// endstream is not counted.
int TestPdfBuilder::addStream(const std::string& entries, const std::string& data) {
  return add("<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
}

namespace {

// Deflates what write() is handed, piece by piece.
template <class Write>
std::string deflated(Write&& write) {
  // The buffer is declared before the compressor that points to it, so it is destroyed after it.
  Pl_Buffer out("flate out");
  Pl_Flate flate("flate", &out, Pl_Flate::a_deflate);
  write([&](const std::string& piece) {
    flate.write(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
  });
  // finish() pushes out what the compressor still holds and marks the buffer complete; getBuffer()
  // must come after it. The caller owns the returned Buffer, hence the unique_ptr.
  flate.finish();
  std::unique_ptr<Buffer> b(out.getBuffer());
  return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

}  // namespace

int TestPdfBuilder::addFlateStream(const std::string& entries, const std::string& data) {
  return addStream(entries + " /Filter /FlateDecode", deflated([&](auto&& put) { put(data); }));
}

int TestPdfBuilder::addFlateRun(const std::string& entries, size_t n, char fill) {
  // Feeding the run in 1 MiB pieces keeps the uncompressed data from being in memory as a whole.
  // For n of 2.5 MiB the loop puts two full pieces and one half piece; for 0 it puts none.
  const std::string piece(size_t(1) << 20, fill);
  std::string packed = deflated([&](auto&& put) {
    for (size_t left = n; left > 0; left -= std::min(left, piece.size()))
      put(left >= piece.size() ? piece : piece.substr(0, left));
  });
  return addStream(entries + " /Filter /FlateDecode", packed);
}

// The parent must exist before its child, because bytes() relies on kids having higher numbers
// than their parent node. A parent of 0 means the top node.
int TestPdfBuilder::addPageTreeNode(int parent, const std::string& entries) {
  if (parent == 0) parent = pageTree();
  int n = reserve();
  TreeNode node;
  node.parent = parent;
  node.entries = entries;
  treeNodes_[n] = node;
  treeNodes_[parent].kids.push_back(n);
  return n;
}

int TestPdfBuilder::addPage(const std::string& entries, const std::string& content, int parent) {
  if (parent == 0) parent = pageTree();
  std::string contents;
  if (!content.empty()) contents = " /Contents " + ref(addStream("", content));
  // A default box is added only if neither the page, the top node nor the direct parent names one.
  // Nodes in between are not searched, and box entries for the tree must be in place before this
  // call, since the page body is fixed here.
  bool boxed = entries.find("/MediaBox") != std::string::npos || pagesExtra_.find("/MediaBox") != std::string::npos ||
               treeNodes_[parent].entries.find("/MediaBox") != std::string::npos;
  std::string box = boxed ? "" : " /MediaBox [0 0 612 792]";
  int n = add("<< /Type /Page /Parent " + ref(parent) + box + " " + entries + contents + " >>");
  treeNodes_[parent].kids.push_back(n);
  return n;
}

int TestPdfBuilder::structRoot(const std::string& entries, bool marked) {
  structRoot_ = reserve();
  Node root;
  root.entries = entries;
  struct_[structRoot_] = root;
  marked_ = marked;
  return structRoot_;
}

// An element whose parent is not a known structure node still gets its /P entry, but is listed in
// no /K.
int TestPdfBuilder::element(int parent, const std::string& type, const std::string& entries) {
  int n = reserve();
  Node e;
  e.type = type;
  e.entries = entries;
  e.parent = parent;
  struct_[n] = e;
  auto it = struct_.find(parent);
  if (it != struct_.end()) it->second.kids.push_back(ref(n));
  return n;
}

// The text goes into /K as it stands, so it can be a bare MCID, a dictionary or a reference. The
// parent should come from structRoot() or element().
void TestPdfBuilder::kid(int parent, const std::string& kidText) { struct_[parent].kids.push_back(kidText); }

// Needs structRoot() first, since the reference is appended to that node's entries. The map hands
// out its keys in ascending order, as a number tree requires; the values are raw PDF text, so {0:
// "[5 0 R]", 2: "7 0 R"} gives "0 [5 0 R] 2 7 0 R".
int TestPdfBuilder::parentTree(const std::map<int, std::string>& nums) {
  std::string body = "<< /Nums [";
  for (const auto& [k, v] : nums) body += " " + std::to_string(k) + " " + v;
  body += " ] >>";
  int n = add(body);
  struct_[structRoot_].entries += " /ParentTree " + ref(n);
  return n;
}

// Expects a number from 1 to the object count. For page-tree nodes it reads counts_, so bytes()
// must have filled that in beforehand.
std::string TestPdfBuilder::body(int num) const {
  size_t i = static_cast<size_t>(num) - 1;
  if (explicit_[i]) return objects_[i];
  if (num == catalog()) {
    std::string s = "<< /Type /Catalog /Pages " + ref(pageTree());
    if (structRoot_) s += " /StructTreeRoot " + ref(structRoot_);
    if (structRoot_ && marked_) s += " /MarkInfo << /Marked true >>";
    return s + catalogExtra_ + " >>";
  }
  auto tn = treeNodes_.find(num);
  if (tn != treeNodes_.end()) {
    std::string s = "<< /Type /Pages /Kids [";
    for (int k : tn->second.kids) s += " " + ref(k);
    s += " ] /Count " + std::to_string(counts_[num]);
    if (tn->second.parent) s += " /Parent " + ref(tn->second.parent);
    return s + " " + (num == pageTree() ? pagesExtra_ : tn->second.entries) + " >>";
  }
  auto sn = struct_.find(num);
  if (sn != struct_.end()) {
    const Node& n = sn->second;
    // An empty type is what tells the structure root from an element.
    std::string s = n.type.empty() ? "<< /Type /StructTreeRoot" : "<< /Type /StructElem /S /" + n.type;
    if (!n.type.empty() && n.parent) s += " /P " + ref(n.parent);
    // A "/K " in the caller's entries replaces the collected kids, which avoids a duplicate key.
    if (!n.kids.empty() && n.entries.find("/K ") == std::string::npos) {
      s += " /K [";
      for (const auto& k : n.kids) s += " " + k;
      s += " ]";
    }
    return s + " " + n.entries + " >>";
  }
  return "null";
}

std::string TestPdfBuilder::bytes() const {
  // Leaves below each page-tree node: kids are made after their parents, so
  // one pass from the highest number down sees every kid's count first.
  counts_.clear();
  for (auto it = treeNodes_.rbegin(); it != treeNodes_.rend(); ++it) {
    int c = 0;
    // A kid that is a tree node adds its own total, a page adds 1. In taggedSample() the rotated
    // node counts 1, and the top node counts 1 for it plus 1 for page 2, giving 2.
    for (int k : it->second.kids) c += treeNodes_.count(k) ? counts_[k] : 1;
    counts_[it->first] = c;
  }
  // The comment line with four bytes above 127 marks the file as binary. The header takes 15
  // bytes, so object 1 starts at offset 15.
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects_.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + body(static_cast<int>(i + 1)) + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t off : offsets) {
    // Each cross-reference entry must be exactly 20 bytes, including the space before the newline:
    // offset 15 becomes "0000000015 00000 n " and a line feed.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " + ref(catalog()) + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

PDDoc* TestPdfBuilder::open() const { return docs::openBytes(bytes(), "built"); }

void TestPdfBuilder::write(const std::string& path) const {
  // Binary mode keeps newlines untranslated; otherwise the offsets in the cross-reference table
  // would no longer match.
  std::ofstream f(path, std::ios::binary);
  std::string b = bytes();
  f.write(b.data(), static_cast<std::streamsize>(b.size()));
  // A failed open ends up here too, because writing to an unopened stream sets its fail state.
  if (!f) throw std::runtime_error("cannot write " + path);
}

// ---- the shared samples ----

std::string taggedSample() {
  TestPdfBuilder b;
  auto rf = [](int n) { return TestPdfBuilder::ref(n); };
  int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string res = "/Resources << /Font << /F1 " + rf(font) + " >> >>";
  b.catalogEntries("/Lang (en-US)");
  // Page 1 sits under an intermediate node that carries /Rotate 90.
  int rotated = b.addPageTreeNode(0, "/Rotate 90");
  // Reserved early because page 1 lists the annotation, while the annotation's body needs the
  // number of page 1.
  int annot = b.reserve();
  int page1 = b.addPage(res + " /StructParents 0 /Annots [" + rf(annot) + "]",
                        "/P << /MCID 0 >> BDC BT /F1 12 Tf 72 700 Td (Hello) Tj ET EMC\n"
                        "/P << /MCID 1 >> BDC BT /F1 12 Tf 72 680 Td (World) Tj ET EMC\n"
                        "/Link << /MCID 2 >> BDC BT /F1 12 Tf 72 660 Td (Link) Tj ET EMC\n",
                        rotated);
  int form = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /StructParents 3",
                         "/Figure << /MCID 0 >> BDC 0 0 50 50 re f EMC");
  int page2 = b.addPage("/Resources << /XObject << /Fm1 " + rf(form) + " >> >> /StructParents 1",
                        "/Figure << /MCID 0 >> BDC 10 10 20 20 re f EMC\nq /Fm1 Do Q\n");
  std::string p1 = rf(page1), p2 = rf(page2);

  // The root refers to both trees, but their contents name elements that are made below it, so
  // only the numbers are taken here.
  int tree = b.reserve();
  int ids = b.reserve();
  int root = b.structRoot("/ParentTree " + rf(tree) + " /ParentTreeNextKey 4 /IDTree " + rf(ids) +
                          " /RoleMap << /Custom /P /A /B /B /Span >>"
                          " /ClassMap << /C1 << /O /Layout /Placement /Block >>"
                          " /C2 [ << /O /Layout /TextAlign /Center >> << /O /List /ListNumbering /Disc >> ] >>");
  int document = b.element(root, "Document");
  int pa = b.element(document, "P", "/Pg " + p1 + " /ID (p-one) /Lang (en) /T (First)");
  // The three ways to name marked content follow: a bare MCID and an MCR without /Pg, which both
  // take the page from the element, then an MCR with its own /Pg.
  b.kid(pa, "0");
  int pb = b.element(document, "P", "/Pg " + p1);
  b.kid(pb, "<< /Type /MCR /MCID 1 >>");
  int link = b.element(document, "Link", "/Pg " + p1);
  b.kid(link, "<< /Type /MCR /MCID 2 /Pg " + p1 + " >>");
  b.kid(link, "<< /Type /OBJR /Obj " + rf(annot) + " /Pg " + p1 + " >>");
  int attrStream = b.addStream("/O /UserProperties", "");
  int figure = b.element(document, "Figure",
                         "/Pg " + p2 + " /Alt (A square) /A [ << /O /Layout /BBox [10 10 30 30] >> 0 " +
                             rf(attrStream) + " ] /C [ /C1 0 /C2 ]");
  b.kid(figure, "<< /Type /MCR /MCID 0 /Pg " + p2 + " >>");
  // Same MCID as the kid before, but /Stm points it at the form's content instead of the page's.
  b.kid(figure, "<< /Type /MCR /MCID 0 /Pg " + p2 + " /Stm " + rf(form) + " >>");
  b.set(annot, "<< /Type /Annot /Subtype /Link /Rect [72 655 120 672] /Border [0 0 0] /StructParent 2 /P " + p1 +
                   " /A << /S /URI /URI (https://example.org/) >> >>");
  b.set(ids, "<< /Names [ (p-one) " + rf(pa) + " ] >>");
  // A /Kids level above two /Nums leaves.
  int leaf1 = b.add("<< /Limits [0 1] /Nums [ 0 [" + rf(pa) + " " + rf(pb) + " " + rf(link) + "] 1 [" + rf(figure) +
                    "] ] >>");
  // Key 2 is the annotation's /StructParent and maps to a single element; key 3 is the form's
  // /StructParents and maps to an array indexed by MCID, like keys 0 and 1.
  int leaf2 = b.add("<< /Limits [2 3] /Nums [ 2 " + rf(link) + " 3 [" + rf(figure) + "] ] >>");
  b.set(tree, "<< /Kids [" + rf(leaf1) + " " + rf(leaf2) + "] >>");
  return b.bytes();
}

std::string damagedSample() {
  TestPdfBuilder b;
  auto rf = [](int n) { return TestPdfBuilder::ref(n); };
  int page = b.addPage("/StructParents 0", "/P << /MCID 0 >> BDC EMC");
  // With marked false the catalog gets no generated /MarkInfo, leaving just the handwritten one,
  // whose /Marked is a number instead of a boolean.
  int root = b.structRoot("", false);
  b.catalogEntries("/MarkInfo << /Marked 1 >>");
  int document = b.element(root, "Document");
  // /K cycle: A holds B, B holds A.
  int a = b.element(document, "Sect");
  // element() already lists B under A; the extra kid below closes the loop.
  int bb = b.element(a, "Div");
  b.kid(bb, rf(a));
  // /P cycle off the tree: C and D are each other's parent.
  int c = b.reserve();
  int d = b.reserve();
  // Literal bodies are needed, since element() could not name a parent that is made later.
  b.set(c, "<< /Type /StructElem /S /P /P " + rf(d) + " >>");
  b.set(d, "<< /Type /StructElem /S /P /P " + rf(c) + " >>");
  b.kid(document, rf(c));
  // An MCR without /Pg anywhere.
  int nopg = b.element(document, "P");
  b.kid(nopg, "<< /Type /MCR /MCID 0 >>");
  // Wrong types: /S a string, a string kid, a kid that does not exist.
  int wrong = b.reserve();
  b.set(wrong, "<< /Type /StructElem /S (notAName) /P " + rf(document) + " /A 5 /C (x) /K [ (a string kid) ] >>");
  b.kid(document, rf(wrong));
  // This builder makes only 14 objects here, so the reference points past the end of the table.
  b.kid(document, "999 0 R");
  // A parent tree whose /Kids lead back to the top node.
  int top = b.reserve();
  int mid = b.add("<< /Kids [" + rf(top) + "] /Nums [ 0 [" + rf(nopg) + "] ] >>");
  b.set(top, "<< /Kids [" + rf(mid) + "] >>");
  // Replaces the generated root, so the kids collected for it are not used and /K is a lone
  // reference. The catalog still points here, as structRoot_ is unchanged.
  b.set(root, "<< /Type /StructTreeRoot /K " + rf(document) + " /ParentTree " + rf(top) +
                  " /RoleMap 7 /ClassMap (none) >>");
  (void)page;
  return b.bytes();
}

std::string plainSample() {
  TestPdfBuilder b;
  auto rf = [](int n) { return TestPdfBuilder::ref(n); };
  // Empty content gives a page with no /Contents and the default box.
  b.addPage("", "");
  int notAnnot = b.add("<< /Foo 1 /Bar /Baz >>");
  std::string text;
  // Cycles through a to z; 3000 characters are 115 full alphabets and ten letters, so the text
  // ends in "j".
  for (int i = 0; text.size() < 3000; ++i) text += static_cast<char>('a' + i % 26);
  text.resize(3000);
  int plain = b.addFlateStream("", text);
  std::string u = "\xFE\xFF";
  // The explicit length keeps the zero bytes, and the split literals stop a hex escape from
  // swallowing the letter after it. Starting from 10 bytes, the loop below adds 4 at a time and
  // stops at 1202.
  u += std::string("\x00\x1B" "\x00" "e" "\x00" "n" "\x00\x1B", 8);
  while (u.size() < 1200) u += std::string("\x00" "x" "\x04\x10", 4);  // "x" and U+0410
  int unicode = b.addStream("", u);
  // Hex notation lets these strings hold zero bytes, which would end a C string literal early.
  b.catalogEntries("/PlainText " + rf(plain) + " /UnicodeText " + rf(unicode) + " /NotAnnot " + rf(notAnnot) +
                   " /NulString <610062> /LangString <FEFF001B0064006500440045001B00480069>");
  return b.bytes();
}

}  // namespace testpdf
}  // namespace host
