// Texts, sizing and lists of toolkit objects.
#include "ExtrasTestSupport.h"
#include "extras/uxkUtils.h"
#include "host/startup/StartupHost.h"
#include "host/uxk/HostUxk.h"

namespace {

using host::uxk::ItemSpec;

// Drives the UXKUtils helpers against the host's own dialog toolkit and reads the result back
// through the host's inspection calls rather than through the helpers alone. A test builds one
// dialog, keeps it in dialog_, wraps its items in IUXKItem and lets TearDown destroy the dialog.
// The counts of live toolkit objects are then compared with zero, so a helper that leaves an
// object or port behind fails its test even when its result was right. Texts and extended strings
// made or received in a test belong to that test and are released before it ends.
class Utilities : public qormtest::ExtrasTest {
 protected:
  // The base set-up comes first because it prepares the host; the suite state is then reset, and
  // reset again in TearDown, so that no test starts from what another one left.
  void SetUp() override {
    ExtrasTest::SetUp();
    UXKSuitesResetState();
  }
  // The order matters: the dialog has to go before the live counts are read, since its own items
  // and entries would otherwise be counted as leaks. The base class runs last and makes its own
  // balance checks on paths, files and streams.
  void TearDown() override {
    if (dialog_) host::uxk::destroyDialog(dialog_);
    EXPECT_EQ(host::uxk::misuses(), 0);
    for (const char* kind : {"dialog", "item", "entry", "list", "drawer", "hierarchy list", "list entry", "node"})
      EXPECT_EQ(host::uxk::live(kind), 0) << kind;
    EXPECT_EQ(host::uxk::openPorts(), 0);
    UXKSuitesResetState();
    ExtrasTest::TearDown();
  }
  // Overwrites dialog_ without destroying an earlier dialog, so a test may build one dialog at
  // most; a second would be left alive and fail the "dialog" count in TearDown.
  IUXKItem make(std::vector<ItemSpec> items, int32_t id) {
    dialog_ = host::uxk::makeDialog(0, items, nullptr, nullptr);
    return IUXKItem{host::uxk::itemById(dialog_, id)};
  }
  static std::string utf8(const std::u16string& s) { return host::text::toUTF8(s); }
  _Opaque_UXKDialog* dialog_ = nullptr;
};

TEST_F(Utilities, TextsRoundTrip) {
  IUXKItem item = make({{1, "UXK Static Text", {0, 0, 60, 12}}}, 1);
  BTText* t = host::text::make(u"Caf\u00e9 \u4e2d");
  // The text mixes an accented Latin letter with a Chinese character, so a conversion through a
  // one-byte encoding on the way in or out would show.
  UXKUtils::SetBTText(item, t);
  EXPECT_EQ(host::uxk::textOf(item.fRef), u"Caf\u00e9 \u4e2d");
  // This form returns a new text that the caller has to destroy; the two-argument form used below
  // fills a text the caller already has.
  BTText* back = UXKUtils::GetBTText(item);
  EXPECT_EQ(host::text::units(back), u"Caf\u00e9 \u4e2d");
  host::text::destroy(back);
  // A null text is accepted and empties the item, which also sets up the zero-length read that
  // follows.
  UXKUtils::SetBTText(item, nullptr);
  EXPECT_EQ(host::uxk::textOf(item.fRef), u"");
  // Length 0: the text is emptied and nothing is allocated.
  long blocks = host::liveBlocks();
  // Here t still holds the first string, so finding it empty proves that it was overwritten and
  // not just skipped because the item had no text.
  UXKUtils::GetBTText(item, t);
  EXPECT_EQ(host::text::units(t), u"");
  EXPECT_EQ(host::liveBlocks(), blocks);
  IUXKDialog d{dialog_};
  host::text::setUnits(t, u"Title \u00e9");
  UXKUtils::SetBTText(d, t);
  BTText* title = host::text::make();
  UXKUtils::GetBTText(d, title);
  EXPECT_EQ(host::text::units(title), u"Title \u00e9");
  host::text::destroy(title);
  host::text::destroy(t);
  // From a string key, and nothing for a null object.
  host::plantUIString("IDS_ErrFail", "Key text");
  UXKUtils::SetItemText(item, IDS_ErrFail);
  EXPECT_EQ(host::uxk::textOf(item.fRef), u"Key text");
  UXKUtils::SetItemText(IUXKItem{}, IDS_ErrFail);
  UXKUtils::SetDialogText(IUXKDialog{}, IDS_ErrFail);
  // The returned string is owned by the test, which refills it, uses it for the item and the
  // dialog, and deletes it at the end.
  EStr e = UXKUtils::GetEStrText(item);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(EStrGetBytes(e)), "Key text");
  EStrSetBytes(e, "from estr", kESEncPlatform);
  UXKUtils::SetEStrText(item, e);
  EXPECT_EQ(host::uxk::textOf(item.fRef), u"from estr");
  UXKUtils::SetEStrText(d, e);
  BTText* dt = UXKUtils::GetBTText(d);
  EXPECT_EQ(host::text::units(dt), u"from estr");
  host::text::destroy(dt);
  EStrDelete(e);
  EXPECT_TRUE(UXKUtils::IsUXKAvailable());
}

