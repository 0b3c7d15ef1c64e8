// The host's user-interface string services (an optional table).
#pragma once

#include "../HFT.h"
#include "VellView.h"

#define QORM_VELLVIEWUSERINTERFACE_SLOTS(X)                                                        \
  X(VellViewUserInterface, 535, VVUIAddString, void, (const char* key, const char* text), (key, text)) \
  X(VellViewUserInterface, 536, VVUIGetString, void, (void* context, const char* key, BTText* text),   \
    (context, key, text))

QORM_DECLARE_SLOTS(QORM_VELLVIEWUSERINTERFACE_SLOTS)

// 73 takes ownership of the host-alloc value. 503 and 472 bracket the
// acquisition of the dialog suites. 599/604 register and release a window of
// layer 3 for a document.
#define QORM_VELLVIEWUSERINTERFACE_EXTRAS_SLOTS(X)                                                 \
  X(VellViewUserInterface, 73, VVUISetPrefString, void, (const char* section, const char* key, char* value), \
    (section, key, value))                                                                         \
  X(VellViewUserInterface, 459, VVUIGetUserDataFile, int32_t,                                      \
    (HXSpecialFolder folder, const BTText* name, HostFileSys** fs, HostPath** path), (folder, name, fs, path)) \
  X(VellViewUserInterface, 472, VVUIEndSuiteAcquisition, void, (), ())                             \
  X(VellViewUserInterface, 502, VVUIGetDecimalPoint, char, (), ())                                 \
  X(VellViewUserInterface, 503, VVUIBeginSuiteAcquisition, void, (), ())                           \
  X(VellViewUserInterface, 599, VVUIRegisterDocWindow, void, (HXWindow * window, HXDoc* doc), (window, doc)) \
  X(VellViewUserInterface, 604, VVUIUnregisterDocWindow, void, (HXDoc * doc), (doc))

QORM_DECLARE_SLOTS(QORM_VELLVIEWUSERINTERFACE_EXTRAS_SLOTS)
