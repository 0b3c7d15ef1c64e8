/*
 * Files the kids of a root by height so that a lookup gathers candidates for a rectangle without
 * walking all of them. Two maps work together: the bands give pointers, while the entries decide
 * which of them still count and hold their rectangles and order. A wrapped kid must be reported
 * through replace, or lookups go on offering it.
 */
#include "tasks/QormSroKidIndex.h"

#include <algorithm>

namespace {
constexpr int64_t kBand = int64_t{32} << 16;  // 32 points

// Rounds down below zero too: -1 point falls in band -1, where plain division would give 0.
int64_t bandOf(int64_t v) { return v >= 0 ? v / kBand : -((-v + kBand - 1) / kBand); }

// An inverted rectangle is the empty value: its kid has no words to show.
bool inverted(const BTFixedRect& r) { return r.left > r.right || r.bottom > r.top; }
}  // namespace

QORMSroKidIndex::QORMSroKidIndex(QORMNode& root, uint16_t linkName) {
  uint32_t place = 0;
  for (QORMNode* kid = root.getFirstChild(); kid; kid = kid->getNextSibling(), ++place)
    if (kid->getNodeName() != linkName) file(kid, Key(1, place));
}

void QORMSroKidIndex::file(QORMNode* kid, Key key) {
  BTFixedRect r = kid->getRect();
  Entry& e = m_entries[kid];
  e.rect = r;
  e.key = std::move(key);
  if (inverted(r)) return;
  // A kid from 690 to 710 points crosses bands 21 and 22 and is filed in both.
  for (int64_t b = bandOf(r.bottom), top = bandOf(r.top); b <= top; ++b) m_bands[b].push_back(kid);
}

BTFixedRect QORMSroKidIndex::rectOf(QORMNode* kid) const { return m_entries.at(kid).rect; }

miVector<QORMNode*> QORMSroKidIndex::near(const BTFixedRect& r, BTFixed tol) {
  miVector<QORMNode*> out;
  if (inverted(r)) return out;
  int64_t left = static_cast<int64_t>(r.left) - tol, right = static_cast<int64_t>(r.right) + tol;
  int64_t bottom = static_cast<int64_t>(r.bottom) - tol, top = static_cast<int64_t>(r.top) + tol;
  for (int64_t b = bandOf(bottom), last = bandOf(top); b <= last; ++b) {
    auto band = m_bands.find(b);
    if (band == m_bands.end()) continue;
    for (QORMNode* kid : band->second) {
      auto e = m_entries.find(kid);
      if (e == m_entries.end()) continue;  // gone from the root
      const BTFixedRect& k = e->second.rect;
      if (k.left <= right && left <= k.right && k.bottom <= top && bottom <= k.top) out.push_back(kid);
    }
  }
  // Sorting by address brings together the copies of a kid found in several bands, so that unique
  // can drop them; the second sort restores the root's order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  std::sort(out.begin(), out.end(),
            [&](QORMNode* a, QORMNode* b) { return m_entries.at(a).key < m_entries.at(b).key; });
  return out;
}

void QORMSroKidIndex::replace(QORMNode* kid, QORMNode* before, QORMNode* after) {
  auto e = m_entries.find(kid);
  if (e == m_entries.end()) return;
  Key key = e->second.key;
  m_entries.erase(e);
  // The bands keep the pointer; lookups skip what the entries no longer hold.
  if (before) {
    // From key {5} come {5, 0} and {5, 2}, both between {4} and {6}, since keys compare digit by
    // digit.
    Key k = key;
    k.push_back(0);
    file(before, std::move(k));
  }
  if (after) {
    key.push_back(2);
    file(after, std::move(key));
  }
}
