#include "dom/QormText.h"
#include "content/PDWordText.h"
#include "content/QormContent.h"
#include "dom/QormDocument.h"
#include "tasks/QormPage.h"

#include <algorithm>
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
  BTText* release() {
    BTText* t = text;
    text = nullptr;
    return t;
  }
};

BTText* textFromPDBytes(const std::string& bytes) {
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
  if (!seen.insert(obj).second) return textFromPDBytes(kRepeatMarker);
  bool isArray = type == kKelArrayType;
  miVector<Entry> entries;
  if (isArray) {
    int32_t n = kelArrayLength_THROW(obj);
    for (int32_t i = 0; i < n; ++i) entries.push_back(Entry{kelArrayGet_THROW(obj, i), kelNull()});
  } else {
    Collect c{&entries, false};
    hostThrowing([&] { KelObjEnum(obj, collectEntry, &c); });
    if (c.failed) throw std::bad_alloc();
  }
  TextOwner result;
  result.text = cText(isArray ? "[[" : "<<");
  TextOwner sep;
  sep.text = cText(" ");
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
      bool ok = inHostFrame([&] { t = BTTextNewFromSizedPDText(bytes, static_cast<int32_t>(length)); }, &code);
      VSFree(bytes);
      if (!ok) throw btraise_error(code);
      return t;
    }
    case kKelDictType:
    case kKelArrayType:
    case kKelStreamType:
      return containerText(obj, type, depth, seen);
    default:
      return nullptr;
  }
}

}  // namespace

BTText* KelObjToText_THROW(OPAQUE_64_BITS const& obj) {
  SeenSet seen;
  return toText(obj, 0, seen);
}


// ---- character data --------------------------------------------------------------

namespace {

BTText* newEmptyText_THROW() {
  BTText* t = nullptr;
  hostThrowing([&] { t = BTTextNew(); });
  return t;
}

// A one-unit text (format 0: UTF-16BE).
BTText* unitText_THROW(uint16_t unit) {
  uint8_t be[2] = {static_cast<uint8_t>(unit >> 8), static_cast<uint8_t>(unit & 0xFF)};
  BTText* t = nullptr;
  hostThrowing([&] { t = BTTextNewFromSizedUnicode(reinterpret_cast<const uint16_t*>(be), 0, 2); });
  return t;
}

// The UTF-16 units of a text; 0 for none.
unsigned long unitLength_THROW(BTText* t) {
  if (!t) return 0;
  unsigned long n = 0;
  hostThrowing([&] {
    const uint16_t* u = BTTextGetUnicode(t);
    if (u)
      while (u[n]) ++n;
  });
  return n;
}

// A text node of the document; without one (a node that outlived it) a
// node of the same kind standing on its own.
QORMText* newTextNode(QORMDocument* doc, BTText* text, uint16_t name, long page) {
  if (doc) return doc->createTextNode(text, false, name, page);
  return QORMText::make(text, false, name, page);
}

}  // namespace

QORMCharacterData::QORMCharacterData(uint16_t name) : QORMNodeLeaf(name, true) { m_data = newEmptyText_THROW(); }

QORMCharacterData::~QORMCharacterData() {
  BTText* t = m_data;
  m_data = nullptr;
  if (t) inHostFrame([&] { BTTextDestroy(t); });
}

void QORMCharacterData::readOnlyTest() {
  if (isReadOnly()) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
}

BTText* QORMCharacterData::getData() {
  if (!m_data) return nullptr;
  BTText* copy = nullptr;
  BTText* data = m_data;
  hostThrowing([&] { copy = BTTextDup(data); });
  return copy;
}

void QORMCharacterData::setData(BTText* text, bool adopt) {
  readOnlyTest();
  setDirty();
  AssignBTText_SAFE(m_data, text, adopt);
}

unsigned long QORMCharacterData::getLength() { return unitLength_THROW(m_data); }

