/*
 * Checks a holder that keeps one acquired page and, when it lives on the stack, a host frame that
 * lets it release the page even if a host raise jumps out of its scope. The tests make holders in
 * different kinds of storage and leave their scopes normally, by C++ exception or by raise. They
 * then compare frame depth, push and pop counts and page acquires and releases with the values
 * noted in SetUp. The last test covers the page calls that answer with a default when the host
 * raises.
 */
#include <new>
#include <string>
#include <type_traits>

#include "ObjectsTestSupport.h"
#include "foundation/CSmartPDPage.h"

namespace {

// Two holders of one page would release it twice.
static_assert(!std::is_copy_constructible_v<CSmartPDPage>);
static_assert(!std::is_copy_assignable_v<CSmartPDPage>);

using qormtest::kInjected;
using qormtest::thrownCode;

class SmartPDPageTest : public qormtest::ObjectsTest {
 protected:
  // The base fixture must be set up before the document is opened. The baselines are read after
  // that, so the frames and calls of opening do not show up in the differences the tests look at.
  void SetUp() override {
    ObjectsTest::SetUp();
    doc_ = open(host::testpdf::taggedSample());
    depth_ = host::frameDepth();
    pushes_ = host::callCount("Core", 2);
    pops_ = host::callCount("Core", 3);
  }
  // Unlike pushes() and pops(), this and releases() give the document's count as it is, without a
  // baseline. Page numbers start at 0.
  long acquires(int page = 0) { return host::docs::pageAcquires(doc_, page); }
  long releases(int page = 0) { return host::docs::pageReleases(doc_, page); }
  long pushes() { return host::callCount("Core", 2) - pushes_; }
  long pops() { return host::callCount("Core", 3) - pops_; }

  PDDoc* doc_ = nullptr;
  int depth_ = 0;
  long pushes_ = 0;
  long pops_ = 0;
};

TEST_F(SmartPDPageTest, EmptyHolderOnlyPushesAndPopsItsFrame) {
  // Slot 138 is the release call. The raw count is compared at the end to show that an empty
  // holder never reaches the host to release something.
  const long releaseCalls = host::callCount("PDModel", 138);
  {
    CSmartPDPage holder;
    EXPECT_EQ(holder.page(), nullptr);
    EXPECT_EQ(host::frameDepth(), depth_ + 1);
    holder.Reset();  // empty: no host call
  }
  EXPECT_EQ(host::frameDepth(), depth_);
  EXPECT_EQ(pushes(), 1);
  EXPECT_EQ(pops(), 1);
  EXPECT_EQ(host::callCount("PDModel", 138), releaseCalls);
}

TEST_F(SmartPDPageTest, HolderReleasesItsPageOnce) {
  {
    CSmartPDPage holder(doc_, 1);
    ASSERT_NE(holder.page(), nullptr);
    // The implicit conversion lets a holder be passed where a PDPage* is expected, and it must
    // give the same pointer as page().
    EXPECT_EQ(static_cast<PDPage*>(holder), holder.page());
    EXPECT_EQ(host::docs::pageRefs(doc_, 1), 1);
    EXPECT_EQ(host::frameDepth(), depth_ + 1);
  }
  EXPECT_EQ(acquires(1), 1);
  EXPECT_EQ(releases(1), 1);
  EXPECT_EQ(host::frameDepth(), depth_);
  EXPECT_EQ(host::docs::heldPages(), 0);
}

TEST_F(SmartPDPageTest, ResetAndReassign) {
  {
    CSmartPDPage holder(doc_, 0);
    holder.Reset();
    EXPECT_EQ(holder.page(), nullptr);
    EXPECT_EQ(releases(0), 1);
    holder.AssignPage(doc_, 1);
    EXPECT_NE(holder.page(), nullptr);
    // A failed release still empties the holder and is never repeated.
    host::injectRaise("PDModel", 138, kInjected);
    // The raise comes out of Reset as a C++ exception. The holder has to forget its page even so,
    // or its destructor would try the release a second time.
    EXPECT_EQ(thrownCode([&] { holder.Reset(); }), kInjected);
    EXPECT_EQ(holder.page(), nullptr);
    // A failed acquisition leaves the holder as it was.
    EXPECT_EQ(thrownCode([&] { holder.AssignPage(doc_, 7); }), kPDErrBadPage);
    EXPECT_EQ(holder.page(), nullptr);
  }
  // Page 0 was released by the first Reset only. The later failures on page 1 and page 7 must not
  // touch its count.
  EXPECT_EQ(releases(0), 1);
  EXPECT_EQ(releases(1), 0);  // the raising release counted nothing; nothing was retried
  EXPECT_EQ(host::frameDepth(), depth_);
}

TEST_F(SmartPDPageTest, FailedConstructionLeavesNoFrameAndNoPage) {
  const int depth = host::frameDepth();
  // The document has two pages, so 99 fails. A constructor that throws gets no destructor call, so
  // it must itself take down any frame it had pushed.
  EXPECT_EQ(thrownCode([&] { CSmartPDPage holder(doc_, 99); }), kPDErrBadPage);
  EXPECT_EQ(host::frameDepth(), depth);
  EXPECT_EQ(pushes(), pops());
  EXPECT_EQ(host::docs::heldPages(), 0);

  // Here the acquire slot itself raises although page 0 exists. Nothing was acquired, so there
  // must be nothing to release either.
  host::injectRaise("PDModel", 84, kInjected);
  EXPECT_EQ(thrownCode([&] { CSmartPDPage holder(doc_, 0); }), kInjected);
  EXPECT_EQ(host::frameDepth(), depth);
  EXPECT_EQ(acquires(0), 0);
}

TEST_F(SmartPDPageTest, RaiseInsideTheHoldersScopeReleasesThePageAndReachesTheOuterFrame) {
  // The holder lives in plain storage, so the long jump out of its scope
  // passes no C++ object with a destructor.
  alignas(CSmartPDPage) unsigned char storage[sizeof(CSmartPDPage)];
  CSmartPDPage* holder = nullptr;
  HostErrorCode code = 0;
  // Returns false when a raise ended the body, and code then holds the raised error.
  const bool returned = inHostFrame(
      [&] {
        holder = new (storage) CSmartPDPage(doc_, 0);
        // The holder's frame is the innermost one, so the raise lands there first. The holder
        // releases its page, and the raise goes on to the frame of inHostFrame with its code
        // unchanged.
        PDDocAcquirePage(doc_, 42);  // a bare call that raises
      },
      &code);
  EXPECT_FALSE(returned);
  EXPECT_EQ(code, kPDErrBadPage);
  EXPECT_EQ(acquires(0), 1);
  EXPECT_EQ(releases(0), 1);
  EXPECT_EQ(host::docs::heldPages(), 0);
  EXPECT_EQ(host::frameDepth(), depth_);
  // The pointer was set inside the body before the raise. If construction had failed instead, the
  // lines below would use a null pointer.
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->page(), nullptr);
  const long popsBefore = pops();
  // The jump skipped the destructor, so it is called by hand to end the object's lifetime. It must
  // notice that the work is done: a second pop would remove a frame belonging to someone else.
  holder->~CSmartPDPage();  // finds its frame popped and its page gone
  EXPECT_EQ(pops(), popsBefore);
  EXPECT_EQ(releases(0), 1);
}

