// The host's word finder and word-access tool: words, flags, byte offsets,
// quads and styles of a page; lifetimes; the tool's delivery timing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hft/BTExtra.h"
#include "hft/CoreTool.h"
#include "hft/PDFEditRead.h"
#include "hft/PDModel.h"
#include "host/Client.h"
#include "host/Host.h"
#include "host/content/ContentModel.h"
#include "host/content/Words.h"
#include "host/docs/HostDoc.h"
#include "host/docs/TestPdfBuilder.h"
#include "host/text/HostText.h"
#include "HostOnlyTest.h"

namespace {


using host::testpdf::TestPdfBuilder;

// Builds small PDFs in memory and checks what the word finder and the word-access tool report
// about their text. plainDoc joins the resources and content below into the main test document.
// The words helper acquires a page's list through the table and copies text, flags and offset into
// Found records, which stay readable after the list is gone. Tests that need the word handles take
// the array as well and must use it while the list is held. The last test feeds text runs to an
// access object and logs its callbacks.
const char* kResources =
    "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >>"
    " /Properties << /oc1 << /Type /OCG /Name (off) >> >> >>";

// Three lines: a kerning gap inside one TJ, a word over two runs, a trailing
// space; then a word hidden by optional content, and a form drawn twice.
std::string plainContent() {
  // A number inside TJ is subtracted in thousandths of the font size, so -600 at 12 points opens a
  // gap of 7.2 points. That parts Hello from world without a space character or an extra byte.
  return "BT /F1 12 Tf 72 700 Td [(Hello) -600 (world)] TJ ET\n"
         "BT /F1 12 Tf 72 686 Td (spl) Tj (it) Tj ET\n"
         "BT /F1 12 Tf 72 650 Td (end ) Tj ET\n"
         "/OC /oc1 BDC BT /F1 12 Tf 72 600 Td (gone) Tj ET EMC\n"
         "BT /F1 12 Tf 200 600 Td (seen) Tj ET\n"
         "q 1 0 0 1 0 -100 cm /Fx Do Q q 1 0 0 1 0 -130 cm /Fx Do Q\n";
}

PDDoc* plainDoc() {
  TestPdfBuilder b;
  int oc = b.add("<< /Type /OCG /Name (off) >>");
  // The /OFF list names the group by reference, which hides the text marked /oc1.
  b.catalogEntries("/OCProperties << /OCGs [" + TestPdfBuilder::ref(oc) + "] /D << /OFF [" + TestPdfBuilder::ref(oc) +
                   "] >> >>");
  std::string res = kResources;
  // Swaps the inline group, 28 characters long, for a reference to the object listed in the
  // catalog; an inline copy would not be the group that is switched off. If the literal in
  // kResources changes, find fails and replace throws.
  res.replace(res.find("<< /Type /OCG /Name (off) >>"), 28, TestPdfBuilder::ref(oc));
  // The form's text sits at height 500; the two shifts of -100 and -130 in the page content put it
  // at 400 and 370.
  int form = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 600 800] " + std::string(kResources),
                         "BT /F1 12 Tf 72 500 Td (form) Tj ET");
  // The last three characters are the space and the >> that close /Resources, so the /XObject
  // entry lands just inside that dictionary.
  res.insert(res.size() - 3, " /XObject << /Fx " + TestPdfBuilder::ref(form) + " >>");
  b.addPage(res, plainContent());
  b.addPage(res, "BT /F1 12 Tf 72 700 Td (second) Tj ET");
  return b.open();
}

struct Found {
  std::string text;
  uint16_t flags, flags2;
  uint32_t offset;
};

// Keeps ASCII and turns other units into one '?' each, so the result has as many bytes as the word
// has UTF-16 units. The length checks rely on that.
std::string utf8(const std::u16string& u) {
  std::string s;
  for (char16_t c : u) s += c < 0x80 ? char(c) : '?';
  return s;
}

