// Host text selections and nodes: the structure of a selection's text (runs
// cut at its ends, untagged text as artifacts, word break tags), word-text
// nodes of its ranges, the page's word list and the item of a word, and
// back from nodes to a host selection, by list and by range.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "content/ContentTestSupport.h"
#include "content/QormTextSelect.h"
#include "content/QormWordSelect.h"
#include "dom/QormElement.h"
#include "dom/QormEntries.h"
#include "dom/QormHFT.h"
#include "dom/QormMaps.h"
#include "dom/QormText.h"
#include "foundation/PIMain.h"
#include "foundation/miAtoms.h"
#include "hft/PDFEditWrite.h"
#include "host/Client.h"
#include "host/content/Words.h"
#include "host/select/HostTextSelect.h"
#include "tasks/QormBVHFT.h"

using host::testpdf::TestPdfBuilder;
using qormtest::fontResources;
using qormtest::str;
namespace ts = host::textselect;

namespace {

// Text flags that join a node's words with the spaces the host marks.
constexpr uint32_t kWordsWithSpaces = 0x82;

std::string R(int n) { return TestPdfBuilder::ref(n); }

// Three lines: two marked paragraphs (the second in another font) and an
// unmarked line. Words in order: one two three / four five / six seven.
PDDoc* threeLines() {
  TestPdfBuilder b;
  int p0 = b.addPage("/StructParents 0 /Resources << " + fontResources() + " >>",
                     "/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (one two three) Tj ET EMC "
                     "/P <</MCID 1>> BDC BT /F2 12 Tf 72 680 Td (four five) Tj ET EMC "
                     "BT /F1 12 Tf 72 660 Td (six seven) Tj ET");
  int p1 = b.addPage("/StructParents 1 /Resources << " + fontResources() + " >>",
                     "/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (eight nine) Tj ET EMC");
  int root = b.structRoot();
  int e0 = b.element(root, "P", "/Pg " + R(p0));
  b.kid(e0, "0");
  int e1 = b.element(root, "P", "/Pg " + R(p0));
  b.kid(e1, "1");
  int e2 = b.element(root, "P", "/Pg " + R(p1));
  b.kid(e2, "0");
  b.parentTree({{0, "[" + R(e0) + " " + R(e1) + "]"}, {1, "[" + R(e2) + "]"}});
  return b.open();
}

// Marked content that no element claims (MCID 2), an unmarked line, then a
// paragraph: words ten / six seven / one two three.
PDDoc* orphanFirst() {
  TestPdfBuilder b;
  int p0 = b.addPage("/StructParents 0 /Resources << " + fontResources() + " >>",
                     "/Span <</MCID 2>> BDC BT /F1 12 Tf 72 720 Td (ten) Tj ET EMC "
                     "BT /F1 12 Tf 72 700 Td (six seven) Tj ET "
                     "/P <</MCID 0>> BDC BT /F1 12 Tf 72 680 Td (one two three) Tj ET EMC");
  int root = b.structRoot();
  int e0 = b.element(root, "P", "/Pg " + R(p0));
  b.kid(e0, "0");
  b.parentTree({{0, "[" + R(e0) + "]"}});
  return b.open();
}

long models() { return QORMServer::s_server ? static_cast<long>(QORMServer::s_server->m_private.size()) : 0; }

std::string text(QORMNode* n) {
  std::string s = n ? str(n->getTextContent()) : "<null>";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

QormPrivConfigRec privRec(uint32_t buildMode, uint16_t artifacts) {
  QormPrivConfigRec priv{};
  priv.size = sizeof priv;
  priv.buildMode = buildMode;
  priv.includeArtifacts = artifacts;
  return priv;
}

// The text items of the document's first page, in content order.
std::vector<QORMCntTextItem*> runsOf(QORMDocument* doc) {
  QormTextItemList items;
  QORMTextSelectionHandler h;
  h.acquireRunList(*doc->getDomPage(0, nullptr), items);
  return std::vector<QORMCntTextItem*>(items.begin(), items.end());
}

class TextSelectionTest : public qormtest::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    selections_ = ts::live();
  }
  void TearDown() override {
    EXPECT_EQ(ts::live(), selections_) << "host selections leaked";
    ContentTest::TearDown();
  }
  QORMNode* acquire(PDDoc* pd, PDTextSelect* sel, QormPrivConfigRec* priv = nullptr) {
    QORMNode* root = nullptr;
    host::client::CallResult r = host::client::call([&] { root = _QormAcquireTextSelection(pd, sel, nullptr, priv); });
    code_ = r.code;
    return root;
  }
  long selections_ = 0;
  HostErrorCode code_ = 0;
};

