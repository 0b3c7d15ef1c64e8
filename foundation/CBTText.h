// Owning value wrapper of one host text object.
//
// The host keeps the characters; a CBTText owns the handle, copies deeply and
// converts between the host text and NUL-terminated byte strings in one of the
// kinds of `encodingType`. Every host call runs in a host frame; a raise is
// thrown on as btraise_error with the host's code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QormTypes.h"
#include "foundation/miZStrings.h"

typedef BTText _t_BTTextRec;

class CBTText {
 public:
  // The byte form of a conversion, with the meaning of its long argument.
  enum encodingType {
    kPDText = 0,          // PDF text string: PDFDocEncoding, or FE FF + UTF-16BE; no argument
    kScriptText = 1,      // 8-bit text in a host script; the script
    kHostEncoding = 2,    // 8-bit text in a host encoding; the encoding (a `const char*` word)
    kPDHostEncoding = 3,  // 8-bit text in the document layer's encoding; no argument
    kUIEncoding = 4,      // 8-bit text in the user-interface encoding; no argument
    kUnicode = 5,         // Unicode; the format: 0 UTF-16BE, 1 host order, 2 UTF-8
    kUnicodeWithBOM = 6   // UTF-16BE behind FE FF (conversion out only); no argument
  };

  CBTText();
  CBTText(const _t_BTTextRec* text);
  explicit CBTText(unsigned long n);
  explicit CBTText(char c);
  CBTText(const CBTText& other);
  ~CBTText();
  // No assignment: it would share one host text between two owners. `set` takes its place.
  CBTText& operator=(const CBTText&) = delete;

  CBTText& erase(bool flag = false);
  CBTText& ensure();
  bool isEmpty() const;

  CBTText& set(_t_BTTextRec* const& text);
  CBTText& set(StrIDS id);
  CBTText& set(long n);
  // Units of the given format; a length of 0 means 0-terminated, else a byte count.
  CBTText& set(const unsigned short* units, long length, short format);
  CBTText& set(const char* bytes, encodingType kind = kPDText, long arg = 0);
  CBTText& set(const char* bytes, long length, encodingType kind = kPDText, long arg = 0);

  // A new host block the caller frees with the host's free; null for an empty text.
  char* getStringCopy(long* length = nullptr, encodingType kind = kPDText, long arg = 0) const;
  // The same bytes, kept by the object (kPDText) or by the host (other kinds).
  const char* getString(long* length = nullptr, encodingType kind = kPDText, long arg = 0) const;
  long len(encodingType kind = kPDText, long arg = 0) const;
  static long getDefaultFormat(encodingType kind);
  BTAtom getBTAtom() const;
  long getBestEncoding() const;

  // The host text itself (still owned by this object), or null.
  _t_BTTextRec* getBTText() const { return m_text; }
  operator _t_BTTextRec*() const { return m_text; }
  // Hands the host text over to the caller; the object is left without one.
  _t_BTTextRec* detach();

  // ---- operations ----
  CBTText& operator+=(const _t_BTTextRec* other);
  CBTText operator+(_t_BTTextRec* const& other) const;
  CBTText& appendInt32(long n);
  CBTText& appendUns32(unsigned long n, short radix = 10);
  int compare(_t_BTTextRec* const& other) const;
  int compareCaseSensitive(_t_BTTextRec* const& other) const;
  long find(_t_BTTextRec* const& other) const;
  void makeEmpty() const;
  bool canPDEncode() const;
  CBTText& replace(const CBTText& find, const CBTText& replacement);
  CBTText& replace(const char* pattern, const CBTText& replacement);
  void replaceDigits(unsigned long from, unsigned long to);
  void stripSpaces(bool all);
  long snarf(long start, const CBTText& open, const CBTText& close, CBTText& out) const;
  bool snarfEntry(unsigned long* pos, CBTText& out, unsigned short flag = 0);
  int32_t valueAsBTInt32() const;
  void normalizeEndOfLineFast();
  unsigned long charLen() const;
  unsigned short operator[](unsigned long i) const;

  // ---- the text of a PDF object (string, name or stream) ----
  CBTText(OPAQUE_64_BITS obj, unsigned short useScript, long script);

 private:
  void replaceText(_t_BTTextRec* text);
  void freeCache() const;

  _t_BTTextRec* m_text = nullptr;
  mutable char* m_cache = nullptr;  // the last getString in kPDText
};

// The zero digits replaceDigits accepts, ended by 0.
extern const uint32_t ucZeroDigits[];
bool IsValidZeroDigit(unsigned long digit);

// ---- 16-bit string helpers (a 0 unit ends a string) ----
size_t utf16len(const unsigned short* s);
size_t utf16bytelen(const unsigned short* s);
const unsigned short* utf16strstr(const unsigned short* s, const unsigned short* t);
int utf16tomb(char* out, unsigned short unit);
size_t utf16tombs(char* out, const unsigned short* s, unsigned int limit);
int unix_wtoi(const unsigned short* s);
int unix_wtoi(const wchar_t* s);

// ============================================================================
// PDF-object section: the stream reader of the object constructor. Declared
// and defined with the PDF-object layer (foundation/CBTTextKel.cpp).
// ============================================================================
void* getStreamBuff(OPAQUE_64_BITS stream, unsigned long& length);
