// The styles of a document's words, held once: text nodes and clients name a
// style by its index here, entry 0 being the document's default style.
#pragma once

#include <deque>
#include <map>
#include <tuple>

#include "dom/QormWords.h"

class QORMStyleCache : public CmiAlloc {
 public:
  typedef std::deque<QormTextStyleRec, CmiAllocator<QormTextStyleRec>> StyleList;

  // Replaces entry 0 (or makes it); the other indexes stay.
  void setDefaultStyle(const QormTextStyleRec& rec);
  // Entry 0; an empty cache answers the all-zero style of the current size.
  void getDefaultStyle(QormTextStyleRec& rec) const;
  // The index of the first entry of the same style, the record appended when
  // there is none.
  long addStyle(const QormTextStyleRec& rec);
  // Entry index; a negative index, or 0 of an empty cache, leaves the record;
  // a positive index past the end throws std::out_of_range.
  void getStyle(QormTextStyleRec& rec, long index) const;
  size_t size() const { return m_styles.size(); }

  // The same style: font, size and colour; the size word takes no part.
  static bool sameStyle(const QormTextStyleRec& a, const QormTextStyleRec& b);

 private:
  typedef std::tuple<PDFont*, BTFixed, BTFixed, BTFixed, BTFixed> Key;
  static Key keyOf(const QormTextStyleRec& rec);

  StyleList m_styles;
  // The first index from 1 on of each style, so that adding is not a search
  // through every style of the document.
  std::map<Key, long, std::less<Key>, CmiAllocator<std::pair<const Key, long>>> m_index;
};
