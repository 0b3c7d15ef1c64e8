/*
 * Starts the plug-in in two steps and fills the global table pointers through which host calls
 * run. The entry point settles a handshake version and hands back PISetupSDK, which installs the
 * Core table, then the support table, then the required ones. Each look-up depends on the tables
 * installed before it, so the order matters.
 */
#include "foundation/PIMain.h"

#include <exception>

#include "dom/QormHandshake.h"
#include "foundation/HostFrame.h"
#include "foundation/miZStrings.h"
#include "hft/Core.h"
#include "hft/VellSupport.h"

void* gHandle = nullptr;
ExtensionId gExtensionID = nullptr;
int16_t gHaveJivex = 0;

namespace {
// Set by mdInit; nothing reads it.
bool gMDDidInit = false;

constexpr uint32_t kVersionUnknown = 0xFFFFFFFFu;
}  // namespace

// Must stay in descending order: the probe stops at the first entry below the request, and entry 0
// doubles as the version reported for a table that cannot tell its own.
const uint32_t versionLessVersions[7] = {0x50001, 0x50000, 0x40005, 0x40000, 0x20003, 0x20002, 0x20001};

extern "C" QORM_EXPORT bool QormPluginMain(uint32_t hostVersion, uint32_t* outVersion, void** outSetup,
                                           void* handle) {
  if (!outVersion || !outSetup) return false;
  gHandle = handle;
  *outVersion = hostVersion < kHandshakeVersion ? hostVersion : kHandshakeVersion;
  *outSetup = reinterpret_cast<void*>(&PISetupSDK);
  return true;
}

bool GetRequestedHFT(const char* name, uint32_t requestedVersion, uint32_t* outVersion, HostTable* outTable) {
  *outVersion = 0;
  *outTable = nullptr;
  BTAtom atom = CoreAtomFromString(name);
  HostTable untold = nullptr;
  // With a new enough support table the host is asked once and the table names its own version.
  // Otherwise the list is probed: a request for 0x50000 tries 0x50001, then 0x50000, and stops at
  // 0x40005.
  if (gVellSupportVersion > 0x5FFFF) {
    HostTable t = CoreGetHFTByName(atom, requestedVersion);
    if (t) {
      uint32_t v = VSGetHFTVersion(t);
      if (v != kVersionUnknown) {
        *outTable = t;
        *outVersion = v;
        // A table at version 0 is still handed out, though the answer is false.
        return v != 0;
      }
      untold = t;
    }
  }
  for (uint32_t entry : versionLessVersions) {
    if (entry < requestedVersion) break;
    HostTable t = CoreGetHFTByName(atom, entry);
    if (t) {
      *outTable = t;
      *outVersion = entry;
      return true;
    }
  }
  // Above 0x50001 the loop breaks before probing anything, so a request for 0x70000 ends here and
  // reports 0x50001.
  if (untold && versionLessVersions[0] < requestedVersion) {
    *outTable = untold;
    *outVersion = versionLessVersions[0];
    return true;
  }
  return false;
}

namespace {

struct Requirement {
  const char* name;
  uint32_t version;
  HostTable* table;
  uint32_t* versionGlobal;
};

// VellSupport comes first because its refreshed version decides how the later rows are looked up.
// The first failure stops the import, leaving earlier tables installed.
bool importRequiredTables() {
  const Requirement required[] = {
      {"VellSupport", 0x50000, &gVellSupportHFT, &gVellSupportVersion},
      {"Core", 0x50000, &gCoreHFT, &gCoreVersion},
      {"Kel", 0x70000, &gKelHFT, &gKelVersion},
      {"PDModel", 0x70000, &gPDModelHFT, &gPDModelVersion},
      {"PDFEditWrite", 0x60000, &gPDFEditWriteHFT, &gPDFEditWriteVersion},
      {"PDFEditRead", 0x60000, &gPDFEditReadHFT, &gPDFEditReadVersion},
      {"PDSysFont", 0x40000, &gPDSysFontHFT, &gPDSysFontVersion},
      {"PagePDEContent", 0x60000, &gPagePDEContentHFT, &gPagePDEContentVersion},
      {"VellView", 0x60000, &gVellViewHFT, &gVellViewVersion},
      {"PDSWrite", 0x60000, &gPDSWriteHFT, &gPDSWriteVersion},
      {"PDSRead", 0x60000, &gPDSReadHFT, &gPDSReadVersion},
      {"Unix", 0x80040001, &gUnixHFT, &gUnixVersion},
      {"BTExtra", 0x60000, &gBTExtraHFT, &gBTExtraVersion},
      {"VellViewSorvel", 0x50000, &gVellViewSorvelHFT, &gVellViewSorvelVersion},
  };
  for (const Requirement& r : required) {
    // Written through locals: Core and VellSupport are in use while they are replaced.
    HostTable table = nullptr;
    uint32_t version = 0;
    bool found = GetRequestedHFT(r.name, r.version, &version, &table);
    // The frame that runs this import pops through Core: never lose it.
    if (table || r.table != &gCoreHFT) *r.table = table;
    *r.versionGlobal = version;
    if (!found) return false;
  }
  return true;
}

}  // namespace

bool PISetupSDK(uint32_t version, HandshakeData* data) {
  if (version != kHandshakeVersion || !data || data->handshakeVersion != version || !data->coreTable) return false;
  // Has to precede inHostFrame, which already pushes its frame through Core.
  gCoreHFT = data->coreTable;
  gCoreVersion = data->handshakeVersion;
  gExtensionID = data->extensionId;
  bool ok = false;
  try {
    // A raise in any of the look-ups means the plug-in cannot run.
    inHostFrame([&] {
      // Fetched directly because GetRequestedHFT reads gVellSupportVersion. Left at 0, requests
      // such as Kel at 0x70000 would fail.
      gVellSupportHFT = CoreGetHFTByName(CoreAtomFromString("VellSupport"), 0x60000);
      gVellSupportVersion = 0;
      if (gVellSupportHFT) {
        gVellSupportVersion = 0x60000;
        gVellSupportVersion = VSGetHFTVersion(gVellSupportHFT);
      }
      // This return still counts as a completed body for inHostFrame, so the result travels in ok,
      // set last.
      if (!importRequiredTables()) return;
      // Optional: a failed look-up leaves version 0 and a null table, and setup goes on.
      GetRequestedHFT("PDMetadata", 0x70000, &gPDMetadataVersion, &gPDMetadataHFT);
      data->handshakeCallback = CoreNewCallback(gExtensionID, reinterpret_cast<HostProc>(&PIHandshake));
      ok = true;
    });
  } catch (...) {
    ok = false;
  }
  return ok;
}

// Needs the Core table in place. A miss is not remembered, so the next call asks again.
bool JivexInit() {
  if (gJXHFTHFT) return true;
  HostTable t = CoreGetHFTByName(CoreAtomFromString("JXHFT"), 0x100);
  gJXHFTHFT = t;
  if (t) gJXHFTVersion = 0x100;
  return t != nullptr;
}

bool mdInit() {
  mdCommonInit();
  gMDDidInit = true;
  return true;
}

void mdTerm() {}