class WordsTest : public qormtest::HostOnlyTest {
 protected:
  void TearDown() override {
    // Documents are closed and the host reset first, so the count below shows words that remain
    // even after both.
    host::docs::closeAll();
    host::reset();
    EXPECT_EQ(host::content::liveWords(), 0);
    qormtest::HostOnlyTest::TearDown();
  }
  // Acquires the list and leaves it held: the caller releases it or destroys the finder. Handles
  // returned through arrayOut are good only until then.
  std::vector<Found> words(PDWordFinder* f, int page, bool visibleOnly, PDWord*** arrayOut = nullptr) {
    std::vector<Found> out;
    PDWord** array = nullptr;
    int32_t count = 0;
    void* list = nullptr;
    host::client::CallResult r = host::client::call([&] {
      if (visibleOnly)
        SLOT(PDWordFinderAcquireVisibleWordList)(f, page, nullptr, &list, &array, nullptr, &count);
      else
        SLOT(PDWordFinderAcquireWordList)(f, page, &list, &array, nullptr, &count);
    });
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // count starts at 0, so an acquire that raises before setting it gives an empty result.
    EXPECT_FALSE(r.raised);
    // One text object serves the whole loop, so its units are copied out before the next word
    // overwrites them.
    BTText* t = host::text::make();
    for (int32_t i = 0; i < count; ++i) {
      Found w{};
      host::client::call([&] {
        SLOT(PDWordGetText)(array[i], 0, t);
        w.flags = SLOT(PDWordGetFlags)(array[i]);
        w.flags2 = SLOT(PDWordGetFlagsEx)(array[i], 1);
        w.offset = SLOT(PDWordGetCharOffset)(array[i]);
      });
      w.text = utf8(host::text::units(t));
      out.push_back(w);
    }
    host::text::destroy(t);
    if (arrayOut) *arrayOut = array;
    return out;
  }
};

TEST_F(WordsTest, APagesWordsComeInWalkOrderWithTheirFlagsAndByteOffsets) {
  PDDoc* doc = plainDoc();
  ASSERT_TRUE(doc);
  PDWordFinder* f = nullptr;
  host::client::call([&] { f = SLOT(PDDocCreateWordFinderUCS)(doc, 0, 2, nullptr); });
  ASSERT_TRUE(f);
  // Offsets add up the bytes of the shown strings, spaces included: "end " starts at 15 and takes
  // 4, so gone starts at 19 and seen at 23. The form's text counts again for its second drawing,
  // from 27 to 31.
  struct Row {
    const char* text;
    uint16_t flags, flags2;
    uint32_t offset;
  };
  // "gone" (4 bytes at 19) is hidden: absent from the visible list, counted in the offsets.
  const Row visible[] = {{"Hello", 0x0800, 0, 0},       {"world", 0x8800, 0, 5},       {"split", 0x8800, 0x8000, 10},
                         {"end", 0x8800, 0x8000, 15},  {"seen", 0x8800, 0x8000, 23}, {"form", 0x8800, 0x8000, 27},
                         {"form", 0x8000, 0x8000, 31}};
  std::vector<Found> got = words(f, 0, true);
  ASSERT_EQ(got.size(), std::size(visible));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(visible[i].text);
    EXPECT_EQ(got[i].text, visible[i].text);
    // The first word lacks 0x8000 and the last lacks 0x0800; those between carry both.
    EXPECT_EQ(got[i].flags, visible[i].flags);
    EXPECT_EQ(got[i].flags2, visible[i].flags2);
    EXPECT_EQ(got[i].offset, visible[i].offset);
  }
  std::vector<Found> all = words(f, 0, false);
  // The full list differs by one word: gone, at index 4 between end and seen.
  ASSERT_EQ(all.size(), got.size() + 1);
  EXPECT_EQ(all[4].text, "gone");
  EXPECT_EQ(all[4].offset, 19u);
  // The same list again, and the same for another finder and other parameters.
  PDWordFinder* g = nullptr;
  host::client::call([&] { g = SLOT(PDDocCreateWordFinder)(doc, nullptr, nullptr, nullptr, 3, 4, nullptr); });
  // Read before the second finder asks for the page, so an unchanged count shows that its words
  // came from the first search.
  long finds = host::content::pageWordFinds();
  std::vector<Found> again = words(g, 0, true);
  EXPECT_EQ(host::content::pageWordFinds(), finds) << "a page's words are found once";
  ASSERT_EQ(again.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(again[i].text, got[i].text);
  EXPECT_EQ(words(f, 1, true).size(), 1u);
  // Both finders still hold lists here. Destroying them must release those too, as the list count
  // below shows.
  host::client::call([&] {
    SLOT(PDWordFinderDestroy)(f);
    SLOT(PDWordFinderDestroy)(g);
  });
  EXPECT_EQ(host::content::liveFinders(), 0);
  EXPECT_EQ(host::content::liveWordLists(), 0);
}

