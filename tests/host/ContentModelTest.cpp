// The host's page-content model: building from content streams, editing,
// fonts and decoding, colours, optional content and the page's byte walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "hft/CoreTool.h"
#include "hft/Kel.h"
#include "hft/PDFEditPrivate.h"
#include "hft/PDFEditRead.h"
#include "hft/PDFEditWrite.h"
#include "hft/PDModel.h"
#include "host/Client.h"
#include "host/Host.h"
#include "host/content/ContentModel.h"
#include "host/docs/HostDoc.h"
#include "host/docs/TestPdfBuilder.h"
#include "HostOnlyTest.h"

namespace {


using host::testpdf::TestPdfBuilder;

constexpr double kFix = 65536.0;
// Fixed-point values carry 16 fraction bits, so 0x18000 reads as 1.5.
double fx(BTFixed v) { return v / kFix; }

// page() puts references in place of %F1% and %F2%, because those fonts need objects of their own.
// The rest are written in place and differ in what the tests look at: F4 has /Differences, F6 a
// subset prefix, F7 is a Type 3 font with no /BaseFont, and F8 shows its weight in its name.
const char* kFonts =
    "/Font << /F1 %F1% /F2 %F2% /F3 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    " /F4 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences [65 /bullet /uni2603] >> >>"
    " /F5 << /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"
    " /F6 << /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+ZapfDingbats >>"
    " /F7 << /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000]"
    " /CharProcs << >> /Encoding << /Differences [65 /A] >> /FirstChar 65 /LastChar 65 /Widths [500] >>"
    " /F8 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >> >>";

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the pattern is not
  // replaced again. The pattern must not be empty, or the loop would not end.
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

// Takes counts of content objects, frames and host blocks before a test and compares them
// afterwards, so a test must release the contents it builds. Documents opened through page() are
// closed here; those a test opens itself must be put in docs_.
class ContentModel : public ::testing::Test {
 protected:
  void SetUp() override {
    host::reset();
    depth_ = host::frameDepth();
    blocks_ = host::liveBlocks();
    live_ = host::content::liveContentObjects();
  }
  void TearDown() override {
    // Documents are closed before the counts are read, because what they hold could otherwise show
    // up as a leak.
    for (PDDoc* d : docs_) host::docs::close(d);
    EXPECT_EQ(host::content::liveContentObjects(), live_) << "content objects leaked";
    EXPECT_EQ(host::frameDepth(), depth_);
    EXPECT_EQ(host::liveBlocks(), blocks_);
  }

  // A one-page document whose page draws `content` with the test fonts.
  PDDoc* page(const std::string& content, const std::string& extraResources = "", TestPdfBuilder* use = nullptr) {
    TestPdfBuilder local;
    // A test that needs further objects, such as forms or groups, adds them to its own builder
    // first and passes it in; the references it got can then be named in the page built here.
    TestPdfBuilder& b = use ? *use : local;
    // /MissingWidth covers codes outside 97 to 99: a space is 250 wide, 2.5 units at size 10.
    // Ascent 800 and descent -200 give a cell from 2 below the baseline to 8 above it at that
    // size.
    int desc = b.add("<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /Ascent 800 /Descent -200"
                     " /MissingWidth 250 /ItalicAngle 0 >>");
    // Widths for a, b and c are 500, 600 and 700, hence the 5, 6 and 7 at size 10 in the expected
    // positions.
    int f1 = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 97 /LastChar 99"
                   " /Widths [500 600 700] /FontDescriptor " + TestPdfBuilder::ref(desc) + " >>");
    // Code 1 maps to A, code 2 to the two letters f and i, and codes 0x10 to 0x12 to a, b and c.
    // Code 3 has no entry.
    int tu = b.addStream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                             "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                             "2 beginbfchar <0001> <0041> <0002> <00660069> endbfchar\n"
                             "1 beginbfrange <0010> <0012> <0061> endbfrange\nendcmap\n");
    // CID 1 is 1000 wide and CID 2 500; other CIDs take the 700 of /DW.
    int cid = b.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Uni /CIDSystemInfo << /Registry (Adobe)"
                    " /Ordering (Identity) /Supplement 0 >> /DW 700 /W [1 [1000 500]] >>");
    int f2 = b.add("<< /Type /Font /Subtype /Type0 /BaseFont /Uni /Encoding /Identity-H /DescendantFonts [" +
                   TestPdfBuilder::ref(cid) + "] /ToUnicode " + TestPdfBuilder::ref(tu) + " >>");
    std::string fonts = replaceAll(replaceAll(kFonts, "%F1%", TestPdfBuilder::ref(f1)), "%F2%", TestPdfBuilder::ref(f2));
    b.addPage("/Resources << " + fonts + " " + extraResources + " >>", content);
    PDDoc* d = b.open();
    EXPECT_NE(d, nullptr);
    docs_.push_back(d);
    return d;
  }

  // The returned content belongs to the caller. The resources passed are the effective ones, so
  // what a page inherits is included.
  PDEContent* build(PDDoc* d) {
    PDPage* p = host::docs::acquirePage(d, 0);
    QPDFObjectHandle dict = host::docs::pageDict(p);
    KelObj a = host::docs::toKel(d, dict);
    KelObj r = host::docs::toKel(d, host::docs::effectiveResources(d, dict));
    host::docs::releasePage(p);
    return SLOT(PDEContentCreateFromKelObj)(&a, &r);
  }

  // A short picture of a content tree: T(bytes per run) P I F C<tag>{...}.
  static std::string describe(PDEContent* c) {
    // Recurses into containers but not into forms, which appear as a bare F; a form that draws
    // itself therefore cannot make this endless. The elements are borrowed, so nothing is
    // released.
    std::string s;
    int n = SLOT(PDEContentGetNumElems)(c);
    for (int i = 0; i < n; ++i) {
      PDEElement* e = SLOT(PDEContentGetElem)(c, i);
      if (!s.empty()) s += ' ';
      switch (SLOT(PDEObjectGetType)(e)) {
        case kPDEText: {
          auto* t = static_cast<PDEText*>(e);
          s += "T(";
          // Sizes are in bytes, not characters: three codes of the two-byte font F2 show as T(6).
          for (int r = 0; r < SLOT(PDETextGetNumRuns)(t); ++r)
            s += (r ? "," : "") + std::to_string(SLOT(PDETextGetNumBytes)(t, kPDETextRun, r));
          s += ")";
          break;
        }
        case kPDEPath: s += "P"; break;
        case kPDEImage: s += "I"; break;
        case kPDEForm: s += "F"; break;
        case kPDEContainer: {
          auto* k = static_cast<PDEContainer*>(e);
          BTAtom tag = SLOT(PDEContainerGetMCTag)(k);
          s += std::string("C<") + (tag == kNullAtom ? "" : host::atomName(tag)) + ">{" +
               describe(SLOT(PDEContainerGetContent)(k)) + "}";
          break;
        }
        default: s += "?";
      }
    }
    return s;
  }

  PDEElement* elem(PDEContent* c, int i) { return SLOT(PDEContentGetElem)(c, i); }
  PDEText* textAt(PDEContent* c, int i) { return static_cast<PDEText*>(elem(c, i)); }

  // Two groups in the catalog; the default configuration starts from `base` and names the
  // group at `listed` under `listKey` (/ON or /OFF). Answers the groups' references.
  std::pair<std::string, std::string> twoGroups(TestPdfBuilder& b, const char* name1, const char* name2,
                                                const char* base, const char* listKey, int listed) {
    std::string r1 = TestPdfBuilder::ref(b.add(std::string("<< /Type /OCG /Name (") + name1 + ") >>"));
    std::string r2 = TestPdfBuilder::ref(b.add(std::string("<< /Type /OCG /Name (") + name2 + ") >>"));
    // The state of a group comes from /BaseState unless the list names it: with base /ON, key /OFF
    // and listed 1, the first group is on and the second off.
    b.catalogEntries("/OCProperties << /OCGs [" + r1 + " " + r2 + "] /D << /BaseState " + base + " " + listKey +
                     " [" + (listed ? r2 : r1) + "] >> >>");
    return {r1, r2};
  }

  void expectVisibility(PDEContent* c, PDOCContext* ctx, std::initializer_list<uint16_t> want) {
    int i = 0;
    // Goes through the wanted values in element order. Elements beyond the list are not checked,
    // so a test that cares asserts their number first.
    for (uint16_t w : want) {
      EXPECT_EQ(SLOT(PDEElementIsVisible)(elem(c, i), 0, ctx), w) << i;
      ++i;
    }
  }

  std::vector<PDDoc*> docs_;
  int depth_ = 0;
  long blocks_ = 0;
  long live_ = 0;
};

struct Snippet {
  const char* content;
  const char* tree;
};

class ContentSnippets : public ContentModel, public ::testing::WithParamInterface<Snippet> {};

TEST_P(ContentSnippets, BuildsTheTree) {
  // /mc0 is there so that a BDC with a name finds its dictionary; a name that is not listed still
  // opens a container, as the /unknown row shows.
  PDDoc* d = page(GetParam().content, "/XObject << /Im1 5 0 R >> /Properties << /mc0 << /MCID 7 >> >>");
  PDEContent* c = build(d);
  EXPECT_EQ(describe(c), GetParam().tree) << GetParam().content;
  SLOT(PDERelease)(c);
}

