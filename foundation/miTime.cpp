/*
 * Turns the host's time record into text and back, and keeps dates in PDF dictionaries. Writing
 * goes through miTimeRecToString, which prints a letter pattern with miTimePrintf or asks the host
 * for its own date text; the text and dictionary writers wrap that result. Reading runs the other
 * way, from the dictionary entry through the string parser into a record. Both directions count
 * the zone offset in half-hours. Where memory must be given back after a host raise, the call runs
 * in inHostFrame and hostRaise follows the freeing.
 */
#include "foundation/miTime.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "foundation/CErr.h"
#include "foundation/HostFrame.h"
#include "foundation/miUtils.h"
#include "hft/BTExtra.h"
#include "hft/CoreTool.h"
#include "hft/Kel.h"
#include "hft/PDModel.h"
#include "hft/VellSupport.h"
#include "hft/VellView.h"

namespace {

int digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : -1; }

// The two-digit number at p, or -1.
int twoDigits(const char* p) {
  int a = digit(p[0]), b = a < 0 ? -1 : digit(p[1]);
  return b < 0 ? -1 : a * 10 + b;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// gmtOffset counts half-hours: 330 minutes give 11, -210 give -7.
int16_t machineZone() { return static_cast<int16_t>(miTimeGMTOffset() / 30); }

// Appends 8-bit text to out, converted to out's encoding.
void appendText(EStr out, const char* text) {
  CEStr piece(EStrNew(nullptr, kESEncPlatform));
  EStrSetBytes(piece, text, kESEncPlatform);
  EStrCatEStr(out, piece.get(), static_cast<EStr>(nullptr));
}

void appendNumber(EStr out, const char* format, int value) {
  char buf[32];
  miSprintfSAFE(buf, format, value);
  appendText(out, buf);
}

// Unless the run is exactly two, Z prints nothing for a record in the machine's own zone; the
// parser fills that zone in when a full time has none. ZZ and z print in every case. For an offset
// of -7, hours is 7 / 2 = 3 and the odd half-hour gives 30, so Z writes -03'30' and z writes
// -0330.
void appendZone(EStr out, const BTTimeRec* rec, uint16_t letter, int run) {
  int z = rec->gmtOffset;
  if (letter == 'Z' && run != 2 && z == machineZone()) return;
  if (z == 0) {
    appendText(out, "Z");
    return;
  }
  int hours = (z < 0 ? -z : z) / 2, minutes = (z % 2) ? 30 : 0;
  char buf[32];
  miSprintfSAFE(buf, letter == 'Z' ? "%c%02d'%02d'" : "%c%02d%02d", z < 0 ? '-' : '+', hours, minutes);
  appendText(out, buf);
}

// A run length without a format of its own prints nothing, so yyy leaves no trace. Single H, M and
// s are padded with a space to two columns; single m, d and h are not.
void appendToken(EStr out, const BTTimeRec* rec, uint16_t letter, int n) {
  int hour = rec->hour;
  switch (letter) {
    case 'y':
      if (n == 2) appendNumber(out, "%02d", rec->year % 100);
      if (n == 4) appendNumber(out, "%04d", rec->year);
      break;
    case 'm':
      if (n == 1) appendNumber(out, "%d", rec->month);
      if (n == 2) appendNumber(out, "%02d", rec->month);
      break;
    case 'd':
      if (n == 1) appendNumber(out, "%d", rec->day);
      if (n == 2) appendNumber(out, "%02d", rec->day);
      break;
    case 'H':
      if (n == 1) appendNumber(out, "%2d", hour);
      if (n == 2) appendNumber(out, "%02d", hour);
      break;
    case 'h':
      if (hour > 12) hour -= 12;
      if (n == 1) appendNumber(out, "%d", hour);
      if (n == 2) appendNumber(out, "%02d", hour);
      break;
    case 'M':
      if (n == 1) appendNumber(out, "%2d", rec->minute);
      if (n == 2) appendNumber(out, "%02d", rec->minute);
      break;
    case 's':
      if (n == 1) appendNumber(out, "%2d", rec->second);
      if (n == 2) appendNumber(out, "%02d", rec->second);
      break;
    case 't':
      if (n == 1) appendText(out, hour > 11 ? "p" : "a");
      if (n == 2) appendText(out, hour > 11 ? "pm" : "am");
      break;
    default:
      break;
  }
}

// Has to agree with the letters appendToken and appendZone handle: one missing here would be
// printed as plain text.
bool isTokenLetter(uint16_t c) {
  return c == 'y' || c == 'm' || c == 'd' || c == 'H' || c == 'h' || c == 'M' || c == 's' || c == 't' ||
         c == 'Z' || c == 'z';
}

const char* patternOf(int32_t kind) {
  switch (kind) {
    case kTimePDFDate:
      return "D:yyyymmddHHMMssZ";
    case kTimeDotted:
      return "yyyy.mm.dd HH:MM:ss Z";
    default:
      return "D:yyyymmddHHMMssZZ";
  }
}

// A copy of the printed pattern (kinds 0, 1, 3 and above 4) or of the host's
// text behind it (kind 2). A raise of the host's date text is handed back in
// *raised, after every object here is gone.
char* patternString(const BTTimeRec* rec, int32_t kind, HostErrorCode* raised) {
  CEStr out(EStrNew(nullptr, kESEncPlatform));
  CEStr pattern(EStrNew(kind == kTimeHostDate ? " Z" : patternOf(kind), kESEncPlatform));
  miTimePrintf(out, rec, pattern);
  if (kind == kTimeHostDate) {
    char* hostText = nullptr;
    if (!inHostFrame([&] { hostText = VellViewDateText(rec); }, raised)) return nullptr;
    if (hostText) {
      // hostText is a bare host block that no object owns, so an exception has to free it on the
      // way out.
      try {
        EStrPrepend(out, hostText);
      } catch (...) {
        VSFree(hostText);
        throw;
      }
      VSFree(hostText);
    }
  }
  return miCopyStrImpl(EStrGetBytes(out));
}

char* localDateString(const BTTimeRec* rec, HostErrorCode* raised) {
  BTTimeRec local = *rec;
  HostTimeObj* t = nullptr;
  char* result = nullptr;
  if (!inHostFrame([&] { t = BTTimeNew(); }, raised)) return nullptr;
  if (rec->gmtOffset != machineZone()) {
    BTTimeRec converted = *rec;
    // A raise leaves the record as it is.
    if (inHostFrame([&] {
          BTTimeSetFromRec(t, rec);
          BTTimeConvertToLocal(t);
          BTTimeGetRec(t, &converted);
        }))
      local = converted;
  }
  bool ok = inHostFrame([&] { result = VellViewDateText(&local); }, raised);
  HostErrorCode destroyCode = 0;
  // The destroy stands before ok in the condition, so it runs after a failed text call as well.
  // Its code is reported only if the text call succeeded; otherwise *raised keeps the earlier one.
  if (t && !inHostFrame([&] { BTTimeDestroy(t); }, &destroyCode) && ok) {
    *raised = destroyCode;
    if (result) VSFree(result);
    return nullptr;
  }
  return ok ? result : nullptr;
}

}  // namespace