TEST_F(Utilities, SortedInsertAndSelections) {
  IUXKItem list = make({{2, "UXK List Box Type", {0, 0, 60, 60}}}, 2);
  BTText* a = host::text::make(u"a");
  BTText* b = host::text::make(u"b");
  BTText* c = host::text::make(u"c");
  UXKUtils::InsertStringToItemList(list, a, 0, 1);
  UXKUtils::InsertStringToItemList(list, c, 0, 3);
  // The list holds a and c at this point, so b has to land between them at position 1. Selector 6
  // of the entry suite is read throughout as the entry's position.
  IUXKEntry eb = UXKUtils::InsertStringToItemList(list, b, 0, 2);
  EXPECT_EQ(uxkCall<int32_t>(getUXKEntry(), 6, eb.fRef), 1);
  IUXKEntry eb2 = UXKUtils::InsertStringToItemList(list, b, 0, 4);
  EXPECT_EQ(uxkCall<int32_t>(getUXKEntry(), 6, eb2.fRef), 2);  // behind the equal one
  // The cast picks the BTText overload for a null pointer. A null text sorts before all the
  // others, which makes the order: null entry, a, b, second b, c, at positions 0 to 4.
  IUXKEntry none = UXKUtils::InsertStringToItemList(list, static_cast<const BTText*>(nullptr), 0, 5);
  EXPECT_EQ(uxkCall<int32_t>(getUXKEntry(), 6, none.fRef), 0);
  EXPECT_EQ(host::uxk::entryState(eb2.fRef).value, 4);
  EXPECT_EQ(UXKUtils::InsertStringToItemList(IUXKItem{}, a, 0, 0).fRef, nullptr);
  EXPECT_EQ(UXKUtils::GetIndexOfSelectedEntry(list), -1);

  // One selection at a time: the earlier ones go, even those the numbering skips.
  UXKUtils::SelectAllEntries(list, 1);
  // All five entries are selected beforehand, so this call has to clear four of them and keep eb.
  UXKUtils::SmartSelect(eb, 1);
  for (int k = 0; k < 5; ++k) {
    // Goes from the item to its list with selector 25 and fetches entry k with selector 24, so the
    // selection state is read without the helper being tested.
    auto* e = uxkCall<_Opaque_UXKEntry*>(getUXKList(), 24, uxkCall<_Opaque_UXKList*>(getUXKItem(), 25, list.fRef), k);
    EXPECT_EQ(host::uxk::entryState(e).selected, e == eb.fRef) << k;
  }
  // Entry eb was inserted at position 1 and moved to 2 when the null entry was put in front of it.
  EXPECT_EQ(UXKUtils::GetIndexOfSelectedEntry(list), 2);
  BTText* got = host::text::make();
  UXKUtils::GetTextOfSelectedEntry(list, got);
  EXPECT_EQ(host::text::units(got), u"b");
  // A toolkit that will not deselect cannot make it loop.
  host::uxk::setRefuseDeselect(true);
  UXKUtils::SelectAllEntries(list, 1);
  // Nothing is asserted here: the check is that the call returns at all while the toolkit keeps
  // each entry selected.
  UXKUtils::SmartSelect(eb, 1);
  host::uxk::setRefuseDeselect(false);
  // Clears the selections that the refusal left behind, so that the lookups by text and by index
  // below start from none.
  UXKUtils::SelectAllEntries(list, 0);
  UXKUtils::SetSelectedEntryByText(list, c);
  EXPECT_EQ(UXKUtils::GetIndexOfSelectedEntry(list), 4);
  UXKUtils::SetSelectedEntryByIndex(list, 1);
  EXPECT_EQ(UXKUtils::GetIndexOfSelectedEntry(list), 1);
  UXKUtils::AddSeparatorToItemList(list);
  IUXKEntry added = UXKUtils::AddStringToItemList(list, a, 1, 9);
  EXPECT_TRUE(host::uxk::entryState(added.fRef).selected);
  // The return value is the number of entries: five sorted ones, the separator and the added one
  // make 7.
  EXPECT_EQ(UXKUtils::SelectAllEntries(list, 0), 7);
  // The entry count is read while the dialog still lives, so it shows that the helper itself
  // removed the entries and did not leave them to the dialog's destruction.
  UXKUtils::RemoveAllEntries(list);
  EXPECT_EQ(host::uxk::live("entry"), 0);
  for (BTText* t : {a, b, c, got}) host::text::destroy(t);
}