BTText* QORMCharacterData::substringData(unsigned long offset, unsigned long count) {
  unsigned long length = getLength();
  if (offset > length) QormThrow(kDom_INDEX_SIZE_ERR);
  TextOwner data;
  data.text = getData();
  if (!data.text) return nullptr;
  BTText* source = data.text;
  BTText* out = nullptr;
  unsigned long want = count < length - offset ? count : length - offset;
  hostThrowing([&] {
    const uint16_t* u = BTTextGetUnicode(source);
    // The data's own form bounds the copy, whatever the length said.
    unsigned long have = 0;
    if (u)
      while (have < offset + want && u[have]) ++have;
    unsigned long n = have > offset ? have - offset : 0;
    if (n > want) n = want;
    if (n > 0x3FFFFFFF) n = 0x3FFFFFFF;
    static const uint16_t kNone = 0;
    out = BTTextNewFromSizedUnicode(n ? u + offset : &kNone, 1, static_cast<int32_t>(2 * n));
  });
  return out;
}

void QORMCharacterData::appendData(BTText* text, bool) {
  readOnlyTest();
  if (!text) return;
  if (!m_data) {
    AssignBTText_SAFE(m_data, text, false);
    return;
  }
  BTText* data = m_data;
  hostThrowing([&] { BTTextCat(data, text); });
}

void QORMCharacterData::insertData(unsigned long, BTText*, bool) {
  readOnlyTest();
  QormThrow(kDom_UNIMPLEMENTED_DOM_ERR);
}

void QORMCharacterData::deleteData(unsigned long offset, unsigned long) {
  readOnlyTest();
  if (offset > getLength()) QormThrow(kDom_INDEX_SIZE_ERR);
  QormThrow(kDom_UNIMPLEMENTED_DOM_ERR);
}

void QORMCharacterData::replaceData(unsigned long offset, unsigned long count, BTText* text, bool adopt) {
  deleteData(offset, count);
  insertData(offset, text, adopt);
}

// ---- text nodes ----------------------------------------------------------------

QORMText::QORMText(uint16_t name, long page)
    : QORMCharacterData(name == kNullAtom ? static_cast<uint16_t>(TextName_K) : name),
      m_page(static_cast<int32_t>(page)) {}

QORMText::~QORMText() { clearWordList(); }

void QORMText::clearWordList() {
  while (!m_items.empty()) {
    QORMTextItemInterface* item = m_items.back();
    m_items.pop_back();
    delete item;
  }
}

uint32_t QORMText::docTextFlags() {
  QORMDocument* doc = getOwnerDocument();
  return doc ? doc->textFlags() : 0;
}

QORMStyleCache& QORMText::styles() {
  if (!m_styleCache) {
    if (QORMDocument* doc = getOwnerDocument()) {
      m_styleCache = doc->styleCache();
    } else {
      SmartPointer<QORMStyleCache> own(new QORMStyleCache());
      QormTextStyleRec none{};
      none.size = sizeof none;
      own->setDefaultStyle(none);
      m_styleCache = own;
    }
  }
  return *m_styleCache;
}

void QORMText::setDefaultStyle(QormTextStyleRec& rec) { styles().setDefaultStyle(rec); }
void QORMText::getDefaultStyle(QormTextStyleRec& rec) { styles().getDefaultStyle(rec); }
long QORMText::addStyle(QormTextStyleRec& rec) { return styles().addStyle(rec); }

void QORMText::setDirty() {
  BTText* old = m_data;
  m_data = nullptr;
  BTText* fresh = nullptr;
  hostThrowing([&] {
    if (old) BTTextDestroy(old);
    fresh = BTTextNew();
  });
  m_data = fresh;
}

