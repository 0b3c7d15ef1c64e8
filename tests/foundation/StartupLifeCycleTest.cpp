/*
 * Drives the plugin's entry points, from handshake through export, import and init to term,
 * against a simulated host, and checks their answers and what they leave in the globals and the
 * host's counts of blocks and frames. The fixture tests call the entry points directly and provoke
 * failures by removing tables, stopping allocations or injecting raises. The in-process tests go
 * through the loader instead and start the plugin twice, because the error-code map outlives a
 * stop while the global block does not.
 */
#include <cstring>
#include <string>

#include "StartupSupport.h"
#include "dom/QormException.h"
#include "dom/QormHFT.h"
#include "dom/QormHandshake.h"
#include "host/Loader.h"

namespace {

class LifeCycle : public qormtest::StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    // These tests skip PISetupSDK, so the extension id it would record is put in place by hand,
    // after the base class has prepared the host.
    gExtensionID = host::extensionId();
  }
};

TEST_F(LifeCycle, HandshakeRefusesOtherVersionsUntouched) {
  HandshakeRecord record;
  // A non-zero fill makes even a stray zero written by the refused handshake show up in the
  // comparison.
  std::memset(&record, 0xA5, sizeof record);
  HandshakeRecord copy = record;
  EXPECT_FALSE(PIHandshake(0x10000, &record));
  EXPECT_EQ(std::memcmp(&record, &copy, sizeof record), 0);
  EXPECT_FALSE(PIHandshake(0x20000, nullptr));
}

TEST_F(LifeCycle, HandshakeNamesThePluginAndHandsOverTheCallbacks) {
  HandshakeRecord record{};
  record.size = sizeof record;
  record.hostReserved = 0x1234;
  ASSERT_TRUE(PIHandshake(0x20000, &record));
  EXPECT_EQ(record.size, sizeof record);
  EXPECT_EQ(record.hostReserved, 0x1234);
  EXPECT_EQ(record.nameAtom, host::atom("Qorm"));
  EXPECT_EQ(record.exportCallback, reinterpret_cast<HostProc>(&ExtensionExportHFT));
  EXPECT_EQ(record.importCallback, reinterpret_cast<HostProc>(&ExtensionImportAndRegister));
  EXPECT_EQ(record.initCallback, reinterpret_cast<HostProc>(&ExtensionInit));
  EXPECT_EQ(record.termCallback, reinterpret_cast<HostProc>(&ExtensionTerm));
}

struct ImportCase {
  const char* name;
  const char* removed;
  bool expectOk;
};

void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

class Imports : public LifeCycle, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(Imports, OptionalTablesMayBeMissingRequiredMayNot) {
  const ImportCase& c = GetParam();
  // Added before the removal, so that a case naming one of these takes away a table that was
  // really there.
  host::addTable("StructLib");
  host::addTable("Forms");
  host::addTable("JXHFT");
  host::removeTable(c.removed);
  gPDModelHFT = gPDFEditWriteHFT = gPDFEditReadHFT = nullptr;
  gStructLibHFT = gFormsHFT = gJXHFTHFT = gPDFEditPrivateHFT = gVellViewUserInterfaceHFT = nullptr;
  gCoreToolHFT = nullptr;
  uint32_t pdModelVersion = gPDModelVersion;
  int depth = host::frameDepth();
  EXPECT_EQ(ExtensionImportAndRegister(), c.expectOk);
  EXPECT_EQ(host::frameDepth(), depth);
  std::string removed = c.removed;
  // A global must be null both when its own table is missing and when an earlier required table
  // stopped the import before reaching it.
  auto expectTable = [&](HostTable global, const char* name, bool reached) {
    if (removed == name || !reached) {
      EXPECT_EQ(global, nullptr) << name;
    } else {
      EXPECT_EQ(global, host::table(name)) << name;
    }
  };
  // Required tables are fetched in the order checked here, and the first miss ends the import.
  // With PDFEditWrite removed, CoreTool and PDModel are set, PDFEditWrite is null because it is
  // missing, and PDFEditRead is null because it was not reached.
  bool coreTool = removed != "CoreTool";
  expectTable(gCoreToolHFT, "CoreTool", coreTool);
  expectTable(gPDModelHFT, "PDModel", coreTool);
  expectTable(gPDFEditWriteHFT, "PDFEditWrite", coreTool && removed != "PDModel");
  expectTable(gPDFEditReadHFT, "PDFEditRead", coreTool && removed != "PDModel" && removed != "PDFEditWrite");
  // The optional tables come after the required ones, so they are reached exactly when the import
  // succeeds.
  bool optionals = c.expectOk;
  expectTable(gVellViewUserInterfaceHFT, "VellViewUserInterface", optionals);
  expectTable(gPDFEditPrivateHFT, "PDFEditPrivate", optionals);
  expectTable(gStructLibHFT, "StructLib", optionals);
  expectTable(gFormsHFT, "Forms", optionals);
  expectTable(gJXHFTHFT, "JXHFT", optionals);
  if (optionals) {
    EXPECT_EQ(gHaveJivex, removed == "JXHFT" ? 0 : 1);
    // Versions are checked even where the pointer is null: in NoStructLib, gStructLibHFT stays
    // null but gStructLibVersion still reads 0x10005.
    EXPECT_EQ(gCoreToolVersion, 0x80070005u);
    EXPECT_EQ(gPDFEditPrivateVersion, 0x50000u);
    EXPECT_EQ(gStructLibVersion, 0x10005u);
  }
  EXPECT_EQ(gPDModelVersion, pdModelVersion);
}