// The selected text of each case, as the selection root's text content.
TEST_F(TextSelectionTest, RunsAreCutAtTheSelectionsEnds) {
  struct Case {
    const char* what;
    std::vector<PDTextSelectRange> ranges;
    std::string text;
    std::string tree;
  };
  const std::string oneP = "0 StructTreeRoot\n  0 P pos=0 page=0\n    15 mc-ref pos=0 page=0\n";
  const std::string bothP = oneP + "  0 P pos=1 page=0\n    15 mc-ref pos=0 page=0\n";
  std::vector<Case> cases = {
      {"inside one run", {{1, 1, 1, 2}}, "w", oneP},
      {"from the second character to the run's end", {{0, 2, 1, 5}}, "ne two three", oneP},
      {"a whole run", {{0, 2, 0, 5}}, "one two three", oneP},
      {"two ranges in one run", {{0, 0, 0, 2}, {2, 2, 1, 5}}, "on hree", oneP},
      {"a last word with offset 0 is left out", {{0, 1, 0, 0}}, "one", oneP},
      {"a last word with offset 0 that starts the range", {{1, 1, 1, 0}}, "wo", oneP},
      {"over two paragraphs", {{2, 3, 3, 2}}, "ee fo", bothP},
      {"first word after last selects nothing", {{2, 1, 0, 3}}, "<null>", "0 StructTreeRoot\n"},
      {"a range past the page's words", {{-2147483647 - 1, 1, 1, 2147483647}, {6, 2147483647, 0, 1}}, "one two",
       "0 StructTreeRoot\n  0 P pos=0 page=0\n    15 mc-ref pos=0 page=0\n"},
  };
  PDDoc* pd = threeLines();
  for (const Case& c : cases) {
    PDTextSelect* sel = ts::make(pd, 0, 0, c.ranges);
    QORMNode* root = acquire(pd, sel);
    EXPECT_EQ(code_, 0u) << c.what;
    EXPECT_EQ(text(root), c.text) << c.what;
    EXPECT_EQ(qormtest::dumpTree(root), c.tree) << c.what;
    host::client::call([&] { _QormReleaseSelection(root); });
    ts::destroy(sel);
    EXPECT_EQ(models(), 0) << c.what;
  }
}

// The word break tags on the runs where selected words end: the word's own
// flags, and nothing from a word that walked no bytes.
TEST_F(TextSelectionTest, WordsTagTheRunTheyEndIn) {
  struct Case {
    const char* what;
    std::vector<PDTextSelectRange> ranges;
    std::vector<uintptr_t> tags;  // of the remaining items, in content order
  };
  std::vector<Case> cases = {
      {"a space follows", {{1, 1, 1, 2}}, {0x0800}},
      {"a line ends", {{2, 2, 0, 5}}, {0x8800}},
      {"each word ends a piece of the run", {{0, 2, 0, 5}}, {0x0800, 0x0800, 0x8800}},
      {"a cut word still tags", {{0, 0, 0, 2}, {2, 2, 1, 5}}, {0x0800, 0x8800}},
      {"a word of no bytes tags nothing", {{0, 0, 0, 3}, {2, 2, 1, 1}}, {0x0800}},
  };
  PDDoc* pd = threeLines();
  for (const Case& c : cases) {
    PDTextSelect* sel = ts::make(pd, 0, 0, c.ranges);
    QORMNode* root = acquire(pd, sel);
    ASSERT_NE(root, nullptr) << c.what;
    QORMPage* page = root->getOwnerDocument()->getDomPage(0, nullptr);
    QormTextItemList items;
    QORMTextSelectionHandler::collectTextItems(page->contentRoot(), items);
    std::vector<uintptr_t> tags;
    for (QORMCntTextItem* item : items) {
      EXPECT_TRUE(item->getFlags() & kQormCntSelected) << c.what;
      tags.push_back(reinterpret_cast<uintptr_t>(
          PDEGetTag(static_cast<PDEObject*>(*item), QormClientTagId(), PrivateWordBreakFlags_K)));
    }
    EXPECT_EQ(tags, c.tags) << c.what;
    host::client::call([&] { _QormReleaseSelection(root); });
    ts::destroy(sel);
  }
}

