// The real shared plug-in, loaded the way the host application loads it and
// reached only through its tables.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Handshake.h"
#include "host/Client.h"
#include "host/Host.h"
#include "host/Loader.h"
#include "host/startup/StartupHost.h"

namespace {

typedef void (*VoidEntry)();

// RTLD_NOLOAD makes dlopen answer only for a library already in the process, so a null result
// means the plug-in is not resident.
void* pluginHandle() { return dlopen(host::defaultPluginPath().c_str(), RTLD_NOW | RTLD_NOLOAD); }

// Opens the library directly, without the host's load sequence. dlsym on this handle searches the
// library and its dependencies, so the test program's own main cannot satisfy the lookup.
TEST(Loaded, ExportsOnlyTheEntryAndTheResourceTable) {
  void* h = dlopen(host::defaultPluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  for (const char* name : {"main", "_localFindResource", "_localLoadResource", "_localSizeOfResource",
                           "_enumResourcesInType", "_RefValue00000004", "_RefValue00000005"})
    EXPECT_NE(dlsym(h, name), nullptr) << name;
  for (const char* name : {"QormPluginMain", "_resourceData", "gQormHFT", "gHandle"})
    EXPECT_EQ(dlsym(h, name), nullptr) << name;
  dlclose(h);
}

TEST(Loaded, LifeCycleTwiceThroughTheTables) {
  host::reset();
  // An inherited language setting could bring in another dictionary, and the English messages
  // checked below would then differ.
  unsetenv("VELL_LANG");
  ASSERT_TRUE(host::loadPlugin(host::defaultPluginPath())) << host::pluginState().error;
  const host::PluginState& st = host::pluginState();
  EXPECT_EQ(st.mainVersion, 0x20000u);
  EXPECT_EQ(st.record.nameAtom, host::atom("Qorm"));
  EXPECT_EQ(host::frameDepth(), 0);

  HostTable qorm = host::client::table("Qorm", 0x20002);
  HostTable priv = host::client::table("QormPriv", 0x10005);
  ASSERT_NE(qorm, nullptr);
  ASSERT_NE(priv, nullptr);
  // One above the version just granted is refused: 0x20002 yields a table, 0x20003 yields null.
  EXPECT_EQ(host::client::table("Qorm", 0x20003), nullptr);
  EXPECT_EQ(host::client::table("QormPriv", 0x10006), nullptr);
  // Baseline for the raising call below, which must leave neither a block nor an exception frame
  // behind.
  long blocks = host::liveBlocks();
  // Selectors count from 1, so slot 0 is not checked.
  for (int sel = 1; sel <= 185; ++sel) ASSERT_NE(qorm[sel], nullptr) << sel;
  for (int sel = 1; sel <= 30; ++sel) ASSERT_NE(priv[sel], nullptr) << sel;
  auto r = host::client::call([&] { host::client::entry<VoidEntry>(priv, 7)(); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(host::frameDepth(), 0);
  EXPECT_EQ(host::liveBlocks(), blocks);

  // The messages come from the plug-in's own dictionary, read through its exports.
  ASSERT_EQ(host::errorRegistrations().size(), 17u);
  // The code is looked up by its key, not hard-wired; it is kept to compare with the second load.
  HostErrorCode access = host::registeredErrorCode("$$$IDS_INVALID_ACCESS_ERR");
  EXPECT_NE(access, 0);
  EXPECT_EQ(host::errorMessage(access), "Invalid Access Error");
  EXPECT_EQ(host::errorMessage(host::registeredErrorCode("$$$IDS_INDEX_SIZE_ERR")), "Index Size Error");

  // Taken while the plug-in is up. The second load must arrive at the same count, so blocks left
  // over from the first life would show as a surplus.
  long blocksAfterStart = host::liveBlocks();
  host::stopPlugin();
  EXPECT_TRUE(host::pluginState().termCalled);
  EXPECT_EQ(host::frameDepth(), 0);

  // No host reset comes between the two loads, so the host still knows the error key and must give
  // back the same code.
  ASSERT_TRUE(host::loadPlugin(host::defaultPluginPath())) << host::pluginState().error;
  EXPECT_EQ(host::registeredErrorCode("$$$IDS_INVALID_ACCESS_ERR"), access);
  HostTable again = host::client::table("Qorm", 0x10000);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(host::liveBlocks(), blocksAfterStart);
  host::stopPlugin();
  EXPECT_EQ(host::frameDepth(), 0);
}

TEST(Loaded, LanguageLibraryComesFromThePluginsDirectory) {
  host::reset();
  std::string lib = std::string(QORM_PLUGIN_DIR) + "/Qorm.DEU";
  // Must be set before the load, since the language library is expected to be resident as soon as
  // the load returns. It is unset right after so that later tests do not inherit it.
  setenv("VELL_LANG", "DEU", 1);
  ASSERT_TRUE(host::loadPlugin(host::defaultPluginPath())) << host::pluginState().error;
  unsetenv("VELL_LANG");
  EXPECT_NE(pluginHandle(), nullptr);
  // Succeeds only if the plug-in itself already loaded this exact file; the dlclose below gives
  // back the reference taken here.
  void* deu = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(deu, nullptr) << "the language library was not loaded";
  std::u16string text;
  EXPECT_TRUE(host::dictionaryText(deu, "IDS_LANGUAGE", &text));
  EXPECT_EQ(text, u"DEU");
  if (deu) dlclose(deu);
  host::stopPlugin();
}

TEST(Loaded, MissingRequiredTableStopsTheLoad) {
  host::reset();
  // Has to follow the reset and precede the load, so that set-up meets a host lacking this one
  // table.
  host::removeTable("Unix");
  EXPECT_FALSE(host::loadPlugin(host::defaultPluginPath()));
  EXPECT_FALSE(host::pluginState().setupOk);
  EXPECT_EQ(host::pluginState().data.handshakeCallback, nullptr);
  EXPECT_EQ(host::frameDepth(), 0);
}

TEST(Loaded, MainAnswersTheLowerHandshakeVersion) {
  host::reset();
  // The host offers 0x30000 and the plug-in's own version is 0x20000, so the lower one is agreed.
  host::loadPlugin(host::defaultPluginPath(), 0x30000);
  EXPECT_TRUE(host::pluginState().mainOk);
  EXPECT_EQ(host::pluginState().mainVersion, 0x20000u);
  host::stopPlugin();
}

}  // namespace
