// The server's notifications through the exported tables: closing documents,
// saves and page changes, dirty marks, the forms and structure-inference
// edit brackets, and what is left registered after the plug-in's term.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "dom/QormEntries.h"
#include "dom/QormErrors.h"
#include "dom/QormException.h"
#include "dom/QormServer.h"
#include "dom/QormServerNotifier.h"
#include "hft/StructLib.h"
#include "hft/VellView.h"
#include "host/Loader.h"
#include "host/docs/HostDoc.h"
#include "host/docs/TestPdfBuilder.h"
#include "host/startup/StartupHost.h"
#include "host/view/HostView.h"

using host::testpdf::TestPdfBuilder;

namespace {

// One client of the plug-in: its atom, its model and what it heard.
struct Client {
  std::string name;
  uint32_t mask = 0;
  QORMDocument* model = nullptr;
  int changes = 0;
  // Makes changeSpy raise after it has counted the call, so a call that raised still shows in
  // changes.
  bool raiseInChange = false;
  PDDoc* changedDoc = nullptr;
  std::vector<int32_t> ops;
};

void changeSpy(PDDoc* doc, void* data) {
  Client* c = static_cast<Client*>(data);
  c->changes++;
  c->changedDoc = doc;
  if (c->raiseInChange) CoreRaise(0x6161);
}

// The data pointer is the Client set under key 7. A free is reported here too, so the Client has
// to outlive its model.
void opSpy(int32_t op, uint16_t, void* data, QORMNode*, QORMNode*) { static_cast<Client*>(data)->ops.push_back(op); }
// Raises only at the start of a render, and after noting the operation, so a test can still see
// whether the matching end arrives.
void opRaiser(int32_t op, uint16_t, void* data, QORMNode*, QORMNode*) {
  static_cast<Client*>(data)->ops.push_back(op);
  if (op == kQormOpRenderStart) CoreRaise(0x6262);
}

PDDoc* makeT2() {
  TestPdfBuilder b;
  b.addPage();
  b.addPage();
  b.addPage();
  return b.open();
}

class NotificationTest : public ::testing::Test {
 protected:
  // The optional tables must be in place before the plug-in starts, because it registers only with
  // those it finds then. The plug-in's own tables can be looked up only after a successful start.
  void start(bool withPlugins = true) {
    host::reset();
    if (withPlugins) {
      host::addTable("Forms");
      host::addTable("StructLib");
    }
    ASSERT_TRUE(host::startPluginInProcess()) << host::pluginState().error;
    t_ = host::client::table("Qorm", 0x20002);
    priv_ = host::client::table("QormPriv", 0x10005);
  }
  void SetUp() override { start(); }
  // The order matters. Documents are closed while the plug-in still listens, the idle work this
  // leaves is run to its end, and only then is the plug-in stopped. The counts after the stop show
  // whether a registration was left behind or removed twice.
  void TearDown() override {
    host::docs::closeAll();
    host::runIdleUntilQuiet(100);
    EXPECT_EQ(host::frameDepth(), 0);
    EXPECT_EQ(host::notificationRaises(), 0);
    EXPECT_EQ(host::idleCallbackRaises(), 0);
    host::stopPlugin();
    EXPECT_EQ(host::notificationLive(), 0);
    EXPECT_EQ(host::notificationUnmatchedRemovals(), 0);
    EXPECT_EQ(host::idleLive(), 0);
    EXPECT_EQ(host::formsLive(), 0);
    EXPECT_EQ(host::structLibLive(), 0);
  }

  // Goes through the exported table entry as a real client would, with the client's atom as its
  // name and its mask as the choice of events. It may return null, and it may be called again for
  // a model the client already holds.
  QORMDocument* acquire(PDDoc* doc, Client& c) {
    QormConfigRec cfg{};
    cfg.size = sizeof cfg;
    cfg.readOnly = 1;
    cfg.notifyMask = c.mask;
    QormPrivConfigRec priv{};
    priv.size = sizeof priv;
    priv.buildMode = 1;
    priv.changeProc = &changeSpy;
    priv.changeData = &c;
    auto acq = reinterpret_cast<decltype(&_PDDocAcquirePrivDOM)>(priv_[12]);
    QORMDocument* model = nullptr;
    host::client::call([&] { model = acq(doc, host::atom(c.name), &cfg, &priv); });
    // The spy is set only on the first acquire.
    if (model && !c.model) {
      QormUserDataHandlerRec rec{sizeof(QormUserDataHandlerRec), &opSpy};
      auto set = reinterpret_cast<decltype(&_QormNodeSetUserData)>(t_[40]);
      host::client::call([&] { set(model, 7, &c, &rec); });
    }
    c.model = model;
    return model;
  }
  // Leaves c.model as it was, so a test can pass the server a pointer to a model that has already
  // been freed.
  void release(Client& c) {
    auto rel = reinterpret_cast<decltype(&_PDDocReleaseDOM)>(t_[2]);
    QORMDocument* model = c.model;
    host::client::call([&] { rel(host::atom(c.name), model); });
  }
  // The server object may not exist, which counts as no records.
  size_t records() const { return QORMServer::s_server ? QORMServer::s_server->recordCount() : 0; }

