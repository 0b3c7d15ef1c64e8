/*
 * Supplies the platform side of alerts, named resources, IPv4 network checks, number reading and
 * text conversion. Formatted alerts run through mdAlertDoIt into mdAlertText, which shows the
 * buttons and turns the pressed position into an answer. An icon stream holds just a name until
 * its first read, which fetches the bytes through mdGetDataFromName. A host lookup runs on a
 * detached thread that shares its result record with the waiting caller. Button labels, the C
 * locale and the GLib functions are obtained on first use and then kept for the process.
 */
#include "extras/mdUtils.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <locale.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "QlbResource.h"
#include "foundation/HostFrame.h"
#include "foundation/miZStrings.h"
#include "hft/Unix.h"
#include "hft/VellSupport.h"
#include "hft/VellView.h"

// While this is null, GetButtonString uses its built-in labels.
void* rootWidget = nullptr;

namespace {

struct ButtonLabel {
  const char* resource;
  const char* fallback;
};
// The order is the index that GetButtonString takes: 0 OK, 1 Cancel, 2 Yes, 3 No. mdAlertText
// relies on it.
constexpr ButtonLabel kButtons[4] = {
    {"hxOKButton", "OK"}, {"hxCancelButton", "Cancel"}, {"hxYesButton", "Yes"}, {"hxNoButton", "No"}};
const char* sButtonCache[4];

// Serves both the format and the finished text, and has to fit the uint16_t size that mdGetString
// takes.
constexpr size_t kAlertBuffer = 2050;

int hostIcon(int icon) {
  switch (icon) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 2;
    case 3: return 3;
    default: return 0;
  }
}

}  // namespace

const char* GetButtonString(int index) {
  if (index < 0 || index > 3) return nullptr;
  if (!sButtonCache[index]) {
    const ButtonLabel& b = kButtons[index];
    const char* label = rootWidget && gUnixHFT ? UnixGetResourceString(rootWidget, b.resource, b.fallback) : nullptr;
    // The fallback is cached as well, so rootWidget has to be set before the first request for a
    // label if the resource's label is wanted.
    sButtonCache[index] = label ? label : b.fallback;
  }
  return sButtonCache[index];
}

int mdGetSystemScrollWidth() { return 15; }

bool mdGetSystemHighlightColor(MdHighlightColor* color, bool flag) {
  // A null colour is answered with true as well, and nothing is written.
  if (!color) return true;
  color->space = 1;
  for (int i = 0; i < 3; ++i) color->components[i] = flag ? kBTFixedOne : 0;
  color->components[3] = 0;
  return true;
}

// The lookups answer null for every argument and the other functions here do nothing, so callers
// have to manage without an image and cannot count on mdAssert to stop them.
void* mdGetBitmap(const char*) { return nullptr; }
void* mdGetIconBundle(const char*) { return nullptr; }
void* mdGetBitmapSize(const char*) { return nullptr; }
void* mdGetIconDataFromID(long) { return nullptr; }
void mdReleaseBitmap(void*) {}
void mdReleaseIconBundle(void*) {}
void mdFillWindowRect(void*, const void*) {}
void mdAssert(bool) {}

// ---- alerts ----

int mdAlertText(void*, int icon, int buttonSet, const char* text) {
  // Labels fill up from the left, and an unused place stays null. The pressed position counts from
  // 1 in this same order, so the two switches have to be changed together.
  const char* labels[3] = {nullptr, nullptr, nullptr};
  switch (buttonSet) {
    case 0: labels[0] = GetButtonString(0); break;
    case 1: labels[0] = GetButtonString(0); labels[1] = GetButtonString(1); break;
    case 2: labels[0] = GetButtonString(2); labels[1] = GetButtonString(3); break;
    case 3: labels[0] = GetButtonString(2); labels[1] = GetButtonString(3); labels[2] = GetButtonString(1); break;
    default: break;
  }
  int pressed = VellViewAlertWithButtons(hostIcon(icon), text ? text : "", labels[0], labels[1], labels[2], 1);
  switch (buttonSet) {
    case 0: return kMdAnswerOK;
    case 1: return pressed == 1 ? kMdAnswerOK : kMdAnswerCancel;
    case 2: return pressed == 1 ? kMdAnswerYes : kMdAnswerNo;
    // With Yes, No and Cancel shown, position 1 is Yes and 2 is No; every other value, including
    // one that names no button, counts as Cancel.
    case 3: return pressed == 1 ? kMdAnswerYes : pressed == 2 ? kMdAnswerNo : kMdAnswerCancel;
    default: return 0;
  }
}

