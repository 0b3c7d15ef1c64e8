// Small helpers over qpdf objects that never throw.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <string>

namespace host::content {

// A number from outside input as an integer in [lo, hi] (NaN gives lo).
inline long long clampInt(double v, long long lo, long long hi) {
  if (!(v >= double(lo))) return lo;
  if (v >= double(hi)) return hi;
  return static_cast<long long>(v);
}

// The decoded data of a stream, as far as it decodes, cut at the host's
// decoded-stream limit (docs::decodedStreamLimit).
std::string streamData(QPDFObjectHandle stream);
// d[k] for a dictionary or a stream's dictionary; null otherwise.
QPDFObjectHandle dictKey(QPDFObjectHandle d, const char* k);

}  // namespace host::content
