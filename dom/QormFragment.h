// The document fragment, and the node kinds of the W3C model that this
// model does not support, which exist only as refusing operations.
#pragma once

#include "dom/QormNode.h"

class QORMRoleMap;
class QORMClassMap;

// A branch without a place in the tree: inserting it moves its kids.
class QORMFragment : public QORMNodeBranch {
 public:
  QORMFragment();
  ~QORMFragment() override;

  void setDirty() override {}
  int32_t getNodeType() override { return kQormFragmentNode; }
  QORMNode* cloneNode(bool deep) override;
  BTText* getNodeValue() override { return nullptr; }
  void setNodeValue(BTText* text, bool adopt) override;
  QORMMap* getAttributes() override { return nullptr; }

  QORMRoleMap* roleMap() const { return m_roleMap; }
  QORMClassMap* classMap() const { return m_classMap; }

  // Nothing fills these; clients may ask for them.
  QORMRoleMap* m_roleMap = nullptr;
  QORMClassMap* m_classMap = nullptr;
};

class QORMNotation {
 public:
  BTText* getPublicId();
  BTText* getSystemId();
};

class QORMEntity {
 public:
  BTText* getPublicId();
  BTText* getSystemId();
  BTText* getNotationName();
};

class QORMPI {
 public:
  BTText* getTarget();
  BTText* getData();
  void setData(BTText* text, bool adopt);
};

class QORMImplementation {
 public:
  bool hasFeature(const BTText* feature, const BTText* version);
};

class QORMDocumentType {
 public:
  BTText* getName();
  QORMMap* getEntities();
  QORMMap* getNotations();
};
