/*
 * Builds the two exported function tables on request, maps DOM codes to host error codes and
 * copies size-versioned records across the interface. Each set-up function registers a server with
 * a provide and a destroy callback; providing fills a table from its rows and keeps it in a global
 * for later requests, and destroying clears that global. The set-up of "Qorm" also fills the
 * exception map that turns DOM exceptions into host raises.
 */
#include "dom/QormHFT.h"

#include <cstring>

#include "foundation/PIMain.h"
#include "foundation/miZStrings.h"
#include "hft/Core.h"
#include "hft/VellSupport.h"

HostTable gQormHFT = nullptr;
HostTable gQormPrivHFT = nullptr;
HostTableServer* gQormHFTServer = nullptr;
HostTableServer* gQormPrivHFTServer = nullptr;

namespace {

constexpr int32_t kErrorSeverity = 4;
constexpr int kFirstDomKey = IDS_Line;  // the key of DOM code k is IDS_Line + k

// The loop index, not the row's selector field, decides the slot, so rows must stand in selector
// order. Slot 0 is not filled.
void fillTable(HostTable table, const QormHFTRow* rows, int count) {
  for (int sel = 1; sel <= count; ++sel) {
    // An empty row still gets a callable entry, so a call to it raises instead of going through a
    // null slot.
    HostProc proc = rows[sel].proc ? rows[sel].proc : reinterpret_cast<HostProc>(&QormNotYetBuilt);
    VSReplaceEntry(table, static_cast<uint32_t>(sel), CoreNewCallback(gExtensionID, proc), 0);
  }
}

// Bare host calls; *out holds the table as soon as it exists.
void createInto(HostTable* out, HostTableServer* server, const QormHFTRow* rows, int count) {
  *out = VSNewHFT(server, static_cast<uint32_t>(count + 1));
  if (*out) fillTable(*out, rows, count);
}

// The version test comes before the cached table: with the "Qorm" cap of 0x20002, a request for
// 0x20003 gets null even when a table exists, while one for 0x20001 gets that table.
HostTable provide(HostTable& global, HostTableServer* server, uint32_t version, uint32_t cap,
                  const QormHFTRow* rows, int count) {
  if (version > cap) return nullptr;
  if (global) return global;
  HostTable built = nullptr;
  try {
    if (!inHostFrame([&] { createInto(&built, server, rows, count); })) {
      // A table cut short by a raise is no table; the next request tries again.
      if (built) inHostFrame([built] { VSDestroyHFT(built); });
      return nullptr;
    }
  } catch (...) {
    return nullptr;
  }
  global = built;
  return built;
}

void destroy(HostTable& global) {
  if (!global) return;
  HostTable table = global;
  // Cleared before the host call, so a raise there leaves no pointer to a destroyed table.
  global = nullptr;
  inHostFrame([table] { VSDestroyHFT(table); });
}

}  // namespace

HostTable CreateQormHFT(HostTableServer* server) {
  HostTable table = nullptr;
  createInto(&table, server, exportReadHFTProcs, kQormHFTSelectors);
  return table;
}

HostTable CreateQormPrivHFT(HostTableServer* server) {
  HostTable table = nullptr;
  createInto(&table, server, exportReadPrivHFTProcs, kQormPrivHFTSelectors);
  return table;
}

HostTable ProvideQormHFT(HostTableServer* server, uint32_t version, void*) {
  return provide(gQormHFT, server, version, kQormHFTVersion, exportReadHFTProcs, kQormHFTSelectors);
}

HostTable ProvideQormPrivHFT(HostTableServer* server, uint32_t version, void*) {
  return provide(gQormPrivHFT, server, version, kQormPrivHFTVersion, exportReadPrivHFTProcs,
                 kQormPrivHFTSelectors);
}

void DestroyQormHFT(HostTableServer*, void*) {
  try {
    destroy(gQormHFT);
  } catch (...) {
  }
}

void DestroyQormPrivHFT(HostTableServer*, void*) {
  try {
    destroy(gQormPrivHFT);
  } catch (...) {
  }
}

void RegisterExceptionStrings() {
  QormDomCodeMap* map = QORMException::m_pBTcodes;
  if (map) {
    map->clear();
  } else {
    map = new QormDomCodeMap();
    QORMException::m_pBTcodes = map;
  }
  gpBTErrLookup = map;
  // Code 1 takes key IDS_Line + 1 and code 17 takes IDS_Line + 17, so the StrIDS entries after
  // IDS_Line must keep the order of the DOM codes.
  for (_t_EXCEPTION_CODE k = 1; k <= 17; ++k) {
    const char* key = miGetZStringTagName(static_cast<StrIDS>(kFirstDomKey + k));
    HostErrorCode code = VSRegisterErrorString(kErrorSeverity, key);
    // A code of 0 would report a failure as success: leave the code unmapped.
    if (code != 0) (*map)[k] = code;
  }
}

bool SetUpQormHFT() {
  gQormHFT = nullptr;
  HostProc provideCb = CoreNewCallback(gExtensionID, reinterpret_cast<HostProc>(&ProvideQormHFT));
  HostProc destroyCb = CoreNewCallback(gExtensionID, reinterpret_cast<HostProc>(&DestroyQormHFT));
  gQormHFTServer = VSNewHFTServer("Qorm", provideCb, destroyCb, nullptr);
  RegisterExceptionStrings();
  return gQormHFTServer != nullptr;
}

bool SetUpQormPrivHFT() {
  gQormPrivHFT = nullptr;
  HostProc provideCb = CoreNewCallback(gExtensionID, reinterpret_cast<HostProc>(&ProvideQormPrivHFT));
  HostProc destroyCb = CoreNewCallback(gExtensionID, reinterpret_cast<HostProc>(&DestroyQormPrivHFT));
  gQormPrivHFTServer = VSNewHFTServer("QormPriv", provideCb, destroyCb, nullptr);
  return gQormPrivHFTServer != nullptr;
}

void _QormNullCall() { hostRaise(kHostErrStub); }

void QormNotYetBuilt() { hostRaise(kHostErrStub); }

// With dstSize 20 and srcSize 12, 12 bytes are copied and 8 zeroed; with 12 and 20, only the first
// 12 are copied. A null src zeroes all of dst.
void QormCopyStruct_SAFE(void* dst, uint32_t dstSize, const void* src, uint32_t srcSize) {
  if (!dst) return;
  uint32_t n = dstSize < srcSize ? dstSize : srcSize;
  if (!src) n = 0;
  if (n) std::memmove(dst, src, n);
  if (dstSize > n) std::memset(static_cast<char*>(dst) + n, 0, dstSize - n);
}

void QormCopyRecordIn(void* local, uint32_t localSize, const void* callerRecord) {
  if (!callerRecord) {
    QormCopyStruct_SAFE(local, localSize, nullptr, 0);
    return;
  }
  uint32_t callerSize = 0;
  std::memcpy(&callerSize, callerRecord, sizeof callerSize);
  QormCopyStruct_SAFE(local, localSize, callerRecord, callerSize);
}

void QormCopyRecordOut(void* callerRecord, const void* local, uint32_t localSize) {
  if (!callerRecord) return;
  uint32_t callerSize = 0;
  std::memcpy(&callerSize, callerRecord, sizeof callerSize);
  QormCopyStruct_SAFE(callerRecord, callerSize, local, localSize);
  // The copy put the local's size word over the caller's, so it is written back: a 12-byte caller
  // record still says 12 after receiving from a 20-byte local.
  std::memcpy(callerRecord, &callerSize, sizeof callerSize);
}
