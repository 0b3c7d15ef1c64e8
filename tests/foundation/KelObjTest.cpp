/*
 * Checks the typed views over KelObj values: scalars, strings, dictionaries, arrays and streams,
 * plus the free dictionary functions, the ordering used for set keys, and destroy and revert.
 * Objects are made through kd_ on a scratch document or read from small built files, then wrapped
 * in the view under test. Two notions of sameness are kept apart: operator== asks the host, while
 * sameWords and miKelObjLess go by the words of the value. Raises are injected by table and slot
 * number to show that a view throws, leaves its value alone and leaks neither frames nor blocks.
 */
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ObjectsTestSupport.h"
#include "hft/BTExtra.h"
#include "hft/CoreTool.h"

namespace {

using qormtest::kInjected;
using qormtest::sameWords;
using qormtest::thrownCode;

class KelObjTest : public qormtest::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    doc_ = scratch();
    kd_ = kelDoc(doc_);
  }
  PDDoc* doc_ = nullptr;
  CKelDoc kd_;
};

// The PDF text bytes of a host text (and the text destroyed).
std::string takeText(BTText* text) {
  std::string s;
  char* bytes = nullptr;
  int32_t n = 0;
  // Host calls run inside a frame so that a raise becomes a failed expectation. The copied bytes
  // and the text are separate allocations, and both are released here, so the caller must not use
  // the text afterwards.
  EXPECT_TRUE(inHostFrame([&] { bytes = BTTextGetPDTextCopy(text, &n); }));
  if (bytes) s.assign(bytes, static_cast<size_t>(n));
  VSFree(bytes);
  EXPECT_TRUE(inHostFrame([&] { BTTextDestroy(text); }));
  return s;
}

TEST_F(KelObjTest, DefaultAndClearedValuesAreTheNullObject) {
  CKelObj o;
  EXPECT_EQ(o.getType(), kKelNull);
  CKelObj n = kd_.newInteger(7, false);
  EXPECT_EQ(n.getType(), kKelInteger);
  n.clear();
  EXPECT_EQ(n.getType(), kKelNull);
  EXPECT_TRUE(sameWords(n, KelNewNull()));
  // A copy names the same object.
  CKelObj d = kd_.newDict(1, true);
  CKelObj copy = d;
  EXPECT_TRUE(sameWords(copy, d));
  EXPECT_TRUE(copy == d);
  // Made before the object table is there: the documented null value, no call.
  HostTable saved = gKelHFT;
  // With no table there is nothing to call, so the default constructor has to fall back on the
  // fixed pair {0, 0}. The table is put back before the checks, which need the host again.
  gKelHFT = nullptr;
  CKelObj early;
  gKelHFT = saved;
  EXPECT_TRUE(sameWords(early, KelObj{0, 0}));
  EXPECT_EQ(early.getType(), kKelNull);
}

TEST_F(KelObjTest, ScalarViewsAnswerTheirValues) {
  EXPECT_EQ(CKelInteger(kd_.newInteger(-42, false)).value(), -42);
  EXPECT_EQ(CKelFixed(kd_.newFixed(0x18000, false)).value(), 0x18000);
  EXPECT_TRUE(CKelBoolean(kd_.newBoolean(true, false)).value());
  EXPECT_FALSE(CKelBoolean(kd_.newBoolean(false, false)).value());
  EXPECT_EQ(CKelName(kd_.newName(atom("Figure"), false)).value(), atom("Figure"));
  // Scalars compare by value, dictionaries by identity.
  EXPECT_TRUE(kd_.newInteger(5, false) == kd_.newInteger(5, false));
  EXPECT_FALSE(kd_.newInteger(5, false) == kd_.newInteger(6, false));
  EXPECT_FALSE(kd_.newDict(0, false) == kd_.newDict(0, false));
  EXPECT_TRUE(kd_.newDict(0, true).isIndirect());
  EXPECT_FALSE(kd_.newDict(0, false).isIndirect());
  EXPECT_EQ(kd_.newArray(0, false).getKelDoc(), kd_.kelDoc());
}

TEST_F(KelObjTest, DictionaryOperations) {
  CKelDict d = kd_.newDict(2, false);
  const BTAtom key = atom("Key");
  EXPECT_FALSE(d.known(key));
  // A missing key is no error: get answers with the null object, so known is what tells absence
  // for certain.
  EXPECT_EQ(d.get(key).getType(), kKelNull);
  d.put(key, kd_.newInteger(3, false));
  EXPECT_TRUE(d.known(key));
  EXPECT_EQ(CKelInteger(d.get(key)).value(), 3);
  d.remove(key);
  EXPECT_FALSE(d.known(key));
}

