// Element geometry: the quads of content elements in page space.
//
// The walks below hold no object with a destructor across a host call: the
// quad list belongs to the caller and the walk's stack is a plain array, so a
// host raise may leave through them.
#include <cstring>

#include "foundation/CErr.h"
#include "foundation/CKelObj.h"
#include "foundation/CPDFEditUtil.h"
#include "foundation/PIMain.h"
#include "foundation/miAtoms.h"
#include "hft/Core.h"
#include "hft/Kel.h"
#include "hft/VellSupport.h"

namespace {

// Chains of enclosing forms and nested contents longer than these are cut.
constexpr int kMaxFormChain = 32;
constexpr int kMaxWalkDepth = 512;

int32_t clientId() { return QormClientTagId(); }

PDEForm* formParent(PDEObject* object) {
  return static_cast<PDEForm*>(PDEGetTag(object, clientId(), FormParentTag_K));
}

void _PDETransformThroughParents(PDEElement* element, BTFixedQuadVector& list, size_t firstNew) {
  BTFixedMatrix m;
  if (!PDEElementGrabTransformMatrix_SAFE(element, &m)) return;
  for (size_t i = firstNew; i < list.size(); ++i) list[i] = FixedMatrixTransformQuad(m, list[i]);
}

void _PDETextGetBBoxForChar_RAISE(PDEText* text, int32_t index, BTFixedQuadVector& list) {
  BTFixedQuad q;
  std::memset(&q, 0, sizeof q);
  PDETextGetQuad(text, kPDETextChar, index, &q);
  list.push_back(q);
}

void _PDETextGetTightBBox_RAISE(PDEText* text, BTFixedQuadVector& list) {
  const int32_t count = PDETextGetNumChars(text);
  for (int32_t i = 0; i < count; ++i) _PDETextGetBBoxForChar_RAISE(text, i, list);
}

void _PDETextItemGetTightBBox_RAISE(PDEText* text, int32_t run, BTFixedQuadVector& list) {
  const int32_t first = PDETextRunGetCharOffset(text, run);
  const int32_t count = PDETextRunGetNumChars(text, run);
  for (int32_t i = 0; i < count; ++i) _PDETextGetBBoxForChar_RAISE(text, first + i, list);
}

void _PDETextGetTransformedBBox_RAISE(PDEText* text, BTFixedQuadVector& list) {
  const size_t start = list.size();
  _PDETextGetTightBBox_RAISE(text, list);
  _PDETransformThroughParents(text, list, start);
}

void _PDEElementGetTransformedBBox_RAISE(PDEElement* element, BTFixedQuadVector& list) {
  BTFixedRect unset;
  FixedRectSetEmpty(unset);
  BTFixedRect rect = unset;
  PDEElementGetBBox(element, &rect);
  // an element that reports no box adds nothing (the empty-set value as a
  // quad would cover the whole plane)
  if (std::memcmp(&rect, &unset, sizeof rect) == 0) return;
  const size_t start = list.size();
  list.push_back(FixedRectToQuad(rect));
  _PDETransformThroughParents(element, list, start);
}

void _PDEElementGetTightBBox_RAISE(PDEElement* element, BTFixedQuadVector& list) {
  struct Level {
    PDEContent* content;
    uint32_t next;
  };
  Level stack[kMaxWalkDepth];
  int depth = 0;
  PDEElement* current = element;
  for (;;) {
    // follow containers down to a leaf or a content list
    while (current) {
      const int32_t type = PDEObjectGetType(current);
      if (type == kPDEContainer) {
        current = PDEContainerGetContent(static_cast<PDEContainer*>(current));
        continue;
      }
      if (type == kPDEContent) {
        if (depth < kMaxWalkDepth) stack[depth++] = {static_cast<PDEContent*>(current), 0};
      } else if (type == kPDEText) {
        _PDETextGetTransformedBBox_RAISE(static_cast<PDEText*>(current), list);
      } else {
        _PDEElementGetTransformedBBox_RAISE(current, list);
      }
      current = nullptr;
    }
    if (depth == 0) return;
    Level& top = stack[depth - 1];
    if (top.next < static_cast<uint32_t>(PDEContentGetNumElems(top.content))) {
      current = PDEContentGetElem(top.content, static_cast<int32_t>(top.next++));
    } else {
      --depth;
    }
  }
}

}  // namespace

