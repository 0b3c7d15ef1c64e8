// Base of the tests of the emulated host alone: a fresh host per test, and
// the frame stack and the host's live blocks back where they stood.
#pragma once

#include <gtest/gtest.h>

#include "host/Host.h"

namespace qormtest {

// A host slot's implementation, called the way a client calls it.
template <class Slot>
typename Slot::type slotFn() {
  return reinterpret_cast<typename Slot::type>(host::table(Slot::table)[Slot::sel]);
}
#define SLOT(NAME) ::qormtest::slotFn<NAME##_Slot>()

class HostOnlyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::reset();
    depth_ = host::frameDepth();
    blocks_ = host::liveBlocks();
  }
  void TearDown() override {
    host::failAllocAfter(-1);
    EXPECT_EQ(host::frameDepth(), depth_) << "host frames out of balance";
    EXPECT_EQ(host::liveBlocks(), blocks_) << "host blocks leaked";
  }

 private:
  int depth_ = 0;
  long blocks_ = 0;
};

}  // namespace qormtest
