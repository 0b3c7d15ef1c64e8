/*
 * Reads the names, values and states of form fields for the text output. An annotation is first
 * mapped to its field by the forms plug-in; the field's properties are then read through the
 * document's script object, while on and off states and signatures come from the annotation's
 * dictionaries. CTrueFormObj ties these together: its constructor settles annotation, field and
 * type in that order, and the later value and name calls depend on that type. The look-ups turn
 * host errors into null, false or an empty text, whereas functions that raise must be called
 * inside a host frame.
 */
#include "content/FormUtils.h"

#include <cstring>

#include "dom/QormKel.h"
#include "dom/QormText.h"
#include "foundation/CErr.h"
#include "foundation/PIMain.h"
#include "foundation/miAtoms.h"
#include "foundation/miTime.h"
#include "hft/BTExtra.h"
#include "hft/Core.h"
#include "hft/JXHFT.h"
#include "hft/Kel.h"
#include "hft/VellSupport.h"

// Takes ownership of the new text and destroys the old one last. Passing the text already held
// changes nothing, and an error from the destruction is dropped.
void QormOwnedText::reset(BTText* t) {
  BTText* old = text;
  text = t;
  if (old && old != t) inHostFrame([&] { BTTextDestroy(old); });
}

namespace {

BTText* newEmptyText_THROW() {
  BTText* t = nullptr;
  hostThrowing([&] { t = BTTextNew(); });
  return t;
}

BTText* textFromPD_THROW(const char* s) {
  BTText* t = nullptr;
  hostThrowing([&] { t = BTTextNewFromPDText(s); });
  return t;
}

// Null adds nothing, so an absent export value or date text can be passed directly.
void append_THROW(BTText* to, const BTText* what) {
  if (what) hostThrowing([&] { BTTextCat(to, what); });
}

// A null text or a failed host call counts as empty.
bool isEmpty_SAFE(BTText* t) {
  uint16_t e = 1;
  if (!t || !inHostFrame([&] { e = BTTextIsEmpty(t); })) return true;
  return e != 0;
}

// The script plug-in can be asked only when both plug-ins run and there is
// a field to ask about.
bool scriptReady(CPDField* field) {
  return gFormsHFT && gJXHFT && gHaveJivex && field;
}

// What a property read answered.
struct Property {
  int32_t kind = kJXKindUndefined;
  int32_t number = 0;
  char* string = nullptr;  // kind 3; the caller frees it
};

// Calls body(context, fieldObject) inside a use of the document's script
// context, the field object being the document's getField of the field's
// name. The use is ended on every path. False after a host error.
template <class Body>
bool withFieldObject(PDDoc* doc, CPDField* field, Body&& body) {
  // The body runs inside the host frame and may raise. True means only that no host error
  // occurred: if getField gives no object the body is not called, so callers must set their
  // defaults beforehand.
  if (!scriptReady(field)) return false;
  JXContext* ctx = nullptr;
  bool begun = false;
  bool ok = inHostFrame([&] {
    const char* name = FormsFieldGetName(field);
    JXObject* docObject = JXDocGetObject(doc);
    ctx = JXObjectGetContext(docObject);
    JXBeginUse(ctx);
    // Set only after the use has begun, so an error in the steps before it does not end a use that
    // never started.
    begun = true;
    JXValue* holder = JXNewHolder(ctx, 1);
    JXValue* arg = JXNewStringValue(ctx, 1, name);
    JXArgs* args = JXNewArgs(ctx, arg, 1, 1);
    if (JXObjectCallMethod(docObject, "getField", args, holder) && JXValueGetKind(holder) == kJXKindObject)
      body(ctx, JXValueGetObject(holder, 1));
    // Cleared before the call, so that an error raised by the ending itself does not lead to a
    // second one.
    begun = false;
    JXEndUse(ctx);
  });
  if (begun) {
    JXContext* c = ctx;
    inHostFrame([&] { JXEndUse(c); });
  }
  return ok;
}

// A property of the field; kind 0 and no string after any failure.
Property readProperty(PDDoc* doc, CPDField* field, const char* name) {
  Property p;
  bool ok = withFieldObject(doc, field, [&](JXContext* ctx, JXObject* fo) {
    JXValue* holder = JXNewHolder(ctx, 1);
    JXValue* key = JXNewStringValue(ctx, 1, name);
    // A property that cannot be read is no host error; the kind stays undefined.
    if (!JXObjectGetProperty(fo, key, holder)) return;
    p.kind = JXValueGetKind(holder);
    if (p.kind == kJXKindNumber) p.number = JXValueGetInt(holder);
    if (p.kind == kJXKindString) p.string = JXValueGetString(holder, 0);
  });
  if (!ok) {
    // The string may have been fetched before a later step raised, for instance the end of the
    // use.
    if (p.string) VSFree(p.string);
    return Property{};
  }
  return p;
}

}  // namespace

