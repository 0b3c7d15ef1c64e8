// The emulated dialog manager: the 39 suites of the suite layer, toolkit
// objects behind opaque references, and the harness that makes, drives and
// destroys dialogs for tests. No suite procedure raises: a null, stale or
// wrong-kind reference is counted as a misuse and answers 0. Selectors that
// are not emulated trap with the suite's name and the selector.
#pragma once

#include <string>
#include <vector>

#include "hft/UXK.h"

namespace host {
namespace uxk {

// The suite layer's side of VellViewSorvel 1: the table of a known name at a
// version no higher than its own, else null.
const HostProc* acquire(const char* name, int32_t version);
// False (and a misuse) for a suite that is not held.
bool release(const char* name, int32_t version);
// Suites acquired and not released.
long heldSuites();
// Makes one suite unknown to the layer (empty: none).
void dropSuite(const std::string& name);

// ---- harness ----
struct ItemSpec {
  int32_t id;
  std::string type;
  IUXKRect bounds;
  int32_t style = 0;   // bit 0: several entries may be selected
  int32_t parent = 0;  // in an item tree: the id of the container item (0: the root)
};
// A dialog with its items; init(ref) runs with userData installed, and a
// non-zero answer discards the dialog (null).
_Opaque_UXKDialog* makeDialog(int32_t style, const std::vector<ItemSpec>& items, UXKInitProc init, void* userData);
// The same with an item tree: every item a node, under its container or the root.
_Opaque_UXKDialog* makeDialogWithTree(int32_t style, const std::vector<ItemSpec>& items, bool tree, UXKInitProc init,
                                      void* userData);
void destroyDialog(_Opaque_UXKDialog* dialog);
// Calls the installed procedure of a dialog or item (false when none).
bool draw(void* ref, IUXKRect drawerBounds);
bool track(void* ref, int32_t action, uint32_t key, bool* answer);
bool notify(void* ref, const std::string& type);
// Entries of an item's list (made for a list item when asked).
_Opaque_UXKList* listOf(_Opaque_UXKItem* item);
_Opaque_UXKItem* itemById(_Opaque_UXKDialog* dialog, int32_t id);
bool isLive(const void* ref);
// The list below an entry of a hierarchy list (made when first asked).
_Opaque_UXKHierarchyList* childList(_Opaque_UXKListEntry* entry);
bool listEntrySelected(const void* ref);
// The text of a dialog, item or entry.
std::u16string textOf(const void* ref);
struct EntryState {
  bool live = false;
  bool selected = false;
  int32_t value = 0;
  bool separator = false;
  bool active = false;
};
EntryState entryState(const void* ref);
// Entry 12 keeps entries selected (a toolkit that will not deselect).
void setRefuseDeselect(bool refuse);
long openPorts();
IUXKRect itemBounds(const void* ref);
bool itemShown(const void* ref);
int32_t updateSetting(_Opaque_UXKDialog* dialog);

// Scripts and records.
void setModalResult(int32_t result);
void setDefaultTrack(bool answer);
void setImageRefused(bool refused);     // Image 15 answers null
void setImageDrawerRefused(bool refused);  // Image 8 answers null
// "dialog", "item", "entry", "list", "image", "drawer", "hierarchy list", "list entry"
long live(const std::string& kind);
long misuses();
long destroyInDestroy();
long callsOf(const std::string& suiteAndSelector);  // "Dialog 7", "Image 15", ...
IUXKRect dialogBounds(_Opaque_UXKDialog* dialog);
bool dialogShown(_Opaque_UXKDialog* dialog);
void* platformWindow(_Opaque_UXKDialog* dialog);

}  // namespace uxk
}  // namespace host
