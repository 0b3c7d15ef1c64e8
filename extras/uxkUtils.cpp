/*
 * Moves text between host texts, the library's EStr strings and the toolkit's UTF-16 calls, and
 * builds list, selection and layout operations on that. SetBTText and its relatives go through
 * setText, which converts to the displayed form; the getters go through getText, which sizes its
 * buffer from the object's length. Forms that take a string key or an EStr make a temporary host
 * text, and withText destroys it however the call ends. SetTextAndResize measures the new text
 * first, then shifts whatever lies below the item, and sets the text last.
 */
#include "extras/uxkUtils.h"

#include <cstring>

#include "foundation/CErr.h"
#include "foundation/miMemory.h"
#include "foundation/miZStrings.h"
#include "hft/BTExtra.h"
#include "hft/Core.h"
#include "hft/VellView.h"

namespace {

// The text selectors of each kind of toolkit object.
template <class W>
struct TextSel;
// The suite is fetched through its getter at each use, so the first text operation can trigger the
// acquisition and a released suite reads as null. getText passes the length from kLen on to kGet
// as a buffer size.
template <>
struct TextSel<IUXKDialog> {
  static UXKSuite suite() { return getUXKDialog(); }
  static constexpr int kSet = 55, kGet = 57, kLen = 59;
};
template <>
struct TextSel<IUXKItem> {
  static UXKSuite suite() { return getUXKItem(); }
  static constexpr int kSet = 76, kGet = 78, kLen = 80;
};
template <>
struct TextSel<IUXKEntry> {
  static UXKSuite suite() { return getUXKEntry(); }
  static constexpr int kSet = 46, kGet = 48, kLen = 50;
};

template <>
struct TextSel<IUXKListEntry> {
  static UXKSuite suite() { return getUXKListEntry(); }
  static constexpr int kSet = 51, kGet = 53, kLen = 55;
};

// Stands in for a null pointer, so the toolkit gets a terminated string and setting a null text
// sets an empty one.
const uint16_t kEmptyUnits[1] = {0};

// The frame's answer is dropped on purpose: this runs inside catch handlers, where a raise during
// the destruction must not replace the exception being passed on.
void destroyText(BTText* t) {
  if (t) inHostFrame([t] { BTTextDestroy(t); });
}

// The displayed form of a text as new UTF-16, or null.
uint16_t* displayUnits(const BTText* text) {
  // The adjustment changes a text in place, so it works on a duplicate and the caller's text stays
  // as it was. A raise while duplicating answers null, as a null text does; a raise while
  // converting is thrown. The caller frees the units with VSFree.
  if (!text) return nullptr;
  BTText* dup = nullptr;
  inHostFrame([&] { dup = BTTextDup(text); });
  if (!dup) return nullptr;
  uint16_t* units = nullptr;
  HostErrorCode code = 0;
  bool ok = inHostFrame(
      [&] {
        BTTextAdjustForDisplay(dup);
        units = static_cast<uint16_t*>(BTTextGetUnicodeCopy(dup, kBTUnicodeHostOrder));
      },
      &code);
  // Destroyed before the error is thrown, so both ways out release the duplicate.
  destroyText(dup);
  if (!ok) throw btraise_error(code);
  return units;
}

template <class W>
void setText(W object, const BTText* text) {
  uint16_t* units = displayUnits(text);
  uxkCall<void>(TextSel<W>::suite(), TextSel<W>::kSet, object.fRef, units ? units : kEmptyUnits);
  if (units) VSFree(units);
}

template <class W>
void getText(W object, BTText* text) {
  // Emptied first, so an object without text, or a missing suite that answers length 0, leaves an
  // empty text and not the previous contents.
  hostThrowing([&] { BTTextMakeEmpty(text); });
  const int32_t n = uxkCall<int32_t>(TextSel<W>::suite(), TextSel<W>::kLen, object.fRef);
  if (n <= 0) return;
  uint16_t* buffer = nullptr;
  HostErrorCode code = 0;
  bool ok;
  try {
    ok = inHostFrame(
        [&] {
          // Room for n + 2 units, the same count that is given to kGet: a length of 5 takes 14
          // bytes, which is 7 units. The block starts zeroed, so the terminated read below finds
          // an end even when kGet writes nothing.
          buffer = static_cast<uint16_t*>(BTSureCalloc(2 * static_cast<size_t>(n) + 4, 1));
          uxkCall<void>(TextSel<W>::suite(), TextSel<W>::kGet, object.fRef, buffer, n + 2);
          BTTextSetUnicodeTerminated(text, buffer, kBTUnicodeHostOrder);
        },
        &code);
  } catch (...) {
    if (buffer) VSFree(buffer);
    throw;
  }
  // A raise on the way is not reported: the text is emptied again, as it may be half filled, and
  // the caller sees an empty text. Only a second raise, while emptying, is thrown. The buffer is
  // still null here when its allocation was what raised.
  if (!ok) {
    HostErrorCode again = 0;
    bool emptied = inHostFrame([&] { BTTextSetPDText(text, ""); }, &again);
    if (buffer) VSFree(buffer);
    if (!emptied) throw btraise_error(again);
    return;
  }
  VSFree(buffer);
}

// The caller owns the answered text. If reading fails with an exception the new text is destroyed
// before it is passed on.
template <class W>
BTText* newText(W object) {
  BTText* t = nullptr;
  hostThrowing([&] { t = BTTextNew(); });
  try {
    getText(object, t);
  } catch (...) {
    destroyText(t);
    throw;
  }
  return t;
}

// A new host text of a string key in the user-interface encoding.
BTText* keyText(long stringID, size_t size) {
  char buffer[4096];
  // The key is cut to 16 bits, so 65537 reads key 1. The size is capped at the buffer: list
  // entries ask for 512 bytes, dialogs and items for the full 4096.
  mdGetString(static_cast<StrIDS>(static_cast<int16_t>(stringID)), buffer,
              static_cast<uint16_t>(size < sizeof buffer ? size : sizeof buffer));
  BTText* t = nullptr;
  HostErrorCode code = 0;
  bool ok = inHostFrame(
      [&] {
        t = BTTextNew();
        BTTextSetHostBytes(t, buffer, VellViewGetUIEncoding());
      },
      &code);
  // The text may already exist when setting its bytes raised, so it is destroyed before the throw.
  if (!ok) {
    destroyText(t);
    throw btraise_error(code);
  }
  return t;
}

// Runs fn with a temporary text that is destroyed on every way out.
template <class F>
void withText(BTText* t, F&& fn) {
  // Takes ownership of t, so fn must not keep the pointer. A null t is still passed to fn, which
  // has to cope with it.
  try {
    fn(t);
  } catch (...) {
    destroyText(t);
    throw;
  }
  destroyText(t);
}

// A null text counts as empty; a raise during the test is thrown, not taken as an answer.
bool isEmpty(const BTText* text) {
  uint16_t empty = 1;
  if (text) hostThrowing([&] { empty = BTTextIsEmpty(text); });
  return !text || empty;
}

// Answers 2 for a list box, 3 for the two popups with an edit field and 1 for everything else, an
// item without a type included. The selection functions below choose their calls by this number.
int listKind(IUXKItem item) {
  const char* type = uxkCall<const char*>(getUXKItem(), 30, item.fRef);
  if (!type) return 1;
  if (!std::strcmp(type, "UXK List Box Type")) return 2;
  if (!std::strcmp(type, "UXK Text Edit Popup Type") || !std::strcmp(type, "UXK Text Edit Scrolling Popup Type"))
    return 3;
  return 1;
}

_Opaque_UXKList* listOf(IUXKItem item) { return uxkCall<_Opaque_UXKList*>(getUXKItem(), 25, item.fRef); }

// Restores a dialog's update setting on every way out.
class UpdatesOff {
 public:
  explicit UpdatesOff(_Opaque_UXKDialog* d) : m_dialog(d) {
    // Read before updates are turned off. Nested use works too: an inner object saves 0 and puts 0
    // back, and the outer one restores the first value.
    m_saved = uxkCall<int32_t>(getUXKDialog(), 94, d);
    uxkCall<void>(getUXKDialog(), 93, d, static_cast<int32_t>(0));
  }
  ~UpdatesOff() { uxkCall<void>(getUXKDialog(), 93, m_dialog, m_saved); }
  // A copy would restore the setting a second time, at the end of its own life.
  UpdatesOff(const UpdatesOff&) = delete;
  UpdatesOff& operator=(const UpdatesOff&) = delete;

