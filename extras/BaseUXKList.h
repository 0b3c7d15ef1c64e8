// A toolkit list with a library object as its user data.
#pragma once

#include "extras/BaseUXKDialog.h"

class BaseUXKList : public IUXKList {
 public:
  BaseUXKList(IUXKList list, void* clientData);
  BaseUXKList(const BaseUXKList&) = delete;
  BaseUXKList& operator=(const BaseUXKList&) = delete;
  virtual ~BaseUXKList();

 protected:
  void* m_clientData = nullptr;
};
