// The host's start-up services, called through their slots as a plug-in would.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "host/Client.h"
#include "host/Host.h"
#include "host/startup/StartupHost.h"
#include "host/text/HostText.h"
#include "hft/Forms.h"
#include "hft/StructLib.h"
#include "hft/VellSupport.h"
#include "hft/VellView.h"
#include "hft/VellViewSorvel.h"
#include "hft/VellViewUserInterface.h"

namespace {

// Reads the entry without asking for a version or checking the table, so the table has to be
// present and Fn has to fit the slot at sel.
template <class Fn>
Fn slot(const char* table, int sel) {
  return reinterpret_cast<Fn>(host::table(table)[sel]);
}

// The depth must be exactly 0 after each test, as raises are caught by host::client::call, which
// leaves no frame behind. Live blocks are not compared here.
class StartupHost : public ::testing::Test {
 protected:
  void SetUp() override { host::reset(); }
  void TearDown() override { EXPECT_EQ(host::frameDepth(), 0); }
};

// Registering a key a second time gives its first code again but is still logged, so three calls
// leave three registrations for two codes.
TEST_F(StartupHost, ErrorRegistryGivesOneCodePerKeyClearOfTheFixedCodes) {
  auto reg = slot<VSRegisterErrorString_t>("VellSupport", 5);
  HostErrorCode a = 0, b = 0, again = 0;
  auto r = host::client::call([&] {
    a = reg(4, "$$$IDS_HostTestKeyA");
    b = reg(4, "$$$IDS_HostTestKeyB");
    again = reg(4, "$$$IDS_HostTestKeyA");
  });
  ASSERT_FALSE(r.raised);
  EXPECT_NE(a, b);
  EXPECT_EQ(again, a);
  // A registered code equal to one the host raises itself would leave a client unable to tell the
  // two errors apart.
  for (HostErrorCode c : {a, b}) {
    for (HostErrorCode fixed : {0, 1, 0x40000001, 0x40000003, 0x40110001}) EXPECT_NE(c, fixed);
    for (HostErrorCode own : {host::kHostErrBadObject, host::kHostErrGeneric, host::kHostErrNoMemory,
                              host::kHostErrBadArgument, host::kHostErrRange, host::kHostErrFile})
      EXPECT_NE(c, own);
  }
  EXPECT_EQ(host::errorRegistrations().size(), 3u);
  // Kept across a reset, as a plug-in's cached codes must stay valid.
  host::reset();
  EXPECT_EQ(host::registeredErrorCode("$$$IDS_HostTestKeyA"), a);
  r = host::client::call([&] { again = reg(4, "$$$IDS_HostTestKeyA"); });
  EXPECT_EQ(again, a);
  // A null key cannot be registered and raises.
  r = host::client::call([&] { reg(4, nullptr); });
  EXPECT_TRUE(r.raised);
}

TEST_F(StartupHost, MessagesFallBackToTheKeyAndStayInTheBuffer) {
  auto reg = slot<VSRegisterErrorString_t>("VellSupport", 5);
  auto msg = slot<VSGetErrorString_t>("VellSupport", 4);
  HostErrorCode code = 0;
  host::client::call([&] { code = reg(4, "$$$IDS_NotInAnyDictionary"); });
  // This program holds no dictionary, so the message is the key without "$$$".
  EXPECT_EQ(host::errorMessage(code), "IDS_NotInAnyDictionary");
  // Eight bytes hold seven characters and the terminator, so "IDS_NotInAnyDictionary" is cut to
  // "IDS_Not". The fill of 'x' exposes a missing terminator and, for the unregistered code, shows
  // that the buffer was emptied and not just left alone.
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  host::client::call([&] { msg(code, buffer, sizeof buffer); });
  EXPECT_STREQ(buffer, "IDS_Not");
  std::memset(buffer, 'x', sizeof buffer);
  host::client::call([&] { msg(0x1234567, buffer, sizeof buffer); });
  EXPECT_STREQ(buffer, "");
}

// The two slots keep separate logs: note adds a bare string to the plain alerts, while show takes
// a record and both reads and writes it.
TEST_F(StartupHost, AlertsAreRecordedAndAnswered) {
  auto note = slot<VellViewAlertNote_t>("VellView", 5);
  auto show = slot<VellViewShowAlert_t>("VellView", 370);
  host::client::call([&] { note("plain"); });
  ASSERT_EQ(host::plainAlerts().size(), 1u);
  EXPECT_EQ(host::plainAlerts()[0], "plain");
  HostAlertRec rec{};
  // The record carries its own size, which must match the layout the slot expects, as the last
  // step shows with 68.
  rec.size = sizeof rec;
  rec.message = host::text::make(u"Message");
  rec.icon = 2;
  rec.beep = 1;
  rec.button1Shown = 1;
  rec.checkBoxShown = 1;
  rec.checkBoxValue = 0;
  // Has to be set before the alert is shown. The first number comes back as the answer, and the
  // second is written to the record's check box, which starts at 0 so that the change to 1 can be
  // seen.
  host::setAlertAnswer(2, 1);
  int32_t answer = 0;
  host::client::call([&] { answer = show(&rec); });
  EXPECT_EQ(answer, 2);
  EXPECT_EQ(rec.checkBoxValue, 1);
  ASSERT_EQ(host::recordedAlerts().size(), 1u);
  EXPECT_EQ(host::recordedAlerts()[0].message, "Message");
  EXPECT_EQ(host::recordedAlerts()[0].icon, 2u);
  EXPECT_TRUE(host::recordedAlerts()[0].beep);
  EXPECT_TRUE(host::recordedAlerts()[0].buttonShown[0]);
  host::text::destroy(rec.message);
  rec.size = 68;  // a record of another layout is refused
  auto r = host::client::call([&] { show(&rec); });
  EXPECT_TRUE(r.raised);
}

TEST_F(StartupHost, PreferencesViewerDocumentsAndEncoding) {
  auto pref = slot<VellViewGetPrefInt_t>("VellView", 363);
  auto doc = slot<VellViewDocFromPDDoc_t>("VellView", 358);
  auto enc = slot<VellViewGetUIEncoding_t>("VellView", 384);
  int32_t v = 0;
  // No value is stored yet, so the caller's default of 7 comes back. The same default is passed
  // again below and must then give way to the stored value.
  host::client::call([&] { v = pref("HXPrivate", "UnixLanguageStartup", 7); });
  EXPECT_EQ(v, 7);
  host::setPrefInt("HXPrivate", "UnixLanguageStartup", host::packLanguage("DEU"));
  host::client::call([&] { v = pref("HXPrivate", "UnixLanguageStartup", 7); });
  // The first letter lands in the highest of three bytes, so "DEU" becomes 0x444555.
  EXPECT_EQ(v, ('D' << 16) | ('E' << 8) | 'U');
  // The addresses of these two ints serve as handles. Neither points to a real document, so the
  // look-up can do no more than compare them.
  int pd, hx;
  host::setViewerDoc(reinterpret_cast<PDDoc*>(&pd), reinterpret_cast<HXDoc*>(&hx));
  HXDoc* got = nullptr;
  host::client::call([&] { got = doc(reinterpret_cast<PDDoc*>(&pd)); });
  EXPECT_EQ(got, reinterpret_cast<HXDoc*>(&hx));
  host::client::call([&] { got = doc(nullptr); });
  EXPECT_EQ(got, nullptr);
  const char* e = nullptr;
  host::client::call([&] { e = enc(); });
  EXPECT_STREQ(e, host::text::kUIEncoding);
  EXPECT_TRUE(host::text::knownEncoding(e));
}

TEST_F(StartupHost, ResourceContextIsOneVariableForTheSlotsAndTheSuite) {
  auto access = slot<SVGetAccessBlock_t>("VellViewSorvel", 1);
  auto toolkit = slot<SVGetToolkit_t>("VellViewSorvel", 2);
  auto get = slot<SVGetResourceContext_t>("VellViewSorvel", 3);
  auto set = slot<SVSetResourceContext_t>("VellViewSorvel", 4);
  SVAccessBlock* block = nullptr;
  SVToolkit* tk = nullptr;
  host::client::call([&] {
    block = access();
    tk = toolkit();
  });
  ASSERT_NE(block, nullptr);
  const HostProc* suite = nullptr;
  // A suite is matched by name and version together: version 2 under the right name and version 3
  // under another name both answer 0. The suite pointer may be used only after the third call has
  // answered 1.
  EXPECT_EQ(block->acquireSuite("SV Access Suite", 2, &suite), 0);
  EXPECT_EQ(block->acquireSuite("Other Suite", 3, &suite), 0);
  ASSERT_EQ(block->acquireSuite("SV Access Suite", 3, &suite), 1);
  ASSERT_NE(suite, nullptr);
  auto current = reinterpret_cast<SVSuiteGetResourceContextProc>(suite[kSVSuiteGetResourceContext]);
  int ctx;
  void* seen = nullptr;
  // The context is set through one slot and then read three ways: by the other slot, by the
  // suite's procedure and from the host. A suite with a variable of its own would not give &ctx.
  host::client::call([&] {
    set(tk, &ctx);
    seen = get(tk);
  });
  EXPECT_EQ(seen, &ctx);
  EXPECT_EQ(current(tk), &ctx);
  EXPECT_EQ(host::currentResourceContext(), &ctx);
  EXPECT_EQ(block->releaseSuite("SV Access Suite", 3), 1);
  // Three acquires were tried and one succeeded, so the refused ones are not counted and the two
  // numbers balance.
  EXPECT_EQ(host::stringSuiteAcquires(), 1);
  EXPECT_EQ(host::stringSuiteReleases(), 1);
  host::setSuiteAccessAvailable(false);
  // block still holds the earlier pointer, so finding null shows that the slot answered and did
  // not raise.
  host::client::call([&] { block = access(); });
  EXPECT_EQ(block, nullptr);
}

TEST_F(StartupHost, UnknownContextOrKeyLeavesTheTextAlone) {
  auto getString = slot<VVUIGetString_t>("VellViewUserInterface", 536);
  BTText* t = host::text::make(u"old");
  // Neither an unknown key nor a null one may raise; if the first did, the second would not even
  // be tried. A null text is another matter and raises, as there is nothing to leave alone.
  auto r = host::client::call([&] {
    getString(nullptr, "$$$IDS_ErrFail", t);
    getString(nullptr, nullptr, t);
  });
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(host::text::units(t), u"old");
  r = host::client::call([&] { getString(nullptr, "$$$IDS_ErrFail", nullptr); });
  EXPECT_TRUE(r.raised);
  host::text::destroy(t);
}

TEST_F(StartupHost, DamagedDictionariesAreRejected) {
  std::vector<host::DictEntry> entries;
  // With its terminator the array is 22 bytes, the same ones that open the valid dictionary below.
  // What is refused here is data that ends right after them.
  const unsigned char junk[] = "ZString Binary Format";
  EXPECT_FALSE(host::parseDictionary(junk, sizeof junk, &entries));
  EXPECT_FALSE(host::parseDictionary(nullptr, 0, &entries));
  // A minimal dictionary of one entry ("K" -> "A").
  std::vector<unsigned char> d(junk, junk + 21);
  // Appends the highest byte first: u32(1) adds 0, 0, 0, 1.
  auto u32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<unsigned char>(v >> s));
  };
  d.push_back(0);
  d.insert(d.end(), {0x01, 0x05, 0});
  u32(1);
  d.push_back(0);
  u32(2);
  d.push_back(0);
  u32(1);
  u32(2);
  d.push_back(0);
  d.insert(d.end(), {0x00, 0x07, 0});
  d.insert(d.end(), {'K', 0x00, 'A', 0});
  // The whole must parse before the cuts below can prove anything, since bytes that were wrong to
  // begin with would be refused at each length.
  ASSERT_TRUE(host::parseDictionary(d.data(), d.size(), &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, "K");
  EXPECT_EQ(entries[0].text, u"A");
  // Tries each shorter length, 0 to 50 of the 51 bytes. Losing even the last byte must be refused,
  // and a new vector per round keeps the rounds apart.
  for (size_t cut = 0; cut < d.size(); ++cut) {
    std::vector<host::DictEntry> partial;
    EXPECT_FALSE(host::parseDictionary(d.data(), cut, &partial)) << cut;
  }
}

