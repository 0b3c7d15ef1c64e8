// The viewer table's idle procedures and notifications, the cabinets' typed
// pointer entries, the other plug-ins' edit notifications, and handle reuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hft/BTExtra.h"
#include "hft/Forms.h"
#include "hft/StructLib.h"
#include "hft/VellView.h"
#include "host/Client.h"
#include "host/HostOnlyTest.h"
#include "host/docs/HostDoc.h"
#include "host/docs/TestPdfBuilder.h"
#include "host/dom/Cabinets.h"
#include "host/startup/StartupHost.h"
#include "host/view/HostView.h"

namespace {

// Calls the host's tables the way a plug-in does and compares the results with the host's own
// counters. Entries are fetched by slot, and callbacks write what they receive into a log owned by
// the test, whose address travels as the client data pointer. Host-side calls such as runIdlePass
// or fireAnnotAdded then trigger those callbacks, and the log shows their order and arguments.
// Idle procedures that change the registrations during a pass find the table and their targets in
// globals, which the test must set before the pass.
HostTable viewTable() { return host::table("VellView"); }

// Reads the entry at Slot::sel and casts it to Slot::type. Nothing ties a slot to its table, so
// the caller must pass the table the slot belongs to.
template <class Slot>
typename Slot::type slot(HostTable t) {
  return reinterpret_cast<typename Slot::type>(t[Slot::sel]);
}

struct IdleLog {
  // Names in the order of the calls, shared by the clients that point to this log.
  std::vector<std::string> calls;
  HostProc self = nullptr;
  // What the next call of each name does.
  std::string removeOnCall;  // a name to unregister
  std::string addOnCall;     // a name to register
  // When set, idleProc raises after it has logged its name, so a raising call still shows up in
  // calls.
  bool raise = false;
};

// The data pointer of an idle registration. A registration is found again by its procedure and
// this address together, so one client can be registered under two procedures. The log is borrowed
// and must outlive the registration.
struct IdleClient {
  std::string name;
  IdleLog* log;
};

void idleProc(void* data) {
  IdleClient* c = static_cast<IdleClient*>(data);
  c->log->calls.push_back(c->name);
  if (c->log->raise) host::raise(0x1234);
}

class ViewSlotsTest : public qormtest::HostOnlyTest {
 protected:
  void SetUp() override {
    HostOnlyTest::SetUp();
    t_ = viewTable();
  }
  // Registers c with idleProc. The ASSERT leaves only this helper, not the calling test, so a test
  // goes on after a failure here.
  void reg(IdleClient* c, uint32_t period = 0) {
    auto r = host::client::call([&] {
      slot<VellViewRegisterIdleProc_Slot>(t_)(reinterpret_cast<HostProc>(&idleProc), c, period);
    });
    ASSERT_FALSE(r.raised);
  }
  void unreg(IdleClient* c) {
    host::client::call([&] {
      slot<VellViewUnregisterIdleProc_Slot>(t_)(reinterpret_cast<HostProc>(&idleProc), c);
    });
  }
  HostTable t_ = nullptr;
};

// A procedure receives only its own data pointer, so the client to remove, the client to add and
// the table are passed through these globals.
IdleClient* gRemoveTarget = nullptr;
IdleClient* gAddTarget = nullptr;
HostTable gTable = nullptr;

// Logs first, then removes another client and finally its own registration while the pass is still
// running.
void removingProc(void* data) {
  idleProc(data);
  slot<VellViewUnregisterIdleProc_Slot>(gTable)(reinterpret_cast<HostProc>(&idleProc), gRemoveTarget);
  slot<VellViewUnregisterIdleProc_Slot>(gTable)(reinterpret_cast<HostProc>(&removingProc), data);
}

// Registers the target on each call, not just the first, so two passes leave two registrations of
// it.
void addingProc(void* data) {
  idleProc(data);
  slot<VellViewRegisterIdleProc_Slot>(gTable)(reinterpret_cast<HostProc>(&idleProc), gAddTarget, 10);
}

TEST_F(ViewSlotsTest, IdlePassesCallInOrderAndHonourRemovalsAndAdditionsMadeDuringThePass) {
  IdleLog log;
  IdleClient a{"a", &log}, b{"b", &log}, c{"c", &log}, d{"d", &log};
  gTable = t_;
  gRemoveTarget = &c;
  gAddTarget = &d;
  reg(&a);
  // Client a is registered a second time, now under addingProc, which is why "a" appears twice in
  // a pass.
  host::client::call([&] {
    slot<VellViewRegisterIdleProc_Slot>(t_)(reinterpret_cast<HostProc>(&removingProc), &b, 0);
    slot<VellViewRegisterIdleProc_Slot>(t_)(reinterpret_cast<HostProc>(&addingProc), &a, 0);
  });
  reg(&c, 10);
  EXPECT_EQ(host::idlePeriod(reinterpret_cast<HostProc>(&idleProc), &c), 10);
  EXPECT_EQ(host::idleLive(), 4);
  // a, b (removes c and itself), adding (registers d for the next pass).
  EXPECT_EQ(host::runIdlePass(), 3);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"a", "b", "a"}));
  log.calls.clear();
  // Now a, the adding procedure and the first d run. The d registered during this pass waits
  // again, so the count is still three.
  EXPECT_EQ(host::runIdlePass(), 3);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"a", "a", "d"}));
  EXPECT_EQ(host::idleRemovals(), 2);
  // An unknown pair does nothing but is counted.
  unreg(&c);
  EXPECT_EQ(host::idleUnmatchedRemovals(), 1);
  // Four registrations by the test plus one d in each of the two passes.
  EXPECT_EQ(host::idleRegistrations(), 6);  // the adding procedure registers d again in pass 2
}

