/*
 * Gathers an alert's texts, buttons and flags in one host record, hands that record to the viewer
 * and turns the pressed button into an answer. The setters funnel texts through replaceText, which
 * keeps each pointer in the record paired with an ownership flag, so that clear and the destructor
 * destroy just what the alert owns. Settings must come before execute, and the check box is read
 * after it, because the host gets a pointer to the same record. Message and Confirm build a
 * temporary alert around a remembered answer, while the plain calls fill a local record and only
 * borrow their texts.
 */
#include "foundation/CAlert.h"

#include <cstring>

#include "foundation/HostFrame.h"
#include "foundation/miEStr.h"
#include "hft/BTExtra.h"
#include "hft/VellView.h"

StrIDS CAlert::fDefaultTitle = 0;

namespace {

// Destroys a host text inside a frame of its own; false after a raise.
bool destroyText(BTText* text) {
  if (!text) return true;
  return inHostFrame([text] { BTTextDestroy(text); });
}

// A new host text of an extended string, or null.
BTText* textFromEStr(const CEStr& e) {
  // The try covers reading the extended string, which happens before the host frame is entered;
  // either kind of failure ends as null.
  try {
    BTText* t = nullptr;
    EStr s = e.get();
    if (!inHostFrame([&] { t = BTTextFromEStr(s); })) return nullptr;
    return t;
  } catch (...) {
    return nullptr;
  }
}

// A new host text of bytes in the user-interface encoding, or null.
BTText* textFromUIBytes(const char* bytes) {
  if (!bytes) return nullptr;
  BTText* t = nullptr;
  if (!inHostFrame([&] { t = BTTextNewFromHostBytes(bytes, VellViewGetUIEncoding()); })) return nullptr;
  return t;
}

}  // namespace

CAlert::CAlert() {
  // Both blocks must be zero before any setter runs: replaceText compares the fields of all slots
  // and consults the flag of its own, so leftover bytes would look like texts to destroy.
  std::memset(&m_rec, 0, sizeof m_rec);
  std::memset(m_own, 0, sizeof m_own);
  m_rec.size = sizeof(HostAlertRec);
}

CAlert::~CAlert() { clear(); }

BTText** CAlert::textField(int slot) {
  switch (slot) {
    case kMessageText:
      return &m_rec.message;
    case kTitleText:
      return &m_rec.title;
    case kButton1Text:
      return &m_rec.button1Text;
    case kButton2Text:
      return &m_rec.button2Text;
    case kButton3Text:
      return &m_rec.button3Text;
    default:
      return &m_rec.checkBoxText;
  }
}

void CAlert::clear() {
  BTText* owned[kTextCount] = {};
  for (int i = 0; i < kTextCount; ++i) {
    // Only owned texts are collected; a borrowed one is simply forgotten when the record is
    // zeroed.
    owned[i] = m_own[i] ? *textField(i) : nullptr;
    // One text given to two places is destroyed once.
    for (int j = 0; j < i; ++j) {
      if (owned[j] == owned[i]) owned[i] = nullptr;
    }
  }
  // One frame for all of them: a raise stops the destroying.
  inHostFrame([&owned] {
    for (BTText* t : owned) {
      if (t) BTTextDestroy(t);
    }
  });
  // This runs even when the destroying stopped early, so no pointer survives that a second clear,
  // or the destructor, could destroy again.
  std::memset(&m_rec, 0, sizeof m_rec);
  std::memset(m_own, 0, sizeof m_own);
}

// Swaps the text of one slot and settles the old one. The old text is destroyed only if this slot
// owned it, it is not the very text being set again, and no other slot still points to it;
// otherwise the record would keep a dangling pointer.
void CAlert::replaceText(int slot, BTText* text, textOwn own) {
  BTText** field = textField(slot);
  bool usedElsewhere = false;
  for (int i = 0; i < kTextCount; ++i) {
    if (i != slot && *textField(i) == *field) usedElsewhere = true;
  }
  if (m_own[slot] && *field && *field != text && !usedElsewhere) destroyText(*field);
  *field = text;
  // A null text is never flagged as owned, whatever the caller passed, so a failed text creation
  // leaves nothing to destroy.
  m_own[slot] = text && own ? 1 : 0;
}

