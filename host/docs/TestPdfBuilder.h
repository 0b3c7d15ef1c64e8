// Small PDF files made in code, for tests.
//
// Objects are written as PDF text and numbered in the order they are made;
// bytes() adds a correct cross-reference table and trailer, so damaged shapes
// (cycles, wrong types, references to missing objects) are easy to make.
// Object 1 is the catalog and object 2 the page tree, written automatically
// unless set() gives them a body of their own.
//
//   TestPdfBuilder b;
//   int page = b.addPage("", "BT /F1 12 Tf (Hi) Tj ET");
//   int root = b.structRoot("/RoleMap << /Custom /P >>");
//   int p = b.element(root, "P", "/Pg " + b.ref(page));
//   b.kid(p, "0");
//   PDDoc* doc = b.open();
#pragma once

#include <map>
#include <string>
#include <vector>

#include "QormTypes.h"

namespace host {
namespace testpdf {

class TestPdfBuilder {
 public:
  TestPdfBuilder();

  static std::string ref(int num);  // "n 0 R"
  int catalog() const { return 1; }
  int pageTree() const { return 2; }

  int reserve();                                                 // a number whose body comes later
  int add(const std::string& body);                              // a new object from its text
  void set(int num, const std::string& body);                    // replaces an object's text
  int addStream(const std::string& entries, const std::string& data);       // /Length is added
  int addFlateStream(const std::string& entries, const std::string& data);  // compressed, /Filter added
  // A Flate stream that decodes to n bytes of fill, compressed piece by piece
  // (400 MiB of zeros pack into about 400 KB).
  int addFlateRun(const std::string& entries, size_t n, char fill = 0);

  // Extra entries inside the automatic catalog and page tree dictionaries.
  void catalogEntries(const std::string& entries) { catalogExtra_ += " " + entries; }
  void pageTreeEntries(const std::string& entries) { pagesExtra_ += " " + entries; }
  // A page in the automatic page tree (or under parent, a page-tree node the
  // test made), with a content stream, and with a /MediaBox unless entries or
  // the parent's (or the top node's) entries have one.
  int addPage(const std::string& entries = "", const std::string& content = "", int parent = 0);
  // Records num as a kid of a page-tree node made by the test (written by set()
  // or add()); the node's /Kids and /Count are filled in automatically.
  int addPageTreeNode(int parent, const std::string& entries = "");

  // The structure tree. structRoot makes the catalog's /StructTreeRoot and
  // /MarkInfo << /Marked true >>; element() makes a /StructElem under parent
  // (the root or another element) and appends it to the parent's /K; kid()
  // appends any kid text ("3", "<< /Type /MCR /MCID 1 >>", a ref) instead.
  // A node whose entries hold their own /K keeps it.
  int structRoot(const std::string& entries = "", bool marked = true);
  int element(int parent, const std::string& type, const std::string& entries = "");
  void kid(int parent, const std::string& kidText);
  // Makes root /ParentTree a flat number tree from key -> value text.
  int parentTree(const std::map<int, std::string>& nums);

  std::string bytes() const;
  PDDoc* open() const;  // a host document over bytes(); null when it cannot be opened
  void write(const std::string& path) const;

 private:
  struct Node {
    std::string type;  // empty for the root
    std::string entries;
    int parent = 0;
    std::vector<std::string> kids;
  };
  struct TreeNode {
    int parent = 0;
    std::string entries;
    std::vector<int> kids;
  };
  std::string body(int num) const;

  std::vector<std::string> objects_;  // index = number - 1
  std::vector<bool> explicit_;
  std::string catalogExtra_;
  std::string pagesExtra_;
  std::map<int, Node> struct_;
  std::map<int, TreeNode> treeNodes_;  // page-tree nodes, 2 included
  mutable std::map<int, int> counts_;  // their /Count, made by bytes()
  int structRoot_ = 0;
  bool marked_ = false;
};

// The shared sample files (also committed under tests/fixtures/):
// tagged: two pages, a structure tree with MCIDs, an MCR, an OBJR to a link,
//   attribute objects and classes, role map, class map, a two-leaf parent tree
//   and a form XObject with marked content;
// damaged: cycles in /K, /P and the parent tree's /Kids, an MCR without a
//   page, wrong types, a missing object, /Marked 1;
// plain: untagged, one page without /Resources, a dictionary that is no
//   annotation, a 3000-byte Flate text stream, a UTF-16 stream with a
//   language escape, a string with an inner NUL and a UTF-16 string with a
//   language escape (catalog keys /PlainText /UnicodeText /NotAnnot
//   /NulString /LangString).
std::string taggedSample();
std::string damagedSample();
std::string plainSample();

}  // namespace testpdf
}  // namespace host