// The ' operator starts a new line, so it makes a second run in the same text. Marked content
// inside a text object splits it into several elements. The numbers of a TJ do not split its run,
// and an empty string makes no element. A paint operator uses up the path, so the second f and the
// S have nothing to draw. An EMC without a start is ignored, a BMC without an end is closed at the
// end of the data, and an unfinished string is dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, ContentSnippets,
    ::testing::Values(
        Snippet{"BT /F1 12 Tf (abc) Tj ET", "T(3)"},
        Snippet{"BT /F1 12 Tf (ab) Tj (c) ' ET", "T(2,1)"},
        Snippet{"BT /F1 12 Tf (ab) Tj /P <</MCID 0>> BDC (cd) Tj EMC (e) Tj ET", "T(2) C<P>{T(2)} T(1)"},
        Snippet{"/Span BMC BT /F1 1 Tf (a) Tj EMC (b) Tj ET", "C<Span>{T(1)} T(1)"},
        Snippet{"EMC EMC BT /F1 1 Tf (a) Tj ET", "T(1)"},
        Snippet{"BT /F1 12 Tf () Tj ET", ""},
        Snippet{"BT /F1 12 Tf [(a) -250 (bc)] TJ [-100] TJ ET", "T(3)"},
        Snippet{"BT /F1 12 Tf 1 2 (ab) \" ET", "T(2)"},
        Snippet{"BT /F1 10 Tf (a) Tj 0 0 1 1 re f (b) Tj ET", "T(1) P T(1)"},
        Snippet{"0 0 10 10 re f f S", "P"},
        Snippet{"10 10 m 20 20 l S 0 0 m n", "P P"},
        Snippet{"q 10 0 0 10 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x01 EI Q", "I"},
        Snippet{"foo 1 2 bar BT /F1 1 Tf (a) Tj ET baz", "T(1)"},
        Snippet{"BT /Nope 12 Tf (abc) Tj ET", "T(3)"},
        Snippet{"BT /F2 12 Tf <000100020003> Tj ET", "T(6)"},
        Snippet{"/P /mc0 BDC /Q /unknown BDC EMC EMC", "C<P>{C<Q>{}}"},
        Snippet{"/A BMC /B BMC", "C<A>{C<B>{}}"},
        Snippet{"BT /F1 12 Tf (abc", ""},
        Snippet{"Q Q q q BT ET ET /F1 12 Tf BT (a) Tj ET Q", "T(1)"},
        Snippet{"sh /x MP /y <<>> DP", ""},
        Snippet{"5 /P <</MCID 3>> BDC 7 /Q BMC EMC EMC", "C<P>{C<Q>{}}"}));

TEST_F(ContentModel, DeepNestingIsBounded) {
  std::string s;
  // 300 levels go past the limit of 256, while the closing EMC and Q operators still come in equal
  // number. The text after them must land at the top, which shows that the levels past the limit
  // do not upset the pairing.
  for (int i = 0; i < 300; ++i) s += "q /A BMC ";
  s += "BT /F1 1 Tf (a) Tj ET";
  for (int i = 0; i < 300; ++i) s += " EMC Q";
  s += " BT /F1 1 Tf (b) Tj ET";
  PDEContent* c = build(page(s));
  // 256 levels of containers, the text at the innermost, then the last text on top
  ASSERT_EQ(SLOT(PDEContentGetNumElems)(c), 2);
  PDEElement* e = elem(c, 0);
  int levels = 0;
  while (SLOT(PDEObjectGetType)(e) == kPDEContainer) {
    ++levels;
    PDEContent* inner = SLOT(PDEContainerGetContent)(static_cast<PDEContainer*>(e));
    ASSERT_EQ(SLOT(PDEContentGetNumElems)(inner), 1);
    e = elem(inner, 0);
  }
  EXPECT_EQ(levels, 256);
  EXPECT_EQ(SLOT(PDEObjectGetType)(elem(c, 1)), kPDEText);
  SLOT(PDERelease)(c);
}

TEST_F(ContentModel, CharactersQuadsAndMatrices) {
  // Three runs on one baseline. (ab) covers 100 to 111; the TJ puts a at 111 to 116, moves 10
  // right, puts c at 126 to 133 and moves 5 back. The last b then starts at 128, half as wide
  // because of 50 Tz and raised by 2.
  PDEContent* c = build(page("BT /F1 10 Tf 100 200 Td (ab) Tj [(a) -1000 (c) 500] TJ 50 Tz 2 Ts (b) Tj ET"));
  PDEText* t = textAt(c, 0);
  ASSERT_EQ(SLOT(PDETextGetNumRuns)(t), 3);
  EXPECT_EQ(SLOT(PDETextGetNumChars)(t), 5);
  // Character numbers run through the whole text: runs 0 and 1 hold two each, so run 2 starts at 4
  // and character 3 belongs to run 1.
  EXPECT_EQ(SLOT(PDETextRunGetCharOffset)(t, 2), 4);
  EXPECT_EQ(SLOT(PDETextGetRunForChar)(t, 3), 1);
  EXPECT_EQ(SLOT(PDETextRunGetNumChars)(t, 1), 2);
  BTFixedQuad q;
  // The cell has the height of the font, not of the glyph: 200 - 2 at the bottom and 200 + 8 at
  // the top.
  SLOT(PDETextGetQuad)(t, kPDETextChar, 0, &q);
  EXPECT_NEAR(fx(q.bl.h), 100, 1e-3);
  EXPECT_NEAR(fx(q.bl.v), 198, 1e-3);
  EXPECT_NEAR(fx(q.tr.h), 105, 1e-3);
  EXPECT_NEAR(fx(q.tr.v), 208, 1e-3);
  // a (5) b (6) then a at 111, the TJ number moves c by 10
  SLOT(PDETextGetQuad)(t, kPDETextChar, 3, &q);
  EXPECT_NEAR(fx(q.bl.h), 111 + 5 + 10, 1e-3);
  EXPECT_NEAR(fx(q.tr.h), 126 + 7, 1e-3);
  BTFixedMatrix m;
  SLOT(PDETextGetTextMatrix)(t, kPDETextRun, 0, &m);
  // The font size is folded into the matrix, so a and d are 10 here. For the last run the 50 Tz
  // halves a alone, and the rise is added to v.
  EXPECT_NEAR(fx(m.a), 10, 1e-4);
  EXPECT_NEAR(fx(m.d), 10, 1e-4);
  EXPECT_NEAR(fx(m.h), 100, 1e-4);
  EXPECT_NEAR(fx(m.v), 200, 1e-4);
  // horizontal scaling and rise
  SLOT(PDETextGetTextMatrix)(t, kPDETextRun, 2, &m);
  EXPECT_NEAR(fx(m.a), 5, 1e-4);
  EXPECT_NEAR(fx(m.d), 10, 1e-4);
  EXPECT_NEAR(fx(m.h), 133 - 5, 1e-4);  // the trailing number moved back by 5
  EXPECT_NEAR(fx(m.v), 202, 1e-4);
  BTFixedPoint adv;
  SLOT(PDETextGetAdvance)(t, kPDETextRun, 0, &adv);
  EXPECT_NEAR(fx(adv.h), 11, 1e-4);
  EXPECT_EQ(adv.v, 0);
  SLOT(PDETextGetAdvance)(t, kPDETextRun, 1, &adv);
  EXPECT_NEAR(fx(adv.h), 5 + 10 + 7, 1e-4);  // the trailing number is not part of the run
  uint8_t buf[8] = {};
  EXPECT_EQ(SLOT(PDETextGetText)(t, kPDETextRun, 1, buf), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "ac");
  // A null buffer asks for the size alone.
  EXPECT_EQ(SLOT(PDETextGetText)(t, kPDETextRun, 1, nullptr), 2);
  BTFixedRect box{1, 2, 3, 4};
  SLOT(PDEElementGetBBox)(elem(c, 0), &box);
  EXPECT_NEAR(fx(box.left), 100, 1e-3);
  EXPECT_NEAR(fx(box.bottom), 198, 1e-3);
  SLOT(PDERelease)(c);
}

TEST_F(ContentModel, Type0IdentityFontWidthsAndDecoding) {
  PDEContent* c = build(page("BT /F2 10 Tf <0001000200030010> Tj ET"));
  PDEText* t = textAt(c, 0);
  EXPECT_EQ(SLOT(PDETextGetNumChars)(t), 4);
  EXPECT_EQ(SLOT(PDETextGetNumBytes)(t, kPDETextChar, 2), 2);
  BTFixedQuad q0, q1, q2;
  SLOT(PDETextGetQuad)(t, kPDETextChar, 0, &q0);
  SLOT(PDETextGetQuad)(t, kPDETextChar, 1, &q1);
  SLOT(PDETextGetQuad)(t, kPDETextChar, 2, &q2);
  EXPECT_NEAR(fx(q0.tr.h) - fx(q0.tl.h), 10, 1e-3);   // /W 1000
  EXPECT_NEAR(fx(q1.tr.h) - fx(q1.tl.h), 5, 1e-3);    // /W 500
  EXPECT_NEAR(fx(q2.tr.h) - fx(q2.tl.h), 7, 1e-3);    // /DW 700
  PDEFont* f = SLOT(PDETextGetFont)(t, kPDETextRun, 0);
  KelObj fd;
  SLOT(PDEFontGetKelObj)(f, &fd);
  PDFont* pf = SLOT(PDFontFromKelObj)(fd);
  uint8_t out[32];
  // Code 0x11 is the second of the range that starts at 0x10, hence b; code 3 has no mapping,
  // which gives U+FFFD.
  uint8_t bytes[] = {0, 1, 0, 2, 0, 3, 0, 0x11};
  // Five units of two bytes need 10. A buffer that is too small gives the needed size as a
  // negative number, so a caller can tell it from a written length and try again.
  int32_t n = SLOT(CTFontDecodeText)(pf, bytes, 8, out, 2);
  EXPECT_EQ(n, -10);  // A, f i, U+FFFD, b
  n = SLOT(CTFontDecodeText)(pf, bytes, 8, out, 12);
  ASSERT_EQ(n, 10);
  const uint8_t want[] = {0, 'A', 0, 'f', 0, 'i', 0xFF, 0xFD, 0, 'b'};
  EXPECT_EQ(std::memcmp(out, want, 10), 0);
  SLOT(PDERelease)(c);
}

struct DecodeCase {
  const char* font;
  std::string bytes;
  std::u16string text;
};

