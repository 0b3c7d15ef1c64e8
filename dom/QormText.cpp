/*
 * Provides the DOM's leaf nodes for text, word lists, object references and marked-content
 * references, along with the conversion of a PDF object to text. The nodes keep little themselves:
 * a word node stores ordinals and asks a word finder for the words, and a marked-content node
 * stores a page and an id and looks its container up in that page's content on each call. Object
 * conversion recurses through containers, sharing one set of those already met. For host calls the
 * code uses hostThrowing where a failure should reach the caller and inHostFrame where it is dealt
 * with on the spot.
 */
#include "dom/QormText.h"
#include "content/QormContent.h"
#include "dom/QormDocument.h"
#include "tasks/QormPage.h"

#include <cstdio>
#include <set>
#include <string>

#include "dom/QormDocument.h"
#include "dom/QormErrors.h"
#include "dom/QormKel.h"
#include "foundation/FixedGeo.h"
#include "foundation/miAtoms.h"
#include "hft/BTExtra.h"
#include "hft/PDModel.h"
#include "hft/VellSupport.h"

// ---- text of PDF objects ---------------------------------------------------

namespace {

// Destroys its text (in a frame) unless released.
struct TextOwner {
  BTText* text = nullptr;
  ~TextOwner() {
    BTText* t = text;
    if (t) inHostFrame([&] { BTTextDestroy(t); });
  }
  // After this the destructor has nothing to destroy, and the caller owns the text.
  BTText* release() {
    BTText* t = text;
    text = nullptr;
    return t;
  }
};

BTText* textFromPDBytes(const std::string& bytes) {
  // Null stands for "no text" throughout the conversion, and appendText skips it.
  if (bytes.empty()) return nullptr;
  const char* p = bytes.c_str();
  BTText* t = nullptr;
  hostThrowing([&] { t = BTTextNewFromPDText(p); });
  return t;
}

bool printable(unsigned char c) { return c == 9 || c == 10 || c == 13 || (c >= 32 && c <= 127); }

std::string nameText(const char* s) {
  std::string out;
  if (!s) return out;
  // The whole name is scanned first because one unprintable byte switches the escaping for all of
  // it. "A&B" is printable and becomes "A&amp;B"; with a byte 0x80 added at its end it becomes
  // "A%26B%80".
  bool allPrintable = true;
  for (const char* p = s; *p; ++p)
    if (!printable(static_cast<unsigned char>(*p))) allPrintable = false;
  for (const char* p = s; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (allPrintable) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += static_cast<char>(c);
      }
    } else {
      if (c == 9 || c == 10 || c == 13 || c == '"' || c == '%' || c == '&' || c == '<' || c < 32 || c > 126) {
        // Room for the percent sign, two hex digits and the terminating zero.
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  return out;
}

BTText* cText(const char* s) {
  BTText* t = nullptr;
  hostThrowing([&] { t = BTTextNewFromScriptBytes(s, 0); });
  return t;
}

void appendText(BTText* to, BTText* what) {
  if (!what) return;
  hostThrowing([&] { BTTextCat(to, what); });
}

struct Entry {
  KelObj key;
  KelObj value;
};

struct Collect {
  miVector<Entry>* entries;
  bool failed;
};

// Copies the entries out; the conversion happens after the host's walk.
bool collectEntry(KelObj key, KelObj value, void* data) {
  auto* c = static_cast<Collect*>(data);
  if (!c) return true;
  try {
    c->entries->push_back(Entry{key, value});
  } catch (...) {
    // The exception must not pass through the host's enumeration, so the failure is noted, the
    // walk stopped, and containerText throws once it is back in C++ code.
    c->failed = true;
    return false;
  }
  return true;
}

// Containers deeper than this give no text: an absurdly deep object must not
// exhaust the stack.
constexpr int kMaxObjectDepth = 64;

// The containers already met in one conversion, by their canonical value. A
// container met again (a cycle, or shared by several parents) is written as
// the repeat marker, so the text stays linear in the number of objects.
typedef std::set<KelObj, miKelObjLess, CmiAllocator<KelObj>> SeenSet;
constexpr const char* kRepeatMarker = "R";

BTText* toText(KelObj obj, int depth, SeenSet& seen);

BTText* containerText(KelObj obj, int32_t type, int depth, SeenSet& seen) {
  if (depth >= kMaxObjectDepth) return nullptr;
  // The container is entered before its children are visited, so a child that points back to it
  // yields the marker instead of endless recursion. The entry stays afterwards, which is why a
  // second, merely shared use gives the marker too.
  if (!seen.insert(obj).second) return textFromPDBytes(kRepeatMarker);
  bool isArray = type == kKelArrayType;
  miVector<Entry> entries;
  if (isArray) {
    int32_t n = kelArrayLength_THROW(obj);
    // Array elements travel in the key field; the null value beside them is not written.
    for (int32_t i = 0; i < n; ++i) entries.push_back(Entry{kelArrayGet_THROW(obj, i), kelNull()});
  } else {
    Collect c{&entries, false};
    hostThrowing([&] { KelObjEnum(obj, collectEntry, &c); });
    if (c.failed) throw std::bad_alloc();
  }
  // The texts are held by owners because a nested conversion or an append may throw halfway, and
  // the pieces made so far must then be destroyed.
  TextOwner result;
  result.text = cText(isArray ? "[[" : "<<");
  TextOwner sep;
  sep.text = cText(" ");
  // Each item is followed by a space, the last one included: an array of 1 and 2 gives "[[1 2 ]]",
  // and a dictionary with A set to 1 gives "<<A 1 >>". An item without text leaves just its space.
  for (const Entry& e : entries) {
    TextOwner part;
    part.text = toText(e.key, depth + 1, seen);
    appendText(result.text, part.text);
    appendText(result.text, sep.text);
    if (!isArray) {
      TextOwner v;
      v.text = toText(e.value, depth + 1, seen);
      appendText(result.text, v.text);
      appendText(result.text, sep.text);
    }
  }
  TextOwner close;
  close.text = cText(isArray ? "]]" : ">>");
  appendText(result.text, close.text);
  return result.release();
}

BTText* toText(KelObj obj, int depth, SeenSet& seen) {
  int32_t type = kelType_THROW(obj);
  switch (type) {
    case kKelIntegerType: {
      int32_t v = 0;
      hostThrowing([&] { v = KelIntegerValue(obj); });
      return textFromPDBytes(std::to_string(v));
    }
    case kKelFixedType: {
      BTFixed v = 0;
      hostThrowing([&] { v = KelFixedValue(obj); });
      char buf[64];
      // A fixed number has 16 fraction bits, so 98304 / 65536 prints as "1.5". The format keeps
      // six significant digits and drops trailing zeros.
      std::snprintf(buf, sizeof buf, "%g", static_cast<double>(static_cast<float>(v / 65536.0)));
      return textFromPDBytes(buf);
    }
    case kKelBooleanType: {
      uint16_t v = 0;
      hostThrowing([&] { v = KelBooleanValue(obj); });
      return textFromPDBytes(v ? "true" : "false");
    }
    case kKelNameType: {
      const char* s = nullptr;
      hostThrowing([&] { s = CoreAtomGetString(KelNameValue(obj)); });
      return textFromPDBytes(nameText(s));
    }
    case kKelStringType: {
      long length = 0;
      char* bytes = nullptr;
      hostThrowing([&] { bytes = KelStringCopy(obj, &length); });
      if (!bytes) return nullptr;
      if (length <= 0) {
        VSFree(bytes);
        return nullptr;
      }
      BTText* t = nullptr;
      HostErrorCode code = 0;
      // A plain frame rather than hostThrowing, so that the copied bytes are freed before the
      // error is thrown on.
      bool ok = inHostFrame([&] { t = BTTextNewFromSizedPDText(bytes, static_cast<int32_t>(length)); }, &code);
      VSFree(bytes);
      if (!ok) throw btraise_error(code);
      return t;
    }
    case kKelDictType:
    case kKelArrayType:
    case kKelStreamType:
      return containerText(obj, type, depth, seen);
    // Null objects and types not listed above give no text.
    default:
      return nullptr;
  }
}

}  // namespace

BTText* KelObjToText_THROW(OPAQUE_64_BITS const& obj) {
  // The set lives for one conversion only, so repeat markers refer to containers within the same
  // result. The caller owns the returned text.
  SeenSet seen;
  return toText(obj, 0, seen);
}


// ---- text nodes ----------------------------------------------------------------

QORMText::QORMText(uint16_t name, long page)
    : QORMNodeLeaf(name == kNullAtom ? static_cast<uint16_t>(TextName_K) : name, true),
      m_page(static_cast<int32_t>(page)) {}

QORMText::~QORMText() {
  BTText* t = m_data;
  m_data = nullptr;
  // Destroyed in a frame, since a raise by the host must not leave a destructor.
  if (t) inHostFrame([&] { BTTextDestroy(t); });
}

QORMNode* QORMText::cloneNode(bool) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }

