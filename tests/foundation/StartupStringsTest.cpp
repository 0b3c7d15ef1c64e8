/*
 * Checks the plugin's texts from storage to lookup. The first tests read the key table and the raw
 * dictionary bytes, then the functions that find and list the embedded dictionaries. The Lookups
 * tests go through the host: a lookup turns an id into a key, switches the resource context, asks
 * the host for the text and switches the context back, with the string suite acquired on first use
 * and kept until ReleaseZStringSuites. The last tests cover the language choice, which decides
 * whether gResourceHandle is the plugin's own handle or that of a language library.
 */
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "StartupSupport.h"
#include "foundation/HostFrame.h"
#include "hft/BTExtra.h"
#include "hft/VellSupport.h"

namespace {

using qormtest::StartupTest;

std::string lookup(StrIDS id) {
  char buffer[256];
  const char* s = miGetZString(id, buffer, sizeof buffer);
  return s ? s : "(null)";
}

// ---- the key table ----

TEST(StringKeys, TableHoldsTheKeysByIdAndEndsEmpty) {
  EXPECT_STREQ(miZStrings[IDS_REAL_VERSION], "$$$IDS_REAL_VERSION");
  EXPECT_STREQ(miZStrings[IDS_ErrBTRaise], "$$$IDS_ErrBTRaise");
  EXPECT_STREQ(miZStrings[35], "$$$IDS_INDEX_SIZE_ERR");
  EXPECT_STREQ(miZStrings[51], "$$$IDS_INVALID_PARAMETER_ERR");
  EXPECT_STREQ(miZStrings[101], "$$$IDS_UNIX_ABOUT_VERSION");
  EXPECT_STREQ(miZStrings[kStrIDSCount], "");
  // A key listed twice would pass the prefix check, so the set counts the different ones.
  std::set<std::string> distinct;
  for (int i = 0; i < kStrIDSCount; ++i) {
    ASSERT_EQ(std::strncmp(miZStrings[i], "$$$IDS_", 7), 0) << i;
    distinct.insert(miZStrings[i]);
  }
  EXPECT_EQ(distinct.size(), 102u);
}

TEST(StringKeys, TagNameAndIdLookups) {
  EXPECT_STREQ(miGetZStringTagName(IDS_Line), "$$$IDS_Line");
  EXPECT_EQ(miGetZStringTagName(102), nullptr);
  EXPECT_EQ(miGetZStringTagName(-1), nullptr);  // 0xFFFF
  // Names are looked up without the $$$ prefix, and a miss answers kStrIDSCount, which is no valid
  // id but is still the index of the table's end marker.
  EXPECT_EQ(miGetZStringID("IDS_ErrFail"), IDS_ErrFail);
  EXPECT_EQ(miGetZStringID("IDS_UNIX_ABOUT_VERSION"), 101);
  EXPECT_EQ(miGetZStringID("ids_errfail"), kStrIDSCount);  // bytes compared exactly
  EXPECT_EQ(miGetZStringID("$$$IDS_ErrFail"), kStrIDSCount);
  EXPECT_EQ(miGetZStringID(nullptr), kStrIDSCount);
}

// ---- the dictionary ----

uint32_t be32(const unsigned char* p) {
  // Each byte is widened before the shift, since a first byte of 0x80 or more would overflow a
  // signed int at 24 bits. The bytes 0, 0, 1, 2 give 258.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The layout is a 30-byte header with the bucket count n at offset 25, n four-byte bucket ends,
// 102 pairs of four-byte lengths, n two-byte hashes, then the string bytes. Numbers are
// big-endian, and a zero byte closes each part.
TEST(Dictionary, EnglishDictionaryHasTheBinaryLayout) {
  QormResourceEntry* entry = _localFindResource(nullptr, 10001, "ZDCT", nullptr);
  ASSERT_NE(entry, nullptr);
  const unsigned char* d = _RefValue00000005;
  uint32_t size = _localSizeOfResource(nullptr, entry);
  ASSERT_GT(size, 60u);
  EXPECT_EQ(std::memcmp(d, "ZString Binary Format", 21), 0);
  EXPECT_EQ(d[21], 0);
  EXPECT_EQ(d[22], 0x01);
  EXPECT_EQ(d[23], 0x05);
  EXPECT_EQ(d[24], 0);
  uint32_t n = be32(d + 25);
  EXPECT_EQ(d[29], 0);
  ASSERT_GT(n, 0u);
  const unsigned char* ends = d + 30;
  uint32_t previous = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // The ends are running totals of strings, two per entry for key and text. A first bucket with
    // one entry ends at 2, a next one with two entries at 6, and the last end must be 204.
    uint32_t end = be32(ends + 4 * i);
    EXPECT_GT(end, previous) << "bucket " << i << " is empty or out of order";
    EXPECT_EQ(end % 2, 0u);
    previous = end;
  }
  EXPECT_EQ(previous, 2u * 102u);
  const unsigned char* lengths = ends + 4 * n + 1;
  const unsigned char* hashes = lengths + 8 * 102 + 1;
  EXPECT_EQ(lengths[-1], 0);
  EXPECT_EQ(hashes[-1], 0);
  uint32_t lastHash = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t h = (uint32_t{hashes[2 * i]} << 8) | hashes[2 * i + 1];
    if (i > 0) {
      EXPECT_GT(h, lastHash) << "hashes must ascend strictly";
    }
    lastHash = h;
  }
  EXPECT_EQ(hashes[2 * n], 0);
  size_t bytes = 0;
  for (uint32_t i = 0; i < 102; ++i) bytes += be32(lengths + 8 * i) + be32(lengths + 8 * i + 4);
  // With n buckets the strings start at 849 + 6n: 30 for the header, 4n + 1 for the ends, 817 for
  // the lengths and 2n + 1 for the hashes. Adding the string bytes and the closing zero must give
  // the exact resource size.
  EXPECT_EQ(size, static_cast<uint32_t>(hashes + 2 * n + 1 - d) + bytes + 1);
  EXPECT_EQ(d[size - 1], 0);
}

