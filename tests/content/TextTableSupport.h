// The tests of subtree texts through the exported "Qorm" table: the
// plug-in started in process over a file made in code, the Document's kids
// at hand, and host texts, script values, word-access objects and frames
// back where they were at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HFT.h"
#include "dom/EntryTestSupport.h"
#include "host/Client.h"
#include "host/Host.h"
#include "host/Loader.h"
#include "host/content/Words.h"
#include "host/docs/HostDoc.h"
#include "host/docs/TestPdfBuilder.h"
#include "host/forms/FormsHost.h"
#include "host/text/HostText.h"

namespace qormtest {

typedef void* (*Acquire)(PDDoc*, BTAtom, void*);
typedef void (*Release)(BTAtom, void*);
typedef void* (*ToNode)(void*);
typedef BTText* (*TextOf)(void*, uint32_t);

class TextTableTest : public TableTest {
 protected:
  // The plug-in starts in start(), once the optional tables are chosen.
  void SetUp() override {}
  // Starts the plug-in with the optional tables chosen, opens the file and
  // acquires its model.
  void start(const std::string& file, bool forms = true, bool script = true, bool viewer = true) {
    host::reset();
    // The script table's global outlives an in-process stop.
    gJXHFTHFT = nullptr;
    if (forms) host::addTable("Forms");
    if (script) host::addTable("JXHFT");
    if (!viewer) host::removeTable("VellViewUserInterface");
    ASSERT_TRUE(host::startPluginInProcess()) << host::pluginState().error;
    t_ = host::client::table("Qorm", 0x20002);
    priv_ = host::client::table("QormPriv", 0x10005);
    ASSERT_NE(t_, nullptr);
    texts_ = host::liveTexts();
    pd_ = host::docs::openBytes(file, "text-table");
    ASSERT_NE(pd_, nullptr);
    ASSERT_FALSE(host::client::call([&] { doc_ = fn<Acquire>(1)(pd_, client(), nullptr); }).raised);
    void* root = nullptr;
    ASSERT_FALSE(host::client::call([&] {
                   root = fn<ToNode>(50)(doc_);
                   for (void* k = fn<ToNode>(21)(fn<ToNode>(21)(root)); k; k = fn<ToNode>(24)(k)) kids_.push_back(k);
                 }).raised);
  }
  void TearDown() override {
    if (doc_) host::client::call([&] { fn<Release>(2)(client(), doc_); });
    EXPECT_EQ(host::liveTexts(), texts_) << "host texts leaked";
    EXPECT_EQ(host::forms::scriptUseDepth(), 0);
    EXPECT_EQ(host::forms::liveScriptValues(), 0);
    EXPECT_EQ(host::content::liveWordAccessObjects(), 0);
    TableTest::TearDown();
  }
  static BTAtom client() { return host::atom("TextTableTest"); }
  // The node's text through Qorm 185, line ends shown as "|".
  std::string text(void* node, uint32_t flags) {
    BTText* t = nullptr;
    host::client::CallResult r = host::client::call([&] { t = fn<TextOf>(185)(node, flags); });
    EXPECT_FALSE(r.raised) << std::hex << r.code;
    if (!t) return "<none>";
    std::u16string u = host::text::units(t);
    host::text::destroy(t);
    for (char16_t& c : u)
      if (c == u'\n') c = u'|';
    return host::text::toUTF8(u);
  }
  PDDoc* pd_ = nullptr;
  void* doc_ = nullptr;
  std::vector<void*> kids_;
  long texts_ = 0;
};

// Sets the parent tree object `tree` to one page's entry (key 0) listing
// the element of each marked-content identifier in order.
inline void setPageParentTree(host::testpdf::TestPdfBuilder& b, int tree, const std::vector<int>& byMcid) {
  std::string nums;
  for (int e : byMcid) nums += host::testpdf::TestPdfBuilder::ref(e) + " ";
  b.set(tree, "<< /Nums [ 0 [" + nums + "] ] >>");
}

}  // namespace qormtest