BTText* QORMText::getData() {
  if (m_items.empty()) return QORMCharacterData::getData();
  uint32_t flags = docTextFlags();
  TextOwner result, space, lineFeed;
  result.text = newEmptyText_THROW();
  for (QORMTextItemInterface* item : m_items) {
    BTText* content = item->getContent();
    if (!content) continue;
    uint16_t f = item->getFlags();
    bool addSpace = (flags & 0x80) && (f & kPDWordSpaceFollows);
    bool addLineFeed = (flags & 0x40) && (f & kPDWordEndsLine);
    if (addSpace && !space.text) space.text = unitText_THROW(0x20);
    if (addLineFeed && !lineFeed.text) lineFeed.text = unitText_THROW(0x0A);
    BTText* out = result.text;
    BTText* sp = addSpace ? space.text : nullptr;
    BTText* lf = addLineFeed ? lineFeed.text : nullptr;
    hostThrowing([&] {
      BTTextCat(out, content);
      if (sp) BTTextCat(out, sp);
      if (lf) BTTextCat(out, lf);
    });
  }
  return result.release();
}

void QORMText::setData(BTText* text, bool adopt) {
  QORMCharacterData::setData(text, adopt);
  clearWordList();
}

unsigned long QORMText::getLength() {
  if (m_items.empty()) return QORMCharacterData::getLength();
  unsigned long n = 0;
  for (QORMTextItemInterface* item : m_items) n += unitLength_THROW(item->getContent());
  return n;
}

void QORMText::appendData(BTText* text, bool adopt) {
  if (m_items.empty()) {
    QORMCharacterData::appendData(text, adopt);
    return;
  }
  BTFixedQuad none{};
  auto* item = new QORMTextItem(text, adopt, none);
  try {
    m_items.push_back(item);
  } catch (...) {
    delete item;
    throw;
  }
  setDirty();
}

void QORMText::insertData(unsigned long offset, BTText* text, bool adopt) {
  if (!m_items.empty()) QormThrow(kDom_INVALID_ACCESS_ERR);
  QORMCharacterData::insertData(offset, text, adopt);
}

void QORMText::deleteData(unsigned long offset, unsigned long count) {
  if (!m_items.empty()) QormThrow(kDom_INVALID_ACCESS_ERR);
  QORMCharacterData::deleteData(offset, count);
}

void QORMText::replaceData(unsigned long offset, unsigned long count, BTText* text, bool adopt) {
  if (!m_items.empty()) QormThrow(kDom_INVALID_ACCESS_ERR);
  QORMCharacterData::replaceData(offset, count, text, adopt);
}

void QORMText::getPages(PageVector& pages, bool) {
  if (m_page >= 0) pages.push_back(m_page);
}

void QORMText::getQuads(QuadVector& quads, long page) {
  if (page != -1 && page != m_page) return;
  // Each item sorts only its own quads; the whole list is sorted once, so a
  // page of words costs no more than its words.
  QuadVector own;
  for (QORMTextItemInterface* item : m_items) {
    own.clear();
    item->getQuads(own, -1);
    quads.insert(quads.end(), own.begin(), own.end());
  }
  FixedQuadVectorSort(quads);
  FixedQuadVectorGlom(quads);
}

QORMNode* QORMText::cloneNode(bool) {
  QORMText* clone = newTextNode(getOwnerDocument(), m_data, getNodeName(), m_page);
  if (m_styleCache) clone->m_styleCache = m_styleCache;
  return clone;
}

QORMText* QORMText::generateBlankClone() { return newTextNode(getOwnerDocument(), nullptr, getNodeName(), m_page); }

unsigned long QORMText::getNumWords() {
  if (!m_items.empty()) return m_items.size();
  return m_data ? 1 : 0;
}

PDWord* QORMText::getNthWord(unsigned long, bool) { return nullptr; }
QORMWordRef* QORMText::getWord(unsigned long) { return nullptr; }
long QORMText::addText(BTText*, unsigned long) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
long QORMText::addText(PDEText*, unsigned long) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }

