/*
 * Tests the first steps of a start: QormPluginMain, which settles the version and answers the
 * set-up procedure, and PISetupSDK, which imports the host tables and answers the handshake
 * callback. Further tests call GetRequestedHFT, JivexInit and the mdInit and mdTerm pair directly.
 * The tests share the table pointer and version globals, so those checking a whole import clear
 * them first, and the parameterised cases vary the tables and versions the host offers.
 */
#include <string>

#include "StartupSupport.h"
#include "Handshake.h"
#include "dom/QormHandshake.h"

namespace {

class Setup : public qormtest::StartupTest {
 protected:
  // The globals as a host that has not run the set-up yet leaves them.
  void clearGlobals() {
#define QORM_CLEAR_TABLE(T) \
  g##T##HFT = nullptr;      \
  g##T##Version = 0;
    QORM_FOR_EACH_HOST_TABLE(QORM_CLEAR_TABLE)
#undef QORM_CLEAR_TABLE
  }
  HandshakeData freshData() { return HandshakeData{0x20000, host::extensionId(), host::table("Core"), nullptr}; }
};

TEST_F(Setup, MainAnswersTheLowerVersionAndTheSetUp) {
  uint32_t version = 0;
  void* setup = nullptr;
  int handle;
  // The answer is the lower of the host's version and 0x20000: a host offering 0x30000 gets
  // 0x20000, one offering 0x10000 gets 0x10000.
  ASSERT_TRUE(QormPluginMain(0x30000, &version, &setup, &handle));
  EXPECT_EQ(version, 0x20000u);
  EXPECT_EQ(setup, reinterpret_cast<void*>(&PISetupSDK));
  EXPECT_EQ(gHandle, &handle);
  ASSERT_TRUE(QormPluginMain(0x10000, &version, &setup, &handle));
  EXPECT_EQ(version, 0x10000u);
  ASSERT_TRUE(QormPluginMain(0x20000, &version, &setup, &handle));
  EXPECT_EQ(version, 0x20000u);
  EXPECT_FALSE(QormPluginMain(0x20000, nullptr, &setup, &handle));
  // QormPluginMain stored the address of a local, so the real handle goes back before that local
  // ends.
  gHandle = qormtest::selfHandle();
}

TEST_F(Setup, RefusesOtherHandshakeVersions) {
  clearGlobals();
  HandshakeData data = freshData();
  // Argument and record must both say 0x20000: first the argument alone is wrong, then the record
  // alone, then both.
  EXPECT_FALSE(PISetupSDK(0x10000, &data));
  data.handshakeVersion = 0x10000;
  EXPECT_FALSE(PISetupSDK(0x20000, &data));
  EXPECT_FALSE(PISetupSDK(0x10000, &data));
  EXPECT_EQ(data.handshakeCallback, nullptr);
  EXPECT_FALSE(PISetupSDK(0x20000, nullptr));
}

struct HostConfig {
  const char* name;
  const char* removed;         // a table left out, or ""
  uint32_t supportVersion;     // VellSupport's own version
  bool versionsUnknown;        // VellSupport 103 answers -1
  bool expectOk;
};

void PrintTo(const HostConfig& c, std::ostream* os) { *os << c.name; }

class SetupConfigs : public Setup, public ::testing::WithParamInterface<HostConfig> {};

TEST_P(SetupConfigs, ImportsOrRefuses) {
  const HostConfig& c = GetParam();
  clearGlobals();
  if (c.removed[0]) host::removeTable(c.removed);
  host::setTableVersion("VellSupport", c.supportVersion);
  host::setVersionsUnknown(c.versionsUnknown);
  HandshakeData data = freshData();
  int depth = host::frameDepth();
  bool ok = PISetupSDK(0x20000, &data);
  EXPECT_EQ(host::frameDepth(), depth);
  EXPECT_EQ(ok, c.expectOk);
  // The extension id and the Core table come with the handshake data, so they are set even when
  // the import is refused.
  EXPECT_EQ(gExtensionID, host::extensionId());
  if (!ok) {
    EXPECT_EQ(data.handshakeCallback, nullptr);
    EXPECT_EQ(gCoreHFT, host::table("Core"));
    if (c.versionsUnknown) {
      // The support table is found at the requested version but cannot tell
      // its own, so it counts as 0x50001; from then on every request walks
      // the version list, which holds nothing for Kel's 0x70000.
      EXPECT_EQ(gVellSupportHFT, host::table("VellSupport"));
      EXPECT_EQ(gVellSupportVersion, 0x50001u);
      EXPECT_EQ(gCoreVersion, 0x50000u);  // the first version of the list the host holds it at
      EXPECT_EQ(gKelHFT, nullptr);
      EXPECT_EQ(gKelVersion, 0u);
    }
    return;
  }
  EXPECT_EQ(data.handshakeCallback, reinterpret_cast<HostProc>(&PIHandshake));
  EXPECT_EQ(gCoreHFT, host::table("Core"));
  EXPECT_EQ(gVellSupportHFT, host::table("VellSupport"));
  EXPECT_EQ(gKelHFT, host::table("Kel"));
  EXPECT_EQ(gUnixHFT, host::table("Unix"));
  EXPECT_EQ(gVellViewSorvelHFT, host::table("VellViewSorvel"));
  EXPECT_EQ(gBTExtraHFT, host::table("BTExtra"));
  // PDMetadata is the one optional table among the cases: without it the set-up succeeds and its
  // pointer stays null.
  if (std::string(c.removed) == "PDMetadata") {
    EXPECT_EQ(gPDMetadataHFT, nullptr);
  } else {
    EXPECT_EQ(gPDMetadataHFT, host::table("PDMetadata"));
  }
  EXPECT_EQ(gKelVersion, 0x70000u);
  // The version recorded is the host's own, so NewerSupport leaves 0x70000 here, while
  // SupportTooOld with 0x50000 does not get this far.
  EXPECT_EQ(gVellSupportVersion, c.supportVersion);
  EXPECT_EQ(gUnixVersion, 0x80040001u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetupConfigs,
    ::testing::Values(HostConfig{"FullHost", "", 0x60000, false, true},
                      HostConfig{"NewerSupport", "", 0x70000, false, true},
                      HostConfig{"NoPDMetadata", "PDMetadata", 0x60000, false, true},
                      HostConfig{"NoUnix", "Unix", 0x60000, false, false},
                      HostConfig{"NoKel", "Kel", 0x60000, false, false},
                      HostConfig{"NoVellViewSorvel", "VellViewSorvel", 0x60000, false, false},
                      HostConfig{"NoSupportTable", "VellSupport", 0x60000, false, false},
                      HostConfig{"SupportTooOld", "", 0x50000, false, false},
                      HostConfig{"VersionsUnknownFailsAbove50001", "", 0x60000, true, false}),
    [](const ::testing::TestParamInfo<HostConfig>& info) { return std::string(info.param.name); });

struct RequestCase {
  const char* name;
  bool versionsUnknown;
  uint32_t tableVersion;  // 0: table absent
  uint32_t requested;
  bool expectFound;
  uint32_t expectVersion;
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class Requests : public Setup, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(Requests, WalkTheVersionsWhenTheHostCannotTell) {
  const RequestCase& c = GetParam();
  // At 0x60000 a request asks VellSupport 103 for the table's version; at 0x50000, as in
  // OldSupportTableWalksTheListOnly, it does not.
  gVellSupportVersion = 0x60000;
  host::setVersionsUnknown(c.versionsUnknown);
  if (c.tableVersion) {
    host::setTableVersion("Kel", c.tableVersion);
  } else {
    host::removeTable("Kel");
  }
  // Both outputs start with junk, so a failed request has to reset them to 0 and null itself.
  uint32_t version = 123;
  HostTable table = reinterpret_cast<HostTable>(&version);
  bool found = GetRequestedHFT("Kel", c.requested, &version, &table);
  EXPECT_EQ(found, c.expectFound);
  EXPECT_EQ(version, c.expectVersion);
  EXPECT_EQ(table, found ? host::table("Kel") : nullptr);
}

// When the host answers -1, the version is worked out by trying. UnknownAt40005 asks for 0x40000
// and gets the table at 0x40005. UnknownRequestAboveTable asks for 0x60000 of a table at 0x50001
// and gets nothing. UnknownKeepsTableAboveTheList finds Kel at the requested 0x70000, but as its
// own version cannot be told it is reported as 0x50001.
INSTANTIATE_TEST_SUITE_P(
    Table, Requests,
    ::testing::Values(RequestCase{"KnownVersion", false, 0x70000, 0x70000, true, 0x70000},
                      RequestCase{"KnownButTooOld", false, 0x60000, 0x70000, false, 0},
                      RequestCase{"Absent", false, 0, 0x50000, false, 0},
                      RequestCase{"UnknownAt50001", true, 0x50001, 0x50000, true, 0x50001},
                      RequestCase{"UnknownAt50000", true, 0x50000, 0x50000, true, 0x50000},
                      RequestCase{"UnknownAt40005", true, 0x40005, 0x40000, true, 0x40005},
                      RequestCase{"UnknownRequestAboveTable", true, 0x50001, 0x60000, false, 0},
                      RequestCase{"UnknownKeepsTableAboveTheList", true, 0x70000, 0x70000, true, 0x50001},
                      RequestCase{"UnknownAbsent", true, 0, 0x50000, false, 0}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

TEST_F(Setup, ARaiseDuringTheImportAnswersFalse) {
  clearGlobals();
  // Core 10 is called when a table is fetched, so the raise lands inside the import; PISetupSDK
  // must catch it, pop its frames and leave the callback null.
  host::injectRaise("Core", 10, 0x4F4F, 5);
  HandshakeData data = freshData();
  int depth = host::frameDepth();
  bool ok = true;
  EXPECT_NO_THROW(ok = PISetupSDK(0x20000, &data));
  EXPECT_FALSE(ok);
  EXPECT_EQ(host::frameDepth(), depth);
  EXPECT_EQ(data.handshakeCallback, nullptr);
}

TEST_F(Setup, OldSupportTableWalksTheListOnly) {
  gVellSupportVersion = 0x50000;
  uint32_t version = 0;
  HostTable table = nullptr;
  // The count stays put because a support table at 0x50000 is not asked; the version list has
  // 0x50000 for Core but nothing for Kel's 0x70000.
  long asked = host::callCount("VellSupport", 103);
  EXPECT_TRUE(GetRequestedHFT("Core", 0x50000, &version, &table));
  EXPECT_EQ(version, 0x50000u);
  EXPECT_EQ(host::callCount("VellSupport", 103), asked);
  EXPECT_FALSE(GetRequestedHFT("Kel", 0x70000, &version, &table));
  EXPECT_EQ(table, nullptr);
}

TEST_F(Setup, ScriptTableOnceFound) {
  gJXHFTHFT = nullptr;
  // A miss is not remembered: the same call finds the table once the host has it. After that the
  // stored pointer answers, and Core 10 is not called again.
  EXPECT_FALSE(JivexInit());
  EXPECT_EQ(gJXHFTHFT, nullptr);
  host::addTable("JXHFT");
  EXPECT_TRUE(JivexInit());
  EXPECT_EQ(gJXHFTHFT, host::table("JXHFT"));
  long asked = host::callCount("Core", 10);
  EXPECT_TRUE(JivexInit());
  EXPECT_EQ(host::callCount("Core", 10), asked);
}

TEST_F(Setup, MachineLayerStartsAndEnds) {
  EXPECT_TRUE(mdInit());
  // With no language library chosen the plugin serves as its own resource source, and ending the
  // layer leaves the handle set, not null.
  EXPECT_EQ(gResourceHandle, gHandle);
  mdTerm();
  EXPECT_EQ(gResourceHandle, gHandle);
}

}  // namespace