TEST_F(Utilities, MultipleSelectionAndPopups) {
  // The trailing 1 in the first item's spec is what sets it apart from the single-selection list
  // box of the other tests; the second item is a popup, which takes another route to its list.
  dialog_ = host::uxk::makeDialog(0, {{2, "UXK List Box Type", {0, 0, 60, 60}, 1}, {3, "UXK Popup List Type", {}}},
                                  nullptr, nullptr);
  IUXKItem multi{host::uxk::itemById(dialog_, 2)};
  IUXKItem popup{host::uxk::itemById(dialog_, 3)};
  BTText* t = host::text::make(u"x");
  IUXKEntry e1 = UXKUtils::AddStringToItemList(multi, t, 1, 0);
  // Both entries are added with the select argument set. In a single-selection list the second
  // would clear the first, but here the two stay selected.
  IUXKEntry e2 = UXKUtils::AddStringToItemList(multi, t, 1, 0);
  EXPECT_TRUE(host::uxk::entryState(e1.fRef).selected);  // several may stay selected
  EXPECT_TRUE(host::uxk::entryState(e2.fRef).selected);
  UXKUtils::AddStringToItemList(popup, t, 0, 0);
  UXKUtils::AddStringToItemList(popup, t, 0, 0);
  EXPECT_EQ(UXKUtils::GetIndexOfSelectedEntry(popup), -1);
  // Both popup entries carry the same text, so the answer 1 can come only from the position.
  UXKUtils::SetSelectedEntryByIndex(popup, 1);
  EXPECT_EQ(UXKUtils::GetIndexOfSelectedEntry(popup), 1);
  host::text::destroy(t);
}

TEST_F(Utilities, ResizingMovesTheItemsBelow) {
  // Rectangles are left, top, right, bottom. Item 1 is the text to be resized, items 2, 3 and the
  // one with id 0 lie below it, and item 5 lies above it although it comes last in the list, so
  // position and not list order decides what moves.
  dialog_ = host::uxk::makeDialog(0,
                                  {{1, "UXK Static Text", {0, 10, 60, 22}},
                                   {2, "UXK Button", {0, 30, 60, 40}},
                                   {3, "UXK Button", {0, 50, 60, 32767}},
                                   {0, "UXK Static Text", {0, 60, 60, 70}},
                                   {5, "UXK Button", {0, 5, 60, 9}}},
                                  nullptr, nullptr);
  IUXKItem text{host::uxk::itemById(dialog_, 1)};
  // 25 characters at 6 units each on a width of 60: 3 lines of 12.
  BTText* t = host::text::make(u"abcdefghijklmnopqrstuvwxy");
  const IUXKRect frame{0, 0, 100, 100};
  // Fixes the dialog's height at 100, so that its growth can be checked as a number below.
  uxkCall<void>(getUXKDialog(), 39, dialog_, &frame);
  // The item grows from 12 to 36 units, a difference of 24. Item 2 therefore goes from 30 to 54,
  // item 3 from 50 to 74 and the dialog's bottom from 100 to 124, while item 5 above the text
  // stays at 5.
  UXKUtils::SetTextAndResize(text, t, nullptr, 1, 1);
  EXPECT_EQ(host::uxk::itemBounds(text.fRef).bottom, 46);  // 10 + 36
  EXPECT_EQ(host::uxk::itemBounds(host::uxk::itemById(dialog_, 2)).top, 54);
  IUXKRect open = host::uxk::itemBounds(host::uxk::itemById(dialog_, 3));
  EXPECT_EQ(open.top, 74);
  EXPECT_EQ(open.bottom, 32767);  // an open edge stays
  EXPECT_EQ(host::uxk::itemBounds(host::uxk::itemById(dialog_, 5)).top, 5);
  EXPECT_EQ(host::uxk::dialogBounds(dialog_).bottom, 124);
  EXPECT_EQ(host::uxk::updateSetting(dialog_), 1);  // restored
  EXPECT_EQ(host::uxk::textOf(text.fRef), u"abcdefghijklmnopqrstuvwxy");

  // Shrinking is refused without allowShrink: only the text and the height change.
  host::text::setUnits(t, u"ab");
  // Two characters need one line of 12, so the bottom returns to 10 + 12 = 22. Item 2 keeps its
  // top of 54, which leaves a gap that the next step relies on.
  UXKUtils::SetTextAndResize(text, t, nullptr, 0, 0);
  EXPECT_EQ(host::uxk::itemBounds(text.fRef).bottom, 22);
  EXPECT_EQ(host::uxk::itemBounds(host::uxk::itemById(dialog_, 2)).top, 54);

  // An empty text hides the item and closes the gap to the next item below.
  host::text::setUnits(t, u"");
  // The list of item ids to leave in place ends with a zero.
  int ignore[] = {3, 0};
  // The gap runs from the text's top at 10 to item 2's top at 54, so whatever lies below moves up
  // by 44, except item 3, which is on the ignore list.
  UXKUtils::SetTextAndResize(text, t, ignore, 1, 0);
  EXPECT_FALSE(host::uxk::itemShown(text.fRef));
  EXPECT_EQ(host::uxk::itemBounds(host::uxk::itemById(dialog_, 2)).top, 10);
  EXPECT_EQ(host::uxk::itemBounds(host::uxk::itemById(dialog_, 3)).top, 74);  // ignored
  host::text::destroy(t);
}

}  // namespace

