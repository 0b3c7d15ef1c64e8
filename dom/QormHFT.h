// The two exported function tables ("Qorm" and "QormPriv"), their servers, and
// the frame that every exported entry point shares.
#pragma once

#include <cstdint>
#include <type_traits>

#include "HFT.h"
#include "dom/QormErrors.h"
#include "dom/QormException.h"
#include "foundation/CErr.h"
#include "foundation/HostFrame.h"

class QORMNode;
struct QormConfigRec;
struct QormPrivConfigRec;

constexpr uint32_t kQormHFTVersion = 0x20002;      // "Qorm" is served up to this version
constexpr uint32_t kQormPrivHFTVersion = 0x10005;  // "QormPriv" likewise
constexpr int kQormHFTSelectors = 185;
constexpr int kQormPrivHFTSelectors = 30;

// The built tables (null until first requested) and their servers.
extern HostTable gQormHFT;
extern HostTable gQormPrivHFT;
extern HostTableServer* gQormHFTServer;
extern HostTableServer* gQormPrivHFTServer;

// One row per selector; row 0 is unused.
struct QormHFTRow {
  int selector;
  const char* name;
  HostProc proc;
};
extern const QormHFTRow exportReadHFTProcs[kQormHFTSelectors + 1];
extern const QormHFTRow exportReadPrivHFTProcs[kQormPrivHFTSelectors + 1];

bool SetUpQormHFT();
bool SetUpQormPrivHFT();
HostTable ProvideQormHFT(HostTableServer* server, uint32_t version, void* clientData);
HostTable ProvideQormPrivHFT(HostTableServer* server, uint32_t version, void* clientData);
void DestroyQormHFT(HostTableServer* server, void* clientData);
void DestroyQormPrivHFT(HostTableServer* server, void* clientData);
HostTable CreateQormHFT(HostTableServer* server);
HostTable CreateQormPrivHFT(HostTableServer* server);
// Registers the 17 DOM exception keys as host errors and fills the DOM-code map
// (emptied and refilled when the plug-in starts again in the same process).
void RegisterExceptionStrings();

// Raises host error 1.
void _QormNullCall();
// The entry of every selector whose entry point is not built yet; raises host error 1.
void QormNotYetBuilt();

// The selection entry points ("QormPriv" 13 to 17).
QORMNode* _QormAcquireTableSelectionAtRect(PDDoc* doc, int32_t page, BTFixedRect* rect, QormConfigRec* cfg,
                                           QormPrivConfigRec* priv);
QORMNode* _QormAcquireTableSelectionAtPoint(PDDoc* doc, int32_t page, BTFixedPoint* point, QormConfigRec* cfg,
                                            QormPrivConfigRec* priv);
void _QormReleaseSelection(QORMNode* root);
QORMNode* _QormAcquireElementSelection(PDDoc* doc, OPAQUE_64_BITS element, QormConfigRec* cfg,
                                       QormPrivConfigRec* priv);
QORMNode* _QormAcquireTextSelection(PDDoc* doc, PDTextSelect* selection, QormConfigRec* cfg,
                                    QormPrivConfigRec* priv);

// ---- records that cross the interface ----

// Copies min(dstSize, srcSize) bytes and zeroes dst from srcSize to dstSize.
// Never raises, never throws. Null pointers copy nothing.
void QormCopyStruct_SAFE(void* dst, uint32_t dstSize, const void* src, uint32_t srcSize);
// A caller's size-versioned record into a local of the current layout (the
// caller's size is its first 32-bit word).
void QormCopyRecordIn(void* local, uint32_t localSize, const void* callerRecord);
// A filled local back into the caller's record, whose size word stays as it was.
void QormCopyRecordOut(void* callerRecord, const void* local, uint32_t localSize);

// ---- the entry-point frame ----

// Default results by kind.
constexpr BTAtom kQormDefaultAtom = kNullAtom;
constexpr int32_t kQormDefaultPageNum = -1;  // also an MCID
constexpr int32_t kQormDefaultType = 0x7FFFFFFF;  // node, content and mutation types

// A null handle argument raises 0x40000003; call before any object with a
// destructor exists.
inline void QormCheckArg(const void* handle) {
  if (!handle) hostRaise(kHostErrNullArgument);
}

// Runs body (one call into the object model) and converts its failures: a
// btraise_error raises its host code, a QORMException the code registered for
// it, anything else gives defaultResult. The raise comes after the try
// statement has ended, so no handled exception and no object with a
// destructor is jumped over. Keep every owning object inside body.
template <class R, class F>
R QormEntryFrame(R defaultResult, F&& body) {
  static_assert(std::is_trivially_destructible_v<R>, "entry results are plain values");
  static_assert(std::is_trivially_destructible_v<std::remove_reference_t<F>>,
                "keep objects with destructors inside the body, not in its captures");
  R result = defaultResult;
  HostErrorCode raiseCode = 0;
  try {
    result = body();
  } catch (...) {
    raiseCode = QormCurrentExceptionHostCode();
    result = defaultResult;
  }
  if (raiseCode != 0) hostRaise(raiseCode);
  return result;
}

template <class F>
void QormEntryFrameVoid(F&& body) {
  static_assert(std::is_trivially_destructible_v<std::remove_reference_t<F>>,
                "keep objects with destructors inside the body, not in its captures");
  HostErrorCode raiseCode = 0;
  try {
    body();
  } catch (...) {
    raiseCode = QormCurrentExceptionHostCode();
  }
  if (raiseCode != 0) hostRaise(raiseCode);
}
