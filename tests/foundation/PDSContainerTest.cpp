// MCIDs of marked-content containers: reading, setting, validity.
#include <string>

#include "ObjectsTestSupport.h"
#include "foundation/CPDFEditUtil.h"
#include "dom/QormDocument.h"
#include "foundation/CPDSEditUtil.h"
#include "host/content/ContentModel.h"

namespace {

using host::testpdf::TestPdfBuilder;

class PDSContainers : public qormtest::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    live_ = host::content::liveContentObjects();
  }
  void TearDown() override {
    if (content_) PDERelease_THROW(content_);
    for (PDDoc* d : docs_) host::docs::close(d);
    EXPECT_EQ(host::content::liveContentObjects(), live_);
    ObjectsTest::TearDown();
  }
  // Containers: 0 named /p0 (MCID 4), 1 named /p0 too, 2 inline MCID 5,
  // 3 without properties, 4 inline with a non-integer MCID.
  void build() {
    TestPdfBuilder b;
    int page = b.addPage("/StructParents 0 /Resources << /Properties << /p0 << /MCID 4 >> >> >>",
                         "/P /p0 BDC EMC /P /p0 BDC EMC /Q << /MCID 5 >> BDC EMC /S BMC EMC /T << /MCID /x >> BDC EMC");
    int root = b.structRoot();
    int e = b.element(root, "P", "/Pg " + TestPdfBuilder::ref(page));
    b.kid(e, "4");
    b.parentTree({{0, "[null null null null " + TestPdfBuilder::ref(e) + "]"}});
    doc_ = open(b.bytes());
    docs_.push_back(doc_);
    PDPage* p = host::docs::acquirePage(doc_, 0);
    QPDFObjectHandle pd = host::docs::pageDict(p);
    pageObj_ = host::docs::toKel(doc_, pd);
    KelObj r = host::docs::toKel(doc_, host::docs::effectiveResources(doc_, pd));
    host::docs::releasePage(p);
    content_ = PDEContentCreateFromKelObj_THROW(&pageObj_, &r);
  }
  PDEContainer* k(int i) { return static_cast<PDEContainer*>(PDEContentGetElem_THROW(content_, i)); }

  PDDoc* doc_ = nullptr;
  std::vector<PDDoc*> docs_;
  KelObj pageObj_{};
  PDEContent* content_ = nullptr;
  long live_ = 0;
};

TEST_F(PDSContainers, WithoutNumberingAContainerKeepsItsOwnMCID) {
  build();
  OPAQUE_64_BITS root = KelNewNull();
  BackPtrManager numbering(nullptr, root, false);
  EXPECT_EQ(numbering.generateMCID(pageObj_, k(0)), 4);
  EXPECT_EQ(numbering.generateMCID(pageObj_, k(2)), 5);
  EXPECT_EQ(numbering.generateMCID(pageObj_, k(3)), -1);
  EXPECT_TRUE(numbering.m_last.empty());
}

TEST_F(PDSContainers, ReadingMCIDs) {
  build();
  EXPECT_EQ(PDSMCGetMCID_SAFE(k(0)), 4);
  EXPECT_EQ(PDSMCGetMCID_THROW(k(2)), 5);
  EXPECT_EQ(PDSMCGetMCID_SAFE(k(3)), -1);
  EXPECT_EQ(PDSMCGetMCID_THROW(k(4)), -1);
  KelObj out{1, 1};
  PDSMCGetMCIDObj_RAISE(k(3), &out);
  EXPECT_EQ(KelObjGetType(out), kKelNull);
  host::injectRaise("PDFEditRead", 61, qormtest::kInjected, 1);
  EXPECT_EQ(PDSMCGetMCID_SAFE(k(0)), -1);
  host::injectRaise("PDFEditRead", 61, qormtest::kInjected, 1);
  EXPECT_EQ(qormtest::thrownCode([&] { PDSMCGetMCID_THROW(k(0)); }), qormtest::kInjected);
}

