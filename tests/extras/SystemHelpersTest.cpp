// System helpers that need no display: alerts, button texts, resources by
// name, loopback network probes, numbers, locale conversions and checks.
#include <arpa/inet.h>
#include <dirent.h>
#include <glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

#include "ExtrasTestSupport.h"
#include "extras/mdUtils.h"
#include "host/qlb/QlbTest.h"
#include "host/ui/HostUi.h"
#include "hft/VellSupport.h"

namespace {

class SystemHelpers : public qormtest::ExtrasTest {
 protected:
  // ResourcesByHashedName registers resources under the address of a local variable, which is gone
  // once the test returns. Clearing the registrations and putting the handle back keeps that
  // address out of later tests.
  void TearDown() override {
    qlb::reset();
    gResourceHandle = gHandle;
    ExtrasTest::TearDown();
  }
};

TEST_F(SystemHelpers, AlertButtonSetsAndAnswers) {
  // The row is the button set and the column the button pressed, 1 to 3. In set 3 the answers for
  // Yes, No and Cancel are 4, 3 and 2, so an answer names a meaning, not a position. Set 0 has a
  // single button and answers 1 whatever was pressed; set 4 shows no buttons and answers 0.
  const int kAnswers[5][3] = {{1, 1, 1}, {1, 2, 2}, {4, 3, 3}, {4, 3, 2}, {0, 0, 0}};
  const char* kLabels[5][3] = {{"OK", nullptr, nullptr},
                               {"OK", "Cancel", nullptr},
                               {"Yes", "No", nullptr},
                               {"Yes", "No", "Cancel"},
                               {nullptr, nullptr, nullptr}};
  for (int set = 0; set < 5; ++set) {
    for (int pressed = 1; pressed <= 3; ++pressed) {
      host::ui::scriptAlertButton(pressed);
      EXPECT_EQ(mdAlertStr(nullptr, 0, set, "n=%d", set), kAnswers[set][pressed - 1]) << set << " " << pressed;
      const host::ui::Alert& a = host::ui::alerts().back();
      EXPECT_EQ(a.text, "n=" + std::to_string(set));
      EXPECT_EQ(a.beep, 1);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.shown[i], kLabels[set][i] != nullptr);
        if (kLabels[set][i]) {
          EXPECT_EQ(a.labels[i], kLabels[set][i]);
        }
      }
    }
  }
  // Each pair is the icon asked for and the icon the host shows; 4 and -1 both end as 0.
  const int kIcons[][2] = {{0, 1}, {1, 3}, {2, 2}, {3, 3}, {4, 0}, {-1, 0}};
  for (const auto& i : kIcons) {
    mdAlertText(nullptr, i[0], 0, "icon");
    EXPECT_EQ(host::ui::alerts().back().icon, i[1]);
  }
  // A long text is cut within the buffer, never overrun.
  std::string big(5000, 'L');
  mdAlertStr(nullptr, 0, 0, "%s", big.c_str());
  EXPECT_EQ(host::ui::alerts().back().text, std::string(2049, 'L'));
  // From a string key: its text is the format.
  host::plantUIString("IDS_ErrFail", "Failed %d times");
  host::ui::scriptAlertButton(2);
  // The scripted press of button 2 holds for both calls: it means No in set 3 and Cancel in set 1.
  EXPECT_EQ(mdAlert(0, 3, IDS_ErrFail, 3), kMdAnswerNo);
  EXPECT_EQ(host::ui::alerts().back().text, "Failed 3 times");
  EXPECT_EQ(mdAlertEx(nullptr, 0, 1, IDS_ErrFail, 1), kMdAnswerCancel);
}

TEST_F(SystemHelpers, ButtonStringsLoseTheirMarkers) {
  // A single & is dropped, a doubled one becomes one &, and one at the very end disappears.
  const struct {
    const char* text;
    const char* want;
  } rows[] = {{"&Yes", "Yes"}, {"Save &As", "Save As"}, {"Fish && Chips", "Fish & Chips"}, {"end&", "end"}};
  // The key's text comes in the user-interface encoding: é is one byte, which
  // is no character in a UTF-8 locale and ends the text there.
  const char* accented[] = {"caf\xe9 x", "caf"};
  // Advances with the locale loop: the first expected text belongs to "C", where the byte \xe9 is
  // kept, and the second to "C.UTF-8".
  int which = 0;
  for (const char* locale : {"C", "C.UTF-8"}) {
    ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
    for (const auto& r : rows) {
      host::plantUIString("IDS_ErrFail", r.text);
      char buffer[64];
      EXPECT_STREQ(mdGetButtonString(IDS_ErrFail, buffer, sizeof buffer), r.want) << locale << " " << r.text;
    }
    host::plantUIString("IDS_ErrFail", "caf\xc3\xa9 &x");
    char buffer[64];
    EXPECT_STREQ(mdGetButtonString(IDS_ErrFail, buffer, sizeof buffer), accented[which++]) << locale;
  }
  // The locale belongs to the whole process, so later tests would otherwise run under the last one
  // set.
  std::setlocale(LC_CTYPE, "C");
  // Before the window exists the labels are the defaults.
  EXPECT_STREQ(GetButtonString(0), "OK");
  EXPECT_STREQ(GetButtonString(3), "No");
  EXPECT_EQ(GetButtonString(4), nullptr);
}

