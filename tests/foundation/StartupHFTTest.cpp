/*
 * Starts the plug-in in-process for most tests and drives it through the host's client side, as
 * another plug-in would. The Qorm and QormPriv tables are built on first request, so the table
 * tests count calls to VellSupport slots 8, 9 and 10 to tell building, discarding and filling
 * apart. Start-up also registers the exception keys, and the entry-frame tests rely on the
 * resulting code map to turn C++ exceptions into host raises or default results. The record-copy
 * tests at the end work on plain byte buffers and need no running plug-in.
 */
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <set>
#include <string>

#include "StartupSupport.h"
#include "dom/QormEntries.h"
#include "dom/QormException.h"
#include "dom/QormHFT.h"
#include "dom/QormHandshake.h"
#include "host/Loader.h"
#include "hft/VellSupport.h"

namespace {

// A started plug-in; the balance is checked against the state after start-up.
class Tables : public ::testing::Test {
 protected:
  // The host is reset before the start so that call counts and injections from an earlier test do
  // not carry over. Frame depth and live blocks are sampled only after start-up, because what the
  // running plug-in holds is not a leak.
  void SetUp() override {
    host::reset();
    unsetenv("VELL_LANG");
    // A failed start skips the test body, but GoogleTest still runs TearDown, which then compares
    // against the zero defaults of depth_ and blocks_.
    ASSERT_TRUE(host::startPluginInProcess()) << host::pluginState().error;
    depth_ = host::frameDepth();
    blocks_ = host::liveBlocks();
  }
  // Injected failures are cleared first so that one still armed cannot fire during the stop. The
  // balance has to be read before stopPlugin, since the baseline was also taken with the plug-in
  // running; reading it later would compare two different states.
  void TearDown() override {
    host::failAllocAfter(-1);
    host::clearInjections();
    EXPECT_EQ(host::frameDepth(), depth_);
    EXPECT_EQ(host::liveBlocks(), blocks_);
    host::stopPlugin();
  }
  // Frame depth right after start-up. A test that leaves a frame pushed, or pops one too many,
  // ends with a different depth.
  int depth_ = 0;
  // Live host blocks right after start-up; a test must give back whatever it allocates beyond this
  // number.
  long blocks_ = 0;
};

// Lets a table slot be called with no arguments. It is used only for entries expected to raise
// code 1 whatever the caller passes.
typedef void (*VoidEntry)();

// A request names the highest version the client wants, and any value up to the cap gets the same
// pointer: 0, 0x10000 and 0x20002 all yield t, while 0x20003 yields null. Clients may therefore
// compare or share table pointers whatever version they asked for.
TEST_F(Tables, VersionsUpToTheCapGiveTheOneTable) {
  HostTable t = host::client::table("Qorm", 0x20002);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(host::client::table("Qorm", 0), t);
  EXPECT_EQ(host::client::table("Qorm", 0x10000), t);
  EXPECT_EQ(host::client::table("Qorm", 0x20003), nullptr);
  // The largest unsigned value guards the comparison's type: read as a signed number it would be
  // -1, fall below the cap and wrongly be served.
  EXPECT_EQ(host::client::table("Qorm", 0xFFFFFFFF), nullptr);
  // The private table has its own cap, 0x10005, and its own storage, so a version valid for Qorm
  // can be too high here.
  HostTable p = host::client::table("QormPriv", 0x10005);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p, t);
  EXPECT_EQ(host::client::table("QormPriv", 1), p);
  EXPECT_EQ(host::client::table("QormPriv", 0x10006), nullptr);
  // The globals hold the very pointers handed to clients, which is what lets later requests be
  // answered without building again.
  EXPECT_EQ(gQormHFT, t);
  EXPECT_EQ(gQormPrivHFT, p);
}

// Slot 8 makes a table and slot 10 fills one entry per call. Two Qorm requests with different
// versions must still show one call to slot 8 and 185 to slot 10, so the second was answered from
// the stored table.
TEST_F(Tables, BuiltOnceWithEveryEntryFilled) {
  HostTable t = host::client::table("Qorm", 0x20002);
  host::client::table("Qorm", 0x20001);
  EXPECT_EQ(host::callCount("VellSupport", 8), 1);
  EXPECT_EQ(host::callCount("VellSupport", 10), 185);
  // Selectors count from 1, so index 0 is not an entry and is left out of the check.
  for (int sel = 1; sel <= 185; ++sel) EXPECT_NE(t[sel], nullptr) << sel;
  HostTable p = host::client::table("QormPriv", 0x10005);
  // Call counts add up across tables: 185 calls for Qorm plus 30 for QormPriv make 215. A total of
  // 185 here would mean the private table was never filled.
  EXPECT_EQ(host::callCount("VellSupport", 10), 185 + 30);
  for (int sel = 1; sel <= 30; ++sel) EXPECT_NE(p[sel], nullptr) << sel;
}

// The rows are addressed by selector, not searched, so row n must carry selector n. Inserting a
// row in the middle without renumbering would shift each later entry to a wrong slot.
TEST_F(Tables, RowsAreInSelectorOrderWithTheirNames) {
  for (int sel = 1; sel <= kQormHFTSelectors; ++sel) {
    EXPECT_EQ(exportReadHFTProcs[sel].selector, sel);
    EXPECT_NE(exportReadHFTProcs[sel].proc, nullptr);
  }
  for (int sel = 1; sel <= kQormPrivHFTSelectors; ++sel) {
    EXPECT_EQ(exportReadPrivHFTProcs[sel].selector, sel);
    EXPECT_NE(exportReadPrivHFTProcs[sel].proc, nullptr);
  }
  // The first and last names pin both ends of the public table, so a shift that keeps the
  // numbering intact still shows up.
  EXPECT_STREQ(exportReadHFTProcs[1].name, "_PDDocAcquireDOM");
  EXPECT_STREQ(exportReadHFTProcs[185].name, "_QormNodeGetTextContentConfig");
  EXPECT_STREQ(exportReadPrivHFTProcs[12].name, "_PDDocAcquirePrivDOM");
  EXPECT_STREQ(exportReadPrivHFTProcs[30].name, "_QormCreatePDTextSelectWordOffset");
}