// Selected text that no marked content ties to the structure becomes
// "Artifact" elements, placed by the tagged content around them.
TEST_F(TextSelectionTest, UntaggedTextBecomesArtifacts) {
  // Inference and reading order are never used for a text selection.
  QormPrivConfigRec priv = privRec(0x17, 1);
  PDDoc* pd = threeLines();
  PDTextSelect* sel = ts::make(pd, 0, 0, {{2, 6, 3, 5}});
  QORMNode* root = acquire(pd, sel, &priv);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(qormtest::dumpTree(root), "0 StructTreeRoot\n  0 P pos=0 page=0\n    15 mc-ref pos=0 page=0\n"
                                      "  0 P pos=1 page=0\n    15 mc-ref pos=0 page=0\n"
                                      "  0 Artifact\n    15 mc-ref pos=-1 page=0\n");
  QORMNode* artifact = root->getLastChild();
  EXPECT_EQ(text(artifact), "six seven");
  EXPECT_EQ(text(root->getFirstChild()), "ee");
  QORMDocument* model = root->getOwnerDocument();
  ASSERT_NE(model->roleMap(), nullptr);
  uint16_t mapped = 0;
  EXPECT_TRUE(model->roleMap()->findDirectMap(Artifact_K, mapped));
  EXPECT_EQ(mapped, static_cast<BTAtom>(Span_K));
  QORMCntContainer* wrapped = static_cast<QORMMCRef*>(artifact->getFirstChild())->getContainer();
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->getMCTag(), static_cast<BTAtom>(Artifact_K));
  EXPECT_TRUE(wrapped->getFirstChild()->getFirstChild()->getFlags() & kQormCntArtifact);
  host::client::call([&] { _QormReleaseSelection(root); });
  // Without artifacts the untagged text has no place in the structure.
  priv.includeArtifacts = 0;
  root = acquire(pd, sel, &priv);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->getLastChild()->getNodeName(), host::atom("P"));
  EXPECT_EQ(text(root), "ee four five");
  host::client::call([&] { _QormReleaseSelection(root); });
  ts::destroy(sel);
  EXPECT_EQ(models(), 0);
}

// Marked content that no element claims, before artifact text and tagged
// text: the artifact goes to the end of the page root instead of failing.
TEST_F(TextSelectionTest, AnOrphanMarkedContentDoesNotFailTheSelection) {
  QormPrivConfigRec priv = privRec(0x1, 1);
  PDDoc* pd = orphanFirst();
  PDTextSelect* sel = ts::make(pd, 0, 0, {{0, 5, 0, 5}});
  QORMNode* root = acquire(pd, sel, &priv);
  EXPECT_EQ(code_, 0u);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(qormtest::dumpTree(root), "0 StructTreeRoot\n  0 P pos=0 page=0\n    15 mc-ref pos=0 page=0\n"
                                      "  0 Artifact\n    15 mc-ref pos=-1 page=0\n");
  EXPECT_EQ(text(root->getLastChild()), "six seven");
  host::client::call([&] { _QormReleaseSelection(root); });
  ts::destroy(sel);
}

TEST_F(TextSelectionTest, CommonPositions) {
  PDDoc* pd = threeLines();
  QORMDocument* doc = makeDoc(pd);
  QORMElement* top = doc->createElement(host::atom("Sect"), false);
  QORMElement* a = doc->createElement(host::atom("P"), false);
  QORMElement* b = doc->createElement(host::atom("P"), false);
  QORMElement* c = doc->createElement(host::atom("P"), false);
  QORMElement* inner = doc->createElement(host::atom("Span"), false);
  QORMElement* loose = doc->createElement(host::atom("Span"), false);
  {
    QormSuspendGuard guard;
    top->appendChild(a);
    top->appendChild(b);
    top->appendChild(c);
    b->appendChild(inner);
  }
  struct Case {
    const char* what;
    QORMNode *x, *y, *parent, *ref;
  };
  std::vector<Case> cases = {
      {"siblings", a, b, top, c},
      {"the last sibling", a, c, top, nullptr},
      {"a nephew", a, inner, top, c},
      {"the same node", b, b, top, c},
      {"nothing shared", a, loose, nullptr, nullptr},
  };
  for (const Case& k : cases) {
    QORMNode* parent = reinterpret_cast<QORMNode*>(1);
    QORMNode* ref = reinterpret_cast<QORMNode*>(1);
    QORMTextSelectionHandler::findCommonPosition(k.x, k.y, parent, ref);
    EXPECT_EQ(parent, k.parent) << k.what;
    EXPECT_EQ(ref, k.ref) << k.what;
  }
  QORMNode* kept = reinterpret_cast<QORMNode*>(1);
  QORMTextSelectionHandler::findCommonPosition(nullptr, a, kept, kept);
  EXPECT_EQ(kept, reinterpret_cast<QORMNode*>(1)) << "a null node leaves the outputs";
  QORMNode::freeNode(top);
  QORMNode::freeNode(loose);
}