 private:
  _Opaque_UXKDialog* m_dialog;
  int32_t m_saved = 0;
};

// The list ends at its first 0, so an id of 0 cannot be listed. The item's own id is ignored even
// with a null list. With own 10 and the list 12, 14, 0, the ids 10, 12 and 14 are ignored.
bool ignored(int32_t id, int32_t own, const int* list) {
  if (id == own) return true;
  for (const int* p = list; p && *p; ++p)
    if (*p == id) return true;
  return false;
}

// The dialog's items in order that have an id above 0, are no group and are
// not ignored.
template <class F>
void oldWorldWalk(_Opaque_UXKDialog* dialog, int32_t own, const int* ignoredIDs, F&& f) {
  UXKSuite d = getUXKDialog(), i = getUXKItem();
  // The next item is asked for from the current one after f has run, so f must leave the item in
  // the dialog.
  for (auto* item = uxkCall<_Opaque_UXKItem*>(d, 72, dialog, static_cast<int32_t>(-1)); item;
       item = uxkCall<_Opaque_UXKItem*>(d, 75, dialog, item)) {
    const int32_t id = uxkCall<int32_t>(i, 22, item);
    const char* type = uxkCall<const char*>(i, 30, item);
    if (id <= 0 || (type && !std::strcmp(type, "UXK Item Group Type")) || ignored(id, own, ignoredIDs)) continue;
    f(item);
  }
}

// An edge at this coordinate is left alone by the shifts below; adding a delta of 20 would turn it
// into 32787, an ordinary position.
constexpr int32_t kOpenEdge = 32767;

}  // namespace

