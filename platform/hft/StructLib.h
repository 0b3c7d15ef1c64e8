// The structure-inference plug-in's table (optional).
#pragma once

#include <cstddef>

#include "../HFT.h"

struct PDEContainer;
struct PDEContent;

// The edit notifications a friend registered with 15 receives.
enum : int32_t {
  // The numeric order is not the order of events: the two end codes, 1 and 3, lie on either side
  // of the begin code 2. Compare for equality, never with less-than or greater-than.
  kStructLibEditEndChanged = 1,
  kStructLibEditBegin = 2,
  kStructLibEditEndUnchanged = 3,
};
// StructLibRegisterFriend takes its procedure as the general HostProc type, not as this one, so a
// callback's signature has to be kept in step with this typedef by hand.
typedef void (*StructLibUpdateProc)(PDDoc* doc, int32_t action, void* clientData);

// The component's own procedures: what it reports while it works.
typedef void (*StructLibFeedbackProc)(void* data, int32_t kind, char* text);
typedef void (*StructLibProgressProc)(void* data, int32_t a, int32_t b, int32_t c);
typedef uint16_t (*StructLibCancelProc)(void* data);
// The code comes first and the data last here, unlike the other reporting procedures, which take
// their data first.
typedef void (*StructLibFailureProc)(uint32_t code, void* data);
typedef uint16_t (*StructLibFinishedProc)(void* data);
// This has the same signature as the cancel and finished procedures, so the compiler accepts one
// in place of another. StructLibGetStepProc returns the procedure and has a separate out pointer
// for its data.
typedef uint16_t (*StructLibStepProc)(void* data);

// The build callbacks: the component builds its findings through these,
// handing back the client data of the record each time.
typedef KelDoc* (*StructLibGetKelDocProc)(void* data);
typedef PDEContainer* (*StructLibGetLastMCAsKidProc)(KelObj element, void* data);
// The three insert callbacks return bool, but StructLibAddAttributeProc and
// StructLibSetNewStreamProc return uint16_t. The caller reads a result of the declared width, so
// the two must not be unified.
typedef bool (*StructLibInsertMCAsKidProc)(KelObj element, PDEContainer* container, int32_t index, void* data);
typedef bool (*StructLibInsertObjAsKidProc)(KelObj element, KelObj object, int32_t index, void* data);
typedef bool (*StructLibInsertElementAsKidProc)(KelObj parent, KelObj kid, int32_t index, void* data);
typedef KelObj (*StructLibCreateElementProc)(uint16_t type, KelObj object, void* data);
typedef KelObj (*StructLibGetRootProc)(void* data);
typedef uint16_t (*StructLibAddAttributeProc)(KelObj element, uint16_t name, uint16_t owner, KelObj value, void* data);
typedef uint16_t (*StructLibSetNewStreamProc)(PDPage* page, PDEContent* content, void* data);

// Option bits: the base set, and the marks of a given feedback or progress
// procedure.
enum : uint32_t {
  // 0x65F already contains 0x40 but not 0x20: adding the feedback bit gives 0x67F, while adding
  // the progress bit leaves the value as it is.
  kStructLibBaseOptions = 0x65F,
  kStructLibFeedbackGiven = 0x20,
  kStructLibProgressGiven = 0x40,
};