// Ranges as word-text nodes of the caller's model, and back: the host
// selection made from the nodes has the ranges it came from.
TEST_F(TextSelectionTest, RangesToNodesAndBack) {
  PDDoc* pd = threeLines();
  QORMDocument* doc = makeDoc(pd, 0, true, kWordsWithSpaces);
  PDTextSelect* sel = ts::make(pd, 0, 0, {{0, 2, 1, 3}, {5, 6, 0, 0}, {4, 3, 0, 1}, {6, 2147483647, 0, 1}});
  QORMNodeList* list = nullptr;
  host::client::call([&] { list = _QormConvertPDTextSelectToNodes(doc, sel); });
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->getLength(), 4u);
  std::vector<std::string> texts;
  for (QORMNode* n : list->m_nodes) texts.push_back(str(n->getNodeValue()));
  // A word the host marks as followed by a separator keeps its space.
  EXPECT_EQ(texts, (std::vector<std::string>{"one two three ", "six ", "<null>", "seven"}));
  for (QORMNode* n : list->m_nodes) EXPECT_TRUE(n->isReadOnly());
  PDTextSelect* back = nullptr;
  host::client::call([&] { back = _QormConvertNodesToPDTextSelect(doc, list); });
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(ts::describe(back), "0: 0-2(0,5) 5-6(0,5)");
  ts::destroy(back);
  // The selection the host makes of these words converts to the same nodes.
  PDTextSelect* again = nullptr;
  QORMNodeList* list2 = nullptr;
  host::client::call([&] {
    QORMTextSelectionHandler h;
    again = h.createTextSelection(doc, list);
    list2 = _QormConvertPDTextSelectToNodes(doc, again);
  });
  ASSERT_NE(list2, nullptr);
  ASSERT_EQ(list2->getLength(), 2u);
  EXPECT_EQ(str(list2->item(0)->getNodeValue()), "one two three ");
  EXPECT_EQ(str(list2->item(1)->getNodeValue()), "six seven");
  for (QORMNodeList* l : {list, list2}) {
    for (QORMNode* n : l->m_nodes) QORMNode::freeNode(n);
    delete l;
  }
  ts::destroy(again);
  ts::destroy(sel);
}

// Node lists: the first text node's page only; no words, no selection.
TEST_F(TextSelectionTest, NodeListsOfTextNodes) {
  PDDoc* pd = threeLines();
  QORMDocument* doc = makeDoc(pd);
  QORMWordText* page0 = doc->getDomPage(0, nullptr)->getWordList();
  QORMWordText* page1 = doc->getDomPage(1, nullptr)->getWordList();
  ASSERT_EQ(page0->getNumWords(), 7u);
  ASSERT_EQ(page1->getNumWords(), 2u);
  QORMNodeList list(false);
  list.m_nodes.push_back(page1);
  list.m_nodes.push_back(nullptr);
  list.m_nodes.push_back(page0);
  PDTextSelect* sel = nullptr;
  QORMTextSelectionHandler h;
  host::client::call([&] { sel = h.createTextSelection(doc, &list); });
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(ts::describe(sel), "1: 0-1(0,4)");
  ts::destroy(sel);
  QORMNodeList empty(false);
  QORMText* plain = doc->createTextNode(nullptr, false, kNullAtom, 0);
  empty.m_nodes.push_back(plain);
  EXPECT_EQ(h.createTextSelection(doc, &empty), nullptr);
  EXPECT_EQ(h.createTextSelection(doc, nullptr), nullptr);
  QORMNode::freeNode(plain);
  list.m_nodes.clear();
  empty.m_nodes.clear();
}