TEST_F(PDSContainers, SettingMCIDs) {
  build();
  PDDoc* scratchDoc = scratch();
  docs_.push_back(scratchDoc);
  CKelDoc kd = kelDoc(scratchDoc);
  // a named property list: only this container changes
  EXPECT_EQ(PDSMCSetMCID_THROW(k(0), 9, &kd), 4);
  EXPECT_EQ(PDSMCGetMCID_SAFE(k(0)), 9);
  EXPECT_EQ(PDSMCGetMCID_SAFE(k(1)), 4);
  // inline dictionary
  EXPECT_EQ(PDSMCSetMCID_THROW(k(2), 11, &kd), 5);
  EXPECT_EQ(PDSMCGetMCID_SAFE(k(2)), 11);
  // no dictionary: a new direct one holding only the MCID
  EXPECT_EQ(PDSMCSetMCID_THROW(k(3), 12, &kd), -1);
  KelObj d{};
  uint16_t inl = 0;
  ASSERT_EQ(PDEContainerGetDict_THROW(k(3), &d, &inl), 1);
  EXPECT_EQ(inl, 1);
  EXPECT_EQ(CKelInteger(at(d, "MCID")).value(), 12);
  EXPECT_FALSE(KelObjIsIndirect(d));
  // a null Kel document changes nothing
  EXPECT_EQ(PDSMCSetMCID_THROW(k(4), 13, nullptr), -1);
  EXPECT_EQ(PDSMCGetMCID_SAFE(k(4)), -1);
  // a fresh build of the page still reads the file's values
  PDEContent* fresh = PDEContentCreateFromKelObj_THROW(&pageObj_, nullptr);
  EXPECT_EQ(PDSMCGetMCID_SAFE(static_cast<PDEContainer*>(PDEContentGetElem_THROW(fresh, 0))), 4);
  PDERelease_THROW(fresh);
  // a raise while attaching the new dictionary is thrown
  PDEContainer* bare = PDEContainerCreate_THROW(host::atom("Span"), nullptr, 1);
  host::injectRaise("PDFEditWrite", 49, qormtest::kInjected, 1);
  EXPECT_EQ(qormtest::thrownCode([&] { PDSMCSetMCID_THROW(bare, 1, &kd); }), qormtest::kInjected);
  EXPECT_EQ(PDSMCGetMCID_SAFE(bare), -1);
  PDERelease_THROW(bare);
}

TEST_F(PDSContainers, Validity) {
  build();
  EXPECT_TRUE(PDSMCIsValid_THROW(pageObj_, k(0)));    // ParentTree[0][4] is an element
  EXPECT_FALSE(PDSMCIsValid_THROW(pageObj_, k(2)));   // [5] is out of range
  EXPECT_FALSE(PDSMCIsValid_THROW(pageObj_, k(3)));   // no MCID
  CKelDoc kd = kelDoc(doc_);
  PDSMCSetMCID_THROW(k(3), 1, &kd);
  EXPECT_FALSE(PDSMCIsValid_THROW(pageObj_, k(3)));   // [1] is null
}

}  // namespace

namespace {

TEST_F(PDSContainers, MarkedContentKidsGoIntoTheElement) {
  build();
  CKelObj root = at(catalog(doc_), "StructTreeRoot");
  CKelObj kid = at(root, "K");
  CKelObj el = host::docs::handle(kid).isArray() ? item(kid, 0) : kid;
  // The element's own page and no stream: the MCID itself, at the index.
  PDSElementInsertMCAsKidEx_THROW(el, pageObj_, k(2), 0, KelNewNull(), KelNewNull());
  QPDFObjectHandle kids = host::docs::handle(el).getKey("/K");
  ASSERT_TRUE(kids.isArray());
  EXPECT_EQ(kids.getArrayItem(0).getIntValue(), 5);
  EXPECT_EQ(kids.getArrayItem(1).getIntValue(), 4);
  // The page's parent-tree entry for that MCID names the element.
  QPDFObjectHandle nums = host::docs::handle(root).getKey("/ParentTree").getKey("/Nums");
  EXPECT_EQ(nums.getArrayItem(1).getArrayItem(5).getObjGen(), host::docs::handle(el).getObjGen());
  // A stream named: a marked-content reference with its stream and owner.
  PDSElementInsertMCAsKidEx_THROW(el, pageObj_, k(0), 9, pageObj_, pageObj_);
  QPDFObjectHandle mcr = host::docs::handle(el).getKey("/K").getArrayItem(2);
  ASSERT_TRUE(mcr.isDictionary());
  EXPECT_EQ(mcr.getKey("/Type").getName(), "/MCR");
  EXPECT_EQ(mcr.getKey("/MCID").getIntValue(), 4);
  EXPECT_TRUE(mcr.getKey("/Stm").isDictionary());
  EXPECT_TRUE(mcr.getKey("/StmOwn").isDictionary());
  // No MCID, or no page, is refused.
  const KelObj none = KelNewNull();
  EXPECT_NE(qormtest::thrownCode([&] { PDSElementInsertMCAsKidEx_THROW(el, pageObj_, k(3), 0, none, none); }), 0);
  EXPECT_NE(qormtest::thrownCode([&] { PDSElementInsertMCAsKidEx_THROW(el, none, k(2), 0, none, none); }), 0);
  EXPECT_EQ(host::docs::handle(el).getKey("/K").getArrayNItems(), 3);
}

}  // namespace
