// Host interface types as the plug-in sees them. Plug-in, emulated host and
// test clients all share these definitions, so every width is chosen once here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "HostErrors.h"  // HostErrorCode and every code with its name

#if defined(__GNUC__)
#define QORM_EXPORT __attribute__((visibility("default")))
#else
#define QORM_EXPORT
#endif

// One generic procedure-pointer type for every table entry; callers cast an
// entry to the prototype of its selector.
typedef void (*HostProc)(void);
// A table is an array of entries indexed by selector; entry 0 is unused.
typedef HostProc* HostTable;

// Atoms are 16-bit everywhere, element tag atoms included.
typedef uint16_t BTAtom;
constexpr BTAtom kNullAtom = 0xFFFF;

// The extension id is an identity issued by the host and handed back
// unchanged; it is pointer-sized so that a host may use any handle.
typedef struct ExtensionIdRec* ExtensionId;

// The 8-byte value of one host PDF object, copied freely.
struct KelObj {
  uint32_t a;
  uint32_t b;
};
static_assert(sizeof(KelObj) == 8, "a PDF object value is two 32-bit words");
typedef KelObj OPAQUE_64_BITS;

inline bool operator==(const KelObj& x, const KelObj& y) { return x.a == y.a && x.b == y.b; }
inline bool operator!=(const KelObj& x, const KelObj& y) { return !(x == y); }

// 16.16 fixed point: the value x stands for x / 65536.
typedef int32_t BTFixed;
constexpr BTFixed kBTFixedOne = 0x10000;

struct BTFixedPoint {
  BTFixed h;
  BTFixed v;
};
struct BTFixedRect {
  BTFixed left;
  BTFixed top;
  BTFixed right;
  BTFixed bottom;
};
struct BTFixedQuad {
  BTFixedPoint tl;
  BTFixedPoint tr;
  BTFixedPoint bl;
  BTFixedPoint br;
};
// The PDF matrix [a b c d e f] with h = e and v = f.
struct BTFixedMatrix {
  BTFixed a;
  BTFixed b;
  BTFixed c;
  BTFixed d;
  BTFixed h;
  BTFixed v;
};
static_assert(sizeof(BTFixedPoint) == 8);
static_assert(sizeof(BTFixedRect) == 16);
static_assert(sizeof(BTFixedQuad) == 32);
static_assert(sizeof(BTFixedMatrix) == 24);

// The host's broken-down date record.
struct BTTimeRec {
  int16_t year;
  int16_t month;
  int16_t day;
  int16_t hour;
  int16_t minute;
  int16_t second;
  int16_t millisecond;
  int16_t dayOfWeek;
  int16_t gmtOffset;  // 30-minute units
};
static_assert(sizeof(BTTimeRec) == 18);

// Opaque host handles; the plug-in only ever holds pointers to them.
struct BTText;
struct PDDoc;
struct PDPage;
struct KelDoc;
struct HXDoc;
struct PDTextSelect;
struct PDWord;
struct PDWordFinder;
struct PDStyle;
struct PDEElement;
struct PDEContent;
struct PDEObject;
struct HostStream;   // a host read stream
struct HostPath;     // a host file-system path
struct HostTimeObj;  // a host time object
struct HostTableServer;
