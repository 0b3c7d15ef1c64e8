// Extended strings with host texts and PDF objects.
#include <string>

#include "EStrTestSupport.h"
#include "foundation/CErr.h"
#include "foundation/CKelDoc.h"
#include "foundation/CKelObj.h"
#include "hft/BTExtra.h"
#include "hft/Kel.h"
#include "hft/PDModel.h"
#include "host/docs/HostDoc.h"
#include "host/docs/TestPdfBuilder.h"
#include "host/text/HostText.h"

using namespace estrtest;

namespace {

// One PDF is built for each test, with a dictionary holding an entry for each object type under
// test. The strings kept in the fixture are the texts expected back from its streams.
class EStrKelTest : public EStrTest {
 protected:
  void SetUp() override {
    EStrTest::SetUp();
    host::testpdf::TestPdfBuilder pdf;
    std::string text3000;
    for (int i = 0; i < 3000; ++i) text3000.push_back(static_cast<char>('a' + i % 26));
    text_ = text3000;
    // The 8 bytes are the mark, an opening escape unit, the language letters and a closing escape
    // unit. The literal is split before "de" because d and e are hex digits and would be taken
    // into the \x1B escape.
    std::string wide("\xFE\xFF\x00\x1B" "de\x00\x1B", 8);
    // 700 units make 1400 bytes, so the stream is longer than one 1000-byte read and a second
    // chunk has to be joined on.
    for (int i = 0; i < 700; ++i) {
      wide.push_back(static_cast<char>(0x4E));
      wide.push_back(static_cast<char>(i % 256));
    }
    wideUnits_ = wide.substr(8);
    int flate = pdf.addFlateStream("", text3000);
    // 8-bit text whose second chunk (the host hands out 1000 bytes a read)
    // begins with the bytes FE FF, and 16-bit text with a dangling last byte.
    thorn_ = std::string(1000, 'x') + "\xFE\xFF" + std::string(998, 'y');
    int thornStream = pdf.addStream("", thorn_);
    int oddStream = pdf.addStream("", wide + "Z");
    int wideStream = pdf.addStream("", wide);
    int empty = pdf.addStream("", "");
    dictNum_ = pdf.add("<< /I 42 /R 1.5 /B true /F false /N /Name /S (hello) /U <FEFF001B656E001B0041> "
                       "/Z <41004200> /Q <FEFF004100> /E () /D << /X 1 >> /A [1 2] /L " + pdf.ref(flate) + " /W " +
                       pdf.ref(wideStream) + " /M " + pdf.ref(empty) + " /T " + pdf.ref(thornStream) + " /O " + pdf.ref(oddStream) + " >>");
    arrayNum_ = pdf.add("[1 2 3]");
    doc_ = pdf.open();
    // Stops here on failure because the next line reads from the document. TearDown still runs
    // after that, which is why it tests doc_ first.
    ASSERT_NE(doc_, nullptr);
    dict_ = obj(dictNum_);
  }
  void TearDown() override {
    if (doc_) host::docs::close(doc_);
    // Checked for every test of the fixture, so a stream left open on some path fails the test
    // that did it.
    EXPECT_EQ(host::docs::openStreams(), 0);
    EStrTest::TearDown();
  }
  KelObj obj(int num) { return host::docs::toKel(doc_, host::docs::qpdf(doc_).getObjectByID(num, 0)); }
  KelObj entry(const char* key) { return KelDictGet(dict_, CoreAtomFromString(key)); }

