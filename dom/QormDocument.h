// The document model: configuration records, the document state, scratch
// documents, the per-document managers and the document node itself.
#pragma once

#include <map>
#include <string>
#include <unordered_map>

#include "dom/QormContentFactory.h"
#include "dom/QormElement.h"
#include "dom/QormFontMap.h"
#include "dom/QormFragment.h"
#include "dom/QormMaps.h"
#include "dom/QormNode.h"
#include "dom/QormStyleCache.h"
#include "tasks/QormTask.h"

struct BTCabinet;
class QORMServer;
class QORMPage;
class QORMPageManager;
class QORMCntPage;
class QORMFragment;
class QORMText;
class QORMWordText;
class CWordAccess;
class CRawAccess;
class QORMImplementation;
struct QormWordRangeRec;

// ---- configuration records ------------------------------------------------

struct QormConfigRec {
  uint32_t size;
  uint16_t readOnly;
  uint16_t pad1;
  uint32_t textFlags;
  uint32_t notifyMask;
  uint16_t wordFinderParam;
  uint16_t pad2;
};
static_assert(sizeof(QormConfigRec) == 20);

// Whether a record is long enough to hold readOnly; only such a record can
// ask for exclusive access (readOnly 0).
bool QormConfigHoldsReadOnly(const QormConfigRec* cfg);
bool QormConfigAsksExclusive(const QormConfigRec* cfg);

// Called on an idle pass after a change the client's notification mask asks
// for, never inside the host's notification. It may release the model.
typedef void (*QormChangeProc)(PDDoc* doc, void* data);

struct QormPrivConfigRec {
  uint32_t size;
  uint32_t reserved;
  uint32_t buildMode;
  uint16_t generateSpans;
  uint16_t copyContainerFlags;
  uint32_t sortOrder;
  int32_t pageCacheSize;
  uint16_t includeArtifacts;
  uint16_t pad1;
  uint16_t backgroundBuild;
  uint16_t pad2;
  BTCabinet* cabinet;
  QormChangeProc changeProc;
  void* changeData;
};
static_assert(sizeof(QormPrivConfigRec) == 56);
static_assert(offsetof(QormPrivConfigRec, cabinet) == 32);
static_assert(offsetof(QormPrivConfigRec, changeProc) == 40);
static_assert(offsetof(QormPrivConfigRec, changeData) == 48);

enum : uint32_t {
  kQormDocStructured = 0x1,
  kQormDocTagged = 0x2,
  kQormDocHasOC = 0x4,
  kQormDocGenerateSpans = 0x100,
  kQormDocMCRefFlags = 0x200,
  kQormDocSelectArtifacts = 0x1000,
  kQormDocBackground = 0x2000,
  kQormDocEagerKids = 0x4000,
};

enum : uint32_t {
  kQormBuildUseTags = 0x1,
  kQormBuildInference = 0x2,
  kQormBuildSRO = 0x4,
  kQormBuildSROLinks = 0x10,
  kQormBuildEmptyTreeUntagged = 0x20,
  kQormBuildAnnots = 0x40,
};

enum : uint32_t {
  kQormNotifyReleaseOnClose = 0x1,
  kQormNotifySave = 0x2,
  kQormNotifyPages = 0x4,
  kQormNotifyEdits = 0x10,
};

struct QormDocStateRec {
  explicit QormDocStateRec(PDDoc* doc);
  QormDocStateRec(const QormDocStateRec& other);
  QormDocStateRec& operator=(const QormDocStateRec&) = delete;
  ~QormDocStateRec();

  void setFromPublicConfig(const QormConfigRec* cfg);
  void setFromPrivateConfig(const QormPrivConfigRec* priv);

  PDDoc* pdDoc;
  OPAQUE_64_BITS structTreeRoot;
  int32_t numPages = 0;
  uint32_t textFlags = 0x82;
  uint32_t buildMode = 1;
  uint32_t sortOrder = 1;
  uint32_t flags = 0;
  uint8_t readOnly = 1;
  int32_t pageCacheSize = 10;
  uint32_t notifyMask = 0xFF;
  uint16_t wordFinderParam = 0;
  BTCabinet* cabinet = nullptr;
};


// ---- scratch documents ----------------------------------------------------