TEST_F(ContentModel, SimpleFontDecoding) {
  // The meaning of a code comes from the named encoding (0x80 is the euro in WinAnsi), from
  // /Differences counted up from 65, or from the built-in sets of Symbol and ZapfDingbats, which
  // the subset prefix on F6 must not hide. The Dingbats code 0x21 comes out as U+E021.
  const DecodeCase cases[] = {
      {"F3", "\x80\x41", u"\u20ACA"},
      {"F4", "AB", u"\u2022\u2603"},
      {"F1", "ab", u"ab"},
      {"F5", "\x60\x61", u"\uF8E5\u03B1"},
      {"F6", "\x21", u"\uE021"},
  };
  for (const auto& dc : cases) {
    PDEContent* c = build(page(std::string("BT /") + dc.font + " 10 Tf (x) Tj ET"));
    PDEFont* f = SLOT(PDETextGetFont)(textAt(c, 0), kPDETextRun, 0);
    KelObj fd;
    SLOT(PDEFontGetKelObj)(f, &fd);
    PDFont* pf = SLOT(PDFontFromKelObj)(fd);
    uint8_t out[64];
    int32_t n = SLOT(CTFontDecodeText)(pf, reinterpret_cast<const uint8_t*>(dc.bytes.data()),
                                       int32_t(dc.bytes.size()), out, sizeof out);
    // A wrong length has to stop the test here, because the loop below reads out by the expected
    // size.
    ASSERT_EQ(n, int32_t(dc.text.size() * 2)) << dc.font;
    for (size_t i = 0; i < dc.text.size(); ++i)
      EXPECT_EQ((out[2 * i] << 8) | out[2 * i + 1], dc.text[i]) << dc.font << " unit " << i;
    SLOT(PDERelease)(c);
  }
}

TEST_F(ContentModel, FontsAreSharedAndDescribed) {
  // The first text has F8 alone; the second has four runs with F8, F7, F5 and F6 in that order,
  // which the run indexes below rely on.
  PDDoc* d = page("BT /F8 10 Tf (a) Tj ET BT /F8 12 Tf (b) Tj /F7 1 Tf (A) Tj /F5 1 Tf (a) Tj /F6 1 Tf (a) Tj ET");
  PDEContent* c1 = build(d);
  PDEContent* c2 = build(d);
  PDEText* t1 = textAt(c1, 0);
  PDEText* t2 = textAt(c1, 1);
  PDEFont* bold = SLOT(PDETextGetFont)(t1, kPDETextRun, 0);
  // A font depends on its dictionary and not on the size it is used with: 10 and 12 give the same
  // object.
  EXPECT_EQ(SLOT(PDETextGetFont)(t2, kPDETextChar, 0), bold);
  EXPECT_EQ(SLOT(PDETextGetFont)(textAt(c2, 0), kPDETextRun, 0), bold);  // shared by builds
  EXPECT_NE(textAt(c2, 0), t1);                                          // elements are not
  PDEFontAttrs attrs;
  SLOT(PDEFontGetAttrs)(bold, &attrs, sizeof attrs);
  EXPECT_STREQ(host::atomName(attrs.name), "Helvetica-Bold");
  OSFontProperties props{};
  props.size = 32;
  SLOT(CTGetFontProperties)(bold, &props, 1);
  EXPECT_EQ(props.size, 32u);
  // F8 has no descriptor, so the weight and the family without its suffix come from the name
  // Helvetica-Bold.
  EXPECT_EQ(props.weight, 700);
  EXPECT_EQ(props.italic, 0);
  EXPECT_STREQ(host::atomName(props.family), "Helvetica");
  EXPECT_EQ(props.familyClass, kNullAtom);
  PDEFont* type3 = SLOT(PDETextGetFont)(t2, kPDETextRun, 1);
  // client::call catches the raise and hands back its code, so the test can go on. F7 has no
  // /BaseFont, so there is no name to give.
  auto r = host::client::call([&] {
    PDEFontAttrs a;
    SLOT(PDEFontGetAttrs)(type3, &a, sizeof a);
  });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, kPDEErrNoFontName);
  PDEFont* sym = SLOT(PDETextGetFont)(t2, kPDETextRun, 2);
  SLOT(CTGetFontProperties)(sym, &props, 1);
  EXPECT_STREQ(host::atomName(props.familyClass), "Symbol");
  PDEFont* ding = SLOT(PDETextGetFont)(t2, kPDETextRun, 3);
  SLOT(CTGetFontProperties)(ding, &props, 1);
  EXPECT_STREQ(host::atomName(props.altFamily), "Zapf Dingbats");
  // the decoding font of the same dictionary, and of the null object
  KelObj fd;
  SLOT(PDEFontGetKelObj)(bold, &fd);
  EXPECT_EQ(SLOT(PDFontFromKelObj)(fd), SLOT(PDFontFromKelObj)(fd));
  // The null object still gets a decoding font, whereas a null font pointer raises further down
  // even for an empty input.
  EXPECT_NE(SLOT(PDFontFromKelObj)(KelObj{0, 0}), nullptr);
  SLOT(CTGetFontProperties)(SLOT(PDFontFromKelObj)(fd), &props, 1);
  EXPECT_EQ(props.weight, 700);
  auto nul = host::client::call([&] { SLOT(CTFontDecodeText)(nullptr, nullptr, 0, nullptr, 0); });
  EXPECT_TRUE(nul.raised);
  EXPECT_EQ(nul.code, kPDEErrNoFont);
  SLOT(PDERelease)(c1);
  SLOT(PDERelease)(c2);
}

TEST_F(ContentModel, MissingFontGivesTheFallback) {
  PDEContent* c = build(page("BT /Nope 10 Tf (a) Tj ET"));
  PDEFont* f = SLOT(PDETextGetFont)(textAt(c, 0), kPDETextRun, 0);
  // The 1s show that the zero pair below was written: the fallback font has no dictionary to point
  // to.
  KelObj fd{1, 1};
  SLOT(PDEFontGetKelObj)(f, &fd);
  EXPECT_EQ(fd.a, 0u);
  EXPECT_EQ(fd.b, 0u);
  PDEFontAttrs attrs;
  SLOT(PDEFontGetAttrs)(f, &attrs, sizeof attrs);
  EXPECT_STREQ(host::atomName(attrs.name), "Helvetica");
  SLOT(PDERelease)(c);
}

struct ColorCase {
  const char* op;
  BTFixed r, g, b;
};

TEST_F(ContentModel, RunColours) {
  // CMYK is converted as 1 - min(1, c + k): 0.5 and 0.25 leave 0.25, which is 0x4000, and full
  // yellow with some black stays at 0. RGB operands out of range are passed on unclamped, 2 as
  // 0x20000, and a pattern gives zeros.
  const ColorCase cases[] = {
      {"0.5 g", 0x8000, 0x8000, 0x8000},
      {"1 0 0.25 rg", 0x10000, 0, 0x4000},
      {"0 0.5 1 0.25 k", 0xC000, 0x4000, 0},
      {"2 0 -1 rg", 0x20000, 0, -0x10000},
      {"/Pattern cs /P1 scn", 0, 0, 0},
  };
  for (const auto& cc : cases) {
    PDEContent* c = build(page(std::string(cc.op) + " BT /F1 10 Tf (a) Tj ET"));
    PDEGraphicState gs{};
    SLOT(PDETextGetGState)(textAt(c, 0), kPDETextRun, 0, &gs, sizeof gs);
    // None of the rows expects -1, so a component that was not written cannot pass.
    BTFixed r = -1, g = -1, b = -1;
    SLOT(PDEColorSpecGetRGB)(&gs.fillColor, &r, &g, &b);
    EXPECT_EQ(r, cc.r) << cc.op;
    EXPECT_EQ(g, cc.g) << cc.op;
    EXPECT_EQ(b, cc.b) << cc.op;
    SLOT(PDERelease)(c);
  }
}

