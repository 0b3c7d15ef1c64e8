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
  // Borrowed forms, one per kind (and per encoding or script), each in a heap
  // block of its own so that a use after a change is a detectable fault.
  std::unique_ptr<char16_t[]> unitsForm;
  std::map<std::string, std::unique_ptr<char[]>> hostForms;
  std::map<int32_t, std::unique_ptr<char[]>> scriptForms;

  // The live record of a handle; throws Raise for null or a destroyed text.
  static TextRec* from(const BTText* text);
  BTText* handle();
  // Drops every borrowed form after a change of the contents.
  void changed();
};

}  // namespace text
}  // namespace host
