// Extended strings: conversion between encodings through the host.
#include <cstring>

#include "EStrTestSupport.h"
#include "foundation/CErr.h"
#include "hft/CoreTool.h"

using namespace estrtest;

namespace {

// ucs puts the FE FF mark in front of big-endian units, so w(u"A") holds the bytes FE FF 00 41.
EStr w(const std::u16string& text) { return make(ucs(text), kESEncUCS2); }
EStr b(const std::string& text, ESEncoding encoding = kESEncPDFDoc) { return make(text, encoding); }

// Tests read this before and after a step and use the difference, because calls made earlier are
// counted too.
long ucsToHostCalls() { return host::callCount("CoreTool", CTUCSToHost_SEL); }

// wantEncoding is kept apart from to because a request need not end in the encoding asked for:
// target 3 settles on 1 or 2 depending on the text, and targets 18 and -4 leave the record as it
// was.
struct ConvertCase {
  const char* what;
  std::string bytes;
  ESEncoding from;
  ESEncoding to;
  ESEncoding wantEncoding;
  std::string wantBytes;
};

// Text starting with U+00FE U+00FF would begin with the bytes FE FF in PDFDocEncoding and look
// like marked 16-bit text. Target 3 therefore keeps it in encoding 2, while an explicit target 1
// converts it regardless. The euro sign shows the code pages apart: A0 in PDFDocEncoding, 80 in
// WinAnsi, 20 AC as a unit.
TEST_F(EStrTest, ConversionTable) {
  const std::string mark("\xFE\xFF", 2);
  const ConvertCase cases[] = {
      {"empty 1 to 2", "", 1, 2, 2, mark},
      {"empty 1 to 3", "", 1, 3, 1, ""},
      {"empty 2 to 0", mark, 2, 0, 0, ""},
      {"empty 2 to 19", mark, 2, 19, 19, mark},
      {"empty 1 to 18", "", 1, 18, 1, ""},
      {"abc to 3", ucs(u"abc"), 2, 3, 1, "abc"},
      {"outside PDFDocEncoding stays 2", ucs(u"a\u4E2D"), 2, 3, 2, ucs(u"a\u4E2D")},
      {"PDFDocEncoding bytes FE FF stay 2", ucs(u"\u00FE\u00FFab"), 2, 3, 2, ucs(u"\u00FE\u00FFab")},
      {"2 to 1 giving the bytes FE FF", ucs(u"\u00FE\u00FFab"), 2, 1, 1, "\xFE\xFF" "ab"},
      {"PDFDoc to 2", "caf\xE9 \xA0", 1, 2, 2, ucs(u"caf\u00E9 \u20AC")},
      {"WinAnsi to 2", "caf\xE9 \x80", 0, 2, 2, ucs(u"caf\u00E9 \u20AC")},
      {"2 to WinAnsi", ucs(u"\u20AC\u00E9"), 2, 0, 0, "\x80\xE9"},
      {"2 to document encoding", ucs(u"\u20AC"), 2, 5, 5, "\x80"},
      {"2 to PDFDoc", ucs(u"\u20AC\u2022"), 2, 1, 1, "\xA0\x80"},
      {"FF9B becomes the euro sign in PDFDoc", ucs(u"\uFF9B"), 2, 1, 1, "\xA0"},
      {"cyrillic is PDFDoc", ucs(u"ab"), 2, 7, 7, "ab"},
      {"2 to 19 is PDFDoc labelled 19", ucs(u"abc"), 2, 19, 19, "abc"},
      {"Shift-JIS out", ucs(u"\u65E5\u672C"), 2, 4, 4, "\x93\xFA\x96\x7B"},
      {"Shift-JIS in", "\x93\xFA\x96\x7B", 4, 2, 2, ucs(u"\u65E5\u672C")},
      {"PDFDoc to WinAnsi", "\xA0", 1, 0, 0, "\x80"},
      {"same encoding", "abc", 1, 1, 1, "abc"},
      {"negative target", "abc", 1, -4, 1, "abc"},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.what);
    CEStr e(make(c.bytes, c.from));
    ASSERT_EQ(EStrGetEncoding(e), c.from);
    // The conversion works in place and hands back the same record, so the caller gets no second
    // object to release.
    EXPECT_EQ(EStrSetEncoding(e, c.to), e.get());
    EXPECT_EQ(EStrGetEncoding(e), c.wantEncoding);
    EXPECT_EQ(bytesOf(e), c.wantBytes);
    EXPECT_TRUE(wellFormed(e));
  }
}