// Property keys of the item tree, loaded from the toolkit on first use.
void* CUITItem::Constants[8];
void* CUITVisualObject::Constants[4];

namespace SetBTTextAndResizeHelpers {

// Climbs until a node has no parent. A null node answers null, which makes SetTextAndResize fall
// back to the flat walk. The parent is reset on each turn, so a missing suite ends the climb.
_Opaque_UITItem* getRootItem(_Opaque_UITItem* node) {
  UXKSuite u = getUITItemSuite();
  while (node) {
    void* parent = nullptr;
    uxkCall<void>(u, 9, node, &parent);
    if (!parent) break;
    node = static_cast<_Opaque_UITItem*>(parent);
  }
  return node;
}

// Visits node, then its children in order, without recursion (trees may be
// deep). Each node whose toolkit item is not ignored goes to f.
template <class F>
void preorder_uit_tree_walk(_Opaque_UITItem* root, int32_t own, const int* ignoredIDs, F&& f) {
  UXKSuite u = getUITItemSuite(), conv = getUXKUITConversionSuite(), vo = getUITVisualObjectSuite();
  miVector<_Opaque_UITItem*> stack;
  if (root) stack.push_back(root);
  while (!stack.empty()) {
    _Opaque_UITItem* node = stack.back();
    stack.pop_back();
    uxkCall<void*>(u, 0, node);
    // Loaded before f runs, because nodeBounds reads its property key from these tables. A filled
    // first slot marks a table as loaded.
    if (!CUITVisualObject::Constants[0]) uxkCall<void>(vo, 0, CUITVisualObject::Constants, 1, 4);
    if (!CUITItem::Constants[0]) uxkCall<void>(u, 2, CUITItem::Constants, 1, 8);
    auto* item = uxkCall<_Opaque_UXKItem*>(conv, 0, node);
    // An ignored node, or one without a toolkit item, only misses its own call; its children are
    // still visited.
    if (item && !ignored(uxkCall<int32_t>(getUXKItem(), 22, item), own, ignoredIDs)) f(node, item);
    // Children are pushed last to first, so the first is popped first: of three, 2, 1, 0 are
    // pushed and 0, 1, 2 visited.
    for (int32_t k = uxkCall<int32_t>(u, 12, node); k-- > 0;)
      stack.push_back(uxkCall<_Opaque_UITItem*>(u, 13, node, k));
  }
}

// Needs the property keys that preorder_uit_tree_walk loads, so it must not be called before a
// walk has visited a node. The rectangle stays all zero when the suite is missing.
IUXKRect nodeBounds(_Opaque_UITItem* node) {
  IUXKRect r{};
  void* visual = uxkCall<void*>(getUITItemSuite(), 0, node);
  uxkCall<void>(getUITVisualObjectSuite(), 5, visual, CUITItem::Constants[1], &r);
  return r;
}

}  // namespace SetBTTextAndResizeHelpers

void UXKUtils::SetBTText(IUXKDialog dialog, const BTText* text) { setText(dialog, text); }
void UXKUtils::SetBTText(IUXKItem item, const BTText* text) { setText(item, text); }
void UXKUtils::SetBTText(IUXKEntry entry, const BTText* text) { setText(entry, text); }
void UXKUtils::SetBTText(IUXKListEntry entry, const BTText* text) { setText(entry, text); }
void UXKUtils::GetBTText(IUXKListEntry entry, BTText* text) { getText(entry, text); }
void UXKUtils::GetBTText(IUXKDialog dialog, BTText* text) { getText(dialog, text); }
void UXKUtils::GetBTText(IUXKItem item, BTText* text) { getText(item, text); }
void UXKUtils::GetBTText(IUXKEntry entry, BTText* text) { getText(entry, text); }
BTText* UXKUtils::GetBTText(IUXKItem item) { return newText(item); }
BTText* UXKUtils::GetBTText(IUXKEntry entry) { return newText(entry); }

