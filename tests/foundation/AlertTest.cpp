/*
 * Exercises the alert class and the plain alert functions against a host that records what it is
 * asked to show and answers with a button and a check box value set beforehand. A typical test
 * sets the answer, makes the call, then compares the result with the alert's record and the
 * recorded alerts. Ownership is checked by counting live host texts before and after, so a leaked
 * text shows as a changed count. Failures come from a raise injected into a numbered slot of a
 * host table, and the calls that return something must turn it into 0 or null.
 */
#include <string>
#include <type_traits>

#include "StartupSupport.h"
#include "foundation/CAlert.h"
#include "foundation/miEStr.h"
#include "hft/BTExtra.h"
#include "host/support/HostSupport.h"

namespace {

// Every test begins with no recorded alerts, an answer of button 1 with the box unchecked, and no
// default title, so indexes into shown() count from the test's own first alert.
class AlertTest : public qormtest::StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    host::clearAlerts();
    host::setAlertAnswer(1, 0);
    CAlert::fDefaultTitle = 0;
  }
  void TearDown() override {
    // The default title is static and outlives the alert objects; a value left here would give a
    // title to alerts in later tests that expect none.
    CAlert::fDefaultTitle = 0;
    StartupTest::TearDown();
  }
  static const std::vector<host::RecordedAlert>& shown() { return host::recordedAlerts(); }
  // The text the host holds for a key, as UTF-8. The temporary host text is destroyed before
  // returning, so a call between two liveTexts() readings doesn't disturb the count.
  static std::string keyText(StrIDS id) {
    BTText* t = host::text::make();
    miGetBTText(id, t);
    std::string s = host::text::toUTF8(host::text::units(t));
    host::text::destroy(t);
    return s;
  }
  // The address of a plain int used as a document handle. It serves for comparing identity only
  // and must not be read through as a document.
  HXDoc* hx() { return reinterpret_cast<HXDoc*>(&hxStorage_); }
  int hxStorage_ = 0;
};

// Two alerts would destroy the same owned texts.
static_assert(!std::is_copy_constructible_v<CAlert> && !std::is_copy_assignable_v<CAlert>);

TEST_F(AlertTest, RecordStartsSizedAndClearZeroesIt) {
  CAlert a;
  EXPECT_EQ(a.record().size, sizeof(HostAlertRec));
  EXPECT_EQ(a.record().message, nullptr);
  a.setIcon(CAlert::kNoteIcon);
  a.setBeep(true);
  EXPECT_EQ(a.record().icon, 3u);
  EXPECT_EQ(a.record().beep, 1);
  a.clear();
  // A cleared record is not the same as a new one: the constructor fills in the size, while
  // clear() zeroes that too.
  EXPECT_EQ(a.record().size, 0u);
  EXPECT_EQ(a.record().icon, 0u);
  // Still shows after a clear.
  host::setAlertAnswer(2, 0);
  EXPECT_EQ(a.execute(CHXDoc(hx())), 2);
  ASSERT_EQ(shown().size(), 1u);
  // The document comes from the argument of execute(), not from anything kept in the alert, so
  // clearing beforehand can't lose it.
  EXPECT_EQ(shown()[0].viewerDoc, hx());
}

