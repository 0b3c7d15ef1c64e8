// The forms plug-in's table (optional; present only when that plug-in runs).
#pragma once

#include "../HFT.h"

// Rendering notifications of the forms plug-in.
constexpr int32_t kFormsWillRender = 15;
constexpr int32_t kFormsDidRender = 16;

// What the forms plug-in hands to its rendering notifications; it lives for
// the duration of the call.
struct FormsRenderData {
  PDDoc* doc;
  PDPage* page;
};
typedef void (*FormsNotifyProc)(void* data, void* clientData);

// A terminal form field: one handle per field per document, stable until the
// document closes.
typedef struct CPDFieldRec CPDField;

// 5: the terminal field of a widget annotation (the widget itself when it
// has /T, else the first /Parent up the chain that has one); null for
// anything else; raises only for a stale value.
// 11: the field's fully qualified name (the partial /T names from the top,
// joined by "."), UTF-8, kept by the host until the document closes.
#define QORM_FORMS_SLOTS(X)                                                                               \
  X(Forms, 5, FormsKelAnnotToField, CPDField*, (KelObj annot), (annot))                                   \
  X(Forms, 11, FormsFieldGetName, const char*, (CPDField * field), (field))                               \
  X(Forms, 21, FormsRegisterNotification, int32_t, (int32_t event, HostProc proc, int32_t reserved, void* data), \
    (event, proc, reserved, data))                                                                        \
  X(Forms, 22, FormsUnregisterNotification, void, (int32_t event, int32_t id), (event, id))

QORM_DECLARE_SLOTS(QORM_FORMS_SLOTS)
