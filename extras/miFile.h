// File helpers of the library: a buffered line reader over a host file, a
// tag search in a standard I/O stream, DOS-name checks, and the splitting and
// rebuilding of file names.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/miEStr.h"
#include "hft/VellSupport.h"

constexpr long kMiFileBlock = 4096;

// The line reader's state over one host file.
struct miFileReader {
  HostFile* file;
  long position;  // file position of the next byte handed out
  char* buffer;   // kMiFileBlock bytes
  long count;     // valid bytes in the buffer
  long index;     // next byte in the buffer
  int16_t end;    // no more bytes in the file
};

// Reads the next non-empty line at or after position into line (created when
// null): answers the position just after the byte that ended it (a CR LF pair
// leaves its LF to the next call), or -1 at the end or when the file cannot be
// read there.
long BTFileGetLine(HostFile* file, EStr& line, long position);
// The next byte (0-255), or -1 at the end.
int miBTFileGetc(miFileReader& reader);
// Refills the buffer: the bytes read, or -1 at the end (a host error too).
long miBTFileReadBlock(miFileReader& reader);

// Copies what lies between startTag and endTag into out (size bytes with the
// terminator): 1 when the start tag was found and the copy ended at the end
// tag or at the size, 0 when the stream ended first. White space does not
// break a tag match. With size 0 nothing is written and the start tag alone
// decides.
short miFfind(FILE* stream, const char* startTag, const char* endTag, char* out, unsigned short size);

bool miIsValidDOSChar(char c);
// Only DOS characters and '/', with parts of DOS length (a leading drive of
// two characters); the DI form refuses a leading '/'.
bool miIsValidDOSPath(const char* path);
bool miIsValidDOSDIPath(const char* path);

// Splits path in place at its last '/' and the last '.' after it; parts that
// are not there stay null.
void miFNBreak(char* path, char** dir, char** name, char** ext);
// path with each given part replaced, as "dir/name.ext" (or "name.ext" when no
// folder exists anywhere), into out of outSize bytes; out is left empty when
// the result does not fit or memory is exhausted.
void miFNDerive(const char* path, const char* dir, const char* name, const char* ext, char* out, size_t outSize);

// The path's device-independent string into out; a null file system is the
// host's default. Host errors are thrown as btraise_error.
void miBTPathNameToString(HostPath* path, HostFileSys* fs, EStr& out);