namespace {
template <class W>
void setEStr(W object, EStr text) {
  withText(BTTextFromEStr(text), [&](BTText* t) { setText(object, t); });
}

template <class W>
EStr getEStr(W object) {
  BTText* t = newText(object);
  if (!t) return nullptr;
  EStr out = nullptr;
  withText(t, [&](BTText* x) { out = EStrNewFromBTText(x); });
  return out;
}
}  // namespace

BTText* UXKUtils::GetBTText(IUXKDialog dialog) { return newText(dialog); }
BTText* UXKUtils::GetBTText(IUXKListEntry entry) { return newText(entry); }
void UXKUtils::SetEStrText(IUXKDialog dialog, EStr text) { setEStr(dialog, text); }
void UXKUtils::SetEStrText(IUXKItem item, EStr text) { setEStr(item, text); }
void UXKUtils::SetEStrText(IUXKEntry entry, EStr text) { setEStr(entry, text); }
void UXKUtils::SetEStrText(IUXKListEntry entry, EStr text) { setEStr(entry, text); }
EStr UXKUtils::GetEStrText(IUXKItem item) { return getEStr(item); }
EStr UXKUtils::GetEStrText(IUXKEntry entry) { return getEStr(entry); }
EStr UXKUtils::GetEStrText(IUXKListEntry entry) { return getEStr(entry); }

void UXKUtils::SetDialogText(IUXKDialog dialog, long stringID) {
  if (!dialog.fRef) return;
  withText(keyText(stringID, 4096), [&](BTText* t) { setText(dialog, t); });
}

void UXKUtils::SetItemText(IUXKItem item, long stringID) {
  if (!item.fRef) return;
  withText(keyText(stringID, 4096), [&](BTText* t) { setText(item, t); });
}

// Keeps the item's top and width and moves its bottom so that the text fits. The text is measured
// at the current width; an empty or null text skips the measuring and leaves a height of 0. An
// item from 100 to 120 whose text measures 48 gets the bottom 148.
void UXKUtils::ResizeItemToFitText(IUXKItem item, const BTText* text) {
  UXKSuite i = getUXKItem(), dr = getUXKDrawer();
  IUXKRect b{};
  uxkCall<void>(i, 44, item.fRef, &b);
  int32_t h = 0;
  BTText* dup = nullptr;
  if (!isEmpty(text)) inHostFrame([&] { dup = BTTextDup(text); });
  if (dup) {
    auto* dialog = uxkCall<_Opaque_UXKDialog*>(i, 23, item.fRef);
    void* window = uxkCall<void*>(getUXKDialog(), 28, dialog);
    void* port = uxkCall<void*>(dr, 63, window);
    void* font = uxkCall<void*>(i, 74, item.fRef);
    void* drawer = uxkCall<void*>(dr, 59, port, static_cast<const IUXKRect*>(&b), font, static_cast<int32_t>(0));
    uxkCall<void>(dr, 21, drawer, font);
    const uint16_t* units = nullptr;
    // These units belong to the duplicate, which therefore lives until the measuring is done.
    inHostFrame([&] { units = BTTextGetUnicode(dup); });
    h = uxkCall<int16_t>(dr, 70, drawer, static_cast<int16_t>(b.right - b.left), units ? units : kEmptyUnits);
    // Given back in reverse order: the drawer was made on the port, so it goes first.
    uxkCall<void>(dr, 60, drawer);
    uxkCall<void>(dr, 64, window, port);
    destroyText(dup);
  }
  if (b.bottom - b.top != h) {
    b.bottom = b.top + h;
    uxkCall<void>(i, 43, item.fRef, static_cast<const IUXKRect*>(&b));
  }
}