int mdAlertDoIt(void* context, int icon, int buttonSet, const char* format, va_list args) {
  char text[kAlertBuffer];
  text[0] = '\0';
  if (format) {
    va_list copy;
    // Formatting uses up an argument list, so it works on a copy and the caller's list stays
    // usable.
    va_copy(copy, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(text, sizeof text, format, copy);  // cut, never overrun
#pragma GCC diagnostic pop
    va_end(copy);
  }
  return mdAlertText(context, icon, buttonSet, text);
}

namespace {
// The text stored under the key is itself the format, so its conversions have to agree with the
// arguments that the caller passes.
int alertFromKey(void* context, int icon, int buttonSet, StrIDS key, va_list args) {
  char format[kAlertBuffer];
  mdGetString(key, format, static_cast<uint16_t>(sizeof format));
  return mdAlertDoIt(context, icon, buttonSet, format, args);
}
}  // namespace

int mdAlert(int icon, int buttonSet, StrIDS stringKey, ...) {
  va_list args;
  va_start(args, stringKey);
  int answer = alertFromKey(nullptr, icon, buttonSet, stringKey, args);
  va_end(args);
  return answer;
}

int mdAlertEx(void* context, int icon, int buttonSet, StrIDS stringKey, ...) {
  va_list args;
  va_start(args, stringKey);
  int answer = alertFromKey(context, icon, buttonSet, stringKey, args);
  va_end(args);
  return answer;
}

int mdAlertStr(void* context, int icon, int buttonSet, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int answer = mdAlertDoIt(context, icon, buttonSet, format, args);
  va_end(args);
  return answer;
}

char* mdGetButtonString(StrIDS stringKey, char* buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  // The length parameter has 16 bits: without the cap a size of 65536 would turn into 0.
  mdGetString(stringKey, buffer, static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size));
  const bool multibyte = MB_CUR_MAX > 1;
  // The text is rewritten in place. "&Save" becomes "Save" and "A&&B" becomes "A&B", so out never
  // gets ahead of in.
  char* out = buffer;
  const char* in = buffer;
  while (*in) {
    int len = 1;
    // In a multibyte locale whole characters are stepped over, so '&' is looked for only where a
    // character starts.
    if (multibyte) {
      len = std::mblen(in, 5);
      if (len <= 0) break;  // no character: the text ends here
    }
    if (len == 1 && *in == '&') {
      ++in;  // a lone marker goes; "&&" leaves one "&"
      // A marker at the very end has nothing to mark and is dropped.
      if (!*in) break;
      if (multibyte) {
        len = std::mblen(in, 5);
        if (len <= 0) break;
      }
    }
    // Source and target overlap once a marker has been removed, which memcpy does not allow.
    std::memmove(out, in, static_cast<size_t>(len));
    out += len;
    in += len;
  }
  *out = '\0';
  // Puts mblen's internal shift state back to its start for the next user.
  std::mblen(nullptr, 0);
  return buffer;
}

// ---- resources by name ----