// ---- the plug-ins' look-ups ----------------------------------------------------

bool KelAnnotToPDField_SAFE(KelObj const& annot, CPDField*& field) {
  // Cleared first, so every false answer also leaves a null field.
  field = nullptr;
  if (!gFormsHFT) return false;
  CPDField* f = nullptr;
  KelObj a = annot;
  if (!inHostFrame([&] { f = FormsKelAnnotToField(a); })) return false;
  field = f;
  return f != nullptr;
}

bool PDAnnotToPDField_SAFE(KelObj const& annot, CPDField*& field) {
  field = nullptr;
  return KelAnnotToPDField_SAFE(PDAnnotToKelObj_SAFE(annot), field);
}

// A property of another kind, such as a number, gives null. The string returned belongs to the
// caller, who frees it with VSFree.
char* PDFieldGetNamedProperty_SAFE(PDDoc* doc, CPDField* field, const char* name) {
  Property p = readProperty(doc, field, name);
  return p.kind == kJXKindString ? p.string : nullptr;
}

char* PDFieldGetButtonCaption_SAFE(PDDoc* doc, CPDField* field) {
  char* out = nullptr;
  bool ok = withFieldObject(doc, field, [&](JXContext* ctx, JXObject* fo) {
    JXValue* holder = JXNewHolder(ctx, 1);
    if (JXObjectCallMethod(fo, "buttonGetCaption", nullptr, holder) && JXValueGetKind(holder) == kJXKindString)
      out = JXValueGetString(holder, 0);
  });
  // The caption is discarded if an error followed its reading, so the caller gets either a
  // complete result or null.
  if (!ok && out) {
    VSFree(out);
    out = nullptr;
  }
  return out;
}

bool PDFFieldHasMultipleSelections_SAFE(PDDoc* doc, CPDField* field) {
  // Several selected items come back as an array, whose kind is object; a single one comes back as
  // a plain number and answers false.
  return readProperty(doc, field, "currentValueIndices").kind == kJXKindObject;
}

bool PDFieldIsHidden_SAFE(PDDoc* doc, CPDField* field) {
  Property p = readProperty(doc, field, "display");
  if (p.string) VSFree(p.string);
  // A missing field, an unavailable plug-in or a failed read all count as not hidden.
  return p.kind == kJXKindNumber && p.number == 1;
}

