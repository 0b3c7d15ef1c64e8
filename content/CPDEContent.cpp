// The page-content owner: building, preparing and cutting a page's content,
// and the text and run splits.
//
// The preparation and the cut run bare inside one host frame: they keep their
// walk in plain arrays, so a raise may leave through them.
#include "content/CPDEContent.h"

#include <cstdlib>
#include <cstring>

#include "dom/QormKel.h"
#include "foundation/CErr.h"
#include "foundation/CPDFEditUtil.h"
#include "foundation/CPDSEditUtil.h"
#include "foundation/FixedGeo.h"
#include "foundation/PIMain.h"
#include "foundation/miAtoms.h"
#include "hft/VellSupport.h"

namespace {

// Bounds both walks, whose frames lie in fixed arrays on the stack. Content nested deeper is not
// entered, and its elements stay untagged and uncut.
constexpr int kMaxWalkDepth = 512;
// Marks the runs to keep; cutText_RAISE writes it and compares against it when it removes the
// other runs.
constexpr uintptr_t kCharInSelection = 20;

struct WalkFrame {
  PDEContent* content;
  // The next element to visit, already moved past the one whose content is being walked above this
  // frame.
  int32_t index;
  PDEForm* form;
  // A form's own content, whose reference goes when its walk ends.
  PDEContent* release;
};

// Tags a content and everything under it with its enclosing form.
void prepare_RAISE(PDEContent* top, PDEForm* topForm) {
  if (!top) return;
  WalkFrame stack[kMaxWalkDepth];
  int depth = 0;
  auto open = [&](PDEContent* content, PDEForm* form, PDEContent* release, bool tagContent) {
    // Every acquire prepares the content again, so the tag is added only where it is missing.
    if (tagContent && !PDEGetTag(content, QormClientTagId(), PDEContentTag_K))
      PDEAddTag(content, QormClientTagId(), PDEContentTag_K, reinterpret_cast<void*>(1));
    if (depth == kMaxWalkDepth) {
      // No frame will take over this reference, so it has to be given back here.
      if (release) PDERelease(release);
      return;
    }
    stack[depth++] = WalkFrame{content, 0, form, release};
  };
  open(top, topForm, nullptr, true);
  while (depth > 0) {
    WalkFrame& f = stack[depth - 1];
    if (f.index >= PDEContentGetNumElems(f.content)) {
      if (f.release) PDERelease(f.release);
      --depth;
      continue;
    }
    PDEElement* e = PDEContentGetElem(f.content, f.index++);
    // Elements outside a form get no parent tag when the caller passed no form.
    if (f.form) PDEAddTag(e, QormClientTagId(), FormParentTag_K, f.form);
    int32_t type = PDEObjectGetType(e);
    if (type == kPDEForm) {
      PDEContent* own = PDEFormGetContent(static_cast<PDEForm*>(e));
      // The form itself becomes the parent for its content, so elements of nested forms point to
      // the innermost one. The reference to the content travels in the frame and is released when
      // the frame ends.
      if (own) open(own, static_cast<PDEForm*>(e), own, true);
    } else if (type == kPDEContainer) {
      PDEContent* inner = PDEContainerGetContent(static_cast<PDEContainer*>(e));
      // A container is no form: its elements keep the enclosing form as parent, and there is no
      // reference to give back.
      if (inner) open(inner, f.form, nullptr, false);
    }
  }
}

// Widening before the subtraction matters, because the difference of two 32-bit coordinates of
// opposite sign may not fit in 32 bits.
int64_t side(BTFixed a, BTFixed b) { return std::llabs(static_cast<int64_t>(a) - static_cast<int64_t>(b)); }

// Cuts one text; answers whether no run is left.
bool cutText_RAISE(PDEText* text, const BTFixedRect& rect) {
  int32_t chars = PDETextGetNumChars(text);
  if (chars <= 0) return true;
  BTFixedMatrix forms;
  bool inForms = PDEElementGrabTransformMatrix_RAISE(text, &forms);
  bool prevUnder = false;
  for (int32_t c = 0; c < chars; ++c) {
    BTFixedQuad q;
    std::memset(&q, 0, sizeof q);
    PDETextGetQuad(text, 2, c, &q);
    BTFixedRect r;
    FixedQuadToEnclosingRect(q, r);
    FixedRectUpright(r);
    // Inside forms the character box is brought through the forms' matrix before it is compared
    // with the cut rectangle.
    if (inForms) VSFixedMatrixTransformRect(&r, &forms, &r);
    bool under = CPDEContent::charUnderRect(r, rect);
    // Characters of both kinds never share a run.
    if (c > 0 && under != prevUnder) PDETextSplitRunAt(text, c);
    if (under) {
      // The run is looked up after the split, so the mark lands on the new run and not on the one
      // it was cut from.
      PDETextItem* item = PDETextGetItem(text, PDETextGetRunForChar(text, c));
      if (item) PDEAddTag(item, QormClientTagId(), CharInSelection_K, reinterpret_cast<void*>(kCharInSelection));
    }
    prevUnder = under;
  }
  int32_t run = 0;
  // The index moves only past runs that stay. After a removal the next run has slipped into the
  // same position.
  while (run < PDETextGetNumRuns(text)) {
    PDETextItem* item = PDETextGetItem(text, run);
    if (item && reinterpret_cast<uintptr_t>(PDEGetTag(item, QormClientTagId(), CharInSelection_K)) == kCharInSelection)
      ++run;
    else
      PDETextRemoveItems(text, run, 1);
  }
  return PDETextGetNumRuns(text) == 0;
}

// One level of the cut: a content, the position in it and what has to be done with its owner once
// all its elements have been seen.
struct CutFrame {
  PDEContent* content;
  int32_t index;
  // Elements of an unstructured level are left as they are and never count as kept.
  bool structured;
  // Set when something structured survived here or in a level below.
  bool kept;
  // What the content belongs to: a container to empty, or a form content to drop.
  PDEContainer* container;
  PDEContent* release;
};

void emptyContainer_RAISE(PDEContainer* container) {
  PDEContainerSetDict(container, KelNewNull(), 1);
  PDEContent* empty = PDEContentCreate();
  PDEContainerSetContent(container, empty);
  // Drops the reference from the creation once the container has been given the content.
  PDERelease(empty);
}

// Cuts a content to the rectangle, starting unstructured; a container whose
// content keeps nothing structured loses its content and its properties.
void cut_RAISE(PDEContent* top, const BTFixedRect& rect) {
  CutFrame stack[kMaxWalkDepth];
  int depth = 0;
  stack[depth++] = CutFrame{top, 0, false, false, nullptr, nullptr};
  while (depth > 0) {
    CutFrame& f = stack[depth - 1];
    if (f.index >= PDEContentGetNumElems(f.content)) {
      CutFrame done = f;
      --depth;
      if (done.release) PDERelease(done.release);
      if (done.container && !done.kept) emptyContainer_RAISE(done.container);
      // Survival is passed upward through forms and containers alike, so an outer container is not
      // emptied when only something deep inside it was kept.
      if (done.kept && depth > 0) stack[depth - 1].kept = true;
      continue;
    }
    int32_t i = f.index;
    PDEElement* e = PDEContentGetElem(f.content, i);
    int32_t type = PDEObjectGetType(e);
    bool remove = false;
    bool descend = false;
    CutFrame next{nullptr, 0, false, false, nullptr, nullptr};
    bool formInTree = false;
    if (type == kPDEForm) {
      KelObj stm = KelNewNull();
      PDEFormGetKelObj(static_cast<PDEForm*>(e), &stm);
      // A form in the structure tree is entered and cut inside; any other form is kept or removed
      // whole, like an image.
      formInTree = KelObjIsInStructureTree_SAFE(stm);
    }
    if (type == kPDEText) {
      if (f.structured) {
        if (cutText_RAISE(static_cast<PDEText*>(e), rect))
          remove = true;
        else
          f.kept = true;
      }
    } else if (type == kPDEPath || type == kPDEImage || (type == kPDEForm && !formInTree)) {
      if (f.structured) {
        BTFixedRect box;
        PDEElementGetBBox_RAISE(e, &box);
        // Any overlap keeps the element; the 30 % test applies to characters only.
        if (FixedRectOverlap(box, rect))
          f.kept = true;
        else
          remove = true;
      }
    } else if (type == kPDEForm) {
      PDEContent* own = PDEFormGetContent(static_cast<PDEForm*>(e));
      if (own) {
        descend = true;
        // The content of such a form counts as structured from its first element on.
        next = CutFrame{own, 0, true, false, nullptr, own};
      }
    } else if (type == kPDEContainer) {
      PDEContainer* c = static_cast<PDEContainer*>(e);
      // The level is structured only if this container has a marked-content id itself; the state
      // of the enclosing level is not inherited. A container without an id that holds just a path
      // keeps nothing and is emptied.
      bool marked = PDSMCGetMCID_SAFE(c) >= 0;
      descend = true;
      next = CutFrame{PDEContainerGetContent(c), 0, marked, false, c, nullptr};
    }
    if (remove) {
      PDEContentRemoveElem(f.content, i);
      // The index stays, as the next element has moved into the removed one's place.
      continue;
    }
    // Advanced before the descent, so that the parent resumes behind this element.
    f.index = i + 1;
    if (descend && next.content) {
      if (depth == kMaxWalkDepth) {
        if (next.release) PDERelease(next.release);
        continue;
      }
      stack[depth++] = next;
    }
  }
}

}  // namespace

