// Text selections through the exported tables, as a client calls them: the
// structure of a host selection and its release, word-text nodes of a
// selection and back, the page's word list, and refusals with the host's
// codes; frames and host memory end where they started.
#include <string>
#include <vector>

#include "EntryTestSupport.h"
#include "hft/BTExtra.h"
#include "host/docs/TestPdfBuilder.h"
#include "host/select/HostTextSelect.h"

using host::testpdf::TestPdfBuilder;
namespace ts = host::textselect;

namespace {

typedef void* (*SelToNodes)(void*, PDTextSelect*);
typedef PDTextSelect* (*NodesToSel)(void*, void*);
typedef void* (*AcquireText)(PDDoc*, PDTextSelect*, void*, void*);
typedef void (*Release)(void*);

PDDoc* twoParagraphs() {
  TestPdfBuilder b;
  int p0 = b.addPage(
      "/StructParents 0 /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
      "/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (one two three) Tj ET EMC "
      "/P <</MCID 1>> BDC BT /F1 12 Tf 72 680 Td (four five) Tj ET EMC");
  int root = b.structRoot();
  int e0 = b.element(root, "P", "/Pg " + TestPdfBuilder::ref(p0));
  b.kid(e0, "0");
  int e1 = b.element(root, "P", "/Pg " + TestPdfBuilder::ref(p0));
  b.kid(e1, "1");
  b.parentTree({{0, "[" + TestPdfBuilder::ref(e0) + " " + TestPdfBuilder::ref(e1) + "]"}});
  return b.open();
}

class TextSelectionEntryTest : public qormtest::TableTest {};

TEST_F(TextSelectionEntryTest, AClientsRoadThroughTheTables) {
  PDDoc* pd = twoParagraphs();
  long selections = ts::live();
  BTAtom client = host::atom("selection.client");
  void* doc = nullptr;
  host::client::call([&] { doc = reinterpret_cast<void* (*)(PDDoc*, BTAtom, void*)>(t_[1])(pd, client, nullptr); });
  ASSERT_NE(doc, nullptr);

  // The structure of "wo three four": its root, then its release.
  PDTextSelect* sel = ts::make(pd, 0, 0, {{1, 3, 1, 4}});
  void* root = nullptr;
  host::client::CallResult r =
      host::client::call([&] { root = reinterpret_cast<AcquireText>(priv_[17])(pd, sel, nullptr, nullptr); });
  EXPECT_FALSE(r.raised);
  ASSERT_NE(root, nullptr);
  int kids = 0;
  host::client::call([&] {
    for (void* k = reinterpret_cast<void* (*)(void*)>(t_[21])(root); k;
         k = reinterpret_cast<void* (*)(void*)>(t_[24])(k))
      ++kids;
  });
  EXPECT_EQ(kids, 2);
  BTText* text = nullptr;
  host::client::call([&] { text = reinterpret_cast<BTText* (*)(void*)>(t_[41])(root); });
  ASSERT_NE(text, nullptr);
  std::string got = BTTextGetScriptBytes(text, 0);
  BTTextDestroy(text);
  // The last word's break (a separator or the line's end) follows it.
  while (!got.empty() && (got.back() == '\n' || got.back() == '\r' || got.back() == ' ')) got.pop_back();
  EXPECT_EQ(got, "wo three four");
  r = host::client::call([&] { reinterpret_cast<Release>(priv_[15])(root); });
  EXPECT_FALSE(r.raised);

  // Word-text nodes of the ranges, and a host selection of them again.
  void* list = nullptr;
  host::client::call([&] { list = reinterpret_cast<SelToNodes>(t_[177])(doc, sel); });
  ASSERT_NE(list, nullptr);
  uint32_t length = 0;
  host::client::call([&] { length = reinterpret_cast<uint32_t (*)(void*)>(t_[5])(list); });
  EXPECT_EQ(length, 1u);
  PDTextSelect* back = nullptr;
  host::client::call([&] { back = reinterpret_cast<NodesToSel>(t_[178])(doc, list); });
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(ts::describe(back), "0: 1-3(0,4)");
  host::client::call([&] { reinterpret_cast<void (*)(void*, bool)>(t_[175])(list, true); });

  // A dead selection: the host's code.
  ts::destroy(back);
  r = host::client::call([&] { reinterpret_cast<SelToNodes>(t_[177])(doc, back); });
  EXPECT_EQ(r.code, kPDErrBadSelection);
  r = host::client::call([&] { reinterpret_cast<AcquireText>(priv_[17])(pd, back, nullptr, nullptr); });
  EXPECT_EQ(r.code, kPDErrBadSelection);
  r = host::client::call([&] { reinterpret_cast<AcquireText>(priv_[17])(pd, nullptr, nullptr, nullptr); });
  EXPECT_EQ(r.code, kHostErrNullArgument);
  // 180 past the page's words, and on a page the document lacks.
  void* item = reinterpret_cast<void*>(1);
  r = host::client::call([&] { item = reinterpret_cast<void* (*)(void*, uint32_t, long)>(t_[180])(doc, 99, 0); });
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(item, nullptr);
  r = host::client::call([&] { item = reinterpret_cast<void* (*)(void*, uint32_t, long)>(t_[180])(doc, 0, 4); });
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(item, nullptr);
  host::client::call([&] { item = reinterpret_cast<void* (*)(void*, uint32_t, long)>(t_[180])(doc, 3, 0); });
  EXPECT_NE(item, nullptr);

  ts::destroy(sel);
  host::client::call([&] { reinterpret_cast<void (*)(BTAtom, void*)>(t_[2])(client, doc); });
  EXPECT_EQ(ts::live(), selections);
}

}  // namespace
