#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <set>
#include <string>

#include "StartupSupport.h"
#include "dom/QormException.h"
#include "dom/QormHFT.h"
#include "dom/QormHandshake.h"
#include "host/Loader.h"
#include "hft/VellSupport.h"

namespace {

// A started plug-in; the balance is checked against the state after start-up.
class Tables : public ::testing::Test {
 protected:
  void SetUp() override {
    host::reset();
    unsetenv("VELL_LANG");
    ASSERT_TRUE(host::startPluginInProcess()) << host::pluginState().error;
    depth_ = host::frameDepth();
    blocks_ = host::liveBlocks();
  }
  void TearDown() override {
    host::failAllocAfter(-1);
    host::clearInjections();
    EXPECT_EQ(host::frameDepth(), depth_);
    EXPECT_EQ(host::liveBlocks(), blocks_);
    host::stopPlugin();
  }
  int depth_ = 0;
  long blocks_ = 0;
};

typedef void (*VoidEntry)();

TEST_F(Tables, VersionsUpToTheCapGiveTheOneTable) {
  HostTable t = host::client::table("Qorm", 0x20002);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(host::client::table("Qorm", 0), t);
  EXPECT_EQ(host::client::table("Qorm", 0x10000), t);
  EXPECT_EQ(host::client::table("Qorm", 0x20003), nullptr);
  EXPECT_EQ(host::client::table("Qorm", 0xFFFFFFFF), nullptr);
  HostTable p = host::client::table("QormPriv", 0x10005);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p, t);
  EXPECT_EQ(host::client::table("QormPriv", 1), p);
  EXPECT_EQ(host::client::table("QormPriv", 0x10006), nullptr);
  EXPECT_EQ(gQormHFT, t);
  EXPECT_EQ(gQormPrivHFT, p);
}

TEST_F(Tables, BuiltOnceWithEveryEntryFilled) {
  HostTable t = host::client::table("Qorm", 0x20002);
  host::client::table("Qorm", 0x20001);
  EXPECT_EQ(host::callCount("VellSupport", 8), 1);
  EXPECT_EQ(host::callCount("VellSupport", 10), 185);
  for (int sel = 1; sel <= 185; ++sel) EXPECT_NE(t[sel], nullptr) << sel;
  HostTable p = host::client::table("QormPriv", 0x10005);
  EXPECT_EQ(host::callCount("VellSupport", 10), 185 + 30);
  for (int sel = 1; sel <= 30; ++sel) EXPECT_NE(p[sel], nullptr) << sel;
}

TEST_F(Tables, RowsAreInSelectorOrderWithTheirNames) {
  for (int sel = 1; sel <= kQormHFTSelectors; ++sel) {
    EXPECT_EQ(exportReadHFTProcs[sel].selector, sel);
    EXPECT_NE(exportReadHFTProcs[sel].proc, nullptr);
  }
  for (int sel = 1; sel <= kQormPrivHFTSelectors; ++sel) {
    EXPECT_EQ(exportReadPrivHFTProcs[sel].selector, sel);
    EXPECT_NE(exportReadPrivHFTProcs[sel].proc, nullptr);
  }
  EXPECT_STREQ(exportReadHFTProcs[1].name, "_PDDocAcquireDOM");
  EXPECT_STREQ(exportReadHFTProcs[185].name, "_QormNodeGetTextContentConfig");
  EXPECT_STREQ(exportReadPrivHFTProcs[12].name, "_PDDocAcquirePrivDOM");
  EXPECT_STREQ(exportReadPrivHFTProcs[30].name, "_QormCreatePDTextSelectWordOffset");
}

