/*
 * Expands the suite list twice, into globals with getters and into a table of records, so an index
 * names the same suite in both. The first getter that finds its global null runs one pass over the
 * table; each record notes whether its own suite arrived, and the quit handler releases just
 * those. The acquired flag stays set after that release, so later getters answer null instead of
 * asking again.
 */
#include "extras/uxkSuites.h"

#include "extras/CVellUXKDialog.h"
#include "foundation/HostFrame.h"
#include "foundation/PIMain.h"
#include "hft/VellView.h"
#include "hft/VellViewSorvel.h"
#include "hft/VellViewUserInterface.h"

#define QORM_UXK_DEFINE_GLOBAL(I, G, GET)      \
  UXKSuite G = nullptr;                        \
  UXKSuite GET() {                             \
    if (!G) CVellUXKDialog::AcquireUXKSuites(); \
    return G;                                  \
  }
QORM_UXK_SUITE_GLOBALS(QORM_UXK_DEFINE_GLOBAL)
#undef QORM_UXK_DEFINE_GLOBAL

UXKSuite sUnixHostSuite = nullptr;
UXKSuite getUnixHostSuite() {
  if (!sUnixHostSuite) CVellUXKDialog::AcquireUXKSuites();
  return sUnixHostSuite;
}

#define QORM_UXK_RECORD(I, G, GET) {kUXKSuites[I].name, kUXKSuites[I].version, &G, false},
UXKSuiteRecord g_SuitesInfoArray[kUXKSuiteCount] = {QORM_UXK_SUITE_GLOBALS(QORM_UXK_RECORD)};
#undef QORM_UXK_RECORD

bool CVellUXKDialog::gUXKSuitesAcquired = false;

namespace {
SVAccessBlock* accessBlock() { return gVellViewSorvelHFT ? SVGetAccessBlock() : nullptr; }
}  // namespace

void CVellUXKDialog::AcquireUXKSuites() {
  if (gUXKSuitesAcquired) return;
  if (gVellViewUserInterfaceHFT) VVUIBeginSuiteAcquisition();
  AcquireUXKSuitesHelper();
  // Set even when the pass found no access block, so a suite that did not arrive stays null and
  // the notification is registered once.
  gUXKSuitesAcquired = true;
  VellViewRegisterNotification(kNotifyAppWillQuit, gExtensionID, reinterpret_cast<HostProc>(&AppWillTerminateExtensions),
                               nullptr);
  if (gVellViewUserInterfaceHFT) VVUIEndSuiteAcquisition();
}

void CVellUXKDialog::AcquireUXKSuitesHelper() {
  SVAccessBlock* block = accessBlock();
  if (!block || !block->acquireSuite) return;
  for (UXKSuiteRecord& r : g_SuitesInfoArray) {
    if (r.acquired) continue;
    block->acquireSuite(r.name, static_cast<int32_t>(r.version), r.global);
    // The filled global is the sign of success; the call's own answer is not used.
    r.acquired = *r.global != nullptr;
  }
}

void AcquireUXKSuitesHelper2() { CVellUXKDialog::AcquireUXKSuites(); }

void AppWillTerminateExtensions(void*) {
  if (!CVellUXKDialog::gUXKSuitesAcquired) return;
  SVAccessBlock* block = accessBlock();
  if (!block) return;
  for (UXKSuiteRecord& r : g_SuitesInfoArray) {
    if (!r.acquired) continue;
    if (block->releaseSuite) block->releaseSuite(r.name, static_cast<int32_t>(r.version));
    *r.global = nullptr;
    r.acquired = false;
  }
  sUnixHostSuite = nullptr;
}

void UXKSuitesResetState() {
  for (UXKSuiteRecord& r : g_SuitesInfoArray) {
    *r.global = nullptr;
    r.acquired = false;
  }
  sUnixHostSuite = nullptr;
  CVellUXKDialog::gUXKSuitesAcquired = false;
}

bool uxkGuardedImpl(void (*thunk)(void*), void* ctx) {
  try {
    // A host raise comes back as false from the frame and a C++ exception as false from the
    // handler, so neither unwinds into the dialog manager.
    return inHostFrame([&] { thunk(ctx); });
  } catch (...) {
    return false;
  }
}
