// The script plug-in's table (optional; present only when that plug-in runs).
//
// A document has one script object (111) and that object one context (61).
// Work happens inside a use of the context: 8 begins one, 9 ends it; uses
// nest, and at the outermost 9 every holder, value, argument list and
// transient object made during the use is freed. Holders (10) receive
// results; values (11, 12, 15) are arguments and property names; their kind
// (19) is 0 undefined, 1 number, 2 object, 3 string. Strings given to 15 are
// UTF-8; 24 answers a PDF text string (PDFDocEncoding when every character
// maps, else FE FF + UTF-16BE ending in two NULs) in VellSupport 1 memory,
// freed by the caller with VellSupport 3.
//
// Objects: the document's has the method "getField"(name), answering the
// terminal field of that fully qualified name (kind 0 when there is none).
// A field object has the properties "type", "valueAsString", "userName",
// "display", "currentValueIndices" and the methods "buttonGetCaption"() and
// "getItemAt"(index); an array object has "length" and its elements by
// number.
#pragma once

#include "../HFT.h"

typedef struct JXObjectRec JXObject;
typedef struct JXContextRec JXContext;
// A holder or a value.
typedef struct JXValueRec JXValue;
typedef struct JXArgsRec JXArgs;

constexpr int32_t kJXKindUndefined = 0;
constexpr int32_t kJXKindNumber = 1;
constexpr int32_t kJXKindObject = 2;
constexpr int32_t kJXKindString = 3;

#define QORM_JXHFT_SLOTS(X)                                                                               \
  X(JXHFT, 8, JXBeginUse, void, (JXContext * context), (context))                                         \
  X(JXHFT, 9, JXEndUse, void, (JXContext * context), (context))                                           \
  X(JXHFT, 10, JXNewHolder, JXValue*, (JXContext * context, int32_t one), (context, one))                 \
  X(JXHFT, 11, JXNewIndexValue, JXValue*, (JXContext * context, int32_t one, int32_t n), (context, one, n)) \
  X(JXHFT, 12, JXNewNumberValue, JXValue*, (JXContext * context, int32_t one, int32_t n), (context, one, n)) \
  X(JXHFT, 15, JXNewStringValue, JXValue*, (JXContext * context, int32_t one, const char* s), (context, one, s)) \
  X(JXHFT, 19, JXValueGetKind, int32_t, (JXValue * holder), (holder))                                     \
  X(JXHFT, 20, JXValueGetInt, int32_t, (JXValue * holder), (holder))                                      \
  X(JXHFT, 21, JXValueGetInteger, int32_t, (JXValue * holder), (holder))                                  \
  X(JXHFT, 24, JXValueGetString, char*, (JXValue * holder, int32_t zero), (holder, zero))                 \
  X(JXHFT, 26, JXValueGetObject, JXObject*, (JXValue * holder, int32_t one), (holder, one))               \
  X(JXHFT, 53, JXObjectGetProperty, int32_t, (JXObject * object, JXValue * name, JXValue * holder),       \
    (object, name, holder))                                                                               \
  X(JXHFT, 55, JXObjectCallMethod, int32_t,                                                               \
    (JXObject * object, const char* method, JXArgs* args, JXValue* holder), (object, method, args, holder)) \
  X(JXHFT, 59, JXNewArgs, JXArgs*, (JXContext * context, JXValue * value, int32_t one, int32_t one2),     \
    (context, value, one, one2))                                                                          \
  X(JXHFT, 61, JXObjectGetContext, JXContext*, (JXObject * docObject), (docObject))                       \
  X(JXHFT, 111, JXDocGetObject, JXObject*, (PDDoc * doc), (doc))

QORM_DECLARE_SLOTS(QORM_JXHFT_SLOTS)