// The text item that holds a word's first byte.
TEST_F(TextSelectionTest, TheItemOfAWord) {
  PDDoc* pd = threeLines();
  QORMDocument* doc = makeDoc(pd);
  std::vector<QORMCntTextItem*> runs = runsOf(doc);
  ASSERT_EQ(runs.size(), 3u);
  struct Case {
    uint32_t word;
    QORMNode* item;
  };
  for (Case c : std::vector<Case>{{0, runs[0]}, {2, runs[0]}, {3, runs[1]}, {4, runs[1]}, {6, runs[2]}, {7, nullptr},
                                  {0xFFFFFFFF, nullptr}}) {
    QORMNode* got = reinterpret_cast<QORMNode*>(1);
    host::client::CallResult r = host::client::call([&] { got = _QormByteOffsetGetCntElement(doc, c.word, 0); });
    EXPECT_FALSE(r.raised) << c.word;
    EXPECT_EQ(got, c.item) << c.word;
  }
  QORMNode* got = reinterpret_cast<QORMNode*>(1);
  host::client::CallResult r = host::client::call([&] { got = _QormByteOffsetGetCntElement(doc, 0, 9); });
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(got, nullptr) << "no such page";
}

// Ranges between nodes of the structure, by characters and by words.
TEST_F(TextSelectionTest, RangesBetweenNodes) {
  PDDoc* pd = threeLines();
  QORMDocument* doc = makeDoc(pd);
  QORMNode* root0 = doc->getDomPage(0, nullptr)->getStructure(true, true);
  QORMNode* root1 = doc->getDomPage(1, nullptr)->getStructure(true, true);
  ASSERT_NE(root0, nullptr);
  ASSERT_NE(root1, nullptr);
  QORMNode* ref0 = root0->getFirstChild()->getFirstChild();
  QORMNode* ref1 = root0->getLastChild()->getFirstChild();
  QORMElement* loose = doc->createElement(host::atom("P"), false);
  // Both page roots under one element, so that a range can span the pages.
  QORMElement* top = doc->createElement(host::atom("Document"), false);
  {
    QormSuspendGuard guard;
    top->appendChild(root0);
    top->appendChild(root1);
  }
  QORMNode* ref2 = root1->getFirstChild()->getFirstChild();
  struct Case {
    const char* what;
    QORMNode *start, *end;
    long sw, so, ew, eo;  // sw/ew -1: by characters
    std::string selected;  // empty: no selection
  };
  std::vector<Case> cases = {
      {"the same node, empty", ref0, ref0, -1, 3, -1, 3, ""},
      {"characters 0 to 4 take the first word", ref0, ref0, -1, 0, -1, 4, "0: 0-0(0,3)"},
      {"words 1 to 2 of one node", ref0, ref0, 1, 0, 2, 0, "0: 1-1(0,3)"},
      {"words from one node to another", ref0, ref1, 2, 0, 1, 0, "0: 2-3(0,4)"},
      {"the end offset counts in the end node", ref0, ref1, -1, 4, -1, 4, "0: 1-3(0,4)"},
      {"over two pages", ref0, ref2, 1, 0, 1, 0, "0: 1-4(0,4) | 1: 0-0(0,5)"},
      {"nodes that share nothing", ref0, loose, -1, 0, -1, 9, ""},
  };
  for (const Case& c : cases) {
    PDTextSelect* sel = nullptr;
    host::client::CallResult r = host::client::call([&] {
      sel = c.sw == -1 ? _QormCreatePDTextSelect(c.start, c.so, c.end, c.eo)
                       : _QormCreatePDTextSelectWordOffset(c.start, c.sw, c.so, c.end, c.ew, c.eo);
    });
    EXPECT_FALSE(r.raised) << c.what;
    EXPECT_EQ(sel ? ts::describe(sel) : "", c.selected) << c.what;
    if (sel) ts::destroy(sel);
  }
  // A refused word list: the host's code, nothing left behind.
  host::injectRaise("PDModel", 392, kPDErrWordElsewhere);
  PDTextSelect* sel = nullptr;
  host::client::CallResult r = host::client::call([&] { sel = _QormCreatePDTextSelectWordOffset(ref0, 0, 0, ref0, 2, 0); });
  EXPECT_EQ(r.code, kPDErrWordElsewhere);
  host::clearInjections();
  {
    QormSuspendGuard guard;
    top->removeChild(root0);
    top->removeChild(root1);
  }
  QORMNode::freeNode(top);
  QORMNode::freeNode(loose);
}

