/*
 * Exercises the CKelDoc wrapper against the test host: making objects, creating and closing
 * documents, reading document parts, formatting dates, counting revisions and moving stream data.
 * SetUp binds kd_ to a scratch document, and the tests work through it or through a CKelDoc of
 * their own. Host behaviour is steered by table name and slot number: callCount shows whether a
 * call was made, injectRaise makes a slot raise, and setSlotProc swaps in a local function. Live
 * block, open stream and frame counts taken before and after show that failures release what was
 * acquired.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ObjectsTestSupport.h"
#include "hft/BTExtra.h"

namespace {

using qormtest::kInjected;
using qormtest::sameWords;
using qormtest::thrownCode;

class KelDocTest : public qormtest::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    doc_ = scratch();
    kd_ = kelDoc(doc_);
  }
  // The bytes of a string object.
  static std::string bytesOf(const KelObj& s) {
    long n = 0;
    // The length comes from the view, not from a terminator, so embedded 0 bytes survive; a null
    // pointer gives an empty result.
    const char* p = CKelString(s).value(&n);
    return p ? std::string(p, static_cast<size_t>(n)) : std::string();
  }
  PDDoc* doc_ = nullptr;
  CKelDoc kd_;
};

TEST_F(KelDocTest, EveryFactoryMakesItsTypeDirectOrIndirect) {
  struct Case {
    const char* name;
    int32_t type;
    std::function<CKelObj(bool)> make;
  };
  const std::vector<Case> cases = {
      {"dict", kKelDict, [&](bool i) { return CKelObj(kd_.newDict(2, i)); }},
      {"array", kKelArray, [&](bool i) { return CKelObj(kd_.newArray(2, i)); }},
      {"name", kKelName, [&](bool i) { return CKelObj(kd_.newName(atom("N"), i)); }},
      {"integer", kKelInteger, [&](bool i) { return CKelObj(kd_.newInteger(3, i)); }},
      {"fixed", kKelFixed, [&](bool i) { return CKelObj(kd_.newFixed(0x8000, i)); }},
      {"boolean", kKelBoolean, [&](bool i) { return CKelObj(kd_.newBoolean(true, i)); }},
      {"string", kKelString, [&](bool i) { return CKelObj(kd_.newString("s", 1, i, false)); }},
  };
  for (const Case& c : cases) {
    for (bool indirect : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (indirect ? " indirect" : " direct"));
      CKelObj o = c.make(indirect);
      EXPECT_EQ(o.getType(), c.type);
      EXPECT_EQ(o.isIndirect(), indirect);
      EXPECT_EQ(o.getKelDoc(), kd_.kelDoc());
    }
  }
  // The way back works too: a CKelDoc built from an object finds that object's document, even for
  // a direct dictionary.
  EXPECT_EQ(CKelDoc(kd_.newDict(0, false)).kelDoc(), kd_.kelDoc());
}

TEST_F(KelDocTest, StringFormsKeepTheirBytes) {
  EXPECT_EQ(bytesOf(kd_.newString("a\0b", 3, false, false)), std::string("a\0b", 3));
  EXPECT_EQ(bytesOf(kd_.newString("plain", false, false)), "plain");
  // The cast picks the overload: a bare nullptr would fit both the char and the BTText form. A
  // null pointer still makes a string object, not the null object.
  EXPECT_EQ(CKelObj(kd_.newString(static_cast<const char*>(nullptr), false, false)).getType(), kKelString);
  // FE FF bytes end at the first 00 00 pair, not at the first 0 byte.
  const char ucs[] = "\xFE\xFF\x00"
                     "A\x00\x00\x00"
                     "B";
  // Read in pairs, the bytes are FE FF, 00 41, 00 00, so four bytes are kept and the B is dropped.
  // The literal is split before the A because A is a hex digit and would otherwise become part of
  // the \x00 escape.
  EXPECT_EQ(bytesOf(kd_.newString(ucs, false, false)), std::string("\xFE\xFF\x00" "A", 4));

  const long flags = host::callCount("Kel", 48);
  kd_.newString("x", false, false);
  EXPECT_EQ(host::callCount("Kel", 48), flags);  // the flag call only when asked for
  EXPECT_EQ(bytesOf(kd_.newString("flagged", true, true)), "flagged");
  EXPECT_EQ(host::callCount("Kel", 48), flags + 1);

  CKelString empty = kd_.newString(static_cast<const BTText*>(nullptr), false, false);
  EXPECT_EQ(empty.getType(), kKelString);
  EXPECT_EQ(bytesOf(empty), "");

  BTText* text = nullptr;
  ASSERT_TRUE(inHostFrame([&] { text = BTTextNewFromPDText("abc"); }));
  const long blocks = host::liveBlocks();
  EXPECT_EQ(bytesOf(kd_.newString(text, true, false)), "abc");
  EXPECT_EQ(host::liveBlocks(), blocks);  // the text's bytes are freed
  // Slot 11 makes the string object, so the raise comes when the bytes have already been taken
  // from the text; the block count proves they are freed on this path as well.
  host::injectRaise("Kel", 11, kInjected);
  EXPECT_EQ(thrownCode([&] { kd_.newString(text, false, false); }), kInjected);
  EXPECT_EQ(host::liveBlocks(), blocks);
  ASSERT_TRUE(inHostFrame([&] { BTTextDestroy(text); }));
}

TEST_F(KelDocTest, CreateAndClose) {
  CKelDoc d;
  const long creates = host::callCount("Kel", 40);
  d.create(0);
  KelDoc* first = d.kelDoc();
  ASSERT_NE(first, nullptr);
  // A wrapper that already holds a document refuses to create another. The refusal comes before
  // the host is asked, which is why slot 40 has been called just once, and the first document
  // stays in place.
  try {
    d.create(0);
    FAIL() << "a second create must fail";
  } catch (const general_error& e) {
    EXPECT_EQ(e.errorId(), IDS_ErrParameter);
  }
  EXPECT_EQ(d.kelDoc(), first);
  EXPECT_EQ(host::callCount("Kel", 40), creates + 1);
  EXPECT_EQ(CKelString(d.newString("x", true, false)).getType(), kKelString);

  // An injected raise is used up by the call it hits, so the close further down succeeds without
  // clearInjections.
  host::injectRaise("Kel", 39, kInjected);
  EXPECT_EQ(thrownCode([&] { d.close(); }), kInjected);
  EXPECT_EQ(d.kelDoc(), first);  // kept when the host raises
  d.close();
  EXPECT_EQ(d.kelDoc(), nullptr);

  const long closes = host::callCount("Kel", 39);
  CKelDoc none;
  none.close();
  // Closing a wrapper without a document returns before it reaches the host.
  EXPECT_EQ(host::callCount("Kel", 39), closes);
}

// Takes the place of the host's create slot and reports failure by returning null, without a
// raise.
KelDoc* noDoc(uint32_t) { return nullptr; }

TEST_F(KelDocTest, CreateFailsWhenTheHostMakesNoDocument) {
  host::setSlotProc("Kel", 40, reinterpret_cast<HostProc>(&noDoc));
  CKelDoc d;
  try {
    d.create(0);
    FAIL() << "no document";
  } catch (const general_error& e) {
    EXPECT_EQ(e.errorId(), IDS_ErrKelDocCreate);
  }
  EXPECT_EQ(d.kelDoc(), nullptr);
}

TEST_F(KelDocTest, DocumentParts) {
  EXPECT_EQ(kd_.getPDDoc(), doc_);
  // getPDDoc answers a raise with null, while getRoot below passes the same kind of failure on as
  // an exception.
  host::injectRaise("PDModel", 310, kInjected);
  EXPECT_EQ(kd_.getPDDoc(), nullptr);  // nothing thrown
  EXPECT_EQ(kd_.getRoot().getType(), kKelDict);
  EXPECT_TRUE(sameWords(kd_.getRoot(), catalog(doc_)));
  kd_.getInfoDict();  // a scratch document may have none
  kd_.setDirty(true);
  kd_.setDirty(false);
  host::injectRaise("Kel", 34, kInjected);
  EXPECT_EQ(thrownCode([&] { kd_.getRoot(); }), kInjected);
}

TEST_F(KelDocTest, DateStringsMakeAndDestroyOnlyTheirOwnDate) {
  const long made = host::callCount("BTExtra", 98);
  const long destroyed = host::callCount("BTExtra", 102);
  const long blocks = host::liveBlocks();
  CKelString now = kd_.newDateString(nullptr, false);
  // A null date means the current time: the wrapper makes a time object, formats it and destroys
  // it, so both counters move by one and no block is left over.
  EXPECT_EQ(bytesOf(now).substr(0, 2), "D:");
  EXPECT_EQ(host::callCount("BTExtra", 98), made + 1);
  EXPECT_EQ(host::callCount("BTExtra", 102), destroyed + 1);
  EXPECT_EQ(host::liveBlocks(), blocks);

  HostTimeObj* date = nullptr;
  ASSERT_TRUE(inHostFrame([&] {
    date = BTTimeNew();
    BTTimeSetCurrent(date);
  }));
  CKelString given = kd_.newDateString(date, true);
  EXPECT_EQ(given.getType(), kKelString);
  EXPECT_TRUE(given.isIndirect());
  EXPECT_EQ(host::callCount("BTExtra", 102), destroyed + 1);  // not the caller's date

  // A raise while making the string still frees the text and the own date.
  host::injectRaise("Kel", 11, kInjected);
  EXPECT_EQ(thrownCode([&] { kd_.newDateString(nullptr, false); }), kInjected);
  // One more destroy than before: the temporary date is released although the string was never
  // made.
  EXPECT_EQ(host::callCount("BTExtra", 102), destroyed + 2);
  EXPECT_EQ(host::liveBlocks(), blocks);
  ASSERT_TRUE(inHostFrame([&] { BTTimeDestroy(date); }));
}

// ---- revisions ----

std::vector<int32_t> gMarks;
// Plays the host's enumerator: it hands the marks to proc in list order and stops once proc
// returns false. The marks sit in a global because a slot takes a plain function pointer, which
// cannot capture anything.
void scriptedMarks(KelDoc*, KelDocEOFProc proc, void* data) {
  for (int32_t p : gMarks)
    if (!proc(p, data)) break;
}

TEST_F(KelDocTest, CountRevisions) {
  host::setSlotProc("Kel", 47, reinterpret_cast<HostProc>(&scriptedMarks));
  struct Case {
    std::vector<int32_t> marks;
    int32_t position;
    int32_t result;
    int32_t total;
    int32_t largest;
  };
  const std::vector<Case> cases = {
      {{900, 500, 100}, 0, 3, 3, 900},     // the number of revisions
      {{900, 500, 100}, -5, 3, 3, 900},
      {{900, 500, 100}, 100, 1, 3, 900},   // the first revision
      {{900, 500, 100}, 500, 2, 3, 900},
      {{900, 500, 100}, 501, 2, 3, 900},   // within one byte
      {{900, 500, 100}, 899, 3, 3, 900},
      {{900, 500, 100}, 300, -1, 3, 900},  // no mark there
      {{500, 900, 100}, 0, 2, 2, 900},     // out of order: not counted
      {{}, 0, 0, 0, 0},
  };
  // Marks arrive newest first, while revisions are numbered from the oldest. With 900, 500, 100,
  // position 500 is revision 2, and 899 matches 900 with one byte of slack and gives 3. Zero or a
  // negative position asks for the number of revisions, and a position near no mark gives -1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    gMarks = c.marks;
    // The -7 shows whether the outputs were written: they are filled even when the result is -1 or
    // there are no marks.
    int32_t total = -7, largest = -7;
    EXPECT_EQ(kd_.countRevs(c.position, &total, &largest), c.result);
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(largest, c.largest);
    EXPECT_EQ(kd_.countRevs(c.position, nullptr, nullptr), c.result);
  }
  const long calls = host::callCount("Kel", 47);
  CKelDoc none;
  int32_t total = -7, largest = -7;
  // Without a document the answer is also -1, but here the outputs keep their -7 and the host is
  // not called.
  EXPECT_EQ(none.countRevs(0, &total, &largest), -1);
  EXPECT_EQ(total, -7);
  EXPECT_EQ(largest, -7);
  EXPECT_EQ(host::callCount("Kel", 47), calls);
}

TEST_F(KelDocTest, CountRevisionsOfARealFile) {
  PDDoc* doc = open(host::testpdf::plainSample());
  int32_t total = 0, largest = 0;
  EXPECT_EQ(kelDoc(doc).countRevs(0, &total, &largest), 1);
  EXPECT_EQ(total, 1);
  EXPECT_GT(largest, 0);
}

// ---- read streams ----

TEST_F(KelDocTest, ReadStreamOverMemory) {
  CBTStm closed;
  char buf[16];
  const long reads = host::callCount("VellSupport", 43);
  EXPECT_EQ(closed.read(buf, 1, 16), 0);
  EXPECT_EQ(host::callCount("VellSupport", 43), reads);
  closed.close();

  const char data[] = "0123456789";
  CBTStm s(data, 10);
  EXPECT_EQ(host::docs::openStreams(), 1);
  // A second init closes the first stream instead of leaking it.
  s.init(data + 5, 5);
  EXPECT_EQ(host::docs::openStreams(), 1);
  std::string got;
  // Five bytes read three at a time come as 3, then 2, then 0, which ends the loop. Starting at
  // "5" also proves that the second init replaced the first source.
  for (int32_t n; (n = s.read(buf, 1, 3)) > 0;) got.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(got, "56789");
  s.close();
  EXPECT_FALSE(s.isOpen());
  EXPECT_EQ(host::docs::openStreams(), 0);
  s.close();  // closed twice: nothing happens
}

TEST_F(KelDocTest, NewStreamFromAReadStream) {
  const char data[] = "q 1 0 0 1 0 0 cm Q";
  CBTStm in(data, static_cast<int32_t>(std::strlen(data)));
  CKelStream s = kd_.newStream(in, kd_.newDict(0, false), KelNewNull(), static_cast<int32_t>(std::strlen(data)), 0,
                               false);
  // The source is closed before the new stream is read, so the 18 bytes must already be held by
  // the document.
  in.close();
  ASSERT_EQ(s.getType(), kKelStream);
  EXPECT_TRUE(s.isIndirect());
  CBTStm out = s.openStream(2);
  char buf[64];
  std::string got;
  for (int32_t n; (n = out.read(buf, 1, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  out.close();
  EXPECT_EQ(got, data);
}

TEST_F(KelDocTest, FactoriesTurnARaiseIntoBtraiseError) {
  struct Case {
    const char* name;
    int sel;
    std::function<void()> call;
  };
  const std::vector<Case> cases = {
      {"dict", 13, [&] { kd_.newDict(1, false); }},
      {"array", 12, [&] { kd_.newArray(1, false); }},
      {"name", 10, [&] { kd_.newName(atom("N"), false); }},
      {"integer", 7, [&] { kd_.newInteger(1, false); }},
      {"fixed", 8, [&] { kd_.newFixed(1, false); }},
      {"boolean", 9, [&] { kd_.newBoolean(true, false); }},
      {"string", 11, [&] { kd_.newString("x", false, false); }},
      {"info", 35, [&] { kd_.getInfoDict(); }},
      {"dirty", 42, [&] { kd_.setDirty(true); }},
      {"of object", 5, [&] { CKelDoc d(CKelObj(kd_.newDict(0, false))); }},
  };
  // Each row names the slot that raises. In "of object" the dictionary is made normally through
  // slot 13, and the raise then hits slot 5 inside the CKelDoc constructor.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int depth = host::frameDepth();
    host::clearInjections();
    host::injectRaise("Kel", c.sel, kInjected);
    EXPECT_EQ(thrownCode(c.call), kInjected);
    host::clearInjections();
    // An equal depth means the frame pushed for the call was popped although it ended in an
    // exception; a leftover frame would catch a later raise.
    EXPECT_EQ(host::frameDepth(), depth);
    EXPECT_EQ(kd_.kelDoc(), kelDoc(doc_).kelDoc());
  }
}

}  // namespace