TEST_F(ViewSlotsTest, IdleRaisesStayInTheirFramesAndTheQuietRunStopsAtItsCap) {
  IdleLog log;
  log.raise = true;
  IdleClient a{"a", &log};
  reg(&a);
  EXPECT_EQ(host::runIdlePass(), 1);
  EXPECT_EQ(host::idleCallbackRaises(), 1);
  EXPECT_EQ(host::idleFrameImbalances(), 0);
  // The client stays registered although it raises, so there is work in each of the three passes
  // and the run gives up with -1. Once it is removed, the same call answers 0.
  EXPECT_EQ(host::runIdleUntilQuiet(3), -1);
  unreg(&a);
  EXPECT_EQ(host::runIdleUntilQuiet(3), 0);
  EXPECT_EQ(host::idleLive(), 0);
}

TEST_F(ViewSlotsTest, BusyKnobAndInjectedRaiseOfTheRegistration) {
  EXPECT_EQ(slot<VellViewIdleBusy_Slot>(t_)(), 0u);
  host::idleBusy(0x10000);
  EXPECT_EQ(slot<VellViewIdleBusy_Slot>(t_)(), 0x10000u);
  // The next registration raises 0x777 instead of taking effect, so the idle count stays 0 below.
  host::injectRaise("VellView", 39, 0x777, 1);
  IdleLog log;
  IdleClient a{"a", &log};
  // Called directly, because reg asserts that nothing was raised.
  auto r = host::client::call([&] {
    slot<VellViewRegisterIdleProc_Slot>(t_)(reinterpret_cast<HostProc>(&idleProc), &a, 0);
  });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, 0x777);
  EXPECT_EQ(host::idleLive(), 0);
}

struct NoteLog {
  std::vector<std::string> seen;
};

// Asks for the open state during the callback, so "close 1" proves that the document was still
// open at that moment.
void onClose(PDDoc* doc, void* data) {
  static_cast<NoteLog*>(data)->seen.push_back("close " + std::to_string(host::docs::isOpen(doc)));
}
// std::to_string promotes the int8_t to int, so kind -1 is logged as "-1" and not as a character.
void onPages(PDDoc*, int8_t kind, int32_t from, int32_t to, void* data) {
  static_cast<NoteLog*>(data)->seen.push_back("pages " + std::to_string(kind) + " " + std::to_string(from) + " " +
                                              std::to_string(to));
}
// Logs only the b half of the object and the index. The page is ignored, which lets the test fire
// with a null page.
void onAnnot(PDPage*, KelObj annot, int32_t index, void* data) {
  static_cast<NoteLog*>(data)->seen.push_back("annot " + std::to_string(annot.b) + " " + std::to_string(index));
}

