/*
 * Puts host page-content calls behind C++ functions that report a host raise as an exception. The
 * arguments go by reference into a lambda holding a single host call; throwingResult runs it and
 * returns its value, if it has one. The wrappers share no state and test neither pointers nor
 * indexes, so what a call accepts is up to the host. Out arguments are handed on as they are and
 * are not reset when a call throws.
 */
#include "foundation/CPDFEditUtil.h"

#include "foundation/CErr.h"
#include "foundation/CKelObj.h"

PDEContent* PDEContentCreate_THROW() {
  return throwingResult([] { return PDEContentCreate(); });
}
void PDEContentRemoveElem_THROW(PDEContent* content, int32_t index) {
  // The lambda returns nothing, so throwingResult has to work for void calls as well as for calls
  // with a value.
  throwingResult([&] { PDEContentRemoveElem(content, index); });
}
void PDEContentAddElem_THROW(PDEContent* content, int32_t index, PDEElement* element) {
  throwingResult([&] { PDEContentAddElem(content, index, element); });
}
PDEContent* PDEFormGetContent_THROW(PDEForm* form) {
  return throwingResult([&] { return PDEFormGetContent(form); });
}
void PDEAddTag_THROW(PDEObject* object, int32_t clientId, uint32_t tag, void* value) {
  throwingResult([&] { PDEAddTag(object, clientId, tag, value); });
}
void* PDEGetTag_THROW(PDEObject* object, int32_t clientId, uint32_t tag) {
  // A null result comes back as an ordinary value and does not throw. The geometry walk reads a
  // null form-parent tag as the end of the chain.
  return throwingResult([&] { return PDEGetTag(object, clientId, tag); });
}
void PDERemoveTag_THROW(PDEObject* object, int32_t clientId, uint32_t tag) {
  throwingResult([&] { PDERemoveTag(object, clientId, tag); });
}
PDEContainer* PDEContainerCreate_THROW(BTAtom tag, const KelObj* dict, uint16_t isInline) {
  return throwingResult([&] { return PDEContainerCreate(tag, dict, isInline); });
}
void PDEContainerSetContent_THROW(PDEContainer* container, PDEContent* content) {
  throwingResult([&] { PDEContainerSetContent(container, content); });
}
PDEContent* PDEContentCreateFromKelObj_THROW(const KelObj* stream, const KelObj* resources) {
  return throwingResult([&] { return PDEContentCreateFromKelObj(stream, resources); });
}
int32_t PDEContentGetNumElems_THROW(PDEContent* content) {
  return throwingResult([&] { return PDEContentGetNumElems(content); });
}
PDEElement* PDEContentGetElem_THROW(PDEContent* content, int32_t index) {
  // Indexes count from 0, as the geometry walk uses them: a content list of 3 elements has 0, 1
  // and 2.
  return throwingResult([&] { return PDEContentGetElem(content, index); });
}
int32_t PDETextGetNumRuns_THROW(PDEText* text) {
  return throwingResult([&] { return PDETextGetNumRuns(text); });
}
int32_t PDETextRunGetNumChars_THROW(PDEText* text, int32_t run) {
  return throwingResult([&] { return PDETextRunGetNumChars(text, run); });
}
PDEFont* PDETextGetFont_THROW(PDEText* text, uint32_t flags, int32_t index) {
  return throwingResult([&] { return PDETextGetFont(text, flags, index); });
}
void PDETextGetTextMatrix_THROW(PDEText* text, uint32_t flags, int32_t index, BTFixedMatrix* matrix) {
  throwingResult([&] { PDETextGetTextMatrix(text, flags, index, matrix); });
}
void PDEFormGetKelObj_THROW(PDEForm* form, KelObj* out) {
  throwingResult([&] { PDEFormGetKelObj(form, out); });
}
int32_t PDEObjectGetType_THROW(PDEObject* object) {
  return throwingResult([&] { return PDEObjectGetType(object); });
}
void PDEAcquire_THROW(PDEObject* object) {
  throwingResult([&] { PDEAcquire(object); });
}
void PDERelease_THROW(PDEObject* object) {
  // A raise becomes an exception here too, so a destructor that calls this must catch it:
  // destructors are noexcept by default, and an escaping exception would end the program.
  throwingResult([&] { PDERelease(object); });
}
BTAtom PDEPlaceGetMCTag_THROW(PDEPlace* place) {
  return throwingResult([&] { return PDEPlaceGetMCTag(place); });
}
uint16_t PDEPlaceGetDict_THROW(PDEPlace* place, KelObj* dict, uint16_t* isInline) {
  return throwingResult([&] { return PDEPlaceGetDict(place, dict, isInline); });
}
BTAtom PDEContainerGetMCTag_THROW(PDEContainer* container) {
  return throwingResult([&] { return PDEContainerGetMCTag(container); });
}
uint16_t PDEContainerGetDict_THROW(PDEContainer* container, KelObj* dict, uint16_t* isInline) {
  // Zero means that the container has no dictionary, so callers must test the result before they
  // use dict. The callers that read or set an MCID pass null for isInline.
  return throwingResult([&] { return PDEContainerGetDict(container, dict, isInline); });
}
PDEContent* PDEContainerGetContent_THROW(PDEContainer* container) {
  return throwingResult([&] { return PDEContainerGetContent(container); });
}
int32_t PDETextGetNumBytes_THROW(PDEText* text, uint32_t flags, int32_t index) {
  return throwingResult([&] { return PDETextGetNumBytes(text, flags, index); });
}
PDETextItem* PDETextGetItem_THROW(PDEText* text, int32_t index) {
  return throwingResult([&] { return PDETextGetItem(text, index); });
}