int CAlert::buttonSlot(int32_t n) {
  switch (n) {
    case 2:
      return kButton2Text;
    case 3:
      return kButton3Text;
    default:
      return kButton1Text;
  }
}

// Goes through buttonSlot so that the shown flag and the text of a button always agree: n = 7
// selects button 1 for both.
uint16_t* CAlert::buttonShown(int32_t n) {
  switch (buttonSlot(n)) {
    case kButton2Text:
      return &m_rec.button2Shown;
    case kButton3Text:
      return &m_rec.button3Shown;
    default:
      return &m_rec.button1Shown;
  }
}

void CAlert::setIcon(iconType icon) { m_rec.icon = icon; }

void CAlert::setBeep(bool beep) { m_rec.beep = beep ? 1 : 0; }

void CAlert::setTitle(BTText* text, textOwn own) { replaceText(kTitleText, text, own); }
void CAlert::setTitle(StrIDS id) { replaceText(kTitleText, BTTextNewFromID(id), kAlertOwnsText); }
void CAlert::setTitle(const CEStr& text) { replaceText(kTitleText, textFromEStr(text), kAlertOwnsText); }

void CAlert::setMessage(BTText* text, textOwn own) { replaceText(kMessageText, text, own); }
void CAlert::setMessage(StrIDS id) { replaceText(kMessageText, BTTextNewFromID(id), kAlertOwnsText); }
void CAlert::setMessage(const CEStr& text) { replaceText(kMessageText, textFromEStr(text), kAlertOwnsText); }

void CAlert::setButton(int32_t n) { setButton(n, nullptr, kCallerOwnsText); }

void CAlert::setButton(int32_t n, BTText* text, textOwn own) {
  *buttonShown(n) = 1;
  // A null text still replaces the earlier one, so calling setButton(2) after giving button 2 a
  // text returns it to the host's default text.
  replaceText(buttonSlot(n), text, own);
}

void CAlert::setButton(int32_t n, StrIDS id) { setButton(n, BTTextNewFromID(id), kAlertOwnsText); }
void CAlert::setButton(int32_t n, const CEStr& text) { setButton(n, textFromEStr(text), kAlertOwnsText); }

void CAlert::setCheckBox(bool value) { setCheckBox(nullptr, value, kCallerOwnsText); }

void CAlert::setCheckBox(BTText* text, bool value, textOwn own) {
  m_rec.checkBoxShown = 1;
  m_rec.checkBoxValue = value ? 1 : 0;
  replaceText(kCheckBoxText, text, own);
}

void CAlert::setCheckBox(StrIDS id, bool value) { setCheckBox(BTTextNewFromID(id), value, kAlertOwnsText); }
void CAlert::setCheckBox(const CEStr& text, bool value) {
  setCheckBox(textFromEStr(text), value, kAlertOwnsText);
}

bool CAlert::getCheckBox() const { return m_rec.checkBoxValue != 0; }

int32_t CAlert::execute(const CHXDoc& viewerDoc) {
  m_rec.size = sizeof(HostAlertRec);  // also after a clear
  m_rec.viewerDoc = viewerDoc.get();
  // The default title becomes an owned text of this alert and stays in the record, so a second
  // execute finds a title and does not build it again.
  if (!m_rec.title && fDefaultTitle != 0) setTitle(fDefaultTitle);
  int32_t answer = 0;
  HostAlertRec* rec = &m_rec;
  if (!inHostFrame([&] { answer = VellViewShowAlert(rec); })) return 0;
  return answer;
}

