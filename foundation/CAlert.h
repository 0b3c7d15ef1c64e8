// Modal alerts through the host's viewer: a message with an icon, up to three
// buttons and an optional "don't show again" check box whose answer the host
// remembers under a key, and the library's plain alert calls.
//
// Every host call runs in a host frame of its own; a raise never leaves an
// alert operation: showing answers 0, made texts come out null, destroying
// stops.
#pragma once

#include <cstdint>

#include "QormTypes.h"
#include "foundation/CPDDoc.h"
#include "foundation/miMemory.h"
#include "foundation/miZStrings.h"
#include "hft/VellView.h"

class CEStr;

class CAlert : public CmiAlloc {
 public:
  enum iconType : uint32_t {
    kErrorIcon = 0,
    kWarningIcon = 1,
    kQuestionIcon = 2,
    kNoteIcon = 3,
    kNoIcon = 4,
  };
  // Whether the alert destroys a text it is given when it replaces or clears it.
  enum textOwn : uint8_t {
    kCallerOwnsText = 0,
    kAlertOwnsText = 1,
  };

  // The title of alerts that have none, when non-zero.
  static StrIDS fDefaultTitle;

  CAlert();
  ~CAlert();
  // Two alerts would destroy the same owned texts.
  CAlert(const CAlert&) = delete;
  CAlert& operator=(const CAlert&) = delete;

  // Destroys every owned text, then zeroes the whole record.
  void clear();

  void setIcon(iconType icon);
  void setBeep(bool beep);

  void setTitle(BTText* text, textOwn own);
  void setTitle(StrIDS id);
  void setTitle(const CEStr& text);
  void setMessage(BTText* text, textOwn own);
  void setMessage(StrIDS id);
  void setMessage(const CEStr& text);

  // Button n (1, 2 or 3; any other value means 1), shown with the host's
  // default text or with the given one.
  void setButton(int32_t n);
  void setButton(int32_t n, BTText* text, textOwn own);
  void setButton(int32_t n, StrIDS id);
  void setButton(int32_t n, const CEStr& text);

  void setCheckBox(bool value);
  void setCheckBox(BTText* text, bool value, textOwn own);
  void setCheckBox(StrIDS id, bool value);
  void setCheckBox(const CEStr& text, bool value);
  bool getCheckBox() const;

  // Shows the alert; the pressed button (1 to 3), 0 when the host failed.
  int32_t execute(const CHXDoc& viewerDoc);
  int32_t execute(const CPDDoc& doc);

  const HostAlertRec& record() const { return m_rec; }
  textOwn ownership(int slot) const { return static_cast<textOwn>(m_own[slot]); }

  // A new host text with the key's text; null for an id below 1 or on failure.
  static BTText* BTTextNewFromID(StrIDS id);
  static HXDoc* iHXDocFromPDDoc(const CPDDoc& doc);

  // The answer kept under a key; 0 for a null key or on failure.
  static int32_t GetSavedReturnValue(const char* key);
  static void SetSavedReturnValue(const char* key, int32_t value);

  // Shows the message with button 1, and a check box when a key is given; a
  // checked box saves 1 under the key, and a saved 1 shows nothing.
  static void Message(const CHXDoc& viewerDoc, BTText* text, const char* key, iconType icon, bool beep,
                      textOwn own);
  static void Message(const CHXDoc& viewerDoc, StrIDS id, const char* key, iconType icon, bool beep);
  static void Message(const CHXDoc& viewerDoc, const CEStr& text, const char* key, iconType icon, bool beep);

  // Buttons 1 and 2; true when button 1 was pressed. A checked box saves the
  // answer under the key (1 for button 1, 2 for button 2), and a saved answer
  // is given again without asking.
  static bool Confirm(const CHXDoc& viewerDoc, BTText* text, const char* key, iconType icon, bool beep,
                      textOwn own);
  static bool Confirm(const CHXDoc& viewerDoc, StrIDS id, const char* key, iconType icon, bool beep);
  static bool Confirm(const CHXDoc& viewerDoc, const CEStr& text, const char* key, iconType icon, bool beep);

  // Slots of the six texts, in the order of their ownership flags.
  enum { kMessageText = 0, kTitleText, kButton1Text, kButton2Text, kButton3Text, kCheckBoxText, kTextCount };

 private:
  BTText** textField(int slot);
  void replaceText(int slot, BTText* text, textOwn own);
  static int buttonSlot(int32_t n);
  uint16_t* buttonShown(int32_t n);

  HostAlertRec m_rec;
  uint8_t m_own[kTextCount];
};

// The plain alert calls. kind 1: OK; 2: OK / Cancel; 3: Yes / No;
// 4: Yes / No / Cancel. The answer: 1 OK, 2 Cancel, 3 Yes, 4 No, 0 else.
int32_t miHXAlertEx(const CHXDoc& viewerDoc, CAlert::iconType icon, int32_t kind, BTText* message, BTText* button1,
                    BTText* button2, BTText* button3, bool beep);
int32_t miHXAlert(const CHXDoc& viewerDoc, CAlert::iconType icon, int32_t kind, BTText* message, bool beep);
// The key's text, with "%s" replaced by extra when extra is given.
int32_t miHXAlertCode(const CHXDoc& viewerDoc, CAlert::iconType icon, int32_t kind, StrIDS id, BTText* extra,
                      bool beep);
// Bytes in the user-interface encoding.
int32_t miHXAlertChar(const CHXDoc& viewerDoc, CAlert::iconType icon, int32_t kind, const char* bytes, bool beep);
int32_t miHXAlertCodeEx(const CHXDoc& viewerDoc, CAlert::iconType icon, int32_t kind, StrIDS id,
                        const char* extraBytes, bool beep);