TEST_F(SystemHelpers, ResourcesByHashedName) {
  int token = 0;
  mdSetLocaleDependentResourceHandle(&token);
  GString* g = g_string_new("logo.PNG");
  // A resource is found by GLib's hash of its full name, suffix included, together with a type
  // such as "PNGI".
  uint32_t id = g_string_hash(g);
  g_string_free(g, TRUE);
  const char bytes[] = "\x89PNG image bytes";
  // The minus 1 leaves out the literal's terminator, so the size checked below is that of the
  // image bytes alone.
  qlb::registerResource(&token, id, "PNGI", bytes, sizeof bytes - 1);
  unsigned long size = 0;
  void* data = mdGetDataFromName("logo.PNG", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, sizeof bytes - 1);
  EXPECT_EQ(std::memcmp(data, bytes, size), 0);
  // The data belongs to the caller, who gives it back with VSFree.
  VSFree(data);
  long finds = qlb::findCalls();
  EXPECT_EQ(mdGetDataFromName("x.bmp", &size), nullptr);
  EXPECT_EQ(mdGetDataFromName("png", &size), nullptr);  // shorter than the suffix
  // Both names were turned away by their suffix, before any lookup. "other.bundle" gets past that
  // check and fails only in the lookup, which is why the count then rises by one.
  EXPECT_EQ(qlb::findCalls(), finds);
  EXPECT_EQ(mdGetDataFromName("other.bundle", &size), nullptr);
  EXPECT_EQ(qlb::findCalls(), finds + 1);

  // The icon stream loads on its first read and reads in chunks.
  HostStream* s = mdGetIconDataFromName("logo.PNG");
  ASSERT_NE(s, nullptr);
  std::string got;
  char chunk[5];
  int32_t n = 0;
  // Reading and closing both happen inside a client frame. The 16 bytes arrive as 5, 5, 5 and 1,
  // and the next read returns 0 and ends the loop.
  inClientFrame([&] {
    while ((n = VSStmRead(chunk, 1, sizeof chunk, s)) > 0) got.append(chunk, static_cast<size_t>(n));
    VSStmClose(s);
  });
  EXPECT_EQ(got, std::string(bytes, sizeof bytes - 1));
  // Although loading is deferred, a missing resource is already reported here and not at the first
  // read.
  EXPECT_EQ(mdGetIconDataFromName("missing.png"), nullptr);

  // Bytes past ASCII hash as GLib hashes them.
  g = g_string_new("l\xc3\xb6go.Png");
  // The mixed-case suffix .Png leads to the same "PNGI" type as .PNG, while the hash is taken from
  // the name as spelled.
  uint32_t wideId = g_string_hash(g);
  g_string_free(g, TRUE);
  qlb::registerResource(&token, wideId, "PNGI", bytes, sizeof bytes - 1);
  data = mdGetDataFromName("l\xc3\xb6go.Png", &size);
  ASSERT_NE(data, nullptr);
  VSFree(data);
  HostStream* unread = mdGetIconDataFromName("logo.PNG");
  inClientFrame([&] { VSStmClose(unread); });  // destroyed without a read
}

TEST_F(SystemHelpers, NumbersAndBytes) {
  // With a comma as the host's decimal point, mdAtof must still read "2.5" as 2.5.
  host::ui::setDecimalPoint(',');
  EXPECT_EQ(mdAtof("2.5"), 2.5);
  EXPECT_EQ(mdAtof("-0.125e2"), -12.5);
  EXPECT_EQ(mdAtof(nullptr), 0.0);
  for (const char* t : {"  1e3", "+.5", "0x1p4", "-inf", "12,5", "abc", "1e400", ""})
    EXPECT_EQ(mdAtof(t), g_ascii_strtod(t, nullptr)) << t;  // as GLib reads numbers in the C locale
  const char from[] = "abcde";
  char to[6] = "VWXYZ";
  // Bytes are swapped in pairs: "ab" becomes "ba" and "cd" becomes "dc". The odd fifth byte is not
  // copied, so Z stays.
  mdSwab(from, to, 5);
  EXPECT_STREQ(to, "badcZ");
  EXPECT_EQ(mdStricmp("abc", "ABD"), -1);
  EXPECT_EQ(mdStricmp("ab", "a"), 1);
  EXPECT_EQ(mdStricmp("a", "ab"), -1);
  EXPECT_EQ(mdStricmp("ABC", "abc"), 0);
  // As a signed byte \xe9 is -23, which sorts below 'a' at 97.
  EXPECT_EQ(mdStricmp("\xe9", "a"), -1);  // compared as signed bytes
  EXPECT_EQ(mdGetSystemScrollWidth(), 15);
  MdHighlightColor c{};
  EXPECT_TRUE(mdGetSystemHighlightColor(&c, true));
  EXPECT_EQ(c.space, 1);
  EXPECT_EQ(c.components[0], kBTFixedOne);
  EXPECT_EQ(c.components[3], 0);
  mdGetSystemHighlightColor(&c, false);
  EXPECT_EQ(c.components[2], 0);
  EXPECT_EQ(mdGetBitmap("x"), nullptr);
  EXPECT_EQ(mdGetIconDataFromID(3), nullptr);
}

