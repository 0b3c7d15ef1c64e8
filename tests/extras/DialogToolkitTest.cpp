// Dialog suite access, the toolkit base classes and the application dialog
// over the emulated dialog manager.
#include <stdexcept>

#include "ExtrasTestSupport.h"
#include "extras/BaseUXKEntry.h"
#include "extras/BaseUXKImageItem.h"
#include "extras/BaseUXKList.h"
#include "extras/CVellUXKDialog.h"
#include "hft/Core.h"
#include "hft/VellViewSorvel.h"
#include "host/startup/StartupHost.h"
#include "host/ui/HostUi.h"
#include "host/uxk/HostUxk.h"
#include "host/view/HostView.h"
#include "host/Loader.h"

namespace {

using host::uxk::ItemSpec;

// Runs the toolkit classes against an emulated dialog manager and judges them by its counts of
// live objects, calls and misuses. A C++ object is usually handed to makeDialog as the parameter
// of InitProc, which binds the two; draws, tracks and notices then arrive in its virtual methods,
// and destroying the dialog deletes the object. Suites are acquired by the first getter and
// released by the quit notification, after which getters answer null until the state is reset.
// SetUp and TearDown make that reset, and TearDown demands that no toolkit object or window is
// left, so a fixture test has to destroy what it makes.
class Toolkit : public qormtest::ExtrasTest {
 protected:
  void SetUp() override {
    ExtrasTest::SetUp();
    UXKSuitesResetState();
    // The tick source is a global, so it is cleared on both sides of a test to keep one test's
    // fake clock out of the next.
    gBTTicksSource = nullptr;
  }
  void TearDown() override {
    // These checks run before the suite state and the host are reset, so they see what the test
    // itself left behind.
    EXPECT_EQ(host::uxk::misuses(), 0) << "toolkit misused";
    EXPECT_EQ(host::uxk::destroyInDestroy(), 0);
    for (const char* kind : {"dialog", "item", "entry", "list", "image", "drawer"})
      EXPECT_EQ(host::uxk::live(kind), 0) << kind;
    EXPECT_EQ(host::ui::liveWindows(), 0);
    gBTTicksSource = nullptr;
    UXKSuitesResetState();
    ExtrasTest::TearDown();
  }
};

// ---- suite access ----

TEST_F(Toolkit, FirstGetterAcquiresEverySuiteOnce) {
  // The count is compared as a difference: all suites come from a single access block, and the
  // later getters must not ask for another.
  long blocks = host::callCount("VellViewSorvel", SVGetAccessBlock_SEL);
  ASSERT_NE(getUXKDialog(), nullptr);
  EXPECT_EQ(host::uxk::heldSuites(), kUXKSuiteCount);
  for (const UXKSuiteRecord& r : g_SuitesInfoArray) EXPECT_TRUE(r.acquired) << r.name;
  EXPECT_EQ(host::notificationLive(kNotifyAppWillQuit), 1);
  ASSERT_GE(host::ui::calls().size(), 2u);
  EXPECT_EQ(host::ui::calls()[0].what, "suites.begin");
  EXPECT_EQ(host::ui::calls()[1].what, "suites.end");
  getUXKItem();
  getUITWindowSuite();
  EXPECT_EQ(host::callCount("VellViewSorvel", SVGetAccessBlock_SEL), blocks + 1);
  EXPECT_EQ(getUnixHostSuite(), nullptr);
  EXPECT_EQ(host::notificationLive(kNotifyAppWillQuit), 1);

  // Notification 116 releases them all; a second one releases nothing.
  EXPECT_EQ(host::fire(kNotifyAppWillQuit), 1);
  EXPECT_EQ(host::uxk::heldSuites(), 0);
  // After the release a getter answers null and does not acquire the suites again.
  EXPECT_EQ(getUXKDialog(), nullptr);
  EXPECT_EQ(getUXKIcon(), nullptr);
  EXPECT_EQ(getUnixHostSuite(), nullptr);
  AppWillTerminateExtensions(nullptr);
  EXPECT_EQ(host::uxk::misuses(), 0);
  // Calls through released suites do nothing.
  BaseUXKDialog d;
  EXPECT_EQ(d.DisplayAsModal(), 0);
  EXPECT_EQ(uxkCall<int32_t>(nullptr, 3), 0);
}

TEST_F(Toolkit, MissingSuitesAndNoAccessBlock) {
  AppWillTerminateExtensions(nullptr);  // before any acquisition: nothing
  EXPECT_EQ(host::uxk::heldSuites(), 0);
  // One absent suite must not stop the others from being acquired; its own getter just keeps
  // answering null.
  host::uxk::dropSuite("UXK Image Suite");
  EXPECT_NE(getUXKDialog(), nullptr);
  long blocks = host::callCount("VellViewSorvel", SVGetAccessBlock_SEL);
  EXPECT_EQ(getUXKImage(), nullptr);
  EXPECT_EQ(host::callCount("VellViewSorvel", SVGetAccessBlock_SEL), blocks);  // never asked again
  EXPECT_EQ(host::uxk::heldSuites(), kUXKSuiteCount - 1);
  host::fire(kNotifyAppWillQuit);
  EXPECT_EQ(host::uxk::heldSuites(), 0);

  // Without this reset the getters would answer null because of the release above, and the
  // unavailable access block would not be tested.
  UXKSuitesResetState();
  host::setSuiteAccessAvailable(false);
  EXPECT_EQ(getUXKDialog(), nullptr);
  EXPECT_EQ(getUXKHost(), nullptr);
  host::setSuiteAccessAvailable(true);
}

TEST_F(Toolkit, WithoutTheUserInterfaceTableAcquisitionStillRuns) {
  HostTable saved = gVellViewUserInterfaceHFT;
  gVellViewUserInterfaceHFT = nullptr;
  EXPECT_NE(getUXKDialog(), nullptr);
  // The table is put back before the quit notification is fired, so only the acquisition runs
  // without it. The begin call goes through this table and is therefore skipped.
  gVellViewUserInterfaceHFT = saved;
  EXPECT_EQ(host::ui::countOf("suites.begin"), 0);
  host::fire(kNotifyAppWillQuit);
}

// ---- base classes ----

struct Counts {
  // The counters live outside the counted objects, so a test can still read them after those
  // objects have been deleted.
  int inits = 0, draws = 0, tracks = 0, notifies = 0, destroys = 0, deleted = 0;
};

enum Fault { kNoFault, kRaise, kThrow };

// Fails in one of two ways, as a host raise or as a C++ exception; kNoFault simply returns.
void fault(Fault f) {
  if (f == kRaise) CoreRaise(0x4242);
  if (f == kThrow) throw std::runtime_error("library fault");
}

// Each override counts before it can fail, so a call that ends in a fault still shows up as made.
class TestDialog : public BaseUXKDialog {
 public:
  explicit TestDialog(Counts* c, Fault f = kNoFault) : m_c(c), m_f(f) {}
  int Init() override {
    int rc = BaseUXKDialog::Init();
    m_c->inits++;
    fault(m_f);
    return rc;
  }
  void Draw(IUXKDrawer) override {
    m_c->draws++;
    fault(m_f);
  }
  bool Track(IUXKTracker) override {
    m_c->tracks++;
    fault(m_f);
    return true;
  }
  void Notify(IUXKNotifier) override {
    m_c->notifies++;
    fault(m_f);
  }
  void Destroy() override {
    m_c->destroys++;
    fault(m_f);
  }
  ~TestDialog() override { m_c->deleted++; }
  Counts* m_c;
  Fault m_f;
};

class TestItem : public BaseUXKItem {
 public:
  // The base class gets the counters as its own second argument too, while m_c keeps a typed
  // pointer for the overrides.
  TestItem(IUXKItem item, Counts* c) : BaseUXKItem(item, c), m_c(c) {}
  void Draw(IUXKDrawer drawer) override {
    m_c->draws++;
    BaseUXKItem::Draw(drawer);
  }
  ~TestItem() override { m_c->deleted++; }
  Counts* m_c;
};

class TestEntry : public BaseUXKEntry {
 public:
  TestEntry(IUXKList list, Counts* c) : BaseUXKEntry(list, c), m_c(c) {}
  ~TestEntry() override { m_c->deleted++; }
  Counts* m_c;
};

// Binds obj to the new dialog through InitProc. The answer is null when initialisation fails, and
// obj then still belongs to the caller.
_Opaque_UXKDialog* makeDialog(BaseUXKDialog* obj, std::vector<ItemSpec> items = {}, int32_t style = 0) {
  return host::uxk::makeDialog(style, items, &BaseUXKDialog::InitProc, obj);
}

TEST_F(Toolkit, InitWithoutAnObjectAnswersParm) {
  EXPECT_EQ(host::uxk::makeDialog(0, {{3, "UXK Button", {0, 0, 10, 10}}}, &BaseUXKDialog::InitProc, nullptr),
            nullptr);
  // With no init procedure the dialog is made but nothing is bound to it, so the procedures called
  // by hand below find no object and answer the parameter error.
  _Opaque_UXKDialog* bare = host::uxk::makeDialog(0, {{3, "UXK Button", {0, 0, 10, 10}}}, nullptr, nullptr);
  _Opaque_UXKItem* item = host::uxk::itemById(bare, 3);
  EXPECT_EQ(BaseUXKItem::InitProc(item), kUXKParamError);
  EXPECT_EQ(BaseUXKDialog::InitProc(bare), kUXKParamError);
  _Opaque_UXKList* list = host::uxk::listOf(item);
  _Opaque_UXKEntry* entry = uxkCall<_Opaque_UXKEntry*>(getUXKEntry(), 0, list);
  EXPECT_EQ(BaseUXKEntry::InitProc(entry), kUXKParamError);
  EXPECT_EQ(uxkCall<void*>(getUXKItem(), 21, item), nullptr);  // nothing written
  host::uxk::destroyDialog(bare);
}

TEST_F(Toolkit, TrackBeforeAndAfterInit) {
  Counts c;
  TestDialog* obj = new TestDialog(&c);
  _Opaque_UXKDialog* d = host::uxk::makeDialog(0, {}, nullptr, obj);  // bound, not initialised
  // InitProc has not run yet, so the test sets the reference and installs the track procedure
  // itself.
  obj->fRef = d;
  uxkCall<void>(getUXKDialog(), 8, d, &BaseUXKDialog::TrackProc);
  // The default handling answers true here, so a true answer with c.tracks still 0 shows that
  // Track was bypassed before initialisation.
  host::uxk::setDefaultTrack(true);
  bool answer = false;
  ASSERT_TRUE(host::uxk::track(d, 1, 0, &answer));
  EXPECT_TRUE(answer);
  EXPECT_EQ(c.tracks, 0);
  EXPECT_EQ(host::uxk::callsOf("Dialog 10"), 1);
  // From here the default would answer false, so the next true can only come from
  // TestDialog::Track.
  host::uxk::setDefaultTrack(false);
  EXPECT_EQ(BaseUXKDialog::InitProc(d), 0);
  EXPECT_TRUE(obj->initialised());
  ASSERT_TRUE(host::uxk::track(d, 1, 0, &answer));
  EXPECT_TRUE(answer);
  EXPECT_EQ(c.tracks, 1);
  // A draw for another dialog does nothing.
  TestDialog::DrawProc(nullptr, nullptr);
  host::uxk::draw(d, {0, 0, 5, 5});
  EXPECT_EQ(c.draws, 1);
  EXPECT_EQ(obj->GetAppropriateParentWindow(static_cast<HXDoc*>(nullptr)), nullptr);
  host::uxk::destroyDialog(d);
  EXPECT_EQ(c.destroys, 1);
  EXPECT_EQ(c.deleted, 1);
}

TEST_F(Toolkit, FaultsInOperationsNeverReachTheDialogManager) {
  for (Fault f : {kRaise, kThrow}) {
    Counts c;
    // Each fault must unwind completely: the frame depth is compared again after the dialog has
    // been destroyed.
    int depth = host::frameDepth();
    TestDialog* refused = new TestDialog(&c, f);
    EXPECT_EQ(makeDialog(refused), nullptr);  // init answered PARM
    EXPECT_EQ(c.inits, 1);
    // The failed makeDialog did not delete the object, so the test does.
    delete refused;  // the creator keeps it; it holds no dialog any more
    Counts c2;
    TestDialog* obj = new TestDialog(&c2);
    _Opaque_UXKDialog* d = makeDialog(obj);
    ASSERT_NE(d, nullptr);
    // The fault is switched on only after a clean Init, so it strikes in the later operations and
    // in Destroy.
    obj->m_f = f;
    bool answer = true;
    // The returned true says that the track was delivered; answer starts as true, so false shows
    // that a failed Track is reported as not handled.
    EXPECT_TRUE(host::uxk::track(d, 0, 0, &answer));
    EXPECT_FALSE(answer);
    EXPECT_TRUE(host::uxk::draw(d, {0, 0, 1, 1}));
    EXPECT_TRUE(host::uxk::notify(d, "x"));
    host::uxk::destroyDialog(d);
    // A Destroy that fails must not keep the object from being deleted.
    EXPECT_EQ(c2.destroys, 1);
    EXPECT_EQ(c2.deleted, 1);
    EXPECT_EQ(host::frameDepth(), depth);
  }
}

TEST_F(Toolkit, DestroyedOnceInEitherOrder) {
  // The dialog manager destroys the dialog: every object is deleted once.
  Counts c;
  TestDialog* obj = new TestDialog(&c);
  _Opaque_UXKDialog* d = makeDialog(obj, {{3, "UXK List Box Type", {0, 0, 10, 10}}, {5, "UXK Button", {}}});
  ASSERT_NE(d, nullptr);
  // The wrappers attach themselves to their toolkit items, so no pointer is kept; destroying the
  // dialog deletes them.
  new TestItem(IUXKItem{host::uxk::itemById(d, 3)}, &c);
  new TestItem(IUXKItem{host::uxk::itemById(d, 5)}, &c);
  _Opaque_UXKList* list = host::uxk::listOf(host::uxk::itemById(d, 3));
  new TestEntry(IUXKList{list}, &c);
  new TestEntry(IUXKList{list}, &c);
  BaseUXKList* l = new BaseUXKList(IUXKList{list}, &c);
  EXPECT_EQ(uxkCall<void*>(getUXKList(), 2, list), host::uxk::itemById(d, 3));
  // The list wrapper is deleted by hand before the dialog goes. It has no counting destructor and
  // so is not part of the five below.
  delete l;
  host::uxk::destroyDialog(d);
  EXPECT_EQ(c.deleted, 5);  // the dialog, two items, two entries

  // The library deletes its objects: each destroys its toolkit object once.
  Counts k;
  TestDialog* obj2 = new TestDialog(&k);
  _Opaque_UXKDialog* d2 = makeDialog(obj2, {{3, "UXK List Box Type", {0, 0, 10, 10}}});
  TestItem* item = new TestItem(IUXKItem{host::uxk::itemById(d2, 3)}, &k);
  TestEntry* entry = new TestEntry(IUXKList{host::uxk::listOf(host::uxk::itemById(d2, 3))}, &k);
  // Here the order runs from the inside out: entry, item, dialog. Each delete must take its
  // toolkit object with it at once, so nothing is left to be destroyed twice.
  delete entry;
  EXPECT_EQ(host::uxk::live("entry"), 0);
  delete item;
  EXPECT_EQ(host::uxk::live("item"), 0);
  delete new TestItem(IUXKItem{nullptr}, &k);  // no item: nothing installed, nothing destroyed
  // The entry, the item and the wrapper without an item; obj2 is still alive here.
  EXPECT_EQ(k.deleted, 3);
  delete obj2;
  EXPECT_EQ(k.destroys, 0);  // its own destroy procedure was taken away first
  EXPECT_EQ(host::uxk::live("dialog"), 0);
}

TEST_F(Toolkit, EntryOfAListThatMakesNone) {
  Counts c;
  // With a null list no entry is made, and the object has to cope with the null reference when it
  // is deleted.
  TestEntry* e = new TestEntry(IUXKList{nullptr}, &c);
  EXPECT_EQ(e->fRef, nullptr);
  delete e;
}

class ImageItem : public BaseUXKImageItem {
 public:
  ImageItem(IUXKItem item, Counts* c) : BaseUXKImageItem(item, c, 7), m_c(c) {}
  // Counts only and leaves out the base drawing, so c.draws tells how often the item was asked to
  // paint its content.
  void Draw(IUXKDrawer) override { m_c->draws++; }
  _Opaque_UXKImage* image() const { return m_image; }
  Counts* m_c;
};

TEST_F(Toolkit, ImageItemKeepsItsImageWhileTheSizeStays) {
  Counts c;
  _Opaque_UXKDialog* d = host::uxk::makeDialog(0, {{2, "UXK Picture", {0, 0, 10, 10}}}, nullptr, nullptr);
  ImageItem* item = new ImageItem(IUXKItem{host::uxk::itemById(d, 2)}, &c);
  host::uxk::draw(item->fRef, {0, 0, 20, 10});
  _Opaque_UXKImage* first = item->image();
  ASSERT_NE(first, nullptr);
  // Moved but still 20 by 10, so the image is kept; the next draw is 30 wide and makes a new one.
  // One live image afterwards shows that the old one was released.
  host::uxk::draw(item->fRef, {5, 5, 25, 15});
  EXPECT_EQ(item->image(), first);
  EXPECT_EQ(host::uxk::callsOf("Image 15"), 1);
  host::uxk::draw(item->fRef, {0, 0, 30, 10});
  EXPECT_EQ(host::uxk::callsOf("Image 15"), 2);
  EXPECT_EQ(host::uxk::live("image"), 1);
  EXPECT_EQ(host::uxk::callsOf("Drawer 61"), 3);
  // Keeping the image does not spare the drawing: Draw runs for each of the three requests.
  EXPECT_EQ(c.draws, 3);
  // No image at all: the item draws straight into the drawer.
  host::uxk::setImageRefused(true);
  host::uxk::draw(item->fRef, {0, 0, 40, 10});
  EXPECT_EQ(item->image(), nullptr);
  EXPECT_EQ(c.draws, 4);
  host::uxk::setImageRefused(false);
  // Now an image can be made but no drawer for it, which is a different failure from having no
  // image.
  host::uxk::setImageDrawerRefused(true);
  host::uxk::draw(item->fRef, {0, 0, 40, 10});
  EXPECT_EQ(c.draws, 5);  // copied, and drawn directly as well
  host::uxk::destroyDialog(d);
  EXPECT_EQ(c.deleted, 0);
}

// ---- the application dialog ----

class AppDialog : public CVellUXKDialog {
 public:
  AppDialog(Counts* c, HXDoc* doc = nullptr) : CVellUXKDialog(doc), m_c(c) {}
  void DoInit() override { m_c->inits++; }
  void DoDestroy() override { m_c->destroys++; }
  bool Validate() override { return m_valid; }
  // Counts has no field for saves, so they are counted as notifies, which nothing else in this
  // class touches.
  void Save() override { m_c->notifies++; }
  BTRect GetPrefBounds() override { return m_pref; }
  void SetPrefBounds(BTRect b) override { m_pref = b; }
  ~AppDialog() override { m_c->deleted++; }
  Counts* m_c;
  // Validation fails until a test sets this, so OK is refused by default.
  bool m_valid = false;
  BTRect m_pref = kDefaultDialogLoc;
};

// Makes distinct non-null pointers that are only passed on and compared, never followed:
// fakeDoc(1) is 0x1010 and fakeDoc(9) is 0x1090.
HXDoc* fakeDoc(int n) { return reinterpret_cast<HXDoc*>(static_cast<uintptr_t>(0x1000 + n * 16)); }

TEST_F(Toolkit, StylesGiveLayerAndFlags) {
  const struct {
    int32_t style, layer;
    uint32_t flags;
  } rows[] = {{0, 3, 0x8A000000}, {1, 3, 0x08000000}, {2, 2, 0x5A000000}, {3, 2, 0x5A000000},
              {4, 2, 0xDA000000}, {5, 2, 0xDA000000}, {6, 3, 0x08000000}, {7, 2, 0x1A000000},
              {8, 3, 0x08000000}, {9, 3, 0x08000000}, {10, 3, 0x8A000000}, {11, 3, 0x08000000}};
  for (const auto& r : rows) {
    Counts c;
    AppDialog* a = new AppDialog(&c, fakeDoc(1));
    _Opaque_UXKDialog* d = makeDialog(a, {}, r.style);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(a->DetermineHXWindowLayer(), r.layer) << r.style;
    // The cast keeps the comparison unsigned, since several of the flag values have the top bit
    // set.
    EXPECT_EQ(static_cast<uint32_t>(a->DetermineHXWindowFlags()), r.flags) << r.style;
    // The host window must carry the very layer and flags that the two methods answered, not a
    // second calculation.
    const host::ui::WindowRec* w = host::ui::window(a->window());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->layer, r.layer);
    EXPECT_EQ(w->flags, r.flags);
    EXPECT_EQ(w->platformWindow, host::uxk::platformWindow(d));
    host::uxk::destroyDialog(d);
    EXPECT_EQ(c.deleted, 1);
  }
  // Layer-3 registrations come in pairs.
  EXPECT_EQ(host::ui::countOf("layer.register"), host::ui::countOf("layer.unregister"));
  // Styles 0, 1, 6, 8, 9, 10 and 11 use layer 3, which makes seven registrations; the five layer-2
  // styles add none.
  EXPECT_EQ(host::ui::countOf("layer.register"), 7);
  EXPECT_EQ(host::ui::openBusy(), 0);
}