// EStrHash stores its result in the record. A conversion that changes nothing must leave that
// value, and one that rewrites the bytes must reset it to 0, or a hash of the old bytes would
// survive.
TEST_F(EStrTest, SameEncodingKeepsTheHash) {
  CEStr e(b("abc"));
  uint32_t h = EStrHash(e);
  EStrSetEncoding(e, kESEncPDFDoc);
  EXPECT_EQ(e.get()->hash, h);
  EStrSetEncoding(e, kESEncUCS2);
  EXPECT_EQ(e.get()->hash, 0u);
}

TEST_F(EStrTest, ForcingReplacesExactlyTheBadCharacter) {
  std::u16string text(100, u'a');
  text[37] = u'\u4E2D';
  CEStr e(w(text));
  long before = ucsToHostCalls();
  EStrSetEncoding(e, kESEncPDFDoc);
  long calls = ucsToHostCalls() - before;
  std::string want(100, 'a');
  want[37] = '\x80';  // U+2022 in PDFDocEncoding
  EXPECT_EQ(EStrGetEncoding(e), kESEncPDFDoc);
  EXPECT_EQ(bytesOf(e), want);
  // One trial of the whole text, two per halving step (7 for 100
  // characters), then the measuring and the filling conversion.
  EXPECT_LE(calls, 1 + 2 * 7 + 2);
  // The lower bound of 5 proves that the halving search ran, since text without a bad character
  // takes 3 calls.
  EXPECT_GE(calls, 1 + 2 + 2);

  // With nothing to replace, the trial succeeds at once and the search is skipped, leaving one
  // trial plus the measuring and the filling conversion.
  CEStr good(w(std::u16string(100, u'b')));
  before = ucsToHostCalls();
  EStrSetEncoding(good, kESEncPDFDoc);
  EXPECT_EQ(ucsToHostCalls() - before, 3);
  EXPECT_EQ(bytesOf(good), std::string(100, 'b'));

  // The replacement pass on its own.
  CEStr r(w(u"x\u4E2Dy\u4E2E"));
  // This pass edits the 16-bit text itself. The replacement is stored as the unit U+2022, not as
  // the byte 80, and the record keeps its mark; turning it into 8-bit text is a separate step.
  EXPECT_EQ(EStrForceToHostR(r, 0, 4, PDF_DOC_ENCODING), 4);
  EXPECT_EQ(bytesOf(r), ucs(u"x\u2022y\u2022"));
  EXPECT_EQ(EStrForceToHostR(r, 3, 3, PDF_DOC_ENCODING), 0);
}

// The bad character sits far into the text, at 4321 of 5000. A character lost or doubled where two
// pieces meet would shift it or change the length, and the comparison would fail.
TEST_F(EStrTest, LongTextsPassTheScratchBufferInPieces) {
  std::u16string text(5000, u'q');
  text[4321] = u'\u4E2D';
  CEStr e(w(text));
  EStrSetEncoding(e, kESEncPDFDoc);
  std::string want(5000, 'q');
  want[4321] = '\x80';
  EXPECT_EQ(bytesOf(e), want);
}

