// The record behind a BTText handle (host text layer only).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "QormTypes.h"

namespace host {
namespace text {

struct TextRec {
  std::u16string units;
  uint16_t language = 0;
  uint16_t country = 0;
  // The UTF-16 PDF text-string bytes (FE FF kept) the text was made or set
  // from; BTExtra 27 answers them until the text changes, so a text stored as
  // UTF-16 stays apart from the same characters in PDFDocEncoding.
  std::string pdSource;
  // Borrowed forms, one per kind (and per encoding or script), each in a heap
  // block of its own so that a use after a change is a detectable fault.
  std::unique_ptr<char16_t[]> unitsForm;
  std::map<std::string, std::unique_ptr<char[]>> hostForms;
  std::map<int32_t, std::unique_ptr<char[]>> scriptForms;

  // The live record of a handle; throws Raise for null or a destroyed text.
  static TextRec* from(const BTText* text);
  BTText* handle();
  // Drops every borrowed form, and the source bytes, after a change of the
  // contents.
  void changed();
  // Keeps bytes[0, length) as the source when they are UTF-16 (FE FF).
  void keepPDSource(const char* bytes, size_t length);
};

}  // namespace text
}  // namespace host
