// Start-up records shared by the host's loader and the plug-in. Native 64-bit
// layout in the historical field order.
#pragma once

#include <cstddef>

#include "QormTypes.h"

// Handed to the set-up procedure; the plug-in writes only handshakeCallback.
struct HandshakeData {
  uint32_t handshakeVersion;
  ExtensionId extensionId;
  HostTable coreTable;
  HostProc handshakeCallback;
};

// Filled by the handshake: the plug-in's name atom and its life-cycle callbacks.
struct HandshakeRecord {
  uint32_t size;
  uint16_t hostReserved;
  BTAtom nameAtom;
  HostProc exportCallback;
  HostProc importCallback;
  HostProc initCallback;
  HostProc termCallback;
};
static_assert(offsetof(HandshakeRecord, nameAtom) == 6, "the name atom sits at byte 6");
static_assert(offsetof(HandshakeRecord, exportCallback) == 8);
static_assert(offsetof(HandshakeRecord, termCallback) == 32);

constexpr uint32_t kHandshakeVersion = 0x20000;

typedef bool (*PISetupSDKProc)(uint32_t version, HandshakeData* data);
typedef bool (*PIHandshakeProc)(uint32_t version, HandshakeRecord* record);
typedef bool (*LifeCycleProc)(void);
// `main` of the plug-in library (and its in-process forwarder).
typedef bool (*PluginMainProc)(uint32_t hostVersion, uint32_t* outVersion, PISetupSDKProc* outSetup,
                               void* handle);