// The two directions are not inverses. Several host names fold into kESEncPDFDoc, and encodings 2
// and 19 both answer PDF_DOC_ENCODING. EXPECT_EQ on these names compares pointers and EXPECT_STREQ
// compares the text, so the choice between them matters here.
TEST_F(EStrTest, EncodingTables) {
  EXPECT_EQ(ConvertPtfmToEncoding(CYRILLIC_ENCODING), kESEncPDFDoc);
  EXPECT_EQ(ConvertPtfmToEncoding(PDF_DOC_ENCODING), kESEncPDFDoc);
  EXPECT_EQ(ConvertPtfmToEncoding(SHIFT_JIS_ENCODING), kESEncShiftJIS);
  EXPECT_EQ(ConvertPtfmToEncoding(nullptr), kESEncPlatform);
  char copy[] = "PDFDocEncoding";  // the host's own copy of the name is the same encoding
  EXPECT_EQ(ConvertPtfmToEncoding(copy), kESEncPDFDoc);
  char unknown[] = "NoSuchEncoding";
  EXPECT_EQ(ConvertPtfmToEncoding(unknown), kESEncPlatform);
  EXPECT_STREQ(PDF_DOC_ENCODING, "PDFDocEncoding");
  EXPECT_STREQ(SHIFT_JIS_ENCODING, "Shift-JIS");
  EXPECT_EQ(BALTIC_ENCODING, PDF_DOC_ENCODING);
  EXPECT_EQ(ConvertEncodingToPtfm(4), SHIFT_JIS_ENCODING);
  EXPECT_EQ(ConvertEncodingToPtfm(2), PDF_DOC_ENCODING);
  EXPECT_EQ(ConvertEncodingToPtfm(19), PDF_DOC_ENCODING);
  EXPECT_STREQ(ConvertEncodingToPtfm(0), "WinAnsiEncoding");
  EXPECT_EQ(ConvertEncodingToPtfm(16), ConvertEncodingToPtfm(5));

  const int32_t toFont[][2] = {{1, 1}, {6, 1}, {4, 2}, {7, 15}, {8, 10}, {9, 11}, {10, 14}, {11, 8},
                               {12, 9}, {13, 3}, {14, 4}, {15, 5}, {16, 12}, {17, 13}, {0, 0}, {2, 0}, {18, 0}};
  for (auto& p : toFont) EXPECT_EQ(ESEToFontType(p[0]), p[1]) << p[0];
  // Going there and back does not restore every value: encoding 1 gives font type 1, which gives
  // encoding 6, and encoding 0 gives type 0, which gives 2. Encoding 7 does return, by way of type
  // 15.
  const int32_t toESE[][2] = {{0, 2}, {1, 6}, {2, 4}, {3, 13}, {4, 14}, {5, 15}, {6, 10}, {14, 10},
                              {7, 7}, {15, 7}, {8, 11}, {9, 12}, {10, 8}, {11, 9}, {12, 16}, {13, 17}, {16, 0}};
  for (auto& p : toESE) EXPECT_EQ(FontTypeToESE(p[0]), p[1]) << p[0];
}

TEST_F(EStrTest, UserInterfaceScript) {
  CEStr e(b("caf\xE9"));
  EStrSetEncodingWithPDScript(e, 32);
  EXPECT_EQ(EStrGetEncoding(e), kESEncUCS2);
  EStrSetEncodingWithPDScript(e, -1);
  EXPECT_EQ(EStrGetEncoding(e), kESEncUCS2);
  EStrSetEncodingWithPDScript(e, 0);
  EXPECT_EQ(EStrGetEncoding(e), kESEncPlatform);
  EXPECT_EQ(bytesOf(e), "caf\xE9");
  // A character that WinAnsi lacks is replaced instead of stopping the conversion, so script 0
  // always leaves this record in the platform encoding.
  CEStr han(w(u"a\u4E2D"));
  EStrSetEncodingWithPDScript(han, 0);
  EXPECT_EQ(EStrGetEncoding(han), kESEncPlatform);
  EXPECT_EQ(bytesOf(han), "a\x95");  // U+2022 in WinAnsi
  // Asked twice so that an answer kept from the first call is checked as well.
  EXPECT_FALSE(IsUIRTL());
  EXPECT_FALSE(IsUIRTL());
}