void QormPDEReleaseQuietly(PDEObject* object) {
  if (!object) return;
  inHostFrame([&] { PDERelease(object); });
}

CPDEContent::CPDEContent() : m_sourceObj(kelNull()), m_secondObj(kelNull()) {}

CPDEContent::CPDEContent(PDEContent* content, const OPAQUE_64_BITS& source)
    : m_sourceObj(source), m_secondObj(kelNull()) {
  // Takes a reference of its own, matched by the release in freePDEContent; the caller still has
  // to give back its own.
  if (content) PDEAcquire_THROW(content);
  m_content = content;
}

CPDEContent::~CPDEContent() { freePDEContent(); }

void CPDEContent::freePDEContent() {
  PDEContent* c = m_content;
  // Cleared before the release, so a second call or the destructor finds nothing to release again.
  m_content = nullptr;
  QormPDEReleaseQuietly(c);
}

// Content that is already held is reused and the passed objects are then ignored; call
// freePDEContent first to load another source. The pointer returned stays owned by this object.
PDEContent* CPDEContent::acquirePDEContent(const OPAQUE_64_BITS& source, const OPAQUE_64_BITS& second, PDEForm* form) {
  if (!m_content) {
    m_sourceObj = source;
    m_secondObj = second;
    const KelObj* s = &m_sourceObj;
    const KelObj* r = &m_secondObj;
    m_content = throwingResult([&] { return PDEContentCreateFromKelObj(s, r); });
  }
  PDEContent* c = m_content;
  hostThrowing([&] { prepare_RAISE(c, form); });
  return m_content;
}

