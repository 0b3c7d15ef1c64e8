/*
 * Emulates a dialog manager in memory, with no display, so that plug-in code can be run and
 * checked against it. Callers acquire a suite by name and get a table of procedures; a selector
 * without an implementation aborts. Handles are addresses of records in one registry that owns
 * them, and procedures look a handle up there before using it, counting a bad one as misuse. Tests
 * build dialogs, fire draw, track and notify procedures, script answers, and read back the state,
 * counts and live objects.
 */
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/Host.h"
#include "host/uxk/HostUxk.h"

namespace host {
namespace uxk {
namespace {

// The width of each suite's table. It must exceed the highest selector filled in tables(), which
// is 131.
constexpr int kSelectors = 140;

// ---- objects ----

enum Kind { kDialog, kItem, kList, kEntry, kImage, kDrawer, kTracker, kNotifier, kHList, kHEntry, kNode };
// Indexed by Kind in live(), so the order must match the enum. "entry" is an entry of a flat list
// and "list entry" one of a hierarchy list.
const char* const kKindNames[] = {"dialog",   "item",           "list",       "entry", "image", "drawer",
                                  "tracker",  "notifier",       "hierarchy list", "list entry", "node"};

// Common part of the records. The kind is set once by each derived constructor and decides which
// downcast is allowed. Pointers between records do not own anything; the registry does. The
// destroying flag catches a destroy call made from inside the object's own destroy procedure.
struct Obj {
  explicit Obj(Kind k) : kind(k) {}
  virtual ~Obj() = default;
  Kind kind;
  bool destroying = false;
  void* user = nullptr;
  UXKDrawProc draw = nullptr;
  UXKTrackProc track = nullptr;
  UXKNotifyProc notify = nullptr;
  UXKDestroyProc destroy = nullptr;
  std::u16string text;
};
struct Item;
struct Entry;
// A flat list, owned by nothing but the registry and reached through its item. active is either
// null or one of its own entries; destroyEntry clears it when that entry goes.
struct List : Obj {
  List() : Obj(kList) {}
  Item* item = nullptr;
  std::vector<Entry*> entries;  // their procedures are the list's
  Entry* active = nullptr;
};
struct Entry : Obj {
  Entry() : Obj(kEntry) {}
  List* list = nullptr;
  bool selected = false;
  int32_t value = 0;
  bool separator = false;
};
struct HEntry;
// A hierarchy list: the top one belongs to an item, the others to an entry.
struct HList : Obj {
  HList() : Obj(kHList) {}
  HEntry* parent = nullptr;
  std::vector<HEntry*> entries;
};
// An entry points up to the list that holds it and, once childList has made one, down to a list of
// its own.
struct HEntry : Obj {
  HEntry() : Obj(kHEntry) {}
  HList* list = nullptr;
  HList* children = nullptr;
  bool selected = false;
  int32_t value = 0;
};
struct Item;
// A node of a dialog's item tree; it is its own visual object.
struct Node : Obj {
  Node() : Obj(kNode) {}
  Item* item = nullptr;  // null for the tree's root
  Node* parent = nullptr;
  std::vector<Node*> kids;
};
struct Dialog;
// An item has at most one of list and hierarchy when built from a spec. One made through itemMake
// starts with neither, and with no tree node.
struct Item : Obj {
  Item() : Obj(kItem) {}
  Dialog* dialog = nullptr;
  int32_t id = 0;
  std::string type;
  IUXKRect bounds{};
  List* list = nullptr;
  HList* hierarchy = nullptr;
  Node* node = nullptr;
  bool shown = true;
  int32_t style = 0;
};
// The items stay in order of creation, which dlgItemById and dlgNextItem rely on.
struct Dialog : Obj {
  Dialog() : Obj(kDialog) {}
  int32_t style = 0;
  IUXKRect bounds{0, 0, 200, 100};
  std::vector<Item*> items;
  Node* tree = nullptr;  // the item tree's root, when the dialog has one
  bool shown = false;
  uintptr_t window = 0;
  int32_t updates = 1;
};
struct Drawer : Obj {
  Drawer() : Obj(kDrawer) {}
  IUXKRect bounds{};
};
struct Image : Obj {
  Image() : Obj(kImage) {}
  int32_t width = 0, height = 0;
  Drawer* drawer = nullptr;  // while drawing into the image
};
struct Tracker : Obj {
  Tracker() : Obj(kTracker) {}
  int32_t action = 0;
  uint32_t key = 0;
};
struct Notifier : Obj {
  Notifier() : Obj(kNotifier) {}
  std::string type;
};

// The registry, the counters and the scripted answers. calls is keyed by suite and selector, such
// as "Dialog 4"; held counts acquisitions by suite name.
struct State {
  std::map<const void*, std::unique_ptr<Obj>> objs;
  std::map<std::string, long> calls;
  std::map<std::string, int> held;
  std::string dropped;
  int32_t modalResult = 0;
  bool defaultTrack = false;
  bool imageRefused = false;
  bool imageDrawerRefused = false;
  bool refuseDeselect = false;
  long ports = 0;
  long misuses = 0;
  long destroyInDestroy = 0;
  uintptr_t nextWindow = 0x57A000000000ull;
};

State& st() {
  static State* s = new State;
  return *s;
}

// Builds the key that callsOf expects; a first call starts from zero. Not all procedures count
// themselves, so a zero may mean that the selector is not tracked.
void count(const char* suite, int sel) { st().calls[std::string(suite) + " " + std::to_string(sel)]++; }

// Hands the record to the registry under its own address. The raw pointer is the handle and stays
// valid until forget() or a reset.
template <class T>
T* add(std::unique_ptr<T> o) {
  T* raw = o.get();
  st().objs.emplace(raw, std::move(o));
  return raw;
}

// Turns a handle into a record of the expected kind, or null with one misuse counted. The address
// is only looked up, so a stale handle is detected without touching freed memory, unless a new
// record has taken its address. The downcast is sound because the kind is compared first.
template <class T>
T* as(const void* ref, Kind kind) {
  auto it = st().objs.find(ref);
  if (!ref || it == st().objs.end() || it->second->kind != kind) {
    st().misuses++;
    return nullptr;
  }
  return static_cast<T*>(it->second.get());
}

// Frees the record without running procedures or cleaning up pointers to it; the callers unlink it
// first where needed.
void forget(Obj* o) { st().objs.erase(o); }

// Plug-in procedures are called as the dialog manager would, inside the
// host's outermost frame.
template <class F>
void callOut(F&& fn) {
  // The code is received and dropped: an error inside a plug-in procedure does not show in the
  // result of the call that led to it.
  HostErrorCode code = 0;
  callGuarded(fn, &code);
}

// ---- destruction: the object's own procedure, its dependents, the record ----

template <class T>
void eraseOne(std::vector<T*>& v, T* x) {
  for (auto it = v.begin(); it != v.end(); ++it)
    if (*it == x) {
      // Leaves at once, because erase invalidates the iterator. An element that is not found is no
      // error.
      v.erase(it);
      return;
    }
}

// Marks the object before its procedure runs. A second destroy from inside that procedure is then
// counted and refused, instead of freeing the record under the first one.
bool beginDestroy(Obj* o) {
  if (o->destroying) {
    st().misuses++;
    st().destroyInDestroy++;
    return false;
  }
  o->destroying = true;
  return true;
}

void destroyEntry(Entry* e) {
  if (!beginDestroy(e)) return;
  List* l = e->list;
  // The entry's procedure is kept by its list and runs while the entry is still linked, so it can
  // still ask for its index, list and user data.
  if (l && l->destroy) callOut([&] { l->destroy(e); });
  if (l) {
    if (l->active == e) l->active = nullptr;
    eraseOne(l->entries, e);
  }
  forget(e);
}

void destroyHList(HList* l);
// Works from the bottom up: the lists below go first, then the entry leaves its own list. No
// plug-in procedure runs for hierarchy entries.
void destroyHEntry(HEntry* e) {
  if (e->children) destroyHList(e->children);
  if (HList* l = e->list) {
    eraseOne(l->entries, e);
  }
  forget(e);
}
void destroyHList(HList* l) {
  while (!l->entries.empty()) destroyHEntry(l->entries.back());
  forget(l);
}

// Runs the item's own procedure first, while its list and entries are still alive, then destroys
// these, and unlinks and frees the item last.
void destroyItem(Item* i) {
  if (!beginDestroy(i)) return;
  // Done before the procedure runs, so a node lookup answers no item already during the
  // destruction.
  if (i->node) i->node->item = nullptr;  // the tree keeps its shape
  if (i->destroy) callOut([&] { i->destroy(i); });
  if (List* l = i->list) {
    while (!l->entries.empty()) destroyEntry(l->entries.back());
    forget(l);
  }
  if (i->hierarchy) destroyHList(i->hierarchy);
  if (Dialog* d = i->dialog) {
    eraseOne(d->items, i);
  }
  forget(i);
}

// Children before the node itself, since the list of children lives in the node. The items are not
// touched.
void forgetTree(Node* n) {
  for (Node* k : n->kids) forgetTree(k);
  forget(n);
}

// The dialog's procedure sees its items still alive. The items then go from last to first, and the
// tree only after them, because destroyItem writes to its item's node.
void destroyDialogRec(Dialog* d) {
  if (!beginDestroy(d)) return;
  if (d->destroy) callOut([&] { d->destroy(d); });
  while (!d->items.empty()) destroyItem(d->items.back());
  if (d->tree) forgetTree(d->tree);
  forget(d);
}

// ---- suite procedures ----

// Dialog
int32_t dlgRunModal(void* r) {
  count("Dialog", 3);
  // Does not block or run any procedure; it answers the result set with setModalResult, or 0 for a
  // bad handle.
  return as<Dialog>(r, kDialog) ? st().modalResult : 0;
}
void dlgDestroy(void* r) {
  count("Dialog", 4);
  if (Dialog* d = as<Dialog>(r, kDialog)) destroyDialogRec(d);
}
// One body for the four procedure setters of two suites. Sel carries the suite in its hundreds: 5
// counts as "Dialog 5" and 105 as "Item 5". Either kind of handle is accepted in both suites.
template <int Sel, class P, P Obj::*Field>
void setProc(void* r, P p) {
  count(Sel < 100 ? "Dialog" : "Item", Sel % 100);
  auto it = st().objs.find(r);
  if (!r || it == st().objs.end() || (it->second->kind != kDialog && it->second->kind != kItem)) {
    st().misuses++;
    return;
  }
  it->second.get()->*Field = p;
}
void dlgDefaultDraw(void* r, void*) {
  count("Dialog", 7);
  // Called for its check alone, so that a wrong handle counts as misuse; the other default
  // procedures do the same.
  as<Dialog>(r, kDialog);
}
bool dlgDefaultTrack(void* r, void*) {
  count("Dialog", 10);
  return as<Dialog>(r, kDialog) ? st().defaultTrack : false;
}
void dlgDefaultNotify(void* r, void*) {
  count("Dialog", 15);
  as<Dialog>(r, kDialog);
}
// User data is stored as given and not freed here; its lifetime is the plug-in's concern.
void dlgSetUser(void* r, void* data) {
  if (Dialog* d = as<Dialog>(r, kDialog)) d->user = data;
}
void* dlgGetUser(void* r) {
  Dialog* d = as<Dialog>(r, kDialog);
  return d ? d->user : nullptr;
}
void* dlgWindow(void* r) {
  Dialog* d = as<Dialog>(r, kDialog);
  return d ? reinterpret_cast<void*>(d->window) : nullptr;
}
int32_t dlgStyle(void* r) {
  Dialog* d = as<Dialog>(r, kDialog);
  return d ? d->style : 0;
}
void dlgShow(void* r, int32_t show) {
  count("Dialog", 31);
  if (Dialog* d = as<Dialog>(r, kDialog)) d->shown = show != 0;
}
void dlgSetBounds(void* r, const IUXKRect* b) {
  count("Dialog", 39);
  Dialog* d = as<Dialog>(r, kDialog);
  if (d && b) d->bounds = *b;
}
void dlgGetBounds(void* r, IUXKRect* b) {
  Dialog* d = as<Dialog>(r, kDialog);
  if (d && b) *b = d->bounds;
}
void dlgMove(void* r, int32_t left, int32_t top) {
  count("Dialog", 41);
  if (Dialog* d = as<Dialog>(r, kDialog)) {
    // The far edges move by the same distance before left and top are overwritten, so the size
    // stays. Moving left from 10 to 30 takes a right edge of 110 to 130.
    d->bounds.right += left - d->bounds.left;
    d->bounds.bottom += top - d->bounds.top;
    d->bounds.left = left;
    d->bounds.top = top;
  }
}
// The id -1 matches the first item whatever its id, which starts a walk that dlgNextItem
// continues. For a duplicate id, the earliest item wins.
void* dlgItemById(void* r, int32_t id) {
  Dialog* d = as<Dialog>(r, kDialog);
  if (!d) return nullptr;
  for (Item* i : d->items)
    if (id == -1 || i->id == id) return i;
  return nullptr;
}
void* dlgNextItem(void* r, void* item) {
  Dialog* d = as<Dialog>(r, kDialog);
  if (!d) return nullptr;
  // Written as k + 1 < size so that an empty dialog does not wrap below zero. The last item has no
  // successor, and neither has an unknown one; both answer null.
  for (size_t k = 0; k + 1 < d->items.size(); ++k)
    if (d->items[k] == item) return d->items[k + 1];
  return nullptr;
}

// Item
void* itemMake(void* dlg, int32_t id, const char* type, const IUXKRect* bounds, UXKInitProc init, void* user,
               int32_t) {
  count("Item", 0);
  Dialog* d = as<Dialog>(dlg, kDialog);
  if (!d) return nullptr;
  auto i = std::make_unique<Item>();
  i->dialog = d;
  i->id = id;
  i->type = type ? type : "";
  if (bounds) i->bounds = *bounds;
  i->user = user;
  Item* raw = add(std::move(i));
  // Linked before init runs, so the procedure can already use the item's handle and find it in the
  // dialog. A non-zero answer from init makes the call return null.
  d->items.push_back(raw);
  int32_t rc = 0;
  if (init) callOut([&] { rc = init(raw); });
  if (rc != 0) {
    d->items.pop_back();
    forget(raw);
    return nullptr;
  }
  return raw;
}
void itemDestroy(void* r) {
  count("Item", 1);
  if (Item* i = as<Item>(r, kItem)) destroyItem(i);
}
void itemDefaultDraw(void* r, void*) {
  count("Item", 4);
  as<Item>(r, kItem);
}
bool itemDefaultTrack(void* r, void*) {
  count("Item", 7);
  return as<Item>(r, kItem) ? st().defaultTrack : false;
}
void itemDefaultNotify(void* r, void*) {
  count("Item", 12);
  as<Item>(r, kItem);
}
void itemSetUser(void* r, void* data) {
  if (Item* i = as<Item>(r, kItem)) i->user = data;
}
void* itemGetUser(void* r) {
  Item* i = as<Item>(r, kItem);
  return i ? i->user : nullptr;
}
int32_t itemId(void* r) {
  Item* i = as<Item>(r, kItem);
  return i ? i->id : 0;
}
void* itemDialog(void* r) {
  Item* i = as<Item>(r, kItem);
  return i ? i->dialog : nullptr;
}
void* itemList(void* r);

// List and Entry
void* listItem(void* r) {
  List* l = as<List>(r, kList);
  return l ? l->item : nullptr;
}
void listSetUser(void* r, void* data) {
  if (List* l = as<List>(r, kList)) l->user = data;
}
// Stores the procedure in the list, not in its entries. It therefore applies to entries that exist
// already as well as to later ones.
template <class P, P Obj::*Field>
void listSetEntryProc(void* r, P p) {
  if (List* l = as<List>(r, kList)) l->*Field = p;
}
void* entryNew(void* r) {
  count("Entry", 0);
  List* l = as<List>(r, kList);
  if (!l) return nullptr;
  auto e = std::make_unique<Entry>();
  e->list = l;
  Entry* raw = add(std::move(e));
  l->entries.push_back(raw);
  return raw;
}
void entryDestroy(void* r) {
  count("Entry", 1);
  if (Entry* e = as<Entry>(r, kEntry)) destroyEntry(e);
}
void entryDefaultDraw(void* r, void*) {
  count("Entry", 2);
  as<Entry>(r, kEntry);
}
bool entryDefaultTrack(void* r, void*) {
  count("Entry", 3);
  return as<Entry>(r, kEntry) ? st().defaultTrack : false;
}
void entryDefaultNotify(void* r, void*) {
  count("Entry", 4);
  as<Entry>(r, kEntry);
}
// The position is searched for at each call instead of being stored, so inserting or removing
// entries cannot make it stale. -1 stands for a bad handle.
int32_t entryIndex(void* r) {
  Entry* e = as<Entry>(r, kEntry);
  if (!e || !e->list) return -1;
  for (size_t k = 0; k < e->list->entries.size(); ++k)
    if (e->list->entries[k] == e) return static_cast<int32_t>(k);
  return -1;
}
void* entryList(void* r) {
  Entry* e = as<Entry>(r, kEntry);
  return e ? e->list : nullptr;
}
void entrySetUser(void* r, void* data) {
  if (Entry* e = as<Entry>(r, kEntry)) e->user = data;
}
void* entryGetUser(void* r) {
  Entry* e = as<Entry>(r, kEntry);
  return e ? e->user : nullptr;
}

// Image and Drawer
void* imageMake(int32_t width, int32_t height, long) {
  count("Image", 15);
  // A size of zero or less is refused just as the scripted refusal is, with null and no misuse
  // counted.
  if (width <= 0 || height <= 0 || st().imageRefused) return nullptr;
  auto i = std::make_unique<Image>();
  i->width = width;
  i->height = height;
  return add(std::move(i));
}
void imageDestroy(void* r) {
  count("Image", 1);
  if (Image* i = as<Image>(r, kImage)) {
    // A drawing that was not ended still has its drawer in the registry, and it goes with the
    // image.
    if (i->drawer) forget(i->drawer);
    forget(i);
  }
}
int32_t imageWidth(void* r) {
  Image* i = as<Image>(r, kImage);
  return i ? i->width : 0;
}
int32_t imageHeight(void* r) {
  Image* i = as<Image>(r, kImage);
  return i ? i->height : 0;
}
void* imageBegin(void* r) {
  count("Image", 8);
  Image* i = as<Image>(r, kImage);
  if (!i || st().imageDrawerRefused) return nullptr;
  // Beginning again before the end answers the same drawer, so one imageEnd is enough.
  if (i->drawer) return i->drawer;
  auto d = std::make_unique<Drawer>();
  d->bounds = IUXKRect{0, 0, i->width, i->height};
  i->drawer = add(std::move(d));
  return i->drawer;
}
void imageEnd(void* r) {
  count("Image", 9);
  Image* i = as<Image>(r, kImage);
  if (i && i->drawer) {  // the image's drawer ends with the drawing
    forget(i->drawer);
    // Cleared so that the next begin makes a new drawer; the old handle counts as misuse from now
    // on.
    i->drawer = nullptr;
  }
}
void drawerBounds(void* r, IUXKRect* b) {
  Drawer* d = as<Drawer>(r, kDrawer);
  if (d && b) *b = d->bounds;
}
void drawerHandRect(void* r, const IUXKRect*) {
  count("Drawer", 27);
  as<Drawer>(r, kDrawer);
}
void drawerDrawImage(void* r, void* image, const IUXKPoint*) {
  count("Drawer", 61);
  as<Drawer>(r, kDrawer);
  as<Image>(image, kImage);
}

// Notifier, Tracker, Host
bool notifierIsType(void* r, const char* type) {
  Notifier* n = as<Notifier>(r, kNotifier);
  return n && type && n->type == type;
}
int32_t trackerAction(void* r) {
  Tracker* t = as<Tracker>(r, kTracker);
  return t ? t->action : 0;
}
uint32_t trackerKey(void* r) {
  Tracker* t = as<Tracker>(r, kTracker);
  return t ? t->key : 0;
}
void hostBeforeOK() { count("Host", 21); }
// The item tree: conversions, structure, and the bounds property, whose
// store is the item's own. Moving a container moves what it holds.
void* convItemOf(void* node) {
  Node* n = as<Node>(node, kNode);
  return n ? n->item : nullptr;
}
void* convNodeOf(void* item) {
  Item* i = as<Item>(item, kItem);
  return i ? i->node : nullptr;
}
// A node serves as its own visual object, so this answers the same handle after checking it.
void* nodeVisual(void* node) { return as<Node>(node, kNode); }
void loadKeys(void** block, int32_t, int32_t n) {
  // Each key is 0xB0 plus its position in the block. The second, 0xB1, is the one voGet and voSet
  // know as the bounds.
  for (int32_t k = 0; k < n; ++k) block[k] = reinterpret_cast<void*>(static_cast<uintptr_t>(0xB0 + k));
}
void nodeParent(void* node, void** out) {
  Node* n = as<Node>(node, kNode);
  // out is written even for a bad node, so the caller does not read an old value. The root's
  // parent is null.
  if (out) *out = n ? n->parent : nullptr;
}
int32_t nodeCount(void* node) {
  Node* n = as<Node>(node, kNode);
  return n ? static_cast<int32_t>(n->kids.size()) : 0;
}
void* nodeChild(void* node, int32_t i) {
  Node* n = as<Node>(node, kNode);
  return n && i >= 0 && static_cast<size_t>(i) < n->kids.size() ? n->kids[i] : nullptr;
}
constexpr uintptr_t kBoundsKey = 0xB1;
// Moves the items of all nodes below n, but not n's own. A node without an item is passed over
// while its children still move.
void shiftBelow(Node* n, int32_t dx, int32_t dy) {
  for (Node* k : n->kids) {
    if (k->item) {
      k->item->bounds.left += dx;
      k->item->bounds.right += dx;
      k->item->bounds.top += dy;
      k->item->bounds.bottom += dy;
    }
    shiftBelow(k, dx, dy);
  }
}
void voGet(void* vo, void* key, IUXKRect* r) {
  Node* n = as<Node>(vo, kNode);
  // With another key, or a node without an item, the caller's rectangle is left as it was.
  if (n && n->item && r && reinterpret_cast<uintptr_t>(key) == kBoundsKey) *r = n->item->bounds;
}
void voSet(void* vo, void* key, const IUXKRect* r) {
  count("VisualObject", 1);
  Node* n = as<Node>(vo, kNode);
  if (!n || !n->item || !r || reinterpret_cast<uintptr_t>(key) != kBoundsKey) return;
  // Must come before the new bounds are stored, as the distance is taken from the old ones. Moving
  // a container from left 10 to 25 moves what it holds by 15; changing only its size moves
  // nothing. itemSetBounds, by contrast, leaves the children where they are.
  shiftBelow(n, r->left - n->item->bounds.left, r->top - n->item->bounds.top);
  n->item->bounds = *r;
}

void* itemList(void* r) {
  Item* i = as<Item>(r, kItem);
  return i ? i->list : nullptr;
}


// ---- texts ----

Obj* textObj(const void* r) {
  auto it = st().objs.find(r);
  if (!r || it == st().objs.end() ||
      (it->second->kind != kDialog && it->second->kind != kItem && it->second->kind != kEntry &&
       it->second->kind != kHEntry)) {
    st().misuses++;
    return nullptr;
  }
  return it->second.get();
}
void setText(void* r, const uint16_t* units) {
  Obj* o = textObj(r);
  if (!o) return;
  o->text.clear();
  // Copies up to the zero unit; null units leave the text empty.
  for (const uint16_t* u = units; u && *u; ++u) o->text.push_back(static_cast<char16_t>(*u));
}
void getText(void* r, uint16_t* buffer, int32_t capacity) {
  Obj* o = textObj(r);
  if (!o || !buffer || capacity <= 0) return;
  // The capacity counts the closing zero. With a capacity of 4, a text of 5 units gives 3 units
  // and the zero; with 1, only the zero is written.
  size_t n = std::min(o->text.size(), static_cast<size_t>(capacity - 1));
  for (size_t k = 0; k < n; ++k) buffer[k] = static_cast<uint16_t>(o->text[k]);
  buffer[n] = 0;
}
// In UTF-16 units without the closing zero, so a buffer for getText needs one more.
int32_t textLength(void* r) {
  Obj* o = textObj(r);
  return o ? static_cast<int32_t>(o->text.size()) : 0;
}

void dlgSetUpdates(void* r, int32_t on) {
  if (Dialog* d = as<Dialog>(r, kDialog)) d->updates = on;
}
int32_t dlgUpdates(void* r) {
  Dialog* d = as<Dialog>(r, kDialog);
  return d ? d->updates : 0;
}
const char* itemType(void* r) {
  Item* i = as<Item>(r, kItem);
  return i ? i->type.c_str() : nullptr;
}
int32_t itemStyle(void* r) {
  Item* i = as<Item>(r, kItem);
  return i ? i->style : 0;
}
void itemShow(void* r, int32_t show) {
  if (Item* i = as<Item>(r, kItem)) i->shown = show != 0;
}
void itemSetBounds(void* r, const IUXKRect* b) {
  count("Item", 43);
  Item* i = as<Item>(r, kItem);
  if (i && b) i->bounds = *b;
}
void itemGetBounds(void* r, IUXKRect* b) {
  Item* i = as<Item>(r, kItem);
  if (i && b) *b = i->bounds;
}
// A fixed token that stands for a font; it must not be dereferenced.
void* itemFont(void* r) { return as<Item>(r, kItem) ? reinterpret_cast<void*>(0xF0) : nullptr; }
void* itemHierarchy(void* r) {
  Item* i = as<Item>(r, kItem);
  return i ? i->hierarchy : nullptr;
}

// Hierarchy lists; selections count over the list and every list below it.
void selectedBelow(HList* l, std::vector<HEntry*>* out) {
  for (HEntry* e : l->entries) {
    if (e->selected) out->push_back(e);
    if (e->children) selectedBelow(e->children, out);
  }
}
void* hlItem(void* r) {
  // Only checks the handle; no item is answered, even for the top list.
  as<HList>(r, kHList);
  return nullptr;
}
void* hlSelectedAt(void* r, int32_t i) {
  HList* l = as<HList>(r, kHList);
  if (!l) return nullptr;
  std::vector<HEntry*> s;
  selectedBelow(l, &s);
  return i >= 0 && static_cast<size_t>(i) < s.size() ? s[i] : nullptr;
}
int32_t hlCount(void* r) {
  HList* l = as<HList>(r, kHList);
  return l ? static_cast<int32_t>(l->entries.size()) : 0;
}
int32_t hlSelectedCount(void* r) {
  HList* l = as<HList>(r, kHList);
  if (!l) return 0;
  std::vector<HEntry*> s;
  selectedBelow(l, &s);
  return static_cast<int32_t>(s.size());
}
void* hlParent(void* r) {
  HList* l = as<HList>(r, kHList);
  return l ? l->parent : nullptr;
}
void* leList(void* r) {
  HEntry* e = as<HEntry>(r, kHEntry);
  return e ? e->list : nullptr;
}
void leSelect(void* r, int32_t on) {
  HEntry* e = as<HEntry>(r, kHEntry);
  // Switching on works at all times; switching off is ignored while the test refuses deselection,
  // as in entrySelect.
  if (e && (on || !st().refuseDeselect)) e->selected = on != 0;
}
void leSetValue(void* r, int32_t v) {
  if (HEntry* e = as<HEntry>(r, kHEntry)) e->value = v;
}

// A new entry at an index of a list (-1, or past the end, appends), and the
// removal of the entry at an index; for flat and hierarchy lists alike.
template <class L, class E, Kind K>
void* newEntryAt(void* r, int32_t index) {
  L* l = as<L>(r, K);
  if (!l) return nullptr;
  auto e = std::make_unique<E>();
  // The back pointer is set before the entry is published in the list. With three entries, index 1
  // puts the new one between the first and second, while -1, 3 or more put it last.
  e->list = l;
  E* raw = add(std::move(e));
  if (index < 0 || static_cast<size_t>(index) >= l->entries.size()) {
    l->entries.push_back(raw);
  } else {
    l->entries.insert(l->entries.begin() + index, raw);
  }
  return raw;
}
template <class L, class E, Kind K, void (*Destroy)(E*)>
void removeAt(void* r, int32_t index) {
  L* l = as<L>(r, K);
  // Destroy unlinks the entry from the list itself, so nothing is erased here. An index out of
  // range does nothing and is not counted.
  if (l && index >= 0 && static_cast<size_t>(index) < l->entries.size()) Destroy(l->entries[index]);
}
void* listEntryAt(void* r, int32_t index) {
  List* l = as<List>(r, kList);
  if (!l || index < 0 || static_cast<size_t>(index) >= l->entries.size()) return nullptr;
  return l->entries[index];
}
void* listActive(void* r) {
  List* l = as<List>(r, kList);
  return l ? l->active : nullptr;
}
void* listSelectedAt(void* r, int32_t i) {
  List* l = as<List>(r, kList);
  if (!l) return nullptr;
  // The index counts selected entries only and falls only on those. With the second and fourth
  // entries selected, index 1 answers the fourth; a negative index finds none.
  for (Entry* e : l->entries)
    if (e->selected && i-- == 0) return e;
  return nullptr;
}
int32_t listCount(void* r) {
  List* l = as<List>(r, kList);
  return l ? static_cast<int32_t>(l->entries.size()) : 0;
}
int32_t listSelectedCount(void* r) {
  List* l = as<List>(r, kList);
  int32_t n = 0;
  if (l)
    for (Entry* e : l->entries) n += e->selected;
  return n;
}
void entrySelect(void* r, int32_t on) {
  Entry* e = as<Entry>(r, kEntry);
  if (e && (on || !st().refuseDeselect)) e->selected = on != 0;
}
void entrySetValue(void* r, int32_t v) {
  if (Entry* e = as<Entry>(r, kEntry)) e->value = v;
}
void entryActivate(void* r, int32_t on) {
  Entry* e = as<Entry>(r, kEntry);
  if (!e || !e->list) return;
  if (on) {
    // A list has one active entry, so activating one replaces another. Switching off an entry that
    // is not the active one leaves the active one alone.
    e->list->active = e;
  } else if (e->list->active == e) {
    e->list->active = nullptr;
  }
}
void entrySeparator(void* r, int32_t on) {
  if (Entry* e = as<Entry>(r, kEntry)) e->separator = on != 0;
}

// Ports and drawers of windows; a fixed text model: 6 units of width per
// character, wrapping at the width, 12 units per line, 0 for no text.
void* drawerPort(void* window) {
  st().ports++;
  // Dialog windows are numbered in steps of 16, so setting the lowest bit gives a port that
  // differs from its window. Returning a port lowers the counter, and openPorts is 0 when the
  // calls balance.
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(window) | 1);
}
void drawerReturnPort(void*, void*) { st().ports--; }
void* drawerMake(void*, const IUXKRect* bounds, void*, int32_t) {
  auto d = std::make_unique<Drawer>();
  if (bounds) d->bounds = *bounds;
  return add(std::move(d));
}
void drawerDestroy(void* r) {
  if (Drawer* d = as<Drawer>(r, kDrawer)) forget(d);
}
void drawerSetFont(void* r, void*) { as<Drawer>(r, kDrawer); }
int16_t drawerTextHeight(void* r, int16_t width, const uint16_t* units) {
  if (!as<Drawer>(r, kDrawer) || !units || !*units) return 0;
  size_t n = 0;
  while (units[n]) ++n;
  // A width under 6 still takes one character per line, which also keeps the division below from
  // dividing by zero. The count of lines is rounded up: 25 characters at width 60 make 10 per
  // line, 3 lines and a height of 36.
  size_t perLine = width >= 6 ? static_cast<size_t>(width) / 6 : 1;
  return static_cast<int16_t>(12 * ((n + perLine - 1) / perLine));
}

// ---- the tables ----

template <int S, int Sel>
[[noreturn]] void trap() {
  // Each empty table place has its own instance, so the message can name the suite and selector
  // that was called. It then aborts, since the caller's expected signature and result are unknown
  // here.
  std::fprintf(stderr, "emulated host: %s selector %d is not emulated\n", kUXKSuites[S].name, Sel);
  std::abort();
}

// Expands to one assignment for each selector index, each with its own trap.
template <int S, size_t... I>
void fillTraps(HostProc* t, std::index_sequence<I...>) {
  ((t[I] = reinterpret_cast<HostProc>(&trap<S, static_cast<int>(I)>)), ...);
}

template <size_t... S>
void fillAll(HostProc (*t)[kSelectors], std::index_sequence<S...>) {
  (fillTraps<static_cast<int>(S)>(t[S], std::make_index_sequence<kSelectors>{}), ...);
}

// Erases the signature for storage in the table. The caller has to cast back to the exact type
// before calling.
template <class F>
HostProc P(F f) {
  return reinterpret_cast<HostProc>(f);
}

// Built on first use and shared afterwards, so the pointers from acquire() stay valid for the life
// of the process, across resets and releases.
HostProc (*tables())[kSelectors] {
  static HostProc t[kUXKSuiteCount][kSelectors];
  static bool built = false;
  if (built) return t;
  built = true;
  // Traps go in first, and the implementations below then overwrite their places; the other way
  // round would wipe them out.
  fillAll(t, std::make_index_sequence<kUXKSuiteCount>{});
  HostProc* d = t[kUXKDialogSuite];
  d[3] = P(&dlgRunModal);
  d[4] = P(&dlgDestroy);
  d[5] = P(&setProc<5, UXKDrawProc, &Obj::draw>);
  d[8] = P(&setProc<8, UXKTrackProc, &Obj::track>);
  d[13] = P(&setProc<13, UXKNotifyProc, &Obj::notify>);
  d[19] = P(&setProc<19, UXKDestroyProc, &Obj::destroy>);
  d[7] = P(&dlgDefaultDraw);
  d[10] = P(&dlgDefaultTrack);
  d[15] = P(&dlgDefaultNotify);
  d[23] = P(&dlgSetUser);
  d[24] = P(&dlgGetUser);
  d[28] = P(&dlgWindow);
  d[30] = P(&dlgStyle);
  d[31] = P(&dlgShow);
  d[39] = P(&dlgSetBounds);
  d[40] = P(&dlgGetBounds);
  d[41] = P(&dlgMove);
  d[55] = P(&setText);
  d[57] = P(&getText);
  d[59] = P(&textLength);
  d[93] = P(&dlgSetUpdates);
  d[94] = P(&dlgUpdates);
  d[72] = P(&dlgItemById);
  d[75] = P(&dlgNextItem);
  HostProc* i = t[kUXKItemSuite];
  i[0] = P(&itemMake);
  i[1] = P(&itemDestroy);
  // The 100 added to the selector marks the item suite for the call count, which becomes "Item 2".
  i[2] = P(&setProc<102, UXKDrawProc, &Obj::draw>);
  i[5] = P(&setProc<105, UXKTrackProc, &Obj::track>);
  i[10] = P(&setProc<110, UXKNotifyProc, &Obj::notify>);
  i[16] = P(&setProc<116, UXKDestroyProc, &Obj::destroy>);
  i[4] = P(&itemDefaultDraw);
  i[7] = P(&itemDefaultTrack);
  i[12] = P(&itemDefaultNotify);
  i[20] = P(&itemSetUser);
  i[21] = P(&itemGetUser);
  i[22] = P(&itemId);
  i[23] = P(&itemDialog);
  i[25] = P(&itemList);
  i[30] = P(&itemType);
  i[32] = P(&itemStyle);
  i[33] = P(&itemShow);
  i[43] = P(&itemSetBounds);
  i[44] = P(&itemGetBounds);
  i[74] = P(&itemFont);
  i[76] = P(&setText);
  i[78] = P(&getText);
  i[80] = P(&textLength);
  i[131] = P(&itemHierarchy);
  HostProc* l = t[kUXKListSuite];
  l[2] = P(&listItem);
  l[3] = P(&listSetUser);
  l[7] = P(&listSetEntryProc<UXKDrawProc, &Obj::draw>);
  l[9] = P(&listSetEntryProc<UXKTrackProc, &Obj::track>);
  l[11] = P(&listSetEntryProc<UXKNotifyProc, &Obj::notify>);
  l[13] = P(&listSetEntryProc<UXKDestroyProc, &Obj::destroy>);
  // The same template serves hierarchy lists further down, with other types and another kind.
  l[21] = P(&newEntryAt<List, Entry, kList>);
  l[22] = P(&removeAt<List, Entry, kList, destroyEntry>);
  l[24] = P(&listEntryAt);
  l[27] = P(&listActive);
  l[28] = P(&listSelectedAt);
  l[29] = P(&listCount);
  l[30] = P(&listSelectedCount);
  HostProc* e = t[kUXKEntrySuite];
  e[0] = P(&entryNew);
  e[1] = P(&entryDestroy);
  e[2] = P(&entryDefaultDraw);
  e[3] = P(&entryDefaultTrack);
  e[4] = P(&entryDefaultNotify);
  e[6] = P(&entryIndex);
  e[7] = P(&entryList);
  e[10] = P(&entrySetUser);
  e[11] = P(&entryGetUser);
  e[12] = P(&entrySelect);
  e[16] = P(&entrySetValue);
  e[18] = P(&entryActivate);
  e[22] = P(&entrySeparator);
  e[46] = P(&setText);
  e[48] = P(&getText);
  e[50] = P(&textLength);
  HostProc* im = t[kUXKImageSuite];
  im[1] = P(&imageDestroy);
  im[2] = P(&imageWidth);
  im[3] = P(&imageHeight);
  im[8] = P(&imageBegin);
  im[9] = P(&imageEnd);
  im[15] = P(&imageMake);
  HostProc* dr = t[kUXKDrawerSuite];
  dr[2] = P(&drawerBounds);
  dr[27] = P(&drawerHandRect);
  dr[61] = P(&drawerDrawImage);
  dr[21] = P(&drawerSetFont);
  dr[59] = P(&drawerMake);
  dr[60] = P(&drawerDestroy);
  dr[63] = P(&drawerPort);
  dr[64] = P(&drawerReturnPort);
  dr[70] = P(&drawerTextHeight);
  t[kUXKNotifierSuite][2] = P(&notifierIsType);
  t[kUXKTrackerSuite][1] = P(&trackerAction);
  t[kUXKTrackerSuite][9] = P(&trackerKey);
  t[kUXKHostSuite][21] = P(&hostBeforeOK);
  HostProc* h = t[10];
  h[2] = P(&hlItem);
  h[38] = P(&newEntryAt<HList, HEntry, kHList>);
  h[39] = P(&removeAt<HList, HEntry, kHList, destroyHEntry>);
  h[48] = P(&hlSelectedAt);
  h[50] = P(&hlCount);
  h[52] = P(&hlSelectedCount);
  h[54] = P(&hlParent);
  HostProc* le = t[11];
  le[4] = P(&leList);
  le[24] = P(&leSelect);
  le[27] = P(&leSetValue);
  le[51] = P(&setText);
  le[53] = P(&getText);
  le[55] = P(&textLength);
  t[37][0] = P(&convItemOf);
  t[37][1] = P(&convNodeOf);
  t[19][0] = P(&nodeVisual);
  t[19][2] = P(&loadKeys);
  t[19][9] = P(&nodeParent);
  t[19][12] = P(&nodeCount);
  t[19][13] = P(&nodeChild);
  t[35][0] = P(&loadKeys);
  t[35][5] = P(&voGet);
  t[35][1] = P(&voSet);
  return t;
}

// Frees the records without running their destroy procedures. The window counter is left alone, so
// dialogs of a later test do not get a window value used before.
void resetUxk() {
  State& s = st();
  s.objs.clear();
  s.calls.clear();
  s.held.clear();
  s.dropped.clear();
  s.modalResult = 0;
  s.defaultTrack = false;
  s.imageRefused = false;
  s.imageDrawerRefused = false;
  s.refuseDeselect = false;
  s.ports = 0;
  s.misuses = 0;
  s.destroyInDestroy = 0;
}

// The answer is both the place in kUXKSuites and the row in the tables, or -1 for null and unknown
// names.
int suiteIndex(const char* name) {
  if (!name) return -1;
  for (int k = 0; k < kUXKSuiteCount; ++k)
    if (std::strcmp(kUXKSuites[k].name, name) == 0) return k;
  return -1;
}

// A lookup for tests that accepts any kind and counts no misuse, so asking about a destroyed
// object does not disturb the counters.
Obj* anyObj(const void* ref) {
  auto it = st().objs.find(ref);
  return it == st().objs.end() ? nullptr : it->second.get();
}

}  // namespace

const HostProc* acquire(const char* name, int32_t version) {
  int k = suiteIndex(name);
  // The name is tested first, which rules out null before it is compared and used as a key. A
  // version at or below the suite's own is accepted; a dropped suite is refused as if it did not
  // exist.
  if (k < 0 || st().dropped == name || version < 0 || static_cast<uint32_t>(version) > kUXKSuites[k].version)
    return nullptr;
  st().held[name]++;
  return tables()[k];
}

bool release(const char* name, int32_t) {
  auto it = name ? st().held.find(name) : st().held.end();
  // A release without a matching acquisition is counted as misuse. The count is per name, and the
  // version plays no part in it.
  if (it == st().held.end() || it->second == 0) {
    st().misuses++;
    return false;
  }
  if (--it->second == 0) st().held.erase(it);
  return true;
}

long heldSuites() {
  long n = 0;
  for (auto& [name, c] : st().held) n += c;
  return n;
}

void dropSuite(const std::string& name) { st().dropped = name; }

_Opaque_UXKDialog* makeDialog(int32_t style, const std::vector<ItemSpec>& items, UXKInitProc init, void* userData) {
  return makeDialogWithTree(style, items, false, init, userData);
}

_Opaque_UXKDialog* makeDialogWithTree(int32_t style, const std::vector<ItemSpec>& items, bool tree, UXKInitProc init,
                                      void* userData) {
  auto d = std::make_unique<Dialog>();
  d->style = style;
  d->user = userData;
  // The counter is raised before use, and each dialog gets its own value in steps of 16. It only
  // identifies a window and points at nothing.
  d->window = st().nextWindow += 16;
  Dialog* raw = add(std::move(d));
  for (const ItemSpec& s : items) {
    auto i = std::make_unique<Item>();
    i->dialog = raw;
    i->id = s.id;
    i->type = s.type;
    i->bounds = s.bounds;
    i->style = s.style;
    Item* ir = add(std::move(i));
    raw->items.push_back(ir);
    // Tested before "List", so a type name that contains both words gets a hierarchy list and no
    // flat one.
    if (s.type.find("Hierarchy") != std::string::npos) {
      ir->hierarchy = add(std::make_unique<HList>());
    } else if (s.type.find("List") != std::string::npos) {
      auto l = std::make_unique<List>();
      l->item = ir;
      ir->list = add(std::move(l));
    }
  }
  if (tree) {
    raw->tree = add(std::make_unique<Node>());
    // All nodes are made before any is linked, because a parent may stand after its child in the
    // specs.
    for (Item* i : raw->items) {
      auto n = std::make_unique<Node>();
      n->item = i;
      i->node = add(std::move(n));
    }
    for (size_t k = 0; k < raw->items.size(); ++k) {
      Node* n = raw->items[k]->node;
      Node* parent = raw->tree;
      // raw->items and items run in parallel, so items[k] is the spec of node k. A parent id of 0,
      // or one that no item has, leaves the node directly under the root.
      for (Item* c : raw->items)
        if (items[k].parent && c->id == items[k].parent) parent = c->node;
      n->parent = parent;
      parent->kids.push_back(n);
    }
  }
  int32_t rc = 0;
  // Runs on the finished dialog, with items, lists and tree in place, so init can look them up and
  // set procedures.
  if (init) callOut([&] { rc = init(raw); });
  if (rc != 0) {
    // Discarded without any other of its procedures.
    if (raw->tree) forgetTree(raw->tree);
    for (Item* i : raw->items) {
      if (i->list) forget(i->list);
      if (i->hierarchy) destroyHList(i->hierarchy);
      forget(i);
    }
    forget(raw);
    return nullptr;
  }
  return reinterpret_cast<_Opaque_UXKDialog*>(raw);
}

void destroyDialog(_Opaque_UXKDialog* dialog) {
  if (Dialog* d = as<Dialog>(dialog, kDialog)) destroyDialogRec(d);
}

bool draw(void* ref, IUXKRect bounds) {
  Obj* o = anyObj(ref);
  if (!o) return false;
  // Entries have no procedures of their own in use; those set on the list apply. The result is
  // false when no procedure is set, which differs from one that ran.
  UXKDrawProc p = o->kind == kEntry ? static_cast<Entry*>(o)->list->draw : o->draw;
  if (!p) return false;
  auto dr = std::make_unique<Drawer>();
  dr->bounds = bounds;
  Drawer* d = add(std::move(dr));
  callOut([&] { p(ref, reinterpret_cast<_Opaque_UXKDrawer*>(d)); });
  // The drawer lives for the length of the call. A plug-in that keeps its handle gets a misuse
  // when it uses it later.
  forget(d);
  return true;
}

bool track(void* ref, int32_t action, uint32_t key, bool* answer) {
  Obj* o = anyObj(ref);
  if (!o) return false;
  UXKTrackProc p = o->kind == kEntry ? static_cast<Entry*>(o)->list->track : o->track;
  if (!p) return false;
  auto tr = std::make_unique<Tracker>();
  tr->action = action;
  tr->key = key;
  Tracker* t = add(std::move(tr));
  bool a = false;
  callOut([&] { a = p(ref, reinterpret_cast<_Opaque_UXKTracker*>(t)); });
  forget(t);
  // Written only when a procedure ran; on a false result the caller's value is untouched.
  if (answer) *answer = a;
  return true;
}

// The notifier carries just the type text, which the plug-in compares through notifierIsType while
// the call lasts.
bool notify(void* ref, const std::string& type) {
  Obj* o = anyObj(ref);
  if (!o) return false;
  UXKNotifyProc p = o->kind == kEntry ? static_cast<Entry*>(o)->list->notify : o->notify;
  if (!p) return false;
  auto nr = std::make_unique<Notifier>();
  nr->type = type;
  Notifier* n = add(std::move(nr));
  callOut([&] { p(ref, reinterpret_cast<_Opaque_UXKNotifier*>(n)); });
  forget(n);
  return true;
}

_Opaque_UXKList* listOf(_Opaque_UXKItem* item) {
  Item* i = as<Item>(item, kItem);
  if (!i) return nullptr;
  // Makes the list at the first request, for items whose type did not bring one. Later calls
  // answer the same list.
  if (!i->list) {
    auto l = std::make_unique<List>();
    l->item = i;
    i->list = add(std::move(l));
  }
  return reinterpret_cast<_Opaque_UXKList*>(i->list);
}

_Opaque_UXKItem* itemById(_Opaque_UXKDialog* dialog, int32_t id) {
  return static_cast<_Opaque_UXKItem*>(dlgItemById(dialog, id));
}

bool isLive(const void* ref) { return anyObj(ref) != nullptr; }
_Opaque_UXKHierarchyList* childList(_Opaque_UXKListEntry* entry) {
  HEntry* e = as<HEntry>(entry, kHEntry);
  if (!e) return nullptr;
  if (!e->children) {
    auto l = std::make_unique<HList>();
    // The parent link is what tells this list from a top one, for which hlParent answers null.
    l->parent = e;
    e->children = add(std::move(l));
  }
  return reinterpret_cast<_Opaque_UXKHierarchyList*>(e->children);
}
bool listEntrySelected(const void* ref) {
  Obj* o = anyObj(ref);
  return o && o->kind == kHEntry && static_cast<HEntry*>(o)->selected;
}
std::u16string textOf(const void* ref) {
  Obj* o = anyObj(ref);
  return o ? o->text : std::u16string();
}
struct EntryState entryState(const void* ref) {
  Obj* o = anyObj(ref);
  if (!o || o->kind != kEntry) return {};
  Entry* e = static_cast<Entry*>(o);
  // The first field tells a live entry from the all-default state answered for anything else.
  // Being active is worked out from the list, where it is stored.
  return EntryState{true, e->selected, e->value, e->separator, e->list && e->list->active == e};
}
void setRefuseDeselect(bool refuse) { st().refuseDeselect = refuse; }
long openPorts() { return st().ports; }
IUXKRect itemBounds(const void* ref) {
  Obj* o = anyObj(ref);
  return o && o->kind == kItem ? static_cast<Item*>(o)->bounds : IUXKRect{};
}
bool itemShown(const void* ref) {
  Obj* o = anyObj(ref);
  return o && o->kind == kItem && static_cast<Item*>(o)->shown;
}
int32_t updateSetting(_Opaque_UXKDialog* dialog) { return dlgUpdates(dialog); }
void setModalResult(int32_t result) { st().modalResult = result; }
void setDefaultTrack(bool answer) { st().defaultTrack = answer; }
void setImageRefused(bool refused) { st().imageRefused = refused; }
void setImageDrawerRefused(bool refused) { st().imageDrawerRefused = refused; }

long live(const std::string& kind) {
  long n = 0;
  // Counts the records still registered, so after a test it shows objects that were not destroyed.
  // A kind name that is not in the table gives 0.
  for (auto& [ref, o] : st().objs) n += kind == kKindNames[o->kind];
  return n;
}

long misuses() { return st().misuses; }
long destroyInDestroy() { return st().destroyInDestroy; }
long callsOf(const std::string& key) {
  auto it = st().calls.find(key);
  return it == st().calls.end() ? 0 : it->second;
}
IUXKRect dialogBounds(_Opaque_UXKDialog* dialog) {
  Dialog* d = as<Dialog>(dialog, kDialog);
  return d ? d->bounds : IUXKRect{};
}
bool dialogShown(_Opaque_UXKDialog* dialog) {
  Dialog* d = as<Dialog>(dialog, kDialog);
  return d && d->shown;
}
void* platformWindow(_Opaque_UXKDialog* dialog) { return dlgWindow(dialog); }

namespace {
// Builds the tables when the area is registered, before a suite is first acquired.
void registerUxk() { tables(); }
}  // namespace

HOST_AREA("dialog manager", registerUxk, resetUxk);

}  // namespace uxk
}  // namespace host