// Sets the text and moves everything that starts or ends below the item by delta, the change in
// height. The old bounds are read before anything is resized, since the later tests compare with
// the old bottom edge. Items named in ignoredIDs, a list ended by 0, stay where they are.
void UXKUtils::SetTextAndResize(IUXKItem item, const BTText* text, int* ignoredIDs, unsigned short allowShrink,
                                unsigned short resizeDialog) {
  using namespace SetBTTextAndResizeHelpers;
  UXKSuite i = getUXKItem(), d = getUXKDialog();
  auto* dialog = uxkCall<_Opaque_UXKDialog*>(i, 23, item.fRef);
  const int32_t own = uxkCall<int32_t>(i, 22, item.fRef);
  auto* node = uxkCall<_Opaque_UITItem*>(getUXKUITConversionSuite(), 1, item.fRef);
  _Opaque_UITItem* root = getRootItem(node);
  IUXKRect old{};
  uxkCall<void>(i, 44, item.fRef, &old);
  int32_t delta;
  if (isEmpty(text)) {
    uxkCall<void>(i, 33, item.fRef, static_cast<int32_t>(0));
    // For an empty text the gap is closed: the nearest item top below the old bottom moves up to
    // the old top. With the item from 100 to 120 and the next top at 130, delta is 100 - 130 =
    // -30. The start value 100000 means none was found; then the item's own height is taken off,
    // here -20.
    int32_t best = 100000;
    auto nextTop = [&](_Opaque_UXKItem* other) {
      IUXKRect r{};
      uxkCall<void>(i, 44, other, &r);
      if (old.bottom < r.top && r.top < best) best = r.top;
    };
    if (root) {
      preorder_uit_tree_walk(root, own, ignoredIDs, [&](_Opaque_UITItem*, _Opaque_UXKItem* other) { nextTop(other); });
    } else {
      oldWorldWalk(dialog, own, ignoredIDs, nextTop);
    }
    if (best == 100000) best = old.bottom;
    delta = old.top - best;
  } else {
    uxkCall<void>(i, 33, item.fRef, static_cast<int32_t>(1));
    ResizeItemToFitText(item, text);
    IUXKRect now{};
    uxkCall<void>(i, 44, item.fRef, &now);
    // The top has not moved, so the bottoms alone give the change: from 120 to 148 is 28.
    delta = now.bottom - old.bottom;
  }
  // Skips the dialog and the other items only. The item itself already has the height that
  // ResizeItemToFitText gave it, even when shrinking is not allowed.
  if (delta == 0 || (delta < 0 && !allowShrink)) {
    setText(item, text);
    return;
  }
  if (resizeDialog) {
    IUXKRect db{};
    uxkCall<void>(d, 40, dialog, &db);
    db.bottom += delta;
    uxkCall<void>(d, 39, dialog, static_cast<const IUXKRect*>(&db));
  }
  {
    // The block ends before the final setText, so the text is set with the dialog's update setting
    // restored. An exception from a walk restores it too.
    UpdatesOff off(dialog);
    if (!root) {
      oldWorldWalk(dialog, own, ignoredIDs, [&](_Opaque_UXKItem* other) {
        IUXKRect r{};
        uxkCall<void>(i, 44, other, &r);
        // The edges are tested one by one. With an old bottom of 120 and delta 28, an item from
        // 130 to 150 moves to 158 to 178, a box from 90 to 160 only stretches to 188, and an item
        // that ends at 110 stays.
        if (r.bottom >= old.bottom && r.bottom != kOpenEdge) r.bottom += delta;
        if (r.top >= old.bottom && r.top != kOpenEdge) r.top += delta;
        uxkCall<void>(i, 43, other, static_cast<const IUXKRect*>(&r));
      });
    } else {
      // Tops first, in walk order: a node that moved with its container
      // since no longer has its recorded top and is not moved again.
      struct Pair {
        _Opaque_UITItem* node;
        int32_t top;
      };
      size_t n = 0;
      // A first walk only counts, so that the recorded tops fit in one block; the second walk is
      // held to that count.
      preorder_uit_tree_walk(root, own, ignoredIDs, [&](_Opaque_UITItem*, _Opaque_UXKItem*) { ++n; });
      if (n > 0) {
        Pair* pairs = static_cast<Pair*>(BTSureCalloc(n, sizeof(Pair)));
        size_t used = 0;
        preorder_uit_tree_walk(root, own, ignoredIDs, [&](_Opaque_UITItem* x, _Opaque_UXKItem*) {
          if (used < n) pairs[used++] = Pair{x, nodeBounds(x).top};
        });
        UXKSuite conv = getUXKUITConversionSuite(), vo = getUITVisualObjectSuite();
        for (size_t k = 0; k < used; ++k) {
          IUXKRect r = nodeBounds(pairs[k].node);
          auto* other = uxkCall<_Opaque_UXKItem*>(conv, 0, pairs[k].node);
          // Suppose a container at 130 holds a child at 140 and delta is 28. Once the container is
          // set to 158, a child that moved along reads 168 and not its recorded 140, so it is
          // skipped; shifting it again would put it at 196. Nodes whose item has the id 0 are left
          // out as well.
          if (!other || uxkCall<int32_t>(i, 22, other) == 0 || r.top != pairs[k].top) continue;
          if (r.top >= old.bottom && r.top != kOpenEdge) r.top += delta;
          if (r.bottom >= old.bottom && r.bottom != kOpenEdge) r.bottom += delta;
          // Matters when delta is negative: with an old bottom of 120 and delta -30, a node from
          // 110 to 125 keeps its top while its bottom drops to 95, so the bottom is raised to 110.
          if (r.bottom < r.top) r.bottom = r.top;
          void* visual = uxkCall<void*>(getUITItemSuite(), 0, pairs[k].node);
          uxkCall<void>(vo, 1, visual, CUITItem::Constants[1], static_cast<const IUXKRect*>(&r));
        }
        VSFree(pairs);
      }
    }
  }
  setText(item, text);
}

