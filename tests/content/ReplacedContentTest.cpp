// Replacement texts and hidden content in collected text, through the
// exported "Qorm" table: an empty alternate text stands for nothing, the
// expansion and alternate texts by their flags, what the host is fed for
// each kind, content hidden by optional content, and a Symbol run whose
// repair makes the text longer than the decoded bytes.
#include "TextTableSupport.h"
#include "host/content/ContentModel.h"
#include "host/docs/TestPdfBuilder.h"

namespace {

using host::testpdf::TestPdfBuilder;

std::string replacementWords() {
  TestPdfBuilder b;
  auto rf = [](int n) { return TestPdfBuilder::ref(n); };
  int f1 = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  // U+F6CC (Adobe's dieresis-acute) becomes three units.
  int cmap = b.addStream("",
                         "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Q0 def\n"
                         "1 begincodespacerange <00> <FF> endcodespacerange\n"
                         "1 beginbfchar <41> <F6CC> endbfchar\n"
                         "endcmap CMapName currentdict /CMap defineresource pop end end");
  int f2 = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /ToUnicode " + rf(cmap) + " >>");
  int oc = b.add("<< /Type /OCG /Name (off) >>");
  b.catalogEntries("/Lang (en) /OCProperties << /OCGs [" + rf(oc) + "] /D << /OFF [" + rf(oc) + "] >> >>");
  auto line = [](int mcid, int y, const std::string& shows, const std::string& font = "/F1") {
    return "/P << /MCID " + std::to_string(mcid) + " >> BDC BT " + font + " 12 Tf 72 " + std::to_string(y) +
           " Td " + shows + " ET EMC\n";
  };
  std::string content =
      "/P << /MCID 0 >> BDC BT /F1 12 Tf 72 700 Td (shown) Tj ET "
      "/OC /oc1 BDC BT /F1 12 Tf 200 700 Td (hidden) Tj ET EMC EMC\n" +
      line(1, 680, "(figure) Tj") + line(2, 660, "(picture) Tj") + line(3, 640, "(abbr) Tj") +
      line(4, 620, "(xAy) Tj", "/F2") + line(5, 600, "(fake) Tj") + line(6, 580, "(plain) Tj") +
      "/P << /MCID 7 >> BDC /Span << /Alt (stand-in) >> BDC BT /F1 12 Tf 72 560 Td (under) Tj ET EMC EMC\n"
      "/P << /MCID 8 >> BDC q 1 0 0 1 0 -200 cm /Fx Do Q EMC\n"
      "/P << /MCID 9 >> BDC q 1 0 0 1 0 -400 cm /Fy Do Q EMC\n";
  int form = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources << /Font << /F1 " + rf(f1) +
                             " >> >>",
                         "BT /F1 12 Tf 72 700 Td (formed) Tj ET");
  int altForm = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources << /Font << /F1 " + rf(f1) +
                                " >> >>",
                            "/Span << /Alt (alt) >> BDC BT /F1 12 Tf 72 600 Td (hid) Tj ET EMC "
                            "BT /F1 12 Tf 72 580 Td (next) Tj ET");
  int page = b.addPage("/Resources << /Font << /F1 " + rf(f1) + " /F2 " + rf(f2) + " >> /Properties << /oc1 " +
                           rf(oc) + " >> /XObject << /Fx " + rf(form) + " /Fy " + rf(altForm) + " >> >> /StructParents 0",
                       content);
  int tree = b.reserve();
  int root = b.structRoot("/ParentTree " + rf(tree) + " /ParentTreeNextKey 1");
  int doc = b.element(root, "Document");
  std::string pg = "/Pg " + rf(page);
  std::vector<int> byMcid;
  auto leaf = [&](const std::string& type, const std::string& entries = "") {
    int e = b.element(doc, type, pg + " " + entries);
    b.kid(e, std::to_string(byMcid.size()));
    byMcid.push_back(e);
  };
  leaf("P");
  leaf("Figure", "/Alt ()");
  leaf("Figure", "/Alt (Picture)");
  leaf("Span", "/E (abbreviation)");
  leaf("P");
  leaf("Span", "/ActualText (Real)");
  leaf("P", "/Lang ()");
  leaf("P");
  leaf("P");
  leaf("P");
  qormtest::setPageParentTree(b, tree, byMcid);
  return b.bytes();
}

class ReplacedContentTest : public qormtest::TextTableTest {
 protected:
  void SetUp() override { start(replacementWords()); }
};

