/*
 * Connects the plug-in to the host: the handshake hands over four callbacks that set up the table
 * servers, import host tables, run mdInit and acquire the DOM server, and release all this at the
 * end. The callbacks run their steps through callbackBody, which turns a raise or exception into a
 * false answer. They share the imported table globals and the global block, whose presence tells
 * term that mdTerm is due.
 */
#include "dom/QormHandshake.h"

#include <cstring>

#include "dom/QormHFT.h"
#include "dom/QormServer.h"
#include "foundation/HostFrame.h"
#include "foundation/PIMain.h"
#include "foundation/miZStrings.h"
#include "hft/Core.h"
#include "hft/CoreTool.h"
#include "hft/VellSupport.h"

void* gQormGlobalBlock = nullptr;

namespace {

constexpr size_t kGlobalBlockSize = 4;

BTAtom atomOf(const char* name) { return CoreAtomFromString(name); }

// Runs a callback's steps in a frame of its own: neither a raise nor a C++
// exception leaves a callback; both answer false.
template <class F>
bool callbackBody(F&& body) {
  bool ok = false;
  try {
    if (!inHostFrame([&] { ok = body(); })) ok = false;
  } catch (...) {
    ok = false;
  }
  return ok;
}

HostProc callbackOf(bool (*proc)()) { return CoreNewCallback(gExtensionID, reinterpret_cast<HostProc>(proc)); }

}  // namespace

bool PIHandshake(uint32_t version, HandshakeRecord* record) {
  if (version != kHandshakeVersion || !record) return false;
  return callbackBody([record] {
    // All callbacks are created before the record is touched, so a raise halfway leaves it
    // unwritten.
    BTAtom name = atomOf("Qorm");
    HostProc exportCb = callbackOf(&ExtensionExportHFT);
    HostProc importCb = callbackOf(&ExtensionImportAndRegister);
    HostProc initCb = callbackOf(&ExtensionInit);
    HostProc termCb = callbackOf(&ExtensionTerm);
    record->nameAtom = name;
    record->exportCallback = exportCb;
    record->importCallback = importCb;
    record->initCallback = initCb;
    record->termCallback = termCb;
    return true;
  });
}

bool ExtensionExportHFT() {
  return callbackBody([] { return SetUpQormHFT() && SetUpQormPrivHFT(); });
}

bool ExtensionImportAndRegister() {
  return callbackBody([] {
    gCoreToolVersion = 0x80070005;
    gCoreToolHFT = CoreGetHFTByName(atomOf("CoreTool"), 0x80070005);
    if (!gCoreToolHFT) return false;

    // Required; these replace the tables of the set-up, whose versions stay.
    HostTable t = CTGetHFTByName(atomOf("PDModel"), 0x60000);
    // The result is tested before it is stored, so a missing table ends the import with the
    // previous global still in place.
    if (!t) return false;
    gPDModelHFT = t;
    t = CTGetHFTByName(atomOf("PDFEditWrite"), 0x60000);
    if (!t) return false;
    gPDFEditWriteHFT = t;
    t = CTGetHFTByName(atomOf("PDFEditRead"), 0x60000);
    if (!t) return false;
    gPDFEditReadHFT = t;

    // Optional: stored whether found or not; users test the table global.
    gVellViewUserInterfaceHFT = CTGetHFTByName(atomOf("VellViewUserInterface"), 0x60000);
    gVellViewUserInterfaceVersion = gVellViewUserInterfaceHFT ? 0x60000 : 0;
    // This version and that of StructLib are set even when the lookup gives null, unlike those of
    // VellViewUserInterface and Forms, which drop to 0.
    gPDFEditPrivateVersion = 0x50000;
    gPDFEditPrivateHFT = CoreGetHFTByName(atomOf("PDFEditPrivate"), 0x50000);
    gStructLibVersion = 0x10005;
    gStructLibHFT = CoreGetHFTByName(atomOf("StructLib"), 0x10005);
    gFormsHFT = CoreGetHFTByName(atomOf("Forms"), 0x10002);
    gFormsVersion = gFormsHFT ? 0x10002 : 0;

    // A failed JivexInit only clears the flag; the import goes on.
    gHaveJivex = JivexInit() ? 1 : 0;
    return miPIRegisterNotifications();
  });
}

bool ExtensionInit() {
  return callbackBody([] {
    // A second init without term keeps the block it has.
    if (!gQormGlobalBlock) {
      void* block = VSMalloc(kGlobalBlockSize);
      if (!block) return false;
      std::memset(block, 0, kGlobalBlockSize);
      gQormGlobalBlock = block;
    }
    // A failure here leaves the block set, so a later term still calls mdTerm.
    if (!mdInit()) return false;
    AcquireDOMServer();
    return true;
  });
}

bool ExtensionTerm() {
  // Each release has a callbackBody of its own, so a failure in one does not skip those after it;
  // their answers are ignored.
  callbackBody([] {
    if (gQormGlobalBlock) {
      mdTerm();
      void* block = gQormGlobalBlock;
      // Cleared first, so a second term cannot free it again.
      gQormGlobalBlock = nullptr;
      VSFree(block);
    }
    return true;
  });
  callbackBody([] {
    ReleaseZStringSuites();
    return true;
  });
  callbackBody([] {
    ReleaseDOMServer();
    return true;
  });
  return true;
}

bool miPIRegisterNotifications() { return true; }

void miPIAddMenuItems() {}

void miPIDestroyMenusCallbacks() {}
