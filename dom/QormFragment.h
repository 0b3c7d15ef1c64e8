// The document fragment: a branch whose kids move as a group when it is
// inserted anywhere.
#pragma once

#include "dom/QormNode.h"

class QORMRoleMap;
class QORMClassMap;

class QORMFragment : public QORMNodeBranch {
 public:
  QORMFragment();
  ~QORMFragment() override;
  void setDirty() override {}
  int32_t getNodeType() override { return kQormFragmentNode; }
  QORMNode* cloneNode(bool) override;
  BTText* getNodeValue() override { return nullptr; }
  void setNodeValue(BTText*, bool) override;
  QORMMap* getAttributes() override { return nullptr; }

  QORMRoleMap* m_roleMap = nullptr;
  QORMClassMap* m_classMap = nullptr;
};
