// Extended strings: characters, truncation, replacing, substrings, stripping,
// searching, splitting, character references and the hash.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/CErr.h"
#include "foundation/HostFrame.h"
#include "foundation/miArray.h"
#include "foundation/miEStr.h"
#include "foundation/miEStrImpl.h"
#include "foundation/miMemory.h"
#include "foundation/miUtils.h"

using namespace estr_detail;

// Bytes are read as unsigned so that values of 0x80 and above do not sign-extend when two of them
// are joined into a 16-bit unit.
static const unsigned char* ubytes(EStr e) { return reinterpret_cast<const unsigned char*>(e->bytes); }

// ---- characters ----

uint16_t EStrCharAt(EStr e, int32_t index) {
  // Zero stands for "no character": a null string, an empty one and an index outside the text all
  // give it. EStrFindStr relies on this to notice the end of its pattern.
  if (!e || !e->bytes || index < 0) return 0;
  if (e->encoding == kESEncUCS2) {
    if (index >= charCount(e)) return 0;
    // 16-bit text starts with a two-byte mark and stores the high byte first, so character 3 sits
    // at byte offset 2 + 2 * 3 = 8.
    const unsigned char* b = ubytes(e) + 2 + 2 * static_cast<int64_t>(index);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
  }
  if (index >= e->length) return 0;
  return ubytes(e)[index];
}

// Appends in the width of e's own encoding. 8-bit text takes just the low byte, so 0x20AC arrives
// there as 0xAC; convert e first if the character needs more than eight bits.
EStr EStrCatChar(EStr e, uint16_t ch) {
  if (!e) return e;
  // EStrHash returns a nonzero stored hash without looking at the text, so code that changes the
  // bytes has to clear it.
  e->hash = 0;
  if (isSixteenBit(e->encoding)) {
    char unit[2] = {static_cast<char>(ch >> 8), static_cast<char>(ch & 0xFF)};
    appendRaw(e, unit, 2);
  } else {
    char byte = static_cast<char>(ch & 0xFF);
    appendRaw(e, &byte, 1);
  }
  return e;
}

// An index at or past the end turns into an append, and a negative one leaves the text alone.
EStr EStrInsertChar(EStr e, uint16_t ch, int32_t index) {
  if (!e || index < 0) return e;
  e->hash = 0;
  if (e->encoding == kESEncUCS2) {
    if (index >= charCount(e)) return EStrCatChar(e, ch);
    EStrCheckImpl(e, e->length + 4);
    // With "ABC" in 16-bit form (length 8) and index 1, at is 4 and the 4 bytes of "BC" move up to
    // offset 6. The regions overlap, which is why memmove is used.
    int32_t at = 2 + 2 * index;
    std::memmove(e->bytes + at + 2, e->bytes + at, static_cast<size_t>(e->length - at));
    e->bytes[at] = static_cast<char>(ch >> 8);
    e->bytes[at + 1] = static_cast<char>(ch & 0xFF);
    e->length += 2;
  } else {
    if (index >= e->length) return EStrCatChar(e, ch);
    EStrCheckImpl(e, e->length + 3);
    std::memmove(e->bytes + index + 1, e->bytes + index, static_cast<size_t>(e->length - index));
    e->bytes[index] = static_cast<char>(ch & 0xFF);
    e->length += 1;
  }
  terminate(e);
  return e;
}

// Overwrites in place with a unit of the same width, so length and terminator stay valid. On an
// empty text the last valid index is -1, and every index is refused.
EStr EStrReplaceChar(EStr e, uint16_t ch, int32_t index) {
  if (!e || index < 0 || index > charCount(e) - 1) return e;
  e->hash = 0;
  if (e->encoding == kESEncUCS2) {
    e->bytes[2 + 2 * index] = static_cast<char>(ch >> 8);
    e->bytes[3 + 2 * index] = static_cast<char>(ch & 0xFF);
  } else {
    e->bytes[index] = static_cast<char>(ch & 0xFF);
  }
  return e;
}