TEST_F(AlertTest, OwnedTextsGoAndCallerTextsStay) {
  // The baseline for the counts below, which are given relative to it: "mine" accounts for one of
  // them until it is destroyed.
  long texts = host::liveTexts();
  BTText* mine = host::text::make(u"mine");
  {
    CAlert a;
    a.setMessage(host::text::make(u"owned"), CAlert::kAlertOwnsText);
    // Two more than the baseline: "mine" and the owned message.
    EXPECT_EQ(host::liveTexts(), texts + 2);
    a.setMessage(host::text::make(u"owned 2"), CAlert::kAlertOwnsText);  // replaces: the first goes
    EXPECT_EQ(host::liveTexts(), texts + 2);
    a.setMessage(mine, CAlert::kCallerOwnsText);  // the owned one goes, mine stays
    EXPECT_EQ(host::liveTexts(), texts + 1);
    a.setTitle(host::text::make(u"title"), CAlert::kAlertOwnsText);
    a.setButton(2, host::text::make(u"b2"), CAlert::kAlertOwnsText);
    a.setCheckBox(host::text::make(u"cb"), true, CAlert::kAlertOwnsText);
    // Four: "mine", the title, the text of button 2 and the text of the check box.
    EXPECT_EQ(host::liveTexts(), texts + 4);
    a.setButton(2);  // the default text: the owned one goes
    EXPECT_EQ(host::liveTexts(), texts + 3);
    EXPECT_EQ(a.record().button2Text, nullptr);
    // Asking for the default text still shows the button; only its text pointer is null.
    EXPECT_EQ(a.record().button2Shown, 1);
    a.setTitle(IDS_ErrFail);
    a.setMessage(IDS_ErrMemory);
    // The key's title replaces an owned title, which leaves the count at 3; the key's message
    // replaces "mine", which is not destroyed, and so adds one.
    EXPECT_EQ(host::liveTexts(), texts + 4);
  }  // the destructor clears
  EXPECT_EQ(host::liveTexts(), texts + 1);
  EXPECT_EQ(host::text::units(mine), u"mine");
  host::text::destroy(mine);

  // A raise while destroying stops the destroying but never leaves the alert.
  BTText* m = host::text::make(u"m");
  BTText* t = host::text::make(u"t");
  {
    CAlert a;
    a.setMessage(m, CAlert::kAlertOwnsText);
    a.setTitle(t, CAlert::kAlertOwnsText);
    // Makes the host call that destroys a text raise, so that clear() is interrupted at its first
    // owned text.
    host::injectRaise("BTExtra", 12, 0x61);
    a.clear();
    host::clearInjections();
    // The record is emptied even though the text was not destroyed, so the destructor has no
    // pointer left to destroy a second time.
    EXPECT_EQ(a.record().message, nullptr);
  }
  // Both stayed with the host: the first destroy raised and the second was not tried.
  EXPECT_TRUE(host::text::isLive(m));
  EXPECT_TRUE(host::text::isLive(t));
  // The alert has let go of both, so they are destroyed by hand here to bring the count back to
  // the baseline.
  host::text::destroy(m);
  host::text::destroy(t);
  EXPECT_EQ(host::liveTexts(), texts);
}

// Ownership is noted for each place separately, so letting go of one place has to look whether
// another still holds the same pointer.
TEST_F(AlertTest, OneTextInTwoPlacesIsDestroyedOnce) {
  long texts = host::liveTexts();
  {
    CAlert a;
    BTText* t = host::text::make(u"twice");
    a.setMessage(t, CAlert::kAlertOwnsText);
    a.setTitle(t, CAlert::kAlertOwnsText);
    a.setMessage(IDS_ErrFail);  // the title still holds it
    EXPECT_TRUE(host::text::isLive(t));
  }
  // When the alert goes, the title is the last holder, and the text goes with it.
  EXPECT_EQ(host::liveTexts(), texts);
}

TEST_F(AlertTest, ButtonsCheckBoxAndTexts) {
  CAlert a;
  a.setButton(7);  // any other number means button 1
  EXPECT_EQ(a.record().button1Shown, 1);
  EXPECT_EQ(a.record().button2Shown, 0);
  EXPECT_EQ(a.record().button3Shown, 0);
  a.setButton(3, IDS_ErrFail);
  EXPECT_EQ(a.record().button3Shown, 1);
  ASSERT_NE(a.record().button3Text, nullptr);
  EXPECT_EQ(host::text::toUTF8(host::text::units(a.record().button3Text)), "Fail");
  // The overload with only a bool shows the box and sets its value without giving it a text.
  a.setCheckBox(true);
  EXPECT_TRUE(a.getCheckBox());
  EXPECT_EQ(a.record().checkBoxShown, 1);
  a.setCheckBox(IDS_ErrFail, false);
  EXPECT_FALSE(a.getCheckBox());

  CEStr e(EStrNew("from estr", kESEncPDFDoc));
  // The four calls share one CEStr. Each makes its own host text from it, which the alert owns, as
  // the ownership check below shows for the message.
  a.setMessage(e);
  a.setTitle(e);
  a.setButton(2, e);
  a.setCheckBox(e, true);
  ASSERT_NE(a.record().message, nullptr);
  EXPECT_EQ(host::text::units(a.record().message), u"from estr");
  EXPECT_EQ(a.ownership(CAlert::kMessageText), CAlert::kAlertOwnsText);

  // Zero and negative keys give no text at all, rather than an empty one.
  EXPECT_EQ(CAlert::BTTextNewFromID(0), nullptr);
  EXPECT_EQ(CAlert::BTTextNewFromID(-3), nullptr);
  BTText* t = CAlert::BTTextNewFromID(IDS_ErrMemory);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(host::text::toUTF8(host::text::units(t)), keyText(IDS_ErrMemory));
  host::text::destroy(t);
  // A raise while the key's text is being fetched is caught and comes back as null, so callers
  // must be ready for null even with a good key.
  host::injectRaise("BTExtra", 15, 0x62);
  EXPECT_EQ(CAlert::BTTextNewFromID(IDS_ErrMemory), nullptr);
  host::clearInjections();
}