TEST_F(WordsTest, CharacterEntriesQuadsAndStyles) {
  PDDoc* doc = plainDoc();
  PDWordFinder* f = nullptr;
  host::client::call([&] { f = SLOT(PDDocCreateWordFinderUCS)(doc, 0, 2, nullptr); });
  PDWord** array = nullptr;
  words(f, 0, true, &array);
  // Index 2 is split, drawn as two strings, which lets the calls below cross from one run into the
  // other.
  PDWord* split = array[2];
  int32_t n = 0, step = 0, bytes = 0, pos3 = 0;
  uint32_t off3 = 0;
  BTFixedQuad q{};
  int16_t quads = 0;
  PDStyle* s1 = nullptr;
  PDStyle* s2 = nullptr;
  host::client::CallResult r = host::client::call([&] {
    n = SLOT(PDWordGetNumChars)(split);
    pos3 = SLOT(PDWordGetCharPosition)(split, 3);
    // Character 3 is the i that opens the second run: the word starts at byte 10, and 10 + 3 is
    // 13.
    off3 = SLOT(PDWordGetByteOffset)(split, 3, &step, &bytes);
    quads = SLOT(PDWordGetNumQuads)(split);
    SLOT(PDWordGetNthQuad)(split, 0, &q);
    s1 = SLOT(PDWordGetStyle)(f, array[0], 0);
    s2 = SLOT(PDWordGetStyle)(f, split, 0);
  });
  ASSERT_FALSE(r.raised);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(pos3, 3);
  EXPECT_EQ(off3, 13u) << "the second run of the word starts at byte 13";
  EXPECT_EQ(step, 1);
  EXPECT_EQ(bytes, 1);
  // Two runs on one line still give a single quad.
  EXPECT_EQ(quads, 1);
  // Coordinates are 16.16 fixed point, so 72 points is 72 << 16. The baseline is at 686, hence a
  // bottom edge below it and a top edge above it.
  EXPECT_EQ(q.bl.h, 72 << 16);
  EXPECT_LT(q.bl.v, 686 << 16);
  EXPECT_GT(q.tl.v, 686 << 16);
  EXPECT_GT(q.br.h, q.bl.h);
  // Reads the word's record directly; its box and flags must agree with what the calls answered.
  PDWordRec* rec = PDWordRecOf(split);
  EXPECT_EQ(rec->box[0], q.bl.h);
  EXPECT_EQ(rec->box[2], q.br.h);
  EXPECT_EQ(rec->flags, 0x8800);
  EXPECT_EQ(rec->chain, nullptr);
  PDFont* f1 = nullptr;
  PDFont* f2 = nullptr;
  BTFixed size = 0;
  PDStyleColorRec color{};
  host::client::call([&] {
    f1 = SLOT(PDStyleGetFont)(s1);
    f2 = SLOT(PDStyleGetFont)(s2);
    size = SLOT(PDStyleGetFontSize)(s1);
    SLOT(PDStyleGetColor)(s1, &color);
  });
  EXPECT_TRUE(f1);
  EXPECT_EQ(f1, f2) << "one font dictionary, one font";
  EXPECT_EQ(size, 12 << 16);
  EXPECT_EQ(color.space, 0);
  host::client::call([&] { SLOT(PDWordFinderDestroy)(f); });
}

