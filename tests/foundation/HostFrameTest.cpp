/*
 * Runs bodies inside host frames and checks what comes out when they raise, throw or run out of
 * memory, and who owns a text after an assignment. A raise surfaces as false plus a code from
 * inHostFrame, as a btraise_error from hostThrowing, and as a raised flag with a code from
 * inClientFrame. Failures are scripted through process-wide hooks, so a test switches them off
 * again before it goes on to use the host normally.
 */
#include <stdexcept>

#include "TestSupport.h"
#include "foundation/CErr.h"
#include "foundation/HostFrame.h"
#include "foundation/miMemory.h"
#include "hft/BTExtra.h"
#include "host/text/HostText.h"

namespace {

class HostFrameTest : public qormtest::HostTest {};

TEST_F(HostFrameTest, BodyPathsKeepTheFrameStackBalanced) {
  HostErrorCode code = 0;
  EXPECT_TRUE(inHostFrame([] {}, &code));

  EXPECT_FALSE(inHostFrame([] { CoreRaise(0x77); }, &code));
  EXPECT_EQ(code, 0x77);

  // A C++ exception is not a raise: it passes out of the frame with its type kept instead of
  // turning into a false result.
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

  // Count times size is 2 * SIZE_MAX - 2, more than size_t can hold, so null is expected rather
  // than a block of the wrapped size.
  EXPECT_EQ(BTcalloc(static_cast<size_t>(-1) / 2, 4), nullptr);

  host::failAllocAfter(0);
  EXPECT_THROW(BTSureMalloc(8), general_error);
  EXPECT_THROW(BTSureCalloc(1, 8), general_error);
  EXPECT_THROW(new Unset, std::bad_alloc);
  miVector<int> v;
  EXPECT_THROW(v.push_back(1), std::bad_alloc);
  // Unlike the calls above, this one reports exhaustion with null, whatever its name suggests.
  EXPECT_EQ(miMalloc_THROW(8), nullptr);
  host::failAllocAfter(-1);

  Unset* u = new Unset;
  EXPECT_EQ(u->other, 0);
  EXPECT_EQ(u->set, 3);
  delete u;
}


TEST_F(HostFrameTest, AssignTextOwnsExactlyOneText) {
  struct Case {
    const char* name;
    bool dstHasText;
    bool srcGiven;
    bool srcIsDst;
    bool adopt;
    bool raiseInDuplicate;
    bool dstNullAfter;
    long textsAfter;  // live texts relative to the start, the source included when the caller keeps it
  } cases[] = {
      {"adopt", true, true, false, true, false, false, 1},
      {"duplicate", true, true, false, false, false, false, 2},
      {"null source", true, false, false, true, false, true, 0},
      {"self", true, true, true, true, false, false, 1},
      {"self duplicate", true, true, true, false, false, false, 1},
      {"raise in duplicate", true, true, false, false, true, true, 1},
  };
  for (const Case& c : cases) {
    long start = host::liveTexts();
    BTText* dst = c.dstHasText ? BTTextNewFromPDText("old") : nullptr;
    BTText* src = c.srcIsDst ? dst : c.srcGiven ? BTTextNewFromPDText("new") : nullptr;
    if (c.raiseInDuplicate) host::injectRaise("BTExtra", BTTextDup_SEL, 0x33);
    bool ok = AssignBTText_SAFE(dst, src, c.adopt);
    host::clearInjections();
    EXPECT_EQ(ok, !c.raiseInDuplicate) << c.name;
    EXPECT_EQ(dst == nullptr, c.dstNullAfter) << c.name;
    if (!c.adopt && !c.srcIsDst && src && dst) {
      EXPECT_NE(dst, src) << c.name;
    }
    // For "duplicate", the old text goes and a copy joins the source: 2. For "raise in duplicate",
    // the old text is gone and no copy exists, so the source alone remains: 1.
    EXPECT_EQ(host::liveTexts() - start, c.textsAfter) << c.name;
    if (dst) BTTextDestroy(dst);
    // An adopted source belongs to dst, and a source equal to dst was destroyed just above;
    // destroying either here would free it twice.
    if (src && src != dst && !c.adopt) BTTextDestroy(src);
    EXPECT_EQ(host::liveTexts(), start) << c.name;
  }
}

TEST_F(HostFrameTest, AdoptedTextIsDestroyedWhenTheOldOneRaises) {
  long start = host::liveTexts();
  BTText* dst = BTTextNewFromPDText("old");
  BTText* src = BTTextNewFromPDText("new");
  host::injectRaise("BTExtra", BTTextDestroy_SEL, 0x34);
  EXPECT_FALSE(AssignBTText_SAFE(dst, src, true));
  host::clearInjections();
  EXPECT_EQ(dst, nullptr);
  // The old text stays alive (its destroy raised); the adopted one is gone.
  EXPECT_EQ(host::liveTexts() - start, 1);
}

}  // namespace
