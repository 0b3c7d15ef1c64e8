// The host's document model: documents, pages, annotations and number trees.
//
// A PDDoc owns one KelDoc (PDDocGetKelDoc / PDDocFromKelDoc). Pages are
// acquired and released in pairs and counted by the host; acquiring a page
// twice gives the same pointer. An annotation (PDAnnot) is its dictionary's
// own object value. A number tree is an 8-byte value used within one call.
#pragma once

#include "../HFT.h"

// Codes the document model raises: kPDErr* in HostErrors.h.

struct PDFont;       // a decoding font
struct PDOCContext;  // a document's optional-content state

// An annotation is the value of its dictionary: PDAnnotGetKelObj is the
// identity and PDAnnotFromKelObj the identity after a check (a dictionary
// with /Type /Annot, or with a /Subtype name and a /Rect array). A page's
// resources (PDPageGetResources) are its inherited /Resources, or an empty
// dictionary kept for the page: never the null object. Page numbers count
// from 0; a dictionary that is no page of its document has page number -1.
typedef KelObj PDAnnot;

// A number tree made from a dictionary; an invalid tree answers nothing.
struct PDNumTree {
  uint32_t a;
  uint32_t b;
};
static_assert(sizeof(PDNumTree) == 8, "a number tree value is 8 bytes");

// PDDoc flag bits. Every write into a document sets kPDDocModified;
// PDDocSetFlags sets bits and PDDocClearFlags clears them (the host records
// both calls for tests).
constexpr uint32_t kPDDocModified = 0x1;

// Called once per leaf pair (key is an integer object), in key order; false
// stops the walk. It may raise; the raise reaches the caller's frame.
typedef bool (*PDNumTreeEnumProc)(KelObj key, KelObj value, void* clientData);

#define QORM_PDMODEL_SLOTS(X)                                                                       \
  X(PDModel, 17, PDAnnotGetRect, void, (PDAnnot annot, BTFixedRect* rect), (annot, rect))            \
  X(PDModel, 26, PDAnnotGetKelObj, KelObj, (PDAnnot annot), (annot))                                \
  X(PDModel, 27, PDAnnotFromKelObj, PDAnnot, (KelObj dict), (dict))                                 \
  X(PDModel, 69, PDDocCreate, PDDoc*, (), ())                                                       \
  X(PDModel, 71, PDDocClose, void, (PDDoc * doc), (doc))                                            \
  X(PDModel, 74, PDDocGetFlags, uint32_t, (PDDoc * doc), (doc))                                     \
  X(PDModel, 75, PDDocSetFlags, void, (PDDoc * doc, uint32_t flags), (doc, flags))                  \
  X(PDModel, 78, PDDocGetKelDoc, KelDoc*, (PDDoc * doc), (doc))                                     \
  X(PDModel, 83, PDDocGetNumPages, int32_t, (PDDoc * doc), (doc))                                   \
  X(PDModel, 84, PDDocAcquirePage, PDPage*, (PDDoc * doc, int32_t pageNum), (doc, pageNum))         \
  X(PDModel, 138, PDPageRelease, void, (PDPage * page), (page))                                     \
  X(PDModel, 139, PDPageGetDoc, PDDoc*, (PDPage * page), (page))                                    \
  X(PDModel, 140, PDPageGetKelObj, KelObj, (PDPage * page), (page))                                 \
  X(PDModel, 141, PDPageNumFromKelObj, int32_t, (KelObj pageDict), (pageDict))                      \
  X(PDModel, 142, PDPageGetRotate, int16_t, (PDPage * page), (page))                                \
  X(PDModel, 152, PDPageGetAnnot, PDAnnot, (PDPage * page, int32_t index), (page, index))          \
  X(PDModel, 157, PDPageGetNumAnnots, int32_t, (PDPage * page), (page))                             \
  X(PDModel, 158, PDPageGetResources, KelObj, (PDPage * page), (page))                              \
  X(PDModel, 263, PDDocClearFlags, void, (PDDoc * doc, uint32_t flags), (doc, flags))               \
  X(PDModel, 306, PDGetHostEncoding, const char*, (), ())                                           \
  X(PDModel, 310, PDDocFromKelDoc, PDDoc*, (KelDoc * doc), (doc))                                   \
  X(PDModel, 318, PDNumTreeFromKelObj, PDNumTree, (KelObj dict), (dict))                            \
  X(PDModel, 351, PDNumTreeFromDict, PDNumTree, (KelObj dict), (dict))                              \
  X(PDModel, 353, PDNumTreeIsValid, uint16_t, (PDNumTree tree), (tree))                             \
  X(PDModel, 356, PDNumTreeGet, uint16_t, (PDNumTree tree, int32_t key, KelObj* value), (tree, key, value)) \
  X(PDModel, 358, PDNumTreeEnum, void, (PDNumTree tree, PDNumTreeEnumProc proc, void* clientData),  \
    (tree, proc, clientData))                                                                       \
  X(PDModel, 359, PDFontFromKelObj, PDFont*, (KelObj fontDict), (fontDict))                         \
  X(PDModel, 439, PDDocGetOCContext, PDOCContext*, (PDDoc * doc), (doc))                            \
  X(PDModel, 480, PDDocHasOC, uint16_t, (PDDoc * doc), (doc))