EStr EStrRemoveCharAt(EStr e, int32_t index) {
  if (!e || index < 0) return e;  // a negative index would write before the text
  if (index >= charCount(e)) return e;
  // The tail is copied out before the cut, because EStrTrunc ends the text at index. Removing
  // index 1 from "ABCD" saves "CD", cuts to "A" and joins them to "ACD".
  CEStr rest(EStrNewImpl(nullptr, e->encoding));
  EStrSubstr(rest.get(), e, index + 1, kEStrAllChars);
  EStrTrunc(e, index);
  // Appended by length and encoding: an 8-bit tail that happens to begin
  // 0xFE 0xFF stays 8-bit.
  appendText(e, rest.get());
  e->hash = 0;
  return e;
}

// ---- truncation ----

EStr EStrCharTrunc(EStr e, int32_t index) {
  if (!e) return e;
  e->hash = 0;
  // The byte position becomes the new length directly. A negative one means there is no place to
  // cut, and the text stays as it was.
  int32_t pos = getBytePosForCharIndex(e, index, nullptr);
  if (pos < 0 || !e->bytes) return e;
  e->length = pos;
  terminate(e);
  return e;
}

// Keeps at most count characters and never lengthens the text. The count is in characters, not
// bytes: keeping 5 characters of 16-bit text sets the length to 2 + 2 * 5 = 12, mark included.
EStr EStrTrunc(EStr e, int32_t count) {
  if (!e || count < 0 || !e->bytes) return e;
  e->hash = 0;
  if (isSixteenBit(e->encoding)) {
    if (wideCharCount(e) > count) {
      e->length = 2 + 2 * count;
      terminate(e);
    }
  } else if (e->length > count) {
    e->length = count;
    terminate(e);
  }
  return e;
}

EStr EStrTruncFront(EStr e, int32_t count) {
  if (!e || count <= 0 || !e->bytes) return e;  // a negative count would read before the text
  e->hash = 0;
  if (e->encoding == kESEncUCS2) {
    int32_t chars = charCount(e);
    // Asking for more characters than there are empties the string. This test also keeps from,
    // computed next, within the text.
    if (chars < count) return EStrSetBytes(e, nullptr, e->encoding);
    // The mark stays at the front and only the units behind it move. Dropping 1 character of "ABC"
    // (length 8) copies 4 bytes from offset 4 to offset 2 and leaves length 6.
    int32_t from = 2 + 2 * count;
    std::memmove(e->bytes + 2, e->bytes + from, static_cast<size_t>(e->length - from));
    e->length -= 2 * count;
    terminate(e);
    e->length = static_cast<int32_t>(miStrlen(e->bytes));
  } else {
    if (e->length <= count) return EStrSetBytes(e, nullptr, e->encoding);
    std::memmove(e->bytes, e->bytes + count, static_cast<size_t>(e->length - count));
    e->length -= count;
    terminate(e);
    e->length = measure(e->bytes, e->encoding);
  }
  return e;
}

// ---- replacing ----

EStr EStrReplace(EStr e, EStr find, EStr replacement) {
  // The result is built in a second string while e is scanned from left to right, and it is
  // assigned back only at the end, so the scan always reads the original text.
  if (!e || !find || !e->bytes) return e;
  ESEncoding encoding = e->encoding;
  bool wide = isSixteenBit(encoding);
  int32_t offset = wide ? 2 : 0;
  // Bytes can be compared only within one encoding. The conversion works on the caller's own find
  // and replacement strings, so both may come back in e's encoding.
  EStrSetEncoding(find, encoding);
  if (replacement) EStrSetEncoding(replacement, encoding);
  // The mark is not part of the pattern: a one-character 16-bit pattern has length 4 but a findLen
  // of 2.
  int32_t findLen = find->length - offset;
  if (findLen <= 0) return e;  // an empty pattern matches nowhere
  CEStr built(wide ? EStrNewImpl(nullptr, kESEncUCS2) : EStrNewImpl(nullptr, encoding));
  EStrThisIsTheEncoding(built.get(), encoding);
  EStrCheckImpl(built.get(), e->length + 2);
  e->hash = 0;
  const char* pattern = find->bytes + offset;
  int32_t i = offset;
  while (i < e->length) {
    // Matches do not overlap and inserted text is not searched again: "aa" in "aaa" is replaced
    // once and the last "a" is copied. In 16-bit text i advances by whole units, so a match cannot
    // begin in the middle of a character.
    if (i + findLen <= e->length && std::memcmp(e->bytes + i, pattern, static_cast<size_t>(findLen)) == 0) {
      appendText(built.get(), replacement);
      i += findLen;
    } else if (wide) {
      // If the length is odd, the last byte is taken as a high half with a zero low half instead
      // of reading past the text.
      uint16_t unit = static_cast<uint16_t>((ubytes(e)[i] << 8) | (i + 1 < e->length ? ubytes(e)[i + 1] : 0));
      EStrCatChar(built.get(), unit);
      i += 2;
    } else {
      EStrCatChar(built.get(), ubytes(e)[i]);
      i += 1;
    }
  }
  EStrAssign(e, built.get());
  return e;
}