long QORMText::addText(PDWord* word, PDStyle* style, unsigned long) {
  setDirty();
  QormTextStyleRec rec{};
  rec.size = sizeof rec;
  TextOwner text;
  text.text = newEmptyText_THROW();
  QuadVector quads;
  uint16_t flags = 0, flags2 = 0;
  BTText* t = text.text;
  // A null word or style has nothing to ask the host for.
  hostThrowing([&] {
    if (word) {
      PDWordGetText(word, 0, t);
      PDWordGetQuads_RAISE(word, quads);
      flags = PDWordGetFlags(word);
      flags2 = PDWordGetFlagsEx(word, 1);
    }
    if (style) {
      rec.font = PDStyleGetFont(style);
      rec.fontSize = PDStyleGetFontSize(style);
    }
  });
  PDStyleGetColour_SAFE(style, rec.color);
  long index = addStyle(rec);
  if ((docTextFlags() & 0x200000) && (flags2 & kPDWordExtLineEnd)) flags |= kPDWordEndsLine;
  BTFixedQuad first{};
  if (!quads.empty()) first = quads.front();
  m_items.reserve(m_items.size() + 1);
  auto* item = new QORMWordItem(text.text, true, index, flags, first);
  text.release();
  m_items.push_back(item);
  return index;
}

QORMText* QORMText::mergeText(unsigned long offset, QORMText* other) {
  if (!m_items.empty()) QormThrow(kDom_INVALID_ACCESS_ERR);
  if (!other) return this;
  TextOwner data;
  data.text = other->getData();
  insertData(offset, data.text, true);
  data.release();
  other->remove();
  QORMNode::freeNode(other);
  return this;
}

int32_t QORMText::mergeRefusal() {
  if (!m_items.empty()) return kDom_INVALID_ACCESS_ERR;
  return isReadOnly() ? kDom_NO_MODIFICATION_ALLOWED_ERR : kDom_UNIMPLEMENTED_DOM_ERR;
}

QORMText* QORMText::splitText(unsigned long offset) {
  unsigned long length = getLength();
  readOnlyTest();
  if (offset > length) QormThrow(kDom_INDEX_SIZE_ERR);
  TextOwner head, tail;
  head.text = substringData(0, offset);
  tail.text = substringData(offset, length - offset);
  if (!tail.text) return nullptr;
  QORMNode* parent = getParentNode();
  QORMNode* next = getNextSibling();
  QORMText* made = newTextNode(getOwnerDocument(), tail.text, kNullAtom, -1);
  if (parent) {
    try {
      parent->insertBefore(made, next);
    } catch (...) {
      QORMNode::freeNode(made);
      throw;
    }
  }
  setData(head.text, false);
  return made;
}

void QORMText::moveItems(size_t from, size_t to, QORMText& other) {
  other.m_items.insert(other.m_items.end(), m_items.begin() + from, m_items.begin() + to);
  m_items.erase(m_items.begin() + from, m_items.begin() + to);
  auto* owner = dynamic_cast<QORMWordText*>(&other);
  for (size_t i = other.m_items.size() - (to - from); i < other.m_items.size(); ++i)
    if (auto* ref = dynamic_cast<QORMWordRef*>(other.m_items[i])) ref->m_owner = owner;
}

QORMText* QORMText::splitAtWords(unsigned long first, unsigned long end, QORMText*& tail) {
  tail = nullptr;
  QORMNode* parent = getParentNode();
  QORMNode* next = getNextSibling();
  size_t n = m_items.size();
  readOnlyTest();
  if (end > n || first > n) QormThrow(kDom_INDEX_SIZE_ERR);
  QORMText* head = nullptr;
  if (first != 0) {
    head = splitOff(0, first, parent, this);
    if (first > end) return head;
    end -= first;
  }
  n = m_items.size();
  if (n == 0 || end >= n) return head;
  tail = splitOff(end, n, parent, next);
  return head;
}

QORMText* QORMText::splitOff(size_t from, size_t to, QORMNode* parent, QORMNode* before) {
  QORMText* made = generateBlankClone();
  try {
    moveItems(from, to, *made);
  } catch (...) {
    QORMNode::freeNode(made);
    throw;
  }
  if (parent) {
    try {
      parent->insertBefore(made, before);
    } catch (...) {
      // Back where they were: the list still has room for them.
      size_t n = made->m_items.size();
      made->moveItems(0, n, *this);
      std::rotate(m_items.begin() + static_cast<long>(from), m_items.end() - static_cast<long>(n), m_items.end());
      QORMNode::freeNode(made);
      throw;
    }
  }
  return made;
}

