// The host's page-content model, read side: content lists, texts with runs and
// characters, paths, images, forms, marked-content containers and fonts.
//
// Handles are host objects, reference-counted by the host (PDEAcquire /
// PDERelease). Creators answer +1; getters answer no reference. Every
// geometry answer is in the space of the content list that holds the element.
#pragma once

#include "../HFT.h"

// The handle kinds. They share one base so that any of them passes where the
// host takes an object or an element; the host tells them apart by type code.
struct PDEObject {};
// Base for what a content list holds. Box, matrix and visibility calls take this type, so they
// accept any kind below without a cast. The structs are empty, so a handle's real kind comes from
// PDEObjectGetType, which must be asked before casting down.
struct PDEElement : PDEObject {};
// Being an element as well, a content list can itself be passed to the calls for boxes and
// matrices.
struct PDEContent : PDEElement {};
struct PDEText : PDEElement {};
struct PDEPath : PDEElement {};
struct PDEImage : PDEElement {};
struct PDEForm : PDEElement {};
// PDEContainerGetContent answers the list nested inside, so a walk over a page's content has to
// recurse here to reach marked text.
struct PDEContainer : PDEElement {};
// The type codes below have no constant for this kind, so a switch over them needs a default
// branch.
struct PDEPlace : PDEElement {};
// An object but not an element: the compiler refuses it where a box or matrix is asked for.
// PDETextGetItem answers one for a run.
struct PDETextItem : PDEObject {};
struct PDEFont : PDEObject {};
// Unrelated to PDEFont by inheritance, so it can't be passed to PDEAcquire or PDERelease.
struct PDFont;       // the document model's decoding font
struct PDOCContext;  // a document's optional-content state

// Type codes of PDEObjectGetType.
enum : int32_t {
  // Zero is a real kind here, so a type code can't be tested for truth to see whether there is an
  // object.
  kPDEContent = 0,
  kPDEText = 1,
  kPDEPath = 2,
  kPDEImage = 3,
  kPDEForm = 4,
  // The codes jump from 4 to 12 and then to 20; compare them by value and don't index a dense
  // array with them.
  kPDEContainer = 12,
  kPDETextItem = 20,
  kPDEFontType = 21,
};

// Index kinds of the text calls.
constexpr uint32_t kPDETextRun = 1;
// The same index means a run or a character depending on the kind passed with it.
// PDETextGetRunForChar leads from a character to its run, and PDETextRunGetCharOffset from a run
// to its place among the characters.
constexpr uint32_t kPDETextChar = 2;

// Codes the content model raises: kPDEErr* in HostErrors.h.

// Colour spaces of PDEColorSpec.
enum : int32_t {
  kPDEColorGray = 0,
  kPDEColorRGB = 1,
  kPDEColorCMYK = 2,
  kPDEColorOther = 3,
};

// Embedded twice in PDEGraphicState and also read by PDEColorSpecGetRGB in the private table, so a
// change of layout here affects both.
struct PDEColorSpec {
  int32_t space;
  BTFixed value[8];
  int32_t count;
};
// 4 bytes of space, 8 * 4 of values and 4 of count make 40; resizing the value array would stop
// the build here.
static_assert(sizeof(PDEColorSpec) == 40);

// The caller provides this record and passes its size to PDETextGetGState. The two 40-byte colours
// after the 4-byte flags put lineWidth at offset 84; the eleven 4-byte members from there on bring
// the whole to 128.
struct PDEGraphicState {
  uint32_t flags;            // bit 0: the fill colour is set explicitly
  PDEColorSpec fillColor;
  PDEColorSpec strokeColor;
  BTFixed lineWidth;
  BTFixed miterLimit;
  int32_t lineCap;
  int32_t lineJoin;
  BTFixed charSpacing;
  BTFixed wordSpacing;
  // Fixed numbers carry 16 fraction bits: 100 * 65536 is 0x640000, so 50 percent reads as
  // 0x320000. Divide by 100 as well before using it as a scale factor.
  BTFixed horizontalScale;   // 100 percent = 0x640000
  BTFixed leading;
  BTFixed rise;
  int32_t renderMode;
  BTFixed fontSize;
};
// Holds the colour directly behind the flags word; a wider flags member or padding would shift
// every later member.
static_assert(offsetof(PDEGraphicState, fillColor) == 4);

// Filled by PDEFontGetAttrs, which is told the record's size. The four 16-bit members at the start
// put flags at offset 8 without padding, so inserting or reordering members moves what follows.
struct PDEFontAttrs {
  // Since the name is as written, a subset font keeps its prefix, as in "ABCDEF+Name"; strip that
  // before comparing families.
  BTAtom name;       // /BaseFont as written
  BTAtom type;       // /Subtype
  int16_t charSet;
  int16_t encoding;  // 0 none, 1 Standard, 2 WinAnsi, 3 MacRoman, 4 builtin, 5 CMap
  // PDF counts these bits from 1, so Italic, bit 7, is tested with 0x40.
  uint32_t flags;    // descriptor /Flags
  BTFixedRect fontBBox;
  int16_t missingWidth;
  int16_t stemV;
  int16_t stemH;
  int16_t capHeight;
  int16_t xHeight;
  int16_t ascent;
  int16_t descent;
  int16_t leading;
  int16_t maxWidth;
  int16_t avgWidth;
  // A whole number, so a fractional angle can't be represented here.
  int16_t italicAngle;
  int16_t firstChar;
  int16_t lastChar;
  uint16_t cantEmbed;
  uint16_t protection;
  uint16_t wMode;
};
static_assert(offsetof(PDEFontAttrs, name) == 0);