// What the component is handed for a run. Native layout; the reserved
// stretches keep their sizes and stay zero.
struct StructLibOptions {
  uint32_t size;
  uint32_t bits;
  // The bytes run from 0x8 to 0x214. With 8-byte pointers the compiler adds four bytes of padding,
  // which puts feedback at 0x218.
  uint8_t reserved0[0x20C];
  StructLibFeedbackProc feedback;
  void* feedbackData;
  uint16_t feedbackGiven;
  // Fills out the 16-bit mark before it to four bytes; progressGiven is a full 32 bits and needs
  // no such filler.
  uint8_t reserved1[2];
  StructLibProgressProc progress;
  void* progressData;
  uint32_t progressGiven;
  StructLibCancelProc cancel;
  void* cancelData;
  uint8_t reserved2[0x200];
  uint16_t callbacksPresent;
  uint8_t reserved3[2];
  StructLibGetKelDocProc getKelDoc;
  StructLibGetLastMCAsKidProc getLastMCAsKid;
  StructLibInsertMCAsKidProc insertMCAsKid;
  StructLibInsertObjAsKidProc insertObjAsKid;
  StructLibInsertElementAsKidProc insertElementAsKid;
  StructLibCreateElementProc createElement;
  StructLibGetRootProc getRoot;
  StructLibAddAttributeProc addAttribute;
  uint8_t reserved4[0xC];
  // One pointer serves the build callbacks, whereas feedback, progress, cancel and failure each
  // have a data pointer of their own.
  void* clientData;
  uint8_t reserved5[0x600];
  StructLibFailureProc failure;
  void* failureData;
  StructLibSetNewStreamProc setNewStream;
};
// Only the order of the named fields is checked. Swapping insertMCAsKid and insertObjAsKid, for
// example, would pass both this assertion and the size check below.
static_assert(offsetof(StructLibOptions, bits) < offsetof(StructLibOptions, feedback) &&
                  offsetof(StructLibOptions, feedbackGiven) < offsetof(StructLibOptions, progress) &&
                  offsetof(StructLibOptions, progressGiven) < offsetof(StructLibOptions, cancel) &&
                  offsetof(StructLibOptions, cancelData) < offsetof(StructLibOptions, callbacksPresent) &&
                  offsetof(StructLibOptions, callbacksPresent) < offsetof(StructLibOptions, getKelDoc) &&
                  offsetof(StructLibOptions, addAttribute) < offsetof(StructLibOptions, clientData) &&
                  offsetof(StructLibOptions, clientData) < offsetof(StructLibOptions, failure) &&
                  offsetof(StructLibOptions, failureData) < offsetof(StructLibOptions, setNewStream),
              "the record keeps its field order");
// With 4-byte pointers the first half is true and the size goes unchecked. With 8-byte pointers
// setNewStream starts at 0xAC8 and ends the record at 0xAD0, so a resized reserved stretch
// normally shows up here.
static_assert(sizeof(void*) != 8 || sizeof(StructLibOptions) == 0xAD0, "the native record's size");


// The uint32_t that StructLibBeginInfer returns is the handle for the two rows after it.
// StructLibGetStepProc takes it by value and StructLibEndInfer by address, so the caller has to
// keep it in a variable until the end call.
#define QORM_STRUCTLIB_SLOTS(X)                                                                         \
  X(StructLib, 5, StructLibTableAtRect, KelObj, (PDPage * page, BTFixedRect * area, StructLibOptions * options), \
    (page, area, options))                                                                              \
  X(StructLib, 6, StructLibTableAtPoint, KelObj, (PDPage * page, BTFixedPoint * point, StructLibOptions * options), \
    (page, point, options))                                                                             \
  X(StructLib, 9, StructLibInferPage, uint16_t, (PDPage * page, StructLibOptions * options), (page, options)) \
  X(StructLib, 15, StructLibRegisterFriend, void, (BTAtom name, HostProc proc, void* data), (name, proc, data)) \
  X(StructLib, 16, StructLibUnregisterFriend, void, (BTAtom name), (name))                             \
  X(StructLib, 17, StructLibBeginInfer, uint32_t,                                                        \
    (PDPage * page, StructLibOptions * options, StructLibFinishedProc finished, void* data),             \
    (page, options, finished, data))                                                                    \
  X(StructLib, 18, StructLibEndInfer, void, (PDPage * page, uint32_t * handle, void* reserved),          \
    (page, handle, reserved))                                                                           \
  X(StructLib, 19, StructLibGetStepProc, StructLibStepProc, (PDPage * page, uint32_t handle, void** dataOut), \
    (page, handle, dataOut))

QORM_DECLARE_SLOTS(QORM_STRUCTLIB_SLOTS)