TEST_F(Toolkit, InitPlacesTheDialogAndBindsItsButtons) {
  host::ui::setFrontDoc(fakeDoc(9));
  // The preferred bounds choose the call: all zero lets the host place the window, a real
  // rectangle such as 100 by 60 is set whole, and one of zero width (30 to 30) gives only a
  // position to move to.
  const struct {
    BTRect pref;
    const char* call;
  } rows[] = {{{0, 0, 0, 0}, "window.place"}, {{10, 20, 110, 80}, "Dialog 39"}, {{30, 40, 30, 10}, "Dialog 41"}};
  for (const auto& r : rows) {
    Counts c;
    AppDialog* a = new AppDialog(&c);
    // No document was given, so the constructor took the front one.
    EXPECT_EQ(a->document(), fakeDoc(9));
    a->m_pref = r.pref;
    // The counts run on across the rows, so each row compares its own increase.
    long placed = host::ui::countOf("window.place"), set = host::uxk::callsOf("Dialog 39"),
         moved = host::uxk::callsOf("Dialog 41");
    _Opaque_UXKDialog* d = makeDialog(a, {{1, "UXK Button", {}}, {4, "UXK Button", {}}});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(c.inits, 1);
    EXPECT_NE(a->okItem(), nullptr);
    EXPECT_NE(a->helpItem(), nullptr);
    // The right side is 1 only in the row that names this call, so each row also proves that the
    // other two calls were not made.
    EXPECT_EQ(host::ui::countOf("window.place") - placed, std::string(r.call) == "window.place");
    EXPECT_EQ(host::uxk::callsOf("Dialog 39") - set, std::string(r.call) == "Dialog 39");
    EXPECT_EQ(host::uxk::callsOf("Dialog 41") - moved, std::string(r.call) == "Dialog 41");
    if (std::string(r.call) == "Dialog 41") {
      IUXKRect b = host::uxk::dialogBounds(d);
      EXPECT_EQ(b.left, 30);
      EXPECT_EQ(b.top, 40);
    }
    host::uxk::destroyDialog(d);
    EXPECT_EQ(c.destroys, 1);
    EXPECT_EQ(c.deleted, 1);
  }
  // Without buttons there is nothing to delete.
  Counts c;
  AppDialog* a = new AppDialog(&c, fakeDoc(2));
  _Opaque_UXKDialog* d = makeDialog(a);
  EXPECT_EQ(a->okItem(), nullptr);
  EXPECT_EQ(a->helpItem(), nullptr);
  host::uxk::destroyDialog(d);
  // Three rows and the dialog without buttons, one registration each.
  EXPECT_EQ(host::ui::countOf("window.register"), 4);
}