TEST_F(AlertTest, ExecuteShowsAndAnswers) {
  CAlert a;
  a.setMessage(IDS_ErrMemory);
  a.setButton(1);
  a.setIcon(CAlert::kErrorIcon);
  host::setAlertAnswer(3, 0);
  EXPECT_EQ(a.execute(CHXDoc(hx())), 3);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].message, keyText(IDS_ErrMemory));
  // Neither the alert nor fDefaultTitle gives a title, so the host sees an empty one.
  EXPECT_EQ(shown()[0].title, "");

  // Set after the alert was constructed and still used: the default title is read when the alert
  // is shown, not when it is made.
  CAlert::fDefaultTitle = IDS_ErrFail;
  a.execute(CHXDoc(hx()));
  ASSERT_EQ(shown().size(), 2u);
  EXPECT_EQ(shown()[1].title, "Fail");

  host::injectRaise("VellView", 370, 0x63);
  // Buttons are numbered from 1, so 0 can't be mistaken for an answer; it means the alert could
  // not be shown.
  EXPECT_EQ(a.execute(CHXDoc(hx())), 0);
  host::clearInjections();

  int pd = 0;
  // Tells the host which viewer document belongs to this PDDoc. Both are addresses of local ints
  // and are only compared.
  host::setViewerDoc(reinterpret_cast<PDDoc*>(&pd), hx());
  EXPECT_EQ(CAlert::iHXDocFromPDDoc(CPDDoc(reinterpret_cast<PDDoc*>(&pd))), hx());
  host::setAlertAnswer(1, 0);
  EXPECT_EQ(a.execute(CPDDoc(reinterpret_cast<PDDoc*>(&pd))), 1);
  // The CPDDoc overload of execute() finds the viewer document first; the host must receive that
  // one.
  EXPECT_EQ(shown().back().viewerDoc, hx());
  // Fails the lookup of the viewer document, which answers null instead of passing the raise on.
  host::injectRaise("VellView", 358, 0x64);
  EXPECT_EQ(CAlert::iHXDocFromPDDoc(CPDDoc(reinterpret_cast<PDDoc*>(&pd))), nullptr);
  host::clearInjections();
}

TEST_F(AlertTest, SavedAnswers) {
  // Without a key, or for a key never saved, the value is 0, the same as "nothing remembered".
  EXPECT_EQ(CAlert::GetSavedReturnValue(nullptr), 0);
  EXPECT_EQ(CAlert::GetSavedReturnValue("k"), 0);
  CAlert::SetSavedReturnValue("k", 5);
  EXPECT_EQ(CAlert::GetSavedReturnValue("k"), 5);
  long calls = host::callCount("VellView", 371);
  CAlert::SetSavedReturnValue(nullptr, 5);
  // A null key is dropped before the host is asked: the call count of the saving slot doesn't
  // move.
  EXPECT_EQ(host::callCount("VellView", 371), calls);
  host::injectRaise("VellView", 372, 0x65);
  // The 5 is still stored under "k", but a read that raises reports 0.
  EXPECT_EQ(CAlert::GetSavedReturnValue("k"), 0);
  host::clearInjections();
}

