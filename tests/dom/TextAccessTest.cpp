// The document's text readers: one word sink and one raw sink a document,
// reset for each enumeration, and the per-page font map they share.
#include <string>

#include "DomTestSupport.h"
#include "content/QormContent.h"
#include "dom/QormDocument.h"
#include "dom/QormText.h"
#include "host/content/Words.h"
#include "host/docs/TestPdfBuilder.h"
#include "tasks/QormPage.h"

using host::testpdf::TestPdfBuilder;

namespace {

// Page 0: two runs in one font, one in another; page 1: one run in the first.
PDDoc* twoFontDoc() {
  TestPdfBuilder b;
  std::string res =
      "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
      " /F2 << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >> >> >>";
  b.addPage(res, "BT /F1 12 Tf 72 700 Td (one) Tj ( two) Tj /F2 12 Tf ( three) Tj ET");
  b.addPage(res, "BT /F1 12 Tf 72 700 Td (four) Tj ET");
  return b.open();
}

uint16_t noWord(CTWordAccess*, const uint8_t*, int32_t, PDWord*, void*) { return 1; }
uint16_t otherWord(CTWordAccess*, const uint8_t*, int32_t, PDWord*, void*) { return 1; }

class TextAccessTest : public qormtest::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    texts_ = host::liveTexts();
  }
  void TearDown() override {
    if (doc_) AcquireDOMServer()->release(client_, doc_);
    doc_ = nullptr;
    ModelTest::TearDown();
    EXPECT_EQ(host::liveTexts(), texts_);
  }
  QORMDocument* open(PDDoc* pd) {
    doc_ = AcquireDOMServer()->acquire(pd, client_, nullptr, nullptr);
    return doc_;
  }
  QORMCntPage* pageContent(long page) {
    QORMPage* p = doc_->getDomPage(page, nullptr);
    return p ? p->contentRoot() : nullptr;
  }
  // The raw text of a page's content.
  std::string rawText(long page) {
    QORMCntPage* content = pageContent(page);
    if (!content) return "<none>";
    return qormtest::str(content->getTextContent(0x1000000));
  }
  long fontCalls() { return host::callCount("CoreTool", 230); }

  BTAtom client_ = host::atom("TextAccessTest");
  QORMDocument* doc_ = nullptr;
  long texts_ = 0;
};

TEST_F(TextAccessTest, EnumerationsShareTheDocumentsSinks) {
  open(twoFontDoc());
  int a = 0, b = 0;
  CWordAccess* first = doc_->getWordAccessControl(false, 0x2, &noWord, &a);
  CWordAccess* second = doc_->getWordAccessControl(true, 0x82, &otherWord, &b);
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->m_callback, &otherWord);
  EXPECT_EQ(second->m_clientData, &b);
  EXPECT_EQ(second->textFlags(), 0x82u);
  CRawAccess* raw = doc_->getRawAccessControl(0x1000000);
  EXPECT_EQ(raw, doc_->getRawAccessControl(0));
  // One font map for every reader of the document.
  EXPECT_EQ(first->fontMap(), doc_->getFontMap().get());
  EXPECT_EQ(raw->fontMap(), doc_->getFontMap().get());
}

// The words of a document without structure: every record the host is fed
// says so, and a page's words come in one word access of that page.
TEST_F(TextAccessTest, RecordsOfAnUntaggedDocumentSayItHasNoStructure) {
  open(twoFontDoc());
  for (long page : {0L, 1L}) {
    SCOPED_TRACE(page);
    QORMCntPage* content = pageContent(page);
    ASSERT_NE(content, nullptr);
    host::content::clearWordAccessLog();
    long made = host::callCount("CoreTool", 82);
    EXPECT_EQ(qormtest::str(content->getTextContent(0x82)), page == 0 ? "one two three" : "four");
    EXPECT_EQ(host::callCount("CoreTool", 82), made + 1);
    int runs = 0, flushes = 0;
    for (const auto& e : host::content::wordAccessLog()) {
      if (e.kind == host::content::WordAccessLogEntry::kWord) continue;
      EXPECT_EQ(e.control.size, sizeof(PDWordAccessControl));
      if (e.control.breakKind == kPDWordBreakEnd) {
        // The flush at the end carries a cleared record and no text.
        ++flushes;
        EXPECT_TRUE(e.units.empty());
        EXPECT_EQ(e.control.tag, kNullAtom);
        continue;
      }
      ++runs;
      EXPECT_EQ(e.control.flags & 0x10, 0x10u) << e.kind;
    }
    EXPECT_GT(runs, 0);
    EXPECT_EQ(flushes, 1);
  }
}

