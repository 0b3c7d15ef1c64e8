// The host's viewer table: viewer documents, alerts, preferences and the
// user-interface encoding.
#pragma once

#include "../HFT.h"
#include "VellSupport.h"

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

// ---- windows, files and the preference file of the library's extras ----
struct HXWindow;  // a host window (445)

// A rectangle in the order of the dialog toolkit's.
struct BTRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
static_assert(sizeof(BTRect) == 16);

// Special places of the host's file system.
typedef int32_t HXSpecialCategory;
typedef int32_t HXSpecialFolder;
enum : HXSpecialCategory { kHXUserCategory = 0, kHXAppCategory = 1 };
enum : HXSpecialFolder { kHXPreferencesFolder = 0, kHXTemporaryFolder = 1, kHXDocumentsFolder = 2 };

// The host's cancel procedure: non-zero low 16 bits ask to cancel.
typedef uint32_t (*VVCancelProc)(void* clientData);

// 4: alert icon code 0-3, text, up to three labels (null: no button), beep;
// answers the button pressed (1-3). 159 answers a word that 160 takes back.
// 341/487 split a path's last name into base name and extension (host-alloc
// strings; ext "" when there is none) and answer 1, or 0 without a last name.
// 366 answers a host-alloc copy of a preference value or null.
#define QORM_VELLVIEW_EXTRAS_SLOTS(X)                                                              \
  X(VellView, 4, VellViewAlertWithButtons, int32_t,                                                \
    (int32_t icon, const char* text, const char* label1, const char* label2, const char* label3, int32_t beep), \
    (icon, text, label1, label2, label3, beep))                                                    \
  X(VellView, 10, VellViewGetCancelProc, VVCancelProc, (void** clientData), (clientData))          \
  X(VellView, 12, VellViewGetFrontDoc, HXDoc*, (), ())                                             \
  X(VellView, 159, VellViewBeginBusy, void*, (int32_t kind), (kind))                               \
  X(VellView, 160, VellViewEndBusy, void, (void* token), (token))                                  \
  X(VellView, 184, VellViewWindowDestroy, void, (HXWindow * window), (window))                     \
  X(VellView, 187, VellViewWindowShow, void, (HXWindow * window), (window))                        \
  X(VellView, 188, VellViewWindowHide, void, (HXWindow * window), (window))                        \
  X(VellView, 335, VellViewGetSpecialFolder, int32_t,                                              \
    (HXSpecialCategory cat, HXSpecialFolder folder, int32_t create, HostFileSys** fs, HostPath** path), \
    (cat, folder, create, fs, path))                                                               \
  X(VellView, 336, VellViewGetSpecialFile, int32_t,                                                \
    (HXSpecialCategory cat, HXSpecialFolder folder, const char* name, HostFileSys** fs, HostPath** path), \
    (cat, folder, name, fs, path))                                                                 \
  X(VellView, 341, VellViewSplitFileName, int32_t,                                                 \
    (HostFileSys * fs, HostPath* path, uint32_t count, const char* const* list, char** base, char** ext), \
    (fs, path, count, list, base, ext))                                                            \
  X(VellView, 357, VellViewWindowPlaceDefault, void, (HXWindow * window), (window))                \
  X(VellView, 366, VellViewGetPrefString, char*, (const char* section, const char* key), (section, key)) \
  X(VellView, 392, VellViewWindowRegister, void, (HXWindow * window), (window))                    \
  X(VellView, 445, VellViewWindowNew, HXWindow*,                                                   \
    (int32_t layer, uint32_t flags, void* reserved, ExtensionId id, void* platformWindow),         \
    (layer, flags, reserved, id, platformWindow))                                                  \
  X(VellView, 466, VellViewShowHelp, void, (void* reserved, const char* helpId), (reserved, helpId)) \
  X(VellView, 487, VellViewSplitFileNameText, int32_t,                                             \
    (HostFileSys * fs, HostPath* path, int32_t reserved, uint32_t count, const char* const* list, BTText* base, \
     char** ext),                                                                                  \
    (fs, path, reserved, count, list, base, ext))                                                  \
  X(VellView, 488, VellViewGetSpecialFileText, int32_t,                                            \
    (HXSpecialCategory cat, HXSpecialFolder folder, const BTText* name, HostFileSys** fs, HostPath** path), \
    (cat, folder, name, fs, path))

QORM_DECLARE_SLOTS(QORM_VELLVIEW_EXTRAS_SLOTS)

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
