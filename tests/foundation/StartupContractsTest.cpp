/*
 * Puts three styles of wrapping a host call through three endings: a normal return, a host raise
 * and a C++ exception. One body function produces the endings, and a parameterised test runs every
 * pairing inside a harness frame that catches raises the wrapper lets through. Each pairing must
 * give the result, an exception, a raise or the default, and leave the frame depth as it was. The
 * remaining tests check which of several nested frames receives a raise.
 */
#include <exception>
#include <stdexcept>
#include <string>

#include "StartupSupport.h"
#include "foundation/CErr.h"
#include "foundation/HostFrame.h"

namespace {

enum class Path { Normal, HostRaise, CppThrow };
enum class Contract { Raise, Throw, Safe };

constexpr HostErrorCode kCode = 0x4ABC;
constexpr int kResult = 7;
constexpr int kDefault = -1;

// Only the normal path returns. CoreRaise does not come back: it jumps to the innermost host
// frame.
int body(Path path) {
  if (path == Path::HostRaise) CoreRaise(kCode);
  if (path == Path::CppThrow) throw std::logic_error("body");
  return kResult;
}

// _RAISE: bare host calls.
int wrapperRAISE(Path path) { return body(path); }

// _THROW: a raise becomes btraise_error after the frame is popped.
int wrapperTHROW(Path path) {
  int r = kDefault;
  // On a raise this throws, so the starting value of r is never returned. A C++ exception from the
  // body passes through unchanged.
  hostThrowing([&] { r = body(path); });
  return r;
}

// _SAFE: a raise gives the default; nothing is thrown.
int wrapperSAFE(Path path) {
  int r = kDefault;
  try {
    // Two exits lead to the default: a raise makes inHostFrame return false, and a C++ exception
    // lands in the catch below. Both are needed, as neither mechanism sees the other.
    if (!inHostFrame([&] { r = body(path); })) return kDefault;
  } catch (...) {
    return kDefault;
  }
  return r;
}

struct ContractCase {
  const char* name;
  Contract contract;
  Path path;
};

// GoogleTest finds this by its name and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const ContractCase& c, std::ostream* os) { *os << c.name; }

class Contracts : public qormtest::HostTest, public ::testing::WithParamInterface<ContractCase> {};

TEST_P(Contracts, ResultExceptionOrDefaultWithBalancedFrames) {
  const ContractCase& c = GetParam();
  int depth = host::frameDepth();
  // Differs from both kResult (7) and kDefault (-1), so a 0 at the end would mean that no wrapper
  // returned.
  int result = 0;
  bool threwRaise = false;
  bool threwLogic = false;
  HostErrorCode caughtCode = 0;
  int caughtId = 0;
  // Starts at -1 so that the 0 expected later can only have come from the caught error.
  int caughtContext = -1;
  // The harness frame takes the place of the host calling in. It records a raise in r, so that
  // even the bare wrapper's raise does not leave the test.
  auto r = inClientFrame([&] {
    try {
      switch (c.contract) {
        case Contract::Raise: result = wrapperRAISE(c.path); break;
        case Contract::Throw: result = wrapperTHROW(c.path); break;
        case Contract::Safe: result = wrapperSAFE(c.path); break;
      }
    } catch (const btraise_error& e) {
      threwRaise = true;
      caughtCode = e.getErrorCode();
      caughtId = e.errorId();
      caughtContext = e.contextId();
    } catch (const std::logic_error&) {
      threwLogic = true;
    }
  });
  // Checked for every pairing, since a frame left behind would receive a later raise in a function
  // that has already returned.
  EXPECT_EQ(host::frameDepth(), depth);
  EXPECT_EQ(std::current_exception(), nullptr);
  switch (c.path) {
    case Path::Normal:
      EXPECT_FALSE(r.raised);
      EXPECT_EQ(result, kResult);
      EXPECT_FALSE(threwRaise || threwLogic);
      break;
    case Path::HostRaise:
      if (c.contract == Contract::Raise) {
        // The bare wrapper has no frame, so the raise jumps past the try block above. The catch
        // clauses never see it, as a raise is not a C++ exception.
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.code, kCode);
      } else if (c.contract == Contract::Throw) {
        // The raise was turned into an exception inside the wrapper, so the harness frame sees
        // nothing, and the code travels in the exception object.
        EXPECT_FALSE(r.raised);
        EXPECT_TRUE(threwRaise);
        EXPECT_EQ(caughtCode, kCode);
        EXPECT_EQ(caughtId, IDS_ErrBTRaise);
        EXPECT_EQ(caughtContext, 0);
      } else {
        EXPECT_FALSE(r.raised);
        EXPECT_FALSE(threwRaise);
        EXPECT_EQ(result, kDefault);
      }
      break;
    case Path::CppThrow:
      EXPECT_FALSE(r.raised);
      if (c.contract == Contract::Safe) {
        EXPECT_FALSE(threwLogic);
        EXPECT_EQ(result, kDefault);
      } else {
        // Without a catch-all of their own, these two styles let the exception through with its
        // type intact.
        EXPECT_TRUE(threwLogic);
      }
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Contracts,
                         ::testing::Values(ContractCase{"RaiseNormal", Contract::Raise, Path::Normal},
                                           ContractCase{"RaiseHostRaise", Contract::Raise, Path::HostRaise},
                                           ContractCase{"RaiseCppThrow", Contract::Raise, Path::CppThrow},
                                           ContractCase{"ThrowNormal", Contract::Throw, Path::Normal},
                                           ContractCase{"ThrowHostRaise", Contract::Throw, Path::HostRaise},
                                           ContractCase{"ThrowCppThrow", Contract::Throw, Path::CppThrow},
                                           ContractCase{"SafeNormal", Contract::Safe, Path::Normal},
                                           ContractCase{"SafeHostRaise", Contract::Safe, Path::HostRaise},
                                           ContractCase{"SafeCppThrow", Contract::Safe, Path::CppThrow}),
                         [](const ::testing::TestParamInfo<ContractCase>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // made of letters and digits only.
                           return std::string(info.param.name);
                         });

class Frames : public qormtest::HostTest {};

TEST_F(Frames, NestedFramesLandInTheInnermost) {
  int depth = host::frameDepth();
  HostErrorCode outer = 0;
  HostErrorCode inner = 0;
  bool outerDone = inHostFrame(
      [&] {
        EXPECT_EQ(host::frameDepth(), depth + 1);
        bool innerDone = inHostFrame(
            [&] {
              EXPECT_EQ(host::frameDepth(), depth + 2);
              // Lands in the inner frame only. The outer body goes on after the inner call, which
              // the depth check and the second raise show.
              CoreRaise(0x11);
            },
            &inner);
        EXPECT_FALSE(innerDone);
        EXPECT_EQ(host::frameDepth(), depth + 1);
        // The inner frame is gone by now, so this raise reaches the outer one. The different
        // codes, 0x11 and 0x22, prove that neither frame got the other's.
        CoreRaise(0x22);
      },
      &outer);
  EXPECT_FALSE(outerDone);
  EXPECT_EQ(inner, 0x11);
  EXPECT_EQ(outer, 0x22);
  EXPECT_EQ(host::frameDepth(), depth);
}

TEST_F(Frames, AThrowInsideNestedFramesPopsThemAll) {
  int depth = host::frameDepth();
  // The inner call turns the raise into a btraise_error, which then leaves the outer call as a C++
  // exception. The outer frame is never raised into, so it must be popped by unwinding.
  EXPECT_THROW(hostThrowing([] { hostThrowing([] { CoreRaise(0x33); }); }), btraise_error);
  EXPECT_EQ(host::frameDepth(), depth);
}

TEST_F(Frames, ARaiseWithoutAPluginFrameReachesTheHarnessFrame) {
  int depth = host::frameDepth();
  auto r = inClientFrame([] { wrapperRAISE(Path::HostRaise); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, kCode);
  EXPECT_EQ(host::frameDepth(), depth);
}

}  // namespace
