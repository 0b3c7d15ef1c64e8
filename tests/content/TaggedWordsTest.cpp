// Words of a tagged file made in code, through the exported "Qorm" table:
// paragraphs and headings, an actual text, Ruby text read without changing
// the tree, a span placed as a block, the word-break marks of runs, the
// language and flags of what the host is fed, and the repairs of Symbol and
// Zapf Dingbats text.
#include "TextTableSupport.h"
#include "dom/QormNode.h"
#include "foundation/PIMain.h"
#include "foundation/miAtoms.h"
#include "hft/PDFEditRead.h"
#include "hft/PDFEditWrite.h"
#include "host/docs/TestPdfBuilder.h"

namespace {

using host::testpdf::TestPdfBuilder;

std::string taggedWords() {
  TestPdfBuilder b;
  auto rf = [](int n) { return TestPdfBuilder::ref(n); };
  int f1 = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  int f2 = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
  int f3 = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
  b.catalogEntries("/Lang (en-US)");
  auto line = [](int mcid, int y, const std::string& shows, const std::string& tag = "P",
                 const std::string& props = "") {
    return "/" + tag + " << /MCID " + std::to_string(mcid) + props + " >> BDC BT /F1 12 Tf 72 " + std::to_string(y) +
           " Td " + shows + " ET EMC\n";
  };
  int page = b.addPage("/Resources << /Font << /F1 " + rf(f1) + " /F2 " + rf(f2) + " /F3 " + rf(f3) +
                           " >> >> /StructParents 0",
                       line(0, 700, "(Para one) Tj") + line(1, 680, "(Title) Tj", "H1") +
                           line(2, 660, "(xyz) Tj", "Span") + line(3, 640, "(Base) Tj", "RB") +
                           line(4, 625, "(ruby) Tj", "RT") + line(5, 600, "(Blocky) Tj", "Span") +
                           line(6, 580, "(inline) Tj", "Span") + line(7, 560, "(Al) Tj (pha) Tj") +
                           line(8, 540, "(Bonjour) Tj", "P", " /Lang (fr)") +
                           line(9, 520, "(olleh) Tj", "ReversedChars") +
                           line(10, 500, "(A) Tj /F2 12 Tf (\\376) Tj /F3 12 Tf (H) Tj /F1 12 Tf (Z) Tj") +
                           "/P << /MCID 11 >> BDC /Artifact BMC BT /F1 12 Tf 72 480 Td (art) Tj ET EMC EMC\n");
  int tree = b.reserve();
  int root = b.structRoot("/ParentTree " + rf(tree) + " /ParentTreeNextKey 1");
  int doc = b.element(root, "Document");
  std::string pg = "/Pg " + rf(page);
  std::vector<int> byMcid(12);
  auto leaf = [&](int parent, const std::string& type, int mcid, const std::string& entries = "") {
    int e = b.element(parent, type, pg + " " + entries);
    b.kid(e, std::to_string(mcid));
    byMcid[static_cast<size_t>(mcid)] = e;
    return e;
  };
  leaf(doc, "P", 0, "/Lang (de)");
  leaf(doc, "H1", 1);
  int p = b.element(doc, "P", pg);
  leaf(p, "Span", 2, "/ActualText (Actual)");
  int ruby = b.element(doc, "Ruby", pg);
  leaf(ruby, "RB", 3);
  leaf(ruby, "RT", 4);
  int div = b.element(doc, "Div", pg);
  leaf(div, "Span", 5, "/A << /O /Layout /Placement /Block >>");
  leaf(div, "Span", 6, "/A << /O /Layout /Placement /Inline >>");
  leaf(doc, "P", 7);
  leaf(doc, "P", 8);
  leaf(doc, "P", 9);
  leaf(doc, "P", 10);
  leaf(doc, "P", 11);
  qormtest::setPageParentTree(b, tree, byMcid);
  return b.bytes();
}

class TaggedWordsTest : public qormtest::TextTableTest {
 protected:
  void SetUp() override { start(taggedWords()); }
  QORMNode* kid(size_t i) { return static_cast<QORMNode*>(kids_.at(i)); }
  typedef void* (*ToNode)(void*);
};

TEST_F(TaggedWordsTest, BlocksBreakAndReplacementTextsStandInForTheirContent) {
  struct Case {
    size_t kid;
    uint32_t flags;
    const char* text;
  } cases[] = {
      {0, 0x82, "Para one"},
      {0, 0xC2, "Para one |"},   // a line break after a paragraph
      {0, 0x842, "Paraone\uFFFC"},  // a paragraph mark instead
      {1, 0xC2, "Title |"},
      {2, 0x82, "Actual"},   // the span's actual text replaces "xyz"
      {2, 0x80, "xyz"},      // without 0x2 its content counts
      {4, 0xC2, "Blocky |inline|"},  // the span placed as a block breaks; the inline one does not, the Div does
      {4, 0x842, "Blockyinline"},   // a Div is no paragraph: no mark
  };
  for (const Case& c : cases) EXPECT_EQ(text(kids_[c.kid], c.flags), c.text) << c.kid << " " << std::hex << c.flags;
}

TEST_F(TaggedWordsTest, RubyTextIsReadWithoutChangingTheTree) {
  QORMNode* ruby = kid(3);
  auto count = [&] {
    int n = 0;
    for (QORMNode* k = ruby->getFirstChild(); k; k = k->getNextSibling()) ++n;
    return n;
  };
  EXPECT_EQ(text(ruby, 0x82), "Base ruby");
  // The parentheses, and a space after the element, as the ruby texts' own.
  EXPECT_EQ(text(ruby, 0x100082), "Base (ruby ) ");
  EXPECT_EQ(text(ruby, 0x2100082), "Base ");
  EXPECT_EQ(count(), 2) << "a read changes nothing";
  EXPECT_EQ(text(ruby, 0x100082), "Base (ruby ) ") << "and the next read gives the same";
  // The sink's sequence: RB's run, "(", RT's run, ")", " " (line breaks off inside).
  host::content::clearWordAccessLog();
  text(ruby, 0x1000C2);
  std::vector<std::u16string> fed;
  for (const auto& e : host::content::wordAccessLog()) {
    if (e.kind == host::content::WordAccessLogEntry::kRun) fed.push_back(u"run");
    if (e.kind == host::content::WordAccessLogEntry::kText && !e.units.empty()) {
      fed.push_back(e.units);
      EXPECT_EQ(e.control.tag, host::atom("RP"));
    }
  }
  EXPECT_EQ(fed, (std::vector<std::u16string>{u"run", u"(", u"run", u")", u" "}));
  // Collected through the exported table, the ruby text is not broken into lines.
  EXPECT_EQ(text(ruby, 0x1000C2), "Base (ruby ) |");
}

TEST_F(TaggedWordsTest, RunsMarkedAsWordOrLineEndsBreakThere) {
  QORMNode* p = kid(5);
  PDEElement* text0 = nullptr;
  ASSERT_FALSE(host::client::call([&] {
                 auto* container = static_cast<PDEContainer*>(fn<void* (*)(void*)>(130)(
                     fn<ToNode>(122)(fn<ToNode>(21)(p))));
                 text0 = PDEContentGetElem(PDEContainerGetContent(container), 0);
               }).raised);
  auto mark = [&](uintptr_t flags) {
    ASSERT_FALSE(host::client::call([&] {
                   PDEAddTag(PDETextGetItem(static_cast<PDEText*>(text0), 0), QormClientTagId(),
                             host::atom("PrivateWordBreakFlags"), reinterpret_cast<void*>(flags));
                 }).raised);
  };
  EXPECT_EQ(text(p, 0xC2), "Alpha |");
  mark(0x800);
  EXPECT_EQ(text(p, 0xC2), "Al pha |");
  mark(0x8000);
  EXPECT_EQ(text(p, 0xC2), "Al |pha |");
  mark(0x8800);
  EXPECT_EQ(text(p, 0xC2), "Al pha |") << "both: the space only";
}

TEST_F(TaggedWordsTest, WhatTheHostIsFedCarriesLanguageTagAndFlags) {
  struct Case {
    size_t kid;
    const char16_t* language;
    const char* tag;
    uint32_t flags;  // of the first run: 0x4, the first language is a change
    uint32_t breakKind;
  } cases[] = {
      {0, u"de", "P", 0x4, 1},      // the element's own language, changed; after a block: a hard break
      {1, u"en-US", "H1", 0x4, 1},  // the catalog's
      {6, u"fr", "P", 0x4, 1},      // the container's
      {7, u"en-US", "P", 0x5, 1},   // a ReversedChars container
      {9, u"en-US", "P", 0x14, 1},  // an Artifact container inside the paragraph's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kid);
    host::content::clearWordAccessLog();
    BTText* t = nullptr;
    // The sink's language texts live as long as the model: read them while
    // it stands.
    ASSERT_FALSE(host::client::call([&] { t = fn<qormtest::TextOf>(185)(kids_[c.kid], 0x82); }).raised);
    host::text::destroy(t);
    const host::content::WordAccessLogEntry* run = nullptr;
    for (const auto& e : host::content::wordAccessLog())
      if (!run && e.kind == host::content::WordAccessLogEntry::kRun) run = &e;
    ASSERT_NE(run, nullptr);
    ASSERT_NE(run->control.language, nullptr);
    EXPECT_EQ(host::text::units(run->control.language), c.language);
    EXPECT_EQ(run->control.tag, host::atom(c.tag));
    EXPECT_EQ(run->control.flags & 0x1F, c.flags);
    EXPECT_EQ(run->control.breakKind, c.breakKind);
    EXPECT_EQ(run->control.size, sizeof(PDWordAccessControl));
  }
}

TEST_F(TaggedWordsTest, SymbolAndDingbatsRunsAreRepairedInDecodedText) {
  QORMNode* p = kid(8);
  // Decoded run text: U+F8FE of the Symbol font becomes U+23AD, the Zapf
  // Dingbats code 0x48 (U+E048) becomes U+2605.
  EXPECT_EQ(text(p, 0x1000000), "A\u23AD\u2605Z");
  // Words are the host's: its decoding keeps the private-use characters.
  EXPECT_EQ(text(p, 0x80), "A\uF8FE\uE048Z");
}

}  // namespace
