// The page node: one page of the document in a model. Its kid is the page's
// content tree; it is the content node factory of that tree, forwarding to
// its document.
#pragma once

#include "dom/QormContentFactory.h"
#include "dom/QormNode.h"
#include "tasks/QormTask.h"

class QORMDocument;
class QORMPageManager;
class QORMCntPage;
class QORMCntState;
class QORMCntContainer;
class QORMWordText;

enum QormPageRootKind : uint32_t {
  kQormRootNone = 0,
  kQormRootFromStructure = 1,
  kQormRootInferred = 2,
  kQormRootReadingOrder = 4,
};

class QORMPage : public QORMNodeBranch, public QORMContentFactoryMixInterface, public QORMTaskRunnnerMixIn {
 public:
  QORMPage(QORMDocument& doc, int32_t pageNum, bool blank, BTFixedRect* clip);
  ~QORMPage() override;

  void setDirty() override {}
  int32_t getNodeType() override { return kQormPageNode; }
  QORMNode* cloneNode(bool) override { return nullptr; }
  void normalize() override {}
  bool hasAttributes() override { return false; }
  long getPageNum() override { return m_pageNum; }
  operator OPAQUE_64_BITS() override { return m_pageObj; }
  operator PDDoc*() override;
  void loadKids() override;
  bool cleanUpCallback() override;

  QORMCntText* createText(PDEText* text) override;
  QORMCntTextItem* createTextItem(PDETextItem* item, PDEText* text, long run) override;
  QORMCntElement* createElement(PDEElement* element) override;
  QORMCntXObjectImage* createImage(PDEImage* image) override;
  QORMCntXObjectForm* createForm(PDEForm* form) override;
  QORMCntContainer* createContainer(PDEContainer* container) override;
  QORMCntPath* createPath(PDEPath* path) override;
  void freeElement(QORMCntElement*& node) override;

  // The page's structure root, built when there is none: synchronously, or
  // in the background (null until the finish procedure hears of it).
  QORMNode* getStructure(bool annotations, bool rootElement);
  QORMNode* getStructure(bool annotations, bool rootElement, bool useCabinet, BTCabinet* cabinet);
  QORMCntContainer* generateNewPDSMC(PDEContainer* container, OPAQUE_64_BITS pageObj, int32_t& mcid);
  QORMCntContainer* generateNewPDSMC(QORMCntContainer* container, int32_t& mcid);
  // Every word of the page, in one read-only word-text node the page keeps.
  QORMWordText* getWordList();
  // A page whose structure is being built keeps its content and its place.
  void pin() { ++m_pins; }
  void unpin() {
    if (m_pins > 0) --m_pins;
  }
  bool pinned() const { return m_pins != 0; }
  void setRootKind(QormPageRootKind kind) { m_rootKind = kind; }
  bool setPageRoot(QORMNode* root);
  QORMNode* releasePageRoot();

  void loadContent();
  // The content tree, loaded on demand.
  QORMCntPage* contentRoot();
  // The content tree, null while none is loaded.
  QORMCntPage* loadedContent();
  operator PDEObject*();
  operator QORMCntState*();

  const OPAQUE_64_BITS& pageObj() const { return m_pageObj; }
  const OPAQUE_64_BITS& secondObj() const { return m_secondObj; }
  const BTFixedRect& clipRect() const { return m_clip; }
  QormPageRootKind rootKind() const { return m_rootKind; }
  void setPageManager(QORMPageManager* manager) { m_pageManager = manager; }

  int32_t m_pageNum;
  uint16_t m_rotation = 0;
  KelObj m_pageObj;
  KelObj m_secondObj;
  QORMNode* m_pageRoot = nullptr;
  QormPageRootKind m_rootKind = kQormRootNone;
  BTFixedRect m_clip;
  QORMPageManager* m_pageManager = nullptr;
  QORMWordText* m_wordList = nullptr;
  uint32_t m_pins = 0;

 private:
  QORMDocument& doc();
};