namespace {

bool asciiEqualNoCase(const char* a, const char* b) {
  // Folds just A to Z, so the process's locale has no influence on how resource names are matched.
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
  for (;; ++a, ++b) {
    unsigned char x = lower(static_cast<unsigned char>(*a)), y = lower(static_cast<unsigned char>(*b));
    if (x != y) return false;
    if (!x) return true;
  }
}

// The ending of the name, in either case, selects the resource type. Any other ending, or a null
// name, gives null, and findByName then finds nothing.
const char* resourceType(const char* name) {
  size_t n = name ? std::strlen(name) : 0;
  auto endsWith = [&](const char* suffix) {
    size_t s = std::strlen(suffix);
    return n >= s && asciiEqualNoCase(name + n - s, suffix);
  };
  if (endsWith(".png")) return "PNGI";
  if (endsWith(".bundle")) return "BNDL";
  return nullptr;
}

// GLib's string hash (h * 31 + byte, over the bytes as chars), which names
// the resources.
uint32_t nameHash(const char* name) {
  uint32_t h = 0;
  // h * 31 is written as (h << 5) - h, modulo 2^32: "ab" gives 97 * 31 + 98 = 3105. Bytes are
  // added as signed where char is signed, so 0xE9 subtracts 23; adding it unsigned would produce
  // another resource id.
  for (const char* p = name; *p; ++p) h = (h << 5) - h + static_cast<uint32_t>(static_cast<int>(*p));
  return h;
}

void* findByName(const char* name) {
  const char* type = resourceType(name);
  if (!type) return nullptr;
  return QlbFindResource(mdGetLocaleDependentResourceHandle(), nameHash(name), type);
}

// The client record of an icon stream.
struct IconStream {
  char* name;        // host copy
  HostStream* data;  // the memory stream, once opened
  void* bytes;       // host copy of the resource
};

uint32_t FileIconStmReadProc(void* buffer, uint32_t count, void* client) {
  IconStream* s = static_cast<IconStream*>(client);
  if (!s || !buffer) return 0;
  // The resource is loaded on the first read, so a stream that is never read costs only its name.
  // A failed load reads as 0 bytes.
  if (!s->data) {
    unsigned long size = 0;
    s->bytes = mdGetDataFromName(s->name, &size);
    if (!s->bytes) return 0;
    HostStream* stm = nullptr;
    const char* bytes = static_cast<const char*>(s->bytes);
    if (!inHostFrame([&] { stm = VSStmOpenMemory(bytes, static_cast<int32_t>(size)); }) || !stm) return 0;
    s->data = stm;
  }
  int32_t got = 0;
  HostStream* stm = s->data;
  // The host's read takes a signed count, so larger requests are capped and come back as a short
  // read.
  const int32_t want = static_cast<int32_t>(count > INT32_MAX ? INT32_MAX : count);
  if (!inHostFrame([&] { got = VSStmRead(buffer, 1, want, stm); })) return 0;
  return got > 0 ? static_cast<uint32_t>(got) : 0;
}

void FileIconStmDestroyProc(void* client) {
  IconStream* s = static_cast<IconStream*>(client);
  if (!s) return;
  if (s->data) {
    // The memory stream was opened over s->bytes, so it is closed before they are freed. Each
    // field is tested because a record may be given up half filled.
    HostStream* stm = s->data;
    inHostFrame([&] { VSStmClose(stm); });
  }
  if (s->bytes) VSFree(s->bytes);
  if (s->name) VSFree(s->name);
  VSFree(s);
}

const HostStreamHandler gFileIconStmHandler = {
    sizeof(HostStreamHandler), FileIconStmReadProc, FileIconStmDestroyProc, {nullptr, nullptr, nullptr}};

}  // namespace

void* mdGetDataFromName(const char* name, unsigned long* size) {
  void* handle = mdGetLocaleDependentResourceHandle();
  void* entry = findByName(name);
  if (!entry) return nullptr;
  uint32_t n = QlbSizeofResource(handle, entry);
  const void* data = QlbLoadResource(handle, entry);
  // The caller gets its own host allocation and releases it with VSFree. The size is written only
  // on success and may be null.
  void* copy = VSMalloc(n);
  if (!copy) return nullptr;
  if (n && data) std::memcpy(copy, data, n);
  if (size) *size = n;
  return copy;
}

HostStream* mdGetIconDataFromName(const char* name) {
  // Checked up front so that an unknown name gives null here instead of a stream that reads as
  // empty.
  if (!findByName(name)) return nullptr;
  IconStream* s = static_cast<IconStream*>(VSMalloc(sizeof(IconStream)));
  if (!s) return nullptr;
  size_t n = std::strlen(name);
  s->name = static_cast<char*>(VSMalloc(n + 1));
  // Both are cleared before the record can reach FileIconStmDestroyProc, which releases whatever
  // is not null.
  s->data = nullptr;
  s->bytes = nullptr;
  if (!s->name) {
    VSFree(s);
    return nullptr;
  }
  std::memcpy(s->name, name, n + 1);
  HostStream* stm = nullptr;
  if (!inHostFrame([&] { stm = VSStmNewFromProcs(&gFileIconStmHandler, s); }) || !stm) {
    // No stream took over the record, so it is released here; after success the stream's destroy
    // procedure does that.
    FileIconStmDestroyProc(s);
    return nullptr;
  }
  return stm;
}

void mdSetLocaleDependentResourceHandle(void* handle) { gResourceHandle = handle; }

// ---- network ----

