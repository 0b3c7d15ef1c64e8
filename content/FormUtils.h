// Form-field values: the field view of a form-field object node, and the
// look-ups behind it through the forms plug-in (field of a widget, its
// name), the script plug-in (field properties and methods) and the widget's
// own dictionary (export values, signature values).
//
// Texts and C strings handed back are new and belong to the caller: texts
// are destroyed with BTExtra 12, C strings freed with VellSupport 3.
#pragma once

#include "dom/QormNode.h"
#include "foundation/miMemory.h"
#include "hft/Forms.h"

enum QormFormFieldType : uint32_t {
  kQormFieldOther = 0,
  kQormFieldText = 1,
  kQormFieldButton = 2,
  kQormFieldCheckBox = 3,
  kQormFieldRadioButton = 4,
  kQormFieldComboBox = 5,
  kQormFieldListBox = 6,
  kQormFieldSignature = 7,
};

// Owns one host text until released; destroys it (in a frame) otherwise.
struct QormOwnedText {
  BTText* text = nullptr;
  QormOwnedText() = default;
  explicit QormOwnedText(BTText* t) : text(t) {}
  QormOwnedText(const QormOwnedText&) = delete;
  QormOwnedText& operator=(const QormOwnedText&) = delete;
  ~QormOwnedText() { reset(nullptr); }
  void reset(BTText* t);
  BTText* release() {
    BTText* t = text;
    text = nullptr;
    return t;
  }
};

// What a node knows of its field without the plug-ins: nothing but its text.
class CFormObj : public CmiAlloc {
 public:
  explicit CFormObj(QORMNode* node);
  virtual ~CFormObj() = default;
  virtual QormFormFieldType getType() { return m_type; }
  // Each answers a new text (empty when there is nothing to say).
  virtual BTText* getDescription();
  virtual BTText* getName();
  // The node's text when want is set; answered tells whether the field had
  // a value of its own to give.
  virtual BTText* getValue(bool want, bool& answered);

  QormFormFieldType m_type = kQormFieldOther;
  KelObj m_kelObj;
  QORMNode* m_node;
};

// The view through the forms and script plug-ins.
class CTrueFormObj : public CFormObj {
 public:
  explicit CTrueFormObj(QORMNode* node);
  QormFormFieldType getType() override;
  BTText* getDescription() override;
  BTText* getName() override;
  BTText* getValue(bool want, bool& answered) override;

  KelObj m_annot;
  CPDField* m_field = nullptr;
  PDDoc* m_pdDoc = nullptr;
};

// A CTrueFormObj when both plug-ins are present, else a CFormObj; the
// caller deletes it.
CFormObj* QormNodeToCFormObj(QORMNode* node);

bool KelAnnotToPDField_SAFE(KelObj const& annot, CPDField*& field);
// An annotation is its dictionary's value, so this is the same look-up.
bool PDAnnotToPDField_SAFE(KelObj const& annot, CPDField*& field);
char* PDFieldGetNamedProperty_SAFE(PDDoc* doc, CPDField* field, const char* name);
char* PDFieldGetButtonCaption_SAFE(PDDoc* doc, CPDField* field);
bool PDFFieldHasMultipleSelections_SAFE(PDDoc* doc, CPDField* field);
// Every selected item's text, each followed by one space.
BTText* PDFFieldGetMultipleSelections_SAFE(PDDoc* doc, CPDField* field);
bool PDFieldIsHidden_SAFE(PDDoc* doc, CPDField* field);
// The signer's name, ", " and the host's date text of a signed field; a
// host error is raised once nothing of the call is left.
BTText* PDAnnotGetSignatureValue_RAISE(KelObj annot);
bool PDAnnotIsOnlyChild_SAFE(KelObj widget);
bool GetOnKeyEnum(KelObj key, KelObj value, void* state);
bool GetOffKeyEnum(KelObj key, KelObj value, void* state);
BTText* TranslateThroughOpt_RAISE(KelObj widget, const char* stateName);
BTText* KelObjGetOnExportValue_SAFE(KelObj widget);
BTText* KelObjGetOffExportValue_SAFE(KelObj widget);
BTText* PDAnnotGetExportValue_SAFE(KelObj annot);
BTText* PDRadioFieldGetValue_SAFE(KelObj widget);
bool PDRadioWidgetIsOn_SAFE(KelObj widget);
