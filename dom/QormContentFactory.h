// The content node factory of the server, and the interface documents and
// pages reach it through. Text runs, texts and containers are recycled
// through bounded pools; every other content node is made new and deleted.
#pragma once

#include "dom/QormNode.h"
#include "hft/PDFEditRead.h"

class QORMCntElement;
class QORMCntText;
class QORMCntTextItem;
class QORMCntXObjectImage;
class QORMCntXObjectForm;
class QORMCntContainer;
class QORMCntPath;

class QORMContentFactoryMixInterface {
 public:
  virtual QORMCntText* createText(PDEText* text) = 0;
  // The item of run number `run` of the text.
  virtual QORMCntTextItem* createTextItem(PDETextItem* item, PDEText* text, long run) = 0;
  virtual QORMCntElement* createElement(PDEElement* element) = 0;
  virtual QORMCntXObjectImage* createImage(PDEImage* image) = 0;
  virtual QORMCntXObjectForm* createForm(PDEForm* form) = 0;
  virtual QORMCntContainer* createContainer(PDEContainer* container) = 0;
  virtual QORMCntPath* createPath(PDEPath* path) = 0;
  // Takes a node back (pooled or deleted) and nulls the caller's pointer.
  virtual void freeElement(QORMCntElement*& node) = 0;
  virtual ~QORMContentFactoryMixInterface() {}
};

class QORMContentFactoryMixIn : public QORMContentFactoryMixInterface {
 public:
  static constexpr size_t kTextItemPoolSize = 400;
  static constexpr size_t kTextPoolSize = 50;
  static constexpr size_t kContainerPoolSize = 50;

  QORMContentFactoryMixIn();
  ~QORMContentFactoryMixIn() override;

  QORMCntText* createText(PDEText* text) override;
  QORMCntTextItem* createTextItem(PDETextItem* item, PDEText* text, long run) override;
  QORMCntElement* createElement(PDEElement* element) override;
  QORMCntXObjectImage* createImage(PDEImage* image) override;
  QORMCntXObjectForm* createForm(PDEForm* form) override;
  QORMCntContainer* createContainer(PDEContainer* container) override;
  QORMCntPath* createPath(PDEPath* path) override;
  void freeElement(QORMCntElement*& node) override;

  miVector<QORMCntTextItem*> m_textItemPool;
  miVector<QORMCntText*> m_textPool;
  miVector<QORMCntContainer*> m_containerPool;
};