bool PDEElementGrabTransformMatrix_RAISE(PDEElement* element, BTFixedMatrix* result) {
  std::memset(result, 0, sizeof *result);
  PDEForm* form = formParent(element);
  if (!form) return false;
  bool found = false;
  for (int chain = 0; form && chain < kMaxFormChain; ++chain) {
    BTFixedMatrix m;
    std::memset(&m, 0, sizeof m);
    PDEElementGetMatrix(form, &m);
    KelObj s = KelNewNull();
    PDEFormGetKelObj(form, &s);
    if (KelObjGetType(s) == kKelStream) {
      const KelObj d = KelStreamDict(s);
      KelObj arr = KelNewNull();
      if (KelDictGetIfKnown_RAISE(d, Matrix_K, &arr) && KelObjGetType(arr) == kKelArray && KelArrayLength(arr) == 6) {
        BTFixedMatrix f;
        f.a = KelFixedValue(KelArrayGet(arr, 0));
        f.b = KelFixedValue(KelArrayGet(arr, 1));
        f.c = KelFixedValue(KelArrayGet(arr, 2));
        f.d = KelFixedValue(KelArrayGet(arr, 3));
        f.h = KelFixedValue(KelArrayGet(arr, 4));
        f.v = KelFixedValue(KelArrayGet(arr, 5));
        const BTFixedMatrix placement = m;
        // the form's own matrix applies first, then its placement
        VSFixedMatrixConcat(&m, &placement, &f);
      }
    }
    if (!found) {
      *result = m;
      found = true;
    } else {
      // inner forms first: what is carried so far applies before this form
      const BTFixedMatrix previous = *result;
      VSFixedMatrixConcat(result, &m, &previous);
    }
    form = formParent(form);
  }
  return found;
}

bool PDEElementGrabTransformMatrix_SAFE(PDEElement* element, BTFixedMatrix* matrix) {
  bool found = false;
  HostErrorCode code = 0;
  if (!inHostFrame([&] { found = PDEElementGrabTransformMatrix_RAISE(element, matrix); }, &code)) {
    std::memset(matrix, 0, sizeof *matrix);
    return false;
  }
  return found;
}

void PDEElementGetQuads_THROW(PDEElement* element, BTFixedQuadVector& quads) {
  hostThrowing([&] { _PDEElementGetTightBBox_RAISE(element, quads); });
}

void PDEElementGetBBox_RAISE(PDEElement* element, BTFixedRect* rect) {
  HostErrorCode code = 0;
  bool completed;
  {
    // the list must be gone before a raise passes on
    BTFixedQuadVector list;
    completed = inHostFrame([&] { _PDEElementGetTightBBox_RAISE(element, list); }, &code);
    if (completed) *rect = FixedQuadVectorToEnclosingRect(list);
  }
  if (!completed) CoreRaise(code);
}

void PDEElementGetBBox_THROW(PDEElement* element, BTFixedRect* rect) {
  BTFixedQuadVector list;
  hostThrowing([&] { _PDEElementGetTightBBox_RAISE(element, list); });
  *rect = FixedQuadVectorToEnclosingRect(list);
}

void PDETextItemGetQuads_THROW(PDEText* text, int32_t run, BTFixedQuadVector& quads) {
  hostThrowing([&] {
    const size_t start = quads.size();
    _PDETextItemGetTightBBox_RAISE(text, run, quads);
    _PDETransformThroughParents(text, quads, start);
  });
}