TEST_F(SystemHelpers, CommandLineSafety) {
  // A plain space passes, but tab, newline and carriage return do not. Bytes past ASCII pass when
  // they form valid UTF-8.
  const struct {
    const char* text;
    bool safe;
  } rows[] = {{"report 12.pdf", true}, {"a;b", false},   {"a`b`", false},  {"$HOME", false}, {"a>b", false},
              {"a<b", false},          {"a|b", false},   {"it's", false},  {"{x}", false},   {"*.pdf", false},
              {"what?", false},        {"a&b", false},   {"a\nb", false},  {"a\rb", false},  {"\"q\"", false},
              {"a\\b", false},         {"a\tb", false},  {"a\x7f", false}, {"\xff\xfe", false},
              {"caf\xc3\xa9", true}};
  for (const auto& r : rows) EXPECT_EQ(mdIsCommandLineSafe(r.text), r.safe) << r.text;
  EXPECT_FALSE(mdIsCommandLineSafe(nullptr));
  // Well-formed UTF-8 as GLib judges it: every lead byte and the edges of
  // each second byte's range.
  const char* texts[] = {"\xc2\x80",         "\xc1\xbf",         "\xdf\xbf",         "\xe0\xa0\x80",     "\xe0\x9f\xbf",
                         "\xed\x9f\xbf",     "\xed\xa0\x80",     "\xef\xbf\xbf",     "\xf0\x90\x80\x80", "\xf0\x8f\xbf\xbf",
                         "\xf4\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xe2\x82",         "\xe2\x82\xac",
                         "\x80",             "a\xc3",            "\xc3\xa9\xc3",     "\xf0\x9f\x98\x80", "\xf8\x88\x80\x80\x80"};
  // None of these texts holds a refused ASCII character, so UTF-8 validity alone decides. For
  // example, \xc1\xbf is an overlong form, \xed\xa0\x80 a surrogate, and \xf4\x90\x80\x80 lies
  // above U+10FFFF.
  for (const char* t : texts) EXPECT_EQ(mdIsCommandLineSafe(t), g_utf8_validate(t, -1, nullptr) != 0) << t;
}

// Runs twice: as is, and with CHARSET=ISO-8859-1 in its environment.
TEST_F(SystemHelpers, LocaleConversions) {
  // GLib takes the locale's character set from CHARSET when it is set, so the expected bytes
  // depend on the run.
  const char* charset = std::getenv("CHARSET");
  const bool latin1 = charset && std::strcmp(charset, "ISO-8859-1") == 0;
  char* out = unix_locale_from_utf8("caf\xc3\xa9");
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, latin1 ? "caf\xe9" : "caf\xc3\xa9");
  char* back = unix_locale_to_utf8(out);
  EXPECT_STREQ(back, "caf\xc3\xa9");
  VSFree(out);
  VSFree(back);
  // What cannot be converted comes back as a plain copy.
  char* bad = unix_locale_to_utf8("\xff\xfe");
  // In ISO-8859-1 every byte is a character, so \xff\xfe converts normally there and the plain
  // copy appears only in the other run.
  if (!latin1) {
    EXPECT_STREQ(bad, "\xff\xfe");
  }
  VSFree(bad);
  EXPECT_EQ(unix_locale_from_utf8(nullptr), nullptr);
}

// Counts the entries of /proc/self/fd. That includes "." and ".." and the descriptor opendir
// itself holds, so only the difference between two calls is meaningful.
long openDescriptors() {
  long n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

TEST_F(SystemHelpers, LoopbackNetworkOnly) {
  char address[16] = "junk";
  EXPECT_TRUE(mdNetworkResolveHostname("localhost", address, 5));
  EXPECT_STREQ(address, "127.0.0.1");
  std::strcpy(address, "junk");
  EXPECT_FALSE(mdNetworkResolveHostname("", address, 5));
  // A failed lookup empties the buffer, so the old "junk" cannot be taken for an address.
  EXPECT_STREQ(address, "");

  // Taken before the listener is opened, so that the comparison at the end covers the listener and
  // the probes alike.
  long before = openDescriptors();
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port. getsockname then reports it in network byte order,
  // the order mdNetworkCanConnect takes, as the htons(80) calls below show.
  a.sin_port = 0;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  // No accept is needed: the system completes the connection from the listen backlog.
  EXPECT_TRUE(mdNetworkCanConnect("127.0.0.1", a.sin_port, 2000));
  ::close(listener);
  EXPECT_FALSE(mdNetworkCanConnect("127.0.0.1", a.sin_port, 2000));  // closed now
  EXPECT_FALSE(mdNetworkCanConnect("127.0.0.300", htons(80), 100));
  EXPECT_FALSE(mdNetworkCanConnect(nullptr, htons(80), 100));
  // The probe leaves no descriptor open, whether it connected, was refused or was given an
  // unusable address.
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
