/*
 * Stores each text style once and hands out its position as a lasting index. Entry 0 is the
 * replaceable default and is compared directly, while later entries are found through a map from
 * style to index. Entries are not removed once added, so indexes stay good.
 */
#include "dom/QormStyleCache.h"

#include <stdexcept>

QORMStyleCache::Key QORMStyleCache::keyOf(const QormTextStyleRec& rec) {
  return Key(rec.font, rec.fontSize, rec.color.r, rec.color.g, rec.color.b);
}

bool QORMStyleCache::sameStyle(const QormTextStyleRec& a, const QormTextStyleRec& b) { return keyOf(a) == keyOf(b); }

void QORMStyleCache::setDefaultStyle(const QormTextStyleRec& rec) {
  if (m_styles.empty())
    m_styles.push_back(rec);
  else
    m_styles.front() = rec;
}

void QORMStyleCache::getDefaultStyle(QormTextStyleRec& rec) const {
  if (m_styles.empty()) {
    rec = QormTextStyleRec{};
    rec.size = sizeof(QormTextStyleRec);
    return;
  }
  rec = m_styles.front();
}

long QORMStyleCache::addStyle(const QormTextStyleRec& rec) {
  if (!m_styles.empty() && sameStyle(m_styles.front(), rec)) return 0;
  Key key = keyOf(rec);
  auto it = m_index.find(key);
  if (it != m_index.end()) return it->second;
  // An empty cache gets the record as its entry 0, like any first style.
  long index = static_cast<long>(m_styles.size());
  m_styles.push_back(rec);
  // Entry 0 stays out of the map because setDefaultStyle may overwrite it, which would leave a
  // stale key behind.
  if (index > 0) {
    try {
      m_index.emplace(key, index);
    } catch (...) {
      // Keeps list and map in step when the insertion fails.
      m_styles.pop_back();
      throw;
    }
  }
  return index;
}

void QORMStyleCache::getStyle(QormTextStyleRec& rec, long index) const {
  if (index < 0 || (index == 0 && m_styles.empty())) return;
  if (static_cast<size_t>(index) >= m_styles.size()) throw std::out_of_range("style index");
  rec = m_styles[static_cast<size_t>(index)];
}