  PDDoc* doc_ = nullptr;
  int dictNum_ = 0, arrayNum_ = 0;
  KelObj dict_{};
  std::string text_, wideUnits_, thorn_;
};

// start is the record's encoding before the call. It matters because 8-bit results keep 0 or 1 but
// turn a 16-bit record into encoding 1.
struct ObjCase {
  const char* key;  // null: the dictionary itself
  ESEncoding start;
  ESEncoding wantEncoding;
  std::string wantBytes;
  uint16_t language;
};

// Numbers, booleans and names are spelled out, containers get a fixed placeholder, and a missing
// entry gives empty text. In row U the units 001B 656E 001B are taken out of the text: 656E
// becomes the language and only "A" remains.
TEST_F(EStrKelTest, TextFormOfEveryType) {
  const ObjCase cases[] = {
      {"Missing", 1, 1, "", 0},
      {"I", 1, 1, "42", 0},
      {"I", 0, 0, "42", 0},
      {"R", 2, 1, "1.5", 0},
      {"B", 1, 1, "true", 0},
      {"F", 1, 1, "false", 0},
      {"N", 1, 1, "Name", 0},
      {"S", 2, 1, "hello", 0},
      {"U", 1, 2, ucs(u"A"), 0x656E},
      {"Z", 1, 1, std::string("A\0B\0", 4), 0},
      {"Q", 1, 2, ucs(u"A"), 0},  // a dangling last byte of 16-bit text is dropped
      {"E", 2, 1, "", 0},
      {"D", 1, 1, "<<dict>>", 0},
      {"A", 1, 1, "[array]", 0},
      {"M", 2, 1, "", 0},
  };
  for (const ObjCase& c : cases) {
    SCOPED_TRACE(c.key);
    CEStr e(EStrNewImpl(nullptr, c.start));
    // A stale hash is planted so that the check for 0 below proves that the setter clears it.
    e.get()->hash = 3;
    EStrSetBytesFromKelObj(e, entry(c.key));
    EXPECT_EQ(EStrGetEncoding(e), c.wantEncoding);
    EXPECT_EQ(bytesOf(e), c.wantBytes);
    EXPECT_EQ(EStrGetLanguage(e), c.language);
    EXPECT_EQ(e.get()->hash, 0u);
    EXPECT_TRUE(wellFormed(e));
  }
  CEStr e(EStrNewFromKelObjImpl(dict_));
  EXPECT_EQ(bytesOf(e), "<<dict>>");
  CEStr n(EStrNewFromKelObjImpl(KelNewNull()));
  EXPECT_EQ(EStrGetEncoding(n), kESEncPDFDoc);
  EXPECT_EQ(EStrGetLen(n), 0);
}

TEST_F(EStrKelTest, StreamsAreReadInChunks) {
  // Opens and closes are compared as differences at the end, so the test requires a close for each
  // open without fixing how many streams are opened.
  long opens = host::callCount("Kel", KelStreamOpen_SEL);
  long closes = host::callCount("VellSupport", VSStmClose_SEL);
  long reads = host::callCount("VellSupport", VSStmRead_SEL);
  CEStr plain(EStrNewFromKelObjImpl(entry("L")));
  EXPECT_EQ(EStrGetEncoding(plain), kESEncPDFDoc);
  EXPECT_EQ(bytesOf(plain), text_);
  EXPECT_GE(host::callCount("VellSupport", VSStmRead_SEL) - reads, 4);  // three chunks and the end

  CEStr wide(EStrNewFromKelObjImpl(entry("W")));
  EXPECT_EQ(EStrGetEncoding(wide), kESEncUCS2);
  EXPECT_EQ(bytesOf(wide), std::string("\xFE\xFF", 2) + wideUnits_);  // joined behind one mark
  EXPECT_EQ(EStrGetLanguage(wide), 0x6465);
  EXPECT_TRUE(wellFormed(wide));
  // The mark counts only at the start of the whole stream. If each chunk were examined, the FE FF
  // at offset 1000 would be dropped or would switch the text to 16-bit.
  CEStr thorn(EStrNewFromKelObjImpl(entry("T")));
  EXPECT_EQ(EStrGetEncoding(thorn), kESEncPDFDoc);
  EXPECT_EQ(bytesOf(thorn), thorn_);
  CEStr odd(EStrNewFromKelObjImpl(entry("O")));
  EXPECT_EQ(bytesOf(odd), std::string("\xFE\xFF", 2) + wideUnits_);  // no half unit
  EXPECT_TRUE(wellFormed(odd));
  EXPECT_EQ(host::callCount("Kel", KelStreamOpen_SEL) - opens, host::callCount("VellSupport", VSStmClose_SEL) - closes);
}

// The compressed text takes at least four reads, so a raise at any of the first three is certain
// to fire, before any data has arrived as well as after some has been collected.
TEST_F(EStrKelTest, RaisesWhileReadingCloseTheStream) {
  for (long nth = 1; nth <= 3; ++nth) {
    host::injectRaise("VellSupport", VSStmRead_SEL, 0x5151, nth);
    CEStr e(EStrNewImpl(nullptr, kESEncPDFDoc));
    try {
      EStrSetBytesFromKelObj(e, entry("L"));
      FAIL() << "no exception";
    } catch (const btraise_error& err) {
      EXPECT_EQ(err.getErrorCode(), 0x5151);
    }
    host::clearInjections();
    EXPECT_EQ(host::docs::openStreams(), 0);
    EXPECT_TRUE(wellFormed(e));
  }
  // The raise is set for the second request for the string's value. The record must remain well
  // formed, but its earlier text is not promised.
  host::injectRaise("Kel", KelStringValue_SEL, 0x5152, 2);
  CEStr e(EStrNewImpl("keep", kESEncPDFDoc));
  EXPECT_THROW(EStrSetBytesFromKelObj(e, entry("S")), btraise_error);
  host::clearInjections();
  EXPECT_TRUE(wellFormed(e));
}

TEST_F(EStrKelTest, DictionaryEntries) {
  BTAtom key = CoreAtomFromString("New");
  CEStr text(make(ucs(u"abc"), kESEncUCS2));
  // A null key or a null text is ignored without an error, and the dictionary is still returned.
  EXPECT_EQ(EStrKelDictPut(dict_, kNullAtom, text), dict_);
  EXPECT_EQ(KelObjGetType(KelDictGet(dict_, key)), 0);
  EStrKelDictPut(dict_, key, nullptr);
  EXPECT_EQ(KelObjGetType(KelDictGet(dict_, key)), 0);

  // Text that fits is stored as plain PDFDocEncoding bytes, and the conversion is made on a copy.
  // Text that does not fit, like U+4E2D below, keeps its 16-bit form and its mark.
  EStrKelDictPut(dict_, key, text);
  long length = 0;
  const char* bytes = KelStringValue(KelDictGet(dict_, key), &length);
  EXPECT_EQ(std::string(bytes, length), "abc");  // as PDFDocEncoding
  EXPECT_EQ(EStrGetEncoding(text), kESEncUCS2);  // the caller's record is untouched

  CEStr han(make(ucs(u"\u4E2D"), kESEncUCS2));
  EStrKelDictPut(dict_, key, han);
  CEStr back(EStrKelDictGet(dict_, key));
  ASSERT_NE(back.get(), nullptr);
  EXPECT_EQ(bytesOf(back), ucs(u"\u4E2D"));

  // Storing into something that is not a dictionary is an error for the caller, unlike the null
  // key and null text above.
  for (KelObj notDict : {obj(arrayNum_), KelNewNull()}) {
    try {
      EStrKelDictPut(notDict, key, text);
      FAIL() << "no exception";
    } catch (const btraise_error& err) {
      EXPECT_EQ(err.getErrorCode(), 2);
    }
  }

  // Reading is stricter than EStrSetBytesFromKelObj: the integer 42 gives null here, not the text
  // "42".
  EXPECT_EQ(EStrKelDictGet(dict_, CoreAtomFromString("I")), nullptr);
  EXPECT_EQ(EStrKelDictGet(dict_, CoreAtomFromString("Missing")), nullptr);
  CEStr s(EStrKelDictGet(dict_, CoreAtomFromString("S")));
  EXPECT_EQ(bytesOf(s), "hello");
  // Host failures during a read are turned into null, so a caller cannot tell them from a missing
  // entry. Storing, by contrast, throws.
  host::injectRaise("Kel", KelDictGet_SEL, 0x99, 1);
  EXPECT_EQ(EStrKelDictGet(dict_, CoreAtomFromString("S")), nullptr);
  host::clearInjections();
  host::injectRaise("Kel", KelStringValue_SEL, 0x98, 1);
  EXPECT_EQ(EStrKelDictGet(dict_, CoreAtomFromString("S")), nullptr);
  host::clearInjections();
}

TEST_F(EStrKelTest, HostTexts) {
  long languageCalls = host::callCount("BTExtra", BTTextSetLanguage_SEL);
  // This record holds a mark and no characters. The host text made from it is empty, and the
  // language is not passed on although the record has one.
  CEStr mark(EStrNewImpl(nullptr, kESEncUCS2));
  mark.get()->language = 0x6465;
  BTText* t = BTTextFromEStr(mark);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(BTTextIsEmpty(t), 0);
  EXPECT_EQ(host::text::language(t), 0);
  EXPECT_EQ(host::callCount("BTExtra", BTTextSetLanguage_SEL), languageCalls);
  BTTextDestroy(t);

  // A null record still gives a real, empty host text, which the caller must destroy.
  t = BTTextFromEStr(nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(BTTextIsEmpty(t), 0);
  BTTextDestroy(t);

  struct {
    std::string bytes;
    ESEncoding encoding;
  } cases[] = {{"caf\xE9 \x80", 0}, {"caf\xE9 \x80", 5}, {"caf\xE9 \xA0", 1}, {ucs(u"caf\u00E9 \u20AC"), 2},
               {"caf\xE9 \x80", 16}, {"\xFE\xFF" "caf\xE9 \xA0", 1}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    CEStr e(make(c.bytes, c.encoding));
    e.get()->language = 0x6672;
    e.get()->country = 0x4652;
    t = BTTextFromEStr(e);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(host::text::language(t), 0x6672);
    EXPECT_EQ(host::text::country(t), 0x4652);
    CEStr back(EStrNewFromBTText(t));
    BTTextDestroy(t);
    // The 16-bit row also begins with the byte FE, so the encoding has to be tested as well. In
    // the PDFDocEncoding row FE and FF are letters and must come back as U+00FE U+00FF.
    std::u16string want = c.bytes[0] == '\xFE' && c.encoding == 1 ? u"\u00FE\u00FF" u"caf\u00E9 \u20AC"
                                                                  : u"caf\u00E9 \u20AC";
    CEStr expect(make(ucs(want), kESEncUCS2));
    // The way back picks the encoding by the text, so the expected record goes through the same
    // choice instead of naming one encoding for all rows.
    EStrSetEncoding(expect, kESEncPDFText);
    EXPECT_EQ(EStrGetEncoding(back), EStrGetEncoding(expect));
    EXPECT_EQ(bytesOf(back), bytesOf(expect));
  }

  CEStr empty(EStrNewFromBTText(nullptr));
  EXPECT_EQ(EStrGetEncoding(empty), kESEncPDFDoc);
  EXPECT_EQ(EStrGetLen(empty), 0);

  host::injectRaise("BTExtra", BTTextNewFromPDText_SEL, 0x4242, 1);
  CEStr w(make(ucs(u"x"), kESEncUCS2));
  EXPECT_THROW(BTTextFromEStr(w), btraise_error);
  host::clearInjections();
}

TEST_F(EStrKelTest, ObjectWrappers) {
  CKelString s(entry("S"));
  CEStr e = s.estrValue();
  EXPECT_EQ(bytesOf(e), "hello");

  CKelDoc doc(host::docs::kelDoc(doc_));
  // A CEStr without a record is accepted and makes an empty string object. length starts at -1 so
  // that the 0 below must have been written.
  CEStr none;
  CKelString made = doc.newString(none, false, false);
  EXPECT_EQ(KelObjGetType(made), 5);
  long length = -1;
  KelStringValue(made, &length);
  EXPECT_EQ(length, 0);

  // newString chooses the stored form as EStrKelDictPut does: 8-bit when the text fits, otherwise
  // 16-bit units behind the mark.
  CEStr wide(make(ucs(u"ab"), kESEncUCS2));
  made = doc.newString(wide, false, false);
  const char* bytes = KelStringValue(made, &length);
  EXPECT_EQ(std::string(bytes, length), "ab");
  CEStr han(make(ucs(u"\u4E2D"), kESEncUCS2));
  made = doc.newString(han, false, false);
  bytes = KelStringValue(made, &length);
  EXPECT_EQ(std::string(bytes, length), ucs(u"\u4E2D"));

  host::injectRaise("Kel", KelNewString_SEL, 0x31, 1);
  EXPECT_THROW(doc.newString(wide, false, false), btraise_error);
  host::clearInjections();
}

}  // namespace