// Null, dead and foreign selections, through the entries.
TEST_F(TextSelectionTest, BadSelectionsAreRefused) {
  PDDoc* pd = threeLines();
  QORMDocument* doc = makeDoc(pd);
  PDTextSelect* dead = ts::make(pd, 0, 0, {{0, 0, 0, 3}});
  ts::destroy(dead);
  PDTextSelect* farPage = ts::make(pd, 7, 0, {{0, 0, 0, 3}});
  struct Case {
    const char* what;
    std::function<void()> call;
    HostErrorCode code;
  };
  std::vector<Case> cases = {
      {"17 no document", [&] { _QormAcquireTextSelection(nullptr, farPage, nullptr, nullptr); }, kHostErrNullArgument},
      {"17 no selection", [&] { _QormAcquireTextSelection(pd, nullptr, nullptr, nullptr); }, kHostErrNullArgument},
      {"17 a dead selection", [&] { _QormAcquireTextSelection(pd, dead, nullptr, nullptr); }, kPDErrBadSelection},
      {"177 no document", [&] { _QormConvertPDTextSelectToNodes(nullptr, farPage); }, kHostErrNullArgument},
      {"177 no selection", [&] { _QormConvertPDTextSelectToNodes(doc, nullptr); }, kHostErrNullArgument},
      {"177 a dead selection", [&] { _QormConvertPDTextSelectToNodes(doc, dead); }, kPDErrBadSelection},
      {"178 no document", [&] { _QormConvertNodesToPDTextSelect(nullptr, nullptr); }, kHostErrNullArgument},
      {"29 no start", [&] { _QormCreatePDTextSelect(nullptr, 0, doc, 0); }, kHostErrNullArgument},
      {"30 no end", [&] { _QormCreatePDTextSelectWordOffset(doc, 0, 0, nullptr, 0, 0); }, kHostErrNullArgument},
  };
  for (const Case& c : cases) {
    host::client::CallResult r = host::client::call(c.call);
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_EQ(models(), 0) << c.what;
  }
  // A selection of a page the document does not have: refused by the page.
  EXPECT_EQ(acquire(pd, farPage), nullptr);
  EXPECT_EQ(models(), 0);
  ts::destroy(farPage);
}