// Every row of both tables holds the entry point its selector names, or the
// not-built placeholder; the names are written out here, not read from the
// tables, so a shifted, swapped or misnamed row shows.
TEST_F(Tables, EveryRowHoldsTheEntryPointOfItsSelector) {
  // One expected entry: the selector, the registered name and the function address in the common
  // pointer type.
  struct Row {
    int sel;
    const char* name;
    HostProc proc;
  };
// Entry points have differing signatures, so each address is cast to HostProc, the type the tables
// store. The result is only compared here; a call has to go through the real signature.
#define P(fn) reinterpret_cast<HostProc>(&fn)
  // The list must run from 1 without gaps, since the loop below uses the position as a check on
  // the selector. Adding a public entry means adding a row here and raising kQormHFTSelectors.
  const Row kQorm[] = {
      {1, "_PDDocAcquireDOM", P(_PDDocAcquireDOM)},
      {2, "_PDDocReleaseDOM", P(_PDDocReleaseDOM)},
      {3, "_QormAcquire", P(_QormAcquire)},
      {4, "_QormRelease", P(_QormRelease)},
      {5, "_QormNodeListLength", P(_QormNodeListLength)},
      {6, "_QormNodeListItem", P(_QormNodeListItem)},
      {7, "_QormNodeListInsertItem", P(_QormNodeListInsertItem)},
      {8, "_QormNodeListRemoveItem", P(_QormNodeListRemoveItem)},
      {9, "_QormNodeMapLength", P(_QormNodeMapLength)},
      {10, "_QormNodeMapItem", P(_QormNodeMapItem)},
      {11, "_QormNodeMapGetNamedItem", P(_QormNodeMapGetNamedItem)},
      {12, "_QormNodeMapSetNamedItem", P(_QormNodeMapSetNamedItem)},
      {13, "_QormNodeMapRemoveNamedItem", P(_QormNodeMapRemoveNamedItem)},
      {14, "_QormImplementationHasFeature", P(_QormImplementationHasFeature)},
      {15, "_QormNodeGetName", P(_QormNodeGetName)},
      {16, "_QormNodeGetValue", P(_QormNodeGetValue)},
      {17, "_QormNodeSetValue", P(_QormNodeSetValue)},
      {18, "_QormNodeGetType", P(_QormNodeGetType)},
      {19, "_QormNodeGetParent", P(_QormNodeGetParent)},
      {20, "_QormNodeGetChildNodes", P(_QormNodeGetChildNodes)},
      {21, "_QormNodeGetFirstChild", P(_QormNodeGetFirstChild)},
      {22, "_QormNodeGetLastChild", P(_QormNodeGetLastChild)},
      {23, "_QormNodeGetPreviousSibling", P(_QormNodeGetPreviousSibling)},
      {24, "_QormNodeGetNextSibling", P(_QormNodeGetNextSibling)},
      {25, "_QormNodeGetAttributes", P(_QormNodeGetAttributes)},
      {26, "_QormNodeGetOwnerDocument", P(_QormNodeGetOwnerDocument)},
      {27, "_QormNodeInsertBefore", P(_QormNodeInsertBefore)},
      {28, "_QormNodeReplaceChild", P(_QormNodeReplaceChild)},
      {29, "_QormNodeRemoveChild", P(_QormNodeRemoveChild)},
      {30, "_QormNodeAppendChild", P(_QormNodeAppendChild)},
      {31, "_QormNodeHasChildNodes", P(_QormNodeHasChildNodes)},
      {32, "_QormNodeCloneNode", P(_QormNodeCloneNode)},
      {33, "_QormNodeHasAttributes", P(_QormNodeHasAttributes)},
      {34, "_QormNodeAddEventListener", P(_QormNodeAddEventListener)},
      {35, "_QormNodeRemoveEventListener", P(_QormNodeRemoveEventListener)},
      {36, "_QormNodeDispatchEvent", P(_QormNodeDispatchEvent)},
      {37, "_QormNodeCompareTreePosition", P(_QormNodeCompareTreePosition)},
      {38, "_QormNodeIsSameNode", P(_QormNodeIsSameNode)},
      {39, "_QormNodeGetUserData", P(_QormNodeGetUserData)},
      {40, "_QormNodeSetUserData", P(_QormNodeSetUserData)},
      {41, "_QormNodeGetTextContent", P(_QormNodeGetTextContent)},
      {42, "_QormNodeEnumTextContent", P(_QormNodeEnumTextContent)},
      {43, "_QormNodeGetBBox", P(_QormNodeGetBBox)},
      {44, "_QormNodeGetInfo", P(_QormNodeGetInfo)},
      {45, "_QormNodeFromHXStructNode", P(_QormNodeFromHXStructNode)},
      {46, "_QormNodeGetHXStructNode", P(_QormNodeGetHXStructNode)},
      {47, "_QormFragmentGetRoleMap", P(_QormFragmentGetRoleMap)},
      {48, "_QormFragmentGetClassMap", P(_QormFragmentGetClassMap)},
      {49, "_QormDocumentGetImplementation", P(_QormDocumentGetImplementation)},
      {50, "_QormDocumentGetElement", P(_QormDocumentGetElement)},
      {51, "_QormDocumentGetRoleMap", P(_QormDocumentGetRoleMap)},
      {52, "_QormDocumentGetClassMap", P(_QormDocumentGetClassMap)},
      {53, "_QormDocumentGetStructured", P(_QormDocumentGetStructured)},
      {54, "_QormDocumentGetTagged", P(_QormDocumentGetTagged)},
      {55, "_QormDocumentSetTagged", P(_QormDocumentSetTagged)},
      {56, "_QormDocumentCreateElement", P(_QormDocumentCreateElement)},
      {57, "_QormDocumentCreateFragment", P(_QormDocumentCreateFragment)},
      {58, "_QormDocumentCreateTextNode", P(_QormDocumentCreateTextNode)},
      {59, "_QormDocumentCreateAttribute", P(_QormDocumentCreateAttribute)},
      {60, "_QormDocumentGetElementsByTagName", P(_QormDocumentGetElementsByTagName)},
      {61, "_QormDocumentGetElementByID", P(_QormDocumentGetElementByID)},
      {62, "_QormDocumentResolvePDPointer", P(_QormDocumentResolvePDPointer)},
      {63, "_QormDocumentGetPage", P(_QormDocumentGetPage)},
      {64, "_QormDocumentGetDoc", P(_QormDocumentGetDoc)},
      {65, "_QormDocumentCreateNodeIterator", P(_QormDocumentCreateNodeIterator)},
      {66, "_QormDocumentCreateTreeWalker", P(_QormDocumentCreateTreeWalker)},
      {67, "_QormDocumentCreateTaggedTreeWalker", P(_QormDocumentCreateTaggedTreeWalker)},
      {68, "_QormDocumentGetSelected", P(_QormDocumentGetSelected)},
      {69, "_QormDocumentGetNodesAtRect", P(_QormDocumentGetNodesAtRect)},
      {70, "_QormDocumentGetNodesAtPoint", P(_QormDocumentGetNodesAtPoint)},
      {71, "_QormClassMapAddClass", P(_QormClassMapAddClass)},
      {72, "_QormClassMapRemoveClass", P(_QormClassMapRemoveClass)},
      {73, "_QormClassMapGetMapping", P(_QormClassMapGetMapping)},
      {74, "_QormRoleMapDoesRoleMap", P(_QormRoleMapDoesRoleMap)},
      {75, "_QormRoleMapAddRole", P(_QormRoleMapAddRole)},
      {76, "_QormRoleMapGetMapping", P(_QormRoleMapGetMapping)},
      {77, "_QormRoleMapUnMapDst", P(_QormRoleMapUnMapDst)},
      {78, "_QormRoleMapUnMapSrc", P(_QormRoleMapUnMapSrc)},
      {79, "_QormElementGetTagName", P(_QormElementGetTagName)},
      {80, "_QormElementGetStdName", P(_QormElementGetStdName)},
      {81, "_QormElementGetRevision", P(_QormElementGetRevision)},
      {82, "_QormElementGetNumClasses", P(_QormElementGetNumClasses)},
      {83, "_QormElementGetId", P(_QormElementGetId)},
      {84, "_QormElementSetId", P(_QormElementSetId)},
      {85, "_QormElementGetAttribute", P(_QormElementGetAttribute)},
      {86, "_QormElementSetAttribute", P(_QormElementSetAttribute)},
      {87, "_QormElementRemoveAttribute", P(_QormElementRemoveAttribute)},
      {88, "_QormElementGetAttributeNode", P(_QormElementGetAttributeNode)},
      {89, "_QormElementSetAttributeNode", P(_QormElementSetAttributeNode)},
      {90, "_QormElementRemoveAttributeNode", P(_QormElementRemoveAttributeNode)},
      {91, "_QormElementGetElementsByTagName", P(_QormElementGetElementsByTagName)},
      {92, "_QormElementHasAttribute", P(_QormElementHasAttribute)},
      {93, "_QormElementGeneratePDPointer", P(_QormElementGeneratePDPointer)},
      {94, "_QormElementGetClass", P(_QormElementGetClass)},
      {95, "_QormElementAddClass", P(_QormElementAddClass)},
      {96, "_QormElementRemoveClass", P(_QormElementRemoveClass)},
      {97, "_QormElementGetKelObj", P(_QormElementGetKelObj)},
      {98, "_QormAttrGetName", P(_QormAttrGetName)},
      {99, "_QormAttrSpecified", P(_QormAttrSpecified)},
      {100, "_QormAttrGetValue", P(_QormAttrGetValue)},
      {101, "_QormAttrSetValue", P(_QormAttrSetValue)},
      {102, "_QormAttrGetOwnerElement", P(_QormAttrGetOwnerElement)},
      {103, "_QormAttrGetPrefix", P(_QormAttrGetPrefix)},
      {104, "_QormAttrGetKelObj", P(_QormAttrGetKelObj)},
      {105, "_QormAttrSetKelObj", P(_QormAttrSetKelObj)},
      {106, "_QormTextGetData", P(_QormTextGetData)},
      {107, "_QormTextSetData", P(_QormTextSetData)},
      {108, "_QormTextSetDefaultStyle", P(_QormTextSetDefaultStyle)},
      {109, "_QormTextLength", P(_QormTextLength)},
      {110, "_QormTextGetNumWords", P(_QormTextGetNumWords)},
      {111, "_QormTextSubStringData", P(_QormTextSubStringData)},
      {112, "_QormTextAppendData", P(_QormTextAppendData)},
      {113, "_QormTextInsertData", P(_QormTextInsertData)},
      {114, "_QormTextDeleteData", P(_QormTextDeleteData)},
      {115, "_QormTextReplaceData", P(_QormTextReplaceData)},
      {116, "_QormTextSplitText", P(_QormTextSplitText)},
      {117, "_QormTextMergeText", P(_QormTextMergeText)},
      {118, "_QormTextGetNthWord", P(_QormTextGetNthWord)},
      {119, "_QormKelNodeGetObjType", P(_QormKelNodeGetObjType)},
      {120, "_QormKelNodeGetKelObj", P(_QormKelNodeGetKelObj)},
      {121, "_QormKelNodeSetKelObj", P(_QormKelNodeSetKelObj)},
      {122, "_QormMCRefGetContainer", P(_QormMCRefGetContainer)},
      {123, "_QormMCRefGetStream", P(_QormMCRefGetStream)},
      {124, "_QormMCRefGetStreamOwner", P(_QormMCRefGetStreamOwner)},
      {125, "_QormMCRefGetPageNum", P(_QormMCRefGetPageNum)},
      {126, "_QormPageGetPDPage", P(_QormPageGetPDPage)},
      {127, "_QormPageGetDocument", P(_QormPageGetDocument)},
      {128, "_QormPageGetStructure", P(_QormPageGetStructure)},
      {129, "_QormPageGetNumber", P(_QormPageGetNumber)},
      {130, "_QormCntElementGetPDEObject", P(_QormCntElementGetPDEObject)},
      {131, "_QormCntElementGetType", P(_QormCntElementGetType)},
      {132, "_QormCntElementGeneratePDPointer", P(_QormCntElementGeneratePDPointer)},
      {133, "_QormCntGetBBox", P(_QormCntGetBBox)},
      {134, "_QormCntElementGetPage", P(_QormCntElementGetPage)},
      {135, "_QormCntContainerGetMetadata", P(_QormCntContainerGetMetadata)},
      {136, "_QormCntContainerGetMCID", P(_QormCntContainerGetMCID)},
      {137, "_QormNodeIteratorGetRoot", P(_QormNodeIteratorGetRoot)},
      {138, "_QormNodeIteratorGetWhatToShow", P(_QormNodeIteratorGetWhatToShow)},
      {139, "_QormNodeIteratorGetFilter", P(_QormNodeIteratorGetFilter)},
      {140, "_QormNodeIteratorGetNextNode", P(_QormNodeIteratorGetNextNode)},
      {141, "_QormNodeIteratorGetPreviousNode", P(_QormNodeIteratorGetPreviousNode)},
      {142, "_QormNodeIteratorDetach", P(_QormNodeIteratorDetach)},
      {143, "_QormNodeIteratorDestroy", P(_QormNodeIteratorDestroy)},
      {144, "_QormTreeWalkerGetRoot", P(_QormTreeWalkerGetRoot)},
      {145, "_QormTreeWalkerGetWhatToShow", P(_QormTreeWalkerGetWhatToShow)},
      {146, "_QormTreeWalkerGetFilter", P(_QormTreeWalkerGetFilter)},
      {147, "_QormTreeWalkerGetCurrentNode", P(_QormTreeWalkerGetCurrentNode)},
      {148, "_QormTreeWalkerSetCurrentNode", P(_QormTreeWalkerSetCurrentNode)},
      {149, "_QormTreeWalkerGetParent", P(_QormTreeWalkerGetParent)},
      {150, "_QormTreeWalkerGetFirstChild", P(_QormTreeWalkerGetFirstChild)},
      {151, "_QormTreeWalkerGetLastChild", P(_QormTreeWalkerGetLastChild)},
      {152, "_QormTreeWalkerGetPreviousSibling", P(_QormTreeWalkerGetPreviousSibling)},
      {153, "_QormTreeWalkerGetNextSibling", P(_QormTreeWalkerGetNextSibling)},
      {154, "_QormTreeWalkerGetPreviousNode", P(_QormTreeWalkerGetPreviousNode)},
      {155, "_QormTreeWalkerGetNextNode", P(_QormTreeWalkerGetNextNode)},
      {156, "_QormTreeWalkerGetState", P(_QormTreeWalkerGetState)},
      {157, "_QormTreeWalkerDestroy", P(_QormTreeWalkerDestroy)},
      {158, "_QormEventGetType", P(_QormEventGetType)},
      {159, "_QormEventGetTarget", P(_QormEventGetTarget)},
      {160, "_QormEventGetCurrentTarget", P(_QormEventGetCurrentTarget)},
      {161, "_QormEventGetEventPhase", P(_QormEventGetEventPhase)},
      {162, "_QormEventBubbles", P(_QormEventBubbles)},
      {163, "_QormEventCancelable", P(_QormEventCancelable)},
      {164, "_QormEventTimeStamp", P(_QormEventTimeStamp)},
      {165, "_QormEventStopPropagation", P(_QormEventStopPropagation)},
      {166, "_QormEventPreventDefault", P(_QormEventPreventDefault)},
      {167, "_QormMutationEventInit", P(_QormMutationEventInit)},
      {168, "_QormMutationEventGetRelatedNode", P(_QormMutationEventGetRelatedNode)},
      {169, "_QormMutationEventGetPrevValue", P(_QormMutationEventGetPrevValue)},
      {170, "_QormMutationEventGetNewValue", P(_QormMutationEventGetNewValue)},
      {171, "_QormMutationEventGetAttrName", P(_QormMutationEventGetAttrName)},
      {172, "_QormMutationEventGetMutationType", P(_QormMutationEventGetMutationType)},
      {173, "_QormDocumentGetPages", P(_QormDocumentGetPages)},
      {174, "_QormNodeListCreate", P(_QormNodeListCreate)},
      {175, "_QormNodeListDestroy", P(_QormNodeListDestroy)},
      {176, "_QormCntElementGetMCRef", P(_QormCntElementGetMCRef)},
      {177, "_QormConvertPDTextSelectToNodes", P(_QormConvertPDTextSelectToNodes)},
      {178, "_QormConvertNodesToPDTextSelect", P(_QormConvertNodesToPDTextSelect)},
      {179, "_QormPageGetWords", P(_QormPageGetWords)},
      {180, "_QormByteOffsetGetCntElement", P(_QormByteOffsetGetCntElement)},
      {181, "_QormDocumentCreateTextNodeFromRange", P(_QormDocumentCreateTextNodeFromRange)},
      {182, "_QormNodeGetQuads", P(_QormNodeGetQuads)},
      {183, "_QormNodeGetPageRange", P(_QormNodeGetPageRange)},
      {184, "_QormDocumentLoadPages", P(_QormDocumentLoadPages)},
      {185, "_QormNodeGetTextContentConfig", P(_QormNodeGetTextContentConfig)},
  };
  // Selectors 1, 2 and 4 to 11 share _QormNullCall; within that range only 3 has an entry of its
  // own. The shared slots keep their numbers, so the later selectors stay where clients expect
  // them.
  const Row kQormPriv[] = {
      {1, "_QormNullCall", P(_QormNullCall)},
      {2, "_QormNullCall", P(_QormNullCall)},
      {3, "_QormNodeGetSerialNum", P(_QormNodeGetSerialNum)},
      {4, "_QormNullCall", P(_QormNullCall)},
      {5, "_QormNullCall", P(_QormNullCall)},
      {6, "_QormNullCall", P(_QormNullCall)},
      {7, "_QormNullCall", P(_QormNullCall)},
      {8, "_QormNullCall", P(_QormNullCall)},
      {9, "_QormNullCall", P(_QormNullCall)},
      {10, "_QormNullCall", P(_QormNullCall)},
      {11, "_QormNullCall", P(_QormNullCall)},
      {12, "_PDDocAcquirePrivDOM", P(_PDDocAcquirePrivDOM)},
      {13, "_QormAcquireTableSelectionAtRect", P(_QormAcquireTableSelectionAtRect)},
      {14, "_QormAcquireTableSelectionAtPoint", P(_QormAcquireTableSelectionAtPoint)},
      {15, "_QormReleaseSelection", P(_QormReleaseSelection)},
      {16, "_QormAcquireElementSelection", P(_QormAcquireElementSelection)},
      {17, "_QormAcquireTextSelection", P(_QormAcquireTextSelection)},
      {18, "_QormNodeIsValid", P(_QormNodeIsValid)},
      {19, "_QormNodeDump", P(_QormNodeDump)},
      {20, "_QormDocumentReleasePage", P(_QormDocumentReleasePage)},
      {21, "_QormDocumentReleasePageContent", P(_QormDocumentReleasePageContent)},
      {22, "_QormTextNodeGetWord", P(_QormTextNodeGetWord)},
      {23, "_QormWordGetPageNum", P(_QormWordGetPageNum)},
      {24, "_QormWordGetOrdinal", P(_QormWordGetOrdinal)},
      {25, "_QormWordGetOwner", P(_QormWordGetOwner)},
      {26, "_QormWordGetOwnerDocument", P(_QormWordGetOwnerDocument)},
      {27, "_QormWordGetPDWord", P(_QormWordGetPDWord)},
      {28, "_QormWordGetPDStyle", P(_QormWordGetPDStyle)},
      {29, "_QormCreatePDTextSelect", P(_QormCreatePDTextSelect)},
      {30, "_QormCreatePDTextSelectWordOffset", P(_QormCreatePDTextSelectWordOffset)},
  };
#undef P
  // Ties each served table to its source rows and to the expected list, so one loop can check both
  // tables.
  struct Served {
    const char* table;
    uint32_t version;
    const QormHFTRow* rows;
    const Row* want;
    size_t count;
  } tables[] = {
      {"Qorm", 0x20002, exportReadHFTProcs, kQorm, sizeof kQorm / sizeof kQorm[0]},
      {"QormPriv", 0x10005, exportReadPrivHFTProcs, kQormPriv, sizeof kQormPriv / sizeof kQormPriv[0]},
  };
  // The counts are asserted before the loop because a longer expected list would index past the
  // end of the source rows.
  ASSERT_EQ(tables[0].count, size_t(kQormHFTSelectors));
  ASSERT_EQ(tables[1].count, size_t(kQormPrivHFTSelectors));
  for (const Served& s : tables) {
    HostTable served = host::client::table(s.table, s.version);
    ASSERT_NE(served, nullptr) << s.table;
    for (size_t i = 0; i < s.count; ++i) {
      const Row& want = s.want[i];
      // Position and selector must agree, so index 0 holds 1 and index 184 holds 185. A missing or
      // doubled line in the expected list stops the test here instead of comparing the wrong rows.
      ASSERT_EQ(want.sel, static_cast<int>(i) + 1) << s.table;
      const QormHFTRow& row = s.rows[want.sel];
      EXPECT_EQ(row.selector, want.sel) << s.table;
      EXPECT_STREQ(row.name, want.name) << s.table << " " << want.sel;
      EXPECT_EQ(row.proc, want.proc) << s.table << " " << want.sel << " " << want.name;
      // The source row and the served slot are checked separately. A correct row can still land in
      // a wrong slot while the table is being filled, and only this comparison sees that.
      EXPECT_EQ(served[want.sel], want.proc) << s.table << " " << want.sel << " " << want.name;
    }
  }
}