TEST_F(WordsTest, StaleHandlesRaiseAndAFinderOutlivesItsDocument) {
  PDDoc* doc = plainDoc();
  PDWordFinder* f = nullptr;
  host::client::call([&] { f = SLOT(PDDocCreateWordFinderUCS)(doc, 0, 2, nullptr); });
  PDWord** array = nullptr;
  words(f, 0, true, &array);
  // Kept past the release on purpose, to show that the old handle raises instead of answering.
  PDWord* w = array[0];
  host::client::call([&] { SLOT(PDWordFinderReleaseWordList)(f, 0); });
  host::client::CallResult r = host::client::call([&] { SLOT(PDWordGetFlags)(w); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, kWordErrStale);
  r = host::client::call([&] { SLOT(PDWordGetFlags)(nullptr); });
  EXPECT_EQ(r.code, kWordErrStale);
  r = host::client::call([&] { SLOT(PDWordFinderGetNthWord)(f, 0); });
  EXPECT_TRUE(r.raised) << "no list is held";
  // Takes the list again so that the document closes while the finder still holds one.
  words(f, 0, true);
  host::docs::close(doc);
  int32_t count = 0;
  void* list = nullptr;
  r = host::client::call([&] { SLOT(PDWordFinderAcquireVisibleWordList)(f, 0, nullptr, &list, nullptr, nullptr, &count); });
  EXPECT_TRUE(r.raised);
  // After the close new lists are refused, but releasing and destroying must still work, or the
  // finder could not be cleaned up.
  r = host::client::call([&] {
    SLOT(PDWordFinderReleaseWordList)(f, 0);
    SLOT(PDWordFinderDestroy)(f);
  });
  EXPECT_FALSE(r.raised);
  // The finder is gone by now, so a second destroy raises the stale code.
  r = host::client::call([&] { SLOT(PDWordFinderDestroy)(f); });
  EXPECT_EQ(r.code, kWordErrStale);
}

TEST_F(WordsTest, AWordEndsAt255Units) {
  TestPdfBuilder b;
  // 300 letters without a break: the first word takes 255 and the second the remaining 45.
  b.addPage(kResources, "BT /F1 1 Tf 0 700 Td (" + std::string(300, 'a') + ") Tj ET");
  PDDoc* doc = b.open();
  PDWordFinder* f = nullptr;
  host::client::call([&] { f = SLOT(PDDocCreateWordFinderUCS)(doc, 0, 2, nullptr); });
  std::vector<Found> got = words(f, 0, true);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text.size(), 255u);
  EXPECT_EQ(got[0].flags, 0);
  EXPECT_EQ(got[1].text.size(), 45u);
  // The second piece starts right after the first, so the cut drops no byte.
  EXPECT_EQ(got[1].offset, 255u);
  host::client::call([&] { SLOT(PDWordFinderDestroy)(f); });
}

struct ToolLog {
  std::vector<std::string> words;
  std::vector<uint16_t> flags;
  // Counts calls from 1. The size compared with it is at least 1 by then, so -1 means that no call
  // answers zero.
  int answerZeroAt = -1;
};
// The bytes come as two per unit with the high byte first. Only the low byte is kept, which is
// enough for the ASCII text used here; the loop condition skips an odd last byte.
uint16_t toolProc(CTWordAccess*, const uint8_t* bytes, int32_t length, PDWord* word, void* data) {
  auto* log = static_cast<ToolLog*>(data);
  std::string s;
  for (int32_t i = 0; i + 1 < length; i += 2) s += char(bytes[i + 1]);
  log->words.push_back(s);
  log->flags.push_back(SLOT(PDWordGetFlags)(word));
  // The word is logged before the comparison, so the one that gets the zero answer is in the log
  // too.
  return static_cast<int>(log->words.size()) == log->answerZeroAt ? 0 : 1;
}