TEST(Dictionary, EmptyDictionaryParsesToNoEntries) {
  QormResourceEntry* entry = _localFindResource(nullptr, 10000, "ZDCT", nullptr);
  ASSERT_NE(entry, nullptr);
  std::vector<host::DictEntry> entries;
  ASSERT_TRUE(host::parseDictionary(_RefValue00000004, _localSizeOfResource(nullptr, entry), &entries));
  EXPECT_TRUE(entries.empty());
}

TEST(Dictionary, RoundTripHoldsEveryKeyAndTheFixedTexts) {
  QormResourceEntry* entry = _localFindResource(nullptr, 10001, "ZDCT", nullptr);
  std::vector<host::DictEntry> entries;
  ASSERT_TRUE(host::parseDictionary(_RefValue00000005, _localSizeOfResource(nullptr, entry), &entries));
  ASSERT_EQ(entries.size(), 102u);
  std::map<std::string, std::string> texts;
  for (auto& e : entries) texts[e.key] = host::text::toUTF8(e.text);
  // Dictionary keys lack the $$$ of the table, hence the + 3. As 102 different keys are found
  // among 102 entries, none is stored twice.
  for (int i = 0; i < kStrIDSCount; ++i) EXPECT_EQ(texts.count(miZStrings[i] + 3), 1u) << miZStrings[i];
  const std::pair<int, const char*> fixed[] = {
      {25, "Fail"},
      {26, "Vellox Error"},
      {27, "Internal Memory Allocation Error."},
      {28, "File Error.."},
      {29, "Unexpected Internal Error Occured."},
      {30, "Unknown error"},
      {31, "Internal error: a function parameter had an incorrect value. "},
      {32, "Unexpected internal error when trying to create a KelDoc. "},
      {33, "File: "},
      {34, "Line %dNUM%"},
      {35, "Index Size Error"},
      {36, "DOM String Size Error"},
      {37, "Hierarchy Request Error"},
      {38, "Wrong Document Error"},
      {39, "Invalid Character Error"},
      {40, "No Data Allowed Error"},
      {41, "No Modification Allowed Error"},
      {42, "Not Found Error"},
      {43, "Not Supported Error"},
      {44, "Inuse Attribute Error"},
      {45, "Invalid State Error"},
      {46, "Syntax Error"},
      {47, "Invalid Modification Error"},
      {48, "Namespace Error"},
      {49, "Invalid Access Error"},
      {50, "Unimplemented Dom Error"},
      {51, "Invalid Parameter Error"},
      {69, "Comment"},
      {97, "Building paragraph blocks"},
      {98, "Placing annotations"},
      {99, "Loading Tags"},
      {100, "Optimizing Tags"},
      {1, "Qorm"},
      {2, "ENU"},
  };
  for (auto& [id, text] : fixed) EXPECT_EQ(texts[miZStrings[id] + 3], text) << id;
}