// Replaces the characters from from up to, but not including, to; equal bounds insert. For 8-bit
// "ABCDE" with bounds 1 and 3 and "xy!", the prefix is 1 byte, the replacement 3 and the tail 5 -
// 3 = 2, giving "Axy!DE".
EStr EStrReplaceByIndex(EStr e, EStr replacement, int32_t from, int32_t to) {
  if (!e || !e->bytes) return e;
  int32_t n = charCount(e);
  // Both bounds are clamped to 0..n, which keeps the prefix and tail sizes below from going
  // negative.
  from = from < 0 ? 0 : (from > n ? n : from);
  to = to < 0 ? 0 : (to > n ? n : to);
  if (to < from) to = from;  // a reversed range replaces nothing
  if (replacement) EStrSetEncoding(replacement, e->encoding);
  bool wide = e->encoding == kESEncUCS2;
  int32_t unit = wide ? 2 : 1;
  int32_t head = wide ? 2 : 0;
  const char* repl = nullptr;
  int32_t replLen = 0;
  if (replacement && replacement->bytes) {
    bool replWide = replacement->encoding == kESEncUCS2;
    repl = replacement->bytes + (replWide ? 2 : 0);
    replLen = replacement->length - (replWide ? 2 : 0);
    if (replLen < 0) replLen = 0;
  }
  // This is an upper bound, as the replaced range is not subtracted. It is summed in 64 bits and
  // checked before anything is allocated, so the narrowing in the next call cannot overflow.
  int64_t size = static_cast<int64_t>(e->length) + replLen;
  if (size > INT32_MAX - 64) throw general_error(IDS_ErrMemory);
  EStr fresh = EStrNewSizeImpl(static_cast<int32_t>(size), e->encoding);
  // In 16-bit text the writing starts behind the two mark bytes, which the copies below do not
  // touch.
  int32_t w = head;
  int32_t prefix = from * unit;
  std::memcpy(fresh->bytes + w, e->bytes + head, static_cast<size_t>(prefix));
  w += prefix;
  if (replLen > 0) std::memcpy(fresh->bytes + w, repl, static_cast<size_t>(replLen));
  w += replLen;
  int32_t tail = e->length - (head + to * unit);
  std::memcpy(fresh->bytes + w, e->bytes + head + to * unit, static_cast<size_t>(tail));
  w += tail;
  fresh->length = w;
  terminate(fresh);
  // Swapping records keeps the caller's EStr pointer valid while the old buffer leaves with fresh.
  // Since the old bytes are untouched until here, replacement may even be e itself.
  swapEStrs(e, fresh);
  EStrDelete(fresh);
  return e;
}

