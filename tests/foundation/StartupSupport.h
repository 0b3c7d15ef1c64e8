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
#include "host/text/HostText.h"

namespace qormtest {

// The program is the plug-in here: its handle is the plug-in's handle.
inline void* selfHandle() {
  static void* self = dlopen(nullptr, RTLD_NOW);
  return self;
}

class StartupTest : public HostTest {
 protected:
  void SetUp() override {
    unsetenv("VELL_LANG");
    HostTest::SetUp();
    gHandle = selfHandle();
    gResourceHandle = gHandle;
    texts_ = host::liveTexts();
  }
  void TearDown() override {
    ReleaseZStringSuites();
    EXPECT_EQ(host::liveTexts(), texts_) << "host texts leaked";
    HostTest::TearDown();
  }

 private:
  long texts_ = 0;
};

}  // namespace qormtest