// When the lookup fails, the viewer document is made from null and the alert is still attempted.
int32_t CAlert::execute(const CPDDoc& doc) { return execute(CHXDoc(iHXDocFromPDDoc(doc))); }

BTText* CAlert::BTTextNewFromID(StrIDS id) {
  if (id < 1) return nullptr;
  BTText* text = nullptr;
  try {
    // The text is returned only if both creating and filling it succeeded. After a raise between
    // the two, the half-made text falls through to destroyText, which also accepts null.
    if (inHostFrame([&] {
          text = BTTextNew();
          miGetBTText(id, text);
        }))
      return text;
  } catch (...) {
  }
  destroyText(text);
  return nullptr;
}

HXDoc* CAlert::iHXDocFromPDDoc(const CPDDoc& doc) {
  HXDoc* hx = nullptr;
  PDDoc* pd = doc.get();
  if (!inHostFrame([&] { hx = VellViewDocFromPDDoc(pd); })) return nullptr;
  return hx;
}

int32_t CAlert::GetSavedReturnValue(const char* key) {
  if (!key) return 0;
  int32_t value = 0;
  if (!inHostFrame([&] { value = VellViewGetSavedAlertAnswer(key); })) return 0;
  return value;
}

void CAlert::SetSavedReturnValue(const char* key, int32_t value) {
  if (!key) return;
  inHostFrame([&] { VellViewSetSavedAlertAnswer(key, value); });
}

void CAlert::Message(const CHXDoc& viewerDoc, BTText* text, const char* key, iconType icon, bool beep,
                     textOwn own) {
  CAlert alert;
  // Taken first, so that an owned text goes with the alert even when nothing is shown.
  alert.setMessage(text, own);
  // Only a saved 1 suppresses the message; 0, which also stands for a failed lookup, lets it
  // appear.
  if (key && GetSavedReturnValue(key) == 1) return;
  alert.setIcon(icon);
  alert.setBeep(beep);
  alert.setButton(1);
  if (key) alert.setCheckBox(false);
  alert.execute(viewerDoc);
  // The check box is read from the record after the host has had it. It started unchecked, so a 1
  // here means that it was ticked while the alert was up.
  if (key && alert.getCheckBox()) SetSavedReturnValue(key, 1);
}

void CAlert::Message(const CHXDoc& viewerDoc, StrIDS id, const char* key, iconType icon, bool beep) {
  Message(viewerDoc, BTTextNewFromID(id), key, icon, beep, kAlertOwnsText);
}

void CAlert::Message(const CHXDoc& viewerDoc, const CEStr& text, const char* key, iconType icon, bool beep) {
  Message(viewerDoc, textFromEStr(text), key, icon, beep, kAlertOwnsText);
}

bool CAlert::Confirm(const CHXDoc& viewerDoc, BTText* text, const char* key, iconType icon, bool beep,
                     textOwn own) {
  CAlert alert;
  // Taken before the saved answer is looked up, so the early returns below also release an owned
  // text through the alert's destructor.
  alert.setMessage(text, own);
  if (key) {
    // A remembered answer is given again, "no" as well as "yes".
    int32_t saved = GetSavedReturnValue(key);
    if (saved == 1) return true;
    if (saved == 2) return false;
  }
  alert.setButton(1);
  alert.setButton(2);
  alert.setIcon(icon);
  alert.setBeep(beep);
  if (key) alert.setCheckBox(false);
  int32_t pressed = alert.execute(viewerDoc);
  // A failed alert answers 0, which must not be remembered: with the box ticked, pressing button 2
  // saves 2, and the next call returns false without asking.
  if (key && alert.getCheckBox() && (pressed == 1 || pressed == 2)) SetSavedReturnValue(key, pressed);
  return pressed == 1;
}

bool CAlert::Confirm(const CHXDoc& viewerDoc, StrIDS id, const char* key, iconType icon, bool beep) {
  return Confirm(viewerDoc, BTTextNewFromID(id), key, icon, beep, kAlertOwnsText);
}

