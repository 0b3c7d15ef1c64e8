// The text of a PDF object: a string, a name or a stream's data.
#include <cstring>
#include <string>

#include "foundation/CBTText.h"
#include "foundation/CErr.h"
#include "foundation/CKelObj.h"
#include "foundation/miMemory.h"
#include "hft/BTExtra.h"
#include "hft/Core.h"
#include "hft/Kel.h"
#include "hft/PDModel.h"
#include "hft/VellSupport.h"

namespace {

constexpr int32_t kReadBlock = 1026;
constexpr int32_t kDecodedData = 2;  // read mode of the stream's data with its filters applied

// Host lengths are signed 32-bit, so a larger count saturates instead of turning negative:
// 0x80000000 gives 0x7FFFFFFF. A negative long cast to unsigned long would also come out huge, so
// the string case zeroes negative lengths first.
int32_t clampLength(unsigned long n) { return n > 0x7FFFFFFFul ? 0x7FFFFFFF : static_cast<int32_t>(n); }

// Bare: called inside the constructor's frame.
BTText* textFromSized(const char* bytes, int32_t length, unsigned short useScript, long script) {
  // A useScript of 0 reads the bytes as PDF text and ignores script. Otherwise script picks the
  // host script, with -1 selecting the document layer's host encoding instead.
  if (useScript == 0) return BTTextNewFromSizedPDText(bytes, length);
  if (script != -1) return BTTextNewFromSizedScriptBytes(bytes, length, static_cast<int32_t>(script));
  return BTTextNewFromSizedHostBytes(bytes, length, PDGetHostEncoding());
}

// Names come as NUL-terminated bytes without a count, so the same three-way choice goes through
// the unsized calls.
BTText* textFromTerminated(const char* bytes, unsigned short useScript, long script) {
  if (useScript == 0) return BTTextNewFromPDText(bytes);
  if (script != -1) return BTTextNewFromScriptBytes(bytes, static_cast<int32_t>(script));
  return BTTextNewFromHostBytes(bytes, PDGetHostEncoding());
}

}  // namespace

// The type is fetched in a frame of its own because it decides whether a stream must be read
// before the second frame starts. m_text is set only once everything has succeeded.
CBTText::CBTText(OPAQUE_64_BITS obj, unsigned short useScript, long script) {
  int32_t type = kKelNull;
  hostThrowing([&] { type = KelObjGetType(obj); });

  char* bytes = nullptr;
  long length = 0;
  if (type == kKelStream) {
    // Read before the frame below: the reader keeps C++ state across its host calls.
    unsigned long n = 0;
    bytes = static_cast<char*>(getStreamBuff(obj, n));
    if (!bytes) return;  // no data, no host text
    length = clampLength(n);
  }

  BTText* text = nullptr;
  HostErrorCode code = 0;
  const bool ok = inHostFrame(
      [&] {
        switch (type) {
          case kKelString: {
            // bytes is declared outside the frame so that the block can still be freed if making
            // the text raises.
            bytes = KelStringCopy(obj, &length);
            if (!bytes) length = 0;
            if (length < 0) length = 0;
            text = textFromSized(bytes ? bytes : "", clampLength(static_cast<unsigned long>(length)), useScript,
                                 script);
            break;
          }
          case kKelName: {
            // The name's bytes stay out of the variable bytes, so the VSFree below does not touch
            // them.
            const char* name = CoreAtomGetString(KelNameValue(obj));
            text = textFromTerminated(name ? name : "", useScript, script);
            break;
          }
          case kKelStream:
            text = textFromSized(bytes, static_cast<int32_t>(length), useScript, script);
            break;
          // Every other type, null included, gets an empty host text, while a stream without data
          // leaves m_text null.
          default:
            text = BTTextNew();
            break;
        }
      },
      &code);
  // The raise is caught as a code rather than thrown straight away, so the copied bytes are
  // released on both paths before the error leaves.
  if (bytes) VSFree(bytes);
  if (!ok) throw btraise_error(code);
  m_text = text;
}

// Returns a block the caller releases with VSFree, or null with a length of 0 when the stream
// yields no bytes.
void* getStreamBuff(OPAQUE_64_BITS stream, unsigned long& length) {
  length = 0;
  HostStream* handle = nullptr;
  hostThrowing([&] { handle = KelStreamOpen(stream, kDecodedData); });

  std::string data;
  char block[kReadBlock];
  HostErrorCode code = 0;
  bool ok = true;
  for (;;) {
    int32_t got = 0;
    ok = inHostFrame([&] { got = VSStmRead(block, 1, kReadBlock, handle); }, &code);
    if (!ok || got <= 0) break;
    if (got > kReadBlock) got = kReadBlock;  // never trust more than the block holds
    try {
      data.append(block, static_cast<size_t>(got));
    } catch (...) {
      // Growing the string can throw, and the stream must not stay open then. The result of the
      // close is ignored so that the first exception goes on.
      inHostFrame([&] { VSStmClose(handle); });
      throw;
    }
  }
  // The stream is closed after a failed read too. If both calls fail, the read's code is the one
  // reported.
  HostErrorCode closeCode = 0;
  const bool closed = inHostFrame([&] { VSStmClose(handle); }, &closeCode);
  if (!ok) throw btraise_error(code);
  if (!closed) throw btraise_error(closeCode);
  if (data.empty()) return nullptr;

  void* result = BTSureMalloc(data.size());
  std::memcpy(result, data.data(), data.size());
  length = data.size();
  return result;
}
