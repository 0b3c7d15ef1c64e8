// The host's toolkit table: suite access and the current resource context.
//
// A resource context is opaque: a plug-in's own handle or the handle of a
// language library; the host reads its dictionaries through the resource
// functions found on it by name.
#pragma once

#include "../HFT.h"

struct SVToolkit;

// The suite-access block: procedure 0 acquires a suite into *suite and answers
// non-zero on success; procedure 1 releases one.
typedef int32_t (*SVAcquireSuiteProc)(const char* name, int32_t version, const HostProc** suite);
typedef int32_t (*SVReleaseSuiteProc)(const char* name, int32_t version);
struct SVAccessBlock {
  SVAcquireSuiteProc acquireSuite;
  SVReleaseSuiteProc releaseSuite;
};

// The string suite, an array of procedures counted from 0.
constexpr const char kSVAccessSuiteName[] = "SV Access Suite";
constexpr int32_t kSVAccessSuiteVersion = 3;
constexpr int kSVSuiteGetResourceContext = 7;
typedef void* (*SVSuiteGetResourceContextProc)(SVToolkit* toolkit);

#define QORM_VELLVIEWSORVEL_SLOTS(X)                                                               \
  X(VellViewSorvel, 1, SVGetAccessBlock, SVAccessBlock*, (), ())                                   \
  X(VellViewSorvel, 2, SVGetToolkit, SVToolkit*, (), ())                                            \
  X(VellViewSorvel, 3, SVGetResourceContext, void*, (SVToolkit * toolkit), (toolkit))              \
  X(VellViewSorvel, 4, SVSetResourceContext, void, (SVToolkit * toolkit, void* context), (toolkit, context))

QORM_DECLARE_SLOTS(QORM_VELLVIEWSORVEL_SLOTS)

// Processes the pending events of a platform window.
#define QORM_VELLVIEWSORVEL_EVENT_SLOTS(X) \
  X(VellViewSorvel, 6, SVProcessWindowEvents, void, (void* platformWindow), (platformWindow))

QORM_DECLARE_SLOTS(QORM_VELLVIEWSORVEL_EVENT_SLOTS)