void QORMText::getPages(PageVector& pages, bool) {
  // A negative page means the node has none, and nothing is added.
  if (m_page >= 0) pages.push_back(m_page);
}

// With adopt the node takes over the caller's text; otherwise it stores a copy. A read-only node
// throws before taking anything, so the caller still owns the text then.
void QORMText::setData(BTText* text, bool adopt) {
  if (isReadOnly()) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
  BTText* next = text;
  // Copied before the old text is touched, so if the copy fails the node keeps what it had.
  if (text && !adopt) hostThrowing([&] { next = BTTextDup(text); });
  BTText* old = m_data;
  m_data = next;
  if (old) inHostFrame([&] { BTTextDestroy(old); });
}

// Returns a fresh copy that the caller must destroy, or null if the node has no text.
BTText* QORMText::getNodeValue() {
  if (!m_data) return nullptr;
  BTText* copy = nullptr;
  BTText* data = m_data;
  hostThrowing([&] { copy = BTTextDup(data); });
  return copy;
}

QORMWordText::QORMWordText(uint16_t name, long page, uint16_t param1, int16_t param2)
    : QORMText(name, page), m_finderParam1(param1), m_finderParam2(param2) {}

void QORMWordText::addWord(unsigned long index) {
  if (isReadOnly()) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
  m_words.push_back(static_cast<uint32_t>(index));
}

