// The forms plug-in's field look-ups (Forms 5, 11) and the script plug-in's
// object model (JXHFT 8-111) over the document's AcroForm tree. Handles are
// checked against registries, so a stale or foreign one raises instead of
// being read.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hft/Forms.h"
#include "hft/JXHFT.h"
#include "host/Host.h"
#include "host/docs/HostDoc.h"
#include "host/forms/FieldTree.h"
#include "host/forms/FormsHost.h"
#include "host/text/HostText.h"

// Gives out handles to form fields, script objects, values and argument lists, and answers
// look-ups from the document's form tree. A document yields its script object, that object yields
// a context, and a begin/end pair on the context brackets the making of values, which carry names
// in and results out of property reads and method calls. One State owns the records, and raw
// pointers handed out are looked up there before use. Values, argument lists and arrays go when
// the outermost use ends; field handles, script objects and contexts last until the document
// closes or a reset.
struct CPDFieldRec {
  PDDoc* doc;
  KelObj field;
  std::string name;  // UTF-8
};

// Built by position as {kind, doc, field, numbers}, so a change in the order of the members must
// be carried to each place that makes one.
struct JXObjectRec {
  enum Kind { kDoc, kField, kArray } kind;
  PDDoc* doc;
  KelObj field{};                // kField
  std::vector<int32_t> numbers;  // kArray
};

// The depth counts nested uses of one document's context; what was made inside them is freed only
// when it falls back to 0.
struct JXContextRec {
  PDDoc* doc;
  JXObject* docObject;
  int depth = 0;
};

// The kind decides which of the other members counts. The rest may hold leftovers of an earlier
// result, so read them only after checking the kind. The object is borrowed from State, not owned.
struct JXValueRec {
  JXContext* context;
  int32_t kind = kJXKindUndefined;
  int32_t number = 0;
  std::u16string string;
  JXObject* object = nullptr;
};

// The values are borrowed pointers; each is checked again when the list is used, since State may
// have freed it.
struct JXArgsRec {
  JXContext* context;
  std::vector<JXValue*> values;
};