TEST_F(EStrTest, BestEncodingsNeedTheScriptTable) {
  CEStr e(w(u"abc"));
  host::removeTable("VellScriptInterface");
  // Removing the table is not enough: the imported pointer has to be cleared too, so that the next
  // call must look the table up again.
  gVellScriptInterfaceHFT = nullptr;
  EXPECT_EQ(EStrGetBestESEEncoding(e), kESEncPlatform);
  EXPECT_EQ(EStrGetBestEncodingWithPref(e, kESEncPDFDoc), kESEncPlatform);

  host::addTable("VellScriptInterface");  // asked for again at the next call
  // The preference is honoured when the text fits it. "abc" fits PDFDocEncoding, while U+4E2D
  // below does not and falls back to the platform encoding.
  EXPECT_EQ(EStrGetBestEncodingWithPref(e, kESEncPDFDoc), kESEncPDFDoc);
  EXPECT_NE(gVellScriptInterfaceHFT, nullptr);
  CEStr han(w(u"\u4E2D"));
  EXPECT_EQ(EStrGetBestEncodingWithPref(han, kESEncPDFDoc), kESEncPlatform);
  CEStr latin(b("abc"));
  EXPECT_EQ(EStrGetBestEncodingWithPref(latin, kESEncPDFDoc), kESEncPDFDoc);
  EXPECT_EQ(EStrGetBestEncodingWithPref(latin, kESEncBest), EStrGetBestESEEncoding(latin));
  CEStr sjis(b("abc", kESEncShiftJIS));
  EXPECT_EQ(EStrGetBestESEEncoding(sjis), kESEncShiftJIS);  // its own encoding

  // The host answers names of its own for CoreTool 59; they are read by name.
  EXPECT_EQ(EStrGetBestESEEncoding(e), kESEncPDFDoc);
  CEStr pdf(b("abc"));
  EXPECT_EQ(EStrGetBestEncoding(pdf), nullptr);
  CEStr wide(w(u"\u4E2D"));
  const char* best = EStrGetBestEncoding(wide);
  ASSERT_NE(best, nullptr);
  EXPECT_STREQ(best, "UTF-8");
}

