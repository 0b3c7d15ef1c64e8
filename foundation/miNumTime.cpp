/*
 * Converts doubles to 32-bit integers and formats the current local time. The three rounding
 * functions share trunc32 for range and not-a-number handling, then correct its result by one
 * where needed.
 */
#include "foundation/miNumTime.h"

#include <cmath>
#include <cstring>
#include <ctime>

namespace {

// Truncation toward zero, saturated to the 32-bit range.
int32_t trunc32(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

}  // namespace

int32_t miFloor(double x) {
  if (x > 0) return trunc32(x);
  int32_t t = trunc32(x);
  if (static_cast<double>(t) == x) return t;
  // Truncation moves negative fractions up, so -2.3 is first lowered to -3.3 and then cut to -3.
  return trunc32(x - 1);
}

int32_t miCeil(double x) {
  if (x < 0) return trunc32(x);
  int32_t t = trunc32(x);
  if (static_cast<double>(t) == x) return t;
  return trunc32(x + 1);
}

int32_t miRoundToInt(double x) {
  int32_t t = trunc32(x);
  double f = x - t;
  // For 2.5, f is 0.5 and the result stays 2; 2.6 gives 3. The limit test stops a saturated t from
  // overflowing.
  if (x > 0) return f > 0.5 && t < INT32_MAX ? t + 1 : t;
  return f < -0.5 && t > INT32_MIN ? t - 1 : t;
}

const char* miStrftime(const char* format) {
  static char buf[130];
  time_t now = std::time(nullptr);
  if (format) {
    struct tm tm;
    if (!localtime_r(&now, &tm) || std::strftime(buf, sizeof buf, format, &tm) == 0) {
      // strftime leaves the buffer undefined when the text does not fit.
      buf[0] = 0;
      return buf;
    }
  } else {
    char text[64];  // ctime_r needs 26 bytes
    if (!ctime_r(&now, text)) return nullptr;
    std::strncpy(buf, text, sizeof buf - 1);
    buf[sizeof buf - 1] = 0;
  }
  size_t n = std::strlen(buf);
  if (n >= 2 && buf[n - 1] == '\n') buf[n - 1] = 0;
  return buf;
}
