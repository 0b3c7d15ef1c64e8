// Plug-in entry and the import of the host's tables.
#pragma once

#include <cstdint>

#include "Handshake.h"
#include "HFT.h"

// The plug-in's handle from the host (main's last argument); it also serves as
// the resource context of the plug-in's own dictionary.
extern void* gHandle;
// The extension id from the handshake data, handed back unchanged to the host.
extern ExtensionId gExtensionID;
// The plug-in's owner id for client tags on content objects.
inline int32_t QormClientTagId() { return static_cast<int32_t>(reinterpret_cast<intptr_t>(gExtensionID)); }
// Whether the script plug-in's table was found.
extern int16_t gHaveJivex;

// The body of the library's C `main` (which only forwards here).
extern "C" QORM_EXPORT bool QormPluginMain(uint32_t hostVersion, uint32_t* outVersion, void** outSetup,
                                           void* handle);

bool PISetupSDK(uint32_t version, HandshakeData* data);
// True when a table was found at a non-zero version; both outputs are always written.
bool GetRequestedHFT(const char* name, uint32_t requestedVersion, uint32_t* outVersion, HostTable* outTable);
bool JivexInit();
bool mdInit();
void mdTerm();
// Tried from the top on hosts whose support table cannot tell a table's version.
extern const uint32_t versionLessVersions[7];