namespace {
// Null means the system clock. Only miTimeSecs asks it; miTimeGMTOffset and miTimeGetTime read the
// system time themselves.
time_t (*s_clock)() = nullptr;
}

time_t miTimeSecs() { return s_clock ? s_clock() : std::time(nullptr); }

void miTimeSetClock(time_t (*clock)()) { s_clock = clock; }

// Breaks one instant down as local time and as UTC and subtracts the minutes since the start of
// the year, so daylight saving in force now is included. A failed conversion gives 0.
int16_t miTimeGMTOffset() {
  time_t now = std::time(nullptr);
  struct tm local, utc;
  if (!localtime_r(&now, &local) || !gmtime_r(&now, &utc)) return 0;
  long lm = local.tm_yday * 1440L + local.tm_hour * 60L + local.tm_min;
  long um = utc.tm_yday * 1440L + utc.tm_hour * 60L + utc.tm_min;
  if (local.tm_year != utc.tm_year) {
    // Across a new year the later one counts on from the end of the earlier.
    bool localLater = local.tm_year > utc.tm_year;
    int earlier = (localLater ? utc.tm_year : local.tm_year) + 1900;
    // Local 01:00 on 1 January 2024 is UTC 23:00 on 31 December 2023: lm is 60 and um 525540; the
    // 365 days of 2023 add 525600 to lm, and the difference is 120.
    long yearMinutes = (isLeap(earlier) ? 366L : 365L) * 1440L;
    if (localLater) {
      lm += yearMinutes;
    } else {
      um += yearMinutes;
    }
  }
  return static_cast<int16_t>((lm - um) % 1440);
}