namespace host {
namespace forms {
namespace {

using docs::handle;
using docs::toKel;

// Orders by a, then by b, so {1,5} comes before {2,0} and {2,0} before {2,3}. Two handles are the
// same key only when both parts agree.
struct KelLess {
  bool operator()(const KelObj& x, const KelObj& y) const { return x.a != y.a ? x.a < y.a : x.b < y.b; }
};

// The unique_ptrs keep each record at a fixed address while the maps change, which lets that
// address serve as the caller's handle. Erasing the entry is what makes the handle stale.
struct State {
  std::map<KelObj, std::unique_ptr<CPDFieldRec>, KelLess> fields;
  std::map<PDDoc*, std::unique_ptr<JXObjectRec>> docObjects;
  // Keyed by the document's script object, with one context for each.
  std::map<JXObject*, std::unique_ptr<JXContextRec>> contexts;
  std::map<KelObj, std::unique_ptr<JXObjectRec>, KelLess> fieldObjects;
  // Each document's terminal fields by qualified name, made on the first
  // getField (no slot changes a form's fields).
  std::map<PDDoc*, std::map<std::u16string, KelObj>> fieldsByName;
  // What a use made, freed at its outermost end.
  std::map<JXValue*, std::unique_ptr<JXValueRec>> values;
  std::map<JXArgs*, std::unique_ptr<JXArgsRec>> args;
  std::map<JXObject*, std::unique_ptr<JXObjectRec>> transients;
};
// Allocated once and never deleted, so the maps can still be reached while other statics are being
// destroyed at exit.
State& st() {
  static State* s = new State;
  return *s;
}

// Drops what hangs on one document. Fields and their objects go first because they can exist
// without a document object; the early return then covers a document no script ever asked for.
// Values and argument lists know only their context, so that pointer has to be found before its
// entry is erased.
void forgetDoc(PDDoc* doc) {
  State& s = st();
  s.fieldsByName.erase(doc);
  for (auto it = s.fields.begin(); it != s.fields.end();) it = it->second->doc == doc ? s.fields.erase(it) : ++it;
  for (auto it = s.fieldObjects.begin(); it != s.fieldObjects.end();)
    it = it->second->doc == doc ? s.fieldObjects.erase(it) : ++it;
  auto d = s.docObjects.find(doc);
  if (d == s.docObjects.end()) return;
  JXObject* obj = d->second.get();
  JXContext* ctx = s.contexts.count(obj) ? s.contexts[obj].get() : nullptr;
  for (auto it = s.values.begin(); it != s.values.end();) it = it->second->context == ctx ? s.values.erase(it) : ++it;
  for (auto it = s.args.begin(); it != s.args.end();) it = it->second->context == ctx ? s.args.erase(it) : ++it;
  for (auto it = s.transients.begin(); it != s.transients.end();)
    it = it->second->doc == doc ? s.transients.erase(it) : ++it;
  s.contexts.erase(obj);
  s.docObjects.erase(d);
}

void onClose(PDDoc* doc) { forgetDoc(doc); }

// The static's initializer runs once, so the listener is added a single time however often this is
// called. Both entry points that create records for a document call it first, so a close finds
// them.
void hookClose() { static bool hooked = (docs::addCloseListener(&onClose), true); (void)hooked; }

// ---- Forms ----

CPDField* formsKelAnnotToField(KelObj annot) {
  hookClose();
  QPDFObjectHandle w = handle(annot);  // a stale value raises
  QPDFObjectHandle f = terminalField(w);
  if (!f.isInitialized() || f.isNull()) return nullptr;
  PDDoc* doc = docs::docOf(annot);
  KelObj key = toKel(doc, f);
  // The slot is keyed by the terminal field, not by the widget, so two widgets of one field give
  // the same handle. The name is converted once, when the record is made.
  auto& slot = st().fields[key];
  if (!slot) slot.reset(new CPDFieldRec{doc, key, text::toUTF8(qualifiedName(f))});
  return slot.get();
}

// Compares addresses only, so a stale pointer is never read. The search is linear because the map
// is keyed by the field's object, not by the handle.
CPDFieldRec* liveField(CPDField* field) {
  for (auto& [k, rec] : st().fields)
    if (rec.get() == field) return rec.get();
  throw Raise{kFormsErrStale};
}

// The text belongs to the field's record: the pointer is good until the document closes or the
// area is reset, and the caller must not free it.
const char* formsFieldGetName(CPDField* field) { return liveField(field)->name.c_str(); }

// ---- JXHFT ----

JXContextRec& liveContext(JXContext* c) {
  // Null is ruled out explicitly, and c is dereferenced only once an owned context has the same
  // address.
  for (auto& [o, ctx] : st().contexts)
    if (c && ctx.get() == c) return *c;
  throw Raise{kScriptErrStale};
}

JXValueRec& liveValue(JXValue* v) {
  auto it = st().values.find(v);
  if (it == st().values.end()) throw Raise{kScriptErrStale};
  return *it->second;
}

// An object may live in any of three registries. Transients are keyed by address and found
// directly; document and field objects are keyed by what they stand for and need a scan.
JXObjectRec& liveObject(JXObject* o) {
  State& s = st();
  if (o) {
    if (s.transients.count(o)) return *o;
    for (auto& [d, rec] : s.docObjects)
      if (rec.get() == o) return *o;
    for (auto& [k, rec] : s.fieldObjects)
      if (rec.get() == o) return *o;
  }
  throw Raise{kScriptErrStale};
}

JXObject* jxDocGetObject(PDDoc* doc) {
  hookClose();
  if (!docs::isOpen(doc)) throw Raise{kFormsErrStale};
  // Object and context are made together, and later calls return the same pair. jxObjectGetContext
  // relies on this when it indexes the contexts without looking for a missing entry.
  auto& slot = st().docObjects[doc];
  if (!slot) {
    slot.reset(new JXObjectRec{JXObjectRec::kDoc, doc, {}, {}});
    st().contexts[slot.get()].reset(new JXContextRec{doc, slot.get()});
  }
  return slot.get();
}

JXContext* jxObjectGetContext(JXObject* docObject) {
  JXObjectRec& o = liveObject(docObject);
  // Only document objects own a context; a live field or array object is refused with the same
  // error as a stale one.
  if (o.kind != JXObjectRec::kDoc) throw Raise{kScriptErrStale};
  return st().contexts[docObject].get();
}

void jxBeginUse(JXContext* c) { ++liveContext(c).depth; }

// Ends one level of use. With depth 2 the first call leaves 1 and frees nothing; the second
// reaches 0 and frees the values, argument lists and arrays of this context. Other documents' uses
// are untouched, and an end without a begin raises.
void jxEndUse(JXContext* c) {
  JXContextRec& ctx = liveContext(c);
  if (ctx.depth == 0) throw Raise{kScriptErrNoUse};
  if (--ctx.depth > 0) return;
  State& s = st();
  for (auto it = s.values.begin(); it != s.values.end();) it = it->second->context == c ? s.values.erase(it) : ++it;
  for (auto it = s.args.begin(); it != s.args.end();) it = it->second->context == c ? s.args.erase(it) : ++it;
  for (auto it = s.transients.begin(); it != s.transients.end();)
    it = it->second->doc == ctx.doc ? s.transients.erase(it) : ++it;
}

// Values can be made only inside a use, because the outermost jxEndUse is what frees them. The new
// value starts as undefined.
JXValue* newValue(JXContext* c) {
  JXContextRec& ctx = liveContext(c);
  if (ctx.depth == 0) throw Raise{kScriptErrNoUse};
  auto v = std::make_unique<JXValueRec>();
  v->context = c;
  JXValue* raw = v.get();
  st().values[raw] = std::move(v);
  return raw;
}

JXValue* jxNewHolder(JXContext* c, int32_t) { return newValue(c); }

JXValue* jxNewNumber(JXContext* c, int32_t, int32_t n) {
  JXValue* v = newValue(c);
  v->kind = kJXKindNumber;
  v->number = n;
  return v;
}

JXValue* jxNewString(JXContext* c, int32_t, const char* s) {
  // Checked before newValue, so a refused call leaves no value behind.
  if (!s) throw Raise{kHostErrNullArgument};
  JXValue* v = newValue(c);
  v->kind = kJXKindString;
  v->string = text::fromUTF8(s, std::char_traits<char>::length(s));
  return v;
}

int32_t jxValueGetKind(JXValue* h) { return liveValue(h).kind; }

int32_t jxValueGetInt(JXValue* h) {
  JXValueRec& v = liveValue(h);
  if (v.kind != kJXKindNumber) throw Raise{kScriptErrWrongKind};
  return v.number;
}

// Returns a fresh block from the host's allocator that State does not track, so it outlives the
// use and is the caller's to release.
char* jxValueGetString(JXValue* h, int32_t) {
  JXValueRec& v = liveValue(h);
  if (v.kind != kJXKindString) throw Raise{kScriptErrWrongKind};
  std::string bytes = text::encodePDText(v.string);
  // Text starting with the bytes FE FF is in two-byte units and needs a two-byte terminator; other
  // text gets one zero. Four marked bytes thus become a block of six.
  bool marked = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
                static_cast<unsigned char>(bytes[1]) == 0xFF;
  bytes.append(marked ? 2 : 1, '\0');
  char* out = static_cast<char*>(alloc(bytes.size()));
  if (!out) throw Raise{kHostErrNoMemory};
  std::copy(bytes.begin(), bytes.end(), out);
  return out;
}

JXObject* jxValueGetObject(JXValue* h, int32_t) {
  JXValueRec& v = liveValue(h);
  if (v.kind != kJXKindObject) throw Raise{kScriptErrWrongKind};
  return v.object;
}

JXArgs* jxNewArgs(JXContext* c, JXValue* value, int32_t, int32_t) {
  liveContext(c);
  liveValue(value);
  auto a = std::make_unique<JXArgsRec>();
  a->context = c;
  a->values.push_back(value);
  JXArgs* raw = a.get();
  st().args[raw] = std::move(a);
  return raw;
}

// The setters overwrite the caller's holder in place. Each clears the object pointer, so a reused
// holder does not keep pointing at an array from an earlier call.
void setString(JXValueRec& h, std::u16string s) {
  h.kind = kJXKindString;
  h.string = std::move(s);
  h.object = nullptr;
}
void setNumber(JXValueRec& h, int32_t n) {
  h.kind = kJXKindNumber;
  h.number = n;
  h.object = nullptr;
}
void setUndefined(JXValueRec& h) {
  h.kind = kJXKindUndefined;
  h.object = nullptr;
}

// One object per field, reused by later look-ups, so asking for a field twice gives the same
// pointer, even across uses, until its document closes.
JXObject* fieldObject(PDDoc* doc, QPDFObjectHandle field) {
  KelObj key = toKel(doc, field);
  auto& slot = st().fieldObjects[key];
  if (!slot) slot.reset(new JXObjectRec{JXObjectRec::kField, doc, key, {}});
  return slot.get();
}

// The indices of the selected options of a choice field.
std::vector<int32_t> selectedIndices(QPDFObjectHandle f) {
  std::vector<int32_t> out;
  QPDFObjectHandle idx = f.getKey("/I");
  // A non-empty /I settles the answer by itself, and entries that are not integers are skipped.
  // Only without it are the options compared with the value.
  if (idx.isArray() && idx.getArrayNItems() > 0) {
    for (int i = 0; i < idx.getArrayNItems(); ++i)
      if (idx.getArrayItem(i).isInteger()) out.push_back(static_cast<int32_t>(idx.getArrayItem(i).getIntValue()));
    return out;
  }
  QPDFObjectHandle v = inherited(f, "/V");
  QPDFObjectHandle opt = inherited(f, "/Opt");
  if (!opt.isArray()) return out;
  std::vector<std::u16string> wanted;
  if (v.isArray()) {
    for (int i = 0; i < v.getArrayNItems(); ++i) wanted.push_back(valueText(v.getArrayItem(i), u""));
  } else if (v.isString() || v.isName()) {
    wanted.push_back(valueText(v, u""));
  }
  for (int i = 0; i < opt.getArrayNItems(); ++i) {
    QPDFObjectHandle o = opt.getArrayItem(i);
    // An option may be a pair of export value and shown text, and /V holds the export value. With
    // /V "b" and /Opt [[a Apple] [b Berry]] the result is index 1.
    std::u16string exportValue = valueText(o.isArray() && o.getArrayNItems() > 0 ? o.getArrayItem(0) : o, u"");
    for (const std::u16string& w : wanted)
      if (w == exportValue) {
        out.push_back(i);
        // Stops after the first match so that an option is listed once, even if /V repeats its
        // value.
        break;
      }
  }
  return out;
}

// Fills the holder and returns true for a known property name, even when the field has no such
// value and the holder becomes undefined. False means the name is unknown, and the holder is left
// as it was.
bool fieldProperty(JXObjectRec& o, const std::u16string& name, JXValueRec& h) {
  QPDFObjectHandle f = handle(o.field);
  std::string type = fieldType(f);
  int ff = fieldFlags(f);
  if (name == u"type") {
    const char16_t* t = nullptr;
    if (type == "/Tx") t = u"text";
    else if (type == "/Btn") t = (ff & kFfPushbutton) ? u"button" : (ff & kFfRadio) ? u"radiobutton" : u"checkbox";
    else if (type == "/Ch") t = (ff & kFfCombo) ? u"combobox" : u"listbox";
    else if (type == "/Sig") t = u"signature";
    if (t) setString(h, t);
    else setUndefined(h);
    return true;
  }
  if (name == u"valueAsString") {
    QPDFObjectHandle v = inherited(f, "/V");
    if (v.isString() || v.isName() || v.isInteger() || v.isReal() || v.isArray()) setString(h, valueText(v, u","));
    else setUndefined(h);
    return true;
  }
  if (name == u"userName") {
    QPDFObjectHandle tu = inherited(f, "/TU");
    if (tu.isString()) setString(h, valueText(tu, u""));
    else setUndefined(h);
    return true;
  }
  if (name == u"display") {
    std::vector<QPDFObjectHandle> w = widgetsOf(f);
    QPDFObjectHandle fl = w.empty() ? QPDFObjectHandle() : w[0].getKey("/F");
    int flags = fl.isInteger() ? static_cast<int>(fl.getIntValue()) : 0;
    // The tests run in order of precedence: hidden gives 1 whatever else is set, then no-view
    // gives 3, then a missing print flag gives 2, and a printing widget gives 0. Without an
    // integer /F the flags count as 0, so the answer is 2. Only the first widget is asked.
    setNumber(h, (flags & kAnnotHidden) ? 1 : (flags & kAnnotNoView) ? 3 : !(flags & kAnnotPrint) ? 2 : 0);
    return true;
  }
  if (name == u"currentValueIndices") {
    if (type != "/Ch") {
      setUndefined(h);
      return true;
    }
    std::vector<int32_t> idx = selectedIndices(f);
    // The result changes shape with the count: one selected option gives its index as a number,
    // none gives -1, and several give an array object. That array is a transient, so it must be
    // read before the outermost use ends.
    if (idx.size() == 1) {
      setNumber(h, idx[0]);
    } else if (idx.empty()) {
      setNumber(h, -1);
    } else {
      auto arr = std::make_unique<JXObjectRec>(JXObjectRec{JXObjectRec::kArray, o.doc, {}, idx});
      JXObject* raw = arr.get();
      st().transients[raw] = std::move(arr);
      h.kind = kJXKindObject;
      h.object = raw;
    }
    return true;
  }
  return false;
}

// Returns 1 when the holder was filled and 0 when the object has no such property. For an array of
// {1, 3}, "length" gives 2, index 1 gives 3 and index 2 returns 0. Document objects answer no
// property here.
int32_t jxObjectGetProperty(JXObject* object, JXValue* nameValue, JXValue* holder) {
  JXObjectRec& o = liveObject(object);
  JXValueRec& n = liveValue(nameValue);
  JXValueRec& h = liveValue(holder);
  switch (o.kind) {
    case JXObjectRec::kField:
      return n.kind == kJXKindString && fieldProperty(o, n.string, h) ? 1 : 0;
    case JXObjectRec::kArray:
      if (n.kind == kJXKindString && n.string == u"length") {
        setNumber(h, static_cast<int32_t>(o.numbers.size()));
        return 1;
      }
      if (n.kind == kJXKindNumber && n.number >= 0 && static_cast<size_t>(n.number) < o.numbers.size()) {
        setNumber(h, o.numbers[static_cast<size_t>(n.number)]);
        return 1;
      }
      return 0;
    case JXObjectRec::kDoc:
      return 0;
  }
  return 0;
}

// Null means no list, or one without exactly one value, and the caller decides whether that is
// acceptable. A stale list or a stale value inside it raises instead.
JXValueRec* onlyArgument(JXArgs* args) {
  if (!args) return nullptr;
  auto it = st().args.find(args);
  if (it == st().args.end()) throw Raise{kScriptErrStale};
  if (it->second->values.size() != 1) return nullptr;
  return &liveValue(it->second->values[0]);
}

// Object, holder and arguments are checked before the method name, so a stale handle raises even
// for an unknown method. A return of 0 means the call was refused and the holder not written.
int32_t jxObjectCallMethod(JXObject* object, const char* method, JXArgs* args, JXValue* holder) {
  JXObjectRec& o = liveObject(object);
  JXValueRec& h = liveValue(holder);
  std::string m = method ? method : "";
  JXValueRec* arg = onlyArgument(args);
  if (o.kind == JXObjectRec::kDoc && m == "getField") {
    if (!arg || arg->kind != kJXKindString) return 0;
    auto known = st().fieldsByName.find(o.doc);
    // The name table is filled once per document and dropped by forgetDoc, so later look-ups do
    // not walk the field tree again.
    if (known == st().fieldsByName.end()) {
      known = st().fieldsByName.emplace(o.doc, std::map<std::u16string, KelObj>()).first;
      // The first of two fields of one name wins.
      for (QPDFObjectHandle f : terminalFields(o.doc)) known->second.emplace(qualifiedName(f), toKel(o.doc, f));
    }
    auto it = known->second.find(arg->string);
    // An unknown field name is a successful call with an undefined result, unlike a missing or
    // non-string argument, which returns 0.
    if (it == known->second.end()) {
      setUndefined(h);
      return 1;
    }
    h.kind = kJXKindObject;
    h.object = fieldObject(o.doc, handle(it->second));
    return 1;
  }
  if (o.kind != JXObjectRec::kField) return 0;
  QPDFObjectHandle f = handle(o.field);
  if (m == "buttonGetCaption") {
    if (args) return 0;
    std::vector<QPDFObjectHandle> w = widgetsOf(f);
    QPDFObjectHandle mk = w.empty() ? QPDFObjectHandle() : w[0].getKey("/MK");
    QPDFObjectHandle ca = mk.isDictionary() ? mk.getKey("/CA") : QPDFObjectHandle();
    if (ca.isString()) setString(h, valueText(ca, u""));
    else setUndefined(h);
    return 1;
  }
  if (m == "getItemAt") {
    if (!arg || arg->kind != kJXKindNumber) return 0;
    QPDFObjectHandle opt = inherited(f, "/Opt");
    if (!opt.isArray() || arg->number < 0 || arg->number >= opt.getArrayNItems()) return 0;
    QPDFObjectHandle item = opt.getArrayItem(arg->number);
    // For a pair the shown text is taken, not the export value: [b Berry] gives "Berry". A
    // one-element array has no shown text and the call returns 0.
    if (item.isArray()) item = item.getArrayNItems() > 1 ? item.getArrayItem(1) : QPDFObjectHandle();
    if (!item.isInitialized() || !item.isString()) return 0;
    setString(h, valueText(item, u""));
    return 1;
  }
  return 0;
}

// Two pairs of slots share a function: index and number values are both made by jxNewNumber, and
// both integer getters are jxValueGetInt.
void registerFormsSlots() {
  HOST_SLOT(FormsKelAnnotToField, formsKelAnnotToField);
  HOST_SLOT(FormsFieldGetName, formsFieldGetName);
  HOST_SLOT(JXBeginUse, jxBeginUse);
  HOST_SLOT(JXEndUse, jxEndUse);
  HOST_SLOT(JXNewHolder, jxNewHolder);
  HOST_SLOT(JXNewIndexValue, jxNewNumber);
  HOST_SLOT(JXNewNumberValue, jxNewNumber);
  HOST_SLOT(JXNewStringValue, jxNewString);
  HOST_SLOT(JXValueGetKind, jxValueGetKind);
  HOST_SLOT(JXValueGetInt, jxValueGetInt);
  HOST_SLOT(JXValueGetInteger, jxValueGetInt);
  HOST_SLOT(JXValueGetString, jxValueGetString);
  HOST_SLOT(JXValueGetObject, jxValueGetObject);
  HOST_SLOT(JXObjectGetProperty, jxObjectGetProperty);
  HOST_SLOT(JXObjectCallMethod, jxObjectCallMethod);
  HOST_SLOT(JXNewArgs, jxNewArgs);
  HOST_SLOT(JXObjectGetContext, jxObjectGetContext);
  HOST_SLOT(JXDocGetObject, jxDocGetObject);
}

// Makes every handle stale at once, without waiting for documents to close. The records hold only
// borrowed pointers to one another, so the order of clearing does not matter.
void resetForms() {
  State& s = st();
  s.values.clear();
  s.args.clear();
  s.transients.clear();
  s.fieldObjects.clear();
  s.contexts.clear();
  s.docObjects.clear();
  s.fields.clear();
  s.fieldsByName.clear();
}

}  // namespace

// Adds up nested levels, so one context at depth 2 and another at depth 1 give 3.
int scriptUseDepth() {
  int n = 0;
  for (auto& [o, c] : st().contexts) n += c->depth;
  return n;
}

// Document and field objects are left out, since they outlast a use by design; the sum returns to
// 0 once the uses that made these records have ended.
long liveScriptValues() {
  State& s = st();
  return static_cast<long>(s.values.size() + s.args.size() + s.transients.size());
}

long liveFields() { return static_cast<long>(st().fields.size()); }

HOST_AREA("forms", registerFormsSlots, resetForms);

}  // namespace forms
}  // namespace host
