// The font properties of one page's fonts, asked from the host once per font
// and page and shared by everything of a document that reads text styles.
#pragma once

#include <map>

#include "dom/QormCommon.h"
#include "hft/CoreTool.h"
#include "hft/PDFEditRead.h"

class QORMFontPropMap : public CmiAlloc {
 public:
  typedef std::map<PDEFont*, OSFontProperties*, std::less<PDEFont*>,
                   CmiAllocator<std::pair<PDEFont* const, OSFontProperties*>>>
      FontMap;
  QORMFontPropMap() {}
  ~QORMFontPropMap() { flush(); }
  QORMFontPropMap(const QORMFontPropMap&) = delete;
  QORMFontPropMap& operator=(const QORMFontPropMap&) = delete;

  void setPageNumber(long page);
  void flush();
  // The record of the font, filled by the host on the first request.
  void getFontProperties(PDEFont* font, OSFontProperties*& out);
  long pageNumber() const { return m_pageNum; }
  size_t size() const { return m_fonts.size(); }

  int32_t m_pageNum = -1;
  FontMap m_fonts;
};