// ---- the resource functions ----

TEST(ResourceTable, FindFoldsCaseAndTreatsNullAsAny) {
  QormResourceEntry* english = _localFindResource(nullptr, 10001, "ZDCT", nullptr);
  ASSERT_NE(english, nullptr);
  EXPECT_EQ(english->id, 10001u);
  // The type matches in any letter case, and null stands for any type; the id must still match, as
  // the 10002 lookup shows.
  EXPECT_EQ(_localFindResource(nullptr, 10001, "zdct", nullptr), english);
  EXPECT_EQ(_localFindResource(nullptr, 10001, nullptr, nullptr), english);
  EXPECT_EQ(_localFindResource(nullptr, 10001, "ZdCt", ""), english);
  EXPECT_EQ(_localFindResource(nullptr, 10001, "ZDCT", "x"), nullptr);
  EXPECT_EQ(_localFindResource(nullptr, 10001, "ZSTR", nullptr), nullptr);
  EXPECT_EQ(_localFindResource(nullptr, 10002, nullptr, nullptr), nullptr);
  EXPECT_NE(_localFindResource(nullptr, 10000, nullptr, nullptr), nullptr);
  // Loading answers the name of the data symbol, not its bytes, so the bytes have to be reached
  // through the symbol itself.
  EXPECT_STREQ(_localLoadResource(nullptr, english), "_RefValue00000005");
  EXPECT_STREQ(_localLoadResource(nullptr, _localFindResource(nullptr, 10000, nullptr, nullptr)),
               "_RefValue00000004");
  EXPECT_EQ(_localLoadResource(nullptr, nullptr), nullptr);
  EXPECT_EQ(_localSizeOfResource(nullptr, nullptr), 0u);
}

struct EnumLog {
  std::vector<uint32_t> ids;
  // What the callback returns: non-zero goes on to the next resource, 0 stops the listing.
  int32_t answer = 1;
};

int32_t logIds(void*, const char* type, uint32_t id, void* data) {
  EXPECT_STREQ(type, "ZDCT");
  auto* log = static_cast<EnumLog*>(data);
  log->ids.push_back(id);
  return log->answer;
}

TEST(ResourceTable, EnumerationIsCaseSensitiveAndStopsOnZero) {
  EnumLog all;
  EXPECT_EQ(_enumResourcesInType(nullptr, "ZDCT", &logIds, &all), 1);
  EXPECT_EQ(all.ids, (std::vector<uint32_t>{10000, 10001}));

  EnumLog stop;
  stop.answer = 0;
  // A listing cut short still answers 1, since an entry was visited; 0 means that none was.
  EXPECT_EQ(_enumResourcesInType(nullptr, "ZDCT", &logIds, &stop), 1);
  EXPECT_EQ(stop.ids, (std::vector<uint32_t>{10000}));

  EnumLog lower;
  // Unlike finding, listing compares the type exactly and does not take null as a wildcard.
  EXPECT_EQ(_enumResourcesInType(nullptr, "zdct", &logIds, &lower), 0);
  EXPECT_TRUE(lower.ids.empty());
  EXPECT_EQ(_enumResourcesInType(nullptr, nullptr, &logIds, &lower), 0);
  EXPECT_EQ(_enumResourcesInType(nullptr, "ZDCT", nullptr, &lower), 0);
}