bool CAlert::Confirm(const CHXDoc& viewerDoc, const CEStr& text, const char* key, iconType icon, bool beep) {
  return Confirm(viewerDoc, textFromEStr(text), key, icon, beep, kAlertOwnsText);
}

// ---- the plain alert calls ----

int32_t miHXAlertEx(const CHXDoc& viewerDoc, CAlert::iconType icon, int32_t kind, BTText* message, BTText* button1,
                    BTText* button2, BTText* button3, bool beep) {
  // The record is local and borrows all its texts, so the caller must keep them alive during the
  // call and destroy them afterwards.
  HostAlertRec rec;
  std::memset(&rec, 0, sizeof rec);
  rec.size = sizeof rec;
  rec.viewerDoc = viewerDoc.get();
  rec.icon = icon;
  rec.message = message;
  rec.beep = beep ? 1 : 0;
  rec.button1Text = button1;
  rec.button2Text = button2;
  rec.button3Text = button3;
  rec.kind = static_cast<uint16_t>(kind);
  int32_t r = 0;
  HostAlertRec* p = &rec;
  if (!inHostFrame([&] { r = VellViewShowAlert(p); })) r = 0;
  // Button positions become answers that mean the same for every kind. Pressing button 2 gives 2
  // (Cancel) for kind 2 but 4 (No) for kind 3, and with kind 4 Cancel is button 3, so 3 becomes 2.
  switch (kind) {
    case 1:
      return r == 1 ? 1 : 0;
    case 2:
      return r == 1 ? 1 : r == 2 ? 2 : 0;
    case 3:
      return r == 1 ? 3 : r == 2 ? 4 : 0;
    case 4:
      return r == 1 ? 3 : r == 2 ? 4 : r == 3 ? 2 : 0;
    default:
      return 0;
  }
}

int32_t miHXAlert(const CHXDoc& viewerDoc, CAlert::iconType icon, int32_t kind, BTText* message, bool beep) {
  return miHXAlertEx(viewerDoc, icon, kind, message, nullptr, nullptr, nullptr, beep);
}

int32_t miHXAlertCode(const CHXDoc& viewerDoc, CAlert::iconType icon, int32_t kind, StrIDS id, BTText* extra,
                      bool beep) {
  BTText* text = nullptr;
  bool ok = false;
  try {
    ok = inHostFrame([&] {
      text = BTTextNew();
      miGetBTText(id, text);
      // The key's text carries a "%s" for the extra part.
      if (extra) BTTextReplaceBytes(text, "%s", extra);
    });
  } catch (...) {
    ok = false;
  }
  // A text that could not be completed is not shown at all; the answer is then 0, and the partial
  // text is still destroyed below.
  int32_t r = ok ? miHXAlertEx(viewerDoc, icon, kind, text, nullptr, nullptr, nullptr, beep) : 0;
  destroyText(text);
  return r;
}

int32_t miHXAlertChar(const CHXDoc& viewerDoc, CAlert::iconType icon, int32_t kind, const char* bytes, bool beep) {
  BTText* text = textFromUIBytes(bytes);
  if (!text) return 0;
  int32_t r = miHXAlert(viewerDoc, icon, kind, text, beep);
  destroyText(text);
  return r;
}

int32_t miHXAlertCodeEx(const CHXDoc& viewerDoc, CAlert::iconType icon, int32_t kind, StrIDS id,
                        const char* extraBytes, bool beep) {
  BTText* extra = textFromUIBytes(extraBytes);
  // Null bytes mean that there is no extra part, but bytes that fail to convert end the call,
  // since the alert would otherwise show a bare "%s".
  if (extraBytes && !extra) return 0;
  int32_t r = miHXAlertCode(viewerDoc, icon, kind, id, extra, beep);
  destroyText(extra);
  return r;
}