TEST_F(ContentModel, EditingContentsAndRuns) {
  PDEContent* c = build(page("BT /F1 10 Tf (abc) Tj (ab) Tj ET 0 0 1 1 re f"));
  PDEText* t = textAt(c, 0);
  PDEElement* path = elem(c, 1);
  // split mid-run and at a run start
  PDETextItem* head = SLOT(PDETextGetItem)(t, 0);
  int client = 7;
  uint32_t key = host::atom("Mark");
  // Tags are kept by client and key; the value is an opaque pointer that is compared here and not
  // followed.
  SLOT(PDEAddTag)(head, client, key, reinterpret_cast<void*>(0x55));
  SLOT(PDETextSplitRunAt)(t, 1);
  // abc and ab became a, bc and ab. The front part keeps the item and its tag; the part split off
  // is a new item without that tag.
  ASSERT_EQ(SLOT(PDETextGetNumRuns)(t), 3);
  EXPECT_EQ(SLOT(PDETextGetItem)(t, 0), head);
  EXPECT_EQ(SLOT(PDEGetTag)(head, client, key), reinterpret_cast<void*>(0x55));
  EXPECT_EQ(SLOT(PDEGetTag)(SLOT(PDETextGetItem)(t, 1), client, key), nullptr);
  EXPECT_EQ(SLOT(PDETextGetNumBytes)(t, kPDETextRun, 0), 1);
  EXPECT_EQ(SLOT(PDETextGetNumBytes)(t, kPDETextRun, 1), 2);
  BTFixedPoint adv;
  SLOT(PDETextGetAdvance)(t, kPDETextRun, 0, &adv);
  EXPECT_NEAR(fx(adv.h), 5, 1e-3);
  SLOT(PDETextGetAdvance)(t, kPDETextRun, 1, &adv);
  EXPECT_NEAR(fx(adv.h), 13, 1e-3);
  BTFixedQuad q;
  SLOT(PDETextGetQuad)(t, kPDETextChar, 1, &q);
  EXPECT_NEAR(fx(q.bl.h), 5, 1e-3);  // characters keep their geometry
  SLOT(PDETextSplitRunAt)(t, 3);  // already a run start
  EXPECT_EQ(SLOT(PDETextGetNumRuns)(t), 3);
  // move the middle run into a new text, keeping the item
  PDETextItem* mid = SLOT(PDETextGetItem)(t, 1);
  PDEText* nt = SLOT(PDETextCreate)();
  EXPECT_EQ(SLOT(PDETextGetNumRuns)(nt), 0);
  // The item is added to the new text before it is removed from the old one, so it has an owner
  // throughout.
  SLOT(PDETextAddItem)(nt, 0, mid);
  // Five is more than the two runs left from index 1; the count is cut to what is there.
  SLOT(PDETextRemoveItems)(t, 1, 5);
  EXPECT_EQ(SLOT(PDETextGetNumRuns)(t), 1);
  EXPECT_EQ(SLOT(PDETextGetItem)(nt, 0), mid);
  EXPECT_EQ(SLOT(PDETextGetNumChars)(nt), 2);
  // insert front, after, append; remove
  SLOT(PDEContentAddElem)(c, -1, nt);
  // The content keeps a reference of its own, so the one from the create call is given up here.
  SLOT(PDERelease)(nt);
  // The index names the element to insert after: -1 puts nt in front, and 99, past the end,
  // appends.
  EXPECT_EQ(elem(c, 0), static_cast<PDEElement*>(nt));
  PDEContainer* k = SLOT(PDEContainerCreate)(host::atom("Span"), nullptr, 1);
  SLOT(PDEContentAddElem)(c, 99, k);
  SLOT(PDERelease)(k);
  EXPECT_EQ(SLOT(PDEContentGetNumElems)(c), 4);
  EXPECT_EQ(elem(c, 3), static_cast<PDEElement*>(k));
  // Taken before the removal, since the content's reference may be the last one and path is used
  // again below.
  SLOT(PDEAcquire)(path);
  SLOT(PDEContentRemoveElem)(c, 2);
  EXPECT_EQ(host::content::contentRefs(path), 1);  // lives on while held
  PDEContent* inner = SLOT(PDEContentCreate)();
  SLOT(PDEContentAddElem)(inner, -1, path);
  SLOT(PDERelease)(path);
  SLOT(PDEContainerSetContent)(k, inner);
  SLOT(PDERelease)(inner);
  EXPECT_EQ(SLOT(PDEContainerGetContent)(k), inner);
  EXPECT_EQ(describe(c), "T(2) T(1) C<Span>{P}");
  // tags and dictionaries of a container
  SLOT(PDEContainerSetMCTag)(k, kNullAtom);
  EXPECT_EQ(SLOT(PDEContainerGetMCTag)(k), kNullAtom);
  EXPECT_EQ(SLOT(PDEContainerGetDict)(k, nullptr, nullptr), 0);
  // a cycle is refused
  auto r = host::client::call([&] { SLOT(PDEContentAddElem)(inner, 0, k); });
  // inner is the content of k, so k inside inner would contain itself: a walk over the tree, like
  // describe, would not end, and the reference counts could not drop to zero.
  EXPECT_TRUE(r.raised);
  // bad indexes
  r = host::client::call([&] { SLOT(PDEContentRemoveElem)(c, 3); });
  // Three elements are left, so 3 is one past the end. Nothing is clamped here, unlike in the
  // insert with 99 and in PDETextRemoveItems above.
  EXPECT_EQ(r.code, kPDEErrRange);
  r = host::client::call([&] { SLOT(PDEContentGetElem)(c, -1); });
  EXPECT_EQ(r.code, kPDEErrRange);
  r = host::client::call([&] { SLOT(PDETextGetItem)(t, 1); });
  EXPECT_EQ(r.code, kPDEErrRange);
  // The kind is checked at run time, so a wrongly cast handle raises instead of being read as a
  // text.
  r = host::client::call([&] { SLOT(PDETextGetNumRuns)(reinterpret_cast<PDEText*>(k)); });
  EXPECT_EQ(r.code, kPDEErrWrongKind);
  SLOT(PDERelease)(c);
  // The content is gone, and its stale handle is recognised and refused.
  r = host::client::call([&] { SLOT(PDEContentGetNumElems)(c); });
  EXPECT_EQ(r.code, kPDEErrBadHandle);
}

TEST_F(ContentModel, NamedPropertiesAreCopiedPerContainer) {
  PDDoc* d = page("/P /mc0 BDC EMC /P /mc0 BDC EMC /Q << /MCID 3 >> BDC EMC",
                  "/Properties << /mc0 << /MCID 7 /X 1 >> >>");
  PDEContent* c = build(d);
  auto* k0 = static_cast<PDEContainer*>(elem(c, 0));
  auto* k1 = static_cast<PDEContainer*>(elem(c, 1));
  auto* k2 = static_cast<PDEContainer*>(elem(c, 2));
  KelObj d0, d1, d2;
  uint16_t inl = 9;
  ASSERT_EQ(SLOT(PDEContainerGetDict)(k0, &d0, &inl), 1);
  // inl is 0 for a dictionary named through /Properties and 1 for one written in the content; the
  // 9 shows that it was set.
  EXPECT_EQ(inl, 0);
  ASSERT_EQ(SLOT(PDEContainerGetDict)(k1, &d1, nullptr), 1);
  ASSERT_EQ(SLOT(PDEContainerGetDict)(k2, &d2, &inl), 1);
  EXPECT_EQ(inl, 1);
  // Both containers name /mc0 and still get different objects: the resource is copied for each of
  // them, so a change through one does not reach the other.
  EXPECT_NE(d0, d1);
  KelObj again;
  SLOT(PDEContainerGetDict)(k0, &again, nullptr);
  // The copy is made once per container; a new one on each call would lose the 42 written below.
  EXPECT_EQ(again, d0);
  BTAtom mcid = host::atom("MCID");
  EXPECT_EQ(SLOT(KelIntegerValue)(SLOT(KelDictGet)(d0, mcid)), 7);
  SLOT(KelDictPut)(d0, mcid, SLOT(KelNewInteger)(host::docs::kelDoc(d), false, 42));
  EXPECT_EQ(SLOT(KelIntegerValue)(SLOT(KelDictGet)(d0, mcid)), 42);
  EXPECT_EQ(SLOT(KelIntegerValue)(SLOT(KelDictGet)(d1, mcid)), 7);
  // the resource itself is untouched
  PDEContent* fresh = build(d);
  KelObj f0;
  SLOT(PDEContainerGetDict)(static_cast<PDEContainer*>(elem(fresh, 0)), &f0, nullptr);
  EXPECT_EQ(SLOT(KelIntegerValue)(SLOT(KelDictGet)(f0, mcid)), 7);
  // 49 replaces and removes
  SLOT(PDEContainerSetDict)(k1, KelObj{0, 0}, 0);
  EXPECT_EQ(SLOT(PDEContainerGetDict)(k1, nullptr, nullptr), 0);
  SLOT(PDEContainerSetDict)(k1, d2, 1);
  KelObj got;
  SLOT(PDEContainerGetDict)(k1, &got, nullptr);
  // A dictionary set by the client is used as it is and not copied.
  EXPECT_EQ(got, d2);
  SLOT(PDERelease)(fresh);
  SLOT(PDERelease)(c);
}

TEST_F(ContentModel, FormsArePlacedAndBuiltOnce) {
  TestPdfBuilder b;
  // The number is reserved first because the form's own resources refer to it.
  int inner = b.reserve();
  std::string res = "/Resources << /XObject << /Self " + TestPdfBuilder::ref(inner) + " >> >>";
  std::string data = "BT /Fx 10 Tf (a) Tj ET /Self Do";
  b.set(inner, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [0 1 -1 0 0 0] " + res + " /Length " +
                   std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  PDDoc* d = page("q 1 0 0 1 100 50 cm /Fm Do Q /Fm Do", "/XObject << /Fm " + TestPdfBuilder::ref(inner) + " >>", &b);
  PDEContent* c = build(d);
  ASSERT_EQ(describe(c), "F F");
  auto* f = static_cast<PDEForm*>(elem(c, 0));
  BTFixedMatrix m;
  SLOT(PDEElementGetMatrix)(f, &m);
  EXPECT_EQ(fx(m.h), 100);
  EXPECT_EQ(fx(m.v), 50);
  BTFixedRect box;
  SLOT(PDEElementGetBBox)(f, &box);
  // /Matrix turns the form a quarter to the left: x' = -y and y' = x take the box to -10..0 by
  // 0..10, and the placement adds 100 and 50.
  EXPECT_NEAR(fx(box.left), 90, 1e-4);
  EXPECT_NEAR(fx(box.right), 100, 1e-4);
  EXPECT_NEAR(fx(box.bottom), 50, 1e-4);
  EXPECT_NEAR(fx(box.top), 60, 1e-4);
  KelObj s;
  SLOT(PDEFormGetKelObj)(f, &s);
  PDEContent* fc = SLOT(PDEFormGetContent)(f);
  EXPECT_EQ(SLOT(PDEFormGetContent)(f), fc);
  // Two calls gave two references to one content, so there are two releases, this one and the one
  // after the self-drawing form. fc stays valid in between.
  SLOT(PDERelease)(fc);
  EXPECT_EQ(describe(fc), "T(1) F");
  // the self-drawing form ends one level down
  auto* self = static_cast<PDEForm*>(elem(fc, 1));
  KelObj s2;
  SLOT(PDEFormGetKelObj)(self, &s2);
  EXPECT_EQ(s, s2);
  PDEContent* sc = SLOT(PDEFormGetContent)(self);
  // Both elements name the same stream; the inner one gets an empty content, which ends the
  // recursion.
  EXPECT_EQ(SLOT(PDEContentGetNumElems)(sc), 0);
  SLOT(PDERelease)(sc);
  SLOT(PDERelease)(fc);
  // every form element has its own content
  PDEContent* fc2 = SLOT(PDEFormGetContent)(static_cast<PDEForm*>(elem(c, 1)));
  EXPECT_NE(fc2, fc);
  SLOT(PDERelease)(fc2);
  SLOT(PDERelease)(c);
}

TEST_F(ContentModel, OptionalContent) {
  TestPdfBuilder b;
  auto [ron, roff] = twoGroups(b, "on", "off", "/ON", "/OFF", 1);
  int allOn = b.add("<< /Type /OCMD /OCGs [" + ron + " " + roff + "] /P /AllOn >>");
  int anyOn = b.add("<< /Type /OCMD /OCGs [" + ron + " " + roff + "] >>");
  int notOff = b.add("<< /Type /OCMD /VE [/Not " + roff + "] >>");
  int img = b.addStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray"
                        " /BitsPerComponent 8 /OC " + roff,
                        "\x01");
  PDDoc* d = page("/OC /a BDC EMC /OC /b BDC EMC /OC /c BDC EMC /OC /d BDC EMC /OC /e BDC EMC /X /b BDC EMC /Im Do",
                  "/Properties << /a " + ron + " /b " + roff + " /c " + TestPdfBuilder::ref(allOn) + " /d " +
                      TestPdfBuilder::ref(anyOn) + " /e " + TestPdfBuilder::ref(notOff) + " >> /XObject << /Im " +
                      TestPdfBuilder::ref(img) + " >>",
                  &b);
  PDOCContext* ctx = SLOT(PDDocGetOCContext)(d);
  EXPECT_EQ(SLOT(PDDocGetOCContext)(d), ctx);
  EXPECT_EQ(SLOT(PDDocHasOC)(d), 1);
  PDEContent* c = build(d);
  // In order: the group that is on, the one that is off, /AllOn over both, the default policy,
  // under which one group that is on is enough, /Not of the off group, a tag other than /OC, which
  // does not hide anything, and an image that carries /OC itself.
  expectVisibility(c, ctx, {1, 0, 0, 1, 1, 1, 0});
  SLOT(PDERelease)(c);
  PDDoc* plain = page("");
  EXPECT_EQ(SLOT(PDDocHasOC)(plain), 0);
}