TEST(ResourceTable, TheHostReadsThePluginThroughItsOwnHandle) {
  std::u16string text;
  // The host takes the key with its $$$ here and bare in the language tests, where IDS_LANGUAGE is
  // asked for.
  ASSERT_TRUE(host::dictionaryText(qormtest::selfHandle(), "$$$IDS_ErrMemory", &text));
  EXPECT_EQ(text, u"Internal Memory Allocation Error.");
  EXPECT_FALSE(host::dictionaryText(qormtest::selfHandle(), "IDS_NoSuchKey", &text));
}

// ---- lookups ----

class Lookups : public StartupTest {};

TEST_F(Lookups, KnownIdsGiveTheirTextsInTheBuffer) {
  EXPECT_EQ(lookup(IDS_ErrFail), "Fail");
  EXPECT_EQ(lookup(IDS_INVALID_ACCESS_ERR), "Invalid Access Error");
  // Five bytes hold four characters and the terminating zero, so the text is cut to Inte.
  char small[5];
  EXPECT_EQ(miGetZString(IDS_ErrMemory, small, sizeof small), small);
  EXPECT_STREQ(small, "Inte");
  char buffer[64];
  EXPECT_EQ(mdGetString(IDS_Line, buffer, sizeof buffer), buffer);
  EXPECT_STREQ(buffer, "Line %dNUM%");
}

TEST_F(Lookups, OutOfRangeIdsGiveNullAndAnEmptyBuffer) {
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(miGetZString(102, buffer, sizeof buffer), nullptr);
  EXPECT_EQ(buffer[0], '\0');
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(miGetZString(-1, buffer, sizeof buffer), nullptr);
  EXPECT_EQ(buffer[0], '\0');

  // An id out of range leaves the host text exactly as it was.
  BTText* text = host::text::make(u"keep");
  // The count of host lookups must not move: both bad ids and the null text are turned away before
  // the host is called.
  long calls = host::callCount("VellViewUserInterface", 536);
  miGetZStringEx(static_cast<StrIDS>(0x8000), text);
  miGetZStringEx(102, text);
  miGetZStringEx(IDS_ErrFail, nullptr);
  EXPECT_EQ(host::text::units(text), u"keep");
  EXPECT_EQ(host::callCount("VellViewUserInterface", 536), calls);
  miGetZStringEx(IDS_ErrFail, text);
  EXPECT_EQ(host::text::units(text), u"Fail");
  host::text::destroy(text);
}

TEST_F(Lookups, BTTextOfAMissingTextIsEmptyNotGarbage) {
  BTText* text = host::text::make(u"old");
  // Here a bad id empties the text, whereas miGetZStringEx leaves it alone.
  miGetBTText(102, text);
  EXPECT_EQ(host::text::units(text), u"");
  miGetBTText(IDS_ErrFile, text);
  EXPECT_EQ(host::text::units(text), u"File Error..");
  miGetBTText(IDS_ErrFile, nullptr);
  host::text::destroy(text);
}

TEST_F(Lookups, MissingSuiteGivesEmptyText) {
  // The suite can be lacking in two ways: no means of asking for it, or the suite itself not
  // offered. Neither failure is remembered, so the lookup works once both are back.
  host::setSuiteAccessAvailable(false);
  char buffer[32];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(miGetZString(IDS_ErrFail, buffer, sizeof buffer), nullptr);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_FALSE(ZStringSuiteHeld());

  host::setSuiteAccessAvailable(true);
  host::setStringSuiteAvailable(false);
  EXPECT_EQ(lookup(IDS_ErrFail), "(null)");
  host::setStringSuiteAvailable(true);
  EXPECT_EQ(lookup(IDS_ErrFail), "Fail");
  EXPECT_TRUE(ZStringSuiteHeld());
}

