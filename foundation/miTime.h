// Dates: the host's broken-down time record, PDF date strings, a small
// pattern printer, the local zone's offset and dates kept under a key of a
// PDF dictionary.
//
// Failure contracts: the parser never raises. A host raise inside the text
// forms (miTimeRecToString, BTTextFromTimeRec, EStrNewFromTimeRec) and inside
// miTimeKelDictSetDate passes on to the caller's host frame once their own
// host memory is given back; failures of the extended strings they build on
// leave as those functions' exceptions. miTimeKelDictGetDate answers false
// for every failure.
#pragma once

#include <ctime>

#include "QormTypes.h"
#include "foundation/miEStr.h"

enum miTimeFormat : int32_t {
  kTimePDFDate = 0,        // "D:yyyymmddHHMMssZ"
  kTimeDotted = 1,         // "yyyy.mm.dd HH:MM:ss Z"
  kTimeHostDate = 2,       // the host's date text, then " Z"
  kTimePDFDateZone = 3,    // "D:yyyymmddHHMMssZZ" (also every code above 4)
  kTimeHostLocalDate = 4,  // the host's date text of the time in the local zone
};

// Raised by miTimeKelDictSetDate when the date text cannot be made.
constexpr HostErrorCode kMiTimeErrNoDateText = kHostErrGeneral;

time_t miTimeSecs();
// Tests set the clock that miTimeSecs answers; null restores the system's.
void miTimeSetClock(time_t (*clock)());
// Local time minus UTC now, in minutes.
int16_t miTimeGMTOffset();
// 0 Monday to 6 Sunday.
int16_t miTimeGetDayOfWeek(const BTTimeRec* rec);
// From calendar time t (dayOfWeek 0 Sunday to 6 Saturday); t = 0: the host's now.
void miTimeGetTime(BTTimeRec* rec, time_t t);
// True when s is a valid PDF date or a valid prefix of one.
bool miTimeStringToTimeRec(const char* s, BTTimeRec* rec);
// Writes the record into out following the pattern; out first becomes empty
// in the pattern's encoding.
void miTimePrintf(EStr out, const BTTimeRec* rec, EStr pattern);
// A new host block (freed with the host's free), or null.
char* miTimeRecToString(const BTTimeRec* rec, int32_t kind);
void BTTextFromTimeRec(const BTTimeRec* rec, int32_t kind, BTText* text);
EStr EStrNewFromTimeRec(const BTTimeRec* rec, int32_t kind);
// With a record: the key holds its PDF date; with null: the key is removed.
void miTimeKelDictSetDate(KelObj dict, BTAtom key, const BTTimeRec* rec);
bool miTimeKelDictGetDate(KelObj dict, BTAtom key, BTTimeRec* rec);
