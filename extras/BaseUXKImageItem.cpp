/*
 * Draws an item into a kept offscreen image and then puts that image on the target drawer.
 * BaseDraw() falls back to a direct Draw() when images are declined or none can be made.
 */
#include "extras/BaseUXKImageItem.h"

BaseUXKImageItem::BaseUXKImageItem(IUXKItem item, void* clientData, long imageOptions)
    : BaseUXKItem(item, clientData), m_imageOptions(imageOptions) {}

BaseUXKImageItem::~BaseUXKImageItem() {
  if (m_image) {
    if (UXKSuite s = getUXKImage()) uxkCall<void>(s, 1, m_image);
    m_image = nullptr;
    m_imageOptions = 0;
  }
}

void BaseUXKImageItem::BaseDraw(IUXKDrawer drawer) {
  if (!UseImage()) {
    Draw(drawer);
    return;
  }
  UXKSuite image = getUXKImage();
  UXKSuite draw = getUXKDrawer();
  IUXKRect bounds{};
  uxkCall<void>(draw, 2, drawer.fRef, &bounds);
  const int32_t width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
  // Bounds of left 10, right 110, top 5, bottom 45 need 100 by 40, so a kept image of 100 by 30 is
  // destroyed and made anew.
  if (m_image && (uxkCall<int32_t>(image, 2, m_image) != width || uxkCall<int32_t>(image, 3, m_image) != height)) {
    uxkCall<void>(image, 1, m_image);
    m_image = nullptr;
  }
  if (!m_image) m_image = uxkCall<_Opaque_UXKImage*>(image, 15, width, height, m_imageOptions);
  if (!m_image) {
    Draw(drawer);
    return;
  }
  _Opaque_UXKDrawer* own = uxkCall<_Opaque_UXKDrawer*>(image, 8, m_image);
  if (own) {
    uxkCall<void>(draw, 27, own, static_cast<const IUXKRect*>(&bounds));
    Draw(IUXKDrawer{own});
    uxkCall<void>(image, 9, m_image);
  }
  const IUXKPoint origin{0, 0};
  uxkCall<void>(draw, 61, drawer.fRef, m_image, &origin);
  // Without an offscreen drawer nothing was drawn into the image, so the item draws on the target
  // itself.
  if (!own) Draw(drawer);
}