// Without the table each conversion must leave encoding and bytes alone instead of relabelling
// text it could not convert. That includes the forcing calls, which would otherwise have put
// U+2022 in place of U+4E2D.
TEST_F(EStrTest, WithoutTheToolTableNothingChanges) {
  CEStr narrow(b("abc"));
  CEStr wide(w(u"x\u4E2D"));
  host::removeTable("CoreTool");
  gCoreToolHFT = nullptr;
  EStrSetEncoding(narrow, kESEncUCS2);
  EXPECT_EQ(EStrGetEncoding(narrow), kESEncPDFDoc);
  EXPECT_EQ(bytesOf(narrow), "abc");
  EStrSetEncoding(wide, kESEncPDFDoc);
  EStrSetEncoding(wide, kESEncPDFText);
  EStrSetEncoding(wide, kESEncBest);
  EStrForceToHost(wide, kESEncPlatform);
  EStrSetEncodingWithPDScript(wide, 0);
  EXPECT_EQ(EStrForceToHostR(wide, 0, 2, PDF_DOC_ENCODING), 0);
  EXPECT_EQ(EStrGetEncoding(wide), kESEncUCS2);
  EXPECT_EQ(bytesOf(wide), ucs(u"x\u4E2D"));
  // Both start with values that differ from the expected ones, which shows that the function
  // writes them even when it returns null.
  int32_t length = 7, error = 0;
  EXPECT_EQ(ESUCS2Host(wide, PDF_DOC_ENCODING, &length, &error), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_NE(error, 0);
  EXPECT_EQ(gCoreToolHFT, nullptr);

  // A table that comes back is imported at the next conversion.
  host::addTable("CoreTool");
  EStrSetEncoding(narrow, kESEncUCS2);
  EXPECT_EQ(bytesOf(narrow), ucs(u"abc"));
  EXPECT_NE(gCoreToolHFT, nullptr);
  EXPECT_EQ(gCoreToolVersion, 0x50010u);
}

TEST_F(EStrTest, ConversionPrimitives) {
  CEStr e(w(u"ab\u20AC"));
  int32_t length = 0, error = -1;
  char* out = ESUCS2Host(e, PDF_DOC_ENCODING, &length, &error);
  ASSERT_NE(out, nullptr);
  // The count takes in the closing zero byte: three characters give 4. The buffer belongs to the
  // caller, who releases it with VSFree.
  EXPECT_EQ(length, 4);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(std::string(out), "ab\xA0");
  VSFree(out);

  CEStr han(w(u"\u4E2D"));
  out = ESUCS2Host(han, PDF_DOC_ENCODING, &length, &error);
  // Text that does not fit still yields a buffer along with the error, so the caller must free it
  // in this case as well.
  ASSERT_NE(out, nullptr);
  EXPECT_NE(error, 0);
  VSFree(out);
  CEStr narrow(b("ab"));
  EXPECT_EQ(ESUCS2Host(narrow, PDF_DOC_ENCODING, &length, &error), nullptr);

  out = ESHost2UCS(narrow, PDF_DOC_ENCODING, &length, &error);
  ASSERT_NE(out, nullptr);
  // Unlike in the other direction, the closing zeros are not counted: 2 bytes of mark and 4 of
  // text make 6, and the zero pair follows at offset 6.
  EXPECT_EQ(length, 6);
  EXPECT_EQ(std::string(out, 8), ucs(u"ab") + std::string(2, '\0'));
  VSFree(out);
}

// Raises at the first, second and third host call hit different stages of a conversion. Whichever
// stage fails, the error must arrive as btraise_error, the frame depth must be back where it was
// and both records must stay usable.
TEST_F(EStrTest, RaisesInsideConversionsAreThrownAndCleanedUp) {
  const int sels[] = {CTUCSToHost_SEL, CTHostToUCS_SEL};
  for (int sel : sels) {
    for (long nth = 1; nth <= 3; ++nth) {
      SCOPED_TRACE(testing::Message() << sel << " " << nth);
      CEStr wide(w(u"x\u4E2Dy"));
      CEStr narrow(b("abc"));
      int depth = host::frameDepth();
      host::injectRaise("CoreTool", sel, 0x7771, nth);
      bool thrown = false;
      try {
        EStrSetEncoding(wide, kESEncPDFDoc);
        EStrSetEncoding(narrow, kESEncUCS2);
      } catch (const btraise_error& err) {
        thrown = true;
        EXPECT_EQ(err.getErrorCode(), 0x7771);
      }
      host::clearInjections();
      // Forcing the wide text takes more than three CTUCSToHost calls, so each of those rounds
      // must throw. The narrow text may need fewer than three CTHostToUCS calls, in which case the
      // raise is never reached.
      EXPECT_TRUE(thrown || sel == CTHostToUCS_SEL);
      EXPECT_EQ(host::frameDepth(), depth);
      EXPECT_TRUE(wellFormed(wide));
      EXPECT_TRUE(wellFormed(narrow));
    }
  }
}

TEST_F(EStrTest, CopiesAndComparisonsConvert) {
  CEStr e(b("caf\xE9", kESEncPlatform));
  e.get()->language = 0x6672;
  CEStr c(EStrCopySetEncodingImpl(e, kESEncUCS2));
  EXPECT_EQ(bytesOf(c), ucs(u"caf\u00E9"));
  EXPECT_EQ(EStrGetLanguage(c), 0x6672);
  EXPECT_EQ(bytesOf(e), "caf\xE9");
  CEStr d(b("caf\xE9", kESEncPDFDoc));
  // Equal characters compare as equal although the two records carry different encodings.
  EXPECT_EQ(EStrCmp(e, d), 0);
}

}  // namespace