TEST_F(StartupHost, OtherPluginsTablesOnDemandWithDistinctProcedures) {
  // A reset leaves these tables absent, so a test that needs one has to add it first.
  EXPECT_FALSE(host::tablePresent("Forms"));
  EXPECT_FALSE(host::tablePresent("StructLib"));
  EXPECT_FALSE(host::tablePresent("JXHFT"));
  host::addTable("Forms");
  host::addTable("StructLib");
  host::addTable("JXHFT");
  HostTable forms = host::client::table("Forms", 0x10002);
  HostTable structLib = host::client::table("StructLib", 0x10005);
  ASSERT_NE(forms, nullptr);
  ASSERT_NE(structLib, nullptr);
  EXPECT_NE(host::client::table("JXHFT", 0x100), nullptr);
  // Registering and unregistering must not share one procedure; a common stub in both entries
  // would make these pointers equal.
  EXPECT_NE(forms[21], forms[22]);
  EXPECT_NE(structLib[15], structLib[16]);
  int32_t will = 0, did = 0;
  // Its address is passed as the client data, and the friend log must later show that same
  // pointer.
  int server;
  host::client::call([&] {
    will = reinterpret_cast<FormsRegisterNotification_t>(forms[21])(15, nullptr, 0, &server);
    did = reinterpret_cast<FormsRegisterNotification_t>(forms[21])(16, nullptr, 0, &server);
    reinterpret_cast<FormsUnregisterNotification_t>(forms[22])(15, will);
    reinterpret_cast<StructLibRegisterFriend_t>(structLib[15])(host::atom("QormFriend"), nullptr, &server);
    reinterpret_cast<StructLibUnregisterFriend_t>(structLib[16])(host::atom("QormFriend"));
  });
  EXPECT_NE(will, did);
  // The lists are logs and not the current state: event 15 has been unregistered, yet both
  // registrations remain and the removal stands in a list of its own, with the id that register
  // returned. The friend lists behave alike.
  ASSERT_EQ(host::formsRegistrations().size(), 2u);
  EXPECT_EQ(host::formsRegistrations()[1].event, 16);
  ASSERT_EQ(host::formsUnregistrations().size(), 1u);
  EXPECT_EQ(host::formsUnregistrations()[0].second, will);
  ASSERT_EQ(host::structLibFriends().size(), 1u);
  EXPECT_EQ(host::structLibFriends()[0].data, &server);
  EXPECT_EQ(host::structLibUnregistrations().size(), 1u);
}

}  // namespace