// Two kinds of private entry behave differently: the null calls raise code 1 without looking at
// anything, while four of the five selection entries raise the null-argument code and the release
// accepts null.
TEST_F(Tables, NullCallsAndSelectionPlaceholdersRaiseOne) {
  HostTable p = host::client::table("QormPriv", 0x10005);
  // Selector 3 is missing from the list because it has a working entry in the middle of the null
  // calls.
  for (int sel : {1, 2, 4, 5, 6, 7, 8, 9, 10, 11}) {
    EXPECT_EQ(p[sel], reinterpret_cast<HostProc>(&_QormNullCall)) << sel;
    // The call goes through the served table, as a client's would, and client::call reports the
    // raise as a value instead of letting it leave the test.
    auto r = host::client::call([&] { host::client::entry<VoidEntry>(p, sel)(); });
    EXPECT_TRUE(r.raised) << sel;
    EXPECT_EQ(r.code, 1) << sel;
  }
  EXPECT_EQ(p[13], reinterpret_cast<HostProc>(&_QormAcquireTableSelectionAtRect));
  EXPECT_EQ(p[14], reinterpret_cast<HostProc>(&_QormAcquireTableSelectionAtPoint));
  EXPECT_EQ(p[15], reinterpret_cast<HostProc>(&_QormReleaseSelection));
  EXPECT_EQ(p[16], reinterpret_cast<HostProc>(&_QormAcquireElementSelection));
  EXPECT_EQ(p[17], reinterpret_cast<HostProc>(&_QormAcquireTextSelection));
  // The selections refuse a null document with the null-argument code;
  // releasing nothing does nothing.
  BTFixedRect rect{};
  BTFixedPoint point{};
  // A code of 0 means that no raise is expected. Each lambda casts its slot back to the exact
  // signature of the entry, which is needed for a valid call with arguments.
  struct Case {
    int sel;
    HostErrorCode code;
    std::function<void()> call;
  } cases[] = {
      {13, kHostErrNullArgument, [&] { host::client::entry<decltype(&_QormAcquireTableSelectionAtRect)>(p, 13)(nullptr, 0, &rect, nullptr, nullptr); }},
      {14, kHostErrNullArgument, [&] { host::client::entry<decltype(&_QormAcquireTableSelectionAtPoint)>(p, 14)(nullptr, 0, &point, nullptr, nullptr); }},
      {15, 0, [&] { host::client::entry<decltype(&_QormReleaseSelection)>(p, 15)(nullptr); }},
      {16, kHostErrNullArgument, [&] { host::client::entry<decltype(&_QormAcquireElementSelection)>(p, 16)(nullptr, KelObj{0, 0}, nullptr, nullptr); }},
      {17, kHostErrNullArgument, [&] { host::client::entry<decltype(&_QormAcquireTextSelection)>(p, 17)(nullptr, nullptr, nullptr, nullptr); }},
  };
  for (const Case& c : cases) {
    auto r = host::client::call(c.call);
    // Both fields follow from the one expected code: for selector 15 it is 0, so raised must be
    // false and the reported code 0; for the others raised must be true with the null-argument
    // code.
    EXPECT_EQ(r.raised, c.code != 0) << c.sel;
    EXPECT_EQ(r.code, c.code) << c.sel;
  }
}