TEST_F(ReplacedContentTest, FlagsChooseReplacementTextsAndHiddenContent) {
  struct Case {
    size_t kid;
    uint32_t flags;
    const char* text;
  } cases[] = {
      {0, 0x82, "shown hidden"},
      {0, 0x482, "shown"},            // content hidden by optional content is left out
      {1, 0x82, "figure"},
      {1, 0x83, "<none>"},            // an empty alternate text stands for the kids: nothing
      {2, 0x83, "Picture"},
      {2, 0x82, "picture"},
      {3, 0x86, "abbreviation"},      // the expansion replaces the content
      {3, 0x82, "abbr"},
      {4, 0x1000000, "\u03BE \u0308\u0301\u03C8"},  // the repaired character is three units
      {7, 0x83, "stand-in"},          // a marked container's own alternate text
      {7, 0x82, "under"},
      {8, 0x82, "formed"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(kids_[c.kid], c.flags), c.text) << c.kid << " " << std::hex << c.flags;
}

TEST_F(ReplacedContentTest, TheHostIsFedEachReplacementWithItsModeAndBreak) {
  struct Case {
    size_t kid;
    uint32_t flags;
    const char16_t* units;
    int mode;
    uint32_t breakKind;
  } cases[] = {
      {2, 0x83, u"Picture", 1, kPDWordBreakReplacement},
      {3, 0x86, u"abbreviation", 3, kPDWordBreakReplacement},
      {5, 0x82, u"Real", 2, kPDWordBreakPlain},  // an actual text continues the words around it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kid);
    host::content::clearWordAccessLog();
    text(kids_[c.kid], c.flags);
    const host::content::WordAccessLogEntry* fed = nullptr;
    int runs = 0;
    for (const auto& e : host::content::wordAccessLog()) {
      if (e.kind == host::content::WordAccessLogEntry::kRun) ++runs;
      if (e.kind == host::content::WordAccessLogEntry::kText && e.units == c.units) fed = &e;
    }
    EXPECT_EQ(runs, 0) << "the content it replaces is not fed";
    ASSERT_NE(fed, nullptr);
    EXPECT_EQ(fed->mode, c.mode);
    EXPECT_EQ(fed->control.breakKind, c.breakKind);
    EXPECT_EQ(fed->control.size, sizeof(PDWordAccessControl));
  }
}

// A form's first text follows a hard break; a replacement text there still
// goes as a replacement, and takes the hard break with it.
TEST_F(ReplacedContentTest, AReplacementAfterAFormTakesItsHardBreak) {
  struct Case {
    uint32_t flags;
    std::vector<std::pair<std::u16string, uint32_t>> fed;  // (units, break kind); "run" for a run
  } cases[] = {
      {0x82, {{u"run", kPDWordBreakHard}, {u"run", kPDWordBreakPlain}}},
      {0x83, {{u"alt", kPDWordBreakReplacement}, {u"run", kPDWordBreakPlain}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    host::content::clearWordAccessLog();
    text(kids_[9], c.flags);
    std::vector<std::pair<std::u16string, uint32_t>> fed;
    for (const auto& e : host::content::wordAccessLog()) {
      if (e.kind == host::content::WordAccessLogEntry::kRun) fed.emplace_back(u"run", e.control.breakKind);
      if (e.kind == host::content::WordAccessLogEntry::kText && !e.units.empty())
        fed.emplace_back(e.units, e.control.breakKind);
    }
    EXPECT_EQ(fed, c.fed);
  }
}

// A failure while a replacement text or a form's content is in hand
// leaves with the host's code and leaks neither (the fixture checks the
// host texts and content objects at the end); the next read is whole.
TEST_F(ReplacedContentTest, FailuresWhileTextsOrFormsAreHeldLeakNothing) {
  struct Case {
    size_t kid;
    uint32_t flags;
    const char* table;
    int selector;
    long nth;
    bool leaves;  // the failure leaves the read; otherwise it ends that text only
    const char* after;
  } cases[] = {
      {2, 0x83, "CoreTool", 217, 1, false, "Picture"},   // feeding an element's alternate text
      {7, 0x83, "PDFEditRead", 6, 1, true, "stand-in"},  // the container's box, its alternate text in hand
      {8, 0x82, "PDFEditRead", 4, 2, true, "formed"},    // the form's content, held
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.selector));
    EXPECT_EQ(text(kids_[c.kid], c.flags), c.after);  // the model's content is made before the count starts
    long contents = host::content::liveContentObjects();
    host::injectRaise(c.table, c.selector, 0x40000009, c.nth);
    BTText* t = nullptr;
    host::client::CallResult r = host::client::call([&] { t = fn<qormtest::TextOf>(185)(kids_[c.kid], c.flags); });
    if (t) host::text::destroy(t);
    EXPECT_EQ(r.raised, c.leaves);
    if (c.leaves) {
      EXPECT_EQ(r.code, 0x40000009);
    }
    EXPECT_EQ(host::content::liveWordAccessObjects(), 0);
    EXPECT_EQ(host::content::liveContentObjects(), contents);
    EXPECT_EQ(text(kids_[c.kid], c.flags), c.after);
  }
}

// A language that gives no text is no language: the catalog's stays.
TEST_F(ReplacedContentTest, AnEmptyLanguageKeepsTheDocumentsLanguage) {
  host::content::clearWordAccessLog();
  EXPECT_EQ(text(kids_[6], 0x82), "plain");
  const host::content::WordAccessLogEntry* run = nullptr;
  for (const auto& e : host::content::wordAccessLog())
    if (!run && e.kind == host::content::WordAccessLogEntry::kRun) run = &e;
  ASSERT_NE(run, nullptr);
  ASSERT_NE(run->control.language, nullptr);
  EXPECT_EQ(host::text::units(run->control.language), u"en");
}

}  // namespace