// A marked container's actual text goes to the host with the container's
// box in the page's upright space: on a page turned by 90 degrees, width
// and height trade places.
TEST_F(TextAccessTest, AContainersReplacementBoxTurnsWithItsPage) {
  TestPdfBuilder b;
  std::string res =
      "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
      " >> >>";
  std::string content = "/Span << /ActualText (turned) >> BDC BT /F1 12 Tf 72 700 Td (wide words) Tj ET EMC";
  b.addPage(res, content);
  b.addPage(res + " /Rotate 90", content);
  open(b.open());
  BTFixedRect boxes[2]{};
  for (long page : {0L, 1L}) {
    SCOPED_TRACE(page);
    QORMCntPage* root = pageContent(page);
    ASSERT_NE(root, nullptr);
    host::content::clearWordAccessLog();
    EXPECT_EQ(qormtest::str(root->getTextContent(0x82)), "turned");
    bool fed = false;
    for (const auto& e : host::content::wordAccessLog()) {
      if (e.kind != host::content::WordAccessLogEntry::kText || e.units != u"turned") continue;
      fed = true;
      EXPECT_TRUE(e.hasRect);
      EXPECT_EQ(e.mode, 2);
      boxes[page] = e.rect;
    }
    EXPECT_TRUE(fed);
  }
  auto width = [](const BTFixedRect& r) { return r.right - r.left; };
  auto height = [](const BTFixedRect& r) { return r.top - r.bottom; };
  EXPECT_GT(width(boxes[0]), height(boxes[0]));
  EXPECT_GT(height(boxes[0]), 0);
  EXPECT_EQ(width(boxes[1]), height(boxes[0]));
  EXPECT_EQ(height(boxes[1]), width(boxes[0]));
}

TEST_F(TextAccessTest, FontPropertiesAreAskedOncePerFontAndPage) {
  open(twoFontDoc());
  long before = fontCalls();
  EXPECT_EQ(rawText(0), "one two three");
  EXPECT_EQ(fontCalls() - before, 2);
  EXPECT_EQ(rawText(0), "one two three");
  EXPECT_EQ(fontCalls() - before, 2);  // the same page keeps its fonts
  EXPECT_EQ(rawText(1), "four");
  EXPECT_EQ(fontCalls() - before, 3);
  EXPECT_EQ(doc_->getFontMap()->size(), 1u);
  EXPECT_EQ(rawText(0), "one two three");
  EXPECT_EQ(fontCalls() - before, 5);  // another page emptied the map
}

TEST_F(TextAccessTest, TheFontMapFreesWhatItHolds) {
  open(twoFontDoc());
  QORMPage* p = doc_->getDomPage(0, nullptr);
  ASSERT_NE(p, nullptr);
  QORMCntPage* content = p->contentRoot();
  ASSERT_NE(content, nullptr);
  auto* text = reinterpret_cast<PDEText*>(static_cast<QORMCntElement*>(content->getFirstChild())->getPDEObj());
  ASSERT_NE(text, nullptr);
  PDEFont* font = PDETextGetFont(text, 1, 0);
  QORMFontPropMap map;
  long blocks = host::liveBlocks();
  long calls = fontCalls();
  // A failing host call and exhausted memory leave no record behind.
  host::injectRaise("CoreTool", 230, 0x40000123);
  OSFontProperties* rec = nullptr;
  EXPECT_EQ(qormtest::domCode([&] { map.getFontProperties(font, rec); }), -0x40000123);
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(host::liveBlocks(), blocks);
  host::failAllocAfter(0);
  EXPECT_THROW(map.getFontProperties(font, rec), std::bad_alloc);
  host::failAllocAfter(-1);
  EXPECT_EQ(host::liveBlocks(), blocks);
  map.setPageNumber(0);
  map.getFontProperties(font, rec);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->size, sizeof(OSFontProperties));
  OSFontProperties* again = nullptr;
  map.getFontProperties(font, again);
  EXPECT_EQ(again, rec);
  map.setPageNumber(0);
  EXPECT_EQ(map.size(), 1u);
  map.setPageNumber(1);
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.pageNumber(), 1);
  EXPECT_EQ(host::liveBlocks(), blocks);
  EXPECT_EQ(fontCalls() - calls, 2);  // the raise and the one real request
}

TEST_F(TextAccessTest, TheDefaultStyleOfANewCache) {
  open(twoFontDoc());
  SmartPointer<QORMStyleCache>& cache = doc_->styleCache();
  EXPECT_EQ(&cache, &doc_->styleCache());
  QormTextStyleRec rec{1, reinterpret_cast<PDFont*>(1), 1, {1, 1, 1}};
  cache->getDefaultStyle(rec);
  EXPECT_EQ(rec.size, sizeof(QormTextStyleRec));
  EXPECT_EQ(rec.font, nullptr);
  EXPECT_EQ(rec.fontSize, 0);
  EXPECT_EQ(rec.color.r | rec.color.g | rec.color.b, 0);
  EXPECT_EQ(cache->size(), 1u);
}

}  // namespace
