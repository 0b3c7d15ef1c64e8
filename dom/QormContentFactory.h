// The content node factory of the server, and the interface the document
// reaches it through. Page content nodes are not available in this build:
// every maker refuses with UNIMPLEMENTED_DOM_ERR, and the pools stay empty.
#pragma once

#include "dom/QormNode.h"
#include "hft/PDFEditRead.h"

class QORMContentFactoryMixInterface {
 public:
  virtual QORMNode* createText(PDEText* text) = 0;
  virtual QORMNode* createTextItem(PDETextItem* item, PDEText* text, long byteCount) = 0;
  virtual QORMNode* createElement(PDEElement* element) = 0;
  virtual QORMNode* createImage(PDEImage* image) = 0;
  virtual QORMNode* createForm(PDEForm* form) = 0;
  virtual QORMNode* createContainer(PDEContainer* container) = 0;
  virtual QORMNode* createPath(PDEPath* path) = 0;
  virtual void freeElement(QORMNode*& node) = 0;
  virtual ~QORMContentFactoryMixInterface() {}
};

class QORMContentFactoryMixIn : public QORMContentFactoryMixInterface {
 public:
  typedef dom_list<QORMNode*> Pool;
  QORMContentFactoryMixIn() : m_textItems(new Pool), m_texts(new Pool), m_containers(new Pool) {}
  ~QORMContentFactoryMixIn() override {
    for (Pool* pool : {m_textItems, m_texts, m_containers}) {
      for (QORMNode* n : *pool) delete n;
      delete pool;
    }
  }
  QORMNode* createText(PDEText*) override { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
  QORMNode* createTextItem(PDETextItem*, PDEText*, long) override { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
  QORMNode* createElement(PDEElement*) override { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
  QORMNode* createImage(PDEImage*) override { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
  QORMNode* createForm(PDEForm*) override { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
  QORMNode* createContainer(PDEContainer*) override { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
  QORMNode* createPath(PDEPath*) override { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
  // No content node is pooled yet: a node handed back is deleted.
  void freeElement(QORMNode*& node) override {
    delete node;
    node = nullptr;
  }

  Pool* m_textItems;
  Pool* m_texts;
  Pool* m_containers;
};
