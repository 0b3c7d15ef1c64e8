// The host's support table: memory, error registration and table servers.
#pragma once

#include "../HFT.h"

typedef HostTable (*HFTProvideProc)(HostTableServer* server, uint32_t version, void* clientData);
typedef void (*HFTDestroyProc)(HostTableServer* server, void* clientData);

#define QORM_VELLSUPPORT_SLOTS(X)                                                                   \
  X(VellSupport, 1, VSMalloc, void*, (size_t size), (size))                                         \
  X(VellSupport, 2, VSRealloc, void*, (void* block, size_t size), (block, size))                    \
  X(VellSupport, 3, VSFree, void, (void* block), (block))                                           \
  X(VellSupport, 4, VSGetErrorString, void, (HostErrorCode code, char* buffer, int32_t size),       \
    (code, buffer, size))                                                                           \
  X(VellSupport, 5, VSRegisterErrorString, HostErrorCode, (int32_t severity, const char* key),     \
    (severity, key))                                                                                \
  X(VellSupport, 6, VSNewHFTServer, HostTableServer*,                                               \
    (const char* name, HostProc provide, HostProc destroy, void* clientData),                       \
    (name, provide, destroy, clientData))                                                           \
  X(VellSupport, 8, VSNewHFT, HostTable, (HostTableServer * server, uint32_t entries),             \
    (server, entries))                                                                              \
  X(VellSupport, 9, VSDestroyHFT, void, (HostTable table), (table))                                 \
  X(VellSupport, 10, VSReplaceEntry, void, (HostTable table, uint32_t sel, HostProc proc, uint32_t flags), \
    (table, sel, proc, flags))                                                                      \
  X(VellSupport, 41, VSStmOpenMemory, HostStream*, (const char* buffer, int32_t size), (buffer, size)) \
  X(VellSupport, 43, VSStmRead, int32_t, (void* buffer, int32_t itemSize, int32_t count, HostStream* stm), \
    (buffer, itemSize, count, stm))                                                                 \
  X(VellSupport, 45, VSStmClose, void, (HostStream * stm), (stm))                                   \
  X(VellSupport, 103, VSGetHFTVersion, uint32_t, (HostTable table), (table))

QORM_DECLARE_SLOTS(QORM_VELLSUPPORT_SLOTS)

// ---- fixed-point arithmetic ----
// 16.16 products and quotients round to nearest and saturate at
// +-0x7FFFFFFF (a quotient by 0 saturates by the sign of the dividend); they
// never raise. VSFixedToString writes at most `decimals` decimals with
// trailing zeros dropped ("12.5", "-0.0625", "3"), NUL-terminated within size.
// VSFixedMatrixConcat: out applies `second` first, then `first` (PDF row
// vectors: out = second x first); out may alias either input.
// VSFixedMatrixTransformPoint: h' = a.h + c.v + m.h, v' = b.h + d.v + m.v.
// VSFixedMatrixTransformRect: the upright rectangle enclosing the four
// transformed corners; out may alias in.
#define QORM_VELLSUPPORT_FIXED_SLOTS(X)                                                             \
  X(VellSupport, 12, VSFixedMul, BTFixed, (BTFixed a, BTFixed b), (a, b))                           \
  X(VellSupport, 13, VSFixedDiv, BTFixed, (BTFixed a, BTFixed b), (a, b))                           \
  X(VellSupport, 14, VSFixedToString, void, (BTFixed value, char* buffer, int32_t size, int32_t decimals), \
    (value, buffer, size, decimals))                                                                \
  X(VellSupport, 16, VSFixedMatrixConcat, void,                                                     \
    (BTFixedMatrix * out, const BTFixedMatrix* first, const BTFixedMatrix* second), (out, first, second)) \
  X(VellSupport, 18, VSFixedMatrixTransformPoint, void,                                             \
    (BTFixedPoint * out, const BTFixedMatrix* m, const BTFixedPoint* in), (out, m, in))               \
  X(VellSupport, 19, VSFixedMatrixTransformRect, void,                                              \
    (BTFixedRect * out, const BTFixedMatrix* m, const BTFixedRect* in), (out, m, in))

QORM_DECLARE_SLOTS(QORM_VELLSUPPORT_FIXED_SLOTS)

// ---- paths on the default file system (fs null) ----
// Path handles are released with VSPathRelease. VSPathNewTemp names a fresh
// unique file under $TMPDIR without creating it. Results of 0 mean success.
struct HostFileSys;
#define QORM_VELLSUPPORT_PATH_SLOTS(X)                                                              \
  X(VellSupport, 25, VSPathRelease, void, (HostFileSys * fs, HostPath* path), (fs, path))           \
  X(VellSupport, 27, VSFileRemove, int32_t, (HostFileSys * fs, HostPath* path), (fs, path))         \
  X(VellSupport, 52, VSPathCreate, HostPath*,                                                       \
    (HostFileSys * fs, BTAtom formType, const void* folderPath, const void* extra), (fs, formType, folderPath, extra)) \
  X(VellSupport, 62, VSPathGetParent, HostPath*, (HostFileSys * fs, HostPath* path), (fs, path))    \
  X(VellSupport, 65, VSPathNewTemp, HostPath*, (HostFileSys * fs), (fs))                           \
  X(VellSupport, 72, VSMakeFolder, int32_t, (HostFileSys * fs, HostPath* path, int32_t recurse),   \
    (fs, path, recurse))                                                                            \
  X(VellSupport, 73, VSRemoveFolder, int32_t, (HostFileSys * fs, HostPath* path), (fs, path))       \
  X(VellSupport, 98, VSPathGetNameAsText, int32_t, (HostFileSys * fs, HostPath* path, BTText* out), \
    (fs, path, out))

QORM_DECLARE_SLOTS(QORM_VELLSUPPORT_PATH_SLOTS)
