// The viewer's name and value texts of annotations (VellViewUserInterface
// 481). A widget is named by its field's /TU, else its terminal field's /T;
// other annotations by /T. A text or choice field's value is its /V (an
// array joined by ", "); buttons and signatures have none here, other
// annotations give their /Contents.
#include "hft/VellViewUserInterface.h"
#include "host/Host.h"
#include "host/docs/HostDoc.h"
#include "host/forms/FieldTree.h"
#include "host/text/HostText.h"

namespace host {
namespace ui {
namespace {

std::u16string annotText(QPDFObjectHandle a, int32_t kind) {
  if (!a.isDictionary()) return {};
  QPDFObjectHandle field = forms::terminalField(a);
  bool widget = forms::isWidget(a);
  QPDFObjectHandle f = field.isInitialized() && !field.isNull() ? field : a;
  if (kind == kVVUIAnnotName) {
    if (!widget) return forms::valueText(a.getKey("/T"), u"");
    QPDFObjectHandle tu = forms::inherited(f, "/TU");
    if (tu.isString()) return forms::valueText(tu, u"");
    return forms::valueText(f.getKey("/T"), u"");
  }
  if (kind != kVVUIAnnotValue) return {};
  if (!widget) {
    QPDFObjectHandle c = a.getKey("/Contents");
    return c.isString() ? forms::valueText(c, u"") : std::u16string();
  }
  std::string type = forms::fieldType(f);
  if (type != "/Tx" && type != "/Ch") return {};
  return forms::valueText(forms::inherited(f, "/V"), u", ");
}

uint16_t vvuiGetAnnotText(KelObj annot, int32_t, int32_t kind, BTText* out) {
  if (!out) throw Raise{kHostErrNullArgument};
  text::units(out);  // a bad text raises
  std::u16string t = annotText(docs::handle(annot), kind);
  if (t.empty()) return 0;
  text::setUnits(out, std::move(t));
  return 1;
}

void registerAnnotTextSlots() { HOST_SLOT(VVUIGetAnnotText, vvuiGetAnnotText); }

}  // namespace

HOST_AREA("ui-annot-texts", registerAnnotTextSlots, nullptr);

}  // namespace ui
}  // namespace host