// Message() remembers only whether to stay quiet: a checked box saves 1 under the key, and a saved
// 1 suppresses the alert from then on.
TEST_F(AlertTest, MessageRemembersTheCheckBox) {
  CHXDoc doc(hx());
  // No key: one button, no check box.
  CAlert::Message(doc, IDS_ErrMemory, nullptr, CAlert::kWarningIcon, true);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_TRUE(shown()[0].buttonShown[0]);
  EXPECT_FALSE(shown()[0].buttonShown[1]);
  EXPECT_FALSE(shown()[0].checkBoxShown);
  EXPECT_TRUE(shown()[0].beep);
  EXPECT_EQ(shown()[0].icon, 1u);

  // With a key: an unchecked box; the user checks it and the answer is kept.
  host::setAlertAnswer(1, 1);
  CAlert::Message(doc, IDS_ErrMemory, "msg", CAlert::kWarningIcon, false);
  ASSERT_EQ(shown().size(), 2u);
  EXPECT_TRUE(shown()[1].checkBoxShown);
  // The box must start unchecked; the 1 set above is what the host answers, not what it was given
  // to show.
  EXPECT_EQ(shown()[1].checkBoxValue, 0);
  EXPECT_EQ(host::support::savedAlertAnswer("msg"), 1);
  // Under a saved 1 nothing is shown, and an owned text still goes.
  long texts = host::liveTexts();
  CAlert::Message(doc, host::text::make(u"x"), "msg", CAlert::kWarningIcon, false, CAlert::kAlertOwnsText);
  EXPECT_EQ(shown().size(), 2u);
  // The early return for a saved answer has to destroy the text as well, because the caller handed
  // it over and won't do so.
  EXPECT_EQ(host::liveTexts(), texts);
  // An unchecked box saves nothing.
  host::setAlertAnswer(1, 0);
  CAlert::Message(doc, IDS_ErrMemory, "other", CAlert::kWarningIcon, false);
  // 0 means nothing was remembered, so the next message under this key would be shown.
  EXPECT_EQ(host::support::savedAlertAnswer("other"), 0);
  // A caller-owned text stays the caller's.
  BTText* mine = host::text::make(u"mine");
  CAlert::Message(doc, mine, nullptr, CAlert::kNoIcon, false, CAlert::kCallerOwnsText);
  EXPECT_EQ(shown().back().message, "mine");
  // Right only because Message() left this text alone; had it taken ownership, this would destroy
  // it twice.
  host::text::destroy(mine);
  CEStr e(EStrNew("estr text", kESEncPDFDoc));
  CAlert::Message(doc, e, nullptr, CAlert::kNoIcon, false);
  EXPECT_EQ(shown().back().message, "estr text");
}

// Confirm() saves the number of the button pressed, so 1 is a remembered yes, 2 a remembered no
// and 0 no memory. Saving a plain 1 for "box checked" would turn a remembered no into a yes.
TEST_F(AlertTest, ConfirmRemembersTheAnswerGiven) {
  CHXDoc doc(hx());
  // Button 2 with the box checked: false, and "no" is remembered as no.
  host::setAlertAnswer(2, 1);
  EXPECT_FALSE(CAlert::Confirm(doc, IDS_ErrFail, "c", CAlert::kQuestionIcon, false));
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_TRUE(shown()[0].buttonShown[0]);
  EXPECT_TRUE(shown()[0].buttonShown[1]);
  EXPECT_TRUE(shown()[0].checkBoxShown);
  EXPECT_EQ(host::support::savedAlertAnswer("c"), 2);
  // The host would now say yes, so a false below can only come from the saved 2.
  host::setAlertAnswer(1, 0);
  EXPECT_FALSE(CAlert::Confirm(doc, IDS_ErrFail, "c", CAlert::kQuestionIcon, false));
  EXPECT_EQ(shown().size(), 1u);  // not asked again

  // Button 1 with the box checked: true, remembered as yes.
  host::setAlertAnswer(1, 1);
  EXPECT_TRUE(CAlert::Confirm(doc, IDS_ErrFail, "d", CAlert::kQuestionIcon, false));
  EXPECT_EQ(host::support::savedAlertAnswer("d"), 1);
  EXPECT_TRUE(CAlert::Confirm(doc, IDS_ErrFail, "d", CAlert::kQuestionIcon, false));
  // One alert for "c" and one for "d"; the second call for each was answered from memory.
  EXPECT_EQ(shown().size(), 2u);

  // Unchecked: nothing kept, asked every time.
  host::setAlertAnswer(1, 0);
  EXPECT_TRUE(CAlert::Confirm(doc, IDS_ErrFail, "e", CAlert::kQuestionIcon, false));
  EXPECT_TRUE(CAlert::Confirm(doc, IDS_ErrFail, "e", CAlert::kQuestionIcon, false));
  EXPECT_EQ(shown().size(), 4u);
  EXPECT_EQ(host::support::savedAlertAnswer("e"), 0);

  // No key: no check box. A failing host answers false.
  EXPECT_TRUE(CAlert::Confirm(doc, IDS_ErrFail, nullptr, CAlert::kQuestionIcon, false));
  EXPECT_FALSE(shown().back().checkBoxShown);
  host::injectRaise("VellView", 370, 0x66);
  // The box is set as checked so that saving an answer after the failure would show up in the
  // check on "f" below.
  host::setAlertAnswer(1, 1);
  EXPECT_FALSE(CAlert::Confirm(doc, IDS_ErrFail, "f", CAlert::kQuestionIcon, false));
  host::clearInjections();
  EXPECT_EQ(host::support::savedAlertAnswer("f"), 0);
  CEStr e(EStrNew("sure?", kESEncPDFDoc));
  EXPECT_TRUE(CAlert::Confirm(doc, e, nullptr, CAlert::kQuestionIcon, false));
  EXPECT_EQ(shown().back().message, "sure?");
}