TEST_F(WordsTest, TheToolDeliversAWordWhenTheNextStartsAndStopsOnZero) {
  TestPdfBuilder b;
  // Two strings give two runs: "one two " is run 0 and "three" is run 1.
  b.addPage(kResources, "BT /F1 12 Tf 72 700 Td (one two ) Tj (three) Tj ET");
  PDDoc* doc = b.open();
  PDPage* page = host::docs::acquirePage(doc, 0);
  KelObj pageObj = host::docs::toKel(doc, host::docs::pageDict(page));
  KelObj res{0, 0};
  PDEContent* content = nullptr;
  PDEText* text = nullptr;
  host::client::call([&] {
    res = SLOT(PDPageGetResources)(page);
    content = SLOT(PDEContentCreateFromKelObj)(&pageObj, &res);
    // text is an element of content, so content is released only after the last call that uses
    // text.
    text = static_cast<PDEText*>(SLOT(PDEContentGetElem)(content, 0));
  });
  ASSERT_TRUE(text);
  PDWordAccessControl rec{sizeof(PDWordAccessControl), -1, 0, 0, nullptr, 0xFFFF, 0};
  ToolLog log;
  uint8_t flagByte = 0;
  CTWordAccess* o = nullptr;
  BTText* lf = host::text::make(u"\n");
  uint16_t answer = 0;
  host::client::CallResult r = host::client::call([&] {
    o = SLOT(CTWordAccessCreate)(page, 0, &toolProc, 0, &flagByte, &log);
    answer = SLOT(CTWordAccessAddRun)(o, text, 0, nullptr, &rec);
  });
  ASSERT_FALSE(r.raised);
  EXPECT_EQ(answer, 1);
  // "two" waits: the space after it flagged it, the line feed still can.
  ASSERT_EQ(log.words, (std::vector<std::string>{"one"}));
  EXPECT_EQ(log.flags[0], 0x0800);
  host::client::call([&] { answer = SLOT(CTWordAccessAddText)(o, lf, 2, nullptr, &rec); });
  // "three" starts here, which sends out the pending "two". The line feed given before is why its
  // flags are 0x8800 where "one" had only 0x0800.
  host::client::call([&] { answer = SLOT(CTWordAccessAddRun)(o, text, 1, nullptr, &rec); });
  ASSERT_EQ(log.words.size(), 2u);
  EXPECT_EQ(log.flags[1], 0x8800);
  // 80 drops the pending "three" without a callback.
  host::client::call([&] { SLOT(CTWordAccessDestroy)(o); });
  EXPECT_EQ(log.words.size(), 2u);
  EXPECT_EQ(host::content::liveWordAccessObjects(), 0);

  // A zero answer stops the object for good.
  ToolLog stop;
  stop.answerZeroAt = 1;
  host::client::call([&] {
    o = SLOT(CTWordAccessCreate)(page, 0, &toolProc, 0, &flagByte, &stop);
    // The callback refuses "one", so the call answers 0 and "two" from the same run is not
    // delivered.
    answer = SLOT(CTWordAccessAddRun)(o, text, 0, nullptr, &rec);
  });
  EXPECT_EQ(answer, 0);
  // An end break is tried on the stopped object: it must answer 0 again and deliver nothing, so
  // the log still holds one word.
  rec.breakKind = kPDWordBreakEnd;
  host::client::call([&] { answer = SLOT(CTWordAccessAddText)(o, nullptr, 0, nullptr, &rec); });
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(stop.words.size(), 1u);
  host::client::call([&] {
    SLOT(CTWordAccessDestroy)(o);
    SLOT(PDERelease)(reinterpret_cast<PDEObject*>(content));
  });
  host::text::destroy(lf);
  host::docs::releasePage(page);
}

}  // namespace
