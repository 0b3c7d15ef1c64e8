// Typed settings in the host's preference file: sections of keys whose values
// are short texts of space-separated fields written from a format of type
// letters (b boolean, d 16-bit integer, f float (read only), l long, s string,
// x 16.16 fixed), much like a printf/scanf pair.
//
// Keys are "name" for the index 0xFFFF and "name<index>" otherwise, cut at 31
// bytes; values are cut at 255 bytes. A string field ends the value. A string
// that begins with FE FF (UTF-16BE with its mark) is stored as the mark and
// four hex digits per unit, and must be the only field of its format.
#pragma once

#include <cstdint>

struct IniStore {
  char* section;  // host memory, owned
};
typedef IniStore* IniRef;

constexpr uint16_t kIniBareKey = 0xFFFF;

// A new store in the section "Qorm". Host errors are thrown as btraise_error;
// exhausted memory as the library's memory error.
IniRef Ini_New();
void Ini_Delete(IniRef store);
void Ini_SetSection(IniRef store, const char* name);
// Writes the key's value; false when nothing was written (no user-interface
// table, or a UTF-16 string beside other fields).
bool Ini_Printf(IniRef store, const char* name, uint16_t index, const char* format, ...);
// Reads the key's fields into the outputs (b: int16_t*, d: int16_t*,
// f: float*, l: long*, x: BTFixed*, s: char* and an int size); false when the
// key is absent or empty. Outputs without a field keep their contents.
bool Ini_Scanf(IniRef store, const char* name, uint16_t index, const char* format, ...);

uint16_t Ini_SaveString(const char* section, const char* key, const char* value);
// The stored string, or the default, into buffer; answers its length.
int Ini_ReadString(const char* section, const char* key, const char* def, char* buffer, int size);
long Ini_ReadInt(const char* section, const char* key, long def);
uint16_t Ini_SaveInt(const char* section, const char* key, long value);
// The non-null strings under key0, key1, ... of the section "URL" (indexes up
// to 0xFFFE; 0xFFFF is the bare key).
void Ini_SaveURL(const char* key, const char* const* strings, long count);
void Ini_RestoreURL(const char* key, char** strings, long count, int size);