int16_t miTimeGetDayOfWeek(const BTTimeRec* rec) {
  if (!rec) return 0;
  int m = rec->month, y = rec->year;
  // January and February count as months 13 and 14 of the year before, which puts the leap day
  // last. For 1 January 2024 the sum below is 1 + 26 + 8 + 2023 + 505 - 20 + 5 = 2548, a multiple
  // of 7, hence 0 for Monday.
  if (m < 3) {
    m += 12;
    y -= 1;
  }
  int w = (rec->day + 2 * m + (3 * m + 3) / 5 + y + y / 4 - y / 100 + y / 400) % 7;
  return static_cast<int16_t>(w);
}

// t = 0 stands for now, so the epoch second itself cannot be asked for. If localtime_r fails, the
// record stays as it was.
void miTimeGetTime(BTTimeRec* rec, time_t t) {
  if (!rec) return;
  if (t == 0 && gCoreToolHFT) {
    CTGetLocalTime(rec);
    return;
  }
  if (t == 0) t = std::time(nullptr);  // no tool table: the same from the system
  struct tm tm;
  if (!localtime_r(&t, &tm)) return;
  rec->year = static_cast<int16_t>(tm.tm_year <= 999 ? tm.tm_year + 1900 : tm.tm_year);
  rec->month = static_cast<int16_t>(tm.tm_mon + 1);
  rec->day = static_cast<int16_t>(tm.tm_mday);
  rec->hour = static_cast<int16_t>(tm.tm_hour);
  rec->minute = static_cast<int16_t>(tm.tm_min);
  rec->second = static_cast<int16_t>(tm.tm_sec);
  rec->millisecond = 0;
  rec->dayOfWeek = static_cast<int16_t>(tm.tm_wday);
  rec->gmtOffset = machineZone();
}

// The record is reset to 1 January of year 0 and then filled from left to right, so after a false
// answer it holds the fields read before the bad one.
bool miTimeStringToTimeRec(const char* s, BTTimeRec* rec) {
  if (!rec) return false;
  std::memset(rec, 0, sizeof *rec);
  rec->month = 1;
  rec->day = 1;
  if (!s) return false;
  const char* p = s;
  const char* end = s + miStrlen(s);
  // The prefix is optional, and miStrncmp ignores case for byte strings, so d: passes too.
  if (end - s >= 2 && miStrncmp(s, "D:", 2) == 0) p += 2;

  if (p + 4 > end) return false;
  int hi = twoDigits(p), lo = twoDigits(p + 2);
  if (hi < 0 || lo < 0) return false;
  rec->year = static_cast<int16_t>(hi * 100 + lo);

  struct Field {
    int offset, max, min;
    int16_t* out;
  } fields[] = {
      {4, 12, 0, &rec->month}, {6, 31, 1, &rec->day},     {8, 23, 0, &rec->hour},
      {10, 59, 0, &rec->minute}, {12, 59, 0, &rec->second},
  };
  for (const Field& f : fields) {
    // D:20240 is accepted as 2024: the single 0 left over is too short for a month and is ignored.
    // A text that ends among these fields keeps the zone offset 0 from the reset.
    if (p + f.offset + 2 > end) return true;  // a valid prefix
    int v = twoDigits(p + f.offset);
    if (v < 0 || v > f.max || v < f.min) return false;
    *f.out = static_cast<int16_t>(v);
    // Worked out as soon as the day is known, since the next field may end the text and return.
    if (f.out == &rec->day) rec->dayOfWeek = miTimeGetDayOfWeek(rec);
  }

  rec->gmtOffset = machineZone();
  char c = p[14];
  if (c == 'Z') {
    rec->gmtOffset = 0;
    return true;
  }
  if (p + 18 > end) return true;  // too short for a zone: the local one
  if (c != '-' && c != '+') return false;
  int hours = twoDigits(p + 15);
  if (hours < 0 || hours > 24) return false;
  // Half-hours again: +05'30' gives 10 + 30 / 30 = 11.
  int zone = hours * 2;
  if (p[17] != '\'') return false;
  if (p + 21 > end) {
    // The closing apostrophe may be missing: "+05'30" still carries its minutes.
    int minutes = p + 20 <= end ? twoDigits(p + 18) : -1;
    if (minutes >= 0) zone += minutes / 30;
  } else {
    int minutes = twoDigits(p + 18);
    if (minutes < 0) return false;
    zone += minutes / 30;
    if (p[20] != '\'') return false;
  }
  // The sign covers hours and minutes together: -03'30' gives -(6 + 1) = -7.
  rec->gmtOffset = static_cast<int16_t>(c == '-' ? -zone : zone);
  return true;
}