// Maps the digits 0 to 9 onto ten consecutive characters that start at zero: with zero 0x0660, the
// digit 7 (0x37) becomes 0x0660 + 7 = 0x0667. A zero of 0x30 would change nothing, and one above
// 0xFFFF does not fit in a unit.
EStr EStrReplaceDigits(EStr e, uint32_t zero) {
  if (!e || EStrIsNull(e) || zero == 0 || zero == 0x30 || zero > 0xFFFF) return e;
  // The work is done on a UCS-2 copy, so a text without digits keeps its own bytes and encoding.
  CEStr copy(EStrCopySetEncodingImpl(e, kESEncUCS2));
  EStr c = copy.get();
  if (c->encoding != kESEncUCS2) return e;  // no conversion to 16-bit text
  bool changed = false;
  unsigned char* b = reinterpret_cast<unsigned char*>(c->bytes);
  for (int32_t i = 2; i + 1 < c->length; i += 2) {
    uint16_t u = static_cast<uint16_t>((b[i] << 8) | b[i + 1]);
    if (u >= 0x30 && u <= 0x39) {
      uint16_t d = static_cast<uint16_t>(zero + (u - 0x30));
      b[i] = static_cast<unsigned char>(d >> 8);
      b[i + 1] = static_cast<unsigned char>(d & 0xFF);
      changed = true;
    }
  }
  if (changed) EStrAssign(e, c);
  return e;
}

void swapEStrs(EStr a, EStr b) {
  if (!a || !b || a == b) return;
  // Whole records change places, so buffer, length, encoding and hash stay together and each
  // buffer still has one owner. No text is copied.
  _EStrRec t = *a;
  *a = *b;
  *b = t;
}

// ---- substrings and pieces ----

EStr EStrSubstr(EStr out, EStr source, int32_t from, uint32_t count) {
  if (!out || !source) return out;
  // out is emptied before source is read, so when both are the same string the text has to come
  // from a copy.
  if (out == source) {
    CEStr copy(EStrCopyImpl(source));
    return EStrSubstr(out, copy.get(), from, count);
  }
  // From here on out is an empty string in source's encoding, which is also the answer when start
  // lies past the end.
  EStrSetBytes(out, nullptr, source->encoding);
  int32_t start = from < 0 ? 0 : from;
  int32_t n = charCount(source);
  if (start >= n || !source->bytes) return out;
  uint32_t left = static_cast<uint32_t>(n - start);
  // The comparison is made unsigned, before the narrowing to int32_t, so a huge count cannot turn
  // negative. With 5 characters and start 3, a count of 10 becomes 2.
  if (count == kEStrAllChars || count > static_cast<uint32_t>(n) || count > left) count = left;
  int32_t c = static_cast<int32_t>(count);
  if (source->encoding == kESEncUCS2) {
    // setRaw gets the complete 16-bit form, so the mark goes in front of the copied units. The
    // std::string frees itself if setRaw throws.
    std::string text("\xFE\xFF", 2);
    text.append(source->bytes + 2 + 2 * start, static_cast<size_t>(2 * c));
    setRaw(out, text.data(), static_cast<int32_t>(text.size()), kESEncUCS2);
  } else {
    EStrSetSize(out, c, true);
    std::memcpy(out->bytes, source->bytes + start, static_cast<size_t>(c));
  }
  out->hash = 0;
  return out;
}

// Copies what lies between two marks. In "a[bc]d" with "[" and "]", p is 1, q is 4, and 2
// characters from index 2 give "bc". The result 5 is the index behind the end mark, from which a
// caller can go on. A start mark that is not found gives -1 and leaves out untouched.
int32_t EStrSnarf(EStr e, EStr startMark, EStr endMark, int32_t start, EStr out) {
  if (!e) return -1;
  int32_t p = startMark ? EStrFindStr(e, startMark, start) : start;
  if (p == -1) return -1;
  int32_t q = endMark ? EStrFindStr(e, endMark, p + 1) : -1;
  if (q == -1) q = charCount(e) - 1;
  int32_t count = q - p - 1;
  if (count < 0) count = 0;
  if (out) EStrSubstr(out, e, p + 1, static_cast<uint32_t>(count));
  return q + 1;
}