namespace {

// Shared between the caller and the lookup's worker; whoever finishes last
// frees it, so a lookup that outlives its wait ends alone.
struct Lookup {
  std::mutex m;
  std::condition_variable done;
  bool finished = false;
  bool found = false;
  char address[INET_ADDRSTRLEN] = {};
};

// Ends the wait: the lookup has its answer.
void func(const std::shared_ptr<Lookup>& l, bool found, const char* address) {
  // The result and the finished flag change under the same lock that the waiter holds for its
  // test, so it sees both or neither.
  std::lock_guard<std::mutex> lock(l->m);
  l->found = found;
  if (found) std::snprintf(l->address, sizeof l->address, "%s", address);
  l->finished = true;
  l->done.notify_all();
}

// Both parameters are taken by value: the caller may have given up and returned while the lookup
// is still running.
void resolve(std::shared_ptr<Lookup> l, std::string host) {
  addrinfo hints{};
  // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid. Only the
  // first address found is used.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  char text[INET_ADDRSTRLEN] = {};
  bool found = false;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) == 0 && res) {
    auto* in = reinterpret_cast<sockaddr_in*>(res->ai_addr);
    found = ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
  }
  if (res) ::freeaddrinfo(res);
  func(l, found, text);
}

}  // namespace

bool mdNetworkResolveHostname(const char* host, char* address, unsigned long seconds) {
  if (!address) return false;
  // Cleared before anything can fail, so a false answer leaves an empty text in the caller's
  // buffer.
  address[0] = '\0';
  if (!host || !*host) return false;
  auto l = std::make_shared<Lookup>();
  try {
    // getaddrinfo takes no time limit, so it runs on a thread of its own and the limit applies to
    // the wait. Starting a thread can throw, which counts as a failed lookup.
    std::thread(resolve, l, std::string(host)).detach();
  } catch (...) {
    return false;
  }
  std::unique_lock<std::mutex> lock(l->m);
  // The condition is tested before waiting and after each wake-up, so an answer that came early is
  // not missed and a spurious wake-up does not end the wait.
  l->done.wait_for(lock, std::chrono::seconds(seconds), [&] { return l->finished; });
  if (!l->finished || !l->found) return false;
  // Copies the full INET_ADDRSTRLEN bytes however short the address is, so the caller's buffer has
  // to be that large.
  std::memcpy(address, l->address, sizeof l->address);
  return true;
}

bool mdNetworkCanConnect(const char* address, unsigned short port, long milliseconds) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = port;  // already in network byte order
  // Accepts dotted IPv4 text only; a host name has to go through mdNetworkResolveHostname first.
  if (!address || ::inet_pton(AF_INET, address, &to.sin_addr) != 1) return false;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = false;
  int flags = ::fcntl(fd, F_GETFL, 0);
  // A blocking connect would wait for as long as the system likes, so the socket is made
  // non-blocking and the wait is left to poll.
  if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
      ok = true;
    } else if (errno == EINPROGRESS || errno == EAGAIN || errno == EWOULDBLOCK) {
      // poll, not select: a descriptor of a large process may lie past FD_SETSIZE.
      pollfd p{fd, POLLOUT, 0};
      // poll takes a negative timeout as "wait for ever", so negative values become 0, a single
      // look without waiting.
      int timeout = milliseconds < 0 ? 0 : milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
      if (::poll(&p, 1, timeout) == 1 && (p.revents & POLLOUT)) {
        // A refused connection makes the socket writable too, so only a pending error of 0 means
        // that it is connected.
        int err = 0;
        socklen_t len = sizeof err;
        ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
      }
    }
  }
  ::close(fd);
  return ok;
}

// ---- text and numbers ----

int mdStricmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // The shorter text sorts first when it begins the other: "ab" against "abc" gives -1. Both
    // pointers have to be valid.
    if (!*a) return *b ? -1 : 0;
    if (!*b) return 1;
    // Compared as signed values, so bytes from 0x80 up sort before ASCII. The folding follows the
    // process's locale.
    signed char x = static_cast<signed char>(std::tolower(static_cast<unsigned char>(*a)));
    signed char y = static_cast<signed char>(std::tolower(static_cast<unsigned char>(*b)));
    if (x != y) return x < y ? -1 : 1;
  }
}

void mdSwab(const void* from, void* to, long n) {
  const unsigned char* f = static_cast<const unsigned char*>(from);
  unsigned char* t = static_cast<unsigned char*>(to);
  for (long i = 0; i + 1 < n; i += 2) {
    // Both bytes are read before either is written, so from and to may be the same buffer. With n
    // = 5 two pairs are swapped and the last byte is not written.
    unsigned char a = f[i], b = f[i + 1];
    t[i] = b;
    t[i + 1] = a;
  }
}