TEST_F(Tables, NullCallsAndSelectionPlaceholdersRaiseOne) {
  HostTable p = host::client::table("QormPriv", 0x10005);
  for (int sel : {1, 2, 4, 5, 6, 7, 8, 9, 10, 11}) {
    EXPECT_EQ(p[sel], reinterpret_cast<HostProc>(&_QormNullCall)) << sel;
    auto r = host::client::call([&] { host::client::entry<VoidEntry>(p, sel)(); });
    EXPECT_TRUE(r.raised) << sel;
    EXPECT_EQ(r.code, 1) << sel;
  }
  EXPECT_EQ(p[13], reinterpret_cast<HostProc>(&_QormAcquireTableSelectionAtRect));
  EXPECT_EQ(p[14], reinterpret_cast<HostProc>(&_QormAcquireTableSelectionAtPoint));
  EXPECT_EQ(p[15], reinterpret_cast<HostProc>(&_QormReleaseSelection));
  EXPECT_EQ(p[16], reinterpret_cast<HostProc>(&_QormAcquireElementSelection));
  EXPECT_EQ(p[17], reinterpret_cast<HostProc>(&_QormAcquireTextSelection));
  // The table and element selections refuse a null document with the
  // null-argument code; releasing nothing does nothing; the text selection
  // still raises the stub code 1.
  BTFixedRect rect{};
  BTFixedPoint point{};
  struct Case {
    int sel;
    HostErrorCode code;
    std::function<void()> call;
  } cases[] = {
      {13, kHostErrNullArgument, [&] { host::client::entry<decltype(&_QormAcquireTableSelectionAtRect)>(p, 13)(nullptr, 0, &rect, nullptr, nullptr); }},
      {14, kHostErrNullArgument, [&] { host::client::entry<decltype(&_QormAcquireTableSelectionAtPoint)>(p, 14)(nullptr, 0, &point, nullptr, nullptr); }},
      {15, 0, [&] { host::client::entry<decltype(&_QormReleaseSelection)>(p, 15)(nullptr); }},
      {16, kHostErrNullArgument, [&] { host::client::entry<decltype(&_QormAcquireElementSelection)>(p, 16)(nullptr, KelObj{0, 0}, nullptr, nullptr); }},
      {17, kHostErrStub, [&] { host::client::entry<decltype(&_QormAcquireTextSelection)>(p, 17)(nullptr, nullptr, nullptr, nullptr); }},
  };
  for (const Case& c : cases) {
    auto r = host::client::call(c.call);
    EXPECT_EQ(r.raised, c.code != 0) << c.sel;
    EXPECT_EQ(r.code, c.code) << c.sel;
  }
}

