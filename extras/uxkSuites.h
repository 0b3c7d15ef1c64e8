// The dialog manager's suites: one global per suite, acquired all at once
// on first need and released when the host announces its end (notification
// 116). Every suite call goes through uxkCall, which does nothing and answers
// zero when the suite is missing (never acquired, not given, or released).
#pragma once

#include <cstdint>
#include <type_traits>

#include "hft/UXK.h"

#define QORM_UXK_SUITE_GLOBALS(X)                                                   \
  X(0, sUXKBasic, getUXKBasic)                                                      \
  X(1, sUXKHost, getUXKHost)                                                        \
  X(2, sUXKDialog, getUXKDialog)                                                    \
  X(3, sUXKItem, getUXKItem)                                                        \
  X(4, sUXKList, getUXKList)                                                        \
  X(5, sUXKEntry, getUXKEntry)                                                      \
  X(6, sUXKImage, getUXKImage)                                                      \
  X(7, sUXKDrawer, getUXKDrawer)                                                    \
  X(8, sUXKNotifier, getUXKNotifier)                                                \
  X(9, sUXKTracker, getUXKTracker)                                                  \
  X(10, sUXKHierarchyList, getUXKHierarchyList)                                     \
  X(11, sUXKListEntry, getUXKListEntry)                                             \
  X(12, sUITCheckBoxSuite, getUITCheckBoxSuite)                                     \
  X(13, sUITEnvironSuite, getUITEnvironSuite)                                       \
  X(14, sUITEventTranslatorSuite, getUITEventTranslatorSuite)                       \
  X(15, sUITGroupBoxSuite, getUITGroupBoxSuite)                                     \
  X(16, sUITHierarchyListBoxSuite, getUITHierarchyListBoxSuite)                     \
  X(17, sUITIDSuite, getUITIDSuite)                                                 \
  X(18, sUITImageSuite, getUITImageSuite)                                           \
  X(19, sUITItemSuite, getUITItemSuite)                                             \
  X(20, sUITMultiColumnListViewSuite, getUITMultiColumnListViewSuite)               \
  X(21, sUITPaneSuite, getUITPaneSuite)                                             \
  X(22, sUITPicturePushButtonSuite, getUITPicturePushButtonSuite)                   \
  X(23, sUITPictureStaticSuite, getUITPictureStaticSuite)                           \
  X(24, sUITPopupListSuite, getUITPopupListSuite)                                   \
  X(25, sUITPushButtonSuite, getUITPushButtonSuite)                                 \
  X(26, sUITRadioButtonGroupSuite, getUITRadioButtonGroupSuite)                     \
  X(27, sUITRadioButtonSuite, getUITRadioButtonSuite)                               \
  X(28, sUITScrollingViewSuite, getUITScrollingViewSuite)                           \
  X(29, sUITSliderSuite, getUITSliderSuite)                                         \
  X(30, sUITTabGroupSuite, getUITTabGroupSuite)                                     \
  X(31, sUITTabSuite, getUITTabSuite)                                               \
  X(32, sUITTextControlSuite, getUITTextControlSuite)                               \
  X(33, sUITTextEditPopupSuite, getUITTextEditPopupSuite)                           \
  X(34, sUITVersionSuite, getUITVersionSuite)                                       \
  X(35, sUITVisualObjectSuite, getUITVisualObjectSuite)                             \
  X(36, sUITWindowSuite, getUITWindowSuite)                                         \
  X(37, sUXKUITConversionSuite, getUXKUITConversionSuite)                           \
  X(38, sUXKIcon, getUXKIcon)

typedef const HostProc* UXKSuite;

#define QORM_UXK_DECLARE_GLOBAL(I, G, GET) \
  extern UXKSuite G;                       \
  UXKSuite GET();
QORM_UXK_SUITE_GLOBALS(QORM_UXK_DECLARE_GLOBAL)
#undef QORM_UXK_DECLARE_GLOBAL

// Never filled: there is no such suite to ask for.
extern UXKSuite sUnixHostSuite;
UXKSuite getUnixHostSuite();

struct UXKSuiteRecord {
  const char* name;
  uint32_t version;
  UXKSuite* global;
  bool acquired;
};
extern UXKSuiteRecord g_SuitesInfoArray[kUXKSuiteCount];

// Calls AcquireUXKSuites of the application dialog class.
void AcquireUXKSuitesHelper2();
// Host notification 116: releases every acquired suite.
void AppWillTerminateExtensions(void* clientData);
// Back to the state at load (for tests; the process acquires only once).
void UXKSuitesResetState();

// Calls selector sel of a suite; nothing, and a zero answer, without one.
template <class R, class... A>
R uxkCall(UXKSuite suite, int sel, A... args) {
  if (!suite || !suite[sel]) {
    if constexpr (!std::is_void_v<R>) return R{};
    else return;
  }
  return reinterpret_cast<R (*)(A...)>(suite[sel])(args...);
}

// Runs a library object's operation for the dialog manager: inside a host
// frame, with every exception caught. False after a raise or an exception.
bool uxkGuardedImpl(void (*thunk)(void*), void* ctx);
template <class F>
bool uxkGuarded(F&& body) {
  using Body = std::remove_reference_t<F>;
  return uxkGuardedImpl([](void* ctx) { (*static_cast<Body*>(ctx))(); }, &body);
}
