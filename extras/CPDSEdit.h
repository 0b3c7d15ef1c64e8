// Nodes that stand for a piece of the PDF logical structure, and a structure
// element node whose kid insertions are written through into the structure
// tree.
#pragma once

#include "dom/QormNode.h"
#include "foundation/CKelObj.h"

struct PDEContainer;

class CPDSBaseMixIn {
 public:
  virtual ~CPDSBaseMixIn() = default;
  // The node this piece of structure is.
  virtual QORMNode* node() = 0;
  virtual KelObj root() { return CKelObj(); }
  virtual KelObj element() { return CKelObj(); }
  virtual KelObj obj() { return CKelObj(); }
  virtual void* container() { return nullptr; }
  virtual PDEContainer* cntContainer() { return nullptr; }
  virtual bool canContain(QORMNode*) { return false; }
};

// A structure element node. The concrete class answers node() and the
// element's structure object (operator OPAQUE_64_BITS).
class CPDSElement : public CPDSBaseMixIn, public QORMNodeBranch {
 public:
  CPDSElement(uint16_t name, bool readOnly) : QORMNodeBranch(name, readOnly) {}

  // Structure elements other than a root, and any node but attributes and
  // content nodes.
  bool canContain(QORMNode* node) override;
  // A refused child, or one that has a parent already, gives null and changes
  // nothing; a reference child that is null or not a kid gives
  // HIERARCHY_REQUEST_ERR. Structure elements and object nodes, and marked
  // content, are then inserted into the structure tree at their index among
  // the structure kids; when that write fails the node stays inserted.
  QORMNode* insertBefore(QORMNode* newChild, QORMNode* refChild) override;
  QORMNode* replaceChild(QORMNode* newChild, QORMNode* oldChild) override;
  QORMNode* removeChild(QORMNode* oldChild) override;
  QORMNode* appendChild(QORMNode* newChild) override;
};

// The node's index among the element's kids that the structure tree holds
// (structure elements, object nodes, marked-content references); false when
// the node is not a kid of the element.
bool CPDSElementCountPosition(CPDSElement& element, QORMNode& node, long& count);