TEST_F(AlertTest, PlainAlertCalls) {
  CHXDoc doc(hx());
  // Each row gives the kind of alert, the button pressed and the expected result. The result
  // depends on both: button 1 gives 1 for kinds 1 and 2 but 3 for kinds 3 and 4, and button 3
  // gives 2 for kind 4 only. Buttons a kind doesn't have, and kinds outside 1 to 4, give 0.
  struct Case {
    int32_t kind, answer, result;
  } cases[] = {
      {1, 1, 1}, {1, 2, 0}, {1, 3, 0}, {2, 1, 1}, {2, 2, 2}, {2, 3, 0}, {3, 1, 3}, {3, 2, 4},
      {3, 3, 0}, {4, 1, 3}, {4, 2, 4}, {4, 3, 2}, {0, 1, 0}, {5, 1, 0}, {-1, 2, 0},
  };
  BTText* msg = host::text::make(u"plain");
  for (const Case& c : cases) {
    host::setAlertAnswer(c.answer, 0);
    EXPECT_EQ(miHXAlert(doc, CAlert::kNoteIcon, c.kind, msg, true), c.result) << c.kind << "/" << c.answer;
    // The kind reaches the host as 16 bits even when it is out of range: -1 arrives as 65535.
    EXPECT_EQ(shown().back().kind, static_cast<uint16_t>(c.kind));
  }
  host::injectRaise("VellView", 370, 0x67);
  EXPECT_EQ(miHXAlert(doc, CAlert::kNoteIcon, 1, msg, true), 0);
  host::clearInjections();

  host::clearAlerts();
  BTText* b1 = host::text::make(u"Go");
  host::setAlertAnswer(1, 0);
  EXPECT_EQ(miHXAlertEx(doc, CAlert::kNoteIcon, 2, msg, b1, nullptr, nullptr, false), 1);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].buttonText[0], "Go");
  // The custom text is passed on without marking the button as shown; the kind is what the host is
  // given to choose buttons by.
  EXPECT_FALSE(shown()[0].buttonShown[0]);
  EXPECT_EQ(shown()[0].title, "");
  EXPECT_FALSE(shown()[0].checkBoxShown);
  EXPECT_EQ(shown()[0].message, "plain");
  host::text::destroy(b1);
  host::text::destroy(msg);

  // Taken after b1 and msg are gone, so that the final count covers only texts the calls below
  // make for themselves.
  long texts = host::liveTexts();
  EXPECT_EQ(miHXAlertCode(doc, CAlert::kErrorIcon, 1, IDS_ErrMemory, nullptr, false), 1);
  EXPECT_EQ(shown().back().message, keyText(IDS_ErrMemory));
  BTText* extra = host::text::make(u"EXTRA");
  EXPECT_EQ(miHXAlertCode(doc, CAlert::kErrorIcon, 1, IDS_ErrMemory, extra, false), 1);
  EXPECT_EQ(shown().back().message, keyText(IDS_ErrMemory));  // no "%s" in it: nothing is added
  host::text::destroy(extra);
  EXPECT_EQ(miHXAlertChar(doc, CAlert::kErrorIcon, 1, "caf\xe9", false), 1);
  // The byte E9 is read in the host's encoding as e with an acute accent, which is C3 A9 in UTF-8.
  EXPECT_EQ(shown().back().message, "caf\xc3\xa9");
  EXPECT_EQ(miHXAlertCodeEx(doc, CAlert::kErrorIcon, 1, IDS_ErrFail, "x", false), 1);
  EXPECT_EQ(shown().back().message, "Fail");
  // A null string shows nothing and gives 0, though the host would answer button 1.
  EXPECT_EQ(miHXAlertChar(doc, CAlert::kErrorIcon, 1, nullptr, false), 0);
  host::injectRaise("BTExtra", 3, 0x68);
  EXPECT_EQ(miHXAlertCode(doc, CAlert::kErrorIcon, 1, IDS_ErrMemory, nullptr, false), 0);
  host::clearInjections();
  host::injectRaise("BTExtra", 6, 0x69);
  EXPECT_EQ(miHXAlertChar(doc, CAlert::kErrorIcon, 1, "x", false), 0);
  host::clearInjections();
  // The temporary texts are gone after the successful calls and after the ones that failed
  // halfway.
  EXPECT_EQ(host::liveTexts(), texts);
}