class CQORMKelDoc : public CmiAlloc {
 public:
  explicit CQORMKelDoc(KelDoc* kelDoc);
  virtual ~CQORMKelDoc();
  KelDoc* kelDoc() const { return m_kelDoc; }

  uint32_t m_refCount = 0;
  KelDoc* m_kelDoc = nullptr;
  PDDoc* m_pdDoc = nullptr;
};

class QORMScratchDocManager : public CmiAlloc {
 public:
  typedef dom_set<CQORMKelDoc*> Pool;
  QORMScratchDocManager();
  ~QORMScratchDocManager();
  CQORMKelDoc* acquireScratchDoc(KelDoc* kelDoc);
  void releaseScratchDoc(CQORMKelDoc* doc);

  Pool* m_pool;
  Pool::iterator m_cursor;
};

// ---- scratch objects and back pointers -------------------------------------

class KelManager : public CmiAlloc {
 public:
  KelManager(CQORMKelDoc* scratch, bool scratchMode) : m_scratch(scratch), m_scratchMode(scratchMode ? 1 : 0) {}
  KelDoc* getCKelDoc() const { return m_scratch ? m_scratch->kelDoc() : nullptr; }
  OPAQUE_64_BITS createObj(long type, bool indirect, void* value);
  OPAQUE_64_BITS createElement(uint16_t type);
  OPAQUE_64_BITS createRoot(bool inDocument);
  OPAQUE_64_BITS createOBJ();
  OPAQUE_64_BITS createMCR();
  void transferObj();
  void discardObj();

  CQORMKelDoc* m_scratch;
  uint8_t m_scratchMode;
};

class BackPtrManager : public CmiAlloc {
 public:
  typedef dom_map<KelObj, long, miKelObjLess> LastMap;
  BackPtrManager(KelDoc* doc, OPAQUE_64_BITS& root, bool generate);
  virtual ~BackPtrManager() {}
  uint64_t getParentTree();
  OPAQUE_64_BITS getEntryForContainer(OPAQUE_64_BITS owner, uint16_t key);
  OPAQUE_64_BITS getParentArrayForContainer(OPAQUE_64_BITS owner);
  void resetForContentStream(OPAQUE_64_BITS owner);
  long generateMCID(OPAQUE_64_BITS owner, void* container);

  LastMap m_last;
  OPAQUE_64_BITS m_parentTree;
  uint8_t m_generate;
};

// ---- object references and annotations -----------------------------------

class COBJRManager : public QORMBase {
 public:
  typedef dom_set<KelObj, miKelObjLess> ObjSet;
  typedef dom_map<long, ObjSet> Store;
  explicit COBJRManager(PDDoc* doc);
  void setDirty() override {}
  void getOBJRListForPage(long page, ObjSet& out);
  bool processedDoc(PDDoc* doc) const { return doc == m_doc; }

  Store m_store;
  PDDoc* m_doc;
};

struct PDPageRange {
  int32_t first;
  int32_t last;
  int32_t third;
};
static_assert(sizeof(PDPageRange) == 12);

typedef bool (*QormAnnotProc)(KelObj annot, KelObj companion, long index, void* data);

class CAnnotManager : public QORMBase {
 public:
  typedef dom_list<QORMNode*> NodeList;
  typedef dom_map<KelObj, NodeList, miKelObjLess> Index;

  static CAnnotManager* getManager();
  static void termManager();
  void setDirty() override {}
  ~CAnnotManager() override;

  void process(QORMDocument& doc, PDPageRange range);
  void getAnnots(OPAQUE_64_BITS element, NodeList& out, bool remove);
  void processPage(long page);
  bool addMapping(OPAQUE_64_BITS element, QORMNode& node);
  // Frees the nodes still indexed for the document and forgets it.
  void forgetDocument(QORMDocument* doc);

  QormAnnotProc m_proc = nullptr;
  void* m_procData = nullptr;
  Index m_index;
  long m_first = -1;
  long m_last = -1;
  long m_current = -1;
  QORMDocument* m_doc = nullptr;

  static CAnnotManager* s_manager;

 private:
  void dropIndex();
};

// ---- the document -----------------------------------------------------------