IUXKEntry UXKUtils::InsertStringToItemList(IUXKItem item, const BTText* text, int select, int value) {
  if (!item.fRef) return IUXKEntry{};
  _Opaque_UXKList* list = listOf(item);
  UXKSuite l = getUXKList();
  int32_t index = 0;
  // Looks for the first entry that compares greater, which expects a list already in order. An
  // equal text goes after its equals: C put into A, C, C, E gets index 3. When no entry is
  // greater, index ends at the count. A null text skips the search and goes in at index 0.
  if (text) {
    for (; index < uxkCall<int32_t>(l, 29, list); ++index) {
      IUXKEntry e{uxkCall<_Opaque_UXKEntry*>(l, 24, list, index)};
      int32_t cmp = 0;
      withText(newText(e), [&](BTText* t) { hostThrowing([&] { cmp = BTTextCompare(t, text); }); });
      if (cmp > 0) break;
    }
  }
  IUXKEntry entry{uxkCall<_Opaque_UXKEntry*>(l, 21, list, index)};
  uxkCall<void>(getUXKEntry(), 16, entry.fRef, static_cast<int32_t>(value));
  setText(entry, text);
  if (select) SmartSelect(entry, 1);
  return entry;
}

IUXKEntry UXKUtils::AddStringToItemList(IUXKItem item, const BTText* text, int select, int value) {
  if (!item.fRef) return IUXKEntry{};
  IUXKEntry entry{uxkCall<_Opaque_UXKEntry*>(getUXKList(), 21, listOf(item), static_cast<int32_t>(-1))};
  uxkCall<void>(getUXKEntry(), 16, entry.fRef, static_cast<int32_t>(value));
  setText(entry, text);
  if (select) SmartSelect(entry, 1);
  return entry;
}

namespace {
// The entry a list form makes from a temporary text, destroyed afterwards.
template <class F>
IUXKEntry entryFromText(BTText* t, F&& form) {
  IUXKEntry entry{};
  withText(t, [&](BTText* x) { entry = form(x); });
  return entry;
}

BTText* textOfUnits(const unsigned short* units) {
  BTText* t = nullptr;
  // Null units become an empty text, so the insertion that uses this still searches for a place,
  // unlike the host text form with a null text.
  hostThrowing([&] { t = BTTextNewFromUnicode(units ? units : kEmptyUnits, kBTUnicodeHostOrder); });
  return t;
}
}  // namespace

IUXKEntry UXKUtils::InsertStringToItemList(IUXKItem item, long stringID, int select, int value) {
  return entryFromText(keyText(stringID, 512), [&](BTText* t) { return InsertStringToItemList(item, t, select, value); });
}

IUXKEntry UXKUtils::InsertStringToItemList(IUXKItem item, const unsigned short* units, int select, int value) {
  return entryFromText(textOfUnits(units), [&](BTText* t) { return InsertStringToItemList(item, t, select, value); });
}

IUXKEntry UXKUtils::AddStringToItemList(IUXKItem item, EStr text, int select, int value) {
  return entryFromText(BTTextFromEStr(text), [&](BTText* t) { return AddStringToItemList(item, t, select, value); });
}

IUXKEntry UXKUtils::AddStringToItemList(IUXKItem item, long stringID, int select, int value) {
  return entryFromText(keyText(stringID, 512), [&](BTText* t) { return AddStringToItemList(item, t, select, value); });
}

IUXKEntry UXKUtils::AddStringToItemList(IUXKItem item, const unsigned short* units, int select, int value) {
  IUXKEntry entry{uxkCall<_Opaque_UXKEntry*>(getUXKList(), 21, listOf(item), static_cast<int32_t>(-1))};
  // The units go straight to the entry: no host text is made, and the adjustment for display that
  // setText applies is not done.
  uxkCall<void>(getUXKEntry(), 46, entry.fRef, units ? units : kEmptyUnits);
  uxkCall<void>(getUXKEntry(), 16, entry.fRef, static_cast<int32_t>(value));
  if (select) SmartSelect(entry, 1);
  return entry;
}

