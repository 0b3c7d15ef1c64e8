// Static operations of the dialog toolkit: texts between host texts (and
// extended strings) and dialogs, items and entries; sizing an item to its
// text and moving the items below; filling, reading and selecting list
// entries; and whether the host has the toolkit at all. Host errors are
// thrown as btraise_error.
#pragma once

#include "extras/BaseUXKDialog.h"
#include "foundation/miEStr.h"

// Property keys of the toolkit's item tree (word 1 of CUITItem's: bounds).
struct CUITItem {
  static void* Constants[8];
};
struct CUITVisualObject {
  static void* Constants[4];
};

class UXKUtils {
 public:
  // A null text, or one that cannot be duplicated, sets the empty text.
  static void SetBTText(IUXKDialog dialog, const BTText* text);
  static void SetBTText(IUXKItem item, const BTText* text);
  static void SetBTText(IUXKEntry entry, const BTText* text);
  static void SetBTText(IUXKListEntry entry, const BTText* text);
  // Empties the text, then fills it; a toolkit failure leaves it empty.
  static void GetBTText(IUXKDialog dialog, BTText* text);
  static void GetBTText(IUXKItem item, BTText* text);
  static void GetBTText(IUXKEntry entry, BTText* text);
  static void GetBTText(IUXKListEntry entry, BTText* text);
  // A new host text the caller owns.
  static BTText* GetBTText(IUXKDialog dialog);
  static BTText* GetBTText(IUXKItem item);
  static BTText* GetBTText(IUXKEntry entry);
  static BTText* GetBTText(IUXKListEntry entry);
  static void SetEStrText(IUXKDialog dialog, EStr text);
  static void SetEStrText(IUXKItem item, EStr text);
  static void SetEStrText(IUXKEntry entry, EStr text);
  static void SetEStrText(IUXKListEntry entry, EStr text);
  // A new extended string of the object's text, owned by the caller.
  static EStr GetEStrText(IUXKItem item);
  static EStr GetEStrText(IUXKEntry entry);
  static EStr GetEStrText(IUXKListEntry entry);
  // The text of a string key; nothing for a null object.
  static void SetDialogText(IUXKDialog dialog, long stringID);
  static void SetItemText(IUXKItem item, long stringID);

  // The item's height becomes what its font needs for the text at its width.
  static void ResizeItemToFitText(IUXKItem item, const BTText* text);
  static void ResizeItemToFitText(IUXKItem item, EStr text);
  // Sets the text, fits the item and moves the items below by the change
  // (open edges at 32767 stay); an empty text hides the item and closes its
  // gap. The dialog's updates are restored on every way out.
  static void SetTextAndResize(IUXKItem item, const BTText* text, int* ignoredIDs, unsigned short allowShrink,
                               unsigned short resizeDialog);
  static void SetTextAndResize(IUXKItem item, EStr text, int* ignoredIDs, int allowShrink, int resizeDialog);

  // A sorted insert (after entries that compare equal); null for a null item.
  static IUXKEntry InsertStringToItemList(IUXKItem item, const BTText* text, int select, int value);
  static IUXKEntry InsertStringToItemList(IUXKItem item, long stringID, int select, int value);
  static IUXKEntry InsertStringToItemList(IUXKItem item, const unsigned short* units, int select, int value);
  static IUXKEntry AddStringToItemList(IUXKItem item, const BTText* text, int select, int value);
  static IUXKEntry AddStringToItemList(IUXKItem item, EStr text, int select, int value);
  static IUXKEntry AddStringToItemList(IUXKItem item, long stringID, int select, int value);
  // Passes the units straight to the entry; the item is not checked.
  static IUXKEntry AddStringToItemList(IUXKItem item, const unsigned short* units, int select, int value);
  static IUXKListEntry AddStringToItemHierarchyList(IUXKHierarchyList list, const BTText* text, int select,
                                                    int value);
  static IUXKEntry AddSeparatorToItemList(IUXKItem item);
  static IUXKEntry GetSelectedEntry(IUXKItem item);
  static long GetIndexOfSelectedEntry(IUXKItem item);
  static void GetTextOfSelectedEntry(IUXKItem item, BTText* text);
  static void SetSelectedEntryByIndex(IUXKItem item, long index);
  static void SetSelectedEntryByText(IUXKItem item, const BTText* text);
  // Also empties the item's hierarchy list.
  static void RemoveAllEntries(IUXKItem item);
  static void RemoveAllEntriesFromHierarchy(IUXKHierarchyList list);
  static int SelectAllEntries(IUXKItem item, int select);
  // With select, an item that allows one selected entry first loses every
  // entry selected before the call.
  static void SmartSelect(IUXKEntry entry, int select);
  // The same over the whole hierarchy the entry belongs to.
  static void SmartSelect(IUXKListEntry entry, int select);

  static bool IsUXKAvailable();
};
