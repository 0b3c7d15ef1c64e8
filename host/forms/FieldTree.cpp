/*
 * Reads form fields in two directions: up the /Parent chain for a widget's field, an inherited
 * attribute or a full name, and down through /Fields and /Kids for the lists of fields and
 * widgets. In both, the key /T tells a field from a bare widget. The walks stop at an indirect
 * object already seen and at kMaxDepth levels. No state is kept between calls, so they can come in
 * any order. A failed lookup gives an uninitialized handle, whose type tests answer false, so
 * fieldFlags and fieldType can test it directly.
 */
#include "host/forms/FieldTree.h"

#include <set>

#include "host/docs/HostDoc.h"
#include "host/text/HostText.h"

namespace host {
namespace forms {
namespace {

// Parent chains and field trees of damaged files may loop or run deep.
constexpr int kMaxDepth = 64;

bool hasName(QPDFObjectHandle d, const std::string& key, const std::string& name) {
  if (!d.isDictionary()) return false;
  QPDFObjectHandle v = d.getKey(key);
  return v.isName() && v.getName() == name;
}

}  // namespace

bool isWidget(QPDFObjectHandle annot) { return hasName(annot, "/Subtype", "/Widget"); }

QPDFObjectHandle terminalField(QPDFObjectHandle widget) {
  if (!isWidget(widget)) return QPDFObjectHandle();
  std::set<QPDFObjGen> seen;
  QPDFObjectHandle f = widget;
  for (int depth = 0; f.isDictionary() && depth < kMaxDepth; ++depth) {
    // Only indirect objects have an identity to remember; chains of direct ones are bounded by
    // depth alone.
    if (f.isIndirect() && !seen.insert(f.getObjGen()).second) break;
    if (f.hasKey("/T")) return f;
    f = f.getKey("/Parent");
  }
  return QPDFObjectHandle();
}

// The nearest value wins outright and is not merged with those above it.
QPDFObjectHandle inherited(QPDFObjectHandle field, const std::string& key) {
  std::set<QPDFObjGen> seen;
  QPDFObjectHandle f = field;
  for (int depth = 0; f.isDictionary() && depth < kMaxDepth; ++depth) {
    if (f.isIndirect() && !seen.insert(f.getObjGen()).second) break;
    if (f.hasKey(key)) return f.getKey(key);
    f = f.getKey("/Parent");
  }
  return QPDFObjectHandle();
}

int fieldFlags(QPDFObjectHandle field) {
  // A kid without its own /Ff under a parent with 32768 answers 32768, the kFfRadio bit.
  QPDFObjectHandle ff = inherited(field, "/Ff");
  return ff.isInteger() ? static_cast<int>(ff.getIntValue()) : 0;
}

std::string fieldType(QPDFObjectHandle field) {
  QPDFObjectHandle ft = inherited(field, "/FT");
  return ft.isName() ? ft.getName() : std::string();
}

std::u16string qualifiedName(QPDFObjectHandle field) {
  std::vector<std::u16string> parts;
  std::set<QPDFObjGen> seen;
  QPDFObjectHandle f = field;
  for (int depth = 0; f.isDictionary() && depth < kMaxDepth; ++depth) {
    if (f.isIndirect() && !seen.insert(f.getObjGen()).second) break;
    QPDFObjectHandle t = f.getKey("/T");
    // Levels without /T add no part: an unnamed widget under "city" under "address" gives
    // "address.city".
    if (t.isString()) parts.push_back(valueText(t, u""));
    f = f.getKey("/Parent");
  }
  std::u16string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!out.empty()) out += u'.';
    out += *it;
  }
  return out;
}

std::vector<QPDFObjectHandle> widgetsOf(QPDFObjectHandle field) {
  std::vector<QPDFObjectHandle> out;
  // A field merged with its widget is its own only widget; its /Kids are not looked at.
  if (isWidget(field)) {
    out.push_back(field);
    return out;
  }
  QPDFObjectHandle kids = field.isDictionary() ? field.getKey("/Kids") : QPDFObjectHandle();
  if (!kids.isArray()) return out;
  for (int i = 0; i < kids.getArrayNItems(); ++i) {
    QPDFObjectHandle k = kids.getArrayItem(i);
    if (k.isDictionary() && !k.hasKey("/T")) out.push_back(k);
  }
  return out;
}

std::vector<QPDFObjectHandle> terminalFields(PDDoc* doc) {
  std::vector<QPDFObjectHandle> out;
  QPDFObjectHandle form = docs::qpdf(doc).getRoot().getKey("/AcroForm");
  QPDFObjectHandle fields = form.isDictionary() ? form.getKey("/Fields") : QPDFObjectHandle();
  if (!fields.isArray()) return out;
  std::set<QPDFObjGen> seen;
  // Depth first with an explicit stack: (array, next index).
  std::vector<std::pair<QPDFObjectHandle, int>> stack{{fields, 0}};
  while (!stack.empty()) {
    // i refers into the top stack entry. It has to be advanced before emplace_back below, which
    // may move the entries and leave the reference dangling.
    auto& [arr, i] = stack.back();
    if (i >= arr.getArrayNItems()) {
      stack.pop_back();
      continue;
    }
    QPDFObjectHandle f = arr.getArrayItem(i++);
    if (!f.isDictionary() || !f.hasKey("/T")) continue;
    if (f.isIndirect() && !seen.insert(f.getObjGen()).second) continue;
    QPDFObjectHandle kids = f.getKey("/Kids");
    // Kids without /T are widgets, so a field with only such kids is terminal. Fields [A with kids
    // B and C, D] give B, C, D.
    bool hasFieldKids = false;
    if (kids.isArray())
      for (int k = 0; k < kids.getArrayNItems() && !hasFieldKids; ++k)
        hasFieldKids = kids.getArrayItem(k).isDictionary() && kids.getArrayItem(k).hasKey("/T");
    if (!hasFieldKids) {
      out.push_back(f);
    } else if (stack.size() < static_cast<size_t>(kMaxDepth)) {
      // At the depth limit the field's kids are left out, and the field itself is not listed
      // either.
      stack.emplace_back(kids, 0);
    }
  }
  return out;
}

std::u16string valueText(QPDFObjectHandle v, const std::u16string& sep) {
  if (v.isString()) {
    std::string b = v.getStringValue();
    return text::decodePDText(b.data(), b.size());
  }
  if (v.isName()) {
    // getName includes the slash, hence substr(1).
    std::string n = v.getName().substr(1);
    std::u16string out;
    for (unsigned char c : n) out += text::pdfDocToUnicode(c);
    return out;
  }
  if (v.isInteger()) {
    std::string d = std::to_string(v.getIntValue());
    return std::u16string(d.begin(), d.end());
  }
  if (v.isReal()) {
    std::string d = v.getRealValue();
    return std::u16string(d.begin(), d.end());
  }
  if (v.isArray()) {
    std::u16string out;
    for (int i = 0; i < v.getArrayNItems(); ++i) {
      // Empty elements keep their separator: [(a) null (b)] with "," gives "a,,b". Nested arrays
      // use the same separator.
      if (i) out += sep;
      out += valueText(v.getArrayItem(i), sep);
    }
    return out;
  }
  return std::u16string();
}

}  // namespace forms
}  // namespace host