void QORMWordText::addText(PDWord*, PDStyle* style, unsigned long ordinal) {
  if (style) {
    hostThrowing([&] {
      PDStyleGetFont(style);
      PDStyleGetFontSize(style);
      PDStyleColorRec colour{};
      PDStyleGetColor(style, &colour);
    });
  }
  // Only the ordinal is kept, in the same list that addWord fills; the word itself is looked up
  // again when needed.
  m_words.push_back(static_cast<uint32_t>(ordinal));
}

// The index counts this node's words, not those of the page. With stored ordinals 5, 6 and 9,
// index 2 asks the finder for word 9 of the node's page.
PDWord* QORMWordText::getNthWord(unsigned long index, bool) {
  QORMDocument* doc = getOwnerDocument();
  if (!doc || index >= m_words.size()) return nullptr;
  CWordFinder* f = CWordFinderGuardian::acquireWordFinder(static_cast<PDDoc*>(*doc), m_finderParam1, m_finderParam2, true);
  return f->nthWord(m_words[index], m_page);
}

// Builds the text anew on each call by joining the finder's words in list order. Null means no
// document, no words or a failure by the host; any other result belongs to the caller.
BTText* QORMWordText::getNodeValue() {
  QORMDocument* doc = getOwnerDocument();
  if (!doc || m_words.empty()) return nullptr;
  CWordFinder* f = CWordFinderGuardian::acquireWordFinder(static_cast<PDDoc*>(*doc), m_finderParam1, m_finderParam2, true);
  BTText* out = nullptr;
  BTText* piece = nullptr;
  hostThrowing([&] {
    out = BTTextNew();
    piece = BTTextNew();
  });
  // U+0020 as two bytes, high byte first.
  uint8_t space[2] = {0, 0x20};
  BTText* spaceText = nullptr;
  bool ok = inHostFrame([&] {
    spaceText = BTTextNewFromSizedUnicode(reinterpret_cast<const uint16_t*>(space), 0, 2);
    for (size_t i = 0; i < m_words.size(); ++i) {
      PDWord* w = f->nthWord(m_words[i], m_page);
      // An ordinal the finder has no word for is left out, and the rest are still joined.
      if (!w) continue;
      PDWordGetText(w, 0, piece);
      BTTextCat(out, piece);
      // The word's own flag decides whether a space follows, and the last word in the list never
      // gets one.
      if (i + 1 < m_words.size() && (PDWordGetFlags(w) & kPDWordSpaceFollows)) BTTextCat(out, spaceText);
    }
  });
  // Runs before the result is tested, so the working texts go on success and failure alike. The
  // space text is still null if its creation was what raised.
  inHostFrame([&] {
    BTTextDestroy(piece);
    if (spaceText) BTTextDestroy(spaceText);
  });
  if (!ok) {
    // A partly joined text is thrown away rather than returned as if it were complete.
    inHostFrame([&] { BTTextDestroy(out); });
    return nullptr;
  }
  return out;
}

// ---- object nodes ------------------------------------------------------------

