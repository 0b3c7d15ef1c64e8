#include "foundation/CPDFEditUtil.h"

#include "foundation/CErr.h"

namespace {
// One framed host call answering a value.
template <class R, class F>
R framed(F&& call) {
  R result{};
  hostThrowing([&] { result = call(); });
  return result;
}
template <class F>
void framedVoid(F&& call) {
  hostThrowing([&] { call(); });
}
}  // namespace

PDEContent* PDEContentCreate_THROW() {
  return framed<PDEContent*>([] { return PDEContentCreate(); });
}
void PDEContentRemoveElem_THROW(PDEContent* content, int32_t index) {
  framedVoid([&] { PDEContentRemoveElem(content, index); });
}
void PDEContentAddElem_THROW(PDEContent* content, int32_t index, PDEElement* element) {
  framedVoid([&] { PDEContentAddElem(content, index, element); });
}
PDEContent* PDEFormGetContent_THROW(PDEForm* form) {
  return framed<PDEContent*>([&] { return PDEFormGetContent(form); });
}
void PDEAddTag_THROW(PDEObject* object, int32_t clientId, uint32_t tag, void* value) {
  framedVoid([&] { PDEAddTag(object, clientId, tag, value); });
}
void* PDEGetTag_THROW(PDEObject* object, int32_t clientId, uint32_t tag) {
  return framed<void*>([&] { return PDEGetTag(object, clientId, tag); });
}
void PDERemoveTag_THROW(PDEObject* object, int32_t clientId, uint32_t tag) {
  framedVoid([&] { PDERemoveTag(object, clientId, tag); });
}
PDEContainer* PDEContainerCreate_THROW(BTAtom tag, const KelObj* dict, uint16_t isInline) {
  return framed<PDEContainer*>([&] { return PDEContainerCreate(tag, dict, isInline); });
}
void PDEContainerSetContent_THROW(PDEContainer* container, PDEContent* content) {
  framedVoid([&] { PDEContainerSetContent(container, content); });
}
PDEContent* PDEContentCreateFromKelObj_THROW(const KelObj* stream, const KelObj* resources) {
  return framed<PDEContent*>([&] { return PDEContentCreateFromKelObj(stream, resources); });
}
int32_t PDEContentGetNumElems_THROW(PDEContent* content) {
  return framed<int32_t>([&] { return PDEContentGetNumElems(content); });
}
PDEElement* PDEContentGetElem_THROW(PDEContent* content, int32_t index) {
  return framed<PDEElement*>([&] { return PDEContentGetElem(content, index); });
}
int32_t PDETextGetNumRuns_THROW(PDEText* text) {
  return framed<int32_t>([&] { return PDETextGetNumRuns(text); });
}
int32_t PDETextRunGetNumChars_THROW(PDEText* text, int32_t run) {
  return framed<int32_t>([&] { return PDETextRunGetNumChars(text, run); });
}
PDEFont* PDETextGetFont_THROW(PDEText* text, uint32_t flags, int32_t index) {
  return framed<PDEFont*>([&] { return PDETextGetFont(text, flags, index); });
}
void PDETextGetTextMatrix_THROW(PDEText* text, uint32_t flags, int32_t index, BTFixedMatrix* matrix) {
  framedVoid([&] { PDETextGetTextMatrix(text, flags, index, matrix); });
}
void PDEFormGetKelObj_THROW(PDEForm* form, KelObj* out) {
  framedVoid([&] { PDEFormGetKelObj(form, out); });
}
int32_t PDEObjectGetType_THROW(PDEObject* object) {
  return framed<int32_t>([&] { return PDEObjectGetType(object); });
}
void PDEAcquire_THROW(PDEObject* object) {
  framedVoid([&] { PDEAcquire(object); });
}
void PDERelease_THROW(PDEObject* object) {
  framedVoid([&] { PDERelease(object); });
}
BTAtom PDEPlaceGetMCTag_THROW(PDEPlace* place) {
  return framed<BTAtom>([&] { return PDEPlaceGetMCTag(place); });
}
uint16_t PDEPlaceGetDict_THROW(PDEPlace* place, KelObj* dict, uint16_t* isInline) {
  return framed<uint16_t>([&] { return PDEPlaceGetDict(place, dict, isInline); });
}
BTAtom PDEContainerGetMCTag_THROW(PDEContainer* container) {
  return framed<BTAtom>([&] { return PDEContainerGetMCTag(container); });
}
uint16_t PDEContainerGetDict_THROW(PDEContainer* container, KelObj* dict, uint16_t* isInline) {
  return framed<uint16_t>([&] { return PDEContainerGetDict(container, dict, isInline); });
}
PDEContent* PDEContainerGetContent_THROW(PDEContainer* container) {
  return framed<PDEContent*>([&] { return PDEContainerGetContent(container); });
}
int32_t PDETextGetNumBytes_THROW(PDEText* text, uint32_t flags, int32_t index) {
  return framed<int32_t>([&] { return PDETextGetNumBytes(text, flags, index); });
}
PDETextItem* PDETextGetItem_THROW(PDEText* text, int32_t index) {
  return framed<PDETextItem*>([&] { return PDETextGetItem(text, index); });
}
