// Slots of the host core as a client reaches them through the tables: frames
// whose restore procedure raises again, atoms, callbacks, the two look-ups,
// memory and the table servers.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>

#include "hft/Core.h"
#include "hft/CoreTool.h"
#include "hft/VellSupport.h"
#include "host/Client.h"
#include "host/Host.h"
#include "host/Loader.h"
#include "HostOnlyTest.h"

namespace {

class HostSlots : public qormtest::HostOnlyTest {
 protected:
  // The selector is a plain int, so nothing ties it to Fn: a type that does not fit the slot still
  // compiles. The two must be named as a pair.
  template <class Fn>
  static Fn core(int sel) {
    return host::client::entry<Fn>(host::table("Core"), sel);
  }
  template <class Fn>
  static Fn support(int sel) {
    return host::client::entry<Fn>(host::table("VellSupport"), sel);
  }
};

// A frame whose restore procedure pops itself and raises another code, the
// way a holder that cleans up on the way out does.
HostErrorCode gSeenInRestore = 0;
// The code is read first, then the frame is popped, then the new code is raised. Without the pop
// the frame would still be the innermost one when the second raise looks for a place to go.
void popAndRaiseAgain(void*) {
  gSeenInRestore = host::client::entry<CoreGetErrorCode_t>(host::table("Core"), CoreGetErrorCode_SEL)();
  host::client::entry<CorePopFrame_t>(host::table("Core"), CorePopFrame_SEL)();
  host::client::entry<CoreRaise_t>(host::table("Core"), CoreRaise_SEL)(gSeenInRestore + 1);
}

TEST_F(HostSlots, ARestoreProcedureMayPopItsFrameAndRaiseAgain) {
  // Only the address is used, as the frame's argument; the restore procedure ignores it.
  int frameToken = 0;
  gSeenInRestore = 0;
  // 0x700 goes to the pushed frame, whose procedure pops it and raises 0x701, and
  // host::client::call catches that. The body has no pop of its own because the procedure has
  // already done it.
  auto r = host::client::call([&] {
    core<CorePushFrame_t>(CorePushFrame_SEL)(&frameToken, &popAndRaiseAgain);
    core<CoreRaise_t>(CoreRaise_SEL)(0x700);
  });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(gSeenInRestore, 0x700);
  EXPECT_EQ(r.code, 0x701);
  // The code of the last raise still answers once every frame is gone.
  EXPECT_EQ(core<CoreGetErrorCode_t>(CoreGetErrorCode_SEL)(), 0x701);
}

int gCallbackTarget(int x) { return x + 1; }

// The empty string is a name like the others and must not give the null atom. Asking twice for a
// name has to give the same atom.
TEST_F(HostSlots, AtomsNamesAndCallbacks) {
  auto atomOf = core<CoreAtomFromString_t>(CoreAtomFromString_SEL);
  auto nameOf = core<CoreAtomGetString_t>(CoreAtomGetString_SEL);
  const char* names[] = {"P", "Parent", "Zapf Dingbats", "", "document-fragment", "a rather longer name"};
  for (const char* n : names) {
    BTAtom a = atomOf(n);
    EXPECT_NE(a, kNullAtom) << n;
    EXPECT_EQ(atomOf(n), a) << n;
    EXPECT_STREQ(nameOf(a), n);
  }
  EXPECT_NE(atomOf("P"), atomOf("Parent"));
  HostProc proc = reinterpret_cast<HostProc>(&gCallbackTarget);
  HostProc cb = core<CoreNewCallback_t>(CoreNewCallback_SEL)(host::extensionId(), proc);
  // The callback is called with the target's own signature, int(int). Its address is not compared
  // with the target's, so a wrapper would pass as well.
  EXPECT_EQ(reinterpret_cast<int (*)(int)>(cb)(41), 42);
}

// Pointers are compared, so a copy with equal entries would not do. Version 0 sets no minimum and
// must lead to the same table as 0x60000.
TEST_F(HostSlots, BothLookUpsHandOutTheOneTable) {
  auto lookup = core<CoreGetHFTByName_t>(CoreGetHFTByName_SEL);
  auto ct = host::client::entry<CTGetHFTByName_t>(host::table("CoreTool"), CTGetHFTByName_SEL);
  for (const char* name : {"PDModel", "PDFEditWrite", "PDFEditRead", "VellViewUserInterface", "VellSupport"}) {
    HostTable a = lookup(host::atom(name), 0x60000);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_EQ(ct(host::atom(name), 0x60000), a) << name;
    EXPECT_EQ(lookup(host::atom(name), 0), a) << name;
    EXPECT_EQ(a, host::table(name)) << name;
  }
  // The CoreTool look-up handed this table out a moment ago and must still notice that it is gone.
  host::removeTable("VellViewUserInterface");
  EXPECT_EQ(ct(host::atom("VellViewUserInterface"), 0x60000), nullptr);
}

TEST_F(HostSlots, MemoryKeepsContentsAndFreesNull) {
  auto vsMalloc = support<VSMalloc_t>(VSMalloc_SEL);
  auto vsRealloc = support<VSRealloc_t>(VSRealloc_SEL);
  auto vsFree = support<VSFree_t>(VSFree_SEL);
  char* p = static_cast<char*>(vsMalloc(8));
  ASSERT_NE(p, nullptr);
  // Seven letters and the terminator fill the block to its last byte before it grows.
  std::memcpy(p, "abcdefg", 8);
  p = static_cast<char*>(vsRealloc(p, 4096));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "abcdefg");
  host::failAllocAfter(0);
  EXPECT_EQ(vsMalloc(1), nullptr);
  // The result is not stored in p: after a failed realloc the old block still has to be freed
  // through p.
  EXPECT_EQ(vsRealloc(p, 8192), nullptr);
  host::failAllocAfter(-1);
  EXPECT_STREQ(p, "abcdefg");  // the old block stays valid
  vsFree(p);
  vsFree(nullptr);
}

