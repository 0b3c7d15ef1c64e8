// Element trees over hostile and unusual structure: kids that are no kids,
// references without their own page, cycles, shared kids, long role-map
// chains, and nodes that outlive their document. Costs are shown by the
// nodes and host reads made, never by time.
#include <functional>
#include <string>
#include <vector>

#include "DomTestSupport.h"
#include "dom/QormDocument.h"
#include "dom/QormEntries.h"
#include "dom/QormServer.h"
#include "dom/QormText.h"
#include "host/Client.h"
#include "host/docs/HostDoc.h"
#include "host/docs/HostileSamples.h"
#include "host/docs/TestPdfBuilder.h"

using host::testpdf::TestPdfBuilder;

namespace {

using qormtest::A;
using qormtest::domCode;

std::string N(BTAtom a) { return a == kNullAtom ? "<none>" : host::atomName(a); }

// A structure tree root holding a Div (with a page) whose kids are elements
// of the types given.
std::string divOf(std::initializer_list<const char*> types) {
  TestPdfBuilder b;
  int page = b.addPage();
  int root = b.structRoot();
  int div = b.element(root, "Div", "/Pg " + b.ref(page));
  for (const char* t : types) b.element(div, t);
  return b.bytes();
}

class HostileTree : public qormtest::ModelTest {
 protected:
  QORMDocument* model(PDDoc* pd) {
    QormDocStateRec state(pd);
    return new QORMDocument(state, false);
  }
  QORMDocument* model(const std::string& bytes) {
    PDDoc* pd = host::docs::openBytes(bytes, "hostile");
    EXPECT_NE(pd, nullptr);
    return model(pd);
  }
  // The nodes the document made that are still alive.
  static long nodesMade(QORMDocument* doc) {
    long n = 0;
    for (QORMNode* node = doc->m_nodes; node; node = node->m_chain) ++n;
    return n;
  }
  // Loads and walks the whole tree depth first, at most `budget` nodes; the
  // number of nodes walked, or -1 when the budget ran out.
  static long walkAll(QORMNode* root, long budget) {
    long n = 0;
    QORMNode* node = root;
    for (;;) {
      if (++n > budget) return -1;
      QORMNode* kid = nullptr;
      domCode([&] { kid = node->getFirstChild(); });
      if (kid) {
        node = kid;
        continue;
      }
      while (node != root && !node->getNextSibling()) node = node->getParentNode();
      if (node == root) return n;
      node = node->getNextSibling();
    }
  }
  static std::vector<std::string> kids(QORMNode* n) {
    std::vector<std::string> out;
    for (QORMNode* k = n->getFirstChild(); k; k = k->getNextSibling()) {
      if (k->getNodeType() == kQormMCRefNode)
        out.push_back("mc" + std::to_string(static_cast<QORMMCRef*>(k)->m_mcid) + "@" +
                      std::to_string(static_cast<QORMMCRef*>(k)->m_page));
      else
        out.push_back(N(k->getNodeName()));
    }
    return out;
  }
  typedef std::vector<std::string> Names;
};

// A reference without /Pg lies on its element's page; one whose page is
// found neither way is skipped, and its siblings still load.
TEST_F(HostileTree, ReferencesWithoutTheirOwnPageTakeTheElementsPage) {
  QORMDocument* doc = model(host::testpdf::refsWithoutPage());
  QORMNode* root = doc->getDocumentElement();
  QORMNode* withPage = root->getFirstChild();
  EXPECT_EQ(kids(withPage), (Names{"mc0@0", "mc1@1", "mc2@0", "mc3@0"}));
  QORMNode* bare = withPage->getNextSibling();
  EXPECT_EQ(kids(bare), (Names{"Span"}));
  delete doc;
}

// Entries of /K that are no kid make no node and cost no sibling; the kid
// count still holds every entry.
TEST_F(HostileTree, EntriesThatAreNoKidCostNoSibling) {
  QORMDocument* doc = model(host::testpdf::mixedKids());
  QORMNode* div = doc->getDocumentElement()->getFirstChild();
  ASSERT_NE(div, nullptr);
  EXPECT_EQ(kids(div), (Names{"P", "H1", "mc0@0", "mc1@0", "Span"}));
  delete doc;
}

// The same at the top: the root's kids that are no structure element.
TEST_F(HostileTree, RootKidsThatAreNoElementsAreSkipped) {
  TestPdfBuilder b;
  int page = b.addPage();
  int root = b.structRoot();
  int missing = b.reserve();
  b.element(root, "Part");
  for (std::string k : {std::string("null"), std::string("/Name"), std::string("3"), b.ref(missing),
                        std::string("<< /Type /MCR /MCID 0 /Pg ") + b.ref(page) + " >>",
                        std::string("<< /Type /OBJR /Obj ") + b.ref(page) + " >>"})
    b.kid(root, k);
  b.element(root, "Sect");
  QORMDocument* doc = model(b.open());
  EXPECT_EQ(kids(doc->getDocumentElement()), (Names{"Part", "Sect"}));
  delete doc;
}

// A raise while kid i is read skips kid i alone; a failure of anything else
// takes the kids back, so that the next access tries again.
TEST_F(HostileTree, AKidThatRaisesIsSkippedAndOtherFailuresRollBack) {
  const std::string bytes = divOf({"P", "H1", "Span"});
  QORMDocument* doc = model(bytes);
  QORMNode* d = doc->getDocumentElement()->getFirstChild();
  long reads = host::callCount("PDSRead", 28);
  host::injectRaise("PDSRead", 28, 0x60000077, 2);  // kid 1
  EXPECT_EQ(kids(d), (Names{"P", "Span"}));
  EXPECT_EQ(host::callCount("PDSRead", 28), reads + 3);
  delete doc;

  // Memory that fails part way: either every kid or none, and never a leak.
  bool complete = false, rolledBack = false;
  for (long n = 0; n < 200 && !complete; ++n) {
    QORMDocument* again = model(bytes);
    QORMNode* e = again->getDocumentElement()->getFirstChild();
    ASSERT_NE(e, nullptr);
    bool failed = false;
    host::failAllocAfter(n);
    try {
      e->getFirstChild();
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    host::failAllocAfter(-1);
    auto* el = static_cast<QORMElement*>(e);
    if (failed) {
      rolledBack = true;
      EXPECT_EQ(el->kidList(), nullptr) << n;
      EXPECT_TRUE(el->needToLoadKids()) << n;
    } else {
      complete = true;
    }
    EXPECT_EQ(kids(e), (Names{"P", "H1", "Span"})) << n;  // tried again in full
    delete again;
  }
  EXPECT_TRUE(complete);
  EXPECT_TRUE(rolledBack);
}

// On the background road nothing is taken back: the kids read before a
// failure stay, and so do their entries in the pending list.
TEST_F(HostileTree, TheBackgroundRoadKeepsTheKidsReadSoFar) {
  const std::string bytes = divOf({"P", "H1", "Span", "Note"});
  bool partial = false, complete = false;
  for (long n = 0; n < 200 && !complete; ++n) {
    QORMDocument* doc = model(bytes);
    auto* d = static_cast<QORMElement*>(doc->getDocumentElement()->getFirstChild());
    ASSERT_NE(d, nullptr);
    d->setNeedToLoadKids(false);
    dom_list<QORMNode*> pending;
    host::failAllocAfter(n);
    bool failed = false;
    try {
      QORMDocumentDocEngine::addToStruct(*d, *doc, &pending);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    host::failAllocAfter(-1);
    unsigned long made = d->kidList() ? d->kidList()->getLength() : 0;
    EXPECT_EQ(pending.size(), made) << n;
    if (failed && made > 0) partial = true;
    if (!failed) {
      complete = true;
      EXPECT_EQ(made, 4u);
      for (QORMNode* k : pending) EXPECT_FALSE(k->needToLoadKids());
    }
    delete doc;
  }
  EXPECT_TRUE(partial);
  EXPECT_TRUE(complete);
}

// Each structure object is loaded once in the document's tree: a cycle
// through dictionaries without /S ends, a kid listed many times loads once,
// a DAG that doubles at every level loads each level once.
TEST_F(HostileTree, EachStructureObjectLoadsOnceInTheTree) {
  struct Case {
    const char* name;
    std::string bytes;
    long walked;  // the document's tree, root element included
  } cases[] = {
      {"cycle", host::testpdf::cycleWithoutTypes(), 6},  // root, Div, A, B, P, mc
      {"repeated", host::testpdf::repeatedKid(64000), 4},
      {"dag", host::testpdf::doublingDag(30), 32},
  };
  for (Case& c : cases) {
    QORMDocument* doc = model(c.bytes);
    EXPECT_EQ(walkAll(doc->getDocumentElement(), 1000), c.walked) << c.name;
    EXPECT_LE(nodesMade(doc), c.walked) << c.name;
    delete doc;
  }
}

// A structure element without /S has no type and no attributes, but stands
// for its object like any other: naming it again is skipped.
TEST_F(HostileTree, ElementsWithoutTypeEnterTheIndexAndLoadNoAttributes) {
  QORMDocument* doc = model(host::testpdf::cycleWithoutTypes());
  QORMNode* div = doc->getDocumentElement()->getFirstChild();
  auto* a = static_cast<QORMElement*>(div->getFirstChild());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->getNodeName(), kNullAtom);
  EXPECT_FALSE(a->hasAttributes());
  EXPECT_TRUE(a->m_objIndexed);
  QORMNode* bb = a->getFirstChild();
  ASSERT_NE(bb, nullptr);
  EXPECT_EQ(kids(bb), (Names{"P"}));  // A and B itself are on the path already
  delete doc;
}

// Shared kids in a tree loaded lazily: the reference loaded first keeps the
// object, wherever it stands; clones are no part of the tree.
TEST_F(HostileTree, TheReferenceLoadedFirstKeepsASharedKid) {
  TestPdfBuilder b;
  int page = b.addPage();
  int root = b.structRoot();
  int left = b.element(root, "Div", "/Pg " + b.ref(page));
  int right = b.element(root, "Sect", "/Pg " + b.ref(page));
  int shared = b.element(left, "P");
  b.kid(right, b.ref(shared));
  b.element(right, "Span");
  QORMDocument* doc = model(b.open());
  QORMNode* r = doc->getDocumentElement();
  QORMNode* l = r->getFirstChild();
  QORMNode* s = l->getNextSibling();
  QORMNode* clone = l->getFirstChild()->cloneNode(false);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(kids(s), (Names{"Span"}));
  EXPECT_EQ(kids(l), (Names{"P"}));
  QORMNode::freeNode(clone);
  delete doc;

  // Loaded the other way round, the other element keeps it.
  doc = model(b.open());
  r = doc->getDocumentElement();
  s = r->getFirstChild()->getNextSibling();
  EXPECT_EQ(kids(s), (Names{"P", "Span"}));
  EXPECT_EQ(kids(r->getFirstChild()), Names{});
  delete doc;
}

// A role map whose chain has thousands of links resolves each type once.
TEST_F(HostileTree, RoleMapChainsResolveOnce) {
  const int links = 4000;
  long before = host::callCount("Kel", 21) + host::callCount("Kel", 24);
  QORMDocument* doc = model(host::testpdf::roleMapChain(links));
  long reads = host::callCount("Kel", 21) + host::callCount("Kel", 24) - before;
  EXPECT_LT(reads, 10L * links);
  QORMRoleMap* map = doc->roleMap();
  for (int t : {0, 1, links / 2, links}) {
    uint16_t out = kNullAtom;
    EXPECT_TRUE(map->getQuelbStdType(A(("T" + std::to_string(t)).c_str()), out)) << t;
    EXPECT_EQ(out, A("P")) << t;
  }
  QORMNode* root = doc->getDocumentElement();
  for (QORMNode* k = root->getFirstChild(); k; k = k->getNextSibling()) EXPECT_EQ(k->getStdName(), A("P"));
  delete doc;
}

// Chains that end in nothing give nothing for every type on them, as a
// fresh walk from each type would.
TEST_F(HostileTree, ChainsIntoCyclesAndDeadEndsResolveToNothing) {
  TestPdfBuilder b;
  b.addPage();
  b.structRoot("/RoleMap << /A /B /B /C /C /B /D /E /E 5 /F /G /G /A /M /N /N /Span /O /M >>");
  QORMDocument* doc = model(b.open());
  QORMRoleMap* map = doc->roleMap();
  struct Case {
    const char* type;
    const char* std;
  } cases[] = {{"A", nullptr}, {"B", nullptr}, {"C", nullptr}, {"D", nullptr}, {"E", nullptr},
               {"F", nullptr}, {"G", nullptr}, {"M", "Span"}, {"N", "Span"}, {"O", "Span"}};
  for (const Case& c : cases) {
    uint16_t out = 7;
    EXPECT_EQ(map->getQuelbStdType(A(c.type), out), c.std != nullptr) << c.type;
    EXPECT_EQ(out, c.std ? A(c.std) : kNullAtom) << c.type;
    uint16_t walked = 7;
    EXPECT_EQ(map->mapToStdElement(A(c.type), walked), c.std != nullptr) << c.type;
    EXPECT_EQ(walked, c.std ? A(c.std) : kNullAtom) << c.type;
  }
  delete doc;
}

// Nodes a client still holds when the model goes: every kind loses its
// document link and answers as a node without a document, and the release
// that leaves no count frees it (the sanitizer and the host's block count
// see any node left behind or read after it went).
TEST_F(HostileTree, NodesThatOutliveTheirDocumentLoseItsLink) {
  TestPdfBuilder b;
  int annot = b.reserve();
  int page = b.addPage("/Annots [" + b.ref(annot) + "]");
  b.set(annot, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /P " + b.ref(page) + " >>");
  b.catalogEntries("/Lang (en)");
  int root = b.structRoot();
  int div = b.element(root, "Div", "/Pg " + b.ref(page) + " /T (title)");
  int bare = b.reserve();
  b.kid(div, b.ref(bare));
  b.set(bare, "<< /P " + b.ref(div) + " /K [" + b.ref(div) + "] >>");
  b.kid(div, "3");
  b.kid(div, "<< /Type /OBJR /Obj " + b.ref(annot) + " >>");
  int p = b.element(div, "P", "/Pg " + b.ref(page));
  b.kid(p, "4");
  PDDoc* pd = b.open();
  BTAtom client = A("HostileClient");
  QORMDocument* doc = nullptr;
  inClientFrame([&] { doc = _PDDocAcquireDOM(pd, client, nullptr); });
  ASSERT_NE(doc, nullptr);
  QORMElement* rootEl = doc->getDocumentElement();
  auto* divEl = static_cast<QORMElement*>(rootEl->getFirstChild());
  std::vector<QORMNode*> divKids;
  for (QORMNode* k = divEl->getFirstChild(); k; k = k->getNextSibling()) divKids.push_back(k);
  ASSERT_EQ(divKids.size(), 4u);  // the element without /S, the reference, the object, P
  EXPECT_EQ(divKids[0]->getNodeName(), kNullAtom);
  EXPECT_EQ(divKids[1]->getNodeType(), kQormMCRefNode);
  EXPECT_EQ(divKids[2]->getNodeType(), kQormKelObjNode);
  QORMNode* pKid = divKids[3]->getFirstChild();  // loaded, held by nobody but P
  ASSERT_NE(pKid, nullptr);
  QORMNode* title = divEl->getAttributeNode(A("T"), kNullAtom);
  QORMNode* lang = rootEl->getAttributeNode(A("Lang"), kNullAtom);
  ASSERT_NE(title, nullptr);
  ASSERT_NE(lang, nullptr);
  QORMNode* clone = divEl->cloneNode(false);
  ASSERT_NE(clone, nullptr);
  std::vector<QORMNode*> held = divKids;
  held.push_back(title);
  held.push_back(lang);
  for (QORMNode* n : held) {
    _QormAcquire(n);
    _QormAcquire(n);
  }
  inClientFrame([&] { _PDDocReleaseDOM(client, doc); });

  held.push_back(clone);
  held.push_back(pKid);
  for (QORMNode* n : held) {
    QORMDocument* owner = doc;
    host::client::CallResult r = inClientFrame([&] { owner = _QormNodeGetOwnerDocument(n); });
    EXPECT_FALSE(r.raised);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(n->getTextContent(), nullptr);
    if (n->getNodeType() == kQormElementNode) {
      BTAtom std = 0;
      r = inClientFrame([&] { std = _QormElementGetStdName(static_cast<QORMElement*>(n)); });
      EXPECT_FALSE(r.raised);
      EXPECT_EQ(std, kNullAtom);
    }
    if (n->getNodeType() == kQormAttributeNode) {
      EXPECT_EQ(static_cast<QORMAttr*>(n)->ownerElement(), nullptr);
      BTText* text = BTTextNewFromScriptBytes("new", 0);
      inClientFrame([&] { _QormAttrSetValue(static_cast<QORMAttr*>(n), text); });
      BTTextDestroy(text);
      EXPECT_EQ(qormtest::str(static_cast<QORMAttr*>(n)->getValue()), "new");
    }
  }
  EXPECT_EQ(divKids[3]->getParentNode(), nullptr);
  EXPECT_EQ(pKid->getParentNode(), divKids[3]);
  // A node under another is not freed by its own release; the rest are.
  inClientFrame([&] { _QormRelease(pKid, client); });
  EXPECT_EQ(pKid->getParentNode(), divKids[3]);
  held.pop_back();
  for (QORMNode* n : held) inClientFrame([&] { _QormRelease(n, client); });
}

// An untagged document's per-page placeholders outlive it the same way.
TEST_F(HostileTree, PlaceholdersOutliveTheirDocumentToo) {
  TestPdfBuilder b;
  b.addPage();
  b.addPage();
  PDDoc* pd = b.open();
  BTAtom client = A("HostileClient");
  QORMDocument* doc = nullptr;
  inClientFrame([&] { doc = _PDDocAcquireDOM(pd, client, nullptr); });
  ASSERT_NE(doc, nullptr);
  QORMNode* part = doc->getDocumentElement()->getFirstChild();
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(N(part->getNodeName()), "Part");
  _QormAcquire(part);
  _QormAcquire(part);
  inClientFrame([&] { _PDDocReleaseDOM(client, doc); });
  EXPECT_EQ(part->getOwnerDocument(), nullptr);
  BTAtom std = 0;
  inClientFrame([&] { std = _QormElementGetStdName(static_cast<QORMElement*>(part)); });
  EXPECT_EQ(std, kNullAtom);
  EXPECT_EQ(part->m_refCount, 1u);
  inClientFrame([&] { _QormRelease(part, client); });
}

}  // namespace