EStr EStrrStr(EStr e, EStr pattern) {
  // Gives a new string, which the caller must delete, running from the last occurrence of pattern
  // to the end of e. It works on 8-bit text in a single encoding; other input gives null, as does
  // a pattern that is not there.
  if (!e || !pattern || !e->bytes || !pattern->bytes) return nullptr;
  if (e->encoding == kESEncUCS2 || pattern->encoding != e->encoding) return nullptr;
  const char* last = nullptr;
  const char* from = e->bytes;
  const char* end = e->bytes + std::strlen(e->bytes);
  while (from <= end) {
    const char* hit = miStrstr(from, pattern->bytes);
    if (!hit) break;
    last = hit;
    // A hit at the terminator must end the loop, or the next search would start beyond it.
    if (hit >= end) break;
    // Moving on by one byte also finds overlapping occurrences: for "aa" in "aaa" the last hit is
    // at offset 1.
    from = hit + 1;
  }
  if (!last) return nullptr;
  EStr r = EStrNewImpl(nullptr, e->encoding);
  // Nothing else owns r yet, so a failing copy has to delete it here.
  try {
    setRaw(r, last, static_cast<int32_t>(end - last), e->encoding);
  } catch (...) {
    EStrDelete(r);
    throw;
  }
  return r;
}

// ---- stripping ----

EStr EStrStrip(EStr e) {
  // miStrip edits the buffer in place and knows nothing of the record, so the hash is cleared and
  // the length measured again around it.
  if (!e || !e->bytes) return e;
  e->hash = 0;
  miStrip(e->bytes);
  // The text is measured as 16-bit only if the mark is still in front after stripping; otherwise
  // it is measured as bytes.
  e->length = measure(e->bytes, e->encoding == kESEncUCS2 && isUCSBytes(e->bytes) ? kESEncUCS2 : kESEncPDFDoc);
  return e;
}

EStr EStrStripAll(EStr e) {
  if (!e || !e->bytes) return e;
  e->hash = 0;
  miStripAll(e->bytes);
  e->length = measure(e->bytes, e->encoding == kESEncUCS2 && isUCSBytes(e->bytes) ? kESEncUCS2 : kESEncPDFDoc);
  return e;
}

// Compacts the text in place: r reads, w writes, and w never gets ahead of r, so no unread
// character is overwritten. Stripping "a" from "banana" writes "bnn" and ends with w at 3. A zero
// character ends the text.
EStr EStrStripChar(EStr e, uint16_t ch) {
  if (!e || !e->bytes) return e;
  e->hash = 0;
  unsigned char* b = reinterpret_cast<unsigned char*>(e->bytes);
  int32_t w = 0;
  if (e->encoding == kESEncUCS2) {
    // The mark stays, so the text stays 16-bit even when ch is U+FEFF.
    int32_t r = 0;
    if (isUCSBytes(e->bytes)) r = w = 2;
    for (; r + 1 < e->length; r += 2) {
      uint16_t u = static_cast<uint16_t>((b[r] << 8) | b[r + 1]);
      if (u == 0) break;
      if (u == ch) continue;
      b[w] = b[r];
      b[w + 1] = b[r + 1];
      w += 2;
    }
  } else {
    // 8-bit text is compared with the low byte of ch alone, so a ch of 0x0141 removes the byte
    // 0x41.
    unsigned char low = static_cast<unsigned char>(ch & 0xFF);
    for (int32_t r = 0; r < e->length; ++r) {
      if (b[r] == 0) break;
      if (b[r] == low) continue;
      b[w++] = b[r];
    }
  }
  e->length = w;
  terminate(e);
  return e;
}

// ---- searching ----

int32_t EStrIndexOfStartAt(EStr e, uint16_t ch, int32_t start, bool forward) {
  if (!e) return -1;
  // This is a length in bytes, larger than the number of characters in 16-bit text. EStrCharAt
  // gives 0 for the surplus indexes, so they cannot match a nonzero ch.
  int32_t bound = e->length;
  if (forward) {
    if (start < 0) start = 0;
    for (int32_t i = start; i < bound; ++i) {
      if (EStrCharAt(e, i) == ch) return i;
    }
    return -1;
  }
  // A negative start is no match when searching backward, whereas the forward search treats it as
  // 0. A start past the end is pulled back to the last index.
  if (start < 0) return -1;
  if (start >= bound) start = bound - 1;
  for (int32_t i = start; i >= 0; --i) {
    if (EStrCharAt(e, i) == ch) return i;
  }
  return -1;
}

