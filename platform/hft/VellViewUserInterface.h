// The host's user-interface string services (an optional table).
#pragma once

#include "../HFT.h"
#include "VellView.h"

#define QORM_VELLVIEWUSERINTERFACE_SLOTS(X)                                                        \
  X(VellViewUserInterface, 535, VVUIAddString, void, (const char* key, const char* text), (key, text)) \
  X(VellViewUserInterface, 536, VVUIGetString, void, (void* context, const char* key, BTText* text),   \
    (context, key, text))

QORM_DECLARE_SLOTS(QORM_VELLVIEWUSERINTERFACE_SLOTS)

// 481: the viewer's name (kind 0) or value (kind 1) text of an annotation on
// a page, written into the caller's text; 1 when a non-empty text was
// written, else 0 with the text unchanged.
constexpr int32_t kVVUIAnnotName = 0;
constexpr int32_t kVVUIAnnotValue = 1;
#define QORM_VELLVIEWUSERINTERFACE_ANNOT_SLOTS(X)                                                  \
  X(VellViewUserInterface, 481, VVUIGetAnnotText, uint16_t,                                        \
    (KelObj annot, int32_t page, int32_t kind, BTText* text), (annot, page, kind, text))

QORM_DECLARE_SLOTS(QORM_VELLVIEWUSERINTERFACE_ANNOT_SLOTS)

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
