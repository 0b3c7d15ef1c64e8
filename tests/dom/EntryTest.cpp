// The exported road: a client acquires a model through "Qorm", walks and
// queries it through the table only, and releases it.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "EntryTestSupport.h"
#include "TestSupport.h"
#include "dom/QormEntries.h"
#include "dom/QormServer.h"
#include "hft/BTExtra.h"
#include "host/Loader.h"
#include "host/startup/StartupHost.h"
#include "host/docs/HostDoc.h"
#include "host/docs/TestPdfBuilder.h"
#include "host/driver/TreePrint.h"

using host::testpdf::TestPdfBuilder;

namespace {

// These tests drive the plug-in in process through host::client::call, which hands back whether
// the call raised and with which code. Most build a small PDF with TestPdfBuilder, acquire a model
// for a client atom, query it and release it under the same atom. The fixture starts the plug-in
// before each test and records the live block count in blocks_, so a test that ends with its
// models released can compare against it to find leaks. A frame depth of 0 shows that no entry
// left an error frame open.
class EntryTest : public qormtest::TableTest {};

// The annotation's number is reserved first because the page's /Annots and the link's /OBJR both
// name it before its body is set. Document gets four kids in this order: Heading1, L, Link and
// Fancy Type. Later tests count them and find Link as the last kid's previous sibling, so adding
// or moving a kid here changes their expected values.
PDDoc* makeSample() {
  TestPdfBuilder b;
  int annot = b.reserve();
  int p0 = b.addPage("/Annots [" + TestPdfBuilder::ref(annot) + "]");
  b.addPage();
  int root = b.structRoot("/RoleMap << /Heading1 /H1 /Fancy#20Type /Quote >>");
  int docEl = b.element(root, "Document");
  int h = b.element(docEl, "Heading1", "/ID (intro) /Pg " + TestPdfBuilder::ref(p0) + " /A << /O /Layout /Placement /Block >>");
  // A bare integer kid is a marked-content id, here 0, and it lies on the page named by the
  // heading's /Pg.
  b.kid(h, "0");
  int l = b.element(docEl, "L");
  int li = b.element(l, "LI");
  b.element(li, "Lbl");
  b.element(li, "LBody", "/T (body)");
  int link = b.element(docEl, "Link", "/Pg " + TestPdfBuilder::ref(p0) + " /K << /Type /OBJR /Obj " + TestPdfBuilder::ref(annot) + " >>");
  b.element(docEl, "Fancy#20Type");
  b.set(annot, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /StructParent 0 >>");
  // Key 0 matches the annotation's /StructParent 0, so the annotation leads back to the Link
  // element just as the element's /OBJR leads to the annotation.
  b.parentTree({{0, TestPdfBuilder::ref(link)}});
  return b.open();
}

// The sample's model, acquired under client.
QORMDocument* acquireSample(BTAtom client) {
  // The document is built outside the client call, so only the acquisition runs in the client's
  // frame. The call's result is dropped: a raise leaves doc null, which is why callers must check
  // it. The caller also owes a release under the same client.
  PDDoc* pd = makeSample();
  QORMDocument* doc = nullptr;
  host::client::call([&] { doc = _PDDocAcquireDOM(pd, client, nullptr); });
  return doc;
}

// The print goes to a memory stream rather than a file. buf and len are only dependable once the
// stream is flushed or closed, so fclose comes before the copy. The stream's buffer belongs to the
// caller and is freed after the string has taken its bytes.
std::string printed(PDDoc* doc, bool attributes) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  qormprint::printTree(doc, out, attributes);
  std::fclose(out);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

TEST_F(EntryTest, TheTreePrintsThroughTheTable) {
  PDDoc* doc = makeSample();
  ASSERT_NE(doc, nullptr);
  // Each level indents by two spaces. A role-mapped type shows its target after "=>" and an
  // identifier follows "#". The name written Fancy#20Type in the PDF reads "Fancy Type", since #20
  // is the escape for a space.
  std::string want =
      "StructTreeRoot\n"
      "  Document\n"
      "    Heading1 => H1 #intro\n"
      "      [15 mc-ref]\n"
      "    L\n"
      "      LI\n"
      "        Lbl\n"
      "        LBody\n"
      "    Link\n"
      "      [13 Link]\n"
      "    Fancy Type => Quote\n";
  EXPECT_EQ(printed(doc, false), want);
  std::string withAttrs = printed(doc, true);
  // Attribute lines sit one level below their element: Heading1 is indented by 4 spaces and its
  // attributes by 6, LBody by 8 and its /T by 10.
  EXPECT_NE(withAttrs.find("      /ID intro\n"), std::string::npos) << withAttrs;
  EXPECT_NE(withAttrs.find("      /Layout/Placement Block\n"), std::string::npos) << withAttrs;
  EXPECT_NE(withAttrs.find("          /T body\n"), std::string::npos) << withAttrs;
  // Two prints have run by now, so each must have given back the model it used.
  EXPECT_EQ(host::liveBlocks(), blocks_);
  EXPECT_EQ(host::frameDepth(), 0);
}

TEST_F(EntryTest, PagesAndContentElementsThroughTheTable) {
  TestPdfBuilder b;
  // The page has marked content with id 6 but the file has no structure tree, so the nodes below
  // are reached from the page and not from a structure element.
  b.addPage("", "/P <</MCID 6>> BDC 0 0 1 1 re f EMC");
  PDDoc* pd = b.open();
  // The table holds untyped pointers and fn casts them unchecked, so each typedef must match its
  // entry's real signature. Note that Acquire takes the client second while Release takes it
  // first.
  typedef QORMDocument* (*Acquire)(PDDoc*, BTAtom, void*);
  typedef void (*Release)(BTAtom, QORMDocument*);
  typedef QORMNode* (*PageOf)(QORMDocument*, long);
  typedef QORMNode* (*ToNode)(QORMNode*);
  typedef int32_t (*Number)(QORMNode*);
  BTAtom client = host::atom("PageClient");
  QORMDocument* doc = nullptr;
  host::client::call([&] { doc = fn<Acquire>(1)(pd, client, nullptr); });
  ASSERT_NE(doc, nullptr);
  QORMNode* page = nullptr;
  host::client::call([&] { page = fn<PageOf>(63)(doc, 0); });
  ASSERT_NE(page, nullptr);
  QORMNode* again = nullptr;
  // A second request for the same page must answer the same node, not a new one for each call.
  host::client::call([&] { again = fn<PageOf>(63)(doc, 0); });
  EXPECT_EQ(again, page);
  // Page numbers start at 0, so 1 is the first number out of range in this one-page file.
  host::client::CallResult r = host::client::call([&] { fn<PageOf>(63)(doc, 1); });
  EXPECT_EQ(r.code, registered("$$$IDS_INVALID_ACCESS_ERR"));
  QORMNode* root = nullptr;
  QORMNode* container = nullptr;
  // Both steps share one frame, and the second uses the first's answer. If either raises,
  // container keeps its null and the assertion below stops the test before it is used.
  host::client::call([&] {
    root = fn<ToNode>(21)(page);
    container = fn<ToNode>(21)(root);
  });
  ASSERT_NE(container, nullptr);
  int32_t kind = 0, mcid = 0, rootKind = 0;
  host::client::call([&] {
    rootKind = fn<Number>(131)(root);
    kind = fn<Number>(131)(container);
    mcid = fn<Number>(136)(container);
  });
  EXPECT_EQ(rootKind, 6);
  EXPECT_EQ(kind, 4);
  EXPECT_EQ(mcid, 6);
  // Other kinds are refused; a null handle raises the null-argument error.
  int32_t answer = 0;
  // Selector 136 answered 6 for the container but must refuse the root, although both are content
  // nodes that selector 131 accepts.
  r = host::client::call([&] { answer = fn<Number>(136)(root); });
  EXPECT_TRUE(r.raised);
  r = host::client::call([&] { fn<Number>(131)(page); });
  EXPECT_TRUE(r.raised);
  r = host::client::call([&] { fn<Number>(131)(nullptr); });
  EXPECT_EQ(r.code, kHostErrNullArgument);
  host::client::call([&] { fn<Release>(2)(client, doc); });
}

// Two pages without a structure tree give two Part lines, one for each page.
TEST_F(EntryTest, UntaggedFilesPrintTheirPlaceholders) {
  TestPdfBuilder b;
  b.addPage();
  b.addPage();
  PDDoc* doc = b.open();
  std::string s = printed(doc, false);
  // The public road builds by the structure tree only: an untagged page's
  // structure is empty.
  EXPECT_EQ(s, "StructTreeRoot\n  Part\n  Part\n");
  // The server keeps the provider its first build asked for; nothing else
  // stays, so a second print leaves the blocks where the first did.
  long after = host::liveBlocks();
  EXPECT_EQ(printed(doc, false), s);
  EXPECT_EQ(host::liveBlocks(), after);
}

// Each Div becomes the parent of the next, so the n-th Div stands at depth n. Indentation stops at
// 128 spaces, which is 64 levels of two, and the depth is written in braces instead: {65} and
// {20000} share the same indent. Unbounded, the indents alone would come to about 400 MB, and a
// walk that recursed once per level could exhaust the stack.
TEST_F(EntryTest, DeepTreesPrintInBoundedWidth) {
  TestPdfBuilder b;
  b.addPage();
  int parent = b.structRoot();
  for (int i = 0; i < 20000; ++i) parent = b.element(parent, "Div");
  std::string s = printed(b.open(), false);
  EXPECT_NE(s.find(std::string(128, ' ') + "{65} Div\n"), std::string::npos);
  EXPECT_NE(s.find(std::string(128, ' ') + "{20000} Div\n"), std::string::npos);
  EXPECT_EQ(host::liveBlocks(), blocks_);
}

TEST_F(EntryTest, NullHandlesRaiseTheNullArgumentCode) {
  struct Row {
    int sel;
    std::function<void()> call;
  };
  // The returned closure runs after this lambda's own call has ended, so sel is captured by value;
  // a reference to the parameter would dangle.
  auto node1 = [&](int sel) { return [this, sel] { reinterpret_cast<void* (*)(void*)>(t_[sel])(nullptr); }; };
  // A selector belongs in this list only if a null first argument is expected to raise the
  // null-argument code.
  int selectors[] = {3, 4, 5, 9, 15, 16, 18, 19, 20, 21, 22, 23, 24, 25, 26, 31, 33, 41, 43, 50, 51, 52, 79,
                     80, 81, 82, 83, 97, 98, 99, 100, 102, 103, 104, 137, 138, 139, 140, 141, 142, 143, 147, 156, 158};
  for (int sel : selectors) {
    auto r = host::client::call(node1(sel));
    EXPECT_TRUE(r.raised) << sel;
    EXPECT_EQ(r.code, kHostErrNullArgument) << sel;
  }
  auto r = host::client::call([&] { fn<QORMDocument* (*)(PDDoc*, BTAtom, void*)>(1)(nullptr, 1, nullptr); });
  EXPECT_EQ(r.code, kHostErrNullArgument);
  // Not null-checked ones.
  bool valid = true;
  // valid starts as true, so the false checked below can only come from the entry itself.
  host::client::call([&] { valid = reinterpret_cast<bool (*)(void*)>(priv_[18])(nullptr); });
  EXPECT_FALSE(valid);
  r = host::client::call([&] { fn<void (*)(void*, bool)>(175)(nullptr, true); });
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(host::frameDepth(), 0);
}

// A client's own mutation event, called by its table of virtual operations.
struct ClientMutation : QORMMutationEvent {
  QORMNode* related = nullptr;
  uint16_t type = 0;
  bool bubble = false;
  QORMNode* getRelatedNode() override { return related; }
  BTText* getPrevValue() override { return nullptr; }
  BTText* getNewValue() override { return nullptr; }
  uint16_t getAttrName() override { return 77; }
  void unused() override {}
  // Only the type, the bubble flag and the related node are kept. The getters for the attribute
  // name and the change type answer fixed values instead, so a test can tell a forwarded call from
  // an echo of the init arguments.
  void initMutationEvent(uint16_t t, bool canBubble, bool, QORMNode* r, BTText*, BTText*, uint16_t,
                         QormAttrChangeType) override {
    type = t;
    bubble = canBubble;
    related = r;
  }
  QormAttrChangeType getMutationType() override { return kQormAttrAddition; }
};

TEST_F(EntryTest, MutationEventsAreForwardedToTheClientObject) {
  ClientMutation ev;
  // n is the event's own address under another type. It serves as a recognisable pointer to
  // compare and must not be used as a node.
  QORMNode* n = reinterpret_cast<QORMNode*>(&ev);
  // The flag 2 must reach the object as true. The name 1 and the removal passed here differ from
  // the 77 and the addition the object answers later, which shows that those entries ask the
  // object.
  host::client::call([&] { _QormMutationEventInit(&ev, 5, 2, 0, n, nullptr, nullptr, 1, kQormAttrRemoval); });
  EXPECT_EQ(ev.type, 5);
  EXPECT_TRUE(ev.bubble);
  QORMNode* rel = nullptr;
  host::client::call([&] { rel = _QormMutationEventGetRelatedNode(&ev); });
  EXPECT_EQ(rel, n);
  BTAtom name = 0;
  host::client::call([&] { name = _QormMutationEventGetAttrName(&ev); });
  EXPECT_EQ(name, 77);
  QormAttrChangeType t = kQormAttrModification;
  host::client::call([&] { t = _QormMutationEventGetMutationType(&ev); });
  EXPECT_EQ(t, kQormAttrAddition);
  auto r = host::client::call([&] { _QormMutationEventGetNewValue(nullptr); });
  EXPECT_EQ(r.code, kHostErrNullArgument);
}

// One model is carried through all the sections, so their order matters: nodes found early are
// used to the end, and the reference counts checked near the end depend on every acquire and
// release before them.
TEST_F(EntryTest, SpecialCasesOfTheNodeEntries) {
  PDDoc* pd = makeSample();
  QORMDocument* doc = nullptr;
  BTAtom client = host::atom("TestClient");
  host::client::call([&] { doc = _PDDocAcquireDOM(pd, client, nullptr); });
  ASSERT_NE(doc, nullptr);
  QORMElement* root = nullptr;
  host::client::call([&] { root = _QormDocumentGetElement(doc); });
  QORMNode* docEl = nullptr;
  host::client::call([&] { docEl = _QormNodeGetFirstChild(root); });
  // This is Heading1, the first kid of Document. It is fetched by a direct method call, without a
  // client frame.
  auto* h = static_cast<QORMElement*>(docEl->getFirstChild());
  int32_t type = 0;
  host::client::call([&] { type = _QormNodeGetType(doc); });
  EXPECT_EQ(type, 8);
  // Mutations refused for clients.
  auto r = host::client::call([&] { _QormNodeAppendChild(root, docEl); });
  EXPECT_EQ(r.code, registered("$$$IDS_NO_MODIFICATION_ALLOWED_ERR"));
  // The non-null start value makes the null answer visible. Appending a real node is refused with
  // an error, while appending null just answers null.
  QORMNode* got = reinterpret_cast<QORMNode*>(1);
  host::client::call([&] { got = _QormNodeAppendChild(root, nullptr); });
  EXPECT_EQ(got, nullptr);
  r = host::client::call([&] { _QormNodeDispatchEvent(root, nullptr); });
  EXPECT_EQ(r.code, kHostErrNullArgument);
  r = host::client::call([&] { _QormNodeRemoveEventListener(root, 1, nullptr, 0); });
  EXPECT_EQ(r.code, registered("$$$IDS_UNIMPLEMENTED_DOM_ERR"));
  r = host::client::call([&] { _QormNodeCompareTreePosition(root, docEl); });
  EXPECT_EQ(r.code, registered("$$$IDS_UNIMPLEMENTED_DOM_ERR"));
  // A node compared with itself is answered with 32; the two different nodes above raise the
  // unimplemented error.
  int32_t same = 0;
  host::client::call([&] { same = _QormNodeCompareTreePosition(root, root); });
  EXPECT_EQ(same, 32);
  int32_t serial = 0;
  host::client::call([&] { serial = _QormNodeGetSerialNum(root); });
  EXPECT_EQ(serial, -1);
  // Wrong handle kinds are refused.
  r = host::client::call([&] { _QormElementGetTagName(reinterpret_cast<QORMElement*>(doc)); });
  EXPECT_EQ(r.code, registered("$$$IDS_INVALID_PARAMETER_ERR"));
  // Node information, kept to the caller's size.
  struct {
    QormNodeInfoRec rec;
    uint32_t extra;
  } big{};
  for (uint32_t size : {12u, 16u, 20u}) {
    big.rec = QormNodeInfoRec{size, 0xAAAA, 0xBBBB, 0xCCCC};
    big.extra = 0xDDDD;
    host::client::call([&] { _QormNodeGetInfo(h, &big.rec); });
    EXPECT_EQ(big.rec.size, size);
    EXPECT_EQ(big.rec.pageNum, 0);
    EXPECT_EQ(big.rec.rotation, size == 12 ? 0xCCCC : 0);
    EXPECT_EQ(big.extra, size == 20 ? 0u : 0xDDDDu);
  }
  // Pages and quads buffers.
  uint32_t count = 9;
  QormPageRangeRec* ranges = nullptr;
  host::client::call([&] { ranges = _QormNodeGetPageRange(docEl, &count); });
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(ranges[0].first, 0);
  r = host::client::call([&] { _QormNodeGetQuads(docEl, -1, nullptr); });
  EXPECT_EQ(r.code, kHostErrNullArgument);
  BTFixedRect box{1, 1, 1, 1};
  r = host::client::call([&] { box = _QormNodeGetBBox(h); });  // an mc-ref answers its container's quads
  EXPECT_FALSE(r.raised);
  // A swallowed failure answers the zero rectangle.
  QORMNode* linkEl = docEl->getLastChild()->getPreviousSibling();
  ASSERT_EQ(linkEl->getNodeName(), host::atom("Link"));
  r = host::client::call([&] { box = _QormNodeGetBBox(linkEl); });
  EXPECT_FALSE(r.raised);
  EXPECT_FALSE(box.left == 0 && box.top == 0 && box.right == 0 && box.bottom == 0);
  // With 0 the very next allocation fails, and -1 switches the failure off again. The same call
  // answered a non-zero box just before, so the zeros can only come from the failure.
  host::failAllocAfter(0);
  r = host::client::call([&] { box = _QormNodeGetBBox(linkEl); });
  host::failAllocAfter(-1);
  EXPECT_FALSE(r.raised);
  EXPECT_TRUE(box.left == 0 && box.top == 0 && box.right == 0 && box.bottom == 0);
  // Identifier set: refused, nothing leaked.
  long before = host::liveBlocks();
  // The text stays the caller's after the refused set, so it is destroyed here. The count was
  // taken before it was made, so anything the entry had copied and kept would show.
  BTText* id = BTTextNewFromScriptBytes("new", 0);
  r = host::client::call([&] { _QormElementSetId(h, id); });
  EXPECT_EQ(r.code, registered("$$$IDS_NO_MODIFICATION_ALLOWED_ERR"));
  BTTextDestroy(id);
  EXPECT_EQ(host::liveBlocks(), before);
  // The kid list belongs to its branch.
  QORMNodeList* kids = nullptr;
  host::client::call([&] { kids = _QormNodeGetChildNodes(docEl); });
  r = host::client::call([&] { _QormNodeListDestroy(kids, false); });
  EXPECT_EQ(r.code, registered("$$$IDS_NO_MODIFICATION_ALLOWED_ERR"));
  r = host::client::call([&] { _QormNodeListRemoveItem(kids, 0); });
  EXPECT_EQ(r.code, registered("$$$IDS_NO_MODIFICATION_ALLOWED_ERR"));
  uint32_t len = 0;
  // The list still holds all four kids of Document, so neither refused call changed it.
  host::client::call([&] { len = _QormNodeListLength(kids); });
  EXPECT_EQ(len, 4u);
  // A client list: made, filled and destroyed.
  QORMNodeList* mine = nullptr;
  host::client::call([&] { mine = _QormNodeListCreate(nullptr, nullptr); });
  bool ok = false;
  host::client::call([&] { ok = _QormNodeListInsertItem(mine, 0, h); });
  EXPECT_TRUE(ok);
  // The list has one item, so index 5 lies past its end. This answers false and does not raise.
  host::client::call([&] { ok = _QormNodeListInsertItem(mine, 5, h); });
  EXPECT_FALSE(ok);
  r = host::client::call([&] { _QormNodeListDestroy(mine, true); });  // h is held by its parent: kept
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(h->getParentNode(), docEl);
  // Query results are locked but the client may drop them.
  QORMNodeList* found = nullptr;
  host::client::call([&] { found = _QormElementGetElementsByTagName(static_cast<QORMElement*>(docEl), host::atom("LI")); });
  ASSERT_NE(found, nullptr);
  r = host::client::call([&] { _QormNodeListDestroy(found, false); });
  EXPECT_FALSE(r.raised);
  // Maps: only free attributes may be filed.
  QORMMap* attrs = nullptr;
  host::client::call([&] { attrs = _QormNodeGetAttributes(h); });
  ASSERT_NE(attrs, nullptr);
  QORMNode* first = nullptr;
  host::client::call([&] { first = _QormNodeMapItem(attrs, 0); });
  // first already sits on h and is therefore in use. h itself is no attribute at all, so filing it
  // in the next step raises the hierarchy error.
  r = host::client::call([&] { _QormNodeMapSetNamedItem(attrs, first); });
  EXPECT_EQ(r.code, registered("$$$IDS_INUSE_ATTRIBUTE_ERR"));
  r = host::client::call([&] { _QormNodeMapSetNamedItem(attrs, h); });
  EXPECT_EQ(r.code, registered("$$$IDS_HIERARCHY_REQUEST_ERR"));
  // The null argument meant here is the attribute map. The assertion on cm below confirms that the
  // document does have a class map, so a null map handle is not what raised.
  r = host::client::call([&] { _QormClassMapAddClass(_QormDocumentGetClassMap(doc), 1, nullptr); });
  EXPECT_EQ(r.code, kHostErrNullArgument);
  QORMClassMap* cm = nullptr;
  host::client::call([&] { cm = _QormDocumentGetClassMap(doc); });
  ASSERT_NE(cm, nullptr);
  r = host::client::call([&] { _QormClassMapAddClass(cm, host::atom("K"), attrs); });
  EXPECT_EQ(r.code, registered("$$$IDS_INUSE_ATTRIBUTE_ERR"));
  // Role map.
  QORMRoleMap* rm = nullptr;
  host::client::call([&] { rm = _QormDocumentGetRoleMap(doc); });
  BTAtom mapped = 0;
  host::client::call([&] { mapped = _QormRoleMapGetMapping(rm, host::atom("Heading1")); });
  EXPECT_EQ(mapped, host::atom("H1"));
  // P is a standard type but has no entry in the sample's role map, so the lookup gives no atom
  // and not P itself.
  host::client::call([&] { mapped = _QormRoleMapGetMapping(rm, host::atom("P")); });
  EXPECT_EQ(mapped, kNullAtom);
  r = host::client::call([&] { _QormRoleMapUnMapDst(rm, 1); });
  EXPECT_EQ(r.code, kHostErrStub);
  // Iterators through the table.
  QormFilterRec rec{sizeof(QormFilterRec), nullptr, nullptr};
  QORMNodeIterator* it = nullptr;
  host::client::call([&] { it = _QormDocumentCreateNodeIterator(doc, root, kQormShowElement, &rec, 0); });
  ASSERT_NE(it, nullptr);
  QORMNodeFilter* filter = nullptr;
  host::client::call([&] { filter = _QormNodeIteratorGetFilter(it); });
  EXPECT_NE(filter, nullptr);
  // The mask lets through the eight elements below root: Document, Heading1, L, LI, Lbl, LBody,
  // Link and Fancy Type. The root, the marked-content reference and the annotation object add
  // nothing.
  int n = 0;
  for (;;) {
    QORMNode* next = nullptr;
    host::client::call([&] { next = _QormNodeIteratorGetNextNode(it); });
    if (!next) break;
    ++n;
  }
  EXPECT_EQ(n, 8);
  // Detaching ends the iteration but not the iterator: a further step raises the invalid-state
  // error, and the object still has to be destroyed.
  host::client::call([&] { _QormNodeIteratorDetach(it); });
  r = host::client::call([&] { _QormNodeIteratorGetNextNode(it); });
  EXPECT_EQ(r.code, registered("$$$IDS_INVALID_STATE_ERR"));
  host::client::call([&] { _QormNodeIteratorDestroy(it); });
  QORMTreeWalker* w = nullptr;
  host::client::call([&] { w = _QormDocumentCreateTreeWalker(doc, root, kQormShowAll, nullptr, 0); });
  QORMNodeFilter* none = reinterpret_cast<QORMNodeFilter*>(1);
  host::client::call([&] { none = _QormTreeWalkerGetFilter(w); });
  EXPECT_EQ(none, nullptr);
  r = host::client::call([&] { _QormTreeWalkerSetCurrentNode(w, nullptr); });
  EXPECT_EQ(r.code, registered("$$$IDS_NOT_SUPPORTED_ERR"));
  QORMNode* current = nullptr;
  host::client::call([&] { current = _QormTreeWalkerGetCurrentNode(w); });
  EXPECT_EQ(current, root);  // left where it was
  int32_t state = 5;
  host::client::call([&] { state = _QormTreeWalkerGetState(w); });
  EXPECT_EQ(state, 0);
  host::client::call([&] { _QormTreeWalkerDestroy(w); });

  // Exclusive access while a model is held is refused with the registered code.
  QormConfigRec ex{sizeof(QormConfigRec), 0, 0, 0, 0, 0, 0};
  r = host::client::call([&] { _PDDocAcquireDOM(pd, host::atom("Second"), &ex); });
  EXPECT_EQ(r.code, registered("$$$IDS_INVALID_ACCESS_ERR"));
  QORMNode* counted = nullptr;
  host::client::call([&] { counted = _QormRelease(h, client); });
  // h survives a count of 0 because its parent still holds it, which is why it can be read and
  // acquired again below.
  host::client::call([&] { _QormRelease(h, client); });
  EXPECT_EQ(h->m_refCount, 0u);  // never below 0
  host::client::call([&] { _QormAcquire(h); });
  EXPECT_EQ(h->m_refCount, 1u);
  host::client::call([&] { _QormRelease(counted, client); });
  // Acquire twice, release twice; another client's atom releases nothing.
  QORMDocument* again = nullptr;
  // The same client gets the same model back and the count rises to 2. The refused exclusive
  // request above has added nothing to it, so exactly two releases empty the server's records.
  host::client::call([&] { again = _PDDocAcquireDOM(pd, client, nullptr); });
  EXPECT_EQ(again, doc);
  host::client::call([&] { _PDDocReleaseDOM(host::atom("Other"), doc); });
  EXPECT_EQ(doc->m_refCount, 2u);
  host::client::call([&] { _PDDocReleaseDOM(client, doc); });
  host::client::call([&] { _PDDocReleaseDOM(client, doc); });
  EXPECT_EQ(QORMServer::s_server->recordCount(), 0u);
  host::client::call([&] { _PDDocReleaseDOM(client, doc); });  // no harm
  EXPECT_EQ(host::liveBlocks(), blocks_);
  EXPECT_EQ(host::frameDepth(), 0);
}

}  // namespace

namespace {
// The plug-in's end drops the server and then the process-wide annotation index.
TEST_F(EntryTest, TermDropsTheServerAndTheAnnotationIndex) {
  ASSERT_NE(CAnnotManager::getManager(), nullptr);
  ASSERT_NE(QORMServer::s_server, nullptr);
  // The fixture's TearDown stops the plug-in once more, so a second stop has to be harmless.
  host::stopPlugin();
  EXPECT_EQ(QORMServer::s_server, nullptr);
  EXPECT_EQ(CAnnotManager::s_manager, nullptr);
}
}  // namespace

namespace {
// With host memory exhausted, framed entries answer their defaults and raise
// nothing; no frame and no block is left behind.
// An element's attributes other than its identifier are made on the first
// request: the identifier answers at once (and files the element), a request
// that fails leaves nothing half made and the next one answers in full.
TEST_F(EntryTest, AttributesMadeOnFirstRequestAnswerInFull) {
  BTAtom client = host::atom("TestClient");
  QORMDocument* doc = acquireSample(client);
  ASSERT_NE(doc, nullptr);
  QORMElement* root = nullptr;
  host::client::call([&] { root = _QormDocumentGetElement(doc); });
  auto* heading = static_cast<QORMElement*>(root->getFirstChild()->getFirstChild());
  ASSERT_EQ(heading->getNodeName(), host::atom("Heading1"));
  EXPECT_EQ(heading->m_attrsPending, 1);
  BTText* intro = BTTextNewFromScriptBytes("intro", 0);
  QORMElement* byId = nullptr;
  host::client::call([&] { byId = _QormDocumentGetElementByID(doc, intro); });
  BTTextDestroy(intro);
  EXPECT_EQ(byId, heading);
  // The baseline is taken after the identifier lookup, so blocks that the lookup itself makes are
  // not counted against the failed request.
  long blocks = host::liveBlocks();
  HostErrorCode failed = 0;
  for (int n = 0; n < 64 && !failed; ++n) {
    host::failAllocAfter(n);
    auto r = host::client::call([&] { _QormNodeGetAttributes(heading); });
    host::failAllocAfter(-1);
    if (!r.raised) break;
    failed = r.code;
    EXPECT_EQ(heading->m_attrsPending, 1);
    EXPECT_EQ(host::liveBlocks(), blocks);
    EXPECT_EQ(host::frameDepth(), 0);
  }
  // This entry has to report the failure by raising. A normal return under failing memory would
  // leave failed at 0 and be caught here, unlike the entries in the next test, which must answer a
  // default instead.
  EXPECT_NE(failed, 0);
  QORMMap* map = nullptr;
  int32_t length = 0;
  auto r = host::client::call([&] {
    map = _QormNodeGetAttributes(heading);
    length = _QormNodeMapLength(map);
  });
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(length, 2);  // /ID and /Layout/Placement
  EXPECT_EQ(heading->m_attrsPending, 0);
  host::client::call([&] { _PDDocReleaseDOM(client, doc); });
  EXPECT_EQ(host::liveBlocks(), blocks_);
}

TEST_F(EntryTest, ExhaustedMemoryGivesTheDefaults) {
  BTAtom client = host::atom("TestClient");
  QORMDocument* doc = acquireSample(client);
  ASSERT_NE(doc, nullptr);
  QORMElement* root = nullptr;
  host::client::call([&] { root = _QormDocumentGetElement(doc); });
  QORMNode* docEl = root->getFirstChild();
  QORMNode* linkEl = docEl->getLastChild()->getPreviousSibling();
  // The baseline follows the steps to docEl and linkEl, because asking for kids can load them and
  // so make blocks.
  long blocks = host::liveBlocks();
  struct Row {
    const char* what;
    // The closures capture the locals by reference and call their entry only when run. The rows
    // are thus built while memory still works, and only the entry runs with allocation failing.
    std::function<bool()> isDefault;
  };
  // The rows that pass count set it to 7 again first, so the 0 they expect must have been written
  // by the failing entry.
  uint32_t count = 7;
  std::vector<Row> rows = {
      {"91", [&] { return _QormElementGetElementsByTagName(static_cast<QORMElement*>(docEl), host::atom("LI")) == nullptr; }},
      {"182", [&] { count = 7; return _QormNodeGetQuads(linkEl, -1, &count) == nullptr && count == 0; }},
      {"183", [&] { count = 7; return _QormNodeGetPageRange(docEl, &count) == nullptr && count == 0; }},
      {"32", [&] { return _QormNodeCloneNode(docEl, 1) == nullptr; }},
      {"65", [&] { return _QormDocumentCreateNodeIterator(doc, root, kQormShowAll, nullptr, 0) == nullptr; }},
      {"66", [&] { return _QormDocumentCreateTreeWalker(doc, root, kQormShowAll, nullptr, 0) == nullptr; }},
      {"174", [&] { return _QormNodeListCreate(nullptr, nullptr) == nullptr; }},
      {"34", [&] {
         // This entry returns nothing to compare, so the row always answers true, and the checks
         // for a raise, the frame depth and the block count do the testing.
         QormEventListenerRec rec{sizeof(QormEventListenerRec), nullptr, nullptr};
         _QormNodeAddEventListener(docEl, 3, &rec, 0);
         return true;
       }},
  };
  for (const Row& row : rows) {
    bool ok = false;
    host::failAllocAfter(0);
    auto r = host::client::call([&] { ok = row.isDefault(); });
    // Allocation is restored straight after the call, before the checks or the next row need
    // memory.
    host::failAllocAfter(-1);
    EXPECT_FALSE(r.raised) << row.what;
    EXPECT_TRUE(ok) << row.what;
    EXPECT_EQ(host::frameDepth(), 0) << row.what;
    EXPECT_EQ(host::liveBlocks(), blocks) << row.what;
  }
  // The same calls work again once memory is back.
  count = 0;
  BTFixedQuad* quads = nullptr;
  // The link has one annotation and so gives one quad. An answer here also shows that the earlier
  // failure was not remembered as an empty result.
  host::client::call([&] { quads = _QormNodeGetQuads(linkEl, -1, &count); });
  EXPECT_NE(quads, nullptr);
  EXPECT_EQ(count, 1u);
  host::client::call([&] { _PDDocReleaseDOM(client, doc); });
}
}  // namespace