void UXKUtils::ResizeItemToFitText(IUXKItem item, EStr text) {
  BTText* t = BTTextFromEStr(text);
  if (!t) return;
  withText(t, [&](BTText* x) {
    // Works on the temporary text, so the height is measured from the displayed form and the
    // caller's string is untouched.
    hostThrowing([&] { BTTextAdjustForDisplay(x); });
    ResizeItemToFitText(item, x);
  });
}

void UXKUtils::SetTextAndResize(IUXKItem item, EStr text, int* ignoredIDs, int allowShrink, int resizeDialog) {
  withText(BTTextFromEStr(text), [&](BTText* t) {
    SetTextAndResize(item, t, ignoredIDs, static_cast<unsigned short>(allowShrink),
                     static_cast<unsigned short>(resizeDialog));
  });
}

IUXKEntry UXKUtils::AddSeparatorToItemList(IUXKItem item) {
  IUXKEntry entry{uxkCall<_Opaque_UXKEntry*>(getUXKList(), 21, listOf(item), static_cast<int32_t>(-1))};
  uxkCall<void>(getUXKEntry(), 22, entry.fRef, static_cast<int32_t>(1));
  return entry;
}

// A list box can have several entries selected, so it is asked for the first of them; other kinds
// use a call without an index. The entry's fRef is null when there is none.
IUXKEntry UXKUtils::GetSelectedEntry(IUXKItem item) {
  _Opaque_UXKList* list = listOf(item);
  if (listKind(item) == 2)
    return IUXKEntry{uxkCall<_Opaque_UXKEntry*>(getUXKList(), 28, list, static_cast<int32_t>(0))};
  return IUXKEntry{uxkCall<_Opaque_UXKEntry*>(getUXKList(), 27, list)};
}

long UXKUtils::GetIndexOfSelectedEntry(IUXKItem item) {
  IUXKEntry e = GetSelectedEntry(item);
  // Answers -1 when no entry is selected.
  return e.fRef ? uxkCall<int32_t>(getUXKEntry(), 6, e.fRef) : -1;
}

void UXKUtils::GetTextOfSelectedEntry(IUXKItem item, BTText* text) {
  IUXKEntry e = GetSelectedEntry(item);
  if (e.fRef) {
    getText(e, text);
  } else if (listKind(item) == 3) {
    // An edit popup can hold typed text that belongs to no entry, so the item's own text is read.
    // For other kinds without a selection the output keeps its contents.
    getText(item, text);
  }
}

void UXKUtils::SetSelectedEntryByIndex(IUXKItem item, long index) {
  IUXKEntry e{uxkCall<_Opaque_UXKEntry*>(getUXKList(), 24, listOf(item), static_cast<int32_t>(index))};
  // SmartSelect clears the other selected entries of a list box where needed; the other kinds are
  // set through a single call.
  if (listKind(item) == 2) {
    SmartSelect(e, 1);
  } else {
    uxkCall<void>(getUXKEntry(), 18, e.fRef, static_cast<int32_t>(1));
  }
}

void UXKUtils::SetSelectedEntryByText(IUXKItem item, const BTText* text) {
  _Opaque_UXKList* list = listOf(item);
  UXKSuite l = getUXKList();
  for (int32_t index = 0; index < uxkCall<int32_t>(l, 29, list); ++index) {
    IUXKEntry e{uxkCall<_Opaque_UXKEntry*>(l, 24, list, index)};
    int32_t cmp = 1;
    withText(newText(e), [&](BTText* t) { hostThrowing([&] { cmp = BTTextCompare(t, text); }); });
    // The first match wins, and without a match the selection stays as it is.
    if (cmp == 0) {
      SetSelectedEntryByIndex(item, index);
      return;
    }
  }
}

// The count is taken once and the entry at index 0 removed that many times, as the rest move down
// after each removal. This ends even if the toolkit removes nothing. An item can also answer a
// hierarchy list, which is emptied in the same way.
void UXKUtils::RemoveAllEntries(IUXKItem item) {
  _Opaque_UXKList* list = listOf(item);
  UXKSuite l = getUXKList();
  if (list)
    for (int32_t n = uxkCall<int32_t>(l, 29, list); n > 0; --n) uxkCall<void>(l, 22, list, static_cast<int32_t>(0));
  IUXKHierarchyList h{uxkCall<_Opaque_UXKHierarchyList*>(getUXKItem(), 131, item.fRef)};
  if (h.fRef) RemoveAllEntriesFromHierarchy(h);
}