TEST_F(Lookups, MissingUserInterfaceTableGivesEmptyTextAndNoCall) {
  gVellViewUserInterfaceHFT = nullptr;
  EXPECT_EQ(lookup(IDS_ErrFail), "(null)");
  BTText* text = host::text::make(u"x");
  miGetZStringEx(IDS_ErrFail, text);
  // The id is valid, so the text is emptied and not kept as it is for an id out of range.
  EXPECT_EQ(host::text::units(text), u"");
  host::text::destroy(text);
  miAddZString("a", "b");  // nothing to call
  EXPECT_TRUE(host::addedStrings().empty());
}

TEST_F(Lookups, AddStringGoesToTheHost) {
  miAddZString("$$$IDS_X", "text");
  ASSERT_EQ(host::addedStrings().size(), 1u);
  EXPECT_EQ(host::addedStrings()[0].first, "$$$IDS_X");
}

TEST_F(Lookups, SuiteIsAcquiredOnceAndReleasedAtTheEnd) {
  lookup(IDS_ErrFail);
  lookup(IDS_ErrFile);
  EXPECT_EQ(host::stringSuiteAcquires(), 1);
  ReleaseZStringSuites();
  EXPECT_EQ(host::stringSuiteReleases(), 1);
  EXPECT_FALSE(ZStringSuiteHeld());
  // A second release finds nothing held and must not reach the host.
  ReleaseZStringSuites();
  EXPECT_EQ(host::stringSuiteReleases(), 1);
}

TEST_F(Lookups, FilterPreferenceIsReadOnce) {
  lookup(IDS_ErrFail);
  long reads = host::callCount("VellView", 363);
  // The first lookup reads the preference and later ones reuse the answer, while BTExtra 141 is
  // called three times for the three lookups.
  EXPECT_GE(reads, 1);
  lookup(IDS_ErrFile);
  lookup(IDS_ErrMemory);
  EXPECT_EQ(host::callCount("VellView", 363), reads);
  EXPECT_EQ(host::callCount("BTExtra", 141), 3);
}

TEST_F(Lookups, ContextIsRestoredAfterALookup) {
  int sentinel;
  // The address of a local is a context nothing else sets, so finding it again proves the restore.
  host::setCurrentResourceContext(&sentinel);
  EXPECT_EQ(lookup(IDS_ErrFail), "Fail");
  EXPECT_EQ(host::currentResourceContext(), &sentinel);
}

