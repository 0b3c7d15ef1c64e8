// Every structure wrapper hands its arguments to the host unchanged and in
// the host's order, and hands the host's answer back.
#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "ObjectsTestSupport.h"
#include "foundation/CPDSEditUtil.h"

namespace {

// The recorder functions are plain functions without state, so their record lives at file scope.
// The test empties it before each case.
std::vector<std::string> gCalls;

// The kind of T picks the format: a KelObj becomes "{1,10}", a pointer its address, a bool a word,
// and the rest a decimal number. A const char* is printed as an address too, not as its
// characters, so a string argument matches only if the very same pointer arrives. Expected and
// recorded lines both come from here, so the form "%p" takes on a platform does not matter.
template <class T>
std::string show(const T& v) {
  char buf[64];
  if constexpr (std::is_same_v<T, KelObj>) {
    std::snprintf(buf, sizeof buf, "{%u,%u}", v.a, v.b);
  } else if constexpr (std::is_pointer_v<T>) {
    std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(v));
  } else if constexpr (std::is_same_v<T, bool>) {
    return v ? "true" : "false";
  } else {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  }
  return buf;
}

// The answer of every recorded slot: a value wider than 16 bits where the
// type allows, so that a narrowing wrapper would show.
template <class R>
R answer() {
  if constexpr (std::is_same_v<R, KelObj>) {
    return KelObj{41, 42};
  } else if constexpr (std::is_integral_v<R>) {
    // A uint16_t slot answers 0x1234, which fits it. Wider integer slots answer 0x12345, and a
    // wrapper that cut that to 16 bits would return 0x2345, so the comparison in the test would
    // fail.
    return static_cast<R>(std::is_same_v<R, uint16_t> ? 0x1234 : 0x12345);
  } else {
    return R{};
  }
}

// The second parameter defaults to the slot's function pointer type, so that the specialisation
// below can take it apart into return type and arguments.
template <class Slot, class Sig = typename Slot::type>
struct Recorder;

template <class Slot, class R, class... A>
struct Recorder<Slot, R (*)(A...)> {
  // It has exactly the signature of the slot it replaces, because it is later called through that
  // type. It writes nothing through pointer arguments and only prints their addresses.
  static R call(A... a) {
    std::string s = std::string(Slot::table) + " " + std::to_string(Slot::sel);
    ((s += " " + show(a)), ...);
    gCalls.push_back(s);
    // A slot returning void has no answer to build, so the return is compiled only for the others.
    if constexpr (!std::is_void_v<R>) return answer<R>();
  }
};

// The cast to HostProc only gives every slot one storage type. The function still has the slot's
// own signature, which is what makes the later call well defined.
template <class Slot>
void record() {
  host::setSlotProc(Slot::table, Slot::sel, reinterpret_cast<HostProc>(&Recorder<Slot>::call));
}

// The line a slot records for these arguments.
template <class... A>
std::string line(const char* table, int sel, A... a) {
  // Builds its text in the same steps as Recorder::call, and the two must stay alike. For example,
  // line("PDSRead", 2, o1) with o1 = {1,10} gives "PDSRead 2 {1,10}".
  std::string s = std::string(table) + " " + std::to_string(sel);
  ((s += " " + show(a)), ...);
  return s;
}

class PDSWrapperArgsTest : public qormtest::ObjectsTest {};

