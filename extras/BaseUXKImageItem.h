// An item that draws through an offscreen image the size of its drawer, kept
// between draws and made again when the size changes.
#pragma once

#include "extras/BaseUXKItem.h"

class BaseUXKImageItem : public BaseUXKItem {
 public:
  BaseUXKImageItem(IUXKItem item, void* clientData, long imageOptions);
  ~BaseUXKImageItem() override;
  void BaseDraw(IUXKDrawer drawer) override;
  virtual bool UseImage() { return true; }

 protected:
  _Opaque_UXKImage* m_image = nullptr;
  long m_imageOptions = 0;
};
