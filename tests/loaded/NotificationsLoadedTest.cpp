// The shared plug-in's notifications and idle work, from load to term: what
// it registers with the host and the other plug-ins, a change procedure on
// the next idle pass, and nothing left behind after its term.
#include <gtest/gtest.h>

#include <cstddef>

#include "dom/QormDocument.h"
#include "hft/VellView.h"
#include "host/Client.h"
#include "host/Host.h"
#include "host/Loader.h"
#include "host/docs/HostDoc.h"
#include "host/docs/TestPdfBuilder.h"
#include "host/startup/StartupHost.h"
#include "host/view/HostView.h"

namespace {

typedef void* (*AcquirePriv)(PDDoc*, BTAtom, QormConfigRec*, QormPrivConfigRec*);
typedef void (*Release)(BTAtom, void*);

void countChange(PDDoc*, void* data) { ++*static_cast<int*>(data); }

TEST(LoadedNotifications, RegisteredFromInitToTermAndChangesArriveOnTheNextIdlePass) {
  host::reset();
  host::addTable("Forms");
  host::addTable("StructLib");
  ASSERT_TRUE(host::loadPlugin(host::defaultPluginPath())) << host::pluginState().error;
  EXPECT_EQ(host::notificationLive(), 7);
  EXPECT_EQ(host::formsLive(), 2);
  EXPECT_EQ(host::structLibLive(), 1);

  host::testpdf::TestPdfBuilder b;
  b.addPage();
  PDDoc* doc = b.open();
  HostTable qorm = host::client::table("Qorm", 0x20002);
  HostTable priv = host::client::table("QormPriv", 0x10005);
  QormConfigRec cfg{sizeof cfg, 1, 0, 0, 0x2, 0, 0};
  int changes = 0;
  QormPrivConfigRec pc{};
  pc.size = sizeof pc;
  pc.buildMode = 1;
  pc.changeProc = &countChange;
  pc.changeData = &changes;
  void* model = nullptr;
  host::client::call([&] { model = host::client::entry<AcquirePriv>(priv, 12)(doc, host::atom("loaded"), &cfg, &pc); });
  ASSERT_NE(model, nullptr);
  PDDocSaveParams save{sizeof save, 0x1, nullptr};
  host::fireWillSave(doc, &save);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(host::idleLive(), 1);
  host::runIdlePass();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(host::idleLive(), 0);  // the notifier left in its step, which stopped the provider

  // A second client queued but never served: the term takes its idle
  // registration down with everything else.
  int others = 0;
  pc.changeData = &others;
  void* second = nullptr;
  host::client::call([&] { second = host::client::entry<AcquirePriv>(priv, 12)(doc, host::atom("other"), &cfg, &pc); });
  host::fireWillSave(doc, &save);
  EXPECT_EQ(host::idleLive(), 1);
  host::client::call([&] { host::client::entry<Release>(qorm, 2)(host::atom("loaded"), model); });
  host::stopPlugin();
  EXPECT_EQ(others, 0);
  EXPECT_EQ(host::idleLive(), 0);
  EXPECT_EQ(host::notificationLive(), 0);
  EXPECT_EQ(host::notificationUnmatchedRemovals(), 0);
  EXPECT_EQ(host::formsLive(), 0);
  EXPECT_EQ(host::structLibLive(), 0);
  EXPECT_EQ(host::frameDepth(), 0);
  // Nothing of the plug-in hears the close any more.
  EXPECT_EQ(host::fireWillClose(doc), 0);
  host::docs::close(doc);
  (void)second;
}

}  // namespace