bool PDAnnotFromKelObj_SAFE(KelObj const& obj, KelObj& annot) {
  // Set first, so that every failing path leaves the caller with a null object.
  annot = kelNull();
  KelObj got = {0, 0};
  if (!inHostFrame([&] { got = PDAnnotFromKelObj(obj); })) return false;
  if (kelType_SAFE(got) == kKelNullType) return false;
  annot = got;
  return true;
}

KelObj PDAnnotToKelObj_SAFE(KelObj const& annot) {
  KelObj dict = kelNull();
  KelObj a = annot;
  if (!inHostFrame([&] { dict = PDAnnotGetKelObj(a); })) return kelNull();
  return dict;
}

QORMKelNode::QORMKelNode(uint16_t name, KelObj const& obj, QormKelType type) : QORMNodeLeaf(name, true), m_kind(type) {
  // An explicit type wins; only an unknown one is derived from the name. A name other than these
  // three stays unknown, and getQuads then reports nothing for the node.
  if (type == kQormKelUnknown) {
    if (name == static_cast<BTAtom>(Form_K))
      type = kQormKelForm;
    else if (name == static_cast<BTAtom>(Annot_K))
      type = kQormKelAnnot;
    else if (name == static_cast<BTAtom>(Link_K))
      type = kQormKelLink;
  }
  setKelObj(obj, type);
}

QORMKelNode::~QORMKelNode() {
  if (m_obj) VSFree(m_obj);
  m_obj = nullptr;
}

void QORMKelNode::setKelObj(KelObj obj, QormKelType type) {
  // The new copy is made before the old one is freed, so a failed allocation leaves the node
  // unchanged. What is copied is the object handle, not the object's contents.
  KelObj* copy = static_cast<KelObj*>(BTcalloc(1, sizeof(KelObj)));
  if (!copy) ThrowTheCorrectThingBasedOnCPPError();
  *copy = obj;
  if (m_obj) VSFree(m_obj);
  m_obj = copy;
  m_kind = type;
  setDirty();
}

QORMKelNode::operator OPAQUE_64_BITS() { return m_obj ? *m_obj : kelNull(); }

QORMNode* QORMKelNode::cloneNode(bool) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }

void QORMKelNode::getPages(PageVector& pages, bool) {
  if (m_page >= 0) pages.push_back(m_page);
}

// Reports the annotation's rectangle as a single quad, or its QuadPoints if it has them. A page of
// -1 asks for quads whatever the page; another value must match the node's own.
void QORMKelNode::getQuads(QuadVector& quads, long page) {
  if (m_kind == kQormKelUnknown || !m_obj) return;
  if (page != -1 && page != m_page) return;
  KelObj obj = *m_obj;
  BTFixedRect rect;
  FixedRectSetEmpty(rect);
  bool hasQuadPoints = false;
  hostThrowing([&] {
    PDAnnot annot = PDAnnotFromKelObj(obj);
    hasQuadPoints = KelDictKnown(obj, QuadPoints_K) != 0;
    if (!hasQuadPoints) PDAnnotGetRect(annot, &rect);
  });
  // The rectangle is only read when there are no QuadPoints, so a filled one settles the matter.
  // An empty one falls through to the array check, which ends the call if there is no array.
  if (!FixedRectEmpty(rect)) {
    quads.push_back(FixedRectToQuad(rect));
    return;
  }
  KelObj qp = kelDictGet_THROW(obj, QuadPoints_K);
  if (kelType_THROW(qp) != kKelArrayType) return;
  int32_t n = kelArrayLength_THROW(qp);
  // Takes whole groups of eight numbers: an array of 20 gives two quads, from 0 and 8, and the
  // last four numbers are dropped.
  for (int32_t i = 0; i + 7 < n; i += 8) {
    BTFixed a[8];
    hostThrowing([&] {
      for (int k = 0; k < 8; ++k) a[k] = KelFixedValue(KelArrayGet(qp, i + k));
    });
    BTFixedQuad q;
    q.bl = {a[0], a[1]};
    q.br = {a[2], a[3]};
    q.tr = {a[4], a[5]};
    q.tl = {a[6], a[7]};
    quads.push_back(q);
  }
}

