// The host's date services: CoreTool 327 (local time now), the time objects
// of BTExtra 98 to 120 and VellView 270 (a date text), over localtime_r and
// timegm.
//
// A time object is one instant with the zone it is shown in. 111 reads a
// record's fields as a time in the record's zone (gmtOffset, 30-minute
// units); 109 keeps the instant and moves it into the machine's zone; 120
// gives the fields in the object's zone; 118 form 1 gives
// "D:YYYYMMDDHHmmSS" followed by "Z" for UTC, else "+HH'mm'" or "-HH'mm'".
// VellView 270 answers "YYYY/MM/DD HH:MM:SS" of the record's fields.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "hft/BTExtra.h"
#include "hft/CoreTool.h"
#include "hft/VellView.h"
#include "host/Host.h"
#include "host/support/HostSupport.h"

struct HostTimeObj {
  int64_t utc = 0;     // seconds since the epoch
  int32_t offset = 0;  // seconds east of UTC
};

namespace host {
namespace support {
namespace {

std::set<HostTimeObj*>& liveTimes() {
  static std::set<HostTimeObj*>* s = new std::set<HostTimeObj*>();
  return *s;
}

HostTimeObj* live(HostTimeObj* t) {
  if (!t || !liveTimes().count(t)) throw Raise{kHostErrBadArgument};
  return t;
}

int32_t localOffsetAt(int64_t utc) {
  time_t t = static_cast<time_t>(utc);
  struct tm tm;
  if (!localtime_r(&t, &tm)) return 0;
  return static_cast<int32_t>(tm.tm_gmtoff);
}

void setNow(HostTimeObj* t) {
  t->utc = static_cast<int64_t>(std::time(nullptr));
  t->offset = localOffsetAt(t->utc);
}

void fieldsOf(int64_t utc, int32_t offset, BTTimeRec* rec) {
  time_t shifted = static_cast<time_t>(utc + offset);
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  if (!gmtime_r(&shifted, &tm)) throw Raise{kHostErrRange};
  rec->year = static_cast<int16_t>(tm.tm_year + 1900);
  rec->month = static_cast<int16_t>(tm.tm_mon + 1);
  rec->day = static_cast<int16_t>(tm.tm_mday);
  rec->hour = static_cast<int16_t>(tm.tm_hour);
  rec->minute = static_cast<int16_t>(tm.tm_min);
  rec->second = static_cast<int16_t>(tm.tm_sec);
  rec->millisecond = 0;
  rec->dayOfWeek = static_cast<int16_t>(tm.tm_wday);
  rec->gmtOffset = static_cast<int16_t>(offset / 1800);
}

char* hostString(const char* s) {
  size_t n = std::strlen(s);
  char* p = static_cast<char*>(host::alloc(n + 1));
  if (!p) throw Raise{kHostErrNoMemory};
  std::memcpy(p, s, n + 1);
  return p;
}

void ctGetLocalTime(BTTimeRec* rec) {
  if (!rec) throw Raise{kHostErrBadArgument};
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  fieldsOf(now, localOffsetAt(now), rec);
}

HostTimeObj* btTimeNew() {
  HostTimeObj* t = new HostTimeObj;
  setNow(t);
  liveTimes().insert(t);
  return t;
}

void btTimeDestroy(HostTimeObj* t) {
  if (!t) return;
  live(t);
  liveTimes().erase(t);
  delete t;
}

void btTimeSetCurrent(HostTimeObj* t) { setNow(live(t)); }

void btTimeConvertToLocal(HostTimeObj* t) {
  live(t);
  t->offset = localOffsetAt(t->utc);
}

void btTimeSetFromRec(HostTimeObj* t, const BTTimeRec* rec) {
  live(t);
  if (!rec) throw Raise{kHostErrBadArgument};
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  tm.tm_year = rec->year - 1900;
  tm.tm_mon = (rec->month >= 1 ? rec->month : 1) - 1;
  tm.tm_mday = rec->day >= 1 ? rec->day : 1;
  tm.tm_hour = rec->hour;
  tm.tm_min = rec->minute;
  tm.tm_sec = rec->second;
  int64_t fields = static_cast<int64_t>(timegm(&tm));
  t->offset = rec->gmtOffset * 1800;
  t->utc = fields - t->offset;
}

char* btTimeGetDateString(HostTimeObj* t, int32_t form) {
  live(t);
  if (form != 1) return nullptr;
  BTTimeRec r;
  fieldsOf(t->utc, t->offset, &r);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d", r.year, r.month, r.day, r.hour, r.minute,
                        r.second);
  if (t->offset == 0) {
    std::snprintf(buf + n, sizeof buf - n, "Z");
  } else {
    int32_t off = t->offset < 0 ? -t->offset : t->offset;
    std::snprintf(buf + n, sizeof buf - n, "%c%02d'%02d'", t->offset < 0 ? '-' : '+', off / 3600, off % 3600 / 60);
  }
  return hostString(buf);
}

void btTimeGetRec(HostTimeObj* t, BTTimeRec* rec) {
  live(t);
  if (!rec) throw Raise{kHostErrBadArgument};
  fieldsOf(t->utc, t->offset, rec);
}

char* vellViewDateText(const BTTimeRec* rec) {
  if (!rec) return nullptr;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", rec->year, rec->month, rec->day, rec->hour,
                rec->minute, rec->second);
  return hostString(buf);
}

void registerDateSlots() {
  HOST_SLOT(CTGetLocalTime, ctGetLocalTime);
  HOST_SLOT(BTTimeNew, btTimeNew);
  HOST_SLOT(BTTimeDestroy, btTimeDestroy);
  HOST_SLOT(BTTimeSetCurrent, btTimeSetCurrent);
  HOST_SLOT(BTTimeConvertToLocal, btTimeConvertToLocal);
  HOST_SLOT(BTTimeSetFromRec, btTimeSetFromRec);
  HOST_SLOT(BTTimeGetDateString, btTimeGetDateString);
  HOST_SLOT(BTTimeGetRec, btTimeGetRec);
  HOST_SLOT(VellViewDateText, vellViewDateText);
}

void resetDates() {
  for (HostTimeObj* t : liveTimes()) delete t;
  liveTimes().clear();
}

}  // namespace

long liveTimeObjects() { return static_cast<long>(liveTimes().size()); }

HOST_AREA("dates", registerDateSlots, resetDates);

}  // namespace support
}  // namespace host
