// Machine-dependent system helpers of the Unix host: the hidden top-level
// window and X identifiers (mdWindow.cpp, over GTK+ 2), standard button
// labels, alerts, resources by name, a name lookup and a connection probe,
// numbers, locale conversions and a command-line check. Memory handed out
// comes from the host's allocator unless an entry says otherwise.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "QormTypes.h"
#include "foundation/miZStrings.h"

// ---- window system ----
// The hidden top-level window, a GtkWidget*; null until mdInitUtils made it.
extern void* rootWidget;
// Makes rootWidget (centred, 1 x 1, realized; without decorations unless
// VELL_PLUGIN_PARENTLESS_ROOT is set) once the host's own widget has its X
// screen. Null, making nothing, when the host has no widget (no display).
void* mdInitUtils();
// Labels of OK, Cancel, Yes and No (index 0-3), cached on first use: the
// host's resource label once rootWidget exists, else the default.
const char* GetButtonString(int index);

int mdGetSystemScrollWidth();
struct MdHighlightColor {
  uint8_t space;  // 1
  BTFixed components[4];
};
bool mdGetSystemHighlightColor(MdHighlightColor* color, bool flag);
void* mdGetBitmap(const char* name);
void* mdGetIconBundle(const char* name);
void* mdGetBitmapSize(const char* name);
void* mdGetIconDataFromID(long id);
void mdReleaseBitmap(void* bitmap);
void mdReleaseIconBundle(void* bundle);
void mdFillWindowRect(void* window, const void* rect);
void mdAssert(bool condition);

// ---- system libraries loaded on first use ----
// The address of symbol in the system library soname, which is loaded the
// first time it is asked for (and kept for the process); null when either is
// missing.
void* mdLibrarySymbol(const char* soname, const char* symbol);

// ---- alerts ----
// Answer codes: 1 OK, 2 Cancel, 3 No, 4 Yes; 0 for an unknown button set.
enum { kMdAnswerOK = 1, kMdAnswerCancel = 2, kMdAnswerNo = 3, kMdAnswerYes = 4 };
// Button sets: 0 OK; 1 OK, Cancel; 2 Yes, No; 3 Yes, No, Cancel.
int mdAlertText(void* context, int icon, int buttonSet, const char* text);
// The text is formatted within 2050 bytes (a longer one is cut).
int mdAlertDoIt(void* context, int icon, int buttonSet, const char* format, va_list args);
int mdAlert(int icon, int buttonSet, StrIDS stringKey, ...);
int mdAlertEx(void* context, int icon, int buttonSet, StrIDS stringKey, ...);
int mdAlertStr(void* context, int icon, int buttonSet, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The key's text without its mnemonic markers ("&&" gives "&").
char* mdGetButtonString(StrIDS stringKey, char* buffer, size_t size);

// ---- resources by name ----
// For a name ending in ".png" ("PNGI") or ".bundle" ("BNDL"), any case: a
// host copy of the resource whose id is the GLib string hash of the name,
// under the locale-dependent resource handle; null otherwise.
void* mdGetDataFromName(const char* name, unsigned long* size);
// A host stream over that resource, loaded on its first read; null when none.
HostStream* mdGetIconDataFromName(const char* name);
void mdSetLocaleDependentResourceHandle(void* handle);

// ---- network ----
// The first IPv4 address of host into address (16 bytes), waiting at most
// seconds; false with an empty address otherwise.
bool mdNetworkResolveHostname(const char* host, char* address, unsigned long seconds);
// Whether a TCP connection to the dotted IPv4 address and the port (already
// in network byte order) succeeds within milliseconds.
bool mdNetworkCanConnect(const char* address, unsigned short port, long milliseconds);

// ---- text and numbers ----
int mdStricmp(const char* a, const char* b);
// Copies n bytes swapping each pair; an odd last byte is not copied.
void mdSwab(const void* from, void* to, long n);
// Reads a number with '.' as the decimal point, whatever the locale.
double mdAtof(const char* text);
// The text converted between UTF-8 and the locale's encoding, or a plain copy
// when it cannot be; null for null. The caller frees the host block.
char* unix_locale_from_utf8(const char* text);
char* unix_locale_to_utf8(const char* text);
// A check, not a quoting function: false for text that is not UTF-8, that
// holds a shell metacharacter, a quote, a backslash or a control byte.
bool mdIsCommandLineSafe(const char* text);
void mdOutputDebugString(const char* text);