TEST_F(SmartPDPageTest, TwoHoldersUnderOneRaiseBothRelease) {
  alignas(CSmartPDPage) unsigned char first[sizeof(CSmartPDPage)];
  alignas(CSmartPDPage) unsigned char second[sizeof(CSmartPDPage)];
  HostErrorCode code = 0;
  EXPECT_FALSE(inHostFrame(
      [&] {
        new (first) CSmartPDPage(doc_, 0);
        new (second) CSmartPDPage(doc_, 1);
        // The raise passes through the frames from the inside out: second, then first, then the
        // outer one. Each holder must pass it on, or the page of the next one would stay acquired.
        CoreRaise(kInjected);
      },
      &code));
  EXPECT_EQ(code, kInjected);
  EXPECT_EQ(releases(0), 1);
  EXPECT_EQ(releases(1), 1);
  EXPECT_EQ(host::frameDepth(), depth_);
  // Destroyed in the reverse order of construction, as for ordinary locals. Neither call may
  // change the frame depth any more.
  reinterpret_cast<CSmartPDPage*>(second)->~CSmartPDPage();
  reinterpret_cast<CSmartPDPage*>(first)->~CSmartPDPage();
  EXPECT_EQ(host::frameDepth(), depth_);
}

TEST_F(SmartPDPageTest, HolderMadeBeforeTheFrameThatGuardsItsCalls) {
  {
    CSmartPDPage holder(doc_, 0);
    HostErrorCode code = 0;
    // The raise lands in the inner frame; the holder stays in scope.
    EXPECT_FALSE(inHostFrame([&] { PDDocAcquirePage(doc_, 42); }, &code));
    EXPECT_EQ(code, kPDErrBadPage);
    // The holder's frame lies outside the one that caught the raise, so it was never entered and
    // the page is still held.
    EXPECT_NE(holder.page(), nullptr);
    EXPECT_EQ(releases(0), 0);
  }
  EXPECT_EQ(releases(0), 1);
  EXPECT_EQ(host::frameDepth(), depth_);
}