// The array goes from [1, 3] to [1, 2, 3] by inserting before index 1, to [1, 20, 3] by put, to
// [20, 3] by removeNth(0), and to [3] by remove. The last step matches by value, since the 20
// passed in is a newly made object.
TEST_F(KelObjTest, ArrayOperations) {
  CKelArray a = kd_.newArray(4, false);
  a.insert(0, kd_.newInteger(1, false));
  a.insert(1, kd_.newInteger(3, false));
  a.insert(1, kd_.newInteger(2, false));  // before the index
  ASSERT_EQ(a.size(), 3);
  EXPECT_EQ(CKelInteger(a.get(1)).value(), 2);
  a.put(1, kd_.newInteger(20, false));
  EXPECT_EQ(CKelInteger(a.get(1)).value(), 20);
  a.removeNth(0);
  EXPECT_EQ(CKelInteger(a.get(0)).value(), 20);
  a.remove(kd_.newInteger(20, false));
  ASSERT_EQ(a.size(), 1);
  EXPECT_EQ(CKelInteger(a.get(0)).value(), 3);
  // Index 5 is past the single element left, and reading it gives the null object instead of an
  // exception.
  EXPECT_EQ(a.get(5).getType(), kKelNull);
}

TEST_F(KelObjTest, StringViews) {
  CKelString inner = kd_.newString("a\0b", 3, false, false);
  long n = -1;
  const char* bytes = inner.value(&n);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(std::memcmp(bytes, "a\0b", 3), 0);
  EXPECT_EQ(inner.stringValue(), "a");  // up to the NUL

  // A view does not check the type when it is built, so an integer can sit behind CKelString. Its
  // reads must then answer null and length 0, and n starts at -1 to show that the length really is
  // written.
  CKelString notString = kd_.newInteger(9, false);
  n = -1;
  EXPECT_EQ(notString.value(&n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(notString.value(nullptr), nullptr);
  EXPECT_EQ(notString.stringValue(), "");

  EXPECT_EQ(notString.getNewBTText(), nullptr);
  // A non-string and an empty string both give null rather than an empty text, so callers have to
  // test the result before using it.
  EXPECT_EQ(CKelString(kd_.newString("", 0, false, false)).getNewBTText(), nullptr);
  BTText* t = CKelString(kd_.newString("Hello", false, false)).getNewBTText();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(takeText(t), "Hello");
}

// ---- the dictionary functions ----

TEST_F(KelObjTest, DictionaryFunctionsOverEveryShape) {
  const BTAtom key = atom("Key");
  const BTAtom figure = atom("Figure");
  struct Case {
    const char* name;
    KelObj dict;
    bool known;
    BTAtom name_;
    bool nonEmpty;
  };
  CKelDict withName = kd_.newDict(1, false);
  withName.put(key, kd_.newName(figure, false));
  CKelDict withString = kd_.newDict(1, false);
  withString.put(key, kd_.newString("text", false, false));
  CKelDict withEmpty = kd_.newDict(1, false);
  withEmpty.put(key, kd_.newString("", 0, false, false));
  CKelDict without = kd_.newDict(1, false);
  CKelArray array = kd_.newArray(1, false);
  array.insert(0, kd_.newName(figure, false));
  const std::vector<Case> cases = {
      {"null object", KelNewNull(), false, kNullAtom, false},
      {"array", array, false, kNullAtom, false},
      {"missing key", without, false, kNullAtom, false},
      {"name entry", withName, true, figure, false},
      {"string entry", withString, true, kNullAtom, true},
      {"empty string", withEmpty, true, kNullAtom, false},
  };
  // An integer that no row stores serves as a marker: if out still has its words after the call,
  // the function did not write to it.
  const KelObj sentinel = kd_.newInteger(77, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KelObj out = sentinel;
    bool raw = false;
    // The _RAISE form lets a host raise escape and therefore needs a frame around it; the _THROW
    // form below is called directly because it reports failure as a C++ exception.
    ASSERT_TRUE(inHostFrame([&] { raw = KelDictGetIfKnown_RAISE(c.dict, key, &out); }));
    EXPECT_EQ(raw, c.known);
    EXPECT_EQ(sameWords(out, sentinel), !c.known);  // untouched when false

    out = sentinel;
    EXPECT_EQ(KelDictGetIfKnown_THROW(c.dict, key, &out), c.known);
    EXPECT_EQ(sameWords(out, sentinel), !c.known);
    if (c.known) {
      EXPECT_TRUE(sameWords(out, CKelDict(c.dict).get(key)));
    }

    BTAtom a = 0;
    ASSERT_TRUE(inHostFrame([&] { a = KelDictGetName_RAISE(c.dict, key); }));
    EXPECT_EQ(a, c.name_);
    // A string under the key gives kNullAtom, the same answer as a missing key, so this result
    // alone cannot tell the two apart.
    EXPECT_EQ(KelDictGetName_THROW(c.dict, key), c.name_);

    out = sentinel;
    EXPECT_EQ(KelDictGetNonEmptyString_SAFE(c.dict, key, &out), c.nonEmpty);
    // out holds the entry whenever the key is known, also for the empty string.
    EXPECT_EQ(sameWords(out, sentinel), !c.known);
  }
}

TEST_F(KelObjTest, NonEmptyStringGivesFalseOnARaise) {
  const BTAtom key = atom("Key");
  CKelDict d = kd_.newDict(1, false);
  d.put(key, kd_.newString("text", false, false));
  // Slot 20 reads the string's bytes, so the raise comes after the key has been found. The _SAFE
  // form turns it into false instead of throwing.
  host::injectRaise("Kel", 20, kInjected);
  KelObj out = KelNewNull();
  EXPECT_FALSE(KelDictGetNonEmptyString_SAFE(d, key, &out));
  // A null out is allowed when only the presence of the key matters.
  EXPECT_EQ(KelDictGetIfKnown_THROW(d, key, nullptr), true);
}

// ---- streams ----

TEST_F(KelObjTest, StreamViewReadsDictionaryAndData) {
  host::testpdf::TestPdfBuilder b;
  int s = b.addStream("/Kind /Sample", "stream data");
  b.catalogEntries("/S " + b.ref(s));
  PDDoc* doc = open(b.bytes());
  CKelStream stream = at(catalog(doc), "S");
  ASSERT_EQ(stream.getType(), kKelStream);
  EXPECT_EQ(stream.length(), 11);
  EXPECT_EQ(CKelName(stream.dict().get(atom("Kind"))).value(), atom("Sample"));
  EXPECT_EQ(CKelName(stream.get(atom("Kind"))).value(), atom("Sample"));
  // Putting through the stream changes the stream's own dictionary, as the lookup through dict()
  // on the next line shows.
  stream.put(atom("Extra"), KelObj(CKelDoc(stream).newInteger(1, false)));
  EXPECT_TRUE(stream.dict().known(atom("Extra")));

  CBTStm data = stream.openStream(2);
  ASSERT_TRUE(data.isOpen());
  char buf[64] = {};
  int32_t total = 0;
  // Eleven bytes read four at a time arrive as 4, 4 and 3, and the following 0 ends the loop; buf
  // + total appends each piece behind the last.
  for (int32_t got; (got = data.read(buf + total, 1, 4)) > 0;) total += got;
  data.close();
  EXPECT_EQ(std::string(buf, static_cast<size_t>(total)), "stream data");
  EXPECT_EQ(host::docs::openStreams(), 0);
}

// Held in a global because the replacement for slot 31 is a plain function and cannot capture the
// object it should return.
KelObj gFakeDict;
KelObj fakeStreamDict(KelObj) { return gFakeDict; }

TEST_F(KelObjTest, StreamWhoseDictionaryIsNoDictionaryThrowsCodeOne) {
  gFakeDict = kd_.newInteger(1, false);
  host::setSlotProc("Kel", 31, reinterpret_cast<HostProc>(&fakeStreamDict));
  // The view wraps a dictionary, which does not matter here: slot 31 is replaced and answers with
  // an integer. dict() has to check the type of what it receives and throw code 1 rather than hand
  // out a dictionary view of an integer.
  CKelStream s = kd_.newDict(0, false);
  EXPECT_EQ(thrownCode([&] { s.dict(); }), 1);
}

// ---- order ----

TEST_F(KelObjTest, ObjectOrderIsByWordsUnsigned) {
  miKelObjLess less;
  const KelObj a{1, 2}, a2{1, 2}, b{1, 3}, big{0xFFFFFFFFu, 0}, small{2, 0xFFFFFFFFu};
  EXPECT_FALSE(less(a, a2));
  EXPECT_FALSE(less(a2, a));
  EXPECT_TRUE(less(a, b));
  // The first word decides, 2 against 0xFFFFFFFF, and the second is not needed. Compared as signed
  // numbers, 0xFFFFFFFF would be -1 and the order would flip.
  EXPECT_TRUE(less(small, big));
  EXPECT_FALSE(less(big, small));
  std::set<KelObj, miKelObjLess> keys{a, a2, b, big, small};
  // Five values go in and four keys remain, since a and a2 have equal words.
  EXPECT_EQ(keys.size(), 4u);
  // Equal scalars made twice are different objects, hence different keys,
  // even though the host's equality calls them equal.
  CKelObj i1 = kd_.newInteger(5, true), i2 = kd_.newInteger(5, true);
  EXPECT_TRUE(i1 == i2);
  EXPECT_TRUE(less(i1, i2) || less(i2, i1));
}

// ---- destroy and revert ----

TEST_F(KelObjTest, DestroyClearsTheValueUnlessTheHostRaises) {
  CKelObj o = kd_.newDict(0, true);
  host::injectRaise("Kel", 15, kInjected);
  const KelObj before = o;
  EXPECT_EQ(thrownCode([&] { o.destroy(); }), kInjected);
  // The object still exists after a failed destroy, so the value must go on naming it. That is
  // what lets the second destroy, with the injected raise used up, finish the job.
  EXPECT_TRUE(sameWords(o, before));
  o.destroy();
  EXPECT_EQ(o.getType(), kKelNull);
}

int gReverts = 0;
void countingRevert(KelObj*) { ++gReverts; }

TEST_F(KelObjTest, RevertDoesNothingWithoutTheToolTable) {
  gReverts = 0;
  // The counter replaces the revert slot, so gReverts shows whether the call got through to the
  // host.
  host::setSlotProc("CoreTool", 2, reinterpret_cast<HostProc>(&countingRevert));
  CKelObj o = kd_.newDict(0, false);
  HostTable saved = gCoreToolHFT;
  gCoreToolHFT = nullptr;
  // With a null table revert skips the call but still returns the object itself, so chained calls
  // keep working. Once the table is back, the same call counts 1.
  EXPECT_EQ(&o.revert(), &o);
  gCoreToolHFT = saved;
  EXPECT_EQ(gReverts, 0);
  o.revert();
  EXPECT_EQ(gReverts, 1);
}

TEST_F(KelObjTest, RevertThroughTheHostKeepsTheValue) {
  CKelObj o = kd_.newDict(0, true);
  const KelObj before = o;
  const long calls = host::callCount("CoreTool", 2);
  // Reverting returns the same object with the same words, so copies held elsewhere still compare
  // equal to it.
  EXPECT_EQ(&o.revert(), &o);
  EXPECT_EQ(host::callCount("CoreTool", 2), calls + 1);
  EXPECT_TRUE(sameWords(o, before));
  host::injectRaise("CoreTool", 2, kInjected);
  EXPECT_EQ(thrownCode([&] { o.revert(); }), kInjected);
  EXPECT_TRUE(sameWords(o, before));
}

// ---- every view operation under a raise ----

struct RaiseCase {
  const char* name;
  int sel;  // Kel slot that raises
  std::function<void(CKelDoc&)> call;
};

TEST_F(KelObjTest, EveryOperationTurnsARaiseIntoBtraiseError) {
  const BTAtom key = atom("Key");
  CKelDict d = kd_.newDict(1, false);
  d.put(key, kd_.newString("abc", false, false));
  CKelArray a = kd_.newArray(1, false);
  a.insert(0, kd_.newInteger(1, false));
  CKelString s = kd_.newString("abc", false, false);
  host::testpdf::TestPdfBuilder b;
  int sn = b.addStream("", "xyz");
  b.catalogEntries("/S " + b.ref(sn));
  CKelStream st = at(catalog(open(b.bytes())), "S");

  // The slot in a row is the last call the operation needs, not always its first: "integer"
  // fetches the element normally and raises at 16. The stream's put and get use slots 22 and 21,
  // the same as the dictionary's, because they work on the stream's dictionary. Both stringValue
  // and getNewBTText go through 57, while value uses 20.
  const std::vector<RaiseCase> cases = {
      {"getType", 2, [&](CKelDoc&) { d.getType(); }},
      {"==", 1, [&](CKelDoc&) { (void)(d == a); }},
      {"isIndirect", 3, [&](CKelDoc&) { d.isIndirect(); }},
      {"getKelDoc", 5, [&](CKelDoc&) { d.getKelDoc(); }},
      {"dict put", 22, [&](CKelDoc&) { d.put(key, a); }},
      {"dict get", 21, [&](CKelDoc&) { d.get(key); }},
      {"dict known", 24, [&](CKelDoc&) { d.known(key); }},
      {"dict remove", 23, [&](CKelDoc&) { d.remove(key); }},
      {"array get", 25, [&](CKelDoc&) { a.get(0); }},
      {"array size", 29, [&](CKelDoc&) { a.size(); }},
      {"array insert", 27, [&](CKelDoc&) { a.insert(0, a); }},
      {"array put", 26, [&](CKelDoc&) { a.put(0, a); }},
      {"array removeNth", 52, [&](CKelDoc&) { a.removeNth(0); }},
      {"array remove", 28, [&](CKelDoc&) { a.remove(a); }},
      {"integer", 16, [&](CKelDoc&) { CKelInteger(a.get(0)).value(); }},
      {"fixed", 17, [&](CKelDoc&) { CKelFixed(a.get(0)).value(); }},
      {"name", 19, [&](CKelDoc& k) { CKelName(k.newName(key, false)).value(); }},
      {"string value", 20, [&](CKelDoc&) { s.value(nullptr); }},
      {"stringValue", 57, [&](CKelDoc&) { s.stringValue(); }},
      {"getNewBTText", 57, [&](CKelDoc&) { s.getNewBTText(); }},
      {"stream length", 30, [&](CKelDoc&) { st.length(); }},
      {"stream dict", 31, [&](CKelDoc&) { st.dict(); }},
      {"stream put", 22, [&](CKelDoc&) { st.put(key, a); }},
      {"stream get", 21, [&](CKelDoc&) { st.get(key); }},
      {"openStream", 32, [&](CKelDoc&) { st.openStream(2); }},
      {"destroy", 15, [&](CKelDoc& k) { k.newDict(0, true).destroy(); }},
      {"dict THROW", 24, [&](CKelDoc&) { KelDictGetIfKnown_THROW(d, key, nullptr); }},
      {"name THROW", 21, [&](CKelDoc&) { KelDictGetName_THROW(d, key); }},
  };
  for (const RaiseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int depth = host::frameDepth();
    const long blocks = host::liveBlocks();
    // Cleared before and after each row, so an injection that was not reached cannot fire in a
    // later row or in the checks.
    host::clearInjections();
    host::injectRaise("Kel", c.sel, kInjected);
    EXPECT_EQ(thrownCode([&] { c.call(kd_); }), kInjected);
    host::clearInjections();
    EXPECT_EQ(host::frameDepth(), depth);
    // Equal block counts show that a raise part way through leaves no copied string bytes behind.
    EXPECT_EQ(host::liveBlocks(), blocks);
  }
  // The text made from a string's copy: a raise while making it frees the copy.
  host::injectRaise("BTExtra", 11, kInjected);
  const long blocks = host::liveBlocks();
  EXPECT_EQ(thrownCode([&] { s.getNewBTText(); }), kInjected);
  EXPECT_EQ(host::liveBlocks(), blocks);
}

// ---- canonical values ----

TEST_F(KelObjTest, OneObjectGivesOneValueWhateverTheRoad) {
  PDDoc* doc = open(host::testpdf::taggedSample());
  CKelObj root = at(catalog(doc), "StructTreeRoot");
  CKelObj document = item(at(root, "K"), 0);
  CKelObj pa = item(at(document, "K"), 0);
  CKelObj link = item(at(document, "K"), 2);
  CKelObj pg = at(pa, "Pg");

  PDPage* page = nullptr;
  KelObj pageDict{};
  // The dictionary value is taken while the page is held and used after the release; it names an
  // object of the document, which stays open.
  ASSERT_TRUE(inHostFrame([&] {
    page = PDDocAcquirePage(doc, 0);
    pageDict = PDPageGetKelObj(page);
    PDPageRelease(page);
  }));
  // The page entry of a structure element and the page's own dictionary have to agree word for
  // word, or the same page would count as two keys.
  EXPECT_TRUE(sameWords(pg, pageDict));

  CKelObj objr = item(at(link, "K"), 1);
  CKelObj viaObj = at(objr, "Obj");
  CKelObj viaAnnots = item(at(pageDict, "Annots"), 0);
  // Again two roads to one object: the Obj entry of the link's second kid and the first entry of
  // the page's Annots array.
  EXPECT_TRUE(sameWords(viaObj, viaAnnots));
  miKelObjLess less;
  // Neither is less than the other, which a std::set or std::map with this order takes as the same
  // key.
  EXPECT_FALSE(less(viaObj, viaAnnots) || less(viaAnnots, viaObj));
}

}  // namespace