// Selected items Red and Blue give "Red Blue ", as each item is followed by a space, the last one
// included. Without plug-ins or field the text is empty; null is left for the case that no text
// could be created.
BTText* PDFFieldGetMultipleSelections_SAFE(PDDoc* doc, CPDField* field) {
  BTText* result = nullptr;
  if (!inHostFrame([&] { result = BTTextNew(); })) return nullptr;
  if (!scriptReady(field)) return result;
  // These live outside the host frame so that they can still be freed when a call in the loop
  // raises.
  BTText* space = nullptr;
  char* item = nullptr;
  BTText* itemText = nullptr;
  bool ok = withFieldObject(doc, field, [&](JXContext* ctx, JXObject* fo) {
    JXValue* holder = JXNewHolder(ctx, 1);
    JXValue* key = JXNewStringValue(ctx, 1, "currentValueIndices");
    if (!JXObjectGetProperty(fo, key, holder) || JXValueGetKind(holder) != kJXKindObject) return;
    JXObject* indices = JXValueGetObject(holder, 1);
    JXValue* length = JXNewHolder(ctx, 1);
    if (!JXObjectGetProperty(indices, JXNewStringValue(ctx, 1, "length"), length) ||
        JXValueGetKind(length) != kJXKindNumber)
      return;
    int32_t n = JXValueGetInteger(length);
    // A space in big-endian UTF-16, written as bytes so that it does not depend on the byte order
    // of the machine.
    static const uint8_t kSpace[2] = {0, 0x20};
    space = BTTextNewFromSizedUnicode(reinterpret_cast<const uint16_t*>(kSpace), 0, 2);
    for (int32_t i = 0; i < n; ++i) {
      JXValue* element = JXNewHolder(ctx, 1);
      // An index or item that cannot be read is skipped, and the remaining ones are still
      // collected.
      if (!JXObjectGetProperty(indices, JXNewIndexValue(ctx, 1, i), element)) continue;
      int32_t index = JXValueGetInteger(element);
      JXValue* text = JXNewHolder(ctx, 1);
      JXArgs* args = JXNewArgs(ctx, JXNewNumberValue(ctx, 1, index), 1, 1);
      if (!JXObjectCallMethod(fo, "getItemAt", args, text) || JXValueGetKind(text) != kJXKindString) continue;
      item = JXValueGetString(text, 0);
      itemText = BTTextNewFromPDText(item);
      VSFree(item);
      // Cleared at once, because the clean-up after the loop frees whatever is still set; the same
      // holds for the item's text below.
      item = nullptr;
      BTTextCat(result, itemText);
      BTTextCat(result, space);
      BTTextDestroy(itemText);
      itemText = nullptr;
    }
  });
  // What a raise left behind.
  if (item) VSFree(item);
  inHostFrame([&] {
    if (itemText) BTTextDestroy(itemText);
    if (space) BTTextDestroy(space);
  });
  // A list broken off by an error is not handed out: it is replaced by an empty text.
  if (!ok) {
    BTText* r = result;
    inHostFrame([&] { BTTextDestroy(r); });
    result = nullptr;
    inHostFrame([&] { result = BTTextNew(); });
  }
  return result;
}

// ---- export and signature values ---------------------------------------------------

bool PDAnnotIsOnlyChild_SAFE(KelObj widget) {
  bool only = true;
  if (!inHostFrame([&] {
        KelObj parent = KelDictGet(widget, AnnotParent_K);
        if (KelObjGetType(parent) != kKelDictType) return;
        KelObj kids = KelDictGet(parent, Kids_K);
        if (KelObjGetType(kids) == kKelArrayType && KelArrayLength(kids) > 1) only = false;
      }))
    return true;
  return only;
}

namespace {
// Returning true continues the enumeration and false ends it at the first match. With the keys
// /Off and /Yes, a search for the on state passes over /Off and stores /Yes. Without a match the
// state keeps the value set by the caller.
bool stateKeyEnum(KelObj key, void* state, bool wantOff) {
  if (!state || KelObjGetType(key) != kKelNameType) return true;
  BTAtom a = KelNameValue(key);
  bool isOff = a == static_cast<BTAtom>(Off_K);
  if (isOff != wantOff) return true;
  *static_cast<uint16_t*>(state) = a;
  return false;
}
}  // namespace

bool GetOnKeyEnum(KelObj key, KelObj, void* state) { return stateKeyEnum(key, state, false); }
bool GetOffKeyEnum(KelObj key, KelObj, void* state) { return stateKeyEnum(key, state, true); }