namespace {

TEST_F(Utilities, HierarchyListsSelectOneInTheWholeTree) {
  IUXKItem item = make({{6, "UXK Hierarchy List Box Type", {0, 0, 60, 60}}}, 6);
  // Selector 131 of the item suite gives the item's top hierarchy list; the assertion after it
  // stops the test early if the item has none.
  IUXKHierarchyList top{uxkCall<_Opaque_UXKHierarchyList*>(getUXKItem(), 131, item.fRef)};
  ASSERT_NE(top.fRef, nullptr);
  BTText* t = host::text::make(u"node \u00e9");
  IUXKListEntry a = UXKUtils::AddStringToItemHierarchyList(top, t, 1, 1);
  // The host supplies a's child list, so b and c sit one level below a and share no list with it.
  IUXKHierarchyList below{host::uxk::childList(a.fRef)};
  IUXKListEntry b = UXKUtils::AddStringToItemHierarchyList(below, t, 0, 2);
  IUXKListEntry c = UXKUtils::AddStringToItemHierarchyList(below, t, 0, 3);
  EXPECT_TRUE(host::uxk::listEntrySelected(a.fRef));
  // Entry a is selected in the top list and c in the child list. Clearing a shows that the search
  // for old selections covers the whole tree and not just c's own list.
  UXKUtils::SmartSelect(c, 1);
  EXPECT_FALSE(host::uxk::listEntrySelected(a.fRef));
  EXPECT_TRUE(host::uxk::listEntrySelected(c.fRef));
  host::uxk::setRefuseDeselect(true);
  UXKUtils::SmartSelect(b, 1);  // bounded although nothing deselects
  host::uxk::setRefuseDeselect(false);
  EXPECT_TRUE(host::uxk::listEntrySelected(b.fRef));
  BTText* back = host::text::make();
  UXKUtils::GetBTText(b, back);
  EXPECT_EQ(host::text::units(back), u"node \u00e9");
  // Called on the item rather than on a list, it has to remove the nested entries too, which the
  // live count confirms while the dialog still exists.
  UXKUtils::RemoveAllEntries(item);
  EXPECT_EQ(host::uxk::live("list entry"), 0);
  host::text::destroy(t);
  host::text::destroy(back);
}

}  // namespace

