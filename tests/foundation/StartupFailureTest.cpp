// Start-ups that fail after the handshake: the loader still terminates the
// plug-in, which frees what it had set up and leaves no frame behind.
#include <cstdlib>
#include <string>

#include "StartupSupport.h"
#include "dom/QormHFT.h"
#include "dom/QormHandshake.h"
#include "host/Client.h"
#include "host/Loader.h"

namespace {

struct FailureCase {
  const char* name;
  const char* removedTable;  // nullptr: none
  const char* raiseTable;    // nullptr: no injected raise
  int raiseSlot;
  bool exportOk;
  bool importOk;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailedStart : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedStart, TermRunsAndNothingIsLeftBehind) {
  const FailureCase& c = GetParam();
  host::reset();
  unsetenv("VELL_LANG");
  if (c.removedTable) host::removeTable(c.removedTable);
  if (c.raiseTable) host::injectRaise(c.raiseTable, c.raiseSlot, 0x5A5A, 1, true);

  EXPECT_FALSE(host::startPluginInProcess());
  host::clearInjections();
  const host::PluginState& st = host::pluginState();
  EXPECT_TRUE(st.handshakeOk);
  EXPECT_EQ(st.exportOk, c.exportOk);
  EXPECT_EQ(st.importOk, c.importOk);
  EXPECT_FALSE(st.initOk);
  EXPECT_TRUE(st.termCalled);
  EXPECT_FALSE(st.error.empty());
  EXPECT_NE(st.error.find(c.exportOk ? (c.importOk ? "init" : "import") : "export"), std::string::npos)
      << st.error;
  EXPECT_EQ(host::frameDepth(), 0);
  // Term freed the global block an init may have made and released the suite.
  EXPECT_EQ(gQormGlobalBlock, nullptr);
  EXPECT_FALSE(ZStringSuiteHeld());

  host::stopPlugin();
  EXPECT_EQ(host::frameDepth(), 0);

  // The same process starts cleanly afterwards.
  if (c.removedTable) host::addTable(c.removedTable);
  ASSERT_TRUE(host::startPluginInProcess()) << host::pluginState().error;
  EXPECT_NE(host::client::table("Qorm", 0x20002), nullptr);
  EXPECT_NE(gQormGlobalBlock, nullptr);
  host::stopPlugin();
  EXPECT_EQ(gQormGlobalBlock, nullptr);
  EXPECT_EQ(host::frameDepth(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedStart,
    ::testing::Values(FailureCase{"ExportWithoutServer", nullptr, "VellSupport", 6, false, false},
                      FailureCase{"ImportWithoutCoreTool", "CoreTool", nullptr, 0, true, false},
                      FailureCase{"ImportRaisingInTheLookUp", nullptr, "CoreTool", 218, true, false},
                      FailureCase{"InitRaisingInThePreferences", nullptr, "VellView", 363, true, true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