PDEContent* CPDEContent::acquirePDEContent(const OPAQUE_64_BITS& source, const OPAQUE_64_BITS& second, PDEForm* form,
                                           BTFixedRect& rect) {
  acquirePDEContent(source, second, form);
  // The cut changes the held content in place, so a later call with a larger rectangle does not
  // bring back what was removed.
  if (m_content) filterContentUnderRect(rect);
  return m_content;
}

void CPDEContent::filterContentUnderRect(BTFixedRect& rect) {
  if (!m_content) return;
  PDEContent* c = m_content;
  const BTFixedRect r = rect;
  // What was cut before a host error stays cut.
  inHostFrame([&] { cut_RAISE(c, r); });
}

bool CPDEContent::charUnderRect(const BTFixedRect& charRect, const BTFixedRect& rect) {
  BTFixedRect inter;
  if (!FixedRectIntersect(charRect, rect, inter)) return false;
  // 64-bit products of 16.16 sides: no saturation for large glyphs.
  __int128 interArea = static_cast<__int128>(side(inter.right, inter.left)) * side(inter.top, inter.bottom);
  __int128 charArea = static_cast<__int128>(side(charRect.right, charRect.left)) * side(charRect.top, charRect.bottom);
  // A 10 by 10 box covered over a width of 3 gives 100 * 30 >= 30 * 100 and is under; a width of
  // 2.9 gives 2900 and is not. Sides can take 32 bits and areas 64, so the factors need the
  // 128-bit type.
  return 100 * interArea >= 30 * charArea;
}

bool CPDEContent::grabTransformMatrix(PDEElement* element, BTFixedMatrix& matrix) {
  return PDEElementGrabTransformMatrix_SAFE(element, &matrix);
}

// Moves the runs from the given one to the end into a new text, which the caller owns and must
// place. With five runs and run 2, the old text keeps two and the new one gets three; run 0 leaves
// the old text without runs.
PDEText* CPDEContent::splitTextAtRun(PDEText* text, unsigned long run) {
  if (!text) return nullptr;
  int32_t runs = 0;
  if (!inHostFrame([&] { runs = PDETextGetNumRuns(text); })) runs = 0;
  if (run >= static_cast<unsigned long>(runs > 0 ? runs : 0)) return nullptr;
  PDEText* tail = nullptr;
  if (!inHostFrame([&] { tail = PDETextCreate(); }) || !tail) return nullptr;
  HostErrorCode code = 0;
  int32_t r = static_cast<int32_t>(run);
  if (!inHostFrame(
          [&] {
            // All runs are added to the new text before any is removed, so an error while adding
            // leaves the old text whole.
            for (int32_t i = r, j = 0; i < runs; ++i, ++j) PDETextAddItem(tail, j, PDETextGetItem(text, i));
            PDETextRemoveItems(text, r, runs - r);
          },
          &code)) {
    // The new text goes before the error is passed on.
    QormPDEReleaseQuietly(tail);
    throw btraise_error(code);
  }
  return tail;
}

// The index counts within the run: with a run starting at character 12, index 3 splits the text at
// 15. The answer is the run behind the split, or null when the run or index is out of range.
PDETextItem* CPDEContent::splitTextRunAtChar(PDEText* text, unsigned long run, unsigned long charIndex) {
  PDETextItem* out = nullptr;
  int32_t r = static_cast<int32_t>(run);
  hostThrowing([&] {
    if (!PDETextGetItem(text, r)) return;
    int32_t chars = PDETextRunGetNumChars(text, r);
    int32_t runs = PDETextGetNumRuns(text);
    if (charIndex >= static_cast<unsigned long>(chars > 0 ? chars : 0)) return;
    PDETextSplitRunAt(text, PDETextRunGetCharOffset(text, r) + static_cast<int32_t>(charIndex));
    // Without an additional run nothing was split off, and the item at r + 1 would be an unrelated
    // run.
    if (PDETextGetNumRuns(text) > runs) out = PDETextGetItem(text, r + 1);
  });
  return out;
}
