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

// ---- idle procedures ----
// 37 answers a busy word: while its low 16 bits are not 0 the host would
// rather not run background work in this idle call. 39 registers
// callback(clientData) for idle calls (the period is a hint in ticks); 40
// removes the registration of that (callback, clientData) pair.
typedef void (*HostIdleProc)(void* clientData);

#define QORM_VELLVIEW_IDLE_SLOTS(X)                                                                 \
  X(VellView, 37, VellViewIdleBusy, uint32_t, (), ())                                               \
  X(VellView, 39, VellViewRegisterIdleProc, void, (HostProc callback, void* clientData, uint32_t period), \
    (callback, clientData, period))                                                                 \
  X(VellView, 40, VellViewUnregisterIdleProc, void, (HostProc callback, void* clientData), (callback, clientData))

QORM_DECLARE_SLOTS(QORM_VELLVIEW_IDLE_SLOTS)

// ---- notifications ----
// 41 registers callback under a notification id for an extension; 42 removes
// the registration of (id, extension, callback). The host calls the callback
// with the notification's own arguments followed by the client data.
enum : int32_t {
  kNotifyPDDocWillChangePages = 23,
  kNotifyPDPageAddedAnnot = 36,
  kNotifyPDPageContentsDidChangeEx = 50,
  kNotifyPDDocWillSaveEx = 56,
  kNotifyPDDocWillClose = 59,
  kNotifyPDDocOCDidChange = 110,
  kNotifyPDPageRemovedAnnot = 111,
  kNotifyAppWillQuit = 116,
};

// What a save hands to the will-save notification. The low byte of flags
// holds the save kind bits (0x1 full save, 0x2 incremental, 0x4 save as).
struct PDDocSaveParams {
  uint32_t size;  // sizeof(PDDocSaveParams)
  uint32_t flags;
  void* reserved;
};

typedef void (*PDDocWillCloseProc)(PDDoc* doc, void* clientData);
typedef void (*PDDocWillSaveExProc)(PDDoc* doc, PDDocSaveParams* params, void* clientData);
typedef void (*PDDocWillChangePagesProc)(PDDoc* doc, int8_t kind, int32_t from, int32_t to, void* clientData);
typedef void (*PDPageContentsDidChangeExProc)(PDPage* page, uint16_t flags, void* clientData);
typedef void (*PDDocOCDidChangeProc)(PDDoc* doc, uint8_t what, void* context, int32_t value, void* clientData);
typedef void (*PDPageAnnotChangedProc)(PDPage* page, KelObj annot, int32_t index, void* clientData);

#define QORM_VELLVIEW_NOTIFY_SLOTS(X)                                                             \
  X(VellView, 41, VellViewRegisterNotification, void,                                             \
    (int32_t id, ExtensionId ext, HostProc callback, void* clientData), (id, ext, callback, clientData)) \
  X(VellView, 42, VellViewUnregisterNotification, void,                                           \
    (int32_t id, ExtensionId ext, HostProc callback, void* clientData), (id, ext, callback, clientData))

QORM_DECLARE_SLOTS(QORM_VELLVIEW_NOTIFY_SLOTS)
