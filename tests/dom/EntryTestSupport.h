// The fixture of the tests that use the plug-in through its exported
// tables only: the plug-in started in process, both tables at hand.
#pragma once

#include "TestSupport.h"
#include "host/Loader.h"
#include "host/docs/HostDoc.h"
#include "host/startup/StartupHost.h"

namespace qormtest {

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::reset();
    ASSERT_TRUE(host::startPluginInProcess()) << host::pluginState().error;
    t_ = host::client::table("Qorm", 0x20002);
    priv_ = host::client::table("QormPriv", 0x10005);
    ASSERT_NE(t_, nullptr);
    blocks_ = host::liveBlocks();
  }
  void TearDown() override {
    host::docs::closeAll();
    EXPECT_EQ(host::frameDepth(), 0);
    host::stopPlugin();
  }
  template <class Fn>
  Fn fn(int sel) {
    return reinterpret_cast<Fn>(t_[sel]);
  }
  template <class Fn>
  Fn pfn(int sel) {
    return reinterpret_cast<Fn>(priv_[sel]);
  }
  HostErrorCode registered(const char* key) { return host::registeredErrorCode(key); }

  HostTable t_ = nullptr;
  HostTable priv_ = nullptr;
  long blocks_ = 0;
};

}  // namespace qormtest
