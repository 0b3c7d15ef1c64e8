/*
 * Exercises the emulated host's core, largely through entries taken from its function tables and
 * cast to their signatures, while the host's own functions plant faults and report counts. Raises
 * are caught by host::client::call, which tells whether one came and with what code. Each test
 * starts from a reset, because a test may leave settings behind, such as a removed table or
 * unknown versions.
 */
#include <gtest/gtest.h>

#include "hft/Core.h"
#include "hft/VellSupport.h"
#include "host/Client.h"
#include "host/Host.h"

namespace {

typedef void (*RaiseFn)(HostErrorCode);
typedef HostTable (*LookupFn)(BTAtom, uint32_t);
typedef uint32_t (*VersionFn)(HostTable);
typedef void* (*MallocFn)(size_t);
typedef void (*FreeFn)(void*);

class HostCore : public ::testing::Test {
 protected:
  void SetUp() override { host::reset(); }
  HostTable core() { return host::table("Core"); }
  HostTable support() { return host::table("VellSupport"); }
};

TEST_F(HostCore, RaiseReachesTheInnermostFrameAndBalances) {
  auto raise = reinterpret_cast<RaiseFn>(core()[CoreRaise_SEL]);
  int depth = host::frameDepth();
  // The first raise ends the inner call alone, so the checks after it and raise(7) still run; the
  // second raise then ends the outer call.
  auto outer = host::client::call([&] {
    auto inner = host::client::call([&] { raise(0x1234); });
    EXPECT_TRUE(inner.raised);
    EXPECT_EQ(inner.code, 0x1234);
    raise(7);
  });
  EXPECT_TRUE(outer.raised);
  EXPECT_EQ(outer.code, 7);
  EXPECT_EQ(host::frameDepth(), depth);
}

TEST_F(HostCore, TableLookupComparesVersionsUnsigned) {
  auto lookup = reinterpret_cast<LookupFn>(core()[CoreGetHFTByName_SEL]);
  auto version = reinterpret_cast<VersionFn>(support()[VSGetHFTVersion_SEL]);
  // A table is found if its version is at least the one asked for: Kel answers to 0x70000 but not
  // to 0x70001. StructLib fails here because it is absent; the same request succeeds once it is
  // added below.
  struct Case {
    const char* name;
    uint32_t asked;
    bool found;
  } cases[] = {
      {"CoreTool", 0x80070005, true}, {"CoreTool", 0x80070006, false}, {"Unix", 0x80040001, true},
      {"Kel", 0x70000, true},         {"Kel", 0x70001, false},         {"StructLib", 0x10005, false},
      {"NoSuchTable", 0, false},
  };
  for (const Case& c : cases) {
    HostTable t = lookup(host::atom(c.name), c.asked);
    EXPECT_EQ(t != nullptr, c.found) << c.name << " " << std::hex << c.asked;
  }
  EXPECT_EQ(version(lookup(host::atom("VellSupport"), 0)), 0x60000u);
  // This changes what the version slot reports, not whether the look-up finds a table.
  host::setVersionsUnknown(true);
  EXPECT_EQ(version(lookup(host::atom("VellSupport"), 0)), 0xFFFFFFFFu);
  host::removeTable("Kel");
  EXPECT_EQ(lookup(host::atom("Kel"), 0), nullptr);
  host::addTable("StructLib");
  EXPECT_NE(lookup(host::atom("StructLib"), 0x10005), nullptr);
}

TEST_F(HostCore, MemoryCountsBlocksAndFailsOnDemand) {
  auto vsMalloc = reinterpret_cast<MallocFn>(support()[VSMalloc_SEL]);
  auto vsFree = reinterpret_cast<FreeFn>(support()[VSFree_SEL]);
  long live = host::liveBlocks();
  void* a = vsMalloc(10);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(host::liveBlocks(), live + 1);
  // One more allocation succeeds and the next gives null; -1 lifts the limit. Neither the failed
  // request nor the free of null may change the block count.
  host::failAllocAfter(1);
  void* b = vsMalloc(1);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(vsMalloc(1), nullptr);
  host::failAllocAfter(-1);
  vsFree(a);
  vsFree(b);
  vsFree(nullptr);
  EXPECT_EQ(host::liveBlocks(), live);
}

TEST_F(HostCore, InjectedRaiseHitsTheNthCallOnly) {
  auto lookup = reinterpret_cast<LookupFn>(core()[CoreGetHFTByName_SEL]);
  // The raise is due on the second call. That call is counted too, hence 3 at the end.
  host::injectRaise("Core", CoreGetHFTByName_SEL, 0x55, 2);
  EXPECT_FALSE(host::client::call([&] { lookup(host::atom("Kel"), 0); }).raised);
  auto second = host::client::call([&] { lookup(host::atom("Kel"), 0); });
  EXPECT_TRUE(second.raised);
  EXPECT_EQ(second.code, 0x55);
  EXPECT_FALSE(host::client::call([&] { lookup(host::atom("Kel"), 0); }).raised);
  EXPECT_EQ(host::callCount("Core", CoreGetHFTByName_SEL), 3);
}

TEST_F(HostCore, AtomsAreStableAcrossResets) {
  // Taken before the reset, so both the atom's value and its name have to survive it.
  BTAtom p = host::atom("P");
  host::reset();
  EXPECT_EQ(host::atom("P"), p);
  EXPECT_NE(host::atom("Parent"), p);
  EXPECT_STREQ(host::atomName(p), "P");
  EXPECT_NE(p, kNullAtom);
}

}  // namespace