int32_t EStrIndexOf(EStr e, uint16_t ch, bool forward) {
  if (!e) return -1;
  return forward ? EStrIndexOfStartAt(e, ch, 0, true) : EStrIndexOfStartAt(e, ch, e->length - 1, false);
}

// Gives a character index, not a byte offset, or -1. The pattern is converted to e's encoding in
// place, so the caller's pattern string may change.
int32_t EStrFindStr(EStr e, EStr pattern, int32_t start) {
  if (!e || !pattern || start < 0) return -1;
  int32_t n = charCount(e);
  if (start >= n) return -1;
  EStrSetEncoding(pattern, e->encoding);
  int32_t i = start, j = 0, found = -1;
  for (;;) {
    uint16_t p = EStrCharAt(pattern, j);
    // The pattern's end is tested before the text's end so that a match on the last characters
    // counts: for "lo" in "hello", i is already 5, equal to n, when the pattern runs out, and 3 is
    // returned. An empty pattern stops here at once with -1.
    if (p == 0) return found;  // the whole pattern matched
    if (i >= n) return -1;     // a match cut off by the end does not count
    uint16_t c = EStrCharAt(e, i);
    if (c == p) {
      ++j;
      if (found == -1) found = i;
      ++i;
    } else if (found != -1) {
      found = -1;
      j = 0;
    } else {
      ++i;
    }
  }
}

int16_t ComparePtfmString(const char*, const char*, const char*) { return 0; }

int16_t EStrLexicalCmp(EStr a, EStr b, ESEncoding encoding) {
  // A missing string sorts before a present one, and two missing ones are equal.
  if (!a || !b) return static_cast<int16_t>(a ? 1 : (b ? -1 : 0));
  // Both sides are converted as copies, so comparing leaves the arguments in their own encodings.
  CEStr ca(EStrCopySetEncodingImpl(a, kESEncUCS2));
  CEStr cb(EStrCopySetEncodingImpl(b, kESEncUCS2));
  bool fitA = EStrGetBestEncodingWithPref(ca.get(), encoding) == encoding;
  bool fitB = EStrGetBestEncodingWithPref(cb.get(), encoding) == encoding;
  if (fitA && fitB) {
    EStrSetEncoding(ca.get(), encoding);
    EStrSetEncoding(cb.get(), encoding);
  } else {
    // Where one text does not fit the preferred encoding, each side takes the preferred one if it
    // fits and its best one otherwise. Differing encodings then settle the order by code: 4
    // against 7 gives -3.
    EStrSetEncoding(ca.get(), fitA ? encoding : kESEncBest);
    EStrSetEncoding(cb.get(), fitB ? encoding : kESEncBest);
    if (ca.get()->encoding != cb.get()->encoding)
      return static_cast<int16_t>(ca.get()->encoding - cb.get()->encoding);
  }
  return ComparePtfmString(ca.get()->bytes, cb.get()->bytes, ConvertEncodingToPtfm(ca.get()->encoding));
}

// ---- splitting ----

void EStrDeleteArray(miArray* pieces) {
  if (!pieces) return;
  // The array owns its pieces, and they are deleted first because their pointers live in it.
  for (uint32_t i = 0; i < pieces->count; ++i) EStrDelete(static_cast<EStr>(pieces->items[i]));
  ArrayDelete(pieces);
}