// With the options Red and Blue, state "1" gives "Blue", while "2" and "Yes" are returned
// unchanged. An error during the look-up also falls back to the name, but creating the text may
// raise.
BTText* TranslateThroughOpt_RAISE(KelObj widget, const char* stateName) {
  const char* bytes = nullptr;
  long length = 0;
  const char* name = stateName ? stateName : "";
  // Only a whole decimal index below the options' count picks an option;
  // any other name stands for itself.
  inHostFrame([&] {
    // Options are looked for in the parent only, so a widget without a parent dictionary always
    // gives its state name.
    KelObj parent = KelDictGet(widget, AnnotParent_K);
    if (KelObjGetType(parent) != kKelDictType) return;
    KelObj opt = KelDictGet(parent, Opt_K);
    if (KelObjGetType(opt) != kKelArrayType) return;
    int32_t n = KelArrayLength(opt);
    size_t len = std::strlen(name);
    // Nine digits reach at most 999,999,999, so the index below cannot overflow 32 bits.
    if (len == 0 || len > 9) return;
    int32_t index = 0;
    for (size_t i = 0; i < len; ++i) {
      if (name[i] < '0' || name[i] > '9') return;
      index = index * 10 + (name[i] - '0');
    }
    if (index >= n) return;
    KelObj entry = KelArrayGet(opt, index);
    if (KelObjGetType(entry) != kKelStringType) return;
    bytes = KelStringValue(entry, &length);
  });
  // The length is passed along, so an option's text is not cut at a zero byte.
  if (bytes) return BTTextNewFromSizedPDText(bytes, static_cast<int32_t>(length));
  return BTTextNewFromPDText(name);
}

namespace {
// The state atom that the widget's normal appearance names, on or off;
// 0xFFFF when there is none.
bool appearanceState(KelObj widget, bool off, uint16_t& state) {
  state = kNullAtom;
  bool found = false;
  bool ok = inHostFrame([&] {
    KelObj ap = KelNullObject();
    if (!KelDictGetIfKnown_RAISE(widget, Appearance_K, &ap) || KelObjGetType(ap) != kKelDictType) return;
    KelObj n = KelDictGet(ap, Normal_K);
    if (KelObjGetType(n) != kKelDictType) return;
    KelObjEnum(n, off ? &GetOffKeyEnum : &GetOnKeyEnum, &state);
    // Says only that the state dictionary was searched. A search without a match leaves the null
    // atom, which is why both callers test for it as well.
    found = true;
  });
  return ok && found;
}
}  // namespace

// The state name goes through the parent's options, so the result may be an option's text instead
// of the key in the appearance.
BTText* KelObjGetOnExportValue_SAFE(KelObj widget) {
  uint16_t state = kNullAtom;
  if (!appearanceState(widget, false, state) || state == kNullAtom) return nullptr;
  BTText* out = nullptr;
  if (!inHostFrame([&] { out = TranslateThroughOpt_RAISE(widget, CoreAtomGetString(state)); })) return nullptr;
  return out;
}

// The off state is given by its own name and is not translated through the options.
BTText* KelObjGetOffExportValue_SAFE(KelObj widget) {
  uint16_t state = kNullAtom;
  if (!appearanceState(widget, true, state) || state == kNullAtom) return nullptr;
  BTText* out = nullptr;
  if (!inHostFrame([&] { out = BTTextNewFromPDText(CoreAtomGetString(state)); })) return nullptr;
  return out;
}

// An only child gives null, since there are no sibling widgets from which an export value would
// tell it apart.
BTText* PDAnnotGetExportValue_SAFE(KelObj annot) {
  KelObj widget = PDAnnotToKelObj_SAFE(annot);
  if (PDAnnotIsOnlyChild_SAFE(widget)) return nullptr;
  return KelObjGetOnExportValue_SAFE(widget);
}

bool PDRadioWidgetIsOn_SAFE(KelObj widget) {
  bool on = false;
  if (!inHostFrame([&] {
        KelObj as = KelDictGet(widget, AppearanceSub_K);
        // A missing /AS, like a host error, means off.
        on = KelObjGetType(as) == kKelNameType && KelNameValue(as) != static_cast<BTAtom>(Off_K);
      }))
    return false;
  return on;
}

// An off widget gives the name of its off state, or null if its normal appearance lists none.
BTText* PDRadioFieldGetValue_SAFE(KelObj widget) {
  return PDRadioWidgetIsOn_SAFE(widget) ? KelObjGetOnExportValue_SAFE(widget) : KelObjGetOffExportValue_SAFE(widget);
}

