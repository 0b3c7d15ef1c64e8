// Structure the inference component finds, built into a model through the
// callbacks of its options record: the builder (a selection of one page),
// the callbacks, the incremental and one-shot runs of page inference, and
// the selections clients take of tables, elements and text.
#pragma once

#include "dom/QormCommon.h"
#include "dom/QormNode.h"
#include "foundation/CKelObj.h"
#include "hft/StructLib.h"

class QORMDocument;
class QORMPage;
class QORMElement;
class QORMAttr;
class QORMRoleMap;
struct QormConfigRec;
struct QormPrivConfigRec;

class QORMSelection : public QORMBase {
 public:
  // Over a private model of the PDDoc, acquired under "AutoStruct".
  QORMSelection(PDDoc* pdDoc, long pageNum, QormConfigRec* cfg, QormPrivConfigRec* priv, QORMNode* root);
  // Over the given model, which the selection does not own.
  QORMSelection(QORMDocument* document, long pageNum, QORMNode* root);
  ~QORMSelection() override;
  QORMSelection(const QORMSelection&) = delete;
  QORMSelection& operator=(const QORMSelection&) = delete;

  void setDirty() override {}
  QORMDocument& getDOM();
  QORMNode* findNodeForElement(const KelObj& obj);
  void mapNode(const KelObj& obj, QORMNode* node);
  bool addKid(QORMNode& parent, QORMNode& kid);
  bool addKid(QORMNode& parent, PDEContainer* container);
  void addAttribute(QORMElement& element, QORMAttr& attr);
  void wrapContents(PDPage* page, PDEContent* content);
  void listenTo();
  void listenTo(uint16_t key, QORMNode& node);
  static void docWillClose(int32_t op, uint16_t key, void* data, QORMNode* src, QORMNode* dst);
  static void nodeWillUpdate(int32_t op, uint16_t key, void* data, QORMNode* src, QORMNode* dst);

  QORMNode* root() const { return m_root; }
  QORMDocument* document() const { return m_document; }
  PDDoc* pdDoc() const { return m_pdDoc; }
  long pageNum() const { return m_pageNum; }
  // Forgets the model (it is going away); an owned tree is freed first.
  void forgetDocument();

 private:
  typedef dom_map<KelObj, QORMNode*, miKelObjLess> NodeMap;
  void makeRootAndPage(bool pageRoot);
  void unlisten();

  QORMNode* m_root;
  NodeMap* m_map;
  QORMDocument* m_document = nullptr;
  QORMPage* m_page = nullptr;
  KelObj m_pageObj;
  long m_pageNum;
  PDDoc* m_pdDoc;
  bool m_owns;
  QormUserDataHandlerProc m_handler = nullptr;
  uint16_t m_handlerKey = 0;
  QORMNode* m_handlerNode = nullptr;
};

// The state of one incremental run.
class QORMBVCookie : public QORMBase {
 public:
  void setDirty() override {}
  QORMSelection* m_selection = nullptr;
  uint32_t m_savedFlags = 0;
  uint32_t m_handle = 0;
  PDDoc* m_pdDoc = nullptr;
  // Whether the run fills a root its caller gave.
  bool m_rootGiven = false;
  StructLibOptions m_options{};
};

void SetStructLibBaseOptions(StructLibOptions& options);
void SetStructLibCallbacks(StructLibOptions& options, void* clientData);
void SetStructLibInferOptions(StructLibOptions& options);

QORMBVCookie* QormSetUpStructureInfer_THROW(QORMDocument& document, long pageNum, QORMNode* root,
                                            StructLibFeedbackProc feedback, StructLibProgressProc progress,
                                            StructLibCancelProc cancel, StructLibFailureProc failure,
                                            StructLibFinishedProc finished, void* data);
StructLibStepProc QormBVCookieGetCycleProc_SAFE(QORMBVCookie* cookie, void** dataOut);
QORMNode* QormTermStructureInfer_THROW(QORMBVCookie* cookie);
// Ends the run and frees the cookie without finishing the tree (its root may
// be gone already). Never throws.
void QormAbandonStructureInfer(QORMBVCookie*& cookie);
// The one-shot inference of a page (_QormAcquirePageStructure, in the page
// manager's header) is defined here too.
void InternalBVFailureCB(uint32_t code, void* data);
void SetUpRolemapForBVOperation(QORMRoleMap& roleMap);
void PostProcessFlags_THROW(QORMNode* node);

// The build callbacks.
KelDoc* QormBVGetKelDoc(void* data);
PDEContainer* QormBVGetLastMCAsKid(KelObj element, void* data);
bool QormBVInsertMCAsKid(KelObj element, PDEContainer* container, int32_t index, void* data);
bool QormBVInsertObjAsKid(KelObj element, KelObj object, int32_t index, void* data);
bool QormBVInsertElementAsKid(KelObj parent, KelObj kid, int32_t index, void* data);
KelObj QormBVCreateElement(uint16_t type, KelObj object, void* data);
KelObj QormBVGetRoot(void* data);
uint16_t QormBVAddAttribute(KelObj element, uint16_t name, uint16_t owner, KelObj value, void* data);
uint16_t QormBVSetNewStream(PDPage* page, PDEContent* content, void* data);

// Selections.
QORMSelection* CreateSelectionHandler_SAFE(PDDoc* pdDoc, long pageNum, QORMDocument* document, QORMNode* root,
                                           QormConfigRec* cfg, QormPrivConfigRec* priv);
void DestroySelectionHandler_SAFE(QORMSelection*& selection);
QORMNode* ScanForTableRoot(QORMNode* node);
QORMNode* AcquireTableSelectionAtRect_THROW(PDDoc* pdDoc, long pageNum, BTFixedRect* rect, QormConfigRec* cfg,
                                            QormPrivConfigRec* priv);
QORMNode* AcquireTableSelectionAtPoint_THROW(PDDoc* pdDoc, long pageNum, BTFixedPoint* point, QormConfigRec* cfg,
                                             QormPrivConfigRec* priv);
QORMNode* AcquireElementSelection_THROW(PDDoc* pdDoc, const KelObj& element, QormConfigRec* cfg,
                                        QormPrivConfigRec* priv);
// The structure of a host text selection; the root keeps its model.
QORMNode* AcquireTextSelection_THROW(PDDoc* pdDoc, PDTextSelect* sel, QormConfigRec* cfg, QormPrivConfigRec* priv);
void ReleaseSelection_THROW(QORMNode* root);
