// Machine-dependent file helpers: file-name wildcards, directory listings, the
// working directory and the plug-in's own file. Memory handed out comes from
// the host's allocator; the caller frees what a helper returns.
#pragma once

#include <cstdint>

#include "QormTypes.h"

// A directory listing: `capacity` slots of `entries` (0 while there is no
// array), `count` of them valid, `next` the one mdReadNext answers.
struct MdDirRec {
  char** entries;
  uint32_t capacity;
  uint32_t count;
  uint32_t next;
};

// 1 when the name matches the pattern, whose only special character is '*'
// (any run of characters, but a '*' met when the name is used up does not
// match). ignoreCase folds the ASCII letters. Linear in name x pattern.
unsigned short MatchName(const char* name, const char* pattern, unsigned short ignoreCase);
// Appends "dir/name" for every matching entry of dir to the caller's array,
// growing it in steps of 64 slots, and sets count. A directory that cannot be
// opened gives count 0; exhausted memory frees every entry taken and gives 0.
void GetAllDirEntries(const char* dir, const char* pattern, unsigned short ignoreCase, char*** entries,
                      unsigned long* count, unsigned long* capacity);
// Lists the matches (case folded) into rec and answers the first, or null.
char* mdReadDir(const char* dir, const char* pattern, MdDirRec* rec);
// The next entry, owned by the record; null after the last.
char* mdReadNext(MdDirRec* rec);
void mdCloseDir(MdDirRec* rec);
// -1 for null, else the system's answer (0 or -1).
short mdChdir(const char* path);
// The folder part of the plug-in's file path (before its last '/') into a
// buffer of PATH_MAX bytes; "" when there is no '/', no path, or the part
// does not fit.
void mdGetAppDir(char* dir);
// A new host path of the plug-in's file; null for no path or one of 256 bytes
// or more (a cut path would name another file).
HostPath* miCreatePathNameOfPluginBinary();