TEST_F(Tables, EntriesNotBuiltYetRaiseOne) {
  HostTable t = host::client::table("Qorm", 0x20002);
  HostTable p = host::client::table("QormPriv", 0x10005);
  const HostProc placeholder = reinterpret_cast<HostProc>(&QormNotYetBuilt);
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
  auto r = host::client::call([] { QormNotYetBuilt(); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, 1);
  RecordProperty("placeholders", checked);
}

TEST_F(Tables, RequestFailsWhileTheHostHasNoTableAndSucceedsLater) {
  static HostProc original;
  static bool failNext;
  original = host::table("VellSupport")[8];
  failNext = true;
  struct Fake {
    static HostTable newTable(HostTableServer* server, uint32_t entries) {
      if (failNext) {
        failNext = false;
        return nullptr;
      }
      return reinterpret_cast<VSNewHFT_t>(original)(server, entries);
    }
  };
  host::setSlotProc("VellSupport", 8, reinterpret_cast<HostProc>(&Fake::newTable));
  EXPECT_EQ(host::client::table("Qorm", 0x20002), nullptr);
  EXPECT_EQ(gQormHFT, nullptr);
  HostTable t = host::client::table("Qorm", 0x20002);
  EXPECT_NE(t, nullptr);
  EXPECT_EQ(host::client::table("Qorm", 0x20002), t);
}

TEST_F(Tables, ARaiseWhileBuildingAnswersNullAndDiscardsTheTable) {
  host::injectRaise("VellSupport", 10, 0x5151, 50);
  EXPECT_EQ(host::client::table("Qorm", 0x20002), nullptr);
  EXPECT_EQ(host::callCount("VellSupport", 9), 1);
  host::injectRaise("VellSupport", 8, 0x5152);
  EXPECT_EQ(host::client::table("Qorm", 0x20002), nullptr);
  EXPECT_NE(host::client::table("Qorm", 0x20002), nullptr);
}

TEST_F(Tables, DestroyClearsTheGlobalAndALaterRequestBuildsAgain) {
  HostTable t = host::client::table("Qorm", 0x20002);
  ASSERT_NE(t, nullptr);
  DestroyQormHFT(gQormHFTServer, nullptr);
  EXPECT_EQ(gQormHFT, nullptr);
  EXPECT_EQ(host::callCount("VellSupport", 9), 1);
  DestroyQormHFT(gQormHFTServer, nullptr);
  EXPECT_EQ(host::callCount("VellSupport", 9), 1);
  EXPECT_NE(host::client::table("Qorm", 0x20002), nullptr);
  EXPECT_EQ(host::callCount("VellSupport", 8), 2);
  HostTable p = host::client::table("QormPriv", 0x10005);
  ASSERT_NE(p, nullptr);
  DestroyQormPrivHFT(gQormPrivHFTServer, nullptr);
  EXPECT_EQ(gQormPrivHFT, nullptr);
}

TEST_F(Tables, SeventeenKeysRegisteredWithSeverityFour) {
  const auto& regs = host::errorRegistrations();
  ASSERT_EQ(regs.size(), 17u);
  std::set<HostErrorCode> codes;
  for (int k = 1; k <= 17; ++k) {
    const auto& r = regs[k - 1];
    EXPECT_EQ(r.severity, 4);
    EXPECT_EQ(r.key, miZStrings[34 + k]);
    EXPECT_EQ(r.key.compare(0, 7, "$$$IDS_"), 0);
    codes.insert(r.code);
    for (HostErrorCode fixed : {0, 1, 0x40000001, 0x40000003, 0x40110001}) EXPECT_NE(r.code, fixed);
    EXPECT_EQ((*QORMException::m_pBTcodes)[k], r.code);
    EXPECT_EQ(host::errorMessage(r.code).empty(), false);
  }
  EXPECT_EQ(codes.size(), 17u);
  EXPECT_EQ(regs[0].key, "$$$IDS_INDEX_SIZE_ERR");
  EXPECT_EQ(regs[16].key, "$$$IDS_INVALID_PARAMETER_ERR");
  EXPECT_EQ(gpBTErrLookup, QORMException::m_pBTcodes);
  EXPECT_EQ(host::errorMessage(regs[0].code), "Index Size Error");
}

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

int32_t testEntry(void* handle, Act act) {
  QormCheckArg(handle);
  return QormEntryFrame<int32_t>(kQormDefaultType, [act]() -> int32_t {
    switch (act) {
      case Act::Normal: return 5;
      case Act::Raise: throw btraise_error(0x6161);
      case Act::Dom: throw QORMException(15);
      case Act::DomUnmapped: throw QORMException(99);
      case Act::BadAlloc: throw std::bad_alloc();
      case Act::General: throw general_error(IDS_ErrMemory);
      case Act::RaiseZero: throw btraise_error(0);
      case Act::HostCall: hostThrowing([] { CoreRaise(0x6262); }); return 0;
      case Act::OwnedText: {
        CBTText owned;
        owned.set("held across the throw", CBTText::kPDText);
        throw btraise_error(0x6363);
      }
    }
    return 0;
  });
}

struct EntryCase {
  const char* name;
  Act act;
  bool nullHandle;
  bool raised;
  HostErrorCode code;  // 0x15 stands for the code registered for INVALID_ACCESS_ERR
  int32_t result;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class EntryFrame : public Tables, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryFrame, ConvertsFailuresAfterTheTryStatement) {
  const EntryCase& c = GetParam();
  long texts = host::liveTexts();
  int handle = 0;
  int32_t result = 0;
  auto r = host::client::call([&] { result = testEntry(c.nullHandle ? nullptr : &handle, c.act); });
  EXPECT_EQ(r.raised, c.raised);
  HostErrorCode expected = c.code == 0x15 ? host::registeredErrorCode("$$$IDS_INVALID_ACCESS_ERR") : c.code;
  if (c.raised) {
    EXPECT_EQ(r.code, expected);
  } else {
    EXPECT_EQ(result, c.result);
  }
  EXPECT_EQ(std::current_exception(), nullptr);
  EXPECT_EQ(host::liveTexts(), texts);
}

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

TEST_F(Tables, WithoutTheMapADomExceptionGivesTheDefault) {
  QormDomCodeMap* map = QORMException::m_pBTcodes;
  QORMException::m_pBTcodes = nullptr;
  int handle = 0;
  int32_t result = 0;
  auto r = host::client::call([&] { result = testEntry(&handle, Act::Dom); });
  QORMException::m_pBTcodes = map;
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(result, kQormDefaultType);
}

TEST_F(Tables, DefaultResultsByKind) {
  auto fail = [] { throw general_error(IDS_ErrMemory); };
  EXPECT_EQ(QormEntryFrame<void*>(nullptr, [&]() -> void* { fail(); return &fail; }), nullptr);
  EXPECT_EQ(QormEntryFrame<int32_t>(0, [&]() -> int32_t { fail(); return 3; }), 0);
  EXPECT_EQ(QormEntryFrame<bool>(false, [&]() -> bool { fail(); return true; }), false);
  EXPECT_EQ(QormEntryFrame<BTAtom>(kQormDefaultAtom, [&]() -> BTAtom { fail(); return 1; }), 0xFFFF);
  EXPECT_EQ(QormEntryFrame<int32_t>(kQormDefaultPageNum, [&]() -> int32_t { fail(); return 1; }), -1);
  EXPECT_EQ(QormEntryFrame<int32_t>(kQormDefaultType, [&]() -> int32_t { fail(); return 1; }), 0x7FFFFFFF);
  bool ran = false;
  QormEntryFrameVoid([&] {
    ran = true;
    fail();
  });
  EXPECT_TRUE(ran);
  auto r = host::client::call([] { QormEntryFrameVoid([] { throw QORMException(1); }); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, host::registeredErrorCode("$$$IDS_INDEX_SIZE_ERR"));
}

// ---- records ----

struct CopyCase {
  const char* name;
  uint32_t callerSize;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class RecordCopy : public ::testing::TestWithParam<CopyCase> {};

constexpr uint32_t kLocalSize = 20;  // a record of the current layout

TEST_P(RecordCopy, InCopiesWhatBothSizesAllowAndZeroesTheRest) {
  uint32_t s = GetParam().callerSize;
  unsigned char caller[128];
  for (unsigned i = 0; i < sizeof caller; ++i) caller[i] = static_cast<unsigned char>(0x80 + i);
  std::memcpy(caller, &s, 4);
  unsigned char local[kLocalSize];
  std::memset(local, 0xEE, sizeof local);
  QormCopyRecordIn(local, kLocalSize, caller);
  uint32_t n = s < kLocalSize ? s : kLocalSize;
  for (uint32_t i = 0; i < kLocalSize; ++i) {
    EXPECT_EQ(local[i], i < n ? caller[i] : 0) << i;
  }
}

TEST_P(RecordCopy, OutKeepsTheCallersSizeWord) {
  uint32_t s = GetParam().callerSize;
  unsigned char caller[128];
  std::memset(caller, 0xCC, sizeof caller);
  std::memcpy(caller, &s, 4);
  unsigned char local[kLocalSize];
  for (unsigned i = 0; i < kLocalSize; ++i) local[i] = static_cast<unsigned char>(i + 1);
  uint32_t current = kLocalSize;
  std::memcpy(local, &current, 4);
  QormCopyRecordOut(caller, local, kLocalSize);
  uint32_t sizeWord = 0;
  std::memcpy(&sizeWord, caller, 4);
  EXPECT_EQ(sizeWord, s);
  uint32_t n = s < kLocalSize ? s : kLocalSize;
  for (uint32_t i = 4; i < sizeof caller; ++i) {
    unsigned char expected = i < n ? local[i] : (i < s ? 0 : 0xCC);
    EXPECT_EQ(caller[i], expected) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RecordCopy,
                         ::testing::Values(CopyCase{"Size0", 0}, CopyCase{"Size4", 4}, CopyCase{"Size8", 8},
                                           CopyCase{"Equal", kLocalSize}, CopyCase{"Larger", 100}),
                         [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

TEST(RecordCopyNulls, NullPointersCopyNothing) {
  unsigned char dst[8];
  std::memset(dst, 0xAB, sizeof dst);
  QormCopyStruct_SAFE(nullptr, 8, dst, 8);
  QormCopyStruct_SAFE(dst, 8, nullptr, 8);
  for (unsigned char b : dst) EXPECT_EQ(b, 0);
  QormCopyRecordOut(nullptr, dst, 8);
  QormCopyRecordIn(dst, 8, nullptr);
  for (unsigned char b : dst) EXPECT_EQ(b, 0);
}

}  // namespace
