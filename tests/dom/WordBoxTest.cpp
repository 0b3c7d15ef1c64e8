// The boxes of a host word read in place: upright, turned, and further
// boxes of the chain.
#include <gtest/gtest.h>

#include "content/PDWordText.h"

namespace {

TEST(WordBox, BoxesComeUprightFromTheRecord) {
  PDWordBoxRec second{{10, 20, 30, 40}, nullptr};
  PDWordBoxRec first{{1, 2, 3, 4}, &second};
  PDWordRec rec{};
  rec.box[0] = 100, rec.box[1] = 200, rec.box[2] = 300, rec.box[3] = 50;
  rec.chain = &first;
  PDWord* w = reinterpret_cast<PDWord*>(&rec);
  BTFixedRect r{};
  ASSERT_TRUE(PDWordNormalizeNthBBox_SAFE(w, 0, &r));
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 200);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 50);
  ASSERT_TRUE(PDWordNormalizeNthBBox_SAFE(w, 2, &r));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 40);
  EXPECT_FALSE(PDWordNormalizeNthBBox_SAFE(w, 3, &r));
  EXPECT_FALSE(PDWordNormalizeNthBBox_SAFE(w, -1, &r));
  EXPECT_FALSE(PDWordNormalizeNthBBox_SAFE(nullptr, 0, &r));
  // A turned word keeps (bottom, left, top, right); left and right swap when
  // the box runs downwards.
  rec.flags = kPDWordRotated;
  ASSERT_TRUE(PDWordNormalizeNthBBox_SAFE(w, 0, &r));
  EXPECT_EQ(r.bottom, 100);
  EXPECT_EQ(r.top, 300);
  EXPECT_EQ(r.left, 200);
  EXPECT_EQ(r.right, 50);
  rec.box[2] = 10;
  ASSERT_TRUE(PDWordNormalizeNthBBox_SAFE(w, 0, &r));
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.right, 200);
}

}  // namespace