TEST_F(SmartPDPageTest, HolderInsideAFrameScope) {
  // Made inside a frame body: the two frames are popped in either order.
  EXPECT_TRUE(inHostFrame([&] {
    CSmartPDPage holder(doc_, 0);
    // One frame is from inHostFrame and one from the holder.
    EXPECT_EQ(host::frameDepth(), depth_ + 2);
  }));
  EXPECT_EQ(releases(0), 1);
  EXPECT_EQ(host::frameDepth(), depth_);
}

TEST_F(SmartPDPageTest, ExceptionThroughTheHoldersScope) {
  try {
    CSmartPDPage holder(doc_, 0);
    // No host raise is involved, so the holder's frame is not jumped to. Stack unwinding runs the
    // destructor, which has to release the page and pop the frame.
    throw btraise_error(3);
  } catch (const btraise_error&) {
  }
  EXPECT_EQ(releases(0), 1);
  EXPECT_EQ(host::frameDepth(), depth_);
}

// The leading int puts the holder behind the start of the heap block, so its address is not the
// one that new returned.
struct Owner {
  int before = 1;
  CSmartPDPage page;
};

// A heap object may outlive the function that made it, while host frames must be popped in step
// with the stack. Such a holder therefore pushes no lasting frame and relies on its destructor
// alone to release the page.
TEST_F(SmartPDPageTest, HolderOnTheHeapNeverRegisters) {
  Owner* owner = new Owner;
  EXPECT_EQ(host::frameDepth(), depth_);
  EXPECT_EQ(pushes(), 0);
  owner->page.AssignPage(doc_, 0);
  EXPECT_EQ(host::frameDepth(), depth_);
  delete owner;
  // Compared with each other and not with 0, which allows AssignPage and the destructor to use
  // short-lived frames of their own.
  EXPECT_EQ(pushes(), pops());
  EXPECT_EQ(releases(0), 1);
  EXPECT_EQ(host::frameDepth(), depth_);
}

TEST_F(SmartPDPageTest, StaticHolderNeverRegisters) {
  static CSmartPDPage holder;  // lives past the test: empty and off the frame stack, it does nothing then
  EXPECT_EQ(host::frameDepth(), depth_);
  holder.AssignPage(doc_, 1);
  EXPECT_EQ(host::frameDepth(), depth_);
  // The page must go back while the document is still open, because the static object itself lives
  // until the program ends.
  holder.Reset();
  EXPECT_EQ(releases(1), 1);
  EXPECT_EQ(pushes(), pops());
}

TEST_F(SmartPDPageTest, FailedReleaseInTheDestructorIsSwallowed) {
  {
    CSmartPDPage holder(doc_, 0);
    // Set while the holder is alive, so the raise hits the release made by its destructor. An
    // exception leaving a destructor would end the program, so it has to stay inside.
    host::injectRaise("PDModel", 138, kInjected);
  }
  EXPECT_EQ(host::frameDepth(), depth_);
  // One attempt and no second one after the failure.
  EXPECT_EQ(host::callCount("PDModel", 138), 1);
}

TEST_F(SmartPDPageTest, PageCallsKeepTheirDefaults) {
  // Walks from the catalog down the structure tree to the kids of its first element. Entry 3 of
  // those has a "Pg" entry naming the second page, hence the page number 1 below.
  CKelObj pageDict = at(item(at(at(catalog(doc_), "StructTreeRoot"), "K"), 0), "K");
  pageDict = at(item(pageDict, 3), "Pg");
  EXPECT_EQ(PDPageNumFromKelObj_SAFE(pageDict), 1);
  // An object that is not a page, or a null object, gives -1. It cannot be 0, because that is the
  // number of the first page.
  EXPECT_EQ(PDPageNumFromKelObj_SAFE(catalog(doc_)), -1);
  EXPECT_EQ(PDPageNumFromKelObj_SAFE(KelNewNull()), -1);
  EXPECT_EQ(PDDocGetNumPages_SAFE(doc_), 2);
  {
    CSmartPDPage page(doc_, 0);
    EXPECT_EQ(PDPageGetRotate_SAFE(page), 90);  // inherited from the page tree
    host::injectRaise("PDModel", 142, kInjected);
    // The same page reported 90 just before, so the 0 is the default given on a raise and not the
    // page's own value.
    EXPECT_EQ(PDPageGetRotate_SAFE(page), 0);
  }
  host::injectRaise("PDModel", 141, kInjected);
  EXPECT_EQ(PDPageNumFromKelObj_SAFE(pageDict), -1);
  host::injectRaise("PDModel", 83, kInjected);
  EXPECT_EQ(PDDocGetNumPages_SAFE(doc_), 0);
  EXPECT_EQ(PDDocGetNumPages_SAFE(nullptr), 0);
  EXPECT_EQ(host::frameDepth(), depth_);
}

}  // namespace