// Memory running out at every step of a conversion: the caller's model is
// only borrowed, and nothing made on the way stays behind.
TEST_F(TextSelectionTest, ExhaustedMemoryLeavesTheCallersModelAlone) {
  PDDoc* pd = threeLines();
  QORMDocument* doc = makeDoc(pd, 0, true, kWordsWithSpaces);
  doc->getDomPage(0, nullptr);
  PDTextSelect* sel = ts::make(pd, 0, 0, {{0, 2, 1, 3}, {5, 6, 0, 5}});
  QORMNodeList* list = nullptr;
  // Once through, so that the shared word finder exists before counting.
  host::client::call([&] { list = _QormConvertPDTextSelectToNodes(doc, sel); });
  ASSERT_NE(list, nullptr);
  for (QORMNode* n : list->m_nodes) QORMNode::freeNode(n);
  delete list;
  list = nullptr;
  long blocks = host::liveBlocks();
  int failures = 0;
  for (long budget = 0; budget < 400 && !list; ++budget) {
    host::failAllocAfter(budget);
    host::client::call([&] { list = _QormConvertPDTextSelectToNodes(doc, sel); });
    host::failAllocAfter(-1);
    if (!list) {
      ++failures;
      EXPECT_EQ(host::liveBlocks(), blocks) << "budget " << budget;
    }
  }
  EXPECT_GT(failures, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(str(list->item(1)->getNodeValue()), "six seven");
  for (QORMNode* n : list->m_nodes) QORMNode::freeNode(n);
  delete list;
  ts::destroy(sel);
}

// A page of 5,000 words selected from its first to its last: one host
// selection of every word, made from a word array sized for the handles.
TEST_F(TextSelectionTest, AWholeLongPage) {
  std::string content = "/P <</MCID 0>> BDC BT /F1 6 Tf 8 TL 20 780 Td ";
  for (int line = 0; line < 100; ++line) {
    content += "(";
    for (int w = 0; w < 50; ++w) content += w ? " ab" : "ab";
    content += ") Tj T* ";
  }
  content += "ET EMC";
  TestPdfBuilder b;
  int p0 = b.addPage("/StructParents 0 /Resources << " + fontResources() + " >>", content);
  int root = b.structRoot();
  int e0 = b.element(root, "P", "/Pg " + R(p0));
  b.kid(e0, "0");
  b.parentTree({{0, "[" + R(e0) + "]"}});
  PDDoc* pd = b.open();
  QORMDocument* doc = makeDoc(pd);
  QORMNode* structure = doc->getDomPage(0, nullptr)->getStructure(true, true);
  ASSERT_NE(structure, nullptr);
  QORMNode* ref = structure->getFirstChild()->getFirstChild();
  ASSERT_NE(ref, nullptr);
  PDTextSelect* sel = nullptr;
  host::client::CallResult r = host::client::call([&] { sel = _QormCreatePDTextSelectWordOffset(ref, 0, 0, ref, 5000, 0); });
  EXPECT_FALSE(r.raised);
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(ts::describe(sel), "0: 0-4999(0,2)");
  ts::destroy(sel);
}

// On a committed tagged file: the first words of the first page give a root
// whose text is theirs, through the heading that holds them.
TEST_F(TextSelectionTest, ACommittedTaggedFile) {
  PDDoc* pd = host::docs::openFile(std::string(QORM_FIXTURES) + "/lo-text.pdf");
  ASSERT_NE(pd, nullptr);
  std::vector<host::content::PageWordInfo> words = host::content::visiblePageWords(pd, 0);
  ASSERT_GE(words.size(), 3u);
  PDTextSelect* sel = ts::make(pd, 0, 0, {{0, 2, 0, words[2].length}});
  QORMNode* root = acquire(pd, sel);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(text(root), "Typefaces and signs");
  std::string tree = qormtest::dumpTree(root);
  EXPECT_NE(tree.find(" H1 "), std::string::npos) << tree;
  EXPECT_EQ(tree.find(" P "), std::string::npos) << tree;
  host::client::call([&] { _QormReleaseSelection(root); });
  ts::destroy(sel);
  EXPECT_EQ(models(), 0);
}

// The model is the selection's own: read-only and built at once whatever
// the records ask, by the structure tree alone, one model per selection.
TEST_F(TextSelectionTest, EachSelectionHasAReadOnlyModelOfItsOwn) {
  QormConfigRec cfg{sizeof(QormConfigRec), 0, 0, 0x82, 0, 0, 0};
  QormPrivConfigRec priv = privRec(0x17, 0);
  priv.backgroundBuild = 1;
  PDDoc* pd = threeLines();
  PDTextSelect* a = ts::make(pd, 0, 0, {{0, 0, 0, 3}});
  PDTextSelect* b = ts::make(pd, 0, 0, {{3, 4, 0, 4}});
  QORMNode* ra = nullptr;
  QORMNode* rb = nullptr;
  host::client::call([&] {
    ra = _QormAcquireTextSelection(pd, a, &cfg, &priv);
    rb = _QormAcquireTextSelection(pd, b, &cfg, &priv);
  });
  ASSERT_NE(ra, nullptr);
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(cfg.readOnly, 0) << "the caller's records are not changed";
  EXPECT_EQ(priv.backgroundBuild, 1);
  EXPECT_NE(ra->getOwnerDocument(), rb->getOwnerDocument());
  EXPECT_EQ(models(), 2);
  EXPECT_EQ(text(ra), "one");
  EXPECT_EQ(text(rb), "four five");
  EXPECT_TRUE(ra->isReadOnly());
  EXPECT_EQ(ra->getOwnerDocument()->state().readOnly, 1);
  host::client::call([&] {
    _QormReleaseSelection(ra);
    _QormReleaseSelection(rb);
  });
  EXPECT_EQ(models(), 0);
  // An unstructured document with inference and reading order asked for:
  // the selected text is all artifacts.
  TestPdfBuilder plain;
  plain.addPage("/Resources << " + fontResources() + " >>", "BT /F1 12 Tf 72 700 Td (alpha beta) Tj ET");
  PDDoc* untagged = plain.open();
  priv.includeArtifacts = 1;
  priv.buildMode = 0x16;
  PDTextSelect* c = ts::make(untagged, 0, 0, {{0, 1, 0, 4}});
  QORMNode* rc = nullptr;
  host::client::call([&] { rc = _QormAcquireTextSelection(untagged, c, nullptr, &priv); });
  ASSERT_NE(rc, nullptr);
  std::string tree = qormtest::dumpTree(rc);
  EXPECT_NE(tree.find("  0 Artifact\n"), std::string::npos) << tree;
  EXPECT_EQ(tree.find(" P "), std::string::npos) << tree;
  EXPECT_EQ(text(rc), "alpha beta");
  host::client::call([&] { _QormReleaseSelection(rc); });
  ts::destroy(a);
  ts::destroy(b);
  ts::destroy(c);
}

// Words and glyphs: a glyph without area matches no word, and a host that
// answers a step of 0 still has its words counted to their end.
TEST_F(TextSelectionTest, WordGeometryAndLengths) {
  PDDoc* pd = threeLines();
  QORMDocument* doc = makeDoc(pd);
  QORMPage* page = doc->getDomPage(0, nullptr);
  QormTextItemList items;
  QORMTextSelectionHandler::collectTextItems(page->contentRoot(), items);
  ASSERT_FALSE(items.empty());
  QORMCntTextItem* run = items.front();
  PDWord* word = CWordFinderGuardian::acquireWordFinder(pd, 2, 0, false)->nthWord(0, 0);
  ASSERT_NE(word, nullptr);
  SpeedWord w(word);
  EXPECT_GT(w.m_top, w.m_bottom);
  QuadVector glyphs;
  run->getQuads(glyphs, -1);
  BTFixedRect box = run->getRect();
  EXPECT_TRUE(w.overlapsTextItem(run, &glyphs, &box));
  QuadVector flat;
  BTFixedQuad q = glyphs.front();
  q.tr = q.tl;
  q.br = q.bl;
  flat.push_back(q);
  EXPECT_FALSE(w.overlapsTextItem(run, &flat, &box)) << "a glyph without area";
  EXPECT_EQ(w.getWordLength(), 3u);
  HostProc original = host::table("PDModel")[385];
  host::setSlotProc("PDModel", 385, reinterpret_cast<HostProc>(+[](PDWord*, int32_t, int32_t* step, int32_t* bytes) -> uint32_t {
    if (step) *step = 0;
    if (bytes) *bytes = 1;
    return 0;
  }));
  uint32_t length = w.getWordLength();
  host::setSlotProc("PDModel", 385, original);
  EXPECT_EQ(length, 3u);
}

// A page past 64 KB of text: the item of a word is found by the full
// width of its position.
TEST_F(TextSelectionTest, TheItemOfAWordPast64KB) {
  std::string word(200, 'x');
  std::string content = "BT /F1 2 Tf 3 TL 10 800 Td ";
  for (int line = 0; line < 180; ++line) content += "(" + word + " " + word + ") Tj T* ";
  content += "ET";
  TestPdfBuilder b;
  b.addPage("/Resources << " + fontResources() + " >>", content);
  PDDoc* pd = b.open();
  QORMDocument* doc = makeDoc(pd);
  std::vector<QORMCntTextItem*> runs = runsOf(doc);
  ASSERT_EQ(runs.size(), 180u);
  for (uint32_t w : {0u, 1u, 200u, 359u}) {
    QORMNode* got = nullptr;
    host::client::call([&] { got = _QormByteOffsetGetCntElement(doc, w, 0); });
    EXPECT_EQ(got, runs[w / 2]) << w;
  }
}

// Spans only for the value 1, after the structure is built.
TEST_F(TextSelectionTest, SpansForTheValueOneOnly) {
  PDDoc* pd = threeLines();
  PDTextSelect* sel = ts::make(pd, 0, 0, {{0, 4, 0, 4}});
  for (uint16_t value : {0, 1, 2}) {
    QormPrivConfigRec priv = privRec(0x1, 0);
    priv.generateSpans = value;
    QORMNode* root = acquire(pd, sel, &priv);
    ASSERT_NE(root, nullptr) << value;
    uint16_t mapped = 0;
    QORMRoleMap* map = root->getOwnerDocument()->roleMap();
    EXPECT_EQ(map && map->findDirectMap(AutoSpan_K, mapped), value == 1) << value;
    EXPECT_EQ(priv.generateSpans, value) << "the caller's record is not changed";
    host::client::call([&] { _QormReleaseSelection(root); });
  }
  ts::destroy(sel);
}

// The selection prunes its own copy of the page: a client's model of the
// same page keeps every run.
TEST_F(TextSelectionTest, TheClientsPageKeepsItsRuns) {
  PDDoc* pd = threeLines();
  QORMDocument* doc = makeDoc(pd);
  ASSERT_EQ(runsOf(doc).size(), 3u);
  PDTextSelect* sel = ts::make(pd, 0, 0, {{1, 1, 1, 2}});
  QORMNode* root = acquire(pd, sel);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(runsOf(root->getOwnerDocument()).size(), 1u);
  EXPECT_EQ(runsOf(doc).size(), 3u);
  QORMNode* structure = doc->getDomPage(0, nullptr)->getStructure(true, true);
  ASSERT_NE(structure, nullptr);
  EXPECT_EQ(structure->numKids(), 2u);
  host::client::call([&] { _QormReleaseSelection(root); });
  ts::destroy(sel);
}

}  // namespace