namespace {

// The signature value with every failure thrown as btraise_error.
BTText* signatureValue_THROW(KelObj annot) {
  KelObj widget = PDAnnotToKelObj_SAFE(annot);
  QormOwnedText result(newEmptyText_THROW());
  KelObj value = kelDictGet_THROW(widget, V_K);
  // The value may be stored in the parent field instead of the widget. The widget's own value
  // comes first, and the parent is asked only when it is null.
  if (kelType_THROW(value) == kKelNullType) {
    KelObj parent = kelDictGet_THROW(widget, AnnotParent_K);
    if (kelType_THROW(parent) == kKelDictType) value = kelDictGet_THROW(parent, V_K);
  }
  KelObj name = kelNull(), date = kelNull();
  if (kelType_THROW(value) == kKelDictType) {
    name = kelDictGet_THROW(value, Name_K);
    date = kelDictGet_THROW(value, M_K);
  }
  if (kelType_THROW(name) != kKelNullType) {
    QormOwnedText t(KelObjToText_THROW(name));
    append_THROW(result.text, t.text);
  }
  if (kelType_THROW(date) != kKelNullType) {
    // The separator is added only behind a non-empty name, so a signature with just a date starts
    // with the date.
    if (!isEmpty_SAFE(result.text)) {
      QormOwnedText sep(textFromPD_THROW(", "));
      append_THROW(result.text, sep.text);
    }
    // Both strings are declared outside the frames so that they are freed after success and
    // failure alike, before the error is thrown on.
    char* bytes = nullptr;
    char* when = nullptr;
    long length = 0;
    HostErrorCode code = 0;
    bool ok = inHostFrame(
        [&] {
          bytes = KelStringCopy(date, &length);
          BTTimeRec rec{};
          miTimeStringToTimeRec(bytes, &rec);
          when = miTimeRecToString(&rec, kTimeHostDate);
        },
        &code);
    BTText* whenText = nullptr;
    if (ok && when) ok = inHostFrame([&] { whenText = BTTextNewFromPDText(when); }, &code);
    if (bytes) VSFree(bytes);
    if (when) VSFree(when);
    if (!ok) throw btraise_error(code);
    QormOwnedText w(whenText);
    append_THROW(result.text, w.text);
  }
  return result.release();
}

}  // namespace

// Turns C++ exceptions back into a host raise, since its callers run it inside a host frame. The
// caller owns the text returned.
BTText* PDAnnotGetSignatureValue_RAISE(KelObj annot) {
  BTText* out = nullptr;
  HostErrorCode code = 0;
  try {
    out = signatureValue_THROW(annot);
  } catch (const btraise_error& e) {
    code = e.code();
  } catch (const std::bad_alloc&) {
    code = kHostErrNoMemory;
  }
  // Nothing of the call is alive here, so the raise passes no C++ object.
  if (code) hostRaise(code);
  return out;
}

// ---- the field views ------------------------------------------------------------------

CFormObj::CFormObj(QORMNode* node) : m_kelObj(node ? static_cast<OPAQUE_64_BITS>(*node) : kelNull()), m_node(node) {}

BTText* CFormObj::getDescription() { return newEmptyText_THROW(); }

BTText* CFormObj::getName() { return newEmptyText_THROW(); }

// Gives the node's text content if wanted and present, otherwise a new empty text; the caller owns
// either. The flag stays false, because no field was asked.
BTText* CFormObj::getValue(bool want, bool& answered) {
  answered = false;
  if (want && m_node) {
    if (BTText* t = m_node->getTextContent()) return t;
  }
  return newEmptyText_THROW();
}

// The order is fixed: the field is looked up from the annotation, and the type is read from
// document and field. If a step fails, the later ones work with a null object or field, and the
// type ends as other.
CTrueFormObj::CTrueFormObj(QORMNode* node) : CFormObj(node) {
  m_pdDoc = node ? static_cast<PDDoc*>(*node) : nullptr;
  if (!PDAnnotFromKelObj_SAFE(m_kelObj, m_annot)) m_annot = kelNull();
  PDAnnotToPDField_SAFE(m_annot, m_field);
  m_type = getType();
}

QormFormFieldType CTrueFormObj::getType() {
  // The order must match the enumeration, whose values start at one: "radiobutton" at index 3
  // becomes value 4.
  static const char* const kTypes[] = {"text", "button", "checkbox", "radiobutton", "combobox", "listbox",
                                       "signature"};
  char* s = PDFieldGetNamedProperty_SAFE(m_pdDoc, m_field, "type");
  // An unreadable type becomes other, which makes getValue fall back to the base class.
  if (!s) return kQormFieldOther;
  QormFormFieldType type = kQormFieldOther;
  for (size_t i = 0; i < sizeof kTypes / sizeof kTypes[0]; ++i)
    if (std::strcmp(s, kTypes[i]) == 0) {
      type = static_cast<QormFormFieldType>(i + 1);
      break;
    }
  VSFree(s);
  return type;
}