// The extra part replaces the "%s" of the key's text through the host's
// pattern replacement; without one the text is shown as it stands.
struct PatternCall {
  // Static because a host table slot holds a bare function pointer, which can't carry an object
  // along.
  static inline BTTextReplaceBytes_t original = nullptr;
  static inline std::vector<std::string> patterns;
  static inline std::vector<std::string> replacements;
  static void record(BTText* text, const char* pattern, const BTText* replacement) {
    patterns.push_back(pattern ? pattern : "<null>");
    replacements.push_back(replacement ? host::text::toUTF8(host::text::units(replacement)) : "<null>");
    // Passes the call on so that the replacement still takes place and the alert behaves as it
    // would without the recorder.
    original(text, pattern, replacement);
  }
};

TEST_F(AlertTest, CodeAlertFillsThePlaceholderWithTheExtraText) {
  // Must be read before the slot is overwritten; afterwards it would yield record() itself, which
  // would then call itself without end.
  PatternCall::original = reinterpret_cast<BTTextReplaceBytes_t>(host::table("BTExtra")[BTTextReplaceBytes_SEL]);
  PatternCall::patterns.clear();
  PatternCall::replacements.clear();
  host::setSlotProc("BTExtra", BTTextReplaceBytes_SEL, reinterpret_cast<HostProc>(&PatternCall::record));
  CHXDoc doc(hx());
  long texts = host::liveTexts();

  EXPECT_EQ(miHXAlertCode(doc, CAlert::kErrorIcon, 1, IDS_ErrMemory, nullptr, false), 1);
  // Without an extra text the replacement is not even attempted.
  EXPECT_TRUE(PatternCall::patterns.empty());

  BTText* extra = host::text::make(u"EXTRA");
  EXPECT_EQ(miHXAlertCode(doc, CAlert::kErrorIcon, 2, IDS_ErrMemory, extra, false), 1);
  ASSERT_EQ(PatternCall::patterns.size(), 1u);
  EXPECT_EQ(PatternCall::patterns[0], "%s");
  EXPECT_EQ(PatternCall::replacements[0], "EXTRA");
  // The replacement works on the text fetched for the key, so the caller may use its own again.
  EXPECT_EQ(host::text::units(extra), u"EXTRA");  // the caller's text is untouched
  host::text::destroy(extra);

  EXPECT_EQ(miHXAlertCodeEx(doc, CAlert::kErrorIcon, 1, IDS_ErrFail, "more", false), 1);
  ASSERT_EQ(PatternCall::patterns.size(), 2u);
  EXPECT_EQ(PatternCall::replacements[1], "more");

  // A raise in the replacement shows nothing and answers 0.
  host::injectRaise("BTExtra", BTTextReplaceBytes_SEL, 0x6A);
  // Failure is judged by the number of alerts, since a returned 0 alone wouldn't prove that
  // nothing was shown.
  size_t before = shown().size();
  EXPECT_EQ(miHXAlertCodeEx(doc, CAlert::kErrorIcon, 1, IDS_ErrFail, "more", false), 0);
  EXPECT_EQ(shown().size(), before);
  host::clearInjections();
  EXPECT_EQ(host::liveTexts(), texts);
}

}  // namespace
