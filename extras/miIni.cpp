/*
 * Turns typed values into space-separated text in the host's preferences, under a section and a
 * key, and reads them back. Ini_New starts a store in section "Qorm", Ini_SetSection changes it,
 * and Ini_Printf and Ini_Scanf use it for the key they build. Both walk a format of field letters,
 * so the reader must list the fields in the writer's order. The one-call helpers get a store from
 * storeIn, move their values through that pair and delete the store.
 */
#include "extras/miIni.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/CErr.h"
#include "foundation/miMemory.h"
#include "foundation/miUtils.h"
#include "hft/VellSupport.h"
#include "hft/VellView.h"
#include "hft/VellViewUserInterface.h"

namespace {

// Terminator included: a longer key is cut at 31 characters, its number first, so name and number
// together must stay within that.
constexpr size_t kKeySize = 32;
constexpr size_t kValueSize = 256;
constexpr long kMaxURLIndex = 0xFFFE;

char* copyName(const char* name) {
  char* copy = nullptr;
  hostThrowing([&] { copy = miCopyStrImpl(name); });
  if (!copy) throw general_error(IDS_ErrMemory);
  return copy;
}

void makeKey(char* key, const char* name, uint16_t index) {
  if (index == kIniBareKey) {
    std::snprintf(key, kKeySize, "%s", name ? name : "");
  } else {
    std::snprintf(key, kKeySize, "%s%d", name ? name : "", static_cast<int>(index));
  }
}

// Other characters in a format are passed over, so "%d %d" means the same as "dd".
bool isFieldLetter(char c) { return c >= 'b' && c <= 'x'; }
bool isUCS(const char* s) {
  return s && static_cast<unsigned char>(s[0]) == 0xFE && static_cast<unsigned char>(s[1]) == 0xFF;
}

// The mark and four hex digits per unit, up to the first zero unit: up to 63
// units whole, a longer string as its first 62.
void writeUCS(char* value, const char* s) {
  // 63 units take 2 bytes of mark, 252 digits and the terminator, 255 of the 256 in value. The
  // unit 0x0041 is written as "0041".
  size_t units = 0;
  while (s[2 + 2 * units] || s[3 + 2 * units]) ++units;
  if (units > 63) units = 62;
  static const char hex[] = "0123456789abcdef";
  value[0] = static_cast<char>(0xFE);
  value[1] = static_cast<char>(0xFF);
  size_t p = 2;
  for (size_t i = 0; i < units; ++i) {
    for (int b = 0; b < 2; ++b) {
      unsigned char byte = static_cast<unsigned char>(s[2 + 2 * i + b]);
      value[p++] = hex[byte >> 4];
      value[p++] = hex[byte & 15];
    }
  }
  value[p] = '\0';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

void readUCS(const char* field, char* dst, size_t size) {
  if (size <= 3) return;
  const char* p = field + 2;
  dst[0] = static_cast<char>(0xFE);
  dst[1] = static_cast<char>(0xFF);
  size_t written = 2;
  // Four free bytes are one unit and the two-byte terminator: size 8 holds two units, with the
  // terminator at 6 and 7. The digit tests run left to right, so a group cut short by the NUL is
  // dropped without reading past it.
  while (size - written >= 4 && p[0] && p[1] && p[2] && p[3]) {
    dst[written++] = static_cast<char>(hexValue(p[0]) << 4 | hexValue(p[1]));
    dst[written++] = static_cast<char>(hexValue(p[2]) << 4 | hexValue(p[3]));
    p += 4;
  }
  dst[written] = '\0';
  dst[written + 1] = '\0';
}

// (float) field x 65536 in single precision, plus 0.5, truncated; clamped to
// the 16.16 range first.
BTFixed fixedOf(const char* field) {
  float f = static_cast<float>(std::atof(field));
  double d = static_cast<double>(f * 65536.0f) + 0.5;
  // atof accepts "nan"; it fails both range tests below, and converting it to an integer is
  // undefined.
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<BTFixed>(d);
}

// Values are byte strings up to their NUL, also those that begin with the
// UTF-16 mark (hex digits follow it).
void copyBytes(char* dst, const char* src, size_t size) {
  size_t n = strnlen(src, size - 1);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

char* hostCopyOf(const char* value) {
  size_t n = std::strlen(value);
  char* copy = static_cast<char*>(VSMalloc(n + 1));
  if (copy) std::memcpy(copy, value, n + 1);
  return copy;
}

IniRef storeIn(const char* section) {
  IniRef store = nullptr;
  try {
    store = Ini_New();
    Ini_SetSection(store, section);
  } catch (...) {
    // store is still null when Ini_New itself threw, which Ini_Delete accepts.
    Ini_Delete(store);
    return nullptr;
  }
  return store;
}

}  // namespace

IniRef Ini_New() {
  IniRef store = static_cast<IniRef>(BTSureCalloc(1, sizeof(IniStore)));
  try {
    store->section = copyName("Qorm");
  } catch (...) {
    VSFree(store);
    throw;
  }
  return store;
}

void Ini_Delete(IniRef store) {
  if (!store) return;
  BTIfNotNullFree(store->section);
  VSFree(store);
}

void Ini_SetSection(IniRef store, const char* name) {
  if (!store || miStrEq(store->section, name)) return;
  // Copied before the old name is freed: a throw leaves the store with its old section, and name
  // may point into it.
  char* copy = copyName(name);
  BTIfNotNullFree(store->section);
  store->section = copy;
}

// The arguments must match the letters: int for b and d, long for l, BTFixed for x, a char pointer
// for s. "dbs" with 7, 1 and "ab" stores "7 Y ab".
bool Ini_Printf(IniRef store, const char* name, uint16_t index, const char* format, ...) {
  if (!store || !format || !gVellViewUserInterfaceHFT) return false;
  char key[kKeySize];
  makeKey(key, name, index);
  char value[kValueSize] = "";
  va_list args;
  va_start(args, format);
  bool first = true, ok = true;
  size_t letters = 0;
  // Counted ahead because a UTF-16 string needs to know that no field follows it, as well as that
  // none came before.
  for (const char* f = format; *f; ++f) letters += isFieldLetter(*f);
  for (const char* f = format; *f && ok; ++f) {
    if (!isFieldLetter(*f)) continue;
    if (!first) miStrncatSAFE(value, " ", sizeof value);
    first = false;
    char number[16];
    switch (*f) {
      case 'b':
        miStrncatSAFE(value, (va_arg(args, int) & 0xFFFF) ? "Y" : "N", sizeof value);
        break;
      case 'd':
        miSnprintfSAFE(number, sizeof number, "%d", va_arg(args, int));
        miStrncatSAFE(value, number, sizeof value);
        break;
      case 'l':
        miSnprintfSAFE(number, sizeof number, "%ld", va_arg(args, long));
        miStrncatSAFE(value, number, sizeof value);
        break;
      case 'x': {
        BTFixed x = va_arg(args, BTFixed);
        char text[130] = "";
        if (inHostFrame([&] { VSFixedToString(x, text, 130, 9); })) {
          text[sizeof text - 1] = '\0';
          miStrncatSAFE(value, text, sizeof value);
        }
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        if (isUCS(s)) {
          if (letters != 1) {
            ok = false;  // the mark must begin the value
            break;
          }
          writeUCS(value, s);
        } else {
          miStrncatSAFE(value, s ? s : "", sizeof value);
        }
        break;
      }
      default:
        break;  // a letter without a field type: only its space
    }
  }
  va_end(args);
  // Nothing has been stored yet, so a refused string leaves the earlier preference as it was.
  if (!ok) return false;
  char* copy = hostCopyOf(value);
  if (!copy) return false;
  VVUISetPrefString(store->section, key, copy);
  return true;
}

// Targets are int16_t for b and d, float for f, long for l, BTFixed for x, and a char pointer with
// its int size for s. Fields beyond the end of the value leave their targets untouched and the
// answer is still true, so callers preset them.
bool Ini_Scanf(IniRef store, const char* name, uint16_t index, const char* format, ...) {
  if (!store || !format) return false;
  char key[kKeySize];
  makeKey(key, name, index);
  char* stored = VellViewGetPrefString(store->section, key);
  if (!stored) return false;
  char value[kValueSize];
  // The file is the user's to edit: cut a long value as a long write is cut.
  copyBytes(value, stored, sizeof value);
  VSFree(stored);
  // An empty value counts as missing, so a string saved as "" comes back as the default in
  // Ini_ReadString.
  if (!value[0]) return false;
  va_list args;
  va_start(args, format);
  const char* p = value;
  const size_t n = miStrlen(format);
  for (size_t i = 0; i < n && *p; ++i) {
    const char letter = format[i];
    if (!isFieldLetter(letter)) continue;
    bool field = true;
    switch (letter) {
      case 'b':
        *va_arg(args, int16_t*) = *p == 'Y';
        break;
      case 'd':
        *va_arg(args, int16_t*) = static_cast<int16_t>(std::atoi(p));
        break;
      case 'f':
        *va_arg(args, float*) = static_cast<float>(std::atof(p));
        break;
      case 'l':
        *va_arg(args, long*) = std::atol(p);
        break;
      case 'x':
        *va_arg(args, BTFixed*) = fixedOf(p);
        break;
      case 's': {
        char* dst = va_arg(args, char*);
        size_t size = static_cast<uint16_t>(va_arg(args, int));
        if (dst) {
          if (isUCS(p)) {
            readUCS(p, dst, size);
          } else if (size > 0) {
            miStrncpySAFE(dst, p, size);
          }
        }
        va_end(args);
        return true;  // a string takes the rest of the value
      }
      default:
        field = false;
        break;
    }
    // Steps over the field's text and the spaces or commas after it, so "3, 4" and "3 4" read
    // alike.
    if (!field) continue;
    while (*p && *p != ' ' && *p != ',') ++p;
    while (*p == ' ' || *p == ',') ++p;
  }
  va_end(args);
  return true;
}

uint16_t Ini_SaveString(const char* section, const char* key, const char* value) {
  IniRef store = storeIn(section);
  if (!store) return 0;
  bool ok = Ini_Printf(store, key, kIniBareKey, "s", value ? value : "");
  Ini_Delete(store);
  return ok ? 1 : 0;
}

int Ini_ReadString(const char* section, const char* key, const char* def, char* buffer, int size) {
  // The size is taken as 16 bits: 40000 turns negative and is refused.
  if (!buffer || static_cast<int16_t>(size) <= 0) return 0;
  IniRef store = storeIn(section);
  bool ok = store && Ini_Scanf(store, key, kIniBareKey, "s", buffer, size);
  Ini_Delete(store);
  if (!ok) miStrncpySAFE(buffer, def ? def : "", static_cast<uint16_t>(size));
  return static_cast<int>(miStrlen(buffer));
}

long Ini_ReadInt(const char* section, const char* key, long def) {
  IniRef store = storeIn(section);
  if (!store) return 0;
  long value = def;
  // atol reads text without digits as 0, so def covers a missing or empty value, not a malformed
  // one.
  if (!Ini_Scanf(store, key, kIniBareKey, "l", &value)) value = def;
  Ini_Delete(store);
  return value;
}

uint16_t Ini_SaveInt(const char* section, const char* key, long value) {
  char number[24];
  std::snprintf(number, sizeof number, "%ld", value);
  return Ini_SaveString(section, key, number);
}

void Ini_SaveURL(const char* key, const char* const* strings, long count) {
  if (!strings) return;
  IniRef store = storeIn("URL");
  if (!store) return;
  // A null entry is skipped but keeps its number: { "a", null, "b" } under "u" writes u0 and u2.
  // Stopping at 0xFFFE keeps the cast to uint16_t from wrapping.
  for (long i = 0; i < count && i <= kMaxURLIndex; ++i)
    if (strings[i]) Ini_Printf(store, key, static_cast<uint16_t>(i), "s", strings[i]);
  Ini_Delete(store);
}

void Ini_RestoreURL(const char* key, char** strings, long count, int size) {
  if (!strings) return;
  IniRef store = storeIn("URL");
  if (!store) return;
  // A non-null entry must be a buffer of size bytes; one whose key is missing keeps what it held.
  for (long i = 0; i < count && i <= kMaxURLIndex; ++i)
    if (strings[i]) Ini_Scanf(store, key, static_cast<uint16_t>(i), "s", strings[i], size);
  Ini_Delete(store);
}