// An annotation needs a Subtype name, a Rect and the host's agreement that it is one. The subtype
// may be filled in even when the answer is false, so callers must go by the return value.
bool QORMKelAnnotHelper::isAnnot(KelObj const& obj, uint16_t& subtype, KelObj* annot) {
  subtype = kNullAtom;
  bool answer = false;
  uint16_t sub = kNullAtom;
  bool hasRect = false;
  bool ok = inHostFrame([&] {
    KelObj s = KelDictGet(obj, Subtype_K);
    if (KelObjGetType(s) == kKelNameType) sub = KelNameValue(s);
    subtype = sub;
    if (sub != kNullAtom) hasRect = KelDictKnown(obj, Rect_K) != 0;
  });
  if (!ok) return false;
  if (sub != kNullAtom && hasRect) {
    KelObj a;
    if (PDAnnotFromKelObj_SAFE(obj, a)) {
      answer = true;
      if (annot) *annot = a;
    }
  }
  return answer;
}

uint16_t QORMKelAnnotHelper::getNameAndType(KelObj const& obj, uint16_t name, QormKelType& kind) {
  kind = kQormKelUnknown;
  uint16_t candidate = name;
  bool annot = false;
  // Form and Link names already settle the outcome, so the object is not examined for them.
  if (name != static_cast<BTAtom>(Form_K) && name != static_cast<BTAtom>(Link_K)) {
    uint16_t subtype;
    annot = isAnnot(obj, subtype, nullptr);
    if (annot) candidate = subtype;
  }
  if (candidate == static_cast<BTAtom>(Link_K)) {
    kind = kQormKelLink;
    return Link_K;
  }
  // An annotation of subtype Widget becomes a Form under any name but Link, and so does an element
  // that is itself named Widget. Other annotations become Annot below, and an object that is no
  // annotation keeps its name and an unknown kind.
  if (candidate == static_cast<BTAtom>(Widget_K) || name == static_cast<BTAtom>(Form_K)) {
    kind = kQormKelForm;
    return Form_K;
  }
  if (annot) {
    kind = kQormKelAnnot;
    return Annot_K;
  }
  return name;
}

// ---- marked-content references -------------------------------------------

QORMMCRef::QORMMCRef(long mcid, KelObj stream, KelObj streamOwner, long page)
    : QORMNodeLeaf(MCRefName_K, true), m_mcid(mcid), m_stream(stream), m_streamOwner(streamOwner), m_page(page) {
  m_origin = kQormOriginMCRef;
}

QORMNode* QORMMCRef::cloneNode(bool) { QormThrow(kDom_NOT_SUPPORTED_ERR); }

void QORMMCRef::getPages(PageVector& pages, bool) {
  if (m_page >= 0) pages.push_back(m_page);
}

// Page content is not available in this build.
QORMCntState* QORMMCRef::pageIndex() {
  QORMDocument* doc = getOwnerDocument();
  // A reference whose /Pg is no page of the model resolves to nothing.
  if (!doc || m_page < 0 || m_page > doc->getPageRange().last) return nullptr;
  QORMPage* page = doc->getDomPage(m_page, nullptr);
  // The page's content loads as needed.
  QORMCntPage* content = page ? page->contentRoot() : nullptr;
  return content ? content->getState() : nullptr;
}

// Looked up afresh on each call and not kept in the node. Null means that the page, its content or
// the marked content could not be found.
QORMCntContainer* QORMMCRef::getContainer() {
  QORMCntState* state = pageIndex();
  return state ? state->findCntElementForMCID(static_cast<unsigned long>(m_mcid), m_stream) : nullptr;
}

QORMCntContainer* QORMMCRef::getContainerWithSpanContent(QormCntList& replaced) {
  // Without page content the caller's list is left as it was.
  QORMCntState* state = pageIndex();
  return state ? state->findCntAndReplacedContentForMCID(static_cast<unsigned long>(m_mcid), m_stream, replaced)
               : nullptr;
}

QORMMCRef::operator PDEContainer*() {
  QORMCntContainer* c = getContainer();
  return c ? static_cast<PDEContainer*>(*c) : nullptr;
}

uint32_t QORMMCRef::getFlags() {
  QORMCntContainer* c = getContainer();
  // If the reference does not resolve, the node's own flags answer instead.
  return c ? c->getFlags() : m_flags;
}

void QORMMCRef::getQuads(QuadVector& quads, long page) {
  if (page != -1 && page != m_page) return;
  if (QORMCntContainer* c = getContainer()) c->getQuads(quads, page);
  // Both steps get the whole vector, so quads that the caller had collected earlier are sorted and
  // processed along with the new ones.
  FixedQuadVectorSort(quads);
  FixedQuadVectorGlom(quads);
}

void QORMMCRef::setContainer(QORMCntContainer*) { QormThrow(kDom_NOT_SUPPORTED_ERR); }