class QORMDocument : public QORMNodeBranch, public QORMContentFactoryMixInterface, public QORMTaskRunnnerMixIn {
 public:
  QORMDocument(QormDocStateRec& state, bool registered);
  ~QORMDocument() override;

  void setDirty() override {}
  int32_t getNodeType() override { return kQormDocumentNode; }
  QORMNode* cloneNode(bool) override { return nullptr; }
  bool hasAttributes() override { return false; }
  QORMMap* getAttributes() override { return nullptr; }
  operator OPAQUE_64_BITS() override { return m_state.structTreeRoot; }
  operator PDDoc*() override { return m_state.pdDoc; }
  bool cleanUpCallback() override;

  long getNumPages() const { return m_pageRange[1] - m_pageRange[0] + 1; }
  PDPageRange getPageRange() const { return PDPageRange{m_pageRange[0], m_pageRange[1], -3}; }
  KelManager* getKelManager();
  void releaseKelManager();
  KelDoc* getCKelDoc() { return m_kelManager ? m_kelManager->getCKelDoc() : nullptr; }
  BackPtrManager* getPtrManager();
  SmartPointer<ConfigurableCycleProvider> getProvider();
  bool domPageCallback();
  uint32_t textFlags() const { return m_state.textFlags; }
  const QormDocStateRec& state() const { return m_state; }
  QORMRoleMap* roleMap() { return m_roleMap; }
  QORMClassMap* classMap() { return m_classMap; }
  bool registered() const { return m_registered != 0; }

  // element tree and identifiers
  QORMElement* getDocumentElement();
  QORMElement* createRootElement();
  QORMElement* createPageRootElement(bool withObject);
  void loadStructRootKids(OPAQUE_64_BITS& rootObject, QORMElement& root);
  void loadPlaceHolder(QORMElement& element);
  static void loadUnstructuredAnnots(QORMDocument& document, QORMElement& element, long page);
  QORMElement* getElementById(const BTText* id);
  void indexElementById(const std::string& id, QORMElement* element);
  void unindexElement(QORMElement* element);
  void resolvePDPointer(const BTText*);
  uint16_t roleMapToStdName(uint16_t type) const;
  void cloakNodeForSelection(QORMElement& element, const OPAQUE_64_BITS& structElem);
  void resetContainingObj(const OPAQUE_64_BITS& stream);
  // Elements over structure objects, for the cycle test of kid loading.
  void indexElementObject(QORMElement* element);
  void unindexElementObject(QORMElement* element);
  bool objectOnAncestorPath(const OPAQUE_64_BITS& obj, QORMElement& element);
  // The document's own element tree holds each structure object once: the
  // elements its loaders made under the root element, by object.
  bool inElementTree(const OPAQUE_64_BITS& obj) const;
  void enterElementTree(QORMElement* element);
  // Whether a kid over obj may be loaded under element: never an object the
  // element tree already holds (or, outside that tree, one on the path to the
  // element).
  bool admitsKid(const OPAQUE_64_BITS& obj, QORMElement& element);

  // factories
  QORMElement* createElement(uint16_t type, bool withObject);
  QORMElement* createElement(uint16_t type, const OPAQUE_64_BITS& structElem);
  QORMAttr* createAttribute(uint16_t name, uint16_t owner);
  QORMNode* createMCRef(long mcid, OPAQUE_64_BITS stream, OPAQUE_64_BITS streamOwner, long page);
  QORMNode* createKelObj(uint16_t name, const OPAQUE_64_BITS& object, int32_t type);
  QORMFragment* createDocumentFragment();
  SmartPointer<QORMFontPropMap> getFontMap();
  // The document's style cache itself, made on first use with its default
  // style: no font, size 0, black.
  SmartPointer<QORMStyleCache>& styleCache();
  // The document's one word sink and one raw sink, made on first use with
  // the document's font map and reset for every later enumeration.
  CWordAccess* getWordAccessControl(bool inferred, uint32_t textFlags, CTWordAccessProc callback, void* clientData);
  CRawAccess* getRawAccessControl(uint32_t textFlags);
  QORMNodeList* getElementsByTagName(uint16_t tag);
  QORMText* createTextNode(BTText* text, bool adopt, uint16_t name, long page);
  QORMWordText* createWordyTextNode(QormWordRangeRec* range);
  QORMWordText* createWordyTextNode(uint16_t name, long page, uint16_t param1, int16_t param2);
  QORMPage* createBlankPage(long page);
  QORMImplementation* getImplementation();
  QORMNode* createComment(BTText* text, bool adopt);
  QORMNode* createCDATASection(BTText* text, bool adopt);
  QORMNode* createProcessingInstruction(BTText* target, BTText* data, bool adopt);
  QORMNode* createEntityReference(BTText* name, bool adopt);
  QORMNode* importNode(QORMNode& node, bool deep);
  void freeContentNode(QORMNode* node);
  // A container's MCID, or a new one in the stream, written into it.
  long createPDSMC(PDEContainer* container, OPAQUE_64_BITS stream);