namespace {

TEST_F(Utilities, ListFormsOfKeysUnitsAndExtendedStrings) {
  IUXKItem list = make({{2, "UXK List Box Type", {0, 0, 60, 60}}}, 2);
  host::plantUIString("IDS_ErrFail", "m key");
  // These are 16-bit units ended by a zero, the form taken by a further overload of the insert and
  // add helpers.
  const unsigned short z[] = {'z', 0};
  const unsigned short a[] = {'a', 0};
  UXKUtils::InsertStringToItemList(list, z, 0, 1);
  // The cast to long selects the overload that takes a string key. The planted text "m key" sorts
  // before "z", so the entry lands at position 0, and "a" later goes in front of both.
  IUXKEntry key = UXKUtils::InsertStringToItemList(list, static_cast<long>(IDS_ErrFail), 0, 2);
  EXPECT_EQ(uxkCall<int32_t>(getUXKEntry(), 6, key.fRef), 0);
  IUXKEntry first = UXKUtils::InsertStringToItemList(list, a, 0, 3);
  EXPECT_EQ(uxkCall<int32_t>(getUXKEntry(), 6, first.fRef), 0);
  EStr e = EStrNew("from estr", kESEncPlatform);
  IUXKEntry added = UXKUtils::AddStringToItemList(list, e, 0, 4);
  EXPECT_EQ(host::uxk::textOf(added.fRef), u"from estr");
  // Adding appends without sorting; with the select argument at 1 the new entry also becomes the
  // selected one.
  IUXKEntry byKey = UXKUtils::AddStringToItemList(list, static_cast<long>(IDS_ErrFail), 1, 5);
  EXPECT_EQ(host::uxk::textOf(byKey.fRef), u"m key");
  EXPECT_TRUE(host::uxk::entryState(byKey.fRef).selected);
  IUXKEntry raw = UXKUtils::AddStringToItemList(list, z, 0, 6);
  EXPECT_EQ(host::uxk::textOf(raw.fRef), u"z");
  EXPECT_EQ(host::uxk::entryState(raw.fRef).value, 6);
  IUXKItem text{host::uxk::itemById(dialog_, 2)};
  // The item here is the list box itself, 60 units high at first. Nine characters at 6 units take
  // 54 of the 60 available, so one line of 12 is enough and the bottom drops from 60 to 12.
  UXKUtils::ResizeItemToFitText(text, e);
  EXPECT_EQ(host::uxk::itemBounds(text.fRef).bottom, 12);  // 9 characters fit one line of 60
  EStrDelete(e);
}

}  // namespace

namespace {

TEST_F(Utilities, ItemTreeMovesEachNodeOnce) {
  // The fifth field of item 8 names item 7 as its container, and the true argument gives the
  // dialog an item tree to walk instead of a flat list.
  dialog_ = host::uxk::makeDialogWithTree(0,
                                          {{1, "UXK Static Text", {0, 10, 60, 22}},
                                           {7, "UXK Item Group Type", {0, 30, 60, 60}},
                                           {8, "UXK Button", {0, 35, 60, 45}, 0, 7},
                                           {9, "UXK Button", {0, 70, 60, 80}}},
                                          true, nullptr, nullptr);
  IUXKItem text{host::uxk::itemById(dialog_, 1)};
  BTText* t = host::text::make(u"abcdefghijklmnopqrstuvwxy");  // 3 lines: the item grows by 24
  // Group 7 goes from 30 to 54 and button 9 from 70 to 94. Button 8 goes from 35 to 59; moving it
  // both with its container and by itself would put it at 83.
  UXKUtils::SetTextAndResize(text, t, nullptr, 1, 0);
  EXPECT_EQ(host::uxk::itemBounds(host::uxk::itemById(dialog_, 7)).top, 54);
  EXPECT_EQ(host::uxk::itemBounds(host::uxk::itemById(dialog_, 8)).top, 59);  // with its container, once
  EXPECT_EQ(host::uxk::itemBounds(host::uxk::itemById(dialog_, 9)).top, 94);
  EXPECT_EQ(host::uxk::updateSetting(dialog_), 1);
  // An empty text closes the gap to the next node below.
  host::text::setUnits(t, u"");
  // The gap is now 54 - 10 = 44, so the group moves to 10 and its button from 59 to 15, keeping
  // the distance of 5 between them.
  UXKUtils::SetTextAndResize(text, t, nullptr, 1, 0);
  EXPECT_EQ(host::uxk::itemBounds(host::uxk::itemById(dialog_, 7)).top, 10);
  EXPECT_EQ(host::uxk::itemBounds(host::uxk::itemById(dialog_, 8)).top, 15);
  host::text::destroy(t);
}

}  // namespace