TEST_F(Toolkit, AWindowThatCannotBeMadeEndsInit) {
  Counts c;
  AppDialog* a = new AppDialog(&c, fakeDoc(1));
  // Creating the window fails before DoInit and before the layer is registered. Style 0 would have
  // registered a layer, so a zero count shows that initialisation stopped in time.
  host::injectRaise("VellView", VellViewWindowNew_SEL, 0x3131);
  EXPECT_EQ(makeDialog(a, {{1, "UXK Button", {}}}), nullptr);
  EXPECT_EQ(c.inits, 0);
  // The reference was cleared, so the object no longer points at a dialog and the test deletes it.
  EXPECT_EQ(a->fRef, nullptr);
  delete a;
  EXPECT_EQ(host::ui::countOf("layer.register"), 0);
  EXPECT_EQ(host::ui::countOf("layer.unregister"), 0);
}

TEST_F(Toolkit, OKValidatesAndHelpShowsTheTopic) {
  Counts c;
  AppDialog* a = new AppDialog(&c, fakeDoc(1));
  _Opaque_UXKDialog* d = makeDialog(a, {{1, "UXK Button", {}}, {4, "UXK Button", {}}});
  a->SetContextHelpID("topic.one");
  void* ok = host::uxk::itemById(d, 1);
  // The dialog is not valid yet, so nothing is saved and the default handling that would accept OK
  // is held back.
  host::uxk::notify(ok, kUXKUserChangedNotifier);
  EXPECT_EQ(host::uxk::callsOf("Item 12"), 0);  // not valid: no default handling
  EXPECT_EQ(host::uxk::callsOf("Host 21"), 1);
  a->m_valid = true;
  host::uxk::notify(ok, kUXKUserChangedNotifier);
  EXPECT_EQ(c.notifies, 1);  // saved
  EXPECT_EQ(host::uxk::callsOf("Item 12"), 1);
  host::uxk::notify(ok, "other");
  EXPECT_EQ(host::uxk::callsOf("Item 12"), 2);

  host::uxk::notify(host::uxk::itemById(d, 4), kUXKUserChangedNotifier);
  ASSERT_EQ(host::ui::countOf("help"), 1);
  EXPECT_EQ(host::ui::calls().back().text, "topic.one");
  bool answer = true;
  // The low 16 bits of 0x1000E are 0xE, which opens help; 13 below does not.
  host::uxk::track(d, kUXKKeyAction, 0x1000E, &answer);  // the help key, high bits aside
  EXPECT_EQ(host::ui::countOf("help"), 2);
  host::uxk::track(d, kUXKKeyAction, 13, &answer);
  EXPECT_EQ(host::ui::countOf("help"), 2);
  // A null topic is accepted, and help is still shown.
  a->SetContextHelpID(nullptr);
  a->DoHelp();
  EXPECT_EQ(host::ui::calls().back().text, "(null)");

  // Moving the dialog remembers its bounds.
  uxkCall<void>(getUXKDialog(), 41, d, 7, 9);
  // The move alone is not remembered; the drag notice makes the dialog read its bounds and pass
  // them to SetPrefBounds.
  host::uxk::notify(d, kUXKWindowMovedByDrag);
  EXPECT_EQ(a->m_pref.left, 7);
  EXPECT_EQ(a->m_pref.top, 9);
  // Show has to change the toolkit dialog and the host window together.
  a->Show(1);
  EXPECT_TRUE(host::uxk::dialogShown(d));
  EXPECT_TRUE(host::ui::window(a->window())->shown);
  a->Show(0);
  EXPECT_FALSE(host::uxk::dialogShown(d));
  host::uxk::destroyDialog(d);
  EXPECT_EQ(c.deleted, 1);
}