namespace {

// The array under construction and the piece not yet handed to it; whatever
// is held when a step fails is deleted before the failure leaves.
struct SplitState {
  miArray* array = nullptr;
  EStr piece = nullptr;
  ~SplitState() {
    EStrDelete(piece);
    EStrDeleteArray(array);
  }
  void start() {
    miArray* made = nullptr;
    hostThrowing([&] { made = ArrayNew(nullptr); });
    array = made;
  }
  // Takes over e from the moment of the call. piece holds it while ArrayAddItem may still fail,
  // and is cleared once the array has it, so it is never deleted twice.
  void add(EStr e) {
    piece = e;
    miArray* a = array;
    hostThrowing([&] { ArrayAddItem(a, e); });
    piece = nullptr;
  }
  // Clearing array keeps the destructor from deleting what the caller now owns.
  miArray* release() {
    miArray* a = array;
    array = nullptr;
    return a;
  }
};

}  // namespace

// With count 0 the number of pieces is unlimited, and a separator at the very end adds no empty
// piece. A positive count gives exactly that many: "a,b,c" with 2 gives "a" and "b,c", because at
// a count of 1 separators are plain text.
miArray* EStrSplitNum(EStr e, EStr separators, int32_t count) {
  if (!e || !separators) return nullptr;
  if (count < 0) count = 0;  // a negative count would never run out
  SplitState state;
  state.start();
  EStrSetEncoding(separators, e->encoding);
  int32_t n = charCount(e);
  int32_t s = charCount(separators);
  EStr current = nullptr;
  try {
    for (int32_t i = 0; i < n; ++i) {
      uint16_t ch = EStrCharAt(e, i);
      if (count == 1 || EStrIndexOf(separators, ch, true) == -1) {
        if (!current) current = EStrNewImpl(nullptr, e->encoding);
        EStrCatChar(current, ch);
      } else {
        EStr done = current ? current : EStrNewImpl(nullptr, e->encoding);
        // current must be cleared before add takes the piece; if add failed, the handler below and
        // the state's destructor would otherwise both delete it.
        current = nullptr;
        state.add(done);
        if (count != 0) --count;
        if (s > 1) i += s - 1;
      }
    }
    if (current) {
      EStr done = current;
      current = nullptr;
      state.add(done);
      if (count > 0) --count;
    }
    // Fills up with empty strings to the requested number: "a,b" with 3 gives "a", "b" and "". In
    // the unlimited case count is 0 here and nothing is added.
    while (count != 0) {
      EStr empty = EStrNewImpl("", kESEncPlatform);
      // The state holds the new string while its conversion may throw.
      state.piece = empty;
      EStrSetEncoding(empty, e->encoding);
      state.piece = nullptr;
      state.add(empty);
      --count;
    }
  } catch (...) {
    EStrDelete(current);
    throw;
  }
  return state.release();
}

miArray* EStrSplit(EStr e, EStr separators) { return EStrSplitNum(e, separators, 0); }

// Each piece keeps the separator that ended it, so "a,b" gives "a," and "b", and the pieces joined
// together give the text again.
miArray* EStrSplitKeep(EStr e, EStr separators) {
  if (!e || !separators) return nullptr;
  SplitState state;
  state.start();
  EStrSetEncoding(separators, e->encoding);
  int32_t n = charCount(e);
  EStr current = nullptr;
  try {
    for (int32_t i = 0; i < n; ++i) {
      uint16_t ch = EStrCharAt(e, i);
      if (!current) current = EStrNewImpl(nullptr, e->encoding);
      EStrCatChar(current, ch);
      if (EStrIndexOf(separators, ch, true) != -1) {
        EStr done = current;
        current = nullptr;
        state.add(done);
      }
    }
    if (current && !EStrIsNull(current)) {
      EStr done = current;
      current = nullptr;
      state.add(done);
    }
  } catch (...) {
    EStrDelete(current);
    throw;
  }
  // Deletes a last piece that was empty and therefore not added; after a handover current is
  // already null.
  EStrDelete(current);
  return state.release();
}

// ---- character references ----