TEST_F(Lookups, ARaiseInTheLookupRestoresTheContextFreesTheTextAndTravelsOn) {
  int sentinel;
  host::setCurrentResourceContext(&sentinel);
  long texts = host::liveTexts();
  // Counts the host text that miGetZString makes for itself, which has to be destroyed on the way
  // out although the raise travels on to the caller.
  host::injectRaise("VellViewUserInterface", 536, 0x4242);
  char buffer[32];
  std::memset(buffer, 'x', sizeof buffer);
  int depth = host::frameDepth();
  auto r = inClientFrame([&] { miGetZString(IDS_ErrFail, buffer, sizeof buffer); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, 0x4242);
  EXPECT_EQ(host::frameDepth(), depth);
  EXPECT_EQ(host::currentResourceContext(), &sentinel);
  EXPECT_EQ(host::liveTexts(), texts);
  EXPECT_EQ(buffer[0], '\0');

  BTText* text = host::text::make();
  host::injectRaise("VellViewUserInterface", 536, 0x4343);
  r = inClientFrame([&] { miGetZStringEx(IDS_ErrFail, text); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, 0x4343);
  EXPECT_EQ(host::currentResourceContext(), &sentinel);
  host::text::destroy(text);
}

// ---- the language choice ----

struct LanguageCase {
  const char* name;
  const char* pref;  // three letters packed, "" for 0
  const char* env;   // nullptr: unset
  bool loads;
};

void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

class LanguageChoice : public StartupTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(LanguageChoice, ChoosesTheLibraryOrThePlugin) {
  const LanguageCase& c = GetParam();
  // A preference of 0 hands the choice to the environment; in the cases with a preference set,
  // VELL_LANG has no say.
  if (c.pref[0]) host::setPrefInt("HXPrivate", "UnixLanguageStartup", host::packLanguage(c.pref));
  if (c.env) setenv("VELL_LANG", c.env, 1);
  EXPECT_TRUE(mdCommonInit());
  unsetenv("VELL_LANG");
  ASSERT_NE(mdGetLocaleDependentResourceHandle(), nullptr);
  if (c.loads) {
    EXPECT_NE(gResourceHandle, gHandle);
    std::u16string language;
    // The loaded library is known by its own IDS_LANGUAGE text; DEU is the one language these
    // cases load.
    ASSERT_TRUE(host::dictionaryText(gResourceHandle, "IDS_LANGUAGE", &language));
    EXPECT_EQ(language, u"DEU");
  } else {
    EXPECT_EQ(gResourceHandle, gHandle);
  }
}

// An unlisted preference such as XYZ stays with the plugin even when VELL_LANG is DEU. Environment
// values with a slash, in lower case or too long are refused, and a well-formed one such as ITA
// still falls back when its library is not there.
INSTANTIATE_TEST_SUITE_P(
    Table, LanguageChoice,
    ::testing::Values(LanguageCase{"NoPreferenceNoEnvironment", "", nullptr, false},
                      LanguageCase{"PreferenceEnglish", "ENU", nullptr, false},
                      LanguageCase{"PreferenceGerman", "DEU", nullptr, true},
                      LanguageCase{"PreferenceGermanBeatsEnvironment", "DEU", "ENU", true},
                      LanguageCase{"UnlistedPreferenceIgnoresEnvironment", "XYZ", "DEU", false},
                      LanguageCase{"PreferenceWithoutLibrary", "FRA", nullptr, false},
                      LanguageCase{"EnvironmentGerman", "", "DEU", true},
                      LanguageCase{"EnvironmentEnglish", "", "ENU", false},
                      LanguageCase{"EnvironmentWithoutLibrary", "", "ITA", false},
                      LanguageCase{"EnvironmentWithSlashRefused", "", "../Qorm.DEU", false},
                      LanguageCase{"EnvironmentAbsolutePathRefused", "", "/tmp/DEU", false},
                      LanguageCase{"EnvironmentLowerCaseRefused", "", "deu", false},
                      LanguageCase{"EnvironmentLongRefused", "", "DEUDEUDEUDEUDEUDEUDEUDEUDEUDEUDEUDEUDEUDEUDEUDEUDEUDEUDEUDEUDEU",
                                   false}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

TEST_F(Lookups, GermanTextsComeFromTheLanguageLibrary) {
  setenv("VELL_LANG", "DEU", 1);
  mdCommonInit();
  unsetenv("VELL_LANG");
  ASSERT_NE(gResourceHandle, gHandle);
  const auto before = host::currentResourceContext();
  // The literal in the next check is split after \xDF, because the following e is a hex digit and
  // would be read as part of the escape.
  EXPECT_EQ(lookup(IDS_ErrFail), "Fehler");
  // The user-interface encoding is Windows 1252.
  EXPECT_EQ(lookup(IDS_INDEX_SIZE_ERR), "Indexgr\xF6\xDF" "enfehler");
  // A key the language library lacks stays empty.
  EXPECT_EQ(lookup(IDS_ErrFile), "(null)");
  // The context goes back to the one before each look-up.
  EXPECT_EQ(host::currentResourceContext(), before);
}

}  // namespace
