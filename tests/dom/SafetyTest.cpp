// Attributes, attribute maps, object text, back pointers, the annotation
// index and the sound behaviours where the plain reading would fault.
#include <functional>
#include <string>

#include "DomTestSupport.h"
#include "TestSupport.h"
#include "dom/QormDocument.h"
#include "dom/QormEntries.h"
#include "dom/QormErrors.h"
#include "dom/QormException.h"
#include "dom/QormServer.h"
#include "dom/QormText.h"
#include "hft/BTExtra.h"
#include "hft/Kel.h"
#include "hft/PDModel.h"
#include "host/docs/HostDoc.h"
#include "host/docs/TestPdfBuilder.h"

using host::testpdf::TestPdfBuilder;

namespace {

using qormtest::A;
using qormtest::domCode;
using qormtest::str;

class SafetyTest : public qormtest::HostTest {
 protected:
  void SetUp() override {
    qormtest::HostTest::SetUp();
    TestPdfBuilder b;
    annot_ = b.reserve();
    int widget = b.reserve();
    int loose = b.reserve();
    page_ = b.addPage("/StructParents 0 /Annots [" + TestPdfBuilder::ref(annot_) + " " + TestPdfBuilder::ref(widget) +
                      " " + TestPdfBuilder::ref(loose) + "]");
    bare_ = b.addPage();
    lost_ = b.addPage("/StructParents 9");
    b.catalogEntries("/Lang /NotAString");
    int root = b.structRoot("/RoleMap << /A (string) /B /P >>");
    el_ = b.element(root, "Link", "/ID (x) /Pg " + TestPdfBuilder::ref(page_) + " /K << /Type /OBJR /Obj " +
                                       TestPdfBuilder::ref(annot_) + " >>");
    int form = b.element(root, "Form", "/Pg " + TestPdfBuilder::ref(page_));
    b.set(annot_, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /StructParent 1 >>");
    b.set(widget, "<< /Type /Annot /Subtype /Widget /Rect [0 0 5 5] /StructParent 2 >>");
    b.set(loose, "<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] >>");
    b.parentTree({{0, "[1 2 3 4 5]"}, {1, TestPdfBuilder::ref(el_)}, {2, TestPdfBuilder::ref(form)}});
    pd_ = b.open();
    ASSERT_NE(pd_, nullptr);
  }
  void TearDown() override {
    delete doc_;
    doc_ = nullptr;
    ReleaseDOMServer();
    host::docs::closeAll();
    EXPECT_EQ(QORMNode::m_suspended, 0u);
    qormtest::HostTest::TearDown();
  }
  QORMDocument* doc(uint32_t buildMode = 1) {
    QormDocStateRec state(pd_);
    QormPrivConfigRec priv{};
    priv.size = sizeof priv;
    priv.buildMode = buildMode;
    state.setFromPrivateConfig(&priv);
    doc_ = new QORMDocument(state, false);
    return doc_;
  }
  KelObj pageObj(int index) {
    PDPage* p = PDDocAcquirePage(pd_, index);
    KelObj o = PDPageGetKelObj(p);
    PDPageRelease(p);
    return o;
  }
  PDDoc* pd_ = nullptr;
  QORMDocument* doc_ = nullptr;
  int page_ = 0, bare_ = 0, lost_ = 0, annot_ = 0, el_ = 0;
};

TEST_F(SafetyTest, ObjectTextTable) {
  QORMServer* server = AcquireDOMServer();
  CQORMKelDoc* scratch = server->acquireScratchDoc(nullptr);
  KelDoc* kd = scratch->kelDoc();
  KelObj dict = KelNewDict(kd, false, 2);
  KelDictPut(dict, A("K"), KelNewInteger(kd, false, 1));
  KelObj arr = KelNewArray(kd, false, 2);
  KelArrayInsert(arr, 0, KelNewInteger(kd, false, 1));
  KelArrayInsert(arr, 1, KelNewInteger(kd, false, 2));
  KelObj nested = KelNewArray(kd, false, 1);
  KelArrayInsert(nested, 0, arr);
  struct Row {
    KelObj obj;
    const char* want;
  } rows[] = {
      {KelNewNull(), "<null>"},
      {KelNewInteger(kd, false, 7), "7"},
      {KelNewInteger(kd, false, -3), "-3"},
      {KelNewFixed(kd, false, 0x18000), "1.5"},
      {KelNewFixed(kd, false, 0x10000), "1"},
      {KelNewBoolean(kd, false, true), "true"},
      {KelNewName(kd, false, A("A&B")), "A&amp;B"},
      {KelNewName(kd, false, A("x\xE9 y")), "x%E9 y"},
      {KelNewString(kd, false, "", 0), "<null>"},
      {KelNewString(kd, false, "hi", 2), "hi"},
      {dict, "<<K 1 >>"},
      {arr, "[[1 2 ]]"},
      {nested, "[[[[1 2 ]] ]]"},
  };
  for (auto& r : rows) EXPECT_EQ(str(KelObjToText_THROW(r.obj)), r.want);
  // A container that holds itself: the inner copy is a repeat.
  KelObj self = KelNewArray(kd, true, 1);
  KelArrayInsert(self, 0, self);
  EXPECT_EQ(str(KelObjToText_THROW(self)), "[[R ]]");
  server->releaseScratchDoc(scratch);
}

TEST_F(SafetyTest, SharedContainersAreWrittenOnceSoTheTextStaysLinear) {
  QORMServer* server = AcquireDOMServer();
  CQORMKelDoc* scratch = server->acquireScratchDoc(nullptr);
  KelDoc* kd = scratch->kelDoc();
  // Each level holds the next one twice: written in full this doubles per level.
  auto dag = [&](int levels) {
    KelObj next = KelNewArray(kd, true, 1);
    KelArrayInsert(next, 0, KelNewInteger(kd, false, 1));
    for (int i = 0; i < levels; ++i) {
      KelObj level = KelNewArray(kd, true, 2);
      KelArrayInsert(level, 0, next);
      KelArrayInsert(level, 1, next);
      next = level;
    }
    return next;
  };
  EXPECT_EQ(str(KelObjToText_THROW(dag(2))), "[[[[[[1 ]] R ]] R ]]");
  std::string deep = str(KelObjToText_THROW(dag(40)));
  EXPECT_EQ(deep.size(), 40 * std::string("[[ R ]]").size() + std::string("[[1 ]]").size());
  // A dictionary shared by two entries, and a scalar repeated: only the
  // container counts as met before.
  KelObj inner = KelNewDict(kd, true, 1);
  KelDictPut(inner, A("N"), KelNewInteger(kd, false, 5));
  KelObj outer = KelNewDict(kd, false, 2);
  KelDictPut(outer, A("A"), inner);
  KelDictPut(outer, A("B"), inner);
  KelObj twice = KelNewArray(kd, false, 3);
  KelArrayInsert(twice, 0, KelNewInteger(kd, false, 5));
  KelArrayInsert(twice, 1, KelNewInteger(kd, false, 5));
  KelArrayInsert(twice, 2, outer);
  std::string t = str(KelObjToText_THROW(twice));
  EXPECT_TRUE(t == "[[5 5 <<A <<N 5 >> B R >> ]]" || t == "[[5 5 <<B <<N 5 >> A R >> ]]") << t;
  server->releaseScratchDoc(scratch);
}

TEST_F(SafetyTest, AttributeValuesAndTheirCache) {
  QORMDocument* d = doc();
  QORMAttr* a = d->createAttribute(A("N"), A("Own"));
  EXPECT_EQ(a->getNodeType(), kQormAttributeNode);
  EXPECT_EQ(a->getPrefix(), A("Own"));
  EXPECT_EQ(a->getValue(), nullptr);
  EXPECT_FALSE(a->specified());
  EXPECT_EQ(a->cloneNode(true), nullptr);
  EXPECT_EQ(domCode([&] { QormSuspendGuard g; a->appendChild(nullptr); }), 3);
  // With a Kel manager the value becomes a string object.
  d->getKelManager();
  BTText* t = BTTextNewFromScriptBytes("val", 0);
  a->setValue(t, false);
  EXPECT_EQ(KelObjGetType(static_cast<OPAQUE_64_BITS>(*a)), kKelStringType);
  BTText* v1 = a->getValue();
  BTText* v2 = a->getValue();
  EXPECT_NE(v1, v2);
  EXPECT_EQ(str(v1), "val");
  EXPECT_EQ(str(v2), "val");
  a->setValue(t, true);  // adopted
  // A new object drops the cached text of the old one.
  a->setKelObj(KelNewInteger(d->getCKelDoc(), false, 5));
  EXPECT_EQ(str(a->getValue()), "5");
  QORMNode::freeNode(a);
}

TEST_F(SafetyTest, AttributeMapsFileByOwnerThenName) {
  QORMDocument* d = doc();
  QORMROMap map;
  QORMAttr* x1 = d->createAttribute(A("x"), 200);
  QORMAttr* x2 = d->createAttribute(A("x"), 100);
  EXPECT_EQ(map.setNamedItem(x1), nullptr);
  EXPECT_EQ(map.setNamedItem(x2), nullptr);
  EXPECT_EQ(map.item(0), x2);
  EXPECT_EQ(map.item(1), x1);
  EXPECT_EQ(map.item(2), nullptr);
  QORMAttr* x3 = d->createAttribute(A("x"), 100);
  EXPECT_EQ(map.setNamedItem(x3), x2);
  EXPECT_EQ(map.getLength(), 2);
  EXPECT_FALSE(x2->isFiled());
  QORMNode::freeNode(x2);
  EXPECT_EQ(map.removeNamedItem(A("x"), 100), x3);
  EXPECT_EQ(map.getLength(), 1);
  EXPECT_EQ(map.count(100), 0u);
  EXPECT_EQ(map.removeNamedItem(A("x"), 100), nullptr);
  QORMNode::freeNode(x3);
  map.scrubMap();
  EXPECT_EQ(map.getLength(), 0);
  // A bundle: the owner entry is skipped, a failure part way keeps what was filed.
  KelDoc* kd = d->getKelManager()->getCKelDoc();
  KelObj bundle = KelNewDict(kd, false, 4);
  KelDictPut(bundle, A("O"), KelNewName(kd, false, A("Layout")));
  KelDictPut(bundle, A("W"), KelNewInteger(kd, false, 1));
  KelDictPut(bundle, A("H"), KelNewInteger(kd, false, 2));
  QORMROMap loaded;
  loaded.setFromAttrObj(bundle, d);
  EXPECT_EQ(loaded.getLength(), 2);
  EXPECT_EQ(loaded.getNamedItem(A("O"), A("Layout")), nullptr);
  loaded.scrubMap();
  loaded.setFromAttrObj(bundle, nullptr);  // no document: nothing
  EXPECT_EQ(loaded.getLength(), 0);
  KelObj noOwner = KelNewDict(kd, false, 1);
  KelDictPut(noOwner, A("W"), KelNewInteger(kd, false, 1));
  loaded.setFromAttrObj(noOwner, d);
  EXPECT_EQ(loaded.getLength(), 0);
  int depth = host::frameDepth();
  host::injectRaise("Kel", 19, 0x66, 3);
  EXPECT_EQ(domCode([&] { loaded.setFromAttrObj(bundle, d); }), -0x66);
  host::clearInjections();
  EXPECT_EQ(host::frameDepth(), depth);
  EXPECT_LE(loaded.getLength(), 1);
  loaded.scrubMap();
}

TEST_F(SafetyTest, LiveMapsBindOrRefuse) {
  QORMDocument* d = doc();
  QORMLiveMap unbound;
  unbound.setFromAttrObj(KelNewNull(), d);  // no object document yet: in memory only
  EXPECT_EQ(KelObjGetType(static_cast<OPAQUE_64_BITS>(unbound)), 0);
  KelDoc* kd = d->getKelManager()->getCKelDoc();
  QORMLiveMap bound;
  bound.setFromAttrObj(KelNewNull(), d);
  EXPECT_EQ(KelObjGetType(static_cast<OPAQUE_64_BITS>(bound)), kKelDictType);
  EXPECT_EQ(domCode([&] { bound.setNamedItem(nullptr); }), 16);
  KelObj full = KelNewDict(kd, false, 2);
  KelDictPut(full, A("O"), KelNewName(kd, false, A("Layout")));
  KelDictPut(full, A("W"), KelNewInteger(kd, false, 1));
  QORMLiveMap refusing;
  int code = domCode([&] { refusing.setFromAttrObj(full, d); });
  EXPECT_EQ(code, -QormDomHostCode(16));
  EXPECT_EQ(refusing.getLength(), 0);
}

TEST_F(SafetyTest, RemovedAttributesAndFreedElementsLeaveNoDanglingLinks) {
  QORMDocument* d = doc();
  QORMElement* link = static_cast<QORMElement*>(d->getDocumentElement()->getFirstChild());
  QORMAttr* id = link->getAttributeNode(A("ID"), kNullAtom);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->ownerElement(), link);
  {
    QormSuspendGuard g;
    EXPECT_EQ(link->removeAttributeNode(*id), id);
    EXPECT_EQ(domCode([&] { link->removeAttributeNode(*id); }), 8);
  }
  EXPECT_EQ(id->ownerElement(), nullptr);
  QORMNode::freeNode(id);
  // The identifier index forgets an element that is freed.
  BTText* key = BTTextNewFromScriptBytes("x", 0);
  EXPECT_EQ(d->getElementById(key), link);
  {
    QormSuspendGuard g;
    d->getDocumentElement()->removeChild(link);
  }
  QORMNode::freeNode(link);
  EXPECT_EQ(d->getElementById(key), nullptr);
  BTTextDestroy(key);
  // A string where the role map wants a name is no mapping.
  uint16_t out;
  EXPECT_FALSE(d->roleMap()->getQuelbStdType(A("A"), out));
  EXPECT_TRUE(d->roleMap()->getQuelbStdType(A("B"), out));
  // A catalog /Lang that is no string gives no attribute.
  EXPECT_FALSE(d->getDocumentElement()->hasAttribute(A("Lang"), kNullAtom));
}

TEST_F(SafetyTest, MarkedContentNumbersFollowTheParentTree) {
  QORMDocument* d = doc();
  BackPtrManager* bp = d->getPtrManager();
  KelObj p0 = pageObj(0);
  EXPECT_EQ(bp->generateMCID(p0, nullptr), 5);
  EXPECT_EQ(bp->generateMCID(p0, nullptr), 6);
  EXPECT_EQ(bp->generateMCID(p0, nullptr), 7);
  bp->resetForContentStream(p0);
  EXPECT_EQ(bp->generateMCID(p0, nullptr), 5);
  EXPECT_EQ(bp->generateMCID(pageObj(1), nullptr), 0);
  EXPECT_EQ(domCode([&] { bp->generateMCID(pageObj(2), nullptr); }), 12);
  // A structure element dictionary made in the scratch document.
  KelObj e = d->getKelManager()->createElement(A("P"));
  EXPECT_TRUE(KelObjIsIndirect(e));
  // A string value: the host bytes are freed even when the string cannot be made.
  BTText* t = BTTextNewFromScriptBytes("s", 0);
  long blocks = host::liveBlocks();
  host::injectRaise("Kel", 11, 0x70);
  EXPECT_EQ(domCode([&] { d->getKelManager()->createObj(5, false, t); }), -0x70);
  host::clearInjections();
  EXPECT_EQ(host::liveBlocks(), blocks);
  BTTextDestroy(t);
}

TEST_F(SafetyTest, AnnotationIndexCoversRangesAndForgetsDeadDocuments) {
  QORMDocument* d = doc();
  CAnnotManager* m = CAnnotManager::getManager();
  long walks = host::callCount("CoreTool", 287);
  m->process(*d, PDPageRange{0, 2, -3});
  EXPECT_EQ(host::callCount("CoreTool", 287) - walks, 3);
  // The link and the widget have structure; the loose annotation is skipped.
  EXPECT_EQ(m->m_index.size(), 2u);
  m->process(*d, PDPageRange{1, 2, -3});
  EXPECT_EQ(host::callCount("CoreTool", 287) - walks, 3);  // inside: nothing
  CAnnotManager::NodeList got;
  KelObj element = static_cast<OPAQUE_64_BITS>(*static_cast<QORMElement*>(d->getDocumentElement()->getFirstChild()));
  m->getAnnots(element, got, true);
  ASSERT_EQ(got.size(), 1u);
  CAnnotManager::NodeList again;
  m->getAnnots(element, again, true);
  EXPECT_TRUE(again.empty());
  for (QORMNode* n : got) QORMNode::freeNode(n);
  // A hook always walks and leaves the index alone.
  static int hookCalls;
  hookCalls = 0;
  m->m_proc = [](KelObj, KelObj elem, long, void*) {
    EXPECT_EQ(KelObjGetType(elem), kKelDictType);
    ++hookCalls;
    return true;
  };
  m->process(*d, PDPageRange{0, 0, -3});
  m->process(*d, PDPageRange{0, 0, -3});
  EXPECT_EQ(hookCalls, 4);
  m->m_proc = nullptr;
  EXPECT_EQ(m->m_index.size(), 1u);
  // The document's end frees what nobody claimed.
  delete doc_;
  doc_ = nullptr;
  EXPECT_TRUE(m->m_index.empty());
  EXPECT_EQ(m->m_doc, nullptr);
  EXPECT_EQ(host::docs::heldPages(), 0);
}

TEST_F(SafetyTest, CleanUpAfterAFailedBuildRemovesTheRoot) {
  QORMDocument* d = doc();
  static QORMNode* reported;
  reported = reinterpret_cast<QORMNode*>(1);
  d->m_finishProc = [](int32_t, QORMNode* result, void*) { reported = result; };
  BTText* key = BTTextNewFromScriptBytes("x", 0);
  ASSERT_NE(d->getDocumentElement()->getFirstChild(), nullptr);  // loads and indexes the kids
  EXPECT_NE(d->getElementById(key), nullptr);
  d->m_status = kQormCommandFailed;
  EXPECT_TRUE(d->cleanUpCallback());
  EXPECT_EQ(reported, nullptr);
  EXPECT_EQ(d->getElementById(key), nullptr);  // the freed tree is no longer indexed
  BTTextDestroy(key);
  EXPECT_EQ(d->getFirstChild(), nullptr);
  EXPECT_EQ(d->getDocumentElement(), nullptr);
}

TEST_F(SafetyTest, AttributeNodesHaveOneOwner) {
  QORMDocument* d = doc();
  QORMElement* link = static_cast<QORMElement*>(d->getDocumentElement()->getFirstChild());
  QORMAttr* a = d->createAttribute(A("New"), kNullAtom);
  QormSuspendGuard g;
  EXPECT_EQ(link->setAttributeNode(*a), nullptr);
  EXPECT_EQ(domCode([&] { link->setAttributeNode(*a); }), 10);  // even on the same element
  QORMAttr foreign(A("F"), kNullAtom);
  EXPECT_EQ(domCode([&] { link->setAttributeNode(foreign); }), 4);
  link->removeAttribute(A("New"), kNullAtom);
  EXPECT_FALSE(link->hasAttribute(A("New"), kNullAtom));
  link->removeAttribute(A("Absent"), kNullAtom);  // no failure
}

TEST_F(SafetyTest, ExclusiveAccessWithoutMapsWritesToNothing) {
  TestPdfBuilder b;
  b.addPage();
  int root = b.structRoot();
  b.element(root, "P");
  PDDoc* pd = b.open();
  QormDocStateRec state(pd);
  QormConfigRec cfg{sizeof(QormConfigRec), 0, 0, 0, 0, 0, 0};
  state.setFromPublicConfig(&cfg);
  long writes = host::callCount("PDSWrite", 33);
  QORMDocument* d = new QORMDocument(state, false);
  EXPECT_EQ(host::callCount("PDSWrite", 33) - writes, 6);  // the alternative names, to the null object
  auto* cm = dynamic_cast<QORMLiveClassMap*>(d->classMap());
  ASSERT_NE(cm, nullptr);
  EXPECT_EQ(KelObjGetType(static_cast<OPAQUE_64_BITS>(*cm)), 0);
  QORMROMap* m = new QORMROMap;
  cm->addClass(A("K"), m);  // written to the null object: nothing happens
  EXPECT_EQ(cm->getMapping(A("K")), m);
  delete d;
}

TEST_F(SafetyTest, ObjectReferencesWithoutAPageRefuseTheStore) {
  TestPdfBuilder b;
  b.addPage();
  int root = b.structRoot();
  int annot = b.add("<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>");
  int link = b.element(root, "Link", "/K << /Type /OBJR /Obj " + TestPdfBuilder::ref(annot) + " >>");
  b.parentTree({{0, TestPdfBuilder::ref(link)}, {1, "[1 2]"}});
  PDDoc* pd = b.open();
  int depth = host::frameDepth();
  EXPECT_EQ(domCode([&] { COBJRManager m(pd); }), -kHostErrNoPage);
  EXPECT_EQ(host::frameDepth(), depth);
  // A document without structure gives an empty store.
  TestPdfBuilder plain;
  plain.addPage();
  COBJRManager empty(plain.open());
  EXPECT_TRUE(empty.m_store.empty());
}

TEST_F(SafetyTest, ScratchDocumentsCloseInOrderOnTheLastRelease) {
  QORMServer* s = AcquireDOMServer();
  CQORMKelDoc* sd = s->acquireScratchDoc(nullptr);
  PDDoc* made = sd->m_pdDoc;
  ++sd->m_refCount;  // taken twice
  s->releaseScratchDoc(sd);
  long closes = host::docs::scratchCloses();
  const auto calls = host::docs::flagCalls(made);
  EXPECT_TRUE(calls.empty());
  s->releaseScratchDoc(sd);
  EXPECT_EQ(host::docs::scratchCloses(), closes + 1);
}

}  // namespace

