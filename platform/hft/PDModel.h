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