void miTimePrintf(EStr out, const BTTimeRec* rec, EStr pattern) {
  if (!out || !rec || !pattern) return;
  // out is emptied before the pattern is measured, so the two have to be different strings.
  EStrSetBytes(out, nullptr, EStrGetEncoding(pattern));
  const int32_t n = EStrGetCharLen(pattern);
  int32_t i = 0;
  while (i < n) {
    uint16_t ch = EStrCharAt(pattern, i);
    if (ch == '\\') {
      if (i + 1 < n) EStrCatChar(out, EStrCharAt(pattern, i + 1));
      i += 2;
      continue;
    }
    if (!isTokenLetter(ch)) {
      EStrCatChar(out, ch);
      ++i;
      continue;
    }
    // A run of equal letters is one token, except for z, where each letter is a token of its own.
    int run = 1;
    if (ch != 'z') {
      while (i + run < n && EStrCharAt(pattern, i + run) == ch) ++run;
    }
    if (ch == 'Z' || ch == 'z') {
      appendZone(out, rec, ch, run);
    } else {
      appendToken(out, rec, ch, run);
    }
    i += run;
  }
}

char* miTimeRecToString(const BTTimeRec* rec, int32_t kind) {
  if (!rec) return nullptr;
  HostErrorCode raised = 0;
  char* s = kind == kTimeHostLocalDate ? localDateString(rec, &raised) : patternString(rec, kind, &raised);
  // By now the helpers have released their objects and s is null, so the raise loses no memory.
  if (raised) hostRaise(raised);
  return s;
}

void BTTextFromTimeRec(const BTTimeRec* rec, int32_t kind, BTText* text) {
  if (!text) return;
  // Emptied before the conversion can fail, so a null record leaves text empty.
  BTTextMakeEmpty(text);
  char* s = miTimeRecToString(rec, kind);
  if (!s) return;
  HostErrorCode code = 0;
  // Declared outside the frame so that a raise in the copy still leaves t to be destroyed.
  BTText* t = nullptr;
  bool ok = inHostFrame(
      [&] {
        t = BTTextNewFromHostBytes(s, PDGetHostEncoding());
        BTTextCopy(text, t);
      },
      &code);
  if (t) inHostFrame([&] { BTTextDestroy(t); });
  VSFree(s);
  if (!ok) hostRaise(code);
}

EStr EStrNewFromTimeRec(const BTTimeRec* rec, int32_t kind) {
  char* s = miTimeRecToString(rec, kind);
  if (!s) return nullptr;
  HostErrorCode code = 0;
  BTText* t = nullptr;
  bool ok = inHostFrame([&] { t = BTTextNewFromHostBytes(s, PDGetHostEncoding()); }, &code);
  EStr e = nullptr;
  if (ok && t) {
    // An exception would skip the cleanup below, so the text object and the block are released
    // here too.
    try {
      e = EStrNewFromBTText(t);
    } catch (...) {
      inHostFrame([&] { BTTextDestroy(t); });
      VSFree(s);
      throw;
    }
  }
  if (t) inHostFrame([&] { BTTextDestroy(t); });
  VSFree(s);
  if (!ok) hostRaise(code);
  return e;
}

void miTimeKelDictSetDate(KelObj dict, BTAtom key, const BTTimeRec* rec) {
  if (!rec) {
    KelDictRemove(dict, key);
    return;
  }
  char* s = miTimeRecToString(rec, kTimePDFDate);
  if (!s) hostRaise(kMiTimeErrNoDateText);
  HostErrorCode code = 0;
  KelObj str{0, 0};
  bool ok = inHostFrame(
      [&] {
        KelDoc* doc = KelObjGetDoc(dict);
        str = KelNewString(doc, false, s, static_cast<int32_t>(std::strlen(s)));
      },
      &code);
  VSFree(s);
  if (!ok) hostRaise(code);
  // Nothing is left to free, so a raise of the put may go straight to the caller's frame.
  KelDictPut(dict, key, str);
}

bool miTimeKelDictGetDate(KelObj dict, BTAtom key, BTTimeRec* rec) {
  if (!rec) return false;
  // An early false leaves year 0 and the other fields as they were; once the parser runs, it
  // resets them all.
  rec->year = 0;
  KelObj value{0, 0};
  bool found = false;
  if (!inHostFrame([&] {
        if (key != kNullAtom && KelObjGetType(dict) == kKelDictType) {
          value = KelDictGet(dict, key);
          found = true;
        }
      }))
    return false;
  if (!found) return false;
  try {
    CEStr text(EStrNew(nullptr, kESEncPlatform));
    EStrSetBytesFromKelObj(text, value);
    EStrSetEncoding(text, kESEncPDFDoc);
    return miTimeStringToTimeRec(EStrGetBytes(text), rec);
  } catch (...) {
    return false;
  }
}