TEST_F(PDSWrapperArgsTest, ArgumentsAndAnswersPassUnchanged) {
// The two slot lists call this macro once per row. Only NAME is used, pasted into the name of the
// slot's type, so a row added to a list gets its recorder without a change here, but still needs
// its own case below.
#define QORM_RECORD_SLOT(T, SEL, NAME, RET, PARAMS, ARGS) record<NAME##_Slot>();
  QORM_PDSREAD_SLOTS(QORM_RECORD_SLOT)
  QORM_PDSWRITE_SLOTS(QORM_RECORD_SLOT)
#undef QORM_RECORD_SLOT

  const KelObj o1{1, 10}, o2{2, 20}, o3{3, 30}, o4{4, 40};
  // The recorder prints these addresses and never follows them. They differ from one another so
  // that swapped arguments give a different line.
  PDDoc* doc = reinterpret_cast<PDDoc*>(0x1000);
  PDEContainer* c1 = reinterpret_cast<PDEContainer*>(0x2000);
  PDEContainer* c2 = reinterpret_cast<PDEContainer*>(0x3000);
  const BTAtom a1 = 0x0102, a2 = 0x0304;
  // This is 65541, too large for 16 bits: an index narrowed on the way would be recorded as 5.
  const int32_t i = 0x10005;
  // Only the addresses of these variables matter, since the recorder fills in no results.
  KelObj out1{}, out2{};
  int32_t mcid = 0;
  uint16_t flag = 0;
  void* ptr = nullptr;
  const char* id = "ident";

  struct Case {
    std::string expected;
    std::function<long long()> call;
    // Compared after widening to long long. Wrappers without an answer use 0 on both sides, so for
    // them only the recorded line counts.
    long long result;  // what the wrapper must answer
  };
  const long long none = 0;
  // The expected line follows the host's order, which need not be the wrapper's. In PDSRead 22 the
  // wrapper takes the container first and the object second, while the line has the object first.
  // The numbers come from each slot's table row, and the lambdas hold references to the locals
  // above, so they must run before this test returns.
  const std::vector<Case> cases = {
      {line("PDSRead", 1, doc, &out1), [&] { return (long long)PDDocGetStructTreeRoot_THROW(doc, &out1); }, 0x1234},
      {line("PDSRead", 2, o1), [&] { return (long long)PDSTreeRootGetNumKids_SAFE(o1); }, 0x12345},
      {line("PDSRead", 3, o1, i, &out1), [&] { PDSTreeRootGetKid_THROW(o1, i, &out1); return none; }, 0},
      {line("PDSRead", 4, o1, &out1), [&] { return (long long)PDSTreeRootGetRoleMap_SAFE(o1, &out1); }, 0x1234},
      {line("PDSRead", 5, o1, &out1), [&] { return (long long)PDSTreeRootGetClassMap_SAFE(o1, &out1); }, 0x1234},
      {line("PDSRead", 6, o1, id, 5, &out1),
       [&] { return (long long)PDSTreeRootGetElementFromID_THROW(o1, id, 5, &out1); }, 0x1234},
      {line("PDSRead", 7, o1), [&] { return (long long)PDSElementGetType_SAFE(o1); }, 0x1234},
      {line("PDSRead", 8, o1, &out1, &flag),
       [&] { PDSElementGetParent_THROW(o1, &out1, &flag); return none; }, 0},
      {line("PDSRead", 11, o1), [&] { return (long long)PDSElementGetNumAttrObjs_SAFE(o1); }, 0x12345},
      {line("PDSRead", 12, o1, i, &out1), [&] { return (long long)PDSElementGetAttrObj_THROW(o1, i, &out1); },
       0x12345},
      {line("PDSRead", 16, o1), [&] { return (long long)PDSElementGetNumKids_SAFE(o1); }, 0x12345},
      {line("PDSRead", 20, o1, &out1), [&] { return (long long)PDSElementGetStructTreeRoot_THROW(o1, &out1); },
       0x1234},
      {line("PDSRead", 21, o1), [&] { return (long long)PDSAttrObjGetOwner_SAFE(o1); }, 0x1234},
      {line("PDSRead", 22, o2, c1, &out1), [&] { PDSMCGetParent_THROW(c1, o2, &out1); return none; }, 0},
      {line("PDSRead", 23, o1, &out1), [&] { PDSOBJGetParent_THROW(o1, &out1); return none; }, 0},
      {line("PDSRead", 24, o1, a1), [&] { return (long long)PDSRoleMapGetDirectMap_THROW(o1, a1); }, 0x1234},
      {line("PDSRead", 28, o1, i, &out1, &mcid, &ptr, &out2),
       [&] { return (long long)PDSElementGetKidEx_THROW(o1, i, &out1, &mcid, &ptr, &out2); }, 0x1234},
      {line("PDSWrite", 1, doc, &out1), [&] { PDDocCreateStructTreeRoot_THROW(doc, &out1); return none; }, 0},
      {line("PDSWrite", 2, doc), [&] { PDDocRemoveStructTreeRoot_THROW(doc); return none; }, 0},
      {line("PDSWrite", 3, o1, o2, i), [&] { PDSTreeRootInsertKid_THROW(o1, o2, i); return none; }, 0},
      {line("PDSWrite", 4, o1, o2), [&] { PDSTreeRootRemoveKid_THROW(o1, o2); return none; }, 0},
      {line("PDSWrite", 5, o1, o2, o3), [&] { PDSTreeRootReplaceKid_THROW(o1, o2, o3); return none; }, 0},
      {line("PDSWrite", 6, o1, &out1), [&] { PDSTreeRootCreateRoleMap_THROW(o1, &out1); return none; }, 0},
      {line("PDSWrite", 7, o1), [&] { PDSTreeRootRemoveRoleMap_THROW(o1); return none; }, 0},
      {line("PDSWrite", 8, o1, &out1), [&] { PDSTreeRootCreateClassMap_THROW(o1, &out1); return none; }, 0},
      {line("PDSWrite", 9, o1), [&] { PDSTreeRootRemoveClassMap_THROW(o1); return none; }, 0},
      {line("PDSWrite", 10, doc, &out1), [&] { PDSElementCreate_THROW(doc, &out1); return none; }, 0},
      {line("PDSWrite", 11, o1, a1), [&] { PDSElementSetType_THROW(o1, a1); return none; }, 0},
      {line("PDSWrite", 14, o1, o2), [&] { PDSElementAddAttrObj_THROW(o1, o2); return none; }, 0},
      {line("PDSWrite", 15, o1, o2), [&] { PDSElementRemoveAttrObj_THROW(o1, o2); return none; }, 0},
      {line("PDSWrite", 17, o1, a1), [&] { PDSElementAddClass_THROW(o1, a1); return none; }, 0},
      {line("PDSWrite", 18, o1, a1), [&] { PDSElementRemoveClass_THROW(o1, a1); return none; }, 0},
      {line("PDSWrite", 21, o1, o2, i), [&] { PDSElementInsertKid_THROW(o1, o2, i); return none; }, 0},
      {line("PDSWrite", 22, o1, o2, c1, i), [&] { PDSElementInsertMCAsKid_THROW(o1, o2, c1, i); return none; }, 0},
      {line("PDSWrite", 23, o1, o2, o3, i), [&] { PDSElementInsertOBJAsKid_THROW(o1, o2, o3, i); return none; }, 0},
      {line("PDSWrite", 24, o1, o2), [&] { PDSElementRemoveKid_THROW(o1, o2); return none; }, 0},
      {line("PDSWrite", 25, o1, o2, c1), [&] { PDSElementRemoveKidMC_THROW(o1, o2, c1); return none; }, 0},
      {line("PDSWrite", 26, o1, o2, o3), [&] { PDSElementReplaceKid_THROW(o1, o2, o3); return none; }, 0},
      {line("PDSWrite", 27, o1, o2, c1, o3, c2),
       [&] { PDSElementReplaceKidMC_THROW(o1, o2, c1, o3, c2); return none; }, 0},
      {line("PDSWrite", 28, o1, o2, o3, o4), [&] { PDSElementReplaceKidOBJ_THROW(o1, o2, o3, o4); return none; }, 0},
      {line("PDSWrite", 33, o1, a1, a2), [&] { PDSRoleMapMap_THROW(o1, a1, a2); return none; }, 0},
      {line("PDSWrite", 34, o1, a1, a2), [&] { PDSRoleMapUnMapSrc_THROW(o1, a1, a2); return none; }, 0},
      {line("PDSWrite", 35, o1, a2), [&] { PDSRoleMapUnMapDst_THROW(o1, a2); return none; }, 0},
      {line("PDSWrite", 37, o1, a1, o2), [&] { PDSClassMapAddAttrObj_THROW(o1, a1, o2); return none; }, 0},
      {line("PDSWrite", 38, o1, a1), [&] { PDSClassMapRemoveClass_THROW(o1, a1); return none; }, 0},
      {line("PDSWrite", 39, o1, a1, o2), [&] { PDSClassMapRemoveAttrObj_THROW(o1, a1, o2); return none; }, 0},
      {line("PDSWrite", 42, o1, o2), [&] { PDSElementRemoveKidOBJ_THROW(o1, o2); return none; }, 0},
      {line("PDSWrite", 43, o1, o2, c1, i, o3, o4),
       [&] { PDSElementInsertMCAsKidEx_THROW(o1, o2, c1, i, o3, o4); return none; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Without this the size check below would also count the calls of earlier cases.
    gCalls.clear();
    const int depth = host::frameDepth();
    EXPECT_EQ(c.call(), c.result);
    // Exactly one host call is allowed per wrapper. The check has to be an ASSERT because the next
    // line reads element 0, which does not exist if nothing was recorded.
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0], c.expected);
    // A wrapper that sets up a host frame around its call must have taken it down again by the
    // time it returns.
    EXPECT_EQ(host::frameDepth(), depth);
  }
}

}  // namespace
