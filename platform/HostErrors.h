// Every error code the host raises through Core 1, with a name for each.
// Each host area owns one range, so a code has one meaning wherever it is
// caught; an area added later takes the next free range.
//
//   fixed codes        1, 2, 0x40000001, 0x40000003, 0x40110001 (their values
//                      are part of the plug-in's contract and never move)
//   object layer       0x40200001-0x4020FFFF  (Kel)
//   document model     0x40210001-0x4021FFFF  (PDModel)
//   structure reads    0x40220001-0x4022FFFF  (PDSRead)
//   structure writes   0x40230001-0x4023FFFF  (PDSWrite)
//   text layer         0x40310001-0x4031FFFF  (BTExtra)
//   content model      0x40320001-0x4032FFFF  (PDFEditRead, PDFEditWrite,
//                                              PDFEditPrivate)
//   words              0x40330001-0x4033FFFF  (the word finder of PDModel, the
//                                              word access of CoreTool)
//   forms and script   0x40340001-0x4034FFFF  (the forms and script plug-ins'
//                                              tables, Forms and JXHFT)
//   emulator           0x60000001-0x6000FFFF  (failures of the host itself,
//                                              any table)
//   registered         0x7E000001 upwards     (handed out by VellSupport 5 for
//                                              an error key; the key is the name)
//
// The list is also a check: the lookup below is one switch over it, so two
// entries with one value do not compile.
#pragma once

#include <cstdint>

// Host error codes are one signed 32-bit type everywhere; 0 means no error.
typedef int32_t HostErrorCode;

#define QORM_HOST_ERRORS(X)                                                                                      \
  /* fixed codes */                                                                                             \
  X(kHostErrStub, 1)                      /* raised by stub entry points (also a stream without dictionary) */ \
  X(kHostErrNoDictionary, 2)              /* a text put into something that is no dictionary */                \
  X(kHostErrGeneral, 0x40000001)          /* failure inside an enumeration */                                  \
  X(kHostErrNullArgument, 0x40000003)     /* null handle or argument */                                        \
  X(kHostErrNoPage, 0x40110001)           /* a marked-content reference that leads to no page */               \
  /* object layer */                                                                                            \
  X(kKelErrBadType, 0x40200001)           /* wrong object type for the call */                                 \
  X(kKelErrStale, 0x40200002)             /* value of a closed document, or never issued */                    \
  X(kKelErrRange, 0x40200003)             /* index or count out of range */                                    \
  X(kKelErrForeign, 0x40200004)           /* indirect object of another document */                            \
  X(kKelErrDamaged, 0x40200005)           /* the file's data cannot be read */                                 \
  X(kKelErrNoDoc, 0x40200006)             /* null or closed KelDoc */                                          \
  X(kKelErrUnsupported, 0x40200007)       /* call not offered by this host */                                  \
  /* document model */                                                                                          \
  X(kPDErrBadPage, 0x40210001)            /* page number out of range */                                       \
  X(kPDErrBadDoc, 0x40210002)             /* null or closed document */                                        \
  X(kPDErrNotAnnot, 0x40210003)           /* object is no annotation */                                        \
  X(kPDErrBadPageHandle, 0x40210004)      /* null, released or stale page */                                   \
  X(kPDErrCannotCreate, 0x40210005)       /* no new document could be made */                                  \
  X(kPDErrBadSelection, 0x40210006)       /* null or destroyed text selection */                               \
  X(kPDErrWordElsewhere, 0x40210007)      /* a word of another page, or of a list no longer held */            \
  /* structure reads */                                                                                         \
  X(kPDSErrNotElement, 0x40220001)        /* no structure element (no dictionary, no /S) */                    \
  X(kPDSErrNoParent, 0x40220002)          /* /P absent or not a dictionary */                                  \
  X(kPDSErrRange, 0x40220003)             /* kid, attribute or class index out of range */                     \
  X(kPDSErrNoOwner, 0x40220004)           /* attribute object without /O */                                    \
  X(kPDSErrNoMap, 0x40220006)             /* role map or class map of the wrong type */                        \
  /* structure writes */                                                                                        \
  X(kPDSErrNotWritable, 0x40230001)       /* object of the wrong type for the change */                        \
  X(kPDSErrUnsupported, 0x40230002)       /* change this host does not offer */                                \
  /* text layer */                                                                                              \
  X(kBTTextErrBadText, 0x40310001)        /* null or destroyed text */                                         \
  X(kBTTextErrBadEncoding, 0x40310002)    /* unknown host encoding or format */                                \
  X(kBTTextErrBadArgument, 0x40310003)    /* null bytes, negative length */                                    \
  /* content model */                                                                                           \
  X(kPDEErrBadHandle, 0x40320001)         /* null, released or never issued */                                 \
  X(kPDEErrWrongKind, 0x40320002)         /* handle of another kind */                                         \
  X(kPDEErrRange, 0x40320003)             /* index out of range */                                             \
  X(kPDEErrNoFont, 0x40320004)            /* null font for decoding */                                         \
  X(kPDEErrNoFontName, 0x40320005)        /* font without a base name */                                       \
  X(kPDEErrBadObject, 0x40320006)         /* source neither dictionary nor stream */                           \
  X(kPDEErrBadArgument, 0x40320007)       /* null out pointer, bad index kind, a change making a cycle */      \
  /* words */                                                                                                   \
  X(kWordErrStale, 0x40330001)            /* null, stale or foreign finder, list, word, style or access object */ \
  /* forms and script */                                                                                        \
  X(kFormsErrStale, 0x40340001)           /* null or stale value, field or document */                         \
  X(kScriptErrStale, 0x40340002)          /* null, freed or foreign script handle */                           \
  X(kScriptErrWrongKind, 0x40340003)      /* a holder of another kind */                                       \
  X(kScriptErrNoUse, 0x40340004)          /* a use ended that was not begun, a value made outside a use */     \
  /* emulator */                                                                                                \
  X(kHostErrBadObject, 0x60000001)        /* wrong type, damaged or missing object */                          \
  X(kHostErrGeneric, 0x60000002)          /* any other failure */                                              \
  X(kHostErrNoMemory, 0x60000003)         /* out of memory */                                                  \
  X(kHostErrBadArgument, 0x60000004)      /* argument the call cannot take */                                  \
  X(kHostErrRange, 0x60000005)            /* value out of range */                                             \
  X(kHostErrFile, 0x60000006)             /* the file system refused */

#define QORM_HOST_ERROR_CONSTANT(name, value) constexpr HostErrorCode name = value;
QORM_HOST_ERRORS(QORM_HOST_ERROR_CONSTANT)
#undef QORM_HOST_ERROR_CONSTANT

constexpr HostErrorCode kHostErrNone = 0;
// The first code VellSupport 5 hands out for a registered error key.
constexpr HostErrorCode kHostErrFirstRegistered = 0x7E000001;

// The name of a code of the list ("kKelErrDamaged"), or nullptr for 0, a
// registered code or a code no host area raises.
inline const char* qormHostErrorName(int32_t code) {
  switch (code) {
#define QORM_HOST_ERROR_CASE(name, value) \
  case value:                             \
    return #name;
    QORM_HOST_ERRORS(QORM_HOST_ERROR_CASE)
#undef QORM_HOST_ERROR_CASE
    default:
      return nullptr;
  }
}