INSTANTIATE_TEST_SUITE_P(Table, Imports,
                         ::testing::Values(ImportCase{"NoVellViewUserInterface", "VellViewUserInterface", true},
                                           ImportCase{"NoPDFEditPrivate", "PDFEditPrivate", true},
                                           ImportCase{"NoStructLib", "StructLib", true},
                                           ImportCase{"NoForms", "Forms", true},
                                           ImportCase{"NoJXHFT", "JXHFT", true},
                                           ImportCase{"NoCoreTool", "CoreTool", false},
                                           ImportCase{"NoPDModel", "PDModel", false},
                                           ImportCase{"NoPDFEditWrite", "PDFEditWrite", false},
                                           ImportCase{"NoPDFEditRead", "PDFEditRead", false}),
                         [](const ::testing::TestParamInfo<ImportCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(LifeCycle, InitThenTermBringsTheBlocksBack) {
  long blocks = host::liveBlocks();
  ASSERT_TRUE(ExtensionInit());
  EXPECT_GT(host::liveBlocks(), blocks);
  ASSERT_NE(gQormGlobalBlock, nullptr);
  EXPECT_EQ(*static_cast<uint32_t*>(gQormGlobalBlock), 0u);
  EXPECT_TRUE(ExtensionTerm());
  EXPECT_EQ(gQormGlobalBlock, nullptr);
  EXPECT_EQ(host::liveBlocks(), blocks);
  // A second term finds no block to free again.
  EXPECT_TRUE(ExtensionTerm());
  EXPECT_EQ(host::liveBlocks(), blocks);
}

TEST_F(LifeCycle, TermWithoutInitAnswersTrue) {
  EXPECT_TRUE(ExtensionTerm());
  EXPECT_FALSE(ZStringSuiteHeld());
}

TEST_F(LifeCycle, TermReleasesTheStringSuite) {
  char buffer[16];
  // The lookup is made for its side effect of acquiring the suite; the text does not matter.
  miGetZString(IDS_ErrFail, buffer, sizeof buffer);
  ASSERT_TRUE(ZStringSuiteHeld());
  EXPECT_TRUE(ExtensionTerm());
  EXPECT_FALSE(ZStringSuiteHeld());
  EXPECT_EQ(host::stringSuiteReleases(), 1);
}

TEST_F(LifeCycle, InitWithoutMemoryAnswersFalse) {
  // 0 makes the next allocation fail, and -1 lifts the limit again so that term runs normally.
  host::failAllocAfter(0);
  bool ok = true;
  EXPECT_NO_THROW(ok = ExtensionInit());
  EXPECT_FALSE(ok);
  host::failAllocAfter(-1);
  EXPECT_TRUE(ExtensionTerm());
}

TEST_F(LifeCycle, InitRaisingAnswersFalseWithoutLeavingAFrame) {
  // The raise comes after init has made its block: init must catch it and pop its frame, and it
  // leaves the block for term to free.
  host::injectRaise("VellView", 363, 0x99);
  int depth = host::frameDepth();
  EXPECT_FALSE(ExtensionInit());
  EXPECT_EQ(host::frameDepth(), depth);
  // The block stays for term.
  EXPECT_NE(gQormGlobalBlock, nullptr);
  EXPECT_TRUE(ExtensionTerm());
}

TEST_F(LifeCycle, ExportFailsWhenTheServerCannotBeMade) {
  host::injectRaise("VellSupport", 6, 0x98);
  int depth = host::frameDepth();
  EXPECT_FALSE(ExtensionExportHFT());
  EXPECT_EQ(host::frameDepth(), depth);
}

TEST_F(LifeCycle, ExportFailsWhenTheMapCannotBeMade) {
  // The map survives a stop, so one left by an earlier test would spare export the allocation that
  // is meant to fail here.
  QORMException::m_pBTcodes = nullptr;
  host::failAllocAfter(0);
  EXPECT_FALSE(ExtensionExportHFT());
  host::failAllocAfter(-1);
}

// The whole life cycle through the loader, twice in one process.
TEST(LifeCycleInProcess, StartsStopsAndStartsAgain) {
  host::reset();
  unsetenv("VELL_LANG");
  ASSERT_TRUE(host::startPluginInProcess()) << host::pluginState().error;
  EXPECT_EQ(host::frameDepth(), 0);
  const host::PluginState& st = host::pluginState();
  EXPECT_EQ(st.mainVersion, 0x20000u);
  EXPECT_TRUE(st.setupOk && st.handshakeOk && st.exportOk && st.importOk && st.initOk);
  EXPECT_EQ(st.record.nameAtom, host::atom("Qorm"));
  HostTable qorm = host::client::table("Qorm", 0x20002);
  ASSERT_NE(qorm, nullptr);
  // Taken once the error-code map exists, so the second start can match it only if the first run's
  // blocks were freed and the map was reused.
  long blocksAfterStart = host::liveBlocks();
  QormDomCodeMap* map = QORMException::m_pBTcodes;
  ASSERT_NE(map, nullptr);
  // 15 is the DOM code for INVALID_ACCESS_ERR; the map turns it into the code the host gave at
  // registration.
  HostErrorCode access = (*map)[15];
  EXPECT_EQ(access, host::registeredErrorCode("$$$IDS_INVALID_ACCESS_ERR"));

  host::stopPlugin();
  EXPECT_TRUE(host::pluginState().termCalled);
  EXPECT_EQ(gQormHFT, nullptr);
  EXPECT_EQ(gQormGlobalBlock, nullptr);

  ASSERT_TRUE(host::startPluginInProcess()) << host::pluginState().error;
  EXPECT_EQ(QORMException::m_pBTcodes, map);
  EXPECT_EQ(map->size(), 17u);
  EXPECT_EQ((*map)[15], access);
  HostTable again = host::client::table("Qorm", 0x20002);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(host::liveBlocks(), blocksAfterStart);
  EXPECT_EQ(host::frameDepth(), 0);
  host::stopPlugin();
}

// The host is reset between the runs while the plugin stays in the process. The second start must
// end with the same error code as before and with 17 registrations, not 34.
TEST(LifeCycleInProcess, RestartAfterAHostReset) {
  host::reset();
  ASSERT_TRUE(host::startPluginInProcess());
  HostErrorCode access = host::registeredErrorCode("$$$IDS_INVALID_ACCESS_ERR");
  host::stopPlugin();
  host::reset();
  ASSERT_TRUE(host::startPluginInProcess()) << host::pluginState().error;
  EXPECT_EQ(host::registeredErrorCode("$$$IDS_INVALID_ACCESS_ERR"), access);
  EXPECT_EQ(host::errorRegistrations().size(), 17u);
  EXPECT_NE(host::client::table("QormPriv", 0x10005), nullptr);
  host::stopPlugin();
}

}  // namespace