// Setters of one handle family given a node of another kind change nothing,
// whether or not a host code is registered for the refusal.
TEST_F(SafetyTest, SettersRefuseOtherKindsWithoutTouchingThem) {
  QORMDocument* d = doc();
  QORMElement* link = static_cast<QORMElement*>(d->getDocumentElement()->getFirstChild());
  QORMNodeList* kids = link->getChildNodes();
  QORMNode* firstKid = link->getFirstChild();
  KelObj obj = static_cast<OPAQUE_64_BITS>(*link);
  QORMAttr* id = link->getAttributeNode(A("ID"), kNullAtom);
  ASSERT_NE(id, nullptr);
  uint32_t attrs = link->getAttributes()->getLength();
  int depth = host::frameDepth();

  inClientFrame([&] { _QormAttrSetKelObj(reinterpret_cast<QORMAttr*>(link), obj); });
  EXPECT_EQ(link->getChildNodes(), kids);
  EXPECT_EQ(link->getFirstChild(), firstKid);

  BTText* text = BTTextNewFromScriptBytes("y", 0);
  BTText* before = reinterpret_cast<BTText*>(1);
  inClientFrame([&] { before = _QormElementSetId(reinterpret_cast<QORMElement*>(id), text); });
  BTTextDestroy(text);
  if (before && before != reinterpret_cast<BTText*>(1)) BTTextDestroy(before);
  EXPECT_EQ(id->ownerElement(), link);
  EXPECT_EQ(link->getAttributes()->getLength(), attrs);
  EXPECT_EQ(host::frameDepth(), depth);
}