// ---- system libraries loaded on first use ----

void* mdLibrarySymbol(const char* soname, const char* symbol) {
  // The library is never closed, so the symbols handed out stay valid. RTLD_NOW makes an
  // unresolved reference fail here rather than at a later call.
  void* lib = dlopen(soname, RTLD_NOW | RTLD_GLOBAL);
  return lib ? dlsym(lib, symbol) : nullptr;
}

// Numbers are read as in the C locale, whatever the process's.
double mdAtof(const char* text) {
  // Created once and never freed. With it "1.5" reads as 1.5 even where the process's locale uses
  // a decimal comma.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return text ? strtod_l(text, nullptr, c) : 0.0;
}

namespace {

char* hostCopyOf(const char* s, size_t n) {
  char* out = static_cast<char*>(VSMalloc(n + 1));
  if (!out) return nullptr;
  std::memcpy(out, s, n);
  out[n] = '\0';
  return out;
}

// GLib's conversions to and from the locale's character set (which honour
// CHARSET), loaded with GLib the first time a text is converted; null when
// GLib is not on the system.
struct Conversions {
  // decltype takes just the signatures from GLib's header; the addresses come from the library at
  // run time, so no link to GLib is needed for them.
  decltype(&g_locale_from_utf8) fromUtf8;
  decltype(&g_locale_to_utf8) toUtf8;
  decltype(&g_free) free;
};

const Conversions* conversions() {
  // The initialiser runs once, also with several threads, and a failure is remembered: GLib is not
  // tried again.
  static const Conversions* const loaded = []() -> const Conversions* {
    static const char kGLib[] = "libglib-2.0.so.0";
    static Conversions c{reinterpret_cast<decltype(&g_locale_from_utf8)>(mdLibrarySymbol(kGLib, "g_locale_from_utf8")),
                         reinterpret_cast<decltype(&g_locale_to_utf8)>(mdLibrarySymbol(kGLib, "g_locale_to_utf8")),
                         reinterpret_cast<decltype(&g_free)>(mdLibrarySymbol(kGLib, "g_free"))};
    // One missing function makes the whole set unusable, since a converted text also has to be
    // freed by GLib.
    return c.fromUtf8 && c.toUtf8 && c.free ? &c : nullptr;
  }();
  return loaded;
}

// What cannot be converted comes back as a plain copy.
char* converted(const char* text, bool fromUtf8) {
  if (!text) return nullptr;
  const Conversions* c = conversions();
  gsize written = 0;
  gchar* g = !c ? nullptr
                : (fromUtf8 ? c->fromUtf8 : c->toUtf8)(text, -1, nullptr, &written, nullptr);
  if (!g) return hostCopyOf(text, std::strlen(text));
  // The result moves into host memory so that callers free every answer alike, whether it was
  // converted or is a plain copy.
  char* out = hostCopyOf(g, written);
  c->free(g);
  return out;
}

// Well-formed UTF-8: no overlong forms, surrogates or code points past
// U+10FFFF, every sequence complete.
bool validUtf8(const unsigned char* p) {
  while (*p) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int more = 0;
    // A narrower second byte excludes the bad forms: ED A0 80 would be the surrogate U+D800, but
    // after ED the limit is 9F, so A0 fails.
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    ++p;
    for (int i = 0; i < more; ++i, ++p) {
      unsigned char min = i == 0 ? lo : 0x80, max = i == 0 ? hi : 0xBF;
      // The terminating 0 lies below every minimum, so a sequence cut short fails here before the
      // pointer can run past the end.
      if (*p < min || *p > max) return false;
    }
  }
  return true;
}

}  // namespace

char* unix_locale_from_utf8(const char* text) { return converted(text, true); }
char* unix_locale_to_utf8(const char* text) { return converted(text, false); }

bool mdIsCommandLineSafe(const char* text) {
  if (!text) return false;
  // Checked first, so the bytes from 0x80 up in the loop below belong to complete characters and
  // cannot equal an ASCII one.
  if (!validUtf8(reinterpret_cast<const unsigned char*>(text))) return false;
  static const char kUnsafe[] = ";`$><|'{}*?&\"\\";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    // Refuses control characters, line breaks and tabs among them, and DEL.
    if (*p < 0x20 || *p == 0x7F) return false;
    if (std::strchr(kUnsafe, *p)) return false;
  }
  return true;
}

void mdOutputDebugString(const char* text) {
  if (text) std::fputs(text, stderr);
}
