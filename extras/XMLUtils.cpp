#include "extras/XMLUtils.h"

#include <cstring>

#include "foundation/CErr.h"
#include "hft/BTExtra.h"

namespace {

struct Entity {
  const char* pattern;
  const char* replacement;
};
constexpr Entity kEntities[4] = {{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}};

// The replacement texts live for the process: a static text object would be
// destroyed at exit, after the host has let the plug-in go.
BTText* sReplacements[4];

size_t copyLength(const void* copy, short format) {
  if (format == kBTUnicodeUTF8) return std::strlen(static_cast<const char*>(copy));
  const uint16_t* u = static_cast<const uint16_t*>(copy);
  size_t n = 0;
  while (u[n]) ++n;
  return n * 2;
}

}  // namespace

void OutputBTTextAsXMLSafe(std::ofstream& out, BTText*& text, short format) {
  if (!text) return;
  BTText* t = text;
  void* copy = nullptr;
  hostThrowing([&] {
    for (int i = 0; i < 4; ++i)
      if (!sReplacements[i]) sReplacements[i] = BTTextNewFromPDText(kEntities[i].replacement);
    for (int i = 0; i < 4; ++i) BTTextReplaceBytes(t, kEntities[i].pattern, sReplacements[i]);
    copy = BTTextGetUnicodeCopy(t, format);
  });
  if (!copy) return;
  out.write(static_cast<const char*>(copy), static_cast<std::streamsize>(copyLength(copy, format)));
  VSFree(copy);
}