TEST_F(ViewSlotsTest, NotificationsDeliverTheirArgumentsAndRemoveByIdExtensionAndCallback) {
  NoteLog log;
  ExtensionId ext = host::extensionId();
  auto reg41 = slot<VellViewRegisterNotification_Slot>(t_);
  auto unreg42 = slot<VellViewUnregisterNotification_Slot>(t_);
  reg41(kNotifyPDDocWillClose, ext, reinterpret_cast<HostProc>(&onClose), &log);
  reg41(kNotifyPDDocWillChangePages, ext, reinterpret_cast<HostProc>(&onPages), &log);
  reg41(kNotifyPDPageAddedAnnot, ext, reinterpret_cast<HostProc>(&onAnnot), &log);
  reg41(kNotifyPDPageRemovedAnnot, ext, reinterpret_cast<HostProc>(&onAnnot), &log);
  EXPECT_EQ(host::notificationLive(), 4);
  host::testpdf::TestPdfBuilder b;
  b.addPage();
  PDDoc* doc = b.open();
  ASSERT_NE(doc, nullptr);
  host::fireWillChangePages(doc, -1, 2, 3);
  // onAnnot listens for both adding and removing, but only the adding listener may run: one "annot
  // 7 4" in the log.
  host::fireAnnotAdded(nullptr, KelObj{1, 7}, 4);
  // The close tells its listeners while the document is still open.
  host::docs::close(doc);
  EXPECT_EQ(log.seen, (std::vector<std::string>{"pages -1 2 3", "annot 7 4", "close 1"}));
  // The fourth argument is not matched.
  unreg42(kNotifyPDPageAddedAnnot, ext, reinterpret_cast<HostProc>(&onAnnot), nullptr);
  EXPECT_EQ(host::notificationLive(kNotifyPDPageAddedAnnot), 0);
  // The same callback and extension registered under the other id must survive, so the id takes
  // part in the match.
  EXPECT_EQ(host::notificationLive(kNotifyPDPageRemovedAnnot), 1);
  EXPECT_EQ(host::fireAnnotAdded(nullptr, KelObj{1, 7}, 4), 0);
  // Nothing matches this second time: it counts as an unmatched removal and leaves the removal
  // count at 1.
  unreg42(kNotifyPDPageAddedAnnot, ext, reinterpret_cast<HostProc>(&onAnnot), nullptr);
  EXPECT_EQ(host::notificationUnmatchedRemovals(), 1);
  EXPECT_EQ(host::notificationRemovals(), 1);
}

// Only the addresses matter, as two distinct pointers to store in a cabinet.
int gFirstCab = 0, gSecondCab = 0;

TEST_F(ViewSlotsTest, CabinetPointerEntriesAreReadByKeyAndExactTypeName) {
  auto get57 = slot<BTCabinetGetPointer_Slot>(host::table("BTExtra"));
  BTCabinet* cab = host::cabinets::make();
  host::cabinets::putPointer(cab, "P", "void*", &gFirstCab);
  host::cabinets::put(cab, "I", 5);
  // "void" is shorter and "void*x" longer than the stored type name, so a prefix match would fail
  // a row. "I" exists but holds an integer, "Q" does not exist, and a null type must not match
  // either.
  struct Row {
    const char* key;
    const char* type;
    void* want;
  } rows[] = {{"P", "void*", &gFirstCab}, {"P", "void", nullptr}, {"P", "void*x", nullptr},
              {"I", "void*", nullptr},    {"Q", "void*", nullptr}, {"P", nullptr, nullptr}};
  for (const Row& r : rows) EXPECT_EQ(get57(cab, r.key, r.type), r.want) << r.key;
  BTCabinet* copy = slot<BTCabinetDup_Slot>(host::table("BTExtra"))(cab);
  // Replaces the entry after the copy was made. The copy must keep the first pointer, so the two
  // share no entries.
  host::cabinets::putPointer(cab, "P", "void*", &gSecondCab);
  EXPECT_EQ(get57(copy, "P", "void*"), &gFirstCab);
  EXPECT_EQ(host::cabinets::get(copy, "I", 0), 5);
  ASSERT_GE(host::cabinets::pointerReads().size(), 6u);
  EXPECT_EQ(host::cabinets::pointerReads()[0].answer, &gFirstCab);
  // "Q" was asked for but never stored: the log keeps the questions, not just the hits.
  EXPECT_TRUE(host::cabinets::wasRead("Q"));
  EXPECT_FALSE(host::cabinets::wasRead("R"));
  host::client::call([&] {
    BTCabinetDestroy_t destroy = slot<BTCabinetDestroy_Slot>(host::table("BTExtra"));
    destroy(copy);
    destroy(cab);
  });
  // A read of a destroyed cabinet answers null and counts as a bad use.
  EXPECT_EQ(get57(cab, "P", "void*"), nullptr);
  // Both destroys above were of live cabinets, so this one bad use is the read after them.
  EXPECT_EQ(host::cabinets::badDestroys(), 1);
  EXPECT_EQ(host::cabinets::live(), 0);
}