// The rows themselves decide what is tested, so the test needs no change when an entry gets its
// real implementation: its row stops matching the placeholder and is passed over.
TEST_F(Tables, EntriesNotBuiltYetRaiseOne) {
  HostTable t = host::client::table("Qorm", 0x20002);
  HostTable p = host::client::table("QormPriv", 0x10005);
  const HostProc placeholder = reinterpret_cast<HostProc>(&QormNotYetBuilt);
  // Counts the rows still pointing at the placeholder. No minimum is expected, so the test also
  // passes when none are left.
  int checked = 0;
  for (int sel = 1; sel <= kQormHFTSelectors; ++sel) {
    if (exportReadHFTProcs[sel].proc != placeholder) continue;
    EXPECT_EQ(t[sel], placeholder) << sel;
    auto r = host::client::call([&] { host::client::entry<VoidEntry>(t, sel)(); });
    EXPECT_TRUE(r.raised && r.code == 1) << sel;
    ++checked;
  }
  for (int sel = 1; sel <= kQormPrivHFTSelectors; ++sel) {
    if (exportReadPrivHFTProcs[sel].proc != placeholder) continue;
    auto r = host::client::call([&] { host::client::entry<VoidEntry>(p, sel)(); });
    EXPECT_TRUE(r.raised && r.code == 1) << sel;
    ++checked;
  }
  // Calling the function directly keeps its raise code checked even when no row refers to it.
  auto r = host::client::call([] { QormNotYetBuilt(); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, 1);
  // Puts the count in the test report without making it a pass condition.
  RecordProperty("placeholders", checked);
}

// Covers a temporary failure: a request that gets no table from the host must answer null without
// remembering the failure, so that the next request tries again.
TEST_F(Tables, RequestFailsWhileTheHostHasNoTableAndSucceedsLater) {
  // These are static because a member function of a local class cannot reach the automatic
  // variables of the test. They are assigned anew on each run, since static values outlive a
  // repeated test.
  static HostProc original;
  static bool failNext;
  // The real entry must be read before the slot is replaced; otherwise the fake would end up
  // forwarding to itself.
  original = host::table("VellSupport")[8];
  failNext = true;
  struct Fake {
    static HostTable newTable(HostTableServer* server, uint32_t entries) {
      // The flag clears itself, so exactly one call fails and later ones go on to the real
      // function.
      if (failNext) {
        failNext = false;
        return nullptr;
      }
      return reinterpret_cast<VSNewHFT_t>(original)(server, entries);
    }
  };
  host::setSlotProc("VellSupport", 8, reinterpret_cast<HostProc>(&Fake::newTable));
  EXPECT_EQ(host::client::table("Qorm", 0x20002), nullptr);
  // The global has to stay null after the failure, because a non-null value would be handed out as
  // a finished table.
  EXPECT_EQ(gQormHFT, nullptr);
  HostTable t = host::client::table("Qorm", 0x20002);
  EXPECT_NE(t, nullptr);
  EXPECT_EQ(host::client::table("Qorm", 0x20002), t);
}

// A raise in the middle of filling must not reach the client, and the half-filled table must not
// be stored or served. The request answers null instead.
TEST_F(Tables, ARaiseWhileBuildingAnswersNullAndDiscardsTheTable) {
  host::injectRaise("VellSupport", 10, 0x5151, 50);
  EXPECT_EQ(host::client::table("Qorm", 0x20002), nullptr);
  // Slot 8 had already delivered a table when slot 10 raised, so exactly one call to slot 9 must
  // give it back.
  EXPECT_EQ(host::callCount("VellSupport", 9), 1);
  // Here the raise comes from making the table itself, before there is anything to fill. The third
  // request then succeeds, so neither failure left a state behind that blocks building.
  host::injectRaise("VellSupport", 8, 0x5152);
  EXPECT_EQ(host::client::table("Qorm", 0x20002), nullptr);
  EXPECT_NE(host::client::table("Qorm", 0x20002), nullptr);
}

// Destroying has to both give the table back and clear the global. With the global left set, the
// next request would return a freed table.
TEST_F(Tables, DestroyClearsTheGlobalAndALaterRequestBuildsAgain) {
  HostTable t = host::client::table("Qorm", 0x20002);
  ASSERT_NE(t, nullptr);
  DestroyQormHFT(gQormHFTServer, nullptr);
  EXPECT_EQ(gQormHFT, nullptr);
  EXPECT_EQ(host::callCount("VellSupport", 9), 1);
  // With the global already null a second destroy does nothing, so the count of slot 9 stays at 1
  // and the table is not freed twice.
  DestroyQormHFT(gQormHFTServer, nullptr);
  EXPECT_EQ(host::callCount("VellSupport", 9), 1);
  EXPECT_NE(host::client::table("Qorm", 0x20002), nullptr);
  // Two calls to slot 8 mean one for each build of the public table. The check stands before the
  // private request, which would make it three.
  EXPECT_EQ(host::callCount("VellSupport", 8), 2);
  HostTable p = host::client::table("QormPriv", 0x10005);
  ASSERT_NE(p, nullptr);
  DestroyQormPrivHFT(gQormPrivHFTServer, nullptr);
  EXPECT_EQ(gQormPrivHFT, nullptr);
}

// Each exception code from 1 to 17 gets its own host error code at registration, and the map from
// one to the other is what the entry frame later consults.
TEST_F(Tables, SeventeenKeysRegisteredWithSeverityFour) {
  const auto& regs = host::errorRegistrations();
  ASSERT_EQ(regs.size(), 17u);
  std::set<HostErrorCode> codes;
  for (int k = 1; k <= 17; ++k) {
    // Exception codes start at 1 while the registration list starts at 0, hence k - 1. The key
    // strings lie together in miZStrings, so code 1 uses index 35 and code 17 uses index 51.
    const auto& r = regs[k - 1];
    EXPECT_EQ(r.severity, 4);
    EXPECT_EQ(r.key, miZStrings[34 + k]);
    EXPECT_EQ(r.key.compare(0, 7, "$$$IDS_"), 0);
    codes.insert(r.code);
    // A registered code must not coincide with a fixed one. If it did, a client could not tell a
    // DOM exception from, say, the null handle's 0x40000003, and 0 would not be raised at all.
    for (HostErrorCode fixed : {0, 1, 0x40000001, 0x40000003, 0x40110001}) EXPECT_NE(r.code, fixed);
    EXPECT_EQ((*QORMException::m_pBTcodes)[k], r.code);
    EXPECT_EQ(host::errorMessage(r.code).empty(), false);
  }
  // A set drops duplicates, so a size of 17 proves that the codes all differ.
  EXPECT_EQ(codes.size(), 17u);
  EXPECT_EQ(regs[0].key, "$$$IDS_INDEX_SIZE_ERR");
  EXPECT_EQ(regs[16].key, "$$$IDS_INVALID_PARAMETER_ERR");
  // Both globals refer to one map, so replacing the map through only one of them would leave the
  // other pointing at the old one.
  EXPECT_EQ(gpBTErrLookup, QORMException::m_pBTcodes);
  EXPECT_EQ(host::errorMessage(regs[0].code), "Index Size Error");
}

// Registering twice must keep the map object, its 17 entries and the codes already given out. A
// new map would leave gpBTErrLookup stale, and new codes would no longer match those a client had
// kept.
TEST_F(Tables, RegisteringAgainRefillsTheSameMap) {
  QormDomCodeMap* map = QORMException::m_pBTcodes;
  HostErrorCode first = (*map)[1];
  auto r = host::client::call([] { RegisterExceptionStrings(); });
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(QORMException::m_pBTcodes, map);
  EXPECT_EQ(map->size(), 17u);
  EXPECT_EQ((*map)[1], first);
}

// ---- the entry-point frame, through an entry point of the tests' own ----

enum class Act { Normal, Raise, Dom, DomUnmapped, BadAlloc, General, RaiseZero, HostCall, OwnedText };

// Has the shape of a real entry point. The handle is checked before the frame starts, so a null
// handle raises to the caller instead of becoming the default result; everything inside the lambda
// is subject to the frame's conversion.
int32_t testEntry(void* handle, Act act) {
  QormCheckArg(handle);
  return QormEntryFrame<int32_t>(kQormDefaultType, [act]() -> int32_t {
    switch (act) {
      case Act::Normal: return 5;
      case Act::Raise: throw btraise_error(0x6161);
      case Act::Dom: throw QORMException(15);
      // Only codes 1 to 17 are in the map, so 99 finds no host code and has to end in the default
      // result.
      case Act::DomUnmapped: throw QORMException(99);
      case Act::BadAlloc: throw std::bad_alloc();
      case Act::General: throw general_error(IDS_ErrMemory);
      case Act::RaiseZero: throw btraise_error(0);
      // The raise starts in host code and not as a C++ throw, yet its code 0x6262 must leave the
      // frame unchanged.
      case Act::HostCall: hostThrowing([] { CoreRaise(0x6262); }); return 0;
      // The text is alive when the exception is thrown. Its destructor must run during unwinding
      // before the frame raises to the host, or the live text count would stay one too high.
      case Act::OwnedText: {
        CBTText owned;
        owned.set("held across the throw", CBTText::kPDText);
        throw btraise_error(0x6363);
      }
    }
    // No enumerator gets this far, as each case returns or throws; the line gives the lambda a
    // value on every path.
    return 0;
  });
}

// One row of the conversion table. The code matters only when a raise is expected and the result
// only when it is not.
struct EntryCase {
  const char* name;
  Act act;
  bool nullHandle;
  bool raised;
  HostErrorCode code;  // 0x15 stands for the code registered for INVALID_ACCESS_ERR
  int32_t result;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

// Deriving from Tables gives each case a running plug-in with its codes registered, plus the
// balance check at the end. WithParamInterface adds only the parameter, since Tables is already a
// test class.
class EntryFrame : public Tables, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryFrame, ConvertsFailuresAfterTheTryStatement) {
  const EntryCase& c = GetParam();
  // Taken before the call, so a text still held after a raise shows as a difference at the end.
  long texts = host::liveTexts();
  int handle = 0;
  int32_t result = 0;
  // The handle is only tested for null, so the address of any local variable will do.
  auto r = host::client::call([&] { result = testEntry(c.nullHandle ? nullptr : &handle, c.act); });
  EXPECT_EQ(r.raised, c.raised);
  // The host code for the exception is known only after start-up, but the parameter rows are built
  // before a test runs. The marker 0x15 is therefore exchanged here for the registered code.
  HostErrorCode expected = c.code == 0x15 ? host::registeredErrorCode("$$$IDS_INVALID_ACCESS_ERR") : c.code;
  if (c.raised) {
    EXPECT_EQ(r.code, expected);
  } else {
    EXPECT_EQ(result, c.result);
  }
  // No exception may still be current once the client has control again. Leaving from inside a
  // catch handler without ending it would keep the exception alive, so the frame must finish the
  // handler before it raises.
  EXPECT_EQ(std::current_exception(), nullptr);
  EXPECT_EQ(host::liveTexts(), texts);
}

// Failures that carry a nonzero host code are raised; those without one end in the default
// 0x7FFFFFFF. DOM code 15, for example, is looked up and raised as INVALID_ACCESS_ERR, while 99, a
// failed allocation and code 0 return the default.
INSTANTIATE_TEST_SUITE_P(
    Table, EntryFrame,
    ::testing::Values(EntryCase{"Normal", Act::Normal, false, false, 0, 5},
                      EntryCase{"BtraiseErrorRaisesItsCode", Act::Raise, false, true, 0x6161, 0},
                      EntryCase{"HostRaiseBelowRaisesItsCode", Act::HostCall, false, true, 0x6262, 0},
                      EntryCase{"DomExceptionRaisesTheRegisteredCode", Act::Dom, false, true, 0x15, 0},
                      EntryCase{"UnmappedDomCodeGivesTheDefault", Act::DomUnmapped, false, false, 0, 0x7FFFFFFF},
                      EntryCase{"BadAllocGivesTheDefault", Act::BadAlloc, false, false, 0, 0x7FFFFFFF},
                      EntryCase{"GeneralErrorGivesTheDefault", Act::General, false, false, 0, 0x7FFFFFFF},
                      EntryCase{"CodeZeroIsNeverRaised", Act::RaiseZero, false, false, 0, 0x7FFFFFFF},
                      EntryCase{"OwnersInsideTheBodyAreFreed", Act::OwnedText, false, true, 0x6363, 0},
                      EntryCase{"NullHandleRaises40000003", Act::Normal, true, true, 0x40000003, 0}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

// A DOM exception can only be raised by way of the map, so without one the frame must fall back to
// the default instead of following a null pointer. gpBTErrLookup still points at the map, which
// shows that the lookup goes through m_pBTcodes.
TEST_F(Tables, WithoutTheMapADomExceptionGivesTheDefault) {
  QormDomCodeMap* map = QORMException::m_pBTcodes;
  QORMException::m_pBTcodes = nullptr;
  int handle = 0;
  int32_t result = 0;
  auto r = host::client::call([&] { result = testEntry(&handle, Act::Dom); });
  // The map is put back before the checks, so the rest of the test and the plug-in's stop find it
  // in place.
  QORMException::m_pBTcodes = map;
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(result, kQormDefaultType);
}

// Each kind of result has its own failure value, passed to the frame by the entry point. The
// bodies throw before their return, and the value written there differs from the default, so a
// result of 3 instead of 0 would mean the failure was missed.
TEST_F(Tables, DefaultResultsByKind) {
  auto fail = [] { throw general_error(IDS_ErrMemory); };
  EXPECT_EQ(QormEntryFrame<void*>(nullptr, [&]() -> void* { fail(); return &fail; }), nullptr);
  EXPECT_EQ(QormEntryFrame<int32_t>(0, [&]() -> int32_t { fail(); return 3; }), 0);
  EXPECT_EQ(QormEntryFrame<bool>(false, [&]() -> bool { fail(); return true; }), false);
  EXPECT_EQ(QormEntryFrame<BTAtom>(kQormDefaultAtom, [&]() -> BTAtom { fail(); return 1; }), 0xFFFF);
  EXPECT_EQ(QormEntryFrame<int32_t>(kQormDefaultPageNum, [&]() -> int32_t { fail(); return 1; }), -1);
  EXPECT_EQ(QormEntryFrame<int32_t>(kQormDefaultType, [&]() -> int32_t { fail(); return 1; }), 0x7FFFFFFF);
  bool ran = false;
  // With no value to return, a void entry swallows a failure that has no host code. The flag
  // proves that the body ran, and reaching the next check proves that nothing escaped.
  QormEntryFrameVoid([&] {
    ran = true;
    fail();
  });
  EXPECT_TRUE(ran);
  // The void form still raises when there is a code to raise: DOM code 1 arrives as the one
  // registered for INDEX_SIZE_ERR.
  auto r = host::client::call([] { QormEntryFrameVoid([] { throw QORMException(1); }); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, host::registeredErrorCode("$$$IDS_INDEX_SIZE_ERR"));
}

// ---- records ----

struct CopyCase {
  const char* name;
  // The size the caller writes into the first four bytes of its record, telling the plug-in how
  // much of the layout that caller knows.
  uint32_t callerSize;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class RecordCopy : public ::testing::TestWithParam<CopyCase> {};

constexpr uint32_t kLocalSize = 20;  // a record of the current layout

// Only the smaller of the two sizes may be read, and the remainder of the local record becomes
// zero. With a caller size of 8, bytes 0 to 7 are copied and 8 to 19 are zero; with 100, all 20
// bytes are copied and the surplus is ignored.
TEST_P(RecordCopy, InCopiesWhatBothSizesAllowAndZeroesTheRest) {
  uint32_t s = GetParam().callerSize;
  unsigned char caller[128];
  // The pattern runs from 0x80 to 0xFF, so beyond the size word no source byte is zero and a
  // copied byte cannot be mistaken for a cleared one.
  for (unsigned i = 0; i < sizeof caller; ++i) caller[i] = static_cast<unsigned char>(0x80 + i);
  std::memcpy(caller, &s, 4);
  unsigned char local[kLocalSize];
  // A filler that is neither zero nor expected shows any byte the copy left untouched.
  std::memset(local, 0xEE, sizeof local);
  QormCopyRecordIn(local, kLocalSize, caller);
  uint32_t n = s < kLocalSize ? s : kLocalSize;
  for (uint32_t i = 0; i < kLocalSize; ++i) {
    EXPECT_EQ(local[i], i < n ? caller[i] : 0) << i;
  }
}

// Copying out must respect the caller's buffer: its size word stays, the shared part is copied,
// any surplus the caller declared is cleared, and nothing beyond the declared size is written.
TEST_P(RecordCopy, OutKeepsTheCallersSizeWord) {
  uint32_t s = GetParam().callerSize;
  unsigned char caller[128];
  std::memset(caller, 0xCC, sizeof caller);
  std::memcpy(caller, &s, 4);
  unsigned char local[kLocalSize];
  for (unsigned i = 0; i < kLocalSize; ++i) local[i] = static_cast<unsigned char>(i + 1);
  // The local record holds its own size, 20, in the same place. Copying it along with the rest
  // would tell the caller its record had another size, which each case but the equal one would
  // reveal.
  uint32_t current = kLocalSize;
  std::memcpy(local, &current, 4);
  QormCopyRecordOut(caller, local, kLocalSize);
  uint32_t sizeWord = 0;
  std::memcpy(&sizeWord, caller, 4);
  EXPECT_EQ(sizeWord, s);
  uint32_t n = s < kLocalSize ? s : kLocalSize;
  // Starts behind the size word, which was checked above, and runs to the end of the buffer to
  // catch writes past the declared size.
  for (uint32_t i = 4; i < sizeof caller; ++i) {
    // For a caller size of 100, bytes 4 to 19 come from the local record, 20 to 99 are zero and
    // 100 to 127 keep 0xCC. For sizes 0 and 4 every byte from 4 on keeps 0xCC.
    unsigned char expected = i < n ? local[i] : (i < s ? 0 : 0xCC);
    EXPECT_EQ(caller[i], expected) << i;
  }
}

// Size 0 is smaller than the size word itself, 4 covers just that word, 8 cuts the record short,
// 20 matches it, and 100 exceeds it while still fitting the 128-byte test buffer.
INSTANTIATE_TEST_SUITE_P(Table, RecordCopy,
                         ::testing::Values(CopyCase{"Size0", 0}, CopyCase{"Size4", 4}, CopyCase{"Size8", 8},
                                           CopyCase{"Equal", kLocalSize}, CopyCase{"Larger", 100}),
                         [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

// The two null cases differ: a null destination is simply ignored, while a null source still
// clears the destination, so a caller never reads old bytes as if they had been copied.
TEST(RecordCopyNulls, NullPointersCopyNothing) {
  unsigned char dst[8];
  std::memset(dst, 0xAB, sizeof dst);
  QormCopyStruct_SAFE(nullptr, 8, dst, 8);
  QormCopyStruct_SAFE(dst, 8, nullptr, 8);
  for (unsigned char b : dst) EXPECT_EQ(b, 0);
  // Here dst is the source and the caller's record is null, so there is nowhere to write. The next
  // call has dst as destination with no source, and both must leave it all zero.
  QormCopyRecordOut(nullptr, dst, 8);
  QormCopyRecordIn(dst, 8, nullptr);
  for (unsigned char b : dst) EXPECT_EQ(b, 0);
}

}  // namespace
