/*
 * Reads a host file line by line, pulls tagged text out of a standard I/O stream, and checks,
 * splits and rebuilds file names. BTFileGetLine keeps a miFileReader and its block on its own
 * stack; miBTFileGetc hands out the bytes and has miBTFileReadBlock refill the block when it runs
 * dry. No reader state outlives a call, so a caller walks a file by passing each answered position
 * to the next one.
 */
#include "extras/miFile.h"

#include <cctype>
#include <cstring>

#include "foundation/CErr.h"
#include "foundation/miUtils.h"

long miBTFileReadBlock(miFileReader& r) {
  // While end is clear, count is the full block size and serves as the size to ask for; it shrinks
  // only together with setting end.
  if (r.end) return -1;
  r.index = 0;
  int32_t got = 0;
  HostFile* file = r.file;
  char* buffer = r.buffer;
  const int32_t want = static_cast<int32_t>(r.count);
  if (!inHostFrame([&] { got = VSFileRead(file, buffer, want); }) || got < 1) {
    r.end = 1;
    r.count = 0;
    return -1;
  }
  if (got < want) {
    r.count = got;
    r.end = 1;  // a short read is the last block
  }
  return got;
}

int miBTFileGetc(miFileReader& r) {
  if (r.index >= r.count) {
    if (miBTFileReadBlock(r) < 1) return -1;
  }
  ++r.position;
  return static_cast<unsigned char>(r.buffer[r.index++]);
}

long BTFileGetLine(HostFile* file, EStr& line, long position) {
  if (line) {
    EStrSetBytes(line, "", EStrGetEncoding(line));
  } else {
    line = EStrNew("", kESEncPlatform);
  }
  if (position < 0 || position > INT32_MAX) return -1;
  const int32_t pos = static_cast<int32_t>(position);
  if (!inHostFrame([&] { VSFileSetPos(file, pos); })) return -1;
  char buffer[kMiFileBlock];
  // An index equal to count marks the block as empty, so the first miBTFileGetc reads. With
  // "\nab\r\ncd" from 0, the line is "ab" and the answer 4; the next call skips the LF at 4.
  miFileReader r{file, position, buffer, kMiFileBlock, kMiFileBlock, 0};
  int c;
  do {
    c = miBTFileGetc(r);
    if (c < 0) return -1;
  } while (c == '\n' || c == '\r');
  while (c >= 0 && c != '\n' && c != '\r') {
    EStrCatChar(line, static_cast<uint16_t>(c));
    c = miBTFileGetc(r);
  }
  return EStrGetLen(line) > 0 ? r.position : -1;
}

short miFfind(FILE* stream, const char* startTag, const char* endTag, char* out, unsigned short size) {
  if (!stream || !startTag || !endTag) return 0;
  if (out && size > 0) out[0] = '\0';
  const size_t startLen = std::strlen(startTag), endLen = std::strlen(endTag);
  size_t si = 0;
  int c = 0;
  // Looking for the start tag.
  while (si < startLen) {
    c = std::fgetc(stream);
    if (c == EOF) return 0;
    if (c == static_cast<unsigned char>(startTag[si])) {
      ++si;
    } else if (!miIsspace(c)) {
      si = 0;
    }
  }
  if (!out || size == 0) return 1;  // no room at all: the budget is used up at once
  // The budget counts bytes read, tag and white space included. With size 4 the fourth byte brings
  // it to 0 and is not stored, which leaves room for the terminator after three.
  long budget = size;
  size_t pos = 0, ei = 0, matchStart = 0;
  while ((c = std::fgetc(stream)) != EOF) {
    --budget;
    if (ei < endLen && c == static_cast<unsigned char>(endTag[ei])) {
      // Tag bytes are copied too, since the match may still fail; matchStart remembers where to
      // cut. "ab</t>" with end tag "</t>" has "ab</t" in out and is cut back to "ab".
      if (ei == 0) matchStart = pos;
      if (++ei == endLen) {
        out[matchStart] = '\0';
        return 1;
      }
    } else if (!miIsspace(c)) {
      ei = 0;
    }
    if (budget <= 0) {
      out[ei > 0 ? matchStart : pos] = '\0';
      return 1;
    }
    out[pos++] = static_cast<char>(c);
  }
  out[pos] = '\0';
  return 0;
}

bool miIsValidDOSChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u < 0x80 && std::isalnum(u)) return true;
  return c != '\0' && std::strchr(":\\.$%'-_@{}~`!#()&", c) != nullptr;
}

namespace {

// Each character, separators included, is checked against the part's budget
// before it drops by one.
bool validDOS(const char* path, long firstBudget) {
  // Budget 8 lets eight letters pass and leaves 0 for the separator, which sets the next part's
  // budget. "C:/" runs 2, 1, 0 and then starts afresh at 8.
  long budget = firstBudget;
  for (const char* p = path; *p; ++p) {
    if (budget < 0) return false;
    if (*p != '/' && !miIsValidDOSChar(*p)) return false;
    --budget;
    if (*p == '/') {
      budget = 8;
    } else if (*p == '.') {
      budget = 3;
    }
  }
  return true;
}

}  // namespace

bool miIsValidDOSPath(const char* path) { return path && validDOS(path, 2); }
bool miIsValidDOSDIPath(const char* path) { return path && path[0] != '/' && validDOS(path, 8); }

void miFNBreak(char* path, char** dir, char** name, char** ext) {
  if (dir) *dir = nullptr;
  if (name) *name = nullptr;
  if (ext) *ext = nullptr;
  if (!path) return;
  char* rest = path;
  // Cutting at the slash first keeps a dot in a folder name from being taken for an extension:
  // "a.b/c" gives "a.b", "c" and no extension.
  if (char* slash = std::strrchr(path, '/')) {
    *slash = '\0';
    if (dir) *dir = path;
    rest = slash + 1;
  }
  if (char* dot = std::strrchr(rest, '.')) {
    *dot = '\0';
    if (ext) *ext = dot + 1;
  }
  if (name) *name = rest;
}

void miFNDerive(const char* path, const char* dir, const char* name, const char* ext, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  // out is emptied before path is read, so the two must not share memory.
  out[0] = '\0';
  const size_t n = path ? strnlen(path, 65533) : 0;
  char* copy = static_cast<char*>(VSMalloc(n + 1));
  if (!copy) return;
  if (n) std::memcpy(copy, path, n);
  copy[n] = '\0';
  char *pDir, *pName, *pExt;
  miFNBreak(copy, &pDir, &pName, &pExt);
  const char* d = dir ? dir : pDir;
  const char* nm = name ? name : pName;
  const char* e = ext ? ext : pExt;
  int written = d ? std::snprintf(out, outSize, "%s%c%s.%s", d, '/', nm ? nm : "", e ? e : "")
                  : std::snprintf(out, outSize, "%s.%s", nm ? nm : "", e ? e : "");
  if (written < 0 || static_cast<size_t>(written) >= outSize) out[0] = '\0';
  VSFree(copy);
}

void miBTPathNameToString(HostPath* path, HostFileSys* fs, EStr& out) {
  char* s = nullptr;
  // A host error leaves here before out is touched.
  hostThrowing([&] {
    HostFileSys* f = fs ? fs : VSGetDefaultFileSys();
    s = VSPathGetDIString(f, path, nullptr);
  });
  if (!out) {
    out = EStrNew(s ? s : "", kESEncPlatform);
  } else {
    EStrSetBytes(out, s ? s : "", EStrGetEncoding(out));
  }
  if (s) VSFree(s);
}
