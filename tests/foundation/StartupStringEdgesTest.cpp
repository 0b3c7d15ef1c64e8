// Edges of the string-key lookups and of the language choice: buffers too
// small for any text, and preference words that pack no known language.
#include <cstdlib>
#include <cstring>

#include "StartupSupport.h"
#include "foundation/miZStrings.h"

namespace {

class StringEdges : public qormtest::StartupTest {};

TEST_F(StringEdges, BuffersTooSmallForAnyText) {
  const struct {
    int32_t size;
    bool firstByteCleared;  // a buffer of at least one byte always ends up a string
  } cases[] = {{-5, false}, {0, false}, {1, true}};
  for (const auto& c : cases) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(miGetZString(IDS_ErrFail, buffer, c.size), nullptr) << c.size;
    EXPECT_EQ(buffer[0], c.firstByteCleared ? '\0' : 'x') << c.size;
    for (size_t i = 1; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'x') << c.size << " byte " << i;
  }
  // Null buffers are looked up without being written.
  EXPECT_EQ(miGetZString(IDS_ErrFail, nullptr, 16), nullptr);
  char two[2];
  EXPECT_EQ(mdGetString(IDS_ErrFail, two, sizeof two), two);
  EXPECT_STREQ(two, "F");
}

TEST_F(StringEdges, PreferenceWordsWithoutAKnownLanguageIgnoreTheEnvironment) {
  const struct {
    const char* name;
    int32_t pref;
    bool loads;
  } cases[] = {
      {"GermanPacked", host::packLanguage("DEU"), true},
      {"GermanWithAHighByte", 0x01000000 | host::packLanguage("DEU"), false},
      {"AllBitsSet", -1, false},
      {"OneLetter", 'D', false},
      {"GermanShiftedUp", host::packLanguage("DEU") << 8, false},
  };
  for (const auto& c : cases) {
    host::setPrefInt("HXPrivate", "UnixLanguageStartup", c.pref);
    setenv("VELL_LANG", "DEU", 1);
    EXPECT_TRUE(mdCommonInit());
    unsetenv("VELL_LANG");
    EXPECT_EQ(gResourceHandle != gHandle, c.loads) << c.name;
    EXPECT_NE(gResourceHandle, nullptr) << c.name;
  }
  gResourceHandle = gHandle;
}

}  // namespace
