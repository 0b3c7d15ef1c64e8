// The host's page-content model, write side. Every change stays in memory:
// nothing is written back to the document.
#pragma once

#include "PDFEditRead.h"

// Each row gives X a table name, a slot number, a procedure name, a return type, the parameter
// list and the same parameters as bare arguments. The last two stay in parentheses so that their
// commas do not split them into extra macro arguments, and they must be kept in the same order.
// The number identifies a procedure, not its place in the list: the third row is slot 4, so gaps
// must not be closed up. A // comment inside the list would swallow the rows after it, because the
// backslashes join the lines first.
#define QORM_PDFEDITWRITE_SLOTS(X)                                                                    \
  X(PDFEditWrite, 1, PDEContentCreate, PDEContent*, (), ())                                           \
  X(PDFEditWrite, 3, PDEContentRemoveElem, void, (PDEContent * content, int32_t index), (content, index)) \
  X(PDFEditWrite, 4, PDEContentAddElem, void, (PDEContent * content, int32_t after, PDEElement* element), \
    (content, after, element))                                                                        \
  X(PDFEditWrite, 16, PDETextCreate, PDEText*, (), ())                                                \
  X(PDFEditWrite, 29, PDEFormGetContent, PDEContent*, (PDEForm * form), (form))                       \
  X(PDFEditWrite, 39, PDEAddTag, void, (PDEObject * object, int32_t clientId, uint32_t tag, void* value), \
    (object, clientId, tag, value))                                                                   \
  X(PDFEditWrite, 40, PDEGetTag, void*, (PDEObject * object, int32_t clientId, uint32_t tag),        \
    (object, clientId, tag))                                                                          \
  X(PDFEditWrite, 41, PDERemoveTag, void, (PDEObject * object, int32_t clientId, uint32_t tag),      \
    (object, clientId, tag))                                                                          \
  X(PDFEditWrite, 47, PDEContainerCreate, PDEContainer*, (BTAtom tag, const KelObj* dict, uint16_t isInline), \
    (tag, dict, isInline))                                                                            \
  X(PDFEditWrite, 48, PDEContainerSetMCTag, void, (PDEContainer * container, BTAtom tag), (container, tag)) \
  X(PDFEditWrite, 49, PDEContainerSetDict, void, (PDEContainer * container, KelObj dict, uint16_t isInline), \
    (container, dict, isInline))                                                                      \
  X(PDFEditWrite, 50, PDEContainerSetContent, void, (PDEContainer * container, PDEContent * content), \
    (container, content))                                                                             \
  X(PDFEditWrite, 51, PDETextSplitRunAt, void, (PDEText * text, int32_t charIndex), (text, charIndex)) \
  X(PDFEditWrite, 128, PDETextAddItem, void, (PDEText * text, int32_t after, PDETextItem * item),     \
    (text, after, item))                                                                              \
  X(PDFEditWrite, 129, PDETextRemoveItems, void, (PDEText * text, int32_t index, int32_t count),      \
    (text, index, count))

// The expansion uses every type named in the rows, so it has to follow the include that brings in
// the page-content types. Two rows that look alike differ in how they take a dictionary:
// PDEContainerCreate wants the address of a KelObj, PDEContainerSetDict the KelObj itself.
QORM_DECLARE_SLOTS(QORM_PDFEDITWRITE_SLOTS)
