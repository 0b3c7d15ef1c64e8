/*
 * Finds one box of a host word by following the box chain in the word's record, and reorders the
 * coordinates of turned words.
 */
#include "dom/QormWordBox.h"

bool PDWordNormalizeNthBBox_SAFE(PDWord* word, int16_t n, BTFixedRect* out) {
  if (!word || !out || n < 0) return false;
  const PDWordRec* rec = PDWordRecOf(word);
  const BTFixed* v = rec->box;
  const PDWordBoxRec* box = rec->chain;
  for (int16_t i = 1; i <= n; ++i) {
    if (!box) return false;
    v = box->v;
    if (i < n) box = box->next;
  }
  if (!(rec->flags & kPDWordRotated)) {
    *out = BTFixedRect{v[0], v[1], v[2], v[3]};
    return true;
  }
  // A turned word keeps its box as (bottom, left, top, right).
  out->top = v[2];
  out->bottom = v[0];
  // The order of v[0] and v[2] decides which of v[1] and v[3] is the left edge.
  if (v[2] > v[0]) {
    out->left = v[1];
    out->right = v[3];
  } else {
    out->left = v[3];
    out->right = v[1];
  }
  return true;
}
