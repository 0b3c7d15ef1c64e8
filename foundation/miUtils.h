// The in-house string layer: byte-string helpers that also understand the
// library's FE FF strings (a 0xFE 0xFF mark, then big-endian 16-bit units,
// ended by a 00 00 pair), character classes, stripping and two small parsers.
//
// Buffers of `uint16_t` units (miUCS* helpers over 16-bit pointers) hold units
// in host byte order; FE FF byte strings are always big-endian pairs.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- memory and copies ----
void BTIfNotNullFree(void* p);
// A new host block holding n bytes of src; null when the host has no memory.
void* miCopyMem(const void* src, size_t n);
// A new host block of miStrlen(s) + 2 bytes holding s; null for null s or no memory.
char* miCopyStrImpl(const char* s);
void* miMemsetSAFE(void* dst, int c, size_t n);
void* miMemcpySAFE(void* dst, const void* src, size_t n);
void* miMemmoveSAFE(void* dst, const void* src, size_t n);

// ---- length, comparison, search ----
// True when s is an FE FF string (non-null, begins 0xFE 0xFF).
bool miIsUCSString(const char* s);
size_t miStrlen(const char* s);
size_t miUCSStrlen(const char* s);
bool miStrEq(const char* a, const char* b);
bool miStrEmpty(const char* s);
int miStrcmp(const char* a, const char* b);
int miStricmp(const char* a, const char* b);
int miStrncmp(const char* a, const char* b, size_t n);
int miUCSStrncmp(const char* a, const char* b, size_t n);
int miUCSStrnicmp(const char* a, const char* b, size_t n);
size_t miCountStr(const char* s, const char* pat);
const char* miStrchr(const char* s, int c);
char* miStrchr(char* s, int c);
// The unit overload understands FE FF strings; the byte overload is strrchr.
const char* miStrrchr(const char* s, uint16_t unit);
const char* miStrrchr(const char* s, int c);
const char* miStrstr(const char* s, const char* t);
char* miStrstr(char* s, const char* t);
const char* miUCSStrstr(const char* s, const char* t);
const uint16_t* miUCSStrchr(const uint16_t* s, uint32_t c);
uint16_t* miUCSStrchr(uint16_t* s, uint32_t c);
const uint16_t* miUCSStrrchr(const uint16_t* s, uint32_t c);
uint16_t* miUCSStrrchr(uint16_t* s, uint32_t c);
const char* miUCSStrchr_(const char* s, uint16_t c);

// ---- copying and concatenation ----
char* miStrcpySAFE(char* dst, const char* src);
char* miStrcpy_localSAFE(char* dst, const char* src);
char* miStrcat_localSAFE(char* dst, const char* src);
char* miStrcatSAFE(char* dst, const char* src);
// Bounded copies answer false when the string did not fit (and was cut).
bool miStrncpySAFE(char* dst, const char* src, size_t size);
bool miStrncpy_StandardSAFE(char* dst, const char* src, size_t n);
bool miStrncatSAFE(char* dst, const char* src, size_t size);
char* miReplaceStrSAFE(char* dst, const char* src, const char* find, const char* repl);
char* miReplaceStrExSAFE(char* dst, const char* src, const char* find, size_t findLen, const char* repl,
                         size_t replLen);
int miSprintfSAFE(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int miVsprintfSAFE(char* buffer, const char* format, va_list args);
int miSnprintfSAFE(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int miVsnprintfSAFE(char* buffer, size_t size, const char* format, va_list args);

// ---- case, numbers, translate ----
char* miStrlwr(char* s);
char* miStrupr(char* s);
int miAtoi(const char* s);
long miAtol(const char* s);
char* miItoa(int n, char* buffer);
void miTranslate(char* s, char from, char to);
int dbgprintf(const char* format, ...);

// ---- character classes ----
bool miIsspace(int c);
bool miUCSIsSpace(uint32_t c);
bool miUCSIsComma(uint32_t c);
bool miUCSIsQuote(uint32_t c, uint16_t* partner);
bool miUCSIsDigit(uint32_t c, bool asciiOnly);
uint32_t miGetUserNativeZeroDigit();
bool miIsCurrentKeyBoardRightToLeft();

// ---- stripping: each answers whether something is left ----
bool miStrip(char* s);
bool miStripAll(char* s);
bool miUCSStrip(uint16_t* u);
bool miUCSStripAll(uint16_t* u);

// ---- parsers ----
// Copies the field of s between open and close into out (max + 1 bytes) and
// answers the position after it, or null when open is not found.
const char* miSnarf(const char* s, const char* open, const char* close, char* out, size_t max);
// The next comma-separated entry of s from byte *pos, in a new host block the
// caller frees; *pos moves past it. Throws general_error (memory) when the
// host has no memory.
char* miSnarfEntry(const char* s, size_t* pos, bool keepEscapes);