// A clock set by hand, so the waiting time can be tested to the tick.
uint32_t gTicks = 0;
uint32_t fakeTicks() { return gTicks; }

TEST_F(Toolkit, EventsAreThrottledAndCancelAsked) {
  Counts c;
  AppDialog* a = new AppDialog(&c, fakeDoc(1));
  _Opaque_UXKDialog* d = makeDialog(a);
  gBTTicksSource = fakeTicks;
  gTicks = 100;
  a->ProcessEvent();
  EXPECT_EQ(host::ui::countOf("events"), 0);  // a fresh dialog processes nothing
  gTicks = 105;
  a->ProcessEvent();
  EXPECT_EQ(host::ui::countOf("events"), 0);
  // Six ticks after the call at 100 are enough, five were not. The refused call at 105 must not
  // move the mark, or the distance here would be 1.
  gTicks = 106;
  a->ProcessEvent();
  EXPECT_EQ(host::ui::countOf("events"), 1);
  // From 106 back to 50 is 56 ticks, so a clock that jumps backwards does not block the events.
  gTicks = 50;  // the distance counts either way
  a->ProcessEvent();
  EXPECT_EQ(host::ui::countOf("events"), 2);

  bool cancelled = false;
  host::ui::setCancelAnswer(0x10000);  // only the low 16 bits count
  gTicks = 200;
  a->ProcessEventOrCancelKeystroke(cancelled);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(host::ui::countOf("events"), 3);
  host::ui::setCancelAnswer(1);
  // The clock still stands at 200, so no new events are due, yet the cancel question is asked and
  // answered.
  a->ProcessEventOrCancelKeystroke(cancelled);
  EXPECT_TRUE(cancelled);
  // With no cancel procedure there is nothing to ask: the flag stays false, but the events are
  // still processed.
  host::ui::setCancelProcAbsent(true);
  cancelled = false;
  gTicks = 300;
  a->ProcessEventOrCancelKeystroke(cancelled);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(host::ui::countOf("events"), 4);
  host::uxk::destroyDialog(d);
  gBTTicksSource = nullptr;
  EXPECT_GT(BTTicks() + 1, 0u);
}