BTText* CTrueFormObj::getDescription() { return newEmptyText_THROW(); }

BTText* CTrueFormObj::getValue(bool want, bool& answered) {
  answered = false;
  QormOwnedText result(newEmptyText_THROW());
  // A host error ends the value with what was set so far.
  try {
    // Takes over the string and frees it. Null or a failed conversion leaves the empty text in
    // place, yet the field still counts as answered.
    auto fromString = [&](char* s) {
      if (s) {
        BTText* t = nullptr;
        bool ok = inHostFrame([&] { t = BTTextNewFromPDText(s); });
        VSFree(s);
        if (ok) result.reset(t);
      }
      answered = true;
    };
    // Takes ownership of the text. Null, as from a widget without a matching state, keeps the
    // empty text and still counts as answered.
    auto take = [&](BTText* t) {
      if (t) result.reset(t);
      answered = true;
    };
    switch (m_type) {
      case kQormFieldText:
        fromString(PDFieldGetNamedProperty_SAFE(m_pdDoc, m_field, "valueAsString"));
        break;
      case kQormFieldButton:
        fromString(PDFieldGetButtonCaption_SAFE(m_pdDoc, m_field));
        break;
      case kQormFieldCheckBox:
      case kQormFieldRadioButton:
        take(PDRadioFieldGetValue_SAFE(m_kelObj));
        break;
      case kQormFieldComboBox:
      case kQormFieldListBox:
        // Several selections are joined item by item; a single one is read as the field's value
        // string.
        if (PDFFieldHasMultipleSelections_SAFE(m_pdDoc, m_field))
          take(PDFFieldGetMultipleSelections_SAFE(m_pdDoc, m_field));
        else
          fromString(PDFieldGetNamedProperty_SAFE(m_pdDoc, m_field, "valueAsString"));
        break;
      case kQormFieldSignature: {
        BTText* t = nullptr;
        KelObj annot = m_annot;
        // After a host error the result stays empty and, unlike in the other cases, the field
        // counts as not answered.
        if (inHostFrame([&] { t = PDAnnotGetSignatureValue_RAISE(annot); })) take(t);
        break;
      }
      default:
        result.reset(nullptr);
        return CFormObj::getValue(want, answered);
    }
  } catch (const btraise_error&) {
  }
  return result.release();
}

// A radio button of a field named Color whose export value is Red gives "Color: Red", or just
// "Red" when the field has no user name. This tells the widgets of one field apart.
BTText* CTrueFormObj::getName() {
  QormOwnedText result(newEmptyText_THROW());
  char* name = PDFieldGetNamedProperty_SAFE(m_pdDoc, m_field, "userName");
  if (name) {
    BTText* t = nullptr;
    bool ok = inHostFrame([&] { t = BTTextNewFromPDText(name); });
    if (ok) result.reset(t);
  }
  try {
    if (m_type == kQormFieldCheckBox || m_type == kQormFieldRadioButton) {
      QormOwnedText exportValue(PDAnnotGetExportValue_SAFE(m_annot));
      if (name) {
        QormOwnedText sep(textFromPD_THROW(": "));
        append_THROW(result.text, sep.text);
      }
      append_THROW(result.text, exportValue.text);
    }
  } catch (...) {
    // The name is a plain host string without an owner object, so it must be freed here before the
    // exception travels on.
    if (name) VSFree(name);
    throw;
  }
  if (name) VSFree(name);
  return result.release();
}

// The caller deletes the view. The full view needs both plug-ins, because it finds the field
// through one and reads its type and name through the other; otherwise the plain view answers with
// empty texts or the node's content.
CFormObj* QormNodeToCFormObj(QORMNode* node) {
  if (gFormsHFT && gHaveJivex) return new CTrueFormObj(node);
  return new CFormObj(node);
}
