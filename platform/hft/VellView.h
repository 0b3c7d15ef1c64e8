// The host's viewer table: viewer documents, alerts, preferences and the
// user-interface encoding.
#pragma once

#include "../HFT.h"

// The alert record handed to VellViewShowAlert. Native layout in the host's
// field order; the host writes the check-box value back.
struct HostAlertRec {
  uint32_t size;  // sizeof(HostAlertRec)
  HXDoc* viewerDoc;
  BTText* title;  // null: none
  uint32_t icon;
  BTText* message;
  uint16_t beep;  // 1: beep
  uint16_t reserved1;
  uint16_t button1Shown;
  BTText* button1Text;  // null: the host's default text
  uint16_t button2Shown;
  BTText* button2Text;
  uint16_t button3Shown;
  BTText* button3Text;
  uint16_t checkBoxShown;
  BTText* checkBoxText;
  uint16_t checkBoxValue;
  uint16_t kind;
  uint32_t reserved2;
};

#define QORM_VELLVIEW_SLOTS(X)                                                                   \
  X(VellView, 5, VellViewAlertNote, void, (const char* message), (message))                      \
  X(VellView, 358, VellViewDocFromPDDoc, HXDoc*, (PDDoc * doc), (doc))                            \
  X(VellView, 363, VellViewGetPrefInt, int32_t, (const char* section, const char* key, int32_t def), \
    (section, key, def))                                                                         \
  X(VellView, 370, VellViewShowAlert, int32_t, (HostAlertRec * alert), (alert))                  \
  X(VellView, 384, VellViewGetUIEncoding, const char*, (), ())

QORM_DECLARE_SLOTS(QORM_VELLVIEW_SLOTS)

// The host's date text of a record: host-allocated, NUL-terminated,
// "YYYY/MM/DD HH:MM:SS" of the record's own fields (no zone), or null.
#define QORM_VELLVIEW_DATE_SLOTS(X) \
  X(VellView, 270, VellViewDateText, char*, (const BTTimeRec* rec), (rec))

QORM_DECLARE_SLOTS(QORM_VELLVIEW_DATE_SLOTS)

// Answers the host remembers for alerts under a key ("don't show again").
// A key that was never saved answers 0.
#define QORM_VELLVIEW_ALERTPREF_SLOTS(X)                                                        \
  X(VellView, 371, VellViewSetSavedAlertAnswer, void, (const char* key, int32_t value), (key, value)) \
  X(VellView, 372, VellViewGetSavedAlertAnswer, int32_t, (const char* key), (key))

QORM_DECLARE_SLOTS(QORM_VELLVIEW_ALERTPREF_SLOTS)
