// Framed wrappers of the host's page-content calls: each runs one host call
// in a host frame and throws btraise_error (IDS_ErrBTRaise, host code) when
// the host raises. Arguments reach the host unchanged and in order.
#pragma once

#include <cstdint>

#include "QormTypes.h"
#include "foundation/FixedGeo.h"
#include "hft/PDFEditRead.h"
#include "hft/PDFEditWrite.h"

PDEContent* PDEContentCreate_THROW();
void PDEContentRemoveElem_THROW(PDEContent* content, int32_t index);
void PDEContentAddElem_THROW(PDEContent* content, int32_t index, PDEElement* element);
PDEContent* PDEFormGetContent_THROW(PDEForm* form);
void PDEAddTag_THROW(PDEObject* object, int32_t clientId, uint32_t tag, void* value);
void* PDEGetTag_THROW(PDEObject* object, int32_t clientId, uint32_t tag);
void PDERemoveTag_THROW(PDEObject* object, int32_t clientId, uint32_t tag);
PDEContainer* PDEContainerCreate_THROW(BTAtom tag, const KelObj* dict, uint16_t isInline);
void PDEContainerSetContent_THROW(PDEContainer* container, PDEContent* content);
PDEContent* PDEContentCreateFromKelObj_THROW(const KelObj* stream, const KelObj* resources);
int32_t PDEContentGetNumElems_THROW(PDEContent* content);
PDEElement* PDEContentGetElem_THROW(PDEContent* content, int32_t index);
int32_t PDETextGetNumRuns_THROW(PDEText* text);
int32_t PDETextRunGetNumChars_THROW(PDEText* text, int32_t run);
PDEFont* PDETextGetFont_THROW(PDEText* text, uint32_t flags, int32_t index);
void PDETextGetTextMatrix_THROW(PDEText* text, uint32_t flags, int32_t index, BTFixedMatrix* matrix);
void PDEFormGetKelObj_THROW(PDEForm* form, KelObj* out);
int32_t PDEObjectGetType_THROW(PDEObject* object);
void PDEAcquire_THROW(PDEObject* object);
void PDERelease_THROW(PDEObject* object);
BTAtom PDEPlaceGetMCTag_THROW(PDEPlace* place);
uint16_t PDEPlaceGetDict_THROW(PDEPlace* place, KelObj* dict, uint16_t* isInline);
BTAtom PDEContainerGetMCTag_THROW(PDEContainer* container);
uint16_t PDEContainerGetDict_THROW(PDEContainer* container, KelObj* dict, uint16_t* isInline);
PDEContent* PDEContainerGetContent_THROW(PDEContainer* container);
int32_t PDETextGetNumBytes_THROW(PDEText* text, uint32_t flags, int32_t index);
PDETextItem* PDETextGetItem_THROW(PDEText* text, int32_t index);

// ---- element geometry ----
// Quads are appended to the list given, never cleared; every quad is in
// page space, carried through the forms that enclose the element.

// True when at least one form encloses the element: *matrix = the product of
// their matrices, innermost first; all zero otherwise. Host raises pass on.
bool PDEElementGrabTransformMatrix_RAISE(PDEElement* element, BTFixedMatrix* matrix);
// The same in a host frame; false (matrix all zero) on a raise.
bool PDEElementGrabTransformMatrix_SAFE(PDEElement* element, BTFixedMatrix* matrix);
void PDEElementGetQuads_THROW(PDEElement* element, BTFixedQuadVector& quads);
void PDEElementGetBBox_THROW(PDEElement* element, BTFixedRect* rect);
void PDEElementGetBBox_RAISE(PDEElement* element, BTFixedRect* rect);
// One quad per character of the run, carried through the enclosing forms.
void PDETextItemGetQuads_THROW(PDEText* text, int32_t run, BTFixedQuadVector& quads);