EStr EStrIffyCharsToCharEntities(EStr e) {
  if (!e) return e;
  // The conversion changes e itself, and the finished 8-bit text later replaces its contents.
  EStrSetEncoding(e, kESEncUCS2);
  if (e->encoding != kESEncUCS2) return e;  // no way to read the characters
  CEStr result(EStrNewImpl(nullptr, kESEncPDFDoc));
  const unsigned char* b = ubytes(e);
  for (int32_t i = 2; i + 1 < e->length; i += 2) {
    uint16_t u = static_cast<uint16_t>((b[i] << 8) | b[i + 1]);
    if (u == 0) break;
    // Everything outside 7-bit ASCII becomes a decimal reference, as does the slash: 0x20AC gives
    // "&#8364;" and "/" gives "&#47;". The ampersand has to be replaced too, or a literal "&lt;"
    // in the text would read as a reference.
    if ((u >> 8) != 0 || (u & 0xFF) >= 0x80 || u == '<' || u == '>' || u == '/' || u == '&') {
      // The longest reference, "&#65535;", takes 9 bytes with its terminator.
      char ref[16];
      if (u == '<')
        std::strcpy(ref, "&lt;");
      else if (u == '>')
        std::strcpy(ref, "&gt;");
      else if (u == '&')
        std::strcpy(ref, "&amp;");
      else
        std::snprintf(ref, sizeof ref, "&#%d;", u);
      appendRaw(result.get(), ref, static_cast<int32_t>(std::strlen(ref)));
    } else {
      char c = static_cast<char>(u & 0xFF);
      appendRaw(result.get(), &c, 1);
    }
  }
  EStrAssign(e, result.get());
  return e;
}

// ---- hash: Bob Jenkins' lookup2 ----

static uint32_t lookup2(const unsigned char* k, uint32_t length, uint32_t initval) {
  uint32_t a = 0x9e3779b9u, b = 0x9e3779b9u, c = initval;
  uint32_t len = length;
  auto mix = [&] {
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
  };
  auto word = [](const unsigned char* p) {
    // Assembling the word byte by byte, lowest first, gives the same hash on machines of either
    // byte order: 01 02 00 00 reads as 0x201.
    return p[0] + (static_cast<uint32_t>(p[1]) << 8) + (static_cast<uint32_t>(p[2]) << 16) +
           (static_cast<uint32_t>(p[3]) << 24);
  };
  while (len >= 12) {
    a += word(k);
    b += word(k + 4);
    c += word(k + 8);
    mix();
    k += 12;
    len -= 12;
  }
  // The total length goes into the low byte of c and upward, which is why the tail bytes for c
  // below start at a shift of 8.
  c += length;
  // The cases fall through to take in all remaining bytes: 29 bytes make two full rounds and enter
  // at case 5. With nothing left, the final mix still runs.
  switch (len) {
    case 11: c += static_cast<uint32_t>(k[10]) << 24; [[fallthrough]];
    case 10: c += static_cast<uint32_t>(k[9]) << 16; [[fallthrough]];
    case 9: c += static_cast<uint32_t>(k[8]) << 8; [[fallthrough]];
    case 8: b += static_cast<uint32_t>(k[7]) << 24; [[fallthrough]];
    case 7: b += static_cast<uint32_t>(k[6]) << 16; [[fallthrough]];
    case 6: b += static_cast<uint32_t>(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += static_cast<uint32_t>(k[3]) << 24; [[fallthrough]];
    case 3: a += static_cast<uint32_t>(k[2]) << 16; [[fallthrough]];
    case 2: a += static_cast<uint32_t>(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; break;
    default: break;
  }
  mix();
  return c;
}

// The hash covers the stored bytes, including the mark of 16-bit text, and not the encoding label.
// Equal text in different encodings can therefore hash differently.
uint32_t EStrHash(EStr e) {
  if (!e) return 725005u;
  if (e->hash != 0) return e->hash;
  static const unsigned char kNone[1] = {0};
  const unsigned char* k = e->bytes && e->length > 0 ? ubytes(e) : kNone;
  uint32_t h = lookup2(k, e->length > 0 ? static_cast<uint32_t>(e->length) : 0u, 725005u);
  // Zero in the record means "not computed yet", so a computed zero is replaced by a fixed nonzero
  // value.
  if (h == 0) h = 725005u;
  e->hash = h;
  return h;
}