  HostTable t_ = nullptr;
  HostTable priv_ = nullptr;
};

// Looks only at what the client heard. The model pointer cannot be asked, since it may already be
// gone.
bool freed(const Client& c) {
  for (int32_t op : c.ops)
    if (op == kQormOpNodeFreed) return true;
  return false;
}

// The expected values describe the state after a single idle pass. Operations are compared for the
// first client only.
struct Row {
  const char* name;
  uint32_t mask1, mask2;
  std::function<void(PDDoc* doc, PDPage* page)> event;
  bool freed1, freed2;
  int changes1, changes2;
  std::vector<int32_t> ops1;  // besides a final free
};

PDDocSaveParams save(uint32_t flags) { return PDDocSaveParams{sizeof(PDDocSaveParams), flags, nullptr}; }

void onPages(PDDoc* doc, int8_t kind) { host::fireWillChangePages(doc, kind, 0, 1); }

// The rows show how the mask bits work: 0x1 frees the model when its document closes, 0x2 reports
// saves, 0x4 reports page changes, and 0x10 reports changes made inside a render or edit bracket.
// Where the two clients have different masks, the second one shows that an event does not reach a
// client that did not ask for it.
std::vector<Row> rows() {
  std::vector<Row> r = {
      {"close", 0x1, 0x2, [](PDDoc* d, PDPage*) { host::docs::close(d); }, true, false, 0, 0, {}},
      {"save null", 0x2, 0x2, [](PDDoc* d, PDPage*) { host::fireWillSave(d, nullptr); }, false, false, 0, 0, {}},
      {"save 0x1", 0x2, 0x1,
       [](PDDoc* d, PDPage*) {
         // Save flag 0x1 reaches the client with mask 0x2. The other client has mask 0x1, which is
         // its bit for closing and has nothing to do with the save flag of the same value.
         PDDocSaveParams p = save(0x1);
         host::fireWillSave(d, &p);
       },
       false, false, 1, 0, {}},
      {"save 0x2", 0x2, 0x2,
       [](PDDoc* d, PDPage*) {
         // Flag 0x2 alone queues nobody, although both clients listen for saves.
         PDDocSaveParams p = save(0x2);
         host::fireWillSave(d, &p);
       },
       false, false, 0, 0, {}},
      {"save 0x4", 0x2, 0x2,
       [](PDDoc* d, PDPage*) {
         // Flag 0x4 is enough by itself and queues both clients.
         PDDocSaveParams p = save(0x4);
         host::fireWillSave(d, &p);
       },
       false, false, 1, 1, {}},
      {"content, annotations", 0x10, 0x10,
       [](PDDoc*, PDPage* p) {
         // Outside a bracket these changes are dropped, even for clients with bit 0x10.
         host::fireContentsDidChange(p, 0);
         host::fireAnnotAdded(p, KelObj{0, 0}, 0);
         host::fireAnnotRemoved(p, KelObj{0, 0}, 0);
       },
       false, false, 0, 0, {}},
      {"render unchanged", 0x10, 0x10,
       [](PDDoc* d, PDPage*) {
         // Nothing changed in between, so the client hears the end of the render as "unchanged"
         // and its change procedure is not called.
         host::formsWillRender(d);
         host::formsDidRender(d);
       },
       false, false, 0, 0, {kQormOpRenderStart, kQormOpRenderEndUnchanged}},
      {"render changed", 0x10, 0x2,
       [](PDDoc* d, PDPage* p) {
         // A change inside the render replaces the "unchanged" operation by a call of the change
         // procedure in the next pass. The client therefore sees a start without an end operation.
         host::formsWillRender(d);
         host::fireContentsDidChange(p, 0);
         host::formsDidRender(d);
       },
       false, false, 1, 0, {kQormOpRenderStart}},
      {"edit changed", 0x10, 0x10,
       [](PDDoc* d, PDPage* p) {
         // An edit bracket works like a render but sends no operations of its own, so only the
         // change count moves.
         host::structLibEdit(d, kStructLibEditBegin);
         host::fireAnnotAdded(p, KelObj{0, 0}, 0);
         host::structLibEdit(d, kStructLibEditEndChanged);
       },
       false, false, 1, 1, {}},
      {"edit unchanged", 0x10, 0x10,
       [](PDDoc* d, PDPage* p) {
         // The end action decides: when it says "unchanged", the annotation added in between is
         // forgotten.
         host::structLibEdit(d, kStructLibEditBegin);
         host::fireAnnotAdded(p, KelObj{0, 0}, 0);
         host::structLibEdit(d, kStructLibEditEndUnchanged);
       },
       false, false, 0, 0, {}},
      {"edit unknown action", 0x10, 0x10,
       [](PDDoc* d, PDPage* p) {
         // Action 4 is handled like the start of an edit. The content change counts and each
         // client is called once, whereas the same change without a bracket is dropped.
         host::structLibEdit(d, 4);
         host::fireContentsDidChange(p, 0);
         host::structLibEdit(d, kStructLibEditEndChanged);
       },
       false, false, 1, 1, {}},
      {"nested brackets", 0x10, 0x10,
       [](PDDoc* d, PDPage* p) {
         // The change falls inside both brackets but leads to one call for each client, not two,
         // and no "unchanged" operation follows the start.
         host::formsWillRender(d);
         host::structLibEdit(d, kStructLibEditBegin);
         host::fireContentsDidChange(p, 0);
         host::structLibEdit(d, kStructLibEditEndChanged);  // still inside the render
         host::formsDidRender(d);
       },
       false, false, 1, 1, {kQormOpRenderStart}},
      {"optional content", 0xFF, 0xFF, [](PDDoc* d, PDPage*) { host::fireOCDidChange(d); }, false, false, 0, 0, {}},
  };
  // The kinds sit around the edges of what is passed on: 0 and 4 notify, 5 and 6 do not, 7 and 9
  // do again, and -1 and 10 are outside. The second client has no bit 0x4 and never hears of them.
  struct Kind {
    int8_t kind;
    bool notifies;
  } kinds[] = {{-1, false}, {0, true}, {4, true}, {5, false}, {6, false}, {7, true}, {9, true}, {10, false}};
  for (const Kind& k : kinds) {
    // The lambda runs long after this loop and its array are gone, so it has to carry its own copy
    // of the kind.
    int8_t kind = k.kind;
    r.push_back({"pages", 0x4, 0x2, [kind](PDDoc* d, PDPage*) { onPages(d, kind); }, false, false, k.notifies ? 1 : 0,
                 0, {}});
  }
  return r;
}

TEST_F(NotificationTest, EventsMasksAndBracketsDecideWhoHearsOnTheNextPass) {
  std::vector<Row> table = rows();
  for (size_t i = 0; i < table.size(); ++i) {
    const Row& row = table[i];
    // The page rows share one name, so the index is needed to tell which of them failed.
    SCOPED_TRACE(row.name + std::string(" ") + std::to_string(i));
    PDDoc* doc = makeT2();
    ASSERT_NE(doc, nullptr);
    Client one{"client.one", row.mask1}, two{"client.two", row.mask2};
    ASSERT_NE(acquire(doc, one), nullptr);
    ASSERT_NE(acquire(doc, two), nullptr);
    PDPage* page = host::docs::acquirePage(doc, 1);
    row.event(doc, page);
    // Nothing runs inside the notification itself.
    EXPECT_EQ(one.changes + two.changes, 0);
    // Exactly one pass, so the test also fails when a client is told later than the next pass.
    host::runIdlePass();
    EXPECT_EQ(freed(one), row.freed1);
    EXPECT_EQ(freed(two), row.freed2);
    EXPECT_EQ(one.changes, row.changes1);
    EXPECT_EQ(two.changes, row.changes2);
    if (one.changes) {
      EXPECT_EQ(one.changedDoc, doc);
    }
    // Frees are left out here because freed1 already checks them.
    std::vector<int32_t> ops;
    for (int32_t op : one.ops)
      if (op != kQormOpNodeFreed) ops.push_back(op);
    EXPECT_EQ(ops, row.ops1);
    // A record is queued at most once in its life.
    PDDocSaveParams p = save(0x5);
    // Both events would reach clients with masks 0x2 and 0x4. A client told in the first round
    // must stay at one change, while a client not told so far may get its first. The close row has
    // no open document left to fire them on.
    if (host::docs::isOpen(doc)) {
      host::fireWillSave(doc, &p);
      host::fireWillChangePages(doc, 0, 0, 1);
    }
    host::runIdleUntilQuiet(10);
    EXPECT_LE(one.changes, 1);
    EXPECT_LE(two.changes, 1);
    // A model freed by the close has no record any more. The others are still held and must be
    // released for the count to reach zero.
    if (!row.freed1) release(one);
    if (!row.freed2) release(two);
    EXPECT_EQ(records(), 0u);
    // In the close row the document is already closed, so neither the page nor the document may be
    // given back again.
    if (host::docs::isOpen(doc)) {
      host::docs::releasePage(page);
      host::docs::close(doc);
    }
  }
}

TEST_F(NotificationTest, ThreeModelsOfAClosingDocumentAreAllFreed) {
  PDDoc* doc = makeT2();
  Client a{"c.a", 0x1}, b{"c.b", 0x1}, c{"c.c", 0x1};
  for (Client* x : {&a, &b, &c}) ASSERT_NE(acquire(doc, *x), nullptr);
  EXPECT_EQ(records(), 3u);
  // One close has to remove several records, so the walk over them must cope with removals under
  // way. The records are gone when the call returns, without an idle pass.
  host::docs::close(doc);
  EXPECT_EQ(records(), 0u);
  EXPECT_TRUE(freed(a) && freed(b) && freed(c));
}

TEST_F(NotificationTest, AModelHeldTwiceIsFreedAtCloseAndItsLaterReleaseIsHarmless) {
  PDDoc* doc = makeT2();
  Client a{"c.a", 0x1};
  QORMDocument* first = acquire(doc, a);
  // The same name on the same document gives the same model again. The close frees it all the
  // same, although it is held twice.
  EXPECT_EQ(acquire(doc, a), first);
  host::docs::close(doc);
  EXPECT_TRUE(freed(a));
  EXPECT_EQ(records(), 0u);
  release(a);  // the pointer is no model of the server's any more
  EXPECT_EQ(host::frameDepth(), 0);
}

TEST_F(NotificationTest, ARecordOfAClosedDocumentNeverAnswersForADocumentAtTheSameAddress) {
  // Makes the host hand out the address of a closed document again, so the two documents below
  // cannot be told apart by pointer.
  host::docs::reuseClosedHandles(true);
  PDDoc* doc = makeT2();
  Client stale{"c.a", 0x2};
  QORMDocument* old = acquire(doc, stale);
  host::docs::close(doc);
  // Mask 0x2 lacks the closing bit, so the old model and its record outlive the document.
  ASSERT_FALSE(freed(stale));
  PDDoc* again = makeT2();
  ASSERT_EQ(again, doc);
  Client fresh{"c.a", 0x2};
  QORMDocument* made = acquire(again, fresh);
  ASSERT_NE(made, nullptr);
  // Name and document address are equal for both clients. Only the fact that the first document
  // was closed keeps the server from answering with the old model.
  EXPECT_NE(made, old);
  PDDocSaveParams p = save(0x1);
  host::fireWillSave(again, &p);
  host::runIdleUntilQuiet(10);
  EXPECT_EQ(fresh.changes, 1);
  // The save belongs to the new document, so the old record must not be queued by it.
  EXPECT_EQ(stale.changes, 0);
  release(stale);
  release(fresh);
  EXPECT_EQ(records(), 0u);
  host::docs::reuseClosedHandles(false);
}

TEST_F(NotificationTest, AfterARaisingChangeProcedureTheOthersRunInTheNextPasses) {
  PDDoc* doc = makeT2();
  Client a{"c.a", 0x2}, b{"c.b", 0x2}, c{"c.c", 0x2};
  for (Client* x : {&a, &b, &c}) {
    x->raiseInChange = true;
    acquire(doc, *x);
  }
  PDDocSaveParams p = save(0x1);
  host::fireWillSave(doc, &p);
  // A raise ends the pass it happens in, and the clients still queued wait for the next one. The
  // sum therefore grows by one with each pass, whichever client comes first.
  for (int pass = 1; pass <= 3; ++pass) {
    host::runIdlePass();
    EXPECT_EQ(a.changes + b.changes + c.changes, pass);
  }
  // Further passes must call nobody again: a client leaves the queue even if its procedure raised.
  host::runIdleUntilQuiet(10);
  EXPECT_EQ(a.changes, 1);
  EXPECT_EQ(b.changes, 1);
  EXPECT_EQ(c.changes, 1);
  for (Client* x : {&a, &b, &c}) release(*x);
}

TEST_F(NotificationTest, AModelReleasedBeforeThePassIsNotCalled) {
  PDDoc* doc = makeT2();
  Client a{"c.a", 0x2}, b{"c.b", 0x2};
  acquire(doc, a);
  acquire(doc, b);
  PDDocSaveParams p = save(0x4);
  host::fireWillSave(doc, &p);
  EXPECT_EQ(QORMServer::s_server->notifier()->queued(), 2u);
  release(a);
  // Releasing takes the record out of the queue as well, from 2 to 1. An entry left behind would
  // make the next pass work on a model that is gone.
  EXPECT_EQ(QORMServer::s_server->notifier()->queued(), 1u);
  host::runIdleUntilQuiet(10);
  EXPECT_EQ(a.changes, 0);
  EXPECT_EQ(b.changes, 1);
  release(b);
}

TEST_F(NotificationTest, AModelAcquiredMidBracketMakesTheEndReportUnchanged) {
  PDDoc* doc = makeT2();
  PDPage* page = host::docs::acquirePage(doc, 0);
  Client early{"c.a", 0x10}, late{"c.b", 0x10};
  acquire(doc, early);
  host::formsWillRender(doc);
  host::fireContentsDidChange(page, 0);
  // Joins after the render has started and after the page was changed, so this client gets no
  // start operation and its record carries no mark.
  acquire(doc, late);
  host::formsDidRender(doc);
  // The late record was never dirtied, so the render ends "unchanged", while
  // the earlier record stays queued.
  EXPECT_EQ(early.ops, (std::vector<int32_t>{kQormOpRenderStart, kQormOpRenderEndUnchanged}));
  EXPECT_EQ(late.ops, (std::vector<int32_t>{kQormOpRenderEndUnchanged}));
  host::runIdleUntilQuiet(10);
  // Its record was queued before the second client arrived, so the change is still delivered even
  // though the render was reported as unchanged.
  EXPECT_EQ(early.changes, 1);
  EXPECT_EQ(late.changes, 0);
  host::docs::releasePage(page);
  release(early);
  release(late);
}

TEST_F(NotificationTest, ExhaustedMemoryWhileQueueingEscapesNothing) {
  PDDoc* doc = makeT2();
  Client a{"c.a", 0x2};
  acquire(doc, a);
  PDDocSaveParams p = save(0x1);
  // The next allocation fails, which is the one needed to queue the record. The failure must stay
  // inside the notification and not reach the host.
  host::failAllocAfter(0);
  host::fireWillSave(doc, &p);
  // Switched off again before anything else runs, because the checks and the idle passes may need
  // memory too.
  host::failAllocAfter(-1);
  EXPECT_EQ(host::frameDepth(), 0);
  host::runIdleUntilQuiet(10);
  // The notification is lost and not tried again later.
  EXPECT_EQ(a.changes, 0);
  release(a);
}

TEST_F(NotificationTest, TheStructureFixtureClosesAndSavesLikeAnyDocument) {
  std::string error;
  PDDoc* doc = host::docs::openFile(std::string(QORM_FIXTURES) + "/lo-structure.pdf", &error);
  ASSERT_NE(doc, nullptr) << error;
  Client keep{"c.a", 0x2}, drop{"c.b", 0x1};
  acquire(doc, keep);
  acquire(doc, drop);
  PDDocSaveParams p = save(0x1);
  host::fireWillSave(doc, &p);
  host::runIdlePass();
  EXPECT_EQ(keep.changes, 1);
  // This client asked only for the close, so the save passes it by.
  EXPECT_EQ(drop.changes, 0);
  host::docs::close(doc);
  EXPECT_TRUE(freed(drop));
  EXPECT_FALSE(freed(keep));
  // The model without the closing bit is still held after its document has closed, and its client
  // can release it as usual.
  release(keep);
  EXPECT_EQ(records(), 0u);
}

TEST_F(NotificationTest, AHandlerThatRaisesDuringARenderStopsNobodyElse) {
  PDDoc* doc = makeT2();
  Client a{"c.a", 0x10}, b{"c.b", 0x10};
  acquire(doc, a);
  acquire(doc, b);
  for (Client* c : {&a, &b}) {
    // Set under key 7 again, so it replaces the spy from acquire and does not run beside it.
    QormUserDataHandlerRec rec{sizeof(QormUserDataHandlerRec), &opRaiser};
    auto set = reinterpret_cast<decltype(&_QormNodeSetUserData)>(t_[40]);
    QORMDocument* model = c->model;
    host::client::call([&] { set(model, 7, c, &rec); });
  }
  host::formsWillRender(doc);
  host::formsDidRender(doc);
  // Both clients have the start and the end. The raise in one handler neither kept the other
  // client from hearing the start nor cost the raising client its end operation.
  EXPECT_EQ(a.ops, (std::vector<int32_t>{kQormOpRenderStart, kQormOpRenderEndUnchanged}));
  EXPECT_EQ(b.ops, (std::vector<int32_t>{kQormOpRenderStart, kQormOpRenderEndUnchanged}));
  EXPECT_EQ(host::frameDepth(), 0);
  release(a);
  release(b);
}

TEST_F(NotificationTest, ADocumentRefusesABuildUntilItsCompletionHasRun) {
  PDDoc* doc = makeT2();
  Client a{"c.a", 0x2};
  QORMDocument* model = acquire(doc, a);
  // The state is set by hand, so no build really runs. Finishing is refused like running, because
  // the work may be done while its completion has not yet run.
  for (QormRunnerState state : {kQormRunnerRunning, kQormRunnerFinishing}) {
    model->m_runnerState = state;
    try {
      model->getDocumentElement();
      ADD_FAILURE() << state;
    } catch (const QORMException& e) {
      EXPECT_EQ(e.getCode(), kDom_INVALID_STATE_ERR);
    }
  }
  model->m_runnerState = kQormRunnerFinished;
  EXPECT_NO_THROW(model->getDocumentElement());
  release(a);
}

TEST_F(NotificationTest, TheFirstProviderOfADocumentStaysItsProvider) {
  PDDoc* doc = makeT2();
  Client a{"c.a", 0x2};
  QORMDocument* model = acquire(doc, a);
  // The argument chooses between two providers, and asking twice with the same value gives the
  // same object.
  SmartPointer<ConfigurableCycleProvider> sync = QORMServer::s_server->getProvider(false);
  EXPECT_EQ(model->getProvider(), sync);
  EXPECT_NE(QORMServer::s_server->getProvider(true), sync);
  EXPECT_EQ(QORMServer::s_server->getProvider(true), QORMServer::s_server->getProvider(true));
  // The background flag comes too late: the document settled on its provider at the first
  // getProvider call and keeps it.
  model->m_state.flags |= kQormDocBackground;
  EXPECT_EQ(model->getProvider(), sync);
  release(a);
}

TEST_F(NotificationTest, RegistrationsFollowTheTablesPresentAndAllGoAtTerm) {
  // Seven in all and one for each id below, so no further id can be registered.
  EXPECT_EQ(host::notificationLive(), 7);
  for (int32_t id : {59, 56, 23, 50, 110, 36, 111}) EXPECT_EQ(host::notificationLive(id), 1) << id;
  EXPECT_EQ(host::formsLive(), 2);
  EXPECT_EQ(host::structLibLive(), 1);
  host::stopPlugin();
  EXPECT_EQ(host::notificationLive(), 0);
  EXPECT_EQ(host::formsLive(), 0);
  EXPECT_EQ(host::structLibLive(), 0);
  // Starts again without the two optional tables. The seven host notifications do not depend on
  // them, while the registrations with forms and structure inference must be missing without
  // making the start fail.
  start(false);
  EXPECT_EQ(host::notificationLive(), 7);
  EXPECT_TRUE(host::formsRegistrations().empty());
  EXPECT_TRUE(host::structLibFriends().empty());
}

}  // namespace
