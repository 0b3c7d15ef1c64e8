// Lazy atoms when the host's atom call does not give an atom: the global stays
// not looked up and asks again on its next read.
#include "TestSupport.h"
#include "foundation/miAtoms.h"

namespace {

class AtomEdges : public qormtest::HostTest {};

int gAsked = 0;
BTAtom answerNone(const char*) {
  ++gAsked;
  return kNullAtom;
}
BTAtom raiseInstead(const char*) {
  ++gAsked;
  host::raise(0x5EED);
}

TEST_F(AtomEdges, NoAtomFromTheHostLeavesTheGlobalUnread) {
  const struct {
    const char* name;
    HostProc fake;
    bool raises;
  } cases[] = {
      {"AnswersNone", reinterpret_cast<HostProc>(&answerNone), false},
      {"Raises", reinterpret_cast<HostProc>(&raiseInstead), true},
  };
  // Globals nothing else in this program reads.
  const CLazyAtom* globals[] = {&TOCI_Leader_K, &TOCI_Page_K};
  HostProc real = host::table("Core")[CoreAtomFromString_SEL];
  for (size_t i = 0; i < 2; ++i) {
    const auto& c = cases[i];
    const CLazyAtom& g = *globals[i];
    ASSERT_FALSE(g.isLookedUp()) << c.name;
    host::setSlotProc("Core", CoreAtomFromString_SEL, c.fake);
    gAsked = 0;
    for (int read = 1; read <= 2; ++read) {
      BTAtom got = 0;
      auto r = inClientFrame([&] { got = g; });
      EXPECT_EQ(r.raised, c.raises) << c.name;
      if (c.raises) {
        EXPECT_EQ(r.code, 0x5EED) << c.name;
      } else {
        EXPECT_EQ(got, kNullAtom) << c.name;
      }
      EXPECT_FALSE(g.isLookedUp()) << c.name;
      EXPECT_EQ(gAsked, read) << c.name;
    }
    host::setSlotProc("Core", CoreAtomFromString_SEL, real);
    BTAtom atom = g;
    EXPECT_TRUE(g.isLookedUp()) << c.name;
    EXPECT_EQ(atom, host::atom(g.name())) << c.name;
  }
}

}  // namespace