TEST_F(Toolkit, DeletedOnALaterIdleCall) {
  Counts c;
  AppDialog* a = new AppDialog(&c, fakeDoc(1));
  _Opaque_UXKDialog* d = makeDialog(a);
  // Hides the dialog at once and leaves the deletion to an idle call; the second request must not
  // add another one.
  a->RegisterForDestruction();
  a->RegisterForDestruction();  // once
  EXPECT_EQ(host::idleLive(), 1);
  EXPECT_FALSE(host::uxk::dialogShown(d));
  host::runIdlePass();
  EXPECT_EQ(c.deleted, 1);
  EXPECT_EQ(host::idleLive(), 0);
  EXPECT_EQ(host::uxk::live("dialog"), 0);
  EXPECT_EQ(host::ui::countOf("layer.unregister"), 1);  // released without Destroy

  // Destroyed by the toolkit before its idle call: the registration goes too.
  Counts k;
  AppDialog* b = new AppDialog(&k, fakeDoc(1));
  _Opaque_UXKDialog* d2 = makeDialog(b);
  b->RegisterForDestruction();
  // If the idle call stayed registered it would run on a deleted object; the empty idle pass below
  // shows that it is gone.
  host::uxk::destroyDialog(d2);
  EXPECT_EQ(k.deleted, 1);
  EXPECT_EQ(host::idleLive(), 0);
  EXPECT_EQ(host::runIdlePass(), 0);
  EXPECT_EQ(host::ui::countOf("layer.register"), host::ui::countOf("layer.unregister"));
}

}  // namespace

namespace {

// The loader announces the end before term: the suites are given back first.
TEST(ToolkitInProcess, SuitesAreReleasedBeforeTerm) {
  // This test has no fixture, so it clears the host and the suite state itself, before the start
  // and again at the end.
  host::reset();
  unsetenv("VELL_LANG");
  UXKSuitesResetState();
  ASSERT_TRUE(host::startPluginInProcess()) << host::pluginState().error;
  ASSERT_NE(getUXKDialog(), nullptr);
  EXPECT_EQ(host::uxk::heldSuites(), kUXKSuiteCount);
  // Nothing fires the quit notification by hand here: stopping the plug-in alone has to give back
  // all the suites.
  host::stopPlugin();
  EXPECT_TRUE(host::pluginState().termCalled);
  EXPECT_EQ(host::uxk::heldSuites(), 0);
  EXPECT_EQ(getUXKDialog(), nullptr);  // released, and never asked again
  EXPECT_EQ(host::uxk::misuses(), 0);
  UXKSuitesResetState();
  host::reset();
  EXPECT_EQ(host::uxk::heldSuites(), 0);
}

}  // namespace