TEST_F(ContentModel, PageByteWalkCountsFormsAndHiddenText) {
  TestPdfBuilder b;
  int form = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [2 0 0 2 0 0]"
                         " /Resources << /Font << /G << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                         "BT /G 10 Tf (xy) Tj ET");
  int off = b.add("<< /Type /OCG /Name (off) >>");
  b.catalogEntries("/OCProperties << /OCGs [" + TestPdfBuilder::ref(off) + "] /D << /OFF [" +
                   TestPdfBuilder::ref(off) + "] >> >>");
  PDDoc* d = page("BT /F1 10 Tf (ab) Tj ET /OC /h BDC BT /F1 10 Tf (c) Tj ET EMC q 1 0 0 1 10 20 cm /Fm Do Q /Fm Do",
                  "/XObject << /Fm " + TestPdfBuilder::ref(form) + " >> /Properties << /h " +
                      TestPdfBuilder::ref(off) + " >>",
                  &b);
  PDPage* p = host::docs::acquirePage(d, 0);
  QPDFObjectHandle dict = host::docs::pageDict(p);
  std::vector<host::content::CharInfo> chars;
  // Returning true asks for the next character; the info is copied because it is needed after the
  // walk.
  host::content::walkSource(d, dict, host::docs::effectiveResources(d, dict), [&](const host::content::CharInfo& ci) {
    chars.push_back(ci);
    return true;
  });
  host::docs::releasePage(p);
  ASSERT_EQ(chars.size(), 7u);
  const long offsets[] = {0, 1, 2, 3, 4, 5, 6};
  // Offsets count hidden text and text in forms too, and run on across both placements: the form's
  // x is byte 3 the first time and byte 5 the second.
  for (size_t i = 0; i < chars.size(); ++i) EXPECT_EQ(chars[i].byteOffset, offsets[i]);
  EXPECT_TRUE(chars[0].visible);
  EXPECT_FALSE(chars[2].visible);
  EXPECT_EQ(chars[3].unicode, u"x");
  // the form's text: /Matrix scales by 2, then the placement moves it
  EXPECT_NEAR(chars[3].pageQuad.p[4], 10, 1e-6);
  // The descent of 0.218 is scaled by the font size 10 and by the 2 of /Matrix before it is taken
  // from the placement's 20.
  EXPECT_NEAR(chars[3].pageQuad.p[5], 20 - 2 * 10 * 0.218, 0.01);  // descent of the metrics
  EXPECT_NEAR(chars[3].size, 20, 1e-6);
  EXPECT_NEAR(chars[5].pageQuad.p[4], 0, 1e-6);
}

TEST_F(ContentModel, ForeignElementsAndDamage) {
  BTFixedRect r{0, 10 << 16, 10 << 16, 0};
  PDEElement* f = host::content::makeForeignElement(5, false, r);
  EXPECT_EQ(SLOT(PDEObjectGetType)(f), 5);
  BTFixedRect out{1, 2, 3, 4};
  SLOT(PDEElementGetBBox)(f, &out);
  // This element has no box to give, and the call leaves the caller's rectangle as it was; for an
  // empty content, below, it writes zeros.
  EXPECT_EQ(out.left, 1);
  PDEContent* c = SLOT(PDEContentCreate)();
  SLOT(PDEContentAddElem)(c, -1, f);
  SLOT(PDERelease)(f);
  SLOT(PDEElementGetBBox)(c, &out);
  EXPECT_EQ(out.left, 0);
  EXPECT_EQ(out.right, 0);
  SLOT(PDERelease)(c);
  // a source that is neither a dictionary nor a stream
  PDDoc* d = page("");
  KelObj n = SLOT(KelNewInteger)(host::docs::kelDoc(d), false, 3);
  auto res = host::client::call([&] { SLOT(PDEContentCreateFromKelObj)(&n, nullptr); });
  EXPECT_TRUE(res.raised);
  EXPECT_EQ(res.code, kPDEErrBadObject);
  // garbage data builds what it can
  std::string junk;
  for (int i = 0; i < 2000; ++i) junk += char((i * 7919) % 251);
  PDEContent* g = build(page("BT /F1 10 Tf (ok) Tj ET " + junk + " <<<<[[[[ (((( BT"));
  // The junk may happen to form operators, so the count is open upwards; the text before it must
  // survive.
  EXPECT_GE(SLOT(PDEContentGetNumElems)(g), 1);
  SLOT(PDERelease)(g);
}

TEST_F(ContentModel, HostileInputStaysBounded) {
  // twenty levels of forms, each drawing the next one twice: 2^20 form
  // elements if nothing stopped it
  TestPdfBuilder b;
  std::vector<int> forms(21);
  // Built from the innermost out, because a form needs the reference of the next one.
  for (int i = 20; i >= 0; --i) {
    std::string res = i == 20 ? "" : "/Resources << /XObject << /N " + TestPdfBuilder::ref(forms[size_t(i + 1)]) + " >> >>";
    forms[size_t(i)] = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] " + res,
                                   i == 20 ? "BT /F 1 Tf (x) Tj ET" : "/N Do /N Do");
  }
  PDDoc* d = page("/Top Do", "/XObject << /Top " + TestPdfBuilder::ref(forms[0]) + " >>", &b);
  host::content::setBuildBudget(5000);
  PDPage* p = host::docs::acquirePage(d, 0);
  QPDFObjectHandle dict = host::docs::pageDict(p);
  long chars = 0;
  host::content::walkSource(d, dict, host::docs::effectiveResources(d, dict), [&](const host::content::CharInfo&) {
    ++chars;
    return true;
  });
  host::docs::releasePage(p);
  // The budget stays in force until it is set again, so it goes back to 0 here; later builds would
  // otherwise be cut short as well.
  host::content::setBuildBudget(0);
  EXPECT_LT(chars, 5000);
  // nesting, unterminated objects and long runs of operators
  std::string deep(200000, '[');
  // The array is opened 200000 times and not closed, so it takes the rest of the data, (b)
  // included. A parser that called itself for each bracket could run out of stack here.
  PDEContent* c = build(page("BT /F1 1 Tf (a) Tj ET " + deep + " (b) Tj"));
  EXPECT_EQ(describe(c), "T(1)");
  SLOT(PDERelease)(c);
  std::string dicts;
  for (int i = 0; i < 100000; ++i) dicts += "<<";
  c = build(page("BT /F1 1 Tf (a) Tj ET /P " + dicts + " BDC BT /F1 1 Tf (b) Tj ET"));
  EXPECT_EQ(describe(c), "T(1)");  // the unclosed dictionary takes the rest
  SLOT(PDERelease)(c);
  std::string text = "BT /F1 1 Tf ";
  for (int i = 0; i < 3000; ++i) text += "(abc) Tj ";
  host::content::setBuildBudget(1000);
  c = build(page(text + "ET"));
  host::content::setBuildBudget(0);
  PDEText* t = textAt(c, 0);
  // 9000 characters meet a budget of 1000: the text is cut, but what is there must be consistent.
  EXPECT_LE(SLOT(PDETextGetNumChars)(t), 1000);
  int32_t runs = SLOT(PDETextGetNumRuns)(t);
  int32_t sum = 0;
  for (int32_t r = 0; r < runs; ++r) {
    // The cut must not leave an empty run behind, and since F1 uses one byte per code, the bytes
    // of the runs add up to the number of characters.
    EXPECT_GE(SLOT(PDETextRunGetNumChars)(t, r), 1);
    sum += SLOT(PDETextGetNumBytes)(t, kPDETextRun, r);
  }
  EXPECT_EQ(sum, SLOT(PDETextGetNumChars)(t));
  SLOT(PDERelease)(c);
}

TEST_F(ContentModel, ContentIsCutAtTheDecodedStreamLimit) {
  const std::string one = "BT /F1 1 Tf (a) Tj ET\n";
  std::string content;
  for (int i = 0; i < 10; ++i) content += one;
  PDDoc* d = page(content);
  // The limit is three text objects long, newlines included, so the cut falls between operators
  // and the three texts come out whole.
  host::docs::setDecodedStreamLimit(3 * one.size());
  PDEContent* c = build(d);
  EXPECT_EQ(describe(c), "T(1) T(1) T(1)");
  SLOT(PDERelease)(c);
  // The normal limit is put back for what follows. The second build then gives ten elements, so
  // the cut content was not kept.
  host::docs::setDecodedStreamLimit(host::docs::kDecodedStreamLimit);
  c = build(d);
  EXPECT_EQ(SLOT(PDEContentGetNumElems)(c), 10);
  SLOT(PDERelease)(c);
}