// A served table: the provide callback sees the version asked for.
uint32_t gAskedVersion = 0;
// Null until the test has built its table, and null again at its end, since this global outlives
// the destroyed table.
HostTable gServed = nullptr;
// Serves versions up to and including 0x30000: 0x20000 gets the table, 0x30001 gets null, and the
// request is recorded either way.
HostTable provideServed(HostTableServer*, uint32_t version, void*) {
  gAskedVersion = version;
  return version <= 0x30000 ? gServed : nullptr;
}
int gDestroyed = 0;
void destroyServed(HostTableServer*, void*) { ++gDestroyed; }
void entryOne() {}

TEST_F(HostSlots, ServersBuildTablesOfNullEntries) {
  auto lookup = core<CoreGetHFTByName_t>(CoreGetHFTByName_SEL);
  BTAtom name = host::atom("HostSlotsServed");
  EXPECT_EQ(lookup(name, 0), nullptr);  // no server yet
  HostTableServer* server = support<VSNewHFTServer_t>(VSNewHFTServer_SEL)(
      "HostSlotsServed", reinterpret_cast<HostProc>(&provideServed), reinterpret_cast<HostProc>(&destroyServed),
      nullptr);
  ASSERT_NE(server, nullptr);
  // Five entries are selectors 0 to 4, all null at first. Entry 4 can be replaced, whereas 0 and
  // anything from 5 up raise in the cases tried below.
  HostTable t = support<VSNewHFT_t>(VSNewHFT_SEL)(server, 5);
  ASSERT_NE(t, nullptr);
  for (int sel = 0; sel < 5; ++sel) EXPECT_EQ(t[sel], nullptr) << sel;
  auto replace = support<VSReplaceEntry_t>(VSReplaceEntry_SEL);
  replace(t, 4, reinterpret_cast<HostProc>(&entryOne), 0x1234);  // the last word is ignored
  EXPECT_EQ(t[4], reinterpret_cast<HostProc>(&entryOne));
  for (uint32_t bad : {0u, 5u, 1000u}) {
    auto r = host::client::call([&] { replace(t, bad, reinterpret_cast<HostProc>(&entryOne), 0); });
    EXPECT_TRUE(r.raised) << bad;
  }
  // Set before the look-ups, because the provide callback answers with whatever this holds.
  gServed = t;
  EXPECT_EQ(lookup(name, 0x20000), t);
  EXPECT_EQ(gAskedVersion, 0x20000u);
  EXPECT_EQ(lookup(name, 0x30001), nullptr);
  EXPECT_EQ(gAskedVersion, 0x30001u);
  EXPECT_EQ(support<VSGetHFTVersion_t>(VSGetHFTVersion_SEL)(t), 0xFFFFFFFFu);
  gDestroyed = 0;
  // Stopping the plug-in runs the server's destroy callback once. The callback only counts, so the
  // table is destroyed separately afterwards.
  host::stopPlugin();
  EXPECT_EQ(gDestroyed, 1);
  support<VSDestroyHFT_t>(VSDestroyHFT_SEL)(t);
  gServed = nullptr;
}

}  // namespace
