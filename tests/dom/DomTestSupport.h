// Helpers shared by the tests of the document model.
#pragma once

#include <functional>
#include <string>

#include "TestSupport.h"
#include "dom/QormException.h"
#include "dom/QormNode.h"
#include "dom/QormServer.h"
#include "foundation/CErr.h"
#include "hft/BTExtra.h"
#include "host/Host.h"
#include "host/docs/HostDoc.h"
#include "host/docs/TestPdfBuilder.h"

namespace qormtest {

inline BTAtom A(const char* s) { return host::atom(s); }

// The bytes of a host text, which the test then destroys.
inline std::string str(BTText* t) {
  if (!t) return "<null>";
  std::string s = BTTextGetScriptBytes(t, 0);
  BTTextDestroy(t);
  return s;
}

// What f throws: the DOM code of a DOM exception, minus the host code of a
// host raise, 0 for nothing.
inline int domCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const QORMException& e) {
    return e.getCode();
  } catch (const btraise_error& e) {
    return -e.code();
  }
  return 0;
}

// A test of document models: the server and the host documents go at the
// end, and no suspension of the read-only rule is left behind.
class ModelTest : public HostTest {
 protected:
  void TearDown() override {
    ReleaseDOMServer();
    host::docs::closeAll();
    EXPECT_EQ(QORMNode::m_suspended, 0u);
    HostTest::TearDown();
  }
};

// A bare fragment, and a leaf of the node type given: node kinds the tests
// need without a document to make them.
struct TestFragment : public QORMNodeBranch {
  TestFragment() : QORMNodeBranch(kNullAtom, true) {}
  void setDirty() override {}
  int32_t getNodeType() override { return kQormFragmentNode; }
  QORMNode* cloneNode(bool) override { return nullptr; }
};
struct TestLeaf : public QORMNodeLeaf {
  explicit TestLeaf(int32_t type) : QORMNodeLeaf(kNullAtom, true), type_(type) {}
  void setDirty() override {}
  int32_t getNodeType() override { return type_; }
  QORMNode* cloneNode(bool) override { return nullptr; }
  int32_t type_;
};

// T1: three pages (the first rotated 90, with a link and a text
// annotation), a role map and class map, and a structure tree with MCIDs,
// an MCR to the second page and an OBJR to the link.
inline PDDoc* makeT1() {
  using host::testpdf::TestPdfBuilder;
  TestPdfBuilder b;
  int annot = b.reserve();
  int textAnnot = b.reserve();
  int p0 = b.addPage("/Rotate 90 /Annots [" + TestPdfBuilder::ref(annot) + " " + TestPdfBuilder::ref(textAnnot) + "]");
  int p1 = b.addPage();
  b.addPage();
  b.catalogEntries("/Lang (en-US)");
  int root = b.structRoot(
      "/RoleMap << /MyP /P /A /B /B /Span /C /D /D /C /X /Article >>"
      " /ClassMap << /C1 << /O /Layout /Color [1 0 0] >> /C2 [<< /O /Layout /Width 5 >> << /O /Layout /Height 7 >>] >>");
  int docEl = b.element(root, "Document");
  int h1 = b.element(docEl, "H1",
                     "/ID (h1) /Lang (fr) /Alt (Heading) /Pg " + TestPdfBuilder::ref(p0) +
                         " /A [<< /O /Layout /Placement /Block >> 0 << /O /Layout /Placement /Inline >>] /C [/C1 0 /C2]");
  b.kid(h1, "0");
  b.element(docEl, "MyP",
            "/Pg " + TestPdfBuilder::ref(p0) + " /K [2 << /Type /MCR /MCID 1 /Pg " + TestPdfBuilder::ref(p1) + " >>]");
  int link = b.element(docEl, "Link",
                       "/Pg " + TestPdfBuilder::ref(p0) + " /K << /Type /OBJR /Obj " + TestPdfBuilder::ref(annot) + " >>");
  b.element(docEl, "Sect", "/ID <FEFF00680031>");
  b.element(docEl, "P", "/ID (h1)");
  b.set(annot, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 20] /StructParent 0 /P " + TestPdfBuilder::ref(p0) + " >>");
  b.set(textAnnot, "<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] >>");
  b.parentTree({{0, TestPdfBuilder::ref(link)}});
  return b.open();
}

// One line per node, depth first: indent, type, name, and for references
// their MCID, position and page.
inline std::string dumpTree(QORMNode* root) {
  std::string out;
  if (!root) return "<null>\n";
  int depth = 0;
  QORMNode* n = root;
  for (;;) {
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + std::to_string(n->getNodeType()) + " " +
           (n->getNodeName() == kNullAtom ? "<none>" : host::atomName(n->getNodeName()));
    if (n->getNodeType() == kQormMCRefNode || n->getNodeType() == kQormKelObjNode || n->pos() != -1)
      out += " pos=" + std::to_string(n->pos()) + " page=" + std::to_string(n->getPageNum());
    out += "\n";
    if (QORMNode* k = n->getFirstChild()) {
      n = k;
      ++depth;
      continue;
    }
    while (n != root && !n->getNextSibling()) {
      n = n->getParentNode();
      --depth;
    }
    if (n == root) return out;
    n = n->getNextSibling();
  }
}

}  // namespace qormtest
