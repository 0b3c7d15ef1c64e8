#include <stdexcept>

#include "TestSupport.h"
#include "foundation/CErr.h"
#include "foundation/HostFrame.h"
#include "foundation/miMemory.h"

namespace {

class HostFrameTest : public qormtest::HostTest {};

TEST_F(HostFrameTest, BodyPathsKeepTheFrameStackBalanced) {
  HostErrorCode code = 0;
  EXPECT_TRUE(inHostFrame([] {}, &code));

  EXPECT_FALSE(inHostFrame([] { CoreRaise(0x77); }, &code));
  EXPECT_EQ(code, 0x77);

  EXPECT_THROW(inHostFrame([] { throw std::runtime_error("x"); }, &code), std::runtime_error);

  // Nested frames: the inner raise lands in the inner frame only.
  bool innerRaised = false;
  EXPECT_TRUE(inHostFrame([&] {
    HostErrorCode inner = 0;
    innerRaised = !inHostFrame([] { CoreRaise(5); }, &inner);
  }));
  EXPECT_TRUE(innerRaised);
}

TEST_F(HostFrameTest, ThrowingContractTurnsARaiseIntoBtraiseError) {
  try {
    hostThrowing([] { CoreRaise(0x1234); });
    FAIL() << "no exception";
  } catch (const btraise_error& e) {
    EXPECT_EQ(e.getErrorCode(), 0x1234);
    EXPECT_EQ(e.errorId(), IDS_ErrBTRaise);
    EXPECT_EQ(e.contextId(), 0);
  }
}

TEST_F(HostFrameTest, RaiseWithoutAPlugInFrameReachesTheClientFrame) {
  auto r = inClientFrame([] { CoreRaise(0x42); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, 0x42);
}

struct Unset : CmiAlloc {
  int set = 3;
  int other{};
};

TEST_F(HostFrameTest, MemoryFamiliesReportExhaustionTheirOwnWay) {
  void* z = BTSureRealloc(nullptr, 64);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<unsigned char*>(z)[i], 0);
  VSFree(z);

  EXPECT_EQ(BTcalloc(static_cast<size_t>(-1) / 2, 4), nullptr);

  host::failAllocAfter(0);
  EXPECT_THROW(BTSureMalloc(8), general_error);
  EXPECT_THROW(BTSureCalloc(1, 8), general_error);
  EXPECT_THROW(new Unset, std::bad_alloc);
  miVector<int> v;
  EXPECT_THROW(v.push_back(1), std::bad_alloc);
  EXPECT_EQ(miMalloc_THROW(8), nullptr);
  host::failAllocAfter(-1);

  Unset* u = new Unset;
  EXPECT_EQ(u->other, 0);
  EXPECT_EQ(u->set, 3);
  delete u;
}

}  // namespace
