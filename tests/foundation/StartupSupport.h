// Helpers of the start-up tests: a host bound the way the plug-in's start-up
// binds it, with the plug-in's own handle and the string services ready.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"
#include "foundation/PIMain.h"
#include "foundation/miZStrings.h"
#include "host/startup/StartupHost.h"

namespace qormtest {

// The program is the plug-in here: its handle is the plug-in's handle.
inline void* selfHandle() {
  static void* self = dlopen(nullptr, RTLD_NOW);
  return self;
}

class StartupTest : public TextHostTest {
 protected:
  void SetUp() override {
    unsetenv("VELL_LANG");
    TextHostTest::SetUp();
    gHandle = selfHandle();
    gResourceHandle = gHandle;
  }
  void TearDown() override {
    ReleaseZStringSuites();
    TextHostTest::TearDown();
  }
};

}  // namespace qormtest