TEST_F(ContentModel, AppearanceStreamsAndRunWalk) {
  TestPdfBuilder b;
  int ap = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 50 20] /Resources << /Font << /H << /Type /Font"
                       " /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                       "BT /H 12 Tf 2 5 Td (OK) Tj ET");
  PDDoc* d = page("BT /F1 10 Tf (ab) Tj (c) Tj ET", "", &b);
  KelObj s = host::docs::toKel(d, host::docs::qpdf(d).getObject(ap, 0));
  // The stream has /Resources of its own, so null is enough for the second argument.
  PDEContent* c = SLOT(PDEContentCreateFromKelObj)(&s, nullptr);
  ASSERT_EQ(describe(c), "T(2)");
  BTFixedMatrix m;
  SLOT(PDETextGetTextMatrix)(textAt(c, 0), kPDETextChar, 1, &m);
  EXPECT_GT(fx(m.h), 2);
  EXPECT_EQ(fx(m.v), 5);
  // The client handle and the host's Content are the same object under two types; the run's text
  // is followed by a newline.
  EXPECT_EQ(host::content::runTexts(reinterpret_cast<host::content::Content*>(c)), "OK\n");
  SLOT(PDERelease)(c);
  c = build(d);
  std::vector<long> offsets;
  host::content::walkRuns(reinterpret_cast<host::content::Content*>(c), [&](const host::content::RunInfo& ri) {
    offsets.push_back(ri.byteOffset);
    return true;
  });
  EXPECT_EQ(offsets, (std::vector<long>{0, 2}));
  SLOT(PDERelease)(c);
}

TEST_F(ContentModel, StateRecordsTagsAndSaveDepth) {
  // Red is set outside 300 saves and green inside them. After 300 restores the red has to be back,
  // so saves and restores must stay paired at that depth.
  std::string deep = "1 0 0 rg ";
  for (int i = 0; i < 300; ++i) deep += "q ";
  deep += "0 1 0 rg ";
  for (int i = 0; i < 300; ++i) deep += "Q ";
  PDEContent* c = build(page(deep + "BT /F1 10 Tf 3 Tr (a) Tj ET"));
  PDEText* t = textAt(c, 0);
  PDEGraphicState gs;
  std::memset(&gs, 0x5A, sizeof gs);
  SLOT(PDETextGetGState)(t, kPDETextRun, 0, &gs, sizeof gs);
  EXPECT_EQ(gs.fillColor.space, kPDEColorRGB);
  EXPECT_EQ(gs.fillColor.value[0], 0x10000);
  EXPECT_EQ(gs.fillColor.value[1], 0);
  EXPECT_EQ(gs.renderMode, 3);
  // only the size given is written
  PDEGraphicState part;
  std::memset(&part, 0x5A, sizeof part);
  SLOT(PDETextGetGState)(t, kPDETextRun, 0, &part, 8);
  EXPECT_EQ(part.fillColor.space, kPDEColorRGB);
  // value[0] lies past the first eight bytes and keeps the fill.
  EXPECT_EQ(part.fillColor.value[0], int32_t(0x5A5A5A5A));
  // client tags on a content, an element, an item and a font
  PDEFont* f = SLOT(PDETextGetFont)(t, kPDETextRun, 0);
  PDETextItem* it = SLOT(PDETextGetItem)(t, 0);
  PDEObject* objs[] = {c, t, it, f};
  uint32_t key = host::atom("PDEContentTag");
  for (PDEObject* o : objs) {
    EXPECT_EQ(SLOT(PDEGetTag)(o, 1, key), nullptr);
    // Two clients use the same key on the same object, and each has its own entry: the null stored
    // for client 2 does not disturb the value of client 1.
    SLOT(PDEAddTag)(o, 1, key, o);
    SLOT(PDEAddTag)(o, 2, key, nullptr);
    EXPECT_EQ(SLOT(PDEGetTag)(o, 1, key), o);
    SLOT(PDERemoveTag)(o, 1, key);
    EXPECT_EQ(SLOT(PDEGetTag)(o, 1, key), nullptr);
  }
  EXPECT_EQ(SLOT(PDEObjectGetType)(it), kPDETextItem);
  EXPECT_EQ(SLOT(PDEObjectGetType)(f), kPDEFontType);
  // fonts take references without going away
  SLOT(PDEAcquire)(f);
  SLOT(PDERelease)(f);
  // One release more than was acquired: the text's font must outlive that, as the next check
  // shows.
  SLOT(PDERelease)(f);
  EXPECT_EQ(SLOT(PDETextGetFont)(t, kPDETextRun, 0), f);
  // a fresh build has no tags
  PDEContent* again = build(docs_.back());
  EXPECT_EQ(SLOT(PDEGetTag)(again, 2, key), nullptr);
  SLOT(PDERelease)(again);
  SLOT(PDERelease)(c);
}

TEST_F(ContentModel, EmbeddedCMapCodeLengths) {
  TestPdfBuilder b;
  // Codes up to 80 are one byte, and 8140 to 9FFC two. 41 maps to CID 3, and 8140 to 8142 to CIDs
  // 10 to 12.
  int cmap = b.addStream("/Type /CMap /CMapName /Test-H",
                         "begincmap\n2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
                         "1 begincidrange <8140> <8142> 10 endcidrange\n1 begincidchar <41> 3 endcidchar\nendcmap\n");
  // /W mixes both of its forms: 3 [250] lists widths from CID 3 on, and 10 12 500 gives one width
  // to a range.
  int cid = b.add("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /K /DW 1000 /W [3 [250] 10 12 500] >>");
  int f = b.add("<< /Type /Font /Subtype /Type0 /BaseFont /K /Encoding " + TestPdfBuilder::ref(cmap) +
                " /DescendantFonts [" + TestPdfBuilder::ref(cid) + "] >>");
  // FF fits no code space range and is taken as one byte, so that the next code, 8141, is read
  // from its start.
  b.addPage("/Resources << /Font << /K " + TestPdfBuilder::ref(f) + " >> >>", "BT /K 10 Tf <418140FF8141> Tj ET");
  PDDoc* d = b.open();
  ASSERT_NE(d, nullptr);
  docs_.push_back(d);
  PDEContent* c = build(d);
  PDEText* t = textAt(c, 0);
  ASSERT_EQ(SLOT(PDETextGetNumChars)(t), 4);
  const int32_t lengths[] = {1, 2, 1, 2};
  const double widths[] = {2.5, 5, 10, 5};  // CID 3, CID 10, no range (CID 0: /DW), CID 11
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(SLOT(PDETextGetNumBytes)(t, kPDETextChar, i), lengths[i]) << i;
    BTFixedQuad q;
    SLOT(PDETextGetQuad)(t, kPDETextChar, i, &q);
    EXPECT_NEAR(fx(q.tr.h) - fx(q.tl.h), widths[i], 1e-3) << i;
  }
  SLOT(PDERelease)(c);
}

// The page's first build from (page dictionary, resources or none).
PDEContent* buildPage(PDDoc* d, bool withResources) {
  PDPage* p = host::docs::acquirePage(d, 0);
  QPDFObjectHandle dict = host::docs::pageDict(p);
  KelObj a = host::docs::toKel(d, dict);
  // With {0, 0} the content has to find the resources from the page dictionary itself.
  KelObj r = withResources ? host::docs::toKel(d, host::docs::effectiveResources(d, dict)) : KelObj{0, 0};
  host::docs::releasePage(p);
  return SLOT(PDEContentCreateFromKelObj)(&a, &r);
}

double charLeft(PDEText* t, int i) {
  BTFixedQuad q;
  SLOT(PDETextGetQuad)(t, kPDETextChar, i, &q);
  return fx(q.bl.h);
}

TEST_F(ContentModel, SpacingScalingAndAdjustments) {
  // widths: a 500, space 250 (/MissingWidth); Tc 2, Tw 3 for the one-byte space only
  PDEContent* c = build(page("q BT /F1 10 Tf 2 Tc 3 Tw (a a) Tj ET Q q BT /F1 10 Tf 50 Tz 2 Tc 3 Tw (a a) Tj ET Q"
                             " q BT /F2 10 Tf 3 Tw <00200001> Tj ET Q BT /F1 10 Tf [-1000 (a) 1000 (b)] TJ ET"));
  PDEText* t = textAt(c, 0);
  // a is 5 wide and Tc adds 2, so the space starts at 7; 2.5 + 2 + 3 takes the second a to 14.5,
  // and 5 + 2 ends the run at 21.5.
  EXPECT_NEAR(charLeft(t, 1), 7, 1e-3);
  EXPECT_NEAR(charLeft(t, 2), 14.5, 1e-3);
  BTFixedQuad q;
  SLOT(PDETextGetQuad)(t, kPDETextChar, 1, &q);
  EXPECT_NEAR(fx(q.tr.h), 9.5, 1e-3);  // spacing stays outside the cell
  BTFixedPoint adv;
  SLOT(PDETextGetAdvance)(t, kPDETextRun, 0, &adv);
  EXPECT_NEAR(fx(adv.h), 21.5, 1e-3);
  t = textAt(c, 1);
  // 50 Tz halves the widths and both spacings: 7 becomes 3.5 and 14.5 becomes 7.25.
  EXPECT_NEAR(charLeft(t, 1), 3.5, 1e-3);
  EXPECT_NEAR(charLeft(t, 2), 7.25, 1e-3);
  t = textAt(c, 2);
  EXPECT_NEAR(charLeft(t, 1), 7, 1e-3);  // a two-byte code 32 gets no word spacing
  // a number moves the glyph after it: the leading one too
  t = textAt(c, 3);
  // -1000 moves right by a full font size of 10, so a covers 10 to 15; 1000 then moves b back to
  // 5.
  EXPECT_NEAR(charLeft(t, 0), 10, 1e-3);
  EXPECT_NEAR(charLeft(t, 1), 5, 1e-3);
  SLOT(PDETextGetAdvance)(t, kPDETextRun, 0, &adv);
  // Counted from the first glyph, without the leading number: 5 - 10 + 6.
  EXPECT_NEAR(fx(adv.h), 1, 1e-3);
  SLOT(PDERelease)(c);
  // splitting a mirrored run and one with a number inside
  c = build(page("q BT /F1 10 Tf -100 Tz (ab) Tj ET Q BT /F1 10 Tf [(a) -500 (b)] TJ ET"));
  for (int i = 0; i < 2; ++i) SLOT(PDETextSplitRunAt)(textAt(c, i), 1);
  // A number inside the run goes with the part before it: 5 for a and 5 for the -500 make 10. In
  // the mirrored run the shares are negative, as the whole advance is.
  const double want[2][2] = {{-5, -6}, {10, 6}};
  for (int i = 0; i < 2; ++i)
    for (int r = 0; r < 2; ++r) {
      SLOT(PDETextGetAdvance)(textAt(c, i), kPDETextRun, r, &adv);
      EXPECT_NEAR(fx(adv.h), want[i][r], 1e-3) << i << " " << r;
    }
  SLOT(PDERelease)(c);
}

