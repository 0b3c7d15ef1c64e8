// The document, fragment, page and text-selection entries through the
// exported tables: null handles, the refusals, and a page's structure end
// to end.
#include <string>

#include "EntryTestSupport.h"
#include "dom/QormEntries.h"
#include "dom/QormTraversal.h"
#include "host/docs/TestPdfBuilder.h"
#include "host/driver/TreePrint.h"

using host::testpdf::TestPdfBuilder;

namespace {

class DocumentEntryTest : public qormtest::TableTest {
 protected:
  // Looks the code up by its key at run time, so the tests name an error by its key and hold no
  // number for it.
  HostErrorCode code(const char* key) { return registered(key); }
};

typedef void* (*One)(void*);
typedef void* (*Two)(void*, long);

// Builds and opens a two-page file in which only the first page is tagged. Three things must agree
// for page 0 to find its element: the page's /StructParents 0, the parent tree's key 0, and the
// marked content's MCID 0, which is the index of the P element in that key's array. The second
// page has no structure, but gives the page list and the page range a second member.
PDDoc* taggedTwoPages() {
  TestPdfBuilder b;
  int p0 = b.addPage("/StructParents 0", "/P <</MCID 0>> BDC EMC");
  b.addPage();
  int root = b.structRoot();
  int p = b.element(root, "P", "/Pg " + TestPdfBuilder::ref(p0));
  b.kid(p, "0");
  b.parentTree({{0, "[" + TestPdfBuilder::ref(p) + "]"}});
  return b.open();
}

TEST_F(DocumentEntryTest, NullHandlesRaiseTheNullArgumentError) {
  // All of these go through the Two cast, whatever their own signature: 53, for one, takes just
  // the handle and returns a uint32_t. The 0 is filler, and only the raised code is checked.
  for (int sel : {14, 47, 48, 49, 53, 54, 55, 56, 57, 58, 59, 60, 62, 63, 64, 68, 126, 127, 128, 129, 173, 177, 178,
                  179, 180, 184}) {
    host::client::CallResult r = host::client::call([&] { fn<Two>(sel)(nullptr, 0); });
    EXPECT_EQ(r.code, kHostErrNullArgument) << sel;
  }
  for (int sel : {20, 21}) {
    host::client::CallResult r = host::client::call([&] { pfn<Two>(sel)(nullptr, 0); });
    EXPECT_EQ(r.code, kHostErrNullArgument) << sel;
  }
  // 181 answers a null range before it looks at the document.
  void* answer = reinterpret_cast<void*>(1);
  // The answer starts non-null because a raise would skip the assignment; finding null afterwards
  // shows that the entry itself returned it.
  host::client::CallResult r =
      host::client::call([&] { answer = reinterpret_cast<void* (*)(void*, void*)>(t_[181])(nullptr, nullptr); });
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(answer, nullptr);
}

TEST_F(DocumentEntryTest, DocumentAndPageEntriesEndToEnd) {
  PDDoc* pd = taggedTwoPages();
  BTAtom client = host::atom("entry.client");
  void* doc = nullptr;
  host::client::call([&] { doc = reinterpret_cast<void* (*)(PDDoc*, BTAtom, void*)>(t_[1])(pd, client, nullptr); });
  ASSERT_NE(doc, nullptr);
  HostErrorCode unimplemented = code("$$$IDS_UNIMPLEMENTED_DOM_ERR");
  // With a live document these two raise the unimplemented error, while with null they raise the
  // null argument error, so the handle is checked before the refusal.
  for (int sel : {49, 62}) {
    host::client::CallResult r = host::client::call([&] { fn<Two>(sel)(doc, 0); });
    EXPECT_EQ(r.code, unimplemented) << sel;
  }
  uint32_t structured = 0;
  host::client::call([&] { structured = reinterpret_cast<uint32_t (*)(void*)>(t_[53])(doc); });
  EXPECT_EQ(structured, 1u);
  void* selected = reinterpret_cast<void*>(1);
  host::client::CallResult r = host::client::call([&] {
    reinterpret_cast<void (*)(void*, uint16_t)>(t_[55])(doc, 0);
    selected = fn<One>(68)(doc);
  });
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(selected, nullptr);
  void* frag = nullptr;
  // The fragment is kept to the end of the test: it serves below as the foreign node for the page
  // release and is released only after the document.
  host::client::call([&] { frag = fn<One>(57)(doc); });
  ASSERT_NE(frag, nullptr);
  void* roles = reinterpret_cast<void*>(1);
  host::client::call([&] { roles = fn<One>(47)(frag); });
  EXPECT_EQ(roles, nullptr);
  r = host::client::call([&] { fn<One>(47)(doc); });
  EXPECT_TRUE(r.raised);  // no fragment
  // 126 is a stub raising 1; 127, 128, 129 on the page.
  void* page = nullptr;
  host::client::call([&] { page = fn<Two>(63)(doc, 0); });
  ASSERT_NE(page, nullptr);
  // A live page gets the stub's 1, where a null one gets the null argument error.
  r = host::client::call([&] { fn<One>(126)(page); });
  EXPECT_EQ(r.code, 1u);
  void* owner = nullptr;
  // Starts at -1 because the expected page number is 0, which a zero start could not tell from an
  // entry that never answered.
  int32_t number = -1;
  void* structure = nullptr;
  r = host::client::call([&] {
    owner = fn<One>(127)(page);
    number = reinterpret_cast<int32_t (*)(void*)>(t_[129])(page);
    structure = fn<One>(128)(page);
  });
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(owner, doc);
  EXPECT_EQ(number, 0);
  ASSERT_NE(structure, nullptr);
  void* p = nullptr;
  host::client::call([&] { p = fn<One>(21)(structure); });
  ASSERT_NE(p, nullptr);
  // The page's word list is one node, the same each time; a null host
  // selection is refused; an empty range selects nothing.
  void* words = nullptr;
  void* again = nullptr;
  r = host::client::call([&] {
    words = fn<One>(179)(page);
    again = fn<One>(179)(page);
  });
  EXPECT_FALSE(r.raised);
  EXPECT_NE(words, nullptr);
  EXPECT_EQ(words, again);
  r = host::client::call([&] { reinterpret_cast<void* (*)(void*, void*)>(t_[177])(doc, nullptr); });
  EXPECT_EQ(r.code, kHostErrNullArgument);
  void* none = reinterpret_cast<void*>(1);
  r = host::client::call([&] {
    // Start and end are the same node at the same offset, which makes the range empty.
    none = reinterpret_cast<void* (*)(void*, long, void*, long)>(priv_[29])(structure, 0, structure, 0);
  });
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(none, nullptr);
  // The page list is the manager's: clients cannot destroy it.
  void* pages = nullptr;
  host::client::call([&] { pages = fn<One>(173)(doc); });
  ASSERT_NE(pages, nullptr);
  uint32_t length = 0;
  host::client::call([&] { length = reinterpret_cast<uint32_t (*)(void*)>(t_[5])(pages); });
  EXPECT_EQ(length, 2u);
  r = host::client::call([&] { reinterpret_cast<void (*)(void*, bool)>(t_[175])(pages, false); });
  EXPECT_EQ(r.code, code("$$$IDS_NO_MODIFICATION_ALLOWED_ERR"));
  // A range of pages, then the pages released: a foreign node changes nothing.
  void* range = nullptr;
  r = host::client::call([&] {
    // One 64-bit argument carries two 32-bit halves, here 1 in the high half and 0 in the low, or
    // 0x100000000. The 1 must be 64 bits wide before the shift, since shifting a 32-bit int by 32
    // is undefined.
    range = reinterpret_cast<void* (*)(void*, int64_t, int32_t)>(t_[184])(doc, (int64_t{1} << 32) | 0, -3);
  });
  EXPECT_FALSE(r.raised);
  EXPECT_NE(range, nullptr);
  r = host::client::call([&] {
    reinterpret_cast<void (*)(void*, void*)>(priv_[20])(doc, frag);
    reinterpret_cast<void (*)(void*, void*)>(priv_[21])(doc, page);
    reinterpret_cast<void (*)(void*, void*)>(priv_[20])(doc, page);
    void* second = fn<Two>(63)(doc, 1);
    reinterpret_cast<void (*)(void*, void*)>(priv_[20])(doc, second);
  });
  EXPECT_FALSE(r.raised);
  // The argument order differs between the two releases: entry 2 takes the client first, entry 4
  // the node first. The casts hide a swap from the compiler. The client must be the atom that
  // acquired the document.
  host::client::call([&] { reinterpret_cast<void (*)(BTAtom, void*)>(t_[2])(client, doc); });
  // The fragment outlived its model: its release frees it.
  host::client::call([&] { reinterpret_cast<void (*)(void*, BTAtom)>(t_[4])(frag, client); });
}


// A filter procedure that raises: the client sees its code through the
// iterator's and the walker's steps, and the frames balance.
TEST_F(DocumentEntryTest, ARaisingFilterReachesTheClientWithItsCode) {
  PDDoc* pd = taggedTwoPages();
  BTAtom client = host::atom("filter.client");
  void* doc = nullptr;
  host::client::call([&] { doc = reinterpret_cast<void* (*)(PDDoc*, BTAtom, void*)>(t_[1])(pd, client, nullptr); });
  ASSERT_NE(doc, nullptr);
  void* root = nullptr;
  host::client::call([&] { root = fn<One>(50)(doc); });
  ASSERT_NE(root, nullptr);
  // Static so that the filter can read it: a lambda turned into a plain function pointer cannot
  // capture a local. While false, the filter raises; once true, it returns 1 for every node.
  static bool accept = false;
  QormFilterRec rec{sizeof rec, +[](QORMNode*, void*) -> int32_t {
                      if (!accept) hostRaise(0x40123456);
                      return 1;
                    },
                    nullptr};
  typedef void* (*Create)(void*, void*, uint32_t, QormFilterRec*, uint16_t);
  void* it = nullptr;
  void* walker = nullptr;
  // Both objects are created while the filter still raises. Non-null pointers therefore show that
  // creation did not raise, since a raise would have left the assignment undone.
  host::client::call([&] {
    it = reinterpret_cast<Create>(t_[65])(doc, root, 0xFFFFFFFF, &rec, 0);
    walker = reinterpret_cast<Create>(t_[66])(doc, root, 0xFFFFFFFF, &rec, 0);
  });
  ASSERT_NE(it, nullptr);
  ASSERT_NE(walker, nullptr);
  for (int sel : {140}) {
    host::client::CallResult r = host::client::call([&] { fn<One>(sel)(it); });
    EXPECT_EQ(r.code, 0x40123456u) << sel;
  }
  host::client::CallResult r = host::client::call([&] { fn<One>(155)(walker); });
  EXPECT_EQ(r.code, 0x40123456u);
  accept = true;
  void* at = nullptr;
  // The walker that has just raised is used again, so this also checks that a raise leaves it able
  // to move. Only the second step's node is kept.
  host::client::CallResult moved = host::client::call([&] {
    fn<One>(155)(walker);
    at = fn<One>(155)(walker);
  });
  EXPECT_FALSE(moved.raised);
  EXPECT_NE(at, nullptr);
  accept = false;
  // Run after the two moves, from a node below the start, so that this step too has a node to put
  // to the filter.
  r = host::client::call([&] { fn<One>(154)(walker); });
  EXPECT_EQ(r.code, 0x40123456u);
  // Checked after three raises have passed through the plug-in; a handler frame left behind by any
  // of them would show as a depth other than 0.
  EXPECT_EQ(host::frameDepth(), 0);
  // The iterator and walker get their last calls while the document is still held and rec is still
  // on the stack.
  host::client::call([&] {
    fn<One>(143)(it);
    fn<One>(157)(walker);
    reinterpret_cast<void (*)(BTAtom, void*)>(t_[2])(client, doc);
  });
}


// An error line of the prints names a DOM error by its registered key.
TEST_F(DocumentEntryTest, ErrorLinesNameADomErrorByItsKey) {
  HostErrorCode unimplemented = code("$$$IDS_UNIMPLEMENTED_DOM_ERR");
  ASSERT_NE(unimplemented, 0u);
  std::string line = qormprint::errorText(unimplemented);
  // The printed name is the key without its "$$$IDS_" prefix. The leading space and closing
  // bracket pin both ends, so a line still showing "IDS_UNIMPLEMENTED_DOM_ERR]" would not match.
  EXPECT_NE(line.find(" UNIMPLEMENTED_DOM_ERR]"), std::string::npos) << line;
}

}  // namespace
