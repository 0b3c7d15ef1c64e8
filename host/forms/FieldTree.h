// The AcroForm field tree as the host's forms and script plug-ins read it:
// terminal fields of widgets, inherited field attributes, qualified names and
// the texts of field values. Shared by the forms and script stand-ins and by
// the viewer's annotation texts.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <vector>

#include "QormTypes.h"

namespace host {
namespace forms {

// Field flags (/Ff) and annotation flags (/F) the stand-ins read.
constexpr int kFfRadio = 1 << 15;
constexpr int kFfPushbutton = 1 << 16;
constexpr int kFfCombo = 1 << 17;
constexpr int kAnnotHidden = 2;
constexpr int kAnnotPrint = 4;
constexpr int kAnnotNoView = 32;

bool isWidget(QPDFObjectHandle annot);
// The terminal field of a widget: the widget itself when it has /T, else the
// first /Parent up the chain that has one; the null handle for anything else.
QPDFObjectHandle terminalField(QPDFObjectHandle widget);
// A field attribute looked up the /Parent chain (/FT, /Ff, /V, /TU, /Opt).
QPDFObjectHandle inherited(QPDFObjectHandle field, const std::string& key);
int fieldFlags(QPDFObjectHandle field);
std::string fieldType(QPDFObjectHandle field);  // "/Tx", "/Btn", "/Ch", "/Sig" or ""
// The partial /T names from the top, joined by ".".
std::u16string qualifiedName(QPDFObjectHandle field);
// The widgets of a field: itself when it is one, else its kids without /T.
std::vector<QPDFObjectHandle> widgetsOf(QPDFObjectHandle field);
// Every terminal field of the document's /AcroForm /Fields tree, in order.
std::vector<QPDFObjectHandle> terminalFields(PDDoc* doc);

// The text of a value: a string's text, a name without its slash, a number's
// digits, an array's element texts joined by sep; empty for anything else.
std::u16string valueText(QPDFObjectHandle v, const std::u16string& sep);

}  // namespace forms
}  // namespace host