TEST_F(ContentModel, VerticalWriting) {
  TestPdfBuilder b;
  // No vertical metrics are given, so the PDF defaults apply: a glyph moves 1000 down, 10 units
  // here.
  int cid = b.add("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /V /DW 1000 >>");
  int f = b.add("<< /Type /Font /Subtype /Type0 /BaseFont /V /Encoding /Identity-V /DescendantFonts [" +
                TestPdfBuilder::ref(cid) + "] >>");
  b.addPage("/Resources << /Font << /V " + TestPdfBuilder::ref(f) + " >> >>",
            "BT /V 10 Tf 100 200 Td <00010002> Tj ET BT /V 10 Tf 100 200 Td [<0001> 1000 <0002>] TJ ET");
  PDDoc* d = b.open();
  ASSERT_NE(d, nullptr);
  docs_.push_back(d);
  PDEContent* c = buildPage(d, true);
  PDEText* t = textAt(c, 0);
  BTFixedQuad q;
  SLOT(PDETextGetQuad)(t, kPDETextChar, 0, &q);
  // The cell is centred on the writing position, 100 - 5 to 100 + 5, and hangs down from it, 200
  // to 190.
  EXPECT_NEAR(fx(q.tl.h), 95, 1e-3);
  EXPECT_NEAR(fx(q.tl.v), 200, 1e-3);
  EXPECT_NEAR(fx(q.br.h), 105, 1e-3);
  EXPECT_NEAR(fx(q.br.v), 190, 1e-3);
  SLOT(PDETextGetQuad)(t, kPDETextChar, 1, &q);
  EXPECT_NEAR(fx(q.tl.v), 190, 1e-3);
  BTFixedPoint adv;
  SLOT(PDETextGetAdvance)(t, kPDETextRun, 0, &adv);
  EXPECT_EQ(adv.h, 0);
  EXPECT_NEAR(fx(adv.v), -20, 1e-3);
  SLOT(PDETextGetQuad)(textAt(c, 1), kPDETextChar, 1, &q);
  // In vertical writing the TJ number moves along v: 1000 takes the second glyph down by another
  // 10, from 190 to 180.
  EXPECT_NEAR(fx(q.tl.v), 180, 1e-3);
  // a split shares the advance out along the writing direction
  SLOT(PDETextSplitRunAt)(t, 1);
  SLOT(PDETextGetAdvance)(t, kPDETextRun, 0, &adv);
  EXPECT_EQ(adv.h, 0);
  EXPECT_NEAR(fx(adv.v), -10, 1e-3);
  SLOT(PDETextGetAdvance)(t, kPDETextRun, 1, &adv);
  EXPECT_NEAR(fx(adv.v), -10, 1e-3);
  SLOT(PDERelease)(c);
}

TEST_F(ContentModel, PathBoxesTakeEveryPointThroughTheMatrix) {
  PDEContent* c = build(page("q 2 0 0 2 0 0 cm 0 0 m 10 0 20 30 40 0 c S Q 5 5 10 -4 re f"
                             " 1 1 m 3 3 2 2 v 9 -1 4 0 y n"));
  ASSERT_EQ(describe(c), "P P P");
  // Left, top, right and bottom. In the first path the control points count although the curve
  // does not reach up to 30; times 2 that is 60. In the second the negative height goes from 5 to
  // 1, and top and bottom are still in order. The third takes in the extra points of v and y, such
  // as 9 -1.
  const double want[3][4] = {{0, 60, 80, 0}, {5, 5, 15, 1}, {1, 3, 9, -1}};
  for (int i = 0; i < 3; ++i) {
    BTFixedRect r;
    SLOT(PDEElementGetBBox)(elem(c, i), &r);
    EXPECT_EQ(fx(r.left), want[i][0]) << i;
    EXPECT_EQ(fx(r.top), want[i][1]) << i;
    EXPECT_EQ(fx(r.right), want[i][2]) << i;
    EXPECT_EQ(fx(r.bottom), want[i][3]) << i;
  }
  SLOT(PDERelease)(c);
}

TEST_F(ContentModel, ContentsArraysAndInheritedResources) {
  TestPdfBuilder b;
  int f = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 97 /LastChar 98 /Widths [500 600] >>");
  int node = b.addPageTreeNode(0, "/Resources << /Font << /F1 " + TestPdfBuilder::ref(f) + " >> >>");
  // The streams split between the operands of one Td. Joined with nothing between them they would
  // read 10 Td, with one operand missing.
  int s1 = b.addStream("", "BT /F1 10 Tf (a) Tj 1");
  int s2 = b.addStream("", "0 Td (b) Tj ET");
  // The page has no resources of its own; the font sits on its parent node.
  b.addPage("/Contents [" + TestPdfBuilder::ref(s1) + " " + TestPdfBuilder::ref(s2) + "]", "", node);
  PDDoc* d = b.open();
  ASSERT_NE(d, nullptr);
  docs_.push_back(d);
  // The same result is wanted whether the content looks up the resources or gets them passed in.
  for (bool withResources : {false, true}) {
    PDEContent* c = buildPage(d, withResources);
    ASSERT_EQ(describe(c), "T(1,1)");
    PDEText* t = textAt(c, 0);
    BTFixedQuad q;
    SLOT(PDETextGetQuad)(t, kPDETextChar, 0, &q);
    EXPECT_NEAR(fx(q.tr.h), 5, 1e-3);      // the parent's font, not the fallback
    EXPECT_NEAR(charLeft(t, 1), 1, 1e-3);  // the streams are joined by a newline: "1\n0 Td"
    SLOT(PDERelease)(c);
  }
}

TEST_F(ContentModel, FormDepthAndMutualDrawingAreBounded) {
  TestPdfBuilder b;
  int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int levels = 40;
  std::vector<int> forms(levels);
  for (int i = levels - 1; i >= 0; --i) {
    std::string res = "/Resources << /Font << /F " + TestPdfBuilder::ref(font) + " >>";
    if (i + 1 < levels) res += " /XObject << /N " + TestPdfBuilder::ref(forms[size_t(i + 1)]) + " >>";
    res += " >>";
    forms[size_t(i)] = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] " + res,
                                   i + 1 < levels ? "BT /F 1 Tf (x) Tj ET /N Do" : "BT /F 1 Tf (x) Tj ET");
  }
  // Both numbers are reserved up front, since the two forms name each other.
  int fa = b.reserve(), fb = b.reserve();
  auto formText = [&](int other) {
    std::string data = "BT /F 1 Tf (y) Tj ET /O Do";
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F " + TestPdfBuilder::ref(font) +
           " >> /XObject << /O " + TestPdfBuilder::ref(other) + " >> >> /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream";
  };
  b.set(fa, formText(fb));
  b.set(fb, formText(fa));
  b.addPage("/Resources << /XObject << /N " + TestPdfBuilder::ref(forms[0]) + " /A " + TestPdfBuilder::ref(fa) + " >> >>",
            "/N Do /A Do");
  PDDoc* d = b.open();
  ASSERT_NE(d, nullptr);
  docs_.push_back(d);
  PDPage* p = host::docs::acquirePage(d, 0);
  QPDFObjectHandle dict = host::docs::pageDict(p);
  std::string seen;
  host::content::walkSource(d, dict, host::docs::effectiveResources(d, dict), [&](const host::content::CharInfo& ci) {
    // Codes are gathered in drawing order, so the string shows how far the walk went into each
    // chain of forms.
    seen += char(ci.code);
    return true;
  });
  host::docs::releasePage(p);
  // 32 levels of forms have content; A draws B, whose A is already being drawn
  EXPECT_EQ(seen, std::string(32, 'x') + "yy");
}

TEST_F(ContentModel, AnswersAreTheDocumentsOwnObjects) {
  TestPdfBuilder b;
  int form = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "");
  PDDoc* d = page("BT /F1 10 Tf (a) Tj ET /Fm Do", "/XObject << /Fm " + TestPdfBuilder::ref(form) + " >>", &b);
  PDPage* p = host::docs::acquirePage(d, 0);
  KelObj res = host::docs::toKel(d, host::docs::effectiveResources(d, host::docs::pageDict(p)));
  host::docs::releasePage(p);
  PDEContent* c = build(d);
  KelObj s{}, fd{};
  SLOT(PDEFormGetKelObj)(static_cast<PDEForm*>(elem(c, 1)), &s);
  SLOT(PDEFontGetKelObj)(SLOT(PDETextGetFont)(textAt(c, 0), kPDETextRun, 0), &fd);
  // Equal handles mean that the answers are the objects in the document and not copies, so an edit
  // through them reaches the document. Named properties of containers differ: those are copied.
  EXPECT_EQ(s, SLOT(KelDictGet)(SLOT(KelDictGet)(res, host::atom("XObject")), host::atom("Fm")));
  EXPECT_EQ(fd, SLOT(KelDictGet)(SLOT(KelDictGet)(res, host::atom("Font")), host::atom("F1")));
  SLOT(PDERelease)(c);
}

