// The host's dialog manager as the dialog toolkit sees it: opaque
// references, rectangles, the procedures installed on dialogs, items and
// lists, and the 39 suites handed out by the suite layer (VellViewSorvel 1).
// A suite is a table of procedures indexed by selector from 0.
#pragma once

#include <cstdint>

#include "../HFT.h"

struct _Opaque_UXKDialog;
struct _Opaque_UXKItem;
struct _Opaque_UXKEntry;
struct _Opaque_UXKList;
struct _Opaque_UXKListEntry;
struct _Opaque_UXKHierarchyList;
struct _Opaque_UXKDrawer;
struct _Opaque_UXKTracker;
struct _Opaque_UXKNotifier;
struct _Opaque_UXKImage;
struct _Opaque_UITItem;

struct IUXKRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
struct IUXKPoint {
  int32_t h;
  int32_t v;
};
static_assert(sizeof(IUXKRect) == 16 && sizeof(IUXKPoint) == 8);

// Procedures installed on a toolkit object; the object comes first. An init
// procedure's non-zero answer discards the new object.
typedef int32_t (*UXKInitProc)(void* ref);
typedef void (*UXKDrawProc)(void* ref, _Opaque_UXKDrawer* drawer);
typedef bool (*UXKTrackProc)(void* ref, _Opaque_UXKTracker* tracker);
typedef void (*UXKNotifyProc)(void* ref, _Opaque_UXKNotifier* notifier);
typedef void (*UXKDestroyProc)(void* ref);

struct UXKSuiteInfo {
  const char* name;
  uint32_t version;
};

// The suites the library uses, in the order it acquires them.
constexpr int kUXKSuiteCount = 39;
constexpr UXKSuiteInfo kUXKSuites[kUXKSuiteCount] = {
    {"UXK Basic Suite", 8},
    {"UXK Host Suite", 6},
    {"UXK Dialog Suite", 9},
    {"UXK Item Suite", 9},
    {"UXK List Suite", 4},
    {"UXK Entry Suite", 6},
    {"UXK Image Suite", 2},
    {"UXK Drawer Suite", 5},
    {"UXK Notifier Suite", 2},
    {"UXK Tracker Suite", 1},
    {"UXK Hierarchy List Suite", 5},
    {"UXK List Entry Suite", 4},
    {"UIT CheckBox Suite", 3},
    {"UIT Environ Suite", 1},
    {"UIT Event Suite", 2},
    {"UIT GroupBox Suite", 2},
    {"UIT HierarchyListBox Suite", 3},
    {"UIT ID Suite", 1},
    {"UIT Image Suite", 2},
    {"UIT Item Suite", 3},
    {"UIT Multi Column List View Suite", 3},
    {"UIT Pane Suite", 2},
    {"UIT PicturePushButton Suite", 3},
    {"UIT PictureStatic Suite", 2},
    {"UIT PopupList Suite", 2},
    {"UIT PushButton Suite", 2},
    {"UIT RadioButtonGroup Suite", 1},
    {"UIT RadioButton Suite", 2},
    {"UIT ScrollingView Suite", 2},
    {"UIT Slider Suite", 2},
    {"UIT TabGroup Suite", 2},
    {"UIT Tab Suite", 2},
    {"UIT TextControl Suite", 3},
    {"UIT TextEditPopup Suite", 2},
    {"UIT Version Suite", 2},
    {"UIT VisualObject Suite", 1},
    {"UIT Window Suite", 3},
    {"UXK UIT Conversion Suite", 2},
    {"UXK Icon Suite", 2},
};

// Indexes of the suites whose procedures the library calls.
enum UXKSuiteIndex : int {
  kUXKHostSuite = 1,
  kUXKDialogSuite = 2,
  kUXKItemSuite = 3,
  kUXKListSuite = 4,
  kUXKEntrySuite = 5,
  kUXKImageSuite = 6,
  kUXKDrawerSuite = 7,
  kUXKNotifierSuite = 8,
  kUXKTrackerSuite = 9,
};

// Notifier types.
constexpr const char kUXKUserChangedNotifier[] = "UXK User Changed Notifier";
constexpr const char kUXKWindowMovedByDrag[] = "UXK Window Moved By Drag";
constexpr const char kUXKBoundsChangedNotifier[] = "UXK Bounds Changed Notifier";
// Tracker action and key of the help key.
constexpr int32_t kUXKKeyAction = -15;
constexpr uint32_t kUXKHelpKey = 14;