QORM_DECLARE_SLOTS(QORM_PDMODEL_SLOTS)

// ---- words ----
//
// A page's words come from a word finder (one handle per creation call).
// A list acquired for a page stays until it is released, its finder is
// destroyed, or the page's list is acquired again; its words and styles go
// stale with it. The list is the same on every acquisition: word i of a page
// is always the same word, whatever finder handle, flags or parameter asked.
// Flag bit 0x4 of the creation call only makes the host fill the word array.
// Stale, null or foreign handles raise kWordErrStale.

// Word flags (PDWordGetFlags): a separator follows, the word ends a line,
// the word's baseline is turned.
constexpr uint16_t kPDWordSpaceFollows = 0x0800;
constexpr uint16_t kPDWordEndsLine = 0x8000;
constexpr uint16_t kPDWordRotated = 0x2000;
// Second flag word (PDWordGetFlagsEx index 1): the line end is also the end
// of a block of lines.
constexpr uint16_t kPDWordExtLineEnd = 0x8000;

// One further box of a word.
struct PDWordBoxRec {
  BTFixed v[4];
  PDWordBoxRec* next;
};
// The shared record a PDWord points to, read in place. box holds the
// enclosing rectangle of the word's first quad as (left, top, right, bottom),
// or as (bottom, left, top, right) when the word is turned.
struct PDWordRec {
  BTFixed box[4];
  uint8_t reserved[8];
  PDWordBoxRec* chain;
  uint16_t flags;
};
inline PDWordRec* PDWordRecOf(PDWord* word) { return reinterpret_cast<PDWordRec*>(word); }

// A style's fill colour: space 0 gray, 1 RGB, 2 CMYK, 3 other.
struct PDStyleColorRec {
  int32_t space;
  BTFixed value[4];
};

#define QORM_PDMODEL_WORD_SLOTS(X)                                                                    \
  X(PDModel, 100, PDDocCreateWordFinder, PDWordFinder*,                                               \
    (PDDoc * doc, void* a, void* b, void* c, int16_t param, uint16_t flags, void* d),                 \
    (doc, a, b, c, param, flags, d))                                                                  \
  X(PDModel, 101, PDWordFinderGetNthWord, PDWord*, (PDWordFinder * finder, int32_t index), (finder, index)) \
  X(PDModel, 231, PDWordFinderAcquireWordList, void,                                                  \
    (PDWordFinder * finder, int32_t page, void** list, PDWord*** words, void* unused, int32_t* count), \
    (finder, page, list, words, unused, count))                                                       \
  X(PDModel, 233, PDWordFinderReleaseWordList, void, (PDWordFinder * finder, int32_t page), (finder, page)) \
  X(PDModel, 234, PDWordFinderDestroy, void, (PDWordFinder * finder), (finder))                       \
  X(PDModel, 236, PDWordGetLength, int32_t, (PDWord * word), (word))                                  \
  X(PDModel, 238, PDWordGetFlags, uint16_t, (PDWord * word), (word))                                  \
  X(PDModel, 240, PDWordGetCharOffset, uint32_t, (PDWord * word), (word))                             \
  X(PDModel, 243, PDWordGetStyle, PDStyle*, (PDWordFinder * finder, PDWord * word, int32_t index),    \
    (finder, word, index))                                                                            \
  X(PDModel, 244, PDWordGetNumQuads, int16_t, (PDWord * word), (word))                                \
  X(PDModel, 245, PDWordGetNthQuad, void, (PDWord * word, int32_t index, BTFixedQuad * quad),         \
    (word, index, quad))                                                                              \
  X(PDModel, 249, PDStyleGetFont, PDFont*, (PDStyle * style), (style))                                \
  X(PDModel, 250, PDStyleGetFontSize, BTFixed, (PDStyle * style), (style))                            \
  X(PDModel, 251, PDStyleGetColor, void, (PDStyle * style, PDStyleColorRec * color), (style, color))  \
  X(PDModel, 307, PDDocCreateWordFinderUCS, PDWordFinder*,                                            \
    (PDDoc * doc, int16_t param, uint16_t flags, void* unused), (doc, param, flags, unused))          \
  X(PDModel, 385, PDWordGetByteOffset, uint32_t,                                                      \
    (PDWord * word, int32_t position, int32_t * step, int32_t * bytes), (word, position, step, bytes)) \
  X(PDModel, 387, PDWordGetNumChars, int32_t, (PDWord * word), (word))                                \
  X(PDModel, 388, PDWordGetCharPosition, int32_t, (PDWord * word, int32_t k), (word, k))              \
  X(PDModel, 389, PDWordGetText, void, (PDWord * word, uint32_t mode, BTText * text), (word, mode, text)) \
  X(PDModel, 391, PDWordGetFlagsEx, uint16_t, (PDWord * word, int32_t index), (word, index))          \
  X(PDModel, 493, PDWordFinderAcquireVisibleWordList, void,                                           \
    (PDWordFinder * finder, int32_t page, void* unused1, void** list, PDWord*** words, void* unused2,  \
     int32_t* count),                                                                                 \
    (finder, page, unused1, list, words, unused2, count))

QORM_DECLARE_SLOTS(QORM_PDMODEL_WORD_SLOTS)