TEST_F(ContentModel, MissingResourcesAndBrokenStreams) {
  TestPdfBuilder b;
  int broken = b.addStream("/Filter /FlateDecode", "not compressed at all");
  int badForm = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Filter /FlateDecode", "junk");
  // There are no resources at all: the text takes the fallback font, /X has nothing to draw and is
  // dropped, and the unknown property name and colour space do not stop the container and the
  // path.
  b.addPage("", "BT /F1 10 Tf (a) Tj ET /X Do /P /p BDC EMC /CS0 cs 1 scn 0 0 1 1 re f");
  b.addPage("/Contents " + TestPdfBuilder::ref(broken));
  b.addPage("/Contents 5");
  b.addPage("/Resources << /XObject << /B " + TestPdfBuilder::ref(badForm) + " >> >>", "/B Do");
  PDDoc* d = b.open();
  ASSERT_NE(d, nullptr);
  docs_.push_back(d);
  // A page whose stream cannot be decoded, or whose /Contents is a number, builds an empty content
  // rather than raising. The form of the last page is kept as an element, and its content comes
  // out empty when asked for.
  const char* want[] = {"T(1) C<P>{} P", "", "", "F"};
  for (int i = 0; i < 4; ++i) {
    PDPage* p = host::docs::acquirePage(d, i);
    QPDFObjectHandle dict = host::docs::pageDict(p);
    KelObj a = host::docs::toKel(d, dict);
    KelObj r = host::docs::toKel(d, host::docs::effectiveResources(d, dict));
    host::docs::releasePage(p);
    PDEContent* c = SLOT(PDEContentCreateFromKelObj)(&a, &r);
    EXPECT_EQ(describe(c), want[i]) << i;
    if (i == 0) {
      KelObj fd{1, 1};
      SLOT(PDEFontGetKelObj)(SLOT(PDETextGetFont)(textAt(c, 0), kPDETextRun, 0), &fd);
      EXPECT_EQ(fd, (KelObj{0, 0}));  // the fallback font
    }
    if (i == 3) {
      PDEContent* fc = SLOT(PDEFormGetContent)(static_cast<PDEForm*>(elem(c, 0)));
      EXPECT_EQ(SLOT(PDEContentGetNumElems)(fc), 0);
      SLOT(PDERelease)(fc);
    }
    SLOT(PDERelease)(c);
  }
}

TEST_F(ContentModel, OptionalContentStatesAndPolicies) {
  TestPdfBuilder b;
  auto [r1, r2] = twoGroups(b, "one", "two", "/OFF", "/ON", 0);
  int anyOff = b.add("<< /Type /OCMD /OCGs [" + r1 + " " + r2 + "] /P /AnyOff >>");
  int allOff = b.add("<< /Type /OCMD /OCGs " + r2 + " /P /AllOff >>");
  // /VE is decided ahead of /OCGs and /P: the expression is true through r1, while /AllOn over r2
  // alone would be false.
  int orVE = b.add("<< /Type /OCMD /VE [/Or " + r2 + " [/And " + r1 + "]] /OCGs " + r2 + " /P /AllOn >>");
  int form = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /OC " + r2, "");
  PDDoc* d = page("/OC /a BDC EMC /OC /b BDC EMC /OC /c BDC EMC /OC /d BDC EMC /OC /e BDC EMC /OC /nothing BDC EMC"
                  " /OC << /Type /OCG >> BDC EMC /Fm Do",
                  "/Properties << /a " + r1 + " /b " + r2 + " /c " + TestPdfBuilder::ref(anyOff) + " /d " +
                      TestPdfBuilder::ref(allOff) + " /e " + TestPdfBuilder::ref(orVE) + " >> /XObject << /Fm " +
                      TestPdfBuilder::ref(form) + " >>",
                  &b);
  PDOCContext* ctx = SLOT(PDDocGetOCContext)(d);
  PDEContent* c = build(d);
  ASSERT_EQ(SLOT(PDEContentGetNumElems)(c), 8);
  // The first group is on, the second off. /AnyOff and /AllOff are both met by the second, and a
  // name without an entry counts as visible. The dictionary written in place is a group the
  // configuration does not list, so the base state /OFF hides it; the form is hidden by its own
  // /OC.
  expectVisibility(c, ctx, {1, 0, 1, 1, 1, 1, 0, 0});
  SLOT(PDERelease)(c);
}

TEST_F(ContentModel, ALargeCodeMapStaysQuick) {
  // 50000 single-code ranges and a run of 20000 characters: looking each
  // character up range by range would take billions of steps
  std::string cmap = "begincmap\n1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
  char buf[32];
  for (int block = 0; block < 500; ++block) {
    cmap += "100 begincidchar\n";
    for (int i = 0; i < 100; ++i) {
      // Odd codes go to CID 5 and even ones to CID 6. Because the targets alternate, the entries
      // cannot collapse into one long range.
      std::snprintf(buf, sizeof buf, "<%04X> %d\n", block * 100 + i, (block * 100 + i) % 2 ? 5 : 6);
      cmap += buf;
    }
    cmap += "endcidchar\n";
  }
  cmap += "endcmap\n";
  std::string run = "<";
  for (int i = 0; i < 20000; ++i) {
    std::snprintf(buf, sizeof buf, "%04X", i);
    run += buf;
  }
  run += ">";
  TestPdfBuilder b;
  int cm = b.addStream("/Type /CMap /CMapName /Big-H", cmap);
  // CID 5 is 250 wide and CID 6 500, which at size 1 gives 0.25 and 0.5.
  int cid = b.add("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /K /DW 1000 /W [5 [250 500]] >>");
  int f = b.add("<< /Type /Font /Subtype /Type0 /BaseFont /K /Encoding " + TestPdfBuilder::ref(cm) +
                " /DescendantFonts [" + TestPdfBuilder::ref(cid) + "] >>");
  b.addPage("/Resources << /Font << /K " + TestPdfBuilder::ref(f) + " >> >>", "BT /K 1 Tf " + run + " Tj ET");
  PDDoc* d = b.open();
  ASSERT_NE(d, nullptr);
  docs_.push_back(d);
  PDEContent* c = buildPage(d, true);
  PDEText* t = textAt(c, 0);
  ASSERT_EQ(SLOT(PDETextGetNumChars)(t), 20000);
  // Samples from both ends and the middle, odd and even, show that the lookup hits the right
  // entry.
  for (int i : {0, 1, 12345, 19999}) {
    BTFixedQuad q;
    SLOT(PDETextGetQuad)(t, kPDETextChar, i, &q);
    EXPECT_NEAR(fx(q.tr.h) - fx(q.tl.h), i % 2 ? 0.25 : 0.5, 1e-3) << i;
  }
  SLOT(PDERelease)(c);
}

TEST_F(ContentModel, FontPropertiesFromTheDescriptorAndTheName) {
  TestPdfBuilder b;
  // 131104 is 131072 + 32, the small caps and nonsymbolic flags of a PDF font descriptor.
  int desc = b.add("<< /Type /FontDescriptor /FontName /ABCDEF+Fancy /Flags 131104 /FontWeight 300"
                   " /ItalicAngle -12 /FontStretch /Condensed /FontFamily (Fam) >>");
  int fancy = b.add("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Fancy /FontDescriptor " +
                    TestPdfBuilder::ref(desc) + " >>");
  int obl = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Oblique >>");
  b.addPage("/Resources << /Font << /A " + TestPdfBuilder::ref(fancy) + " /B " + TestPdfBuilder::ref(obl) + " >> >>",
            "BT /A 10 Tf (a) Tj /B 10 Tf (b) Tj ET");
  PDDoc* d = b.open();
  ASSERT_NE(d, nullptr);
  docs_.push_back(d);
  PDEContent* c = buildPage(d, true);
  PDEText* t = textAt(c, 0);
  OSFontProperties p{};
  p.size = 32;
  SLOT(CTGetFontProperties)(SLOT(PDETextGetFont)(t, kPDETextRun, 0), &p, 1);
  // Weight, slant, stretch and family come from the descriptor here; the angle of -12 makes the
  // font italic.
  EXPECT_EQ(p.weight, 300);
  EXPECT_EQ(p.italic, 1);
  EXPECT_EQ(p.smallCaps, 1);
  EXPECT_STREQ(host::atomName(p.stretch), "Condensed");
  EXPECT_STREQ(host::atomName(p.family), "Fam");
  EXPECT_EQ(p.familyClass, kNullAtom);
  EXPECT_EQ(p.altFamily, kNullAtom);
  // Cleared so that nothing of the first font remains; this clears size too, so it has to be set
  // again.
  p = OSFontProperties{};
  p.size = 32;
  SLOT(CTGetFontProperties)(SLOT(PDETextGetFont)(t, kPDETextRun, 1), &p, 1);
  // There is no descriptor, so the weight is the default 400.
  EXPECT_EQ(p.weight, 400);
  EXPECT_EQ(p.italic, 1);  // from the name
  EXPECT_EQ(p.smallCaps, 0);
  EXPECT_EQ(p.stretch, kNullAtom);
  EXPECT_STREQ(host::atomName(p.family), "Helvetica");
  SLOT(PDERelease)(c);
}

TEST_F(ContentModel, PlacesAreNeverMade) {
  PDEContent* c = build(page("/P BMC EMC"));
  // /P BMC makes a container; cast to a place, it is refused by both place calls.
  auto* k = reinterpret_cast<PDEPlace*>(elem(c, 0));
  auto r = host::client::call([&] { SLOT(PDEPlaceGetMCTag)(k); });
  EXPECT_EQ(r.code, kPDEErrWrongKind);
  KelObj dict{};
  uint16_t inl = 0;
  r = host::client::call([&] { SLOT(PDEPlaceGetDict)(k, &dict, &inl); });
  EXPECT_EQ(r.code, kPDEErrWrongKind);
  SLOT(PDERelease)(c);
}

}  // namespace
