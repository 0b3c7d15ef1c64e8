// The handshake and the four life-cycle callbacks the host calls.
#pragma once

#include <cstdint>

#include "Handshake.h"

bool PIHandshake(uint32_t version, HandshakeRecord* record);
bool ExtensionExportHFT();
bool ExtensionImportAndRegister();
bool ExtensionInit();
bool ExtensionTerm();

bool miPIRegisterNotifications();
void miPIAddMenuItems();
void miPIDestroyMenusCallbacks();

// The plug-in's global block: 4 zero-filled bytes of host memory, held from
// init to term.
extern void* gQormGlobalBlock;