QORMText* QORMText::make(BTText* text, bool adopt, uint16_t name, long page) {
  QORMText* t = new QORMText(name, page);
  if (text) {
    // The node is in no tree yet: its first data is part of making it.
    try {
      QormSuspendGuard guard;
      t->setData(text, adopt);
    } catch (...) {
      QORMNode::freeNode(t);
      throw;
    }
  }
  return t;
}

// ---- word-text nodes ---------------------------------------------------------------

QORMWordText::QORMWordText(uint16_t name, long page, uint16_t param1, int16_t param2)
    : QORMText(name, page), m_finderParam1(param1), m_finderParam2(param2) {}

void QORMWordText::throwReadOnly() { QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR); }

CWordFinder* QORMWordText::finder() {
  QORMDocument* doc = getOwnerDocument();
  if (!doc) return nullptr;
  return CWordFinderGuardian::acquireWordFinder(static_cast<PDDoc*>(*doc), m_finderParam1, m_finderParam2, true);
}

PDWord* QORMWordText::getWord(QORMWordRef& ref) {
  CWordFinder* f = finder();
  return f ? f->nthWord(static_cast<long>(ref.m_word), m_page) : nullptr;
}

PDStyle* QORMWordText::getStyle(QORMWordRef& ref) {
  CWordFinder* f = finder();
  return f ? f->nthStyle(static_cast<long>(ref.m_word), m_page) : nullptr;
}

BTText* QORMWordText::getData() { return getTextContent(); }

unsigned long QORMWordText::getLength() {
  TextOwner data;
  data.text = getData();
  return unitLength_THROW(data.text);
}

PDWord* QORMWordText::getNthWord(unsigned long index, bool) {
  QORMWordRef* ref = getWord(index);
  return ref ? getWord(*ref) : nullptr;
}

QORMWordRef* QORMWordText::getWord(unsigned long index) {
  if (index >= m_items.size()) return nullptr;
  // The items of a word-text node are references only.
  return static_cast<QORMWordRef*>(m_items[index]);
}

long QORMWordText::addText(PDWord*, PDStyle* style, unsigned long ordinal) {
  setDirty();
  QormTextStyleRec rec{};
  rec.size = sizeof rec;
  if (style) {
    hostThrowing([&] {
      rec.font = PDStyleGetFont(style);
      rec.fontSize = PDStyleGetFontSize(style);
    });
  }
  PDStyleGetColour_SAFE(style, rec.color);
  long index = addStyle(rec);
  m_items.reserve(m_items.size() + 1);
  auto* ref = new QORMWordRef(ordinal, index);
  ref->m_owner = this;
  m_items.push_back(ref);
  return index;
}

void QORMWordText::addWord(unsigned long ordinal) {
  readOnlyTest();
  CWordFinder* f = finder();
  if (!f) QormThrow(kDom_INVALID_STATE_ERR);
  PDStyle* style = f->nthStyle(static_cast<long>(ordinal), m_page);
  addText(f->nthWord(static_cast<long>(ordinal), m_page), style, ordinal);
}

QORMText* QORMWordText::generateBlankClone() {
  QORMDocument* doc = getOwnerDocument();
  if (doc) return doc->createWordyTextNode(getNodeName(), m_page, m_finderParam1, m_finderParam2);
  return new QORMWordText(getNodeName(), m_page, m_finderParam1, m_finderParam2);
}

// ---- word items ----------------------------------------------------------------------

BTFixedRect QORMTextItemInterface::getRect() {
  QuadVector quads;
  getQuads(quads, -1);
  BTFixedRect r;
  if (quads.empty()) {
    FixedRectSetEmpty(r);
    return r;
  }
  return FixedQuadVectorToEnclosingRect(quads);
}

QORMTextItem::QORMTextItem(BTText* text, bool adopt, const BTFixedQuad& quad) : m_quad(quad) {
  AssignBTText_SAFE(m_text, text, adopt);
}

