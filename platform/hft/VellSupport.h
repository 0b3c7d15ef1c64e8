// The host's support table: memory, error registration and table servers.
#pragma once

#include <cstddef>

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

// ---- paths and files ----
// A file system is a host record; null stands for the default one (21) in
// every path slot. A path handle points at the path's NUL-terminated bytes and
// is released with 25. Results of 0 mean success.
struct HostFile;  // an open file (26), closed with 29

// The host's file-system record. Only the name procedure is read by plug-ins;
// the other entries are the host's own.
struct HostFileSys {
  uint32_t size;
  HostProc hostProcs[18];
  BTAtom (*getName)(HostFileSys* fs);  // the file system's name as an atom; may be null
  HostProc moreHostProcs[8];
};
static_assert(offsetof(HostFileSys, getName) == 8 + 18 * sizeof(void*), "name procedure after 18 host entries");

// Properties of a file-system item (58): the caller sets size to 72.
struct BTFileSysItemProps {
  uint32_t size;
  uint16_t exists;  // non-zero when the item exists
  int16_t kind;     // 0 file, 1 folder, 2 anything else
  uint8_t reserved[64];
};
static_assert(sizeof(BTFileSysItemProps) == 72 && offsetof(BTFileSysItemProps, kind) == 6);
constexpr int16_t kBTFileSysItemFile = 0;
constexpr int16_t kBTFileSysItemFolder = 1;

// The procedures of a stream over a client's data (83): reads answer the bytes
// written to buffer, 0 at the end; destroy runs once, when the stream closes.
struct HostStreamHandler {
  uint32_t size;  // sizeof the record; at least up to destroy
  uint32_t (*read)(void* buffer, uint32_t count, void* client);
  void (*destroy)(void* client);
  void* reserved[3];
};

constexpr int32_t kBTFileModeRead = 1;

#define QORM_VELLSUPPORT_PATH_SLOTS(X)                                                              \
  X(VellSupport, 21, VSGetDefaultFileSys, HostFileSys*, (), ())                                     \
  X(VellSupport, 22, VSPathGetDIString, char*, (HostFileSys * fs, HostPath* path, HostPath* relativeTo), \
    (fs, path, relativeTo))                                                                         \
  X(VellSupport, 24, VSPathCopy, HostPath*, (HostFileSys * fs, HostPath* path), (fs, path))         \
  X(VellSupport, 25, VSPathRelease, void, (HostFileSys * fs, HostPath* path), (fs, path))           \
  X(VellSupport, 26, VSFileOpen, int32_t, (HostFileSys * fs, HostPath* path, int32_t mode, HostFile** file), \
    (fs, path, mode, file))                                                                         \
  X(VellSupport, 27, VSFileRemove, int32_t, (HostFileSys * fs, HostPath* path), (fs, path))         \
  X(VellSupport, 29, VSFileClose, int32_t, (HostFile * file), (file))                               \
  X(VellSupport, 30, VSFileSetPos, void, (HostFile * file, int32_t position), (file, position))     \
  X(VellSupport, 34, VSFileRead, int32_t, (HostFile * file, char* buffer, int32_t count), (file, buffer, count)) \
  X(VellSupport, 37, VSFileGetPath, HostPath*, (HostFile * file), (file))                           \
  X(VellSupport, 38, VSFileGetFileSys, HostFileSys*, (HostFile * file), (file))                     \
  X(VellSupport, 52, VSPathCreate, HostPath*,                                                       \
    (HostFileSys * fs, BTAtom formType, const void* folderPath, const void* extra), (fs, formType, folderPath, extra)) \
  X(VellSupport, 58, VSPathGetProps, int32_t, (HostFileSys * fs, HostPath* path, BTFileSysItemProps* props), \
    (fs, path, props))                                                                              \
  X(VellSupport, 62, VSPathGetParent, HostPath*, (HostFileSys * fs, HostPath* path), (fs, path))    \
  X(VellSupport, 64, VSPathGetName, int32_t, (HostFileSys * fs, HostPath* path, char* buffer, int32_t size), \
    (fs, path, buffer, size))                                                                       \
  X(VellSupport, 65, VSPathNewTemp, HostPath*, (HostFileSys * fs, HostPath* folder), (fs, folder))  \
  X(VellSupport, 70, VSPathGetURL, char*, (HostFileSys * fs, HostPath* path), (fs, path))           \
  X(VellSupport, 72, VSMakeFolder, int32_t, (HostFileSys * fs, HostPath* path, int32_t recurse),   \
    (fs, path, recurse))                                                                            \
  X(VellSupport, 73, VSRemoveFolder, int32_t, (HostFileSys * fs, HostPath* path), (fs, path))       \
  X(VellSupport, 77, VSSetTypeAndCreator, void, (HostFileSys * fs, HostPath* path, uint32_t type, uint32_t creator), \
    (fs, path, type, creator))                                                                      \
  X(VellSupport, 78, VSGetTypeAndCreator, void,                                                     \
    (HostFileSys * fs, HostPath* path, uint32_t* type, uint32_t* creator), (fs, path, type, creator)) \
  X(VellSupport, 83, VSStmNewFromProcs, HostStream*, (const HostStreamHandler* handler, void* client), \
    (handler, client))                                                                              \
  X(VellSupport, 98, VSPathGetNameAsText, int32_t, (HostFileSys * fs, HostPath* path, BTText* out), \
    (fs, path, out))                                                                                \
  X(VellSupport, 99, VSPathGetDisplayText, int32_t, (HostFileSys * fs, HostPath* path, BTText* out), \
    (fs, path, out))                                                                                \
  X(VellSupport, 105, VSPathGetSupportText, int32_t,                                                \
    (HostFileSys * fs, HostPath* path, int32_t flags, BTText* out), (fs, path, flags, out))         \
  X(VellSupport, 106, VSPathFromDIText, HostPath*, (HostFileSys * fs, const BTText* text, HostPath* relativeTo), \
    (fs, text, relativeTo))

QORM_DECLARE_SLOTS(QORM_VELLSUPPORT_PATH_SLOTS)