// PDEContentCreateFromKelObj answers an owned list that needs one PDERelease; lists and elements
// reached from it through getters are not the caller's to release. PDETextGetText takes no
// capacity, so size its buffer with PDETextGetNumBytes for the same kind and index first. Object
// values cross by pointer in this table, whereas the Kel table passes them by value.
#define QORM_PDFEDITREAD_SLOTS(X)                                                                     \
  X(PDFEditRead, 1, PDEContentCreateFromKelObj, PDEContent*, (const KelObj* source, const KelObj* resources), \
    (source, resources))                                                                              \
  X(PDFEditRead, 4, PDEContentGetNumElems, int32_t, (PDEContent * content), (content))                \
  X(PDFEditRead, 5, PDEContentGetElem, PDEElement*, (PDEContent * content, int32_t index), (content, index)) \
  X(PDFEditRead, 6, PDEElementGetBBox, void, (PDEElement * element, BTFixedRect * box), (element, box)) \
  X(PDFEditRead, 8, PDEElementGetMatrix, void, (PDEElement * element, BTFixedMatrix * matrix),         \
    (element, matrix))                                                                                \
  X(PDFEditRead, 10, PDETextGetNumChars, int32_t, (PDEText * text), (text))                           \
  X(PDFEditRead, 11, PDETextGetNumRuns, int32_t, (PDEText * text), (text))                            \
  X(PDFEditRead, 12, PDETextRunGetCharOffset, int32_t, (PDEText * text, int32_t run), (text, run))    \
  X(PDFEditRead, 13, PDETextGetRunForChar, int32_t, (PDEText * text, int32_t charIndex), (text, charIndex)) \
  X(PDFEditRead, 14, PDETextRunGetNumChars, int32_t, (PDEText * text, int32_t run), (text, run))      \
  X(PDFEditRead, 16, PDETextGetGState, void,                                                          \
    (PDEText * text, uint32_t flags, int32_t index, PDEGraphicState* state, uint32_t size),           \
    (text, flags, index, state, size))                                                                \
  X(PDFEditRead, 18, PDETextGetFont, PDEFont*, (PDEText * text, uint32_t flags, int32_t index),      \
    (text, flags, index))                                                                             \
  X(PDFEditRead, 19, PDETextGetTextMatrix, void,                                                      \
    (PDEText * text, uint32_t flags, int32_t index, BTFixedMatrix* matrix), (text, flags, index, matrix)) \
  X(PDFEditRead, 21, PDETextGetAdvance, void,                                                         \
    (PDEText * text, uint32_t flags, int32_t index, BTFixedPoint* advance), (text, flags, index, advance)) \
  X(PDFEditRead, 22, PDETextGetText, int32_t, (PDEText * text, uint32_t flags, int32_t index, uint8_t* buffer), \
    (text, flags, index, buffer))                                                                     \
  X(PDFEditRead, 37, PDEFormGetKelObj, void, (PDEForm * form, KelObj * out), (form, out))             \
  X(PDFEditRead, 41, PDEFontGetAttrs, void, (PDEFont * font, PDEFontAttrs * attrs, uint32_t size),    \
    (font, attrs, size))                                                                              \
  X(PDFEditRead, 43, PDEFontGetKelObj, void, (PDEFont * font, KelObj * out), (font, out))             \
  X(PDFEditRead, 50, PDEObjectGetType, int32_t, (PDEObject * object), (object))                       \
  X(PDFEditRead, 51, PDEAcquire, void, (PDEObject * object), (object))                                \
  X(PDFEditRead, 52, PDERelease, void, (PDEObject * object), (object))                                \
  X(PDFEditRead, 57, PDETextGetQuad, void, (PDEText * text, uint32_t flags, int32_t index, BTFixedQuad* quad), \
    (text, flags, index, quad))                                                                       \
  X(PDFEditRead, 58, PDEPlaceGetMCTag, BTAtom, (PDEPlace * place), (place))                           \
  X(PDFEditRead, 59, PDEPlaceGetDict, uint16_t, (PDEPlace * place, KelObj * dict, uint16_t * isInline), \
    (place, dict, isInline))                                                                          \
  X(PDFEditRead, 60, PDEContainerGetMCTag, BTAtom, (PDEContainer * container), (container))           \
  X(PDFEditRead, 61, PDEContainerGetDict, uint16_t,                                                   \
    (PDEContainer * container, KelObj * dict, uint16_t * isInline), (container, dict, isInline))      \
  X(PDFEditRead, 62, PDEContainerGetContent, PDEContent*, (PDEContainer * container), (container))    \
  X(PDFEditRead, 71, PDETextGetNumBytes, int32_t, (PDEText * text, uint32_t flags, int32_t index),   \
    (text, flags, index))                                                                             \
  X(PDFEditRead, 117, PDEElementIsVisible, uint16_t, (PDEElement * element, int32_t flags, PDOCContext * context), \
    (element, flags, context))                                                                        \
  X(PDFEditRead, 130, PDETextGetItem, PDETextItem*, (PDEText * text, int32_t run), (text, run))

// Each entry spells its parameters twice, once with types and once as bare names, so both lists
// must change together and keep the same order.
QORM_DECLARE_SLOTS(QORM_PDFEDITREAD_SLOTS)
