// Shared helpers of the in-process tests.
#pragma once

#include <gtest/gtest.h>

#include "HFT.h"
#include "host/Client.h"
#include "host/Host.h"
#include "host/text/HostText.h"

namespace qormtest {

// Points the plug-in's table globals at a fresh host's tables, the way the
// start-up would, without running the start-up.
inline void bindHostTables() {
  host::reset();
#define QORM_BIND_TABLE(T)                                                  \
  g##T##HFT = host::tablePresent(#T) ? host::table(#T) : nullptr;           \
  g##T##Version = host::tablePresent(#T) ? host::tableVersion(#T) : 0;
  QORM_FOR_EACH_HOST_TABLE(QORM_BIND_TABLE)
#undef QORM_BIND_TABLE
}

// A test over a freshly bound host that checks the frame stack and the host's
// live blocks come back to where they stood.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bindHostTables();
    depth_ = host::frameDepth();
    blocks_ = host::liveBlocks();
  }
  void TearDown() override {
    host::failAllocAfter(-1);
    EXPECT_EQ(host::frameDepth(), depth_) << "host frames out of balance";
    EXPECT_EQ(host::liveBlocks(), blocks_) << "host blocks leaked";
  }
  // Runs fn inside an outermost host frame, as a client of the plug-in would.
  template <class F>
  host::client::CallResult inClientFrame(F&& fn) {
    return host::client::call(static_cast<F&&>(fn));
  }

 private:
  int depth_ = 0;
  long blocks_ = 0;
};

// The same, also checking that every host text made during the test is gone.
class TextHostTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    texts_ = host::liveTexts();
  }
  void TearDown() override {
    EXPECT_EQ(host::liveTexts(), texts_) << "host texts leaked";
    HostTest::TearDown();
  }

 private:
  long texts_ = 0;
};

}  // namespace qormtest
