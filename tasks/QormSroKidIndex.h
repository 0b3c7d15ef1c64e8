// The kids of a page root that links may wrap, found by where they lie, so
// that placing a link looks only at the kids near it. Each kid is filed
// under the horizontal bands its rectangle crosses, with a key that orders
// the kids as the root does: its place among the kids at the start, then
// one digit more for each split that put it before (0) or after (2) the
// node it came from.
#pragma once

#include <unordered_map>

#include "dom/QormNode.h"
#include "foundation/miMemory.h"

class QORMSroKidIndex {
 public:
  // Files every kid of the root but the link elements.
  explicit QORMSroKidIndex(QORMNode& root, uint16_t linkName);
  // The kids whose rectangle comes within tol of r, in the root's order.
  miVector<QORMNode*> near(const BTFixedRect& r, BTFixed tol);
  BTFixedRect rectOf(QORMNode* kid) const;
  // The kid left the root; before and after (either may be null), made from
  // its words, took its place in that order.
  void replace(QORMNode* kid, QORMNode* before, QORMNode* after);

 private:
  typedef miVector<uint32_t> Key;
  struct Entry {
    BTFixedRect rect;
    Key key;
  };
  void file(QORMNode* kid, Key key);

  std::unordered_map<QORMNode*, Entry, std::hash<QORMNode*>, std::equal_to<QORMNode*>,
                     CmiAllocator<std::pair<QORMNode* const, Entry>>>
      m_entries;
  std::unordered_map<int64_t, miVector<QORMNode*>, std::hash<int64_t>, std::equal_to<int64_t>,
                     CmiAllocator<std::pair<const int64_t, miVector<QORMNode*>>>>
      m_bands;
};
