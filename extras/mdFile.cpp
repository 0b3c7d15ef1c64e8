/*
 * Matches file names against patterns, lists directories and locates the plug-in's own file. A
 * listing starts with mdReadDir, which collects every match at once through GetAllDirEntries and
 * MatchName; mdReadNext then walks the stored names, and mdCloseDir frees them together with the
 * array. The plug-in helpers both start from pluginFilePath and give an empty result when it has
 * no path.
 */
#include "extras/mdFile.h"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "foundation/PIMain.h"
#include "hft/Core.h"
#include "hft/Unix.h"
#include "hft/VellSupport.h"

namespace {

char folded(char c, bool ignoreCase) { return ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

void freeEntries(char** entries, unsigned long n) {
  for (unsigned long i = 0; i < n; ++i) VSFree(entries[i]);
}

const char* pluginFilePath() { return gUnixHFT ? UnixGetPluginInfo(gExtensionID, kUnixPluginFilePath) : nullptr; }

}  // namespace

unsigned short MatchName(const char* name, const char* pattern, unsigned short ignoreCase) {
  if (!name || !pattern) return 0;
  const size_t L = std::strlen(name), P = std::strlen(pattern);
  // match[j] for the name from position i, pattern from j, one row of i at a
  // time from the end; starAny[j] = some k >= i matches from (k, j + 1).
  std::vector<char> match(P + 1), starAny(P + 1), nextMatch(P + 1), nextStarAny(P + 1);
  // Rows run from the end of the name because each needs the row for i + 1. For "ab" and "a*", the
  // row at 'b' lets the star match through nextStarAny, and the row at 'a' then matches through
  // nextMatch[1], giving 1. For "a" alone the star meets the end of the name, giving 0.
  for (size_t i = L + 1; i-- > 0;) {
    for (size_t j = P + 1; j-- > 0;) {
      char m;
      if (j == P) {
        m = i == L;
      } else if (i == L) {
        m = 0;  // a non-empty pattern never matches what is left of an empty name
      } else if (pattern[j] == '*') {
        // The star takes either nothing, leaving the rest of the pattern to match here, or one or
        // more characters, which the next row has already worked out.
        m = match[j + 1] || nextStarAny[j];
      } else {
        m = folded(name[i], ignoreCase) == folded(pattern[j], ignoreCase) && nextMatch[j + 1];
      }
      match[j] = m;
      starAny[j] = j < P ? static_cast<char>(match[j + 1] || (i < L && nextStarAny[j])) : 0;
    }
    nextMatch.swap(match);
    nextStarAny.swap(starAny);
  }
  return nextMatch[0] ? 1 : 0;
}

void GetAllDirEntries(const char* dir, const char* pattern, unsigned short ignoreCase, char*** entries,
                      unsigned long* count, unsigned long* capacity) {
  if (!entries || !count || !capacity) return;
  DIR* d = dir ? ::opendir(dir) : nullptr;
  if (!d) {
    *count = 0;
    return;
  }
  unsigned long taken = 0;
  const size_t dirLen = std::strlen(dir);
  bool failed = false;
  while (struct dirent* e = ::readdir(d)) {
    if (!MatchName(e->d_name, pattern, ignoreCase)) continue;
    if (taken >= *capacity) {
      // Rounds up to the next multiple of 64: 0 gives 64, 64 gives 128, and a caller's full array
      // of 70 gives 128.
      unsigned long grown = (taken & ~63ul) + 64;
      char** a = static_cast<char**>(VSMalloc(grown * sizeof(char*)));
      if (!a) {
        failed = true;
        break;
      }
      if (taken) std::memcpy(a, *entries, taken * sizeof(char*));
      if (*entries) VSFree(*entries);
      *entries = a;
      *capacity = grown;
    }
    size_t nameLen = std::strlen(e->d_name);
    char* s = static_cast<char*>(VSMalloc(dirLen + nameLen + 2));
    if (!s) {
      failed = true;
      break;
    }
    std::memcpy(s, dir, dirLen);
    s[dirLen] = '/';
    std::memcpy(s + dirLen + 1, e->d_name, nameLen + 1);
    (*entries)[taken++] = s;
  }
  if (failed) {
    // The array itself stays with the caller, its capacity unchanged, so mdCloseDir still frees
    // it.
    freeEntries(*entries, taken);
    taken = 0;
  }
  *count = taken;
  ::closedir(d);
}

char* mdReadDir(const char* dir, const char* pattern, MdDirRec* rec) {
  if (!rec) return nullptr;
  char** entries = nullptr;
  unsigned long count = 0, capacity = 0;
  GetAllDirEntries(dir, pattern, 1, &entries, &count, &capacity);
  // The old contents of rec are overwritten unread, so a record that holds a listing is closed
  // before it is used again.
  rec->entries = entries;
  rec->capacity = static_cast<uint32_t>(capacity);
  rec->count = static_cast<uint32_t>(count);
  rec->next = 0;
  return mdReadNext(rec);
}

char* mdReadNext(MdDirRec* rec) {
  if (!rec || rec->next >= rec->count) return nullptr;
  return rec->entries[rec->next++];
}

void mdCloseDir(MdDirRec* rec) {
  if (!rec) return;
  // The capacity decides, not the count: a listing emptied by failed memory still owns its array.
  if (rec->capacity != 0) {
    freeEntries(rec->entries, rec->count);
    VSFree(rec->entries);
    rec->entries = nullptr;
    rec->capacity = 0;
  }
  rec->count = 0;
  rec->next = 0;
}

short mdChdir(const char* path) {
  if (!path) return -1;
  return static_cast<short>(::chdir(path));
}

void mdGetAppDir(char* dir) {
  if (!dir) return;
  dir[0] = '\0';
  const char* path = pluginFilePath();
  if (!path) return;
  const char* slash = std::strrchr(path, '/');
  if (!slash) return;
  // "/opt/a/b" gives "/opt/a", and a file directly under the root gives "".
  size_t n = static_cast<size_t>(slash - path);
  if (n + 1 > PATH_MAX) return;
  std::memcpy(dir, path, n);
  dir[n] = '\0';
}

HostPath* miCreatePathNameOfPluginBinary() {
  const char* path = pluginFilePath();
  if (!path) return nullptr;
  char buffer[256];
  size_t n = std::strlen(path);
  if (n >= sizeof buffer) return nullptr;
  std::memcpy(buffer, path, n + 1);
  return VSPathCreate(nullptr, CoreAtomFromString("Cstring"), buffer, nullptr);
}
