// Rounding a double to a whole number, and a time-stamp text.
#pragma once

#include <cstdint>

// Values beyond the signed 32-bit range saturate; not-a-number gives 0.
int32_t miFloor(double x);
int32_t miCeil(double x);
// The nearest whole number; a fraction of exactly one half goes toward zero.
int32_t miRoundToInt(double x);

// With a format: strftime of the local time now; with null: ctime's text of
// now. A final line feed is removed. The text lives in one static buffer
// until the next call; a text that does not fit gives "".
const char* miStrftime(const char* format);