struct EditLog {
  std::vector<std::string> seen;
};
// The data is a FormsRenderData, of which only the presence of a document is logged.
void willRender(void* data, void* client) {
  static_cast<EditLog*>(client)->seen.push_back(std::string("will ") +
                                                (static_cast<FormsRenderData*>(data)->doc ? "doc" : "null"));
}
void didRender(void*, void* client) { static_cast<EditLog*>(client)->seen.push_back("did"); }
void structEdit(PDDoc*, int32_t action, void* client) {
  static_cast<EditLog*>(client)->seen.push_back("edit " + std::to_string(action));
}

TEST_F(ViewSlotsTest, FormsAndStructLibRemoveWhatTheyRegisteredAndCallTheLiveOnes) {
  host::addTable("Forms");
  host::addTable("StructLib");
  HostTable forms = host::table("Forms");
  HostTable structLib = host::table("StructLib");
  EditLog log;
  // Not a real document: willRender only tests it for null and structEdit ignores it.
  PDDoc* doc = reinterpret_cast<PDDoc*>(0x1000);
  // Forms hands out an id for each registration, needed later to remove it; StructLib finds its
  // friend by the atom instead.
  int32_t will = 0, did = 0;
  host::client::call([&] {
    will = slot<FormsRegisterNotification_Slot>(forms)(kFormsWillRender, reinterpret_cast<HostProc>(&willRender), 0,
                                                       &log);
    did = slot<FormsRegisterNotification_Slot>(forms)(kFormsDidRender, reinterpret_cast<HostProc>(&didRender), 0,
                                                      &log);
    slot<StructLibRegisterFriend_Slot>(structLib)(host::atom("QormFriend"), reinterpret_cast<HostProc>(&structEdit),
                                                  &log);
  });
  EXPECT_EQ(host::formsWillRender(doc), 1);
  EXPECT_EQ(host::formsDidRender(doc), 1);
  EXPECT_EQ(host::structLibEdit(doc, kStructLibEditBegin), 1);
  EXPECT_EQ(log.seen, (std::vector<std::string>{"will doc", "did", "edit 2"}));
  EXPECT_EQ(host::formsLive(), 2);
  EXPECT_EQ(host::structLibLive(), 1);
  host::client::call([&] {
    slot<FormsUnregisterNotification_Slot>(forms)(kFormsWillRender, will);
    slot<FormsUnregisterNotification_Slot>(forms)(kFormsDidRender, did);
    slot<StructLibUnregisterFriend_Slot>(structLib)(host::atom("QormFriend"));
  });
  EXPECT_EQ(host::formsLive(), 0);
  EXPECT_EQ(host::structLibLive(), 0);
  // The fire calls return how many listeners they reached, so 0 shows that the removal took
  // effect.
  EXPECT_EQ(host::formsWillRender(doc), 0);
  EXPECT_EQ(host::structLibEdit(doc, kStructLibEditEndChanged), 0);
}

TEST_F(ViewSlotsTest, TheReuseKnobHandsOutTheLastClosedHandle) {
  host::testpdf::TestPdfBuilder b;
  b.addPage();
  std::string bytes = b.bytes();
  PDDoc* first = host::docs::openBytes(bytes, "a");
  host::docs::close(first);
  PDDoc* fresh = host::docs::openBytes(bytes, "b");
  // With the knob off, a closed handle is not handed out again at once.
  EXPECT_NE(fresh, first);
  host::docs::close(fresh);
  host::docs::reuseClosedHandles(true);
  PDDoc* again = host::docs::openBytes(bytes, "c");
  // Two handles are closed by now; the one closed last comes back, carrying the new document's
  // name.
  EXPECT_EQ(again, fresh);
  EXPECT_EQ(host::docs::name(again), "c");
  PDDoc* other = host::docs::openBytes(bytes, "d");
  // again is still open, so its handle must not be given out a second time.
  EXPECT_NE(other, again);
  // The setting belongs to the host and not to this test, so it is switched back.
  host::docs::reuseClosedHandles(false);
  host::docs::closeAll();
}

}  // namespace