  // content factory: the server's, then this document owns the node
  QORMCntText* createText(PDEText* text) override;
  QORMCntTextItem* createTextItem(PDETextItem* item, PDEText* text, long run) override;
  QORMCntElement* createElement(PDEElement* element) override;
  QORMCntXObjectImage* createImage(PDEImage* image) override;
  QORMCntXObjectForm* createForm(PDEForm* form) override;
  QORMCntContainer* createContainer(PDEContainer* container) override;
  QORMCntPath* createPath(PDEPath* path) override;
  void freeElement(QORMCntElement*& node) override;

  // pages
  QORMPage* getDomPage(long page, BTFixedRect* clip);
  void releaseDomPage(QORMPage* page, bool contentOnly);
  QORMCntPage* getPageContents(QORMPage& page);
  void setPageContents(QORMPage& page, QORMCntPage* content);
  QORMNodeList* getAllPages();
  // The root element over the built structure of a range of pages.
  QORMElement* getDomPages(PDPageRange range);
  void getOBJRListForPage(long page, COBJRManager::ObjSet& out);
  QORMNodeList* findNodesAtRect(BTFixedRect& rect, long page);
  QORMNodeList* findNodesAtPoint(BTFixedPoint& point, long page);
  QORMPageManager* getPageManager();
  int16_t getRotateForPageNum(long page);
  COBJRManager* getOBJRManager();

  bool closing() const { return m_closing != 0; }

  QormDocStateRec m_state;
  int32_t m_pageRange[2] = {0, -1};
  QORMServer* m_server = nullptr;
  uint8_t m_registered = 0;
  QORMRoleMap* m_roleMap = nullptr;
  QORMClassMap* m_classMap = nullptr;
  std::map<std::string, QORMElement*>* m_idIndex = nullptr;
  KelManager* m_kelManager = nullptr;
  COBJRManager* m_objrManager = nullptr;
  QORMPageManager* m_pageManager = nullptr;
  void* m_wordAccess = nullptr;
  void* m_rawAccess = nullptr;
  miVector<long> m_rotations;
  BackPtrManager* m_ptrManager = nullptr;
  SmartPointer<QORMFontPropMap> m_fontMap;
  SmartPointer<QORMStyleCache> m_styleCache;
  std::unordered_multimap<uint64_t, QORMElement*>* m_objIndex = nullptr;
  std::unordered_map<uint64_t, QORMElement*>* m_treeIndex = nullptr;
  // Every node this document made that is not yet freed (QORMNode::m_chain).
  QORMNode* m_nodes = nullptr;
  uint8_t m_closing = 0;

 private:
  void construct();
  void teardown();
};

std::string QormStringFromBTText(const BTText* text);

// The background load of a structured document's element tree: breadth
// first, at most ten elements a pass.
class QORMDocumentDocEngine : public QORMTaskEngine {
 public:
  explicit QORMDocumentDocEngine(QORMDocument& document);
  ~QORMDocumentDocEngine() override;
  void cycles() override;
  void loadRoot();
  void loadAnnots();
  void loadStruct();
  uint32_t state() const { return m_state; }
  size_t pendingCount() const { return m_pending.size(); }

  // Reads one level of an element's kids from the structure tree.
  static void addToStruct(QORMElement& element, QORMDocument& doc, dom_list<QORMNode*>* pending);

 private:
  uint32_t m_state = 0;
  QORMDocument* m_document;
  dom_list<QORMNode*> m_pending;
};
