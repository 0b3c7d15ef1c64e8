#include "dom/QormFontMap.h"

#include <cstring>

#include "foundation/CErr.h"
#include "foundation/miMemory.h"
#include "hft/VellSupport.h"
#include <new>

void QORMFontPropMap::setPageNumber(long page) {
  if (page != m_pageNum) flush();
  m_pageNum = static_cast<int32_t>(page);
}

void QORMFontPropMap::flush() {
  while (!m_fonts.empty()) {
    OSFontProperties* rec = m_fonts.begin()->second;
    m_fonts.erase(m_fonts.begin());
    // Freeing never raises for a block of ours; a raise would be dropped here.
    inHostFrame([&] { VSFree(rec); });
  }
}

void QORMFontPropMap::getFontProperties(PDEFont* font, OSFontProperties*& out) {
  auto it = m_fonts.find(font);
  if (it != m_fonts.end()) {
    out = it->second;
    return;
  }
  auto* rec = static_cast<OSFontProperties*>(miMalloc_THROW(sizeof(OSFontProperties)));
  if (!rec) throw std::bad_alloc();
  std::memset(rec, 0, sizeof *rec);
  rec->size = sizeof(OSFontProperties);
  HostErrorCode code = 0;
  // A raise leaves the record to nobody: it goes before the error is passed on.
  if (!inHostFrame([&] { CTGetFontProperties(font, rec, 1); }, &code)) {
    miFree_THROW(rec);
    throw btraise_error(code);
  }
  try {
    m_fonts.emplace(font, rec);
  } catch (...) {
    miFree_THROW(rec);
    throw;
  }
  out = rec;
}