QORMTextItem::~QORMTextItem() {
  BTText* t = m_text;
  m_text = nullptr;
  if (t) inHostFrame([&] { BTTextDestroy(t); });
}

void QORMTextItem::getQuads(QuadVector& list, long) { list.push_back(m_quad); }

QORMWordRef::operator PDWord*() { return m_owner ? m_owner->getWord(*this) : nullptr; }

QORMWordRef::operator PDStyle*() { return m_owner ? m_owner->getStyle(*this) : nullptr; }

BTText* QORMWordRef::getContent() {
  PDWord* word = *this;
  BTText* text = newEmptyText_THROW();
  // The text stays empty when the host cannot give the word's.
  if (word) inHostFrame([&] { PDWordGetText(word, 0, text); });
  return text;
}

void QORMWordRef::getQuads(QuadVector& list, long) {
  PDWord* word = *this;
  if (!word) return;
  inHostFrame([&] { PDWordGetQuads_RAISE(word, list); });
}

uint16_t QORMWordRef::getFlags() {
  PDWord* word = *this;
  if (!word) return 0;
  uint16_t flags = 0, flags2 = 0;
  if (!inHostFrame([&] {
        flags = PDWordGetFlags(word);
        flags2 = PDWordGetFlagsEx(word, 1);
      }))
    return 0;
  QORMDocument* doc = m_owner->getOwnerDocument();
  if (doc && (doc->textFlags() & 0x200000) && (flags2 & kPDWordExtLineEnd)) flags |= kPDWordEndsLine;
  return flags;
}

BTFixedRect QORMWordText::getWordRect(size_t index) {
  BTFixedRect rect;
  FixedRectSetEmpty(rect);
  if (index >= m_items.size()) return rect;
  return m_items[index]->getRect();
}

QORMWordText* QORMWordText::splitAtWords(uint32_t first, uint32_t end, QORMWordText*& after) {
  after = nullptr;
  readOnlyTest();
  // Refused before anything moves.
  if (end > m_items.size() || first > end) QormThrow(kDom_INDEX_SIZE_ERR);
  QORMText* tail = nullptr;
  QORMText* head = QORMText::splitAtWords(first, end, tail);
  // Blank clones of a word-text node are word-text nodes.
  after = static_cast<QORMWordText*>(tail);
  return static_cast<QORMWordText*>(head);
}

// ---- object nodes ------------------------------------------------------------

bool PDAnnotFromKelObj_SAFE(KelObj const& obj, KelObj& annot) {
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
  if (!FixedRectEmpty(rect)) {
    quads.push_back(FixedRectToQuad(rect));
    return;
  }
  KelObj qp = kelDictGet_THROW(obj, QuadPoints_K);
  if (kelType_THROW(qp) != kKelArrayType) return;
  int32_t n = kelArrayLength_THROW(qp);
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
  if (name != static_cast<BTAtom>(Form_K) && name != static_cast<BTAtom>(Link_K)) {
    uint16_t subtype;
    annot = isAnnot(obj, subtype, nullptr);
    if (annot) candidate = subtype;
  }
  if (candidate == static_cast<BTAtom>(Link_K)) {
    kind = kQormKelLink;
    return Link_K;
  }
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

QORMCntContainer* QORMMCRef::getContainer() {
  QORMCntState* state = pageIndex();
  return state ? state->findCntElementForMCID(static_cast<unsigned long>(m_mcid), m_stream) : nullptr;
}

QORMCntContainer* QORMMCRef::getContainerWithSpanContent(QormCntList& replaced) {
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
  return c ? c->getFlags() : m_flags;
}

void QORMMCRef::getQuads(QuadVector& quads, long page) {
  if (page != -1 && page != m_page) return;
  if (QORMCntContainer* c = getContainer()) c->getQuads(quads, page);
  FixedQuadVectorSort(quads);
  FixedQuadVectorGlom(quads);
}

void QORMMCRef::setContainer(QORMCntContainer*) { QormThrow(kDom_NOT_SUPPORTED_ERR); }