void UXKUtils::RemoveAllEntriesFromHierarchy(IUXKHierarchyList list) {
  UXKSuite h = getUXKHierarchyList();
  for (int32_t n = uxkCall<int32_t>(h, 50, list.fRef); n > 0; --n)
    uxkCall<void>(h, 39, list.fRef, static_cast<int32_t>(0));
}

IUXKListEntry UXKUtils::AddStringToItemHierarchyList(IUXKHierarchyList list, const BTText* text, int select,
                                                      int value) {
  IUXKListEntry entry{
      uxkCall<_Opaque_UXKListEntry*>(getUXKHierarchyList(), 38, list.fRef, static_cast<int32_t>(-1))};
  setText(entry, text);
  uxkCall<void>(getUXKListEntry(), 27, entry.fRef, static_cast<int32_t>(value));
  if (select) SmartSelect(entry, 1);
  return entry;
}

void UXKUtils::SmartSelect(IUXKListEntry entry, int select) {
  UXKSuite le = getUXKListEntry(), h = getUXKHierarchyList();
  if (!select) {
    uxkCall<void>(le, 24, entry.fRef, static_cast<int32_t>(0));
    return;
  }
  // Climbs to the outermost list before asking for the selection, so that selected entries in
  // other branches are found and not just those beside this entry.
  auto* top = uxkCall<_Opaque_UXKHierarchyList*>(le, 4, entry.fRef);
  while (auto* parent = uxkCall<_Opaque_UXKListEntry*>(h, 54, top))
    top = uxkCall<_Opaque_UXKHierarchyList*>(le, 4, parent);
  // Taken first, then deselected: bounded even when the toolkit keeps them.
  const int32_t n = uxkCall<int32_t>(h, 52, top);
  miVector<_Opaque_UXKListEntry*> selected;
  for (int32_t k = 0; k < n; ++k) selected.push_back(uxkCall<_Opaque_UXKListEntry*>(h, 48, top, k));
  for (_Opaque_UXKListEntry* s : selected) uxkCall<void>(le, 24, s, static_cast<int32_t>(0));
  uxkCall<void>(le, 24, entry.fRef, static_cast<int32_t>(1));
}

// Sets each entry directly and not through SmartSelect, which could clear the ones set before. The
// answer is the number of entries in the list, whatever select is.
int UXKUtils::SelectAllEntries(IUXKItem item, int select) {
  _Opaque_UXKList* list = listOf(item);
  UXKSuite l = getUXKList();
  const int32_t n = uxkCall<int32_t>(l, 29, list);
  for (int32_t k = 0; k < n; ++k)
    uxkCall<void>(getUXKEntry(), 12, uxkCall<_Opaque_UXKEntry*>(l, 24, list, k), static_cast<int32_t>(select));
  return n;
}

void UXKUtils::SmartSelect(IUXKEntry entry, int select) {
  UXKSuite e = getUXKEntry(), l = getUXKList();
  // Deselecting touches this entry alone; the rest of the selection is kept.
  if (!select) {
    uxkCall<void>(e, 12, entry.fRef, static_cast<int32_t>(0));
    return;
  }
  _Opaque_UXKList* list = uxkCall<_Opaque_UXKList*>(e, 7, entry.fRef);
  auto* owner = uxkCall<_Opaque_UXKItem*>(l, 2, list);
  // With the lowest bit set the present selection is kept and the entry is added to it; with the
  // bit clear the other entries are deselected first. An owner that cannot be found reads as 0 and
  // so takes the clearing path.
  if (!(uxkCall<int32_t>(getUXKItem(), 32, owner) & 1)) {
    // Take the selected entries first, then deselect them: the numbering
    // shifts while entries are deselected, and a toolkit that does not
    // deselect must not loop.
    const int32_t n = uxkCall<int32_t>(l, 30, list);
    miVector<_Opaque_UXKEntry*> selected;
    for (int32_t k = 0; k < n; ++k) selected.push_back(uxkCall<_Opaque_UXKEntry*>(l, 28, list, k));
    for (_Opaque_UXKEntry* s : selected) uxkCall<void>(e, 12, s, static_cast<int32_t>(0));
  }
  uxkCall<void>(e, 12, entry.fRef, static_cast<int32_t>(1));
}

// Asks the host for the table by name and acquires no suite. A raise during the lookup is thrown
// and not answered as false.
bool UXKUtils::IsUXKAvailable() {
  HostTable table = nullptr;
  hostThrowing([&] { table = CoreGetHFTByName(CoreAtomFromString("VellViewSorvel"), 0x50000); });
  return table != nullptr;
}
