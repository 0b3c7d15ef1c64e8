// Page structure built from the document's structure tree through the
// page's marked content, object references and annotations.
#pragma once

#include <unordered_map>

#include "tasks/QormTask.h"

class QORMPage;
class QORMCntContainer;

// Which element node stands for which structure element during one build.
class QORMKnownElementMap : public CmiAlloc {
 public:
  void addElement(QORMNode* node, const KelObj& obj);
  bool elementIsKnown(const KelObj& obj, QORMNode*& node) const;
  bool elementIsKnown(QORMNode* node, KelObj& obj) const;
  // Frees every node that never found a parent, then forgets them all.
  void freeUnattached();
  size_t size() const { return m_nodes.size(); }

 private:
  dom_map<QORMNode*, KelObj> m_nodes;
  // By object, so that a lookup stays cheap on large pages.
  std::unordered_map<uint64_t, QORMNode*, std::hash<uint64_t>, std::equal_to<uint64_t>,
                     CmiAllocator<std::pair<const uint64_t, QORMNode*>>>
      m_byObject;
};

enum QormPageStructState : uint32_t {
  kQormPageStructLoad = 0,
  kQormPageStructParents = 2,
  kQormPageStructSpans = 3,
  kQormPageStructObjRefs = 4,
  kQormPageStructAnnots = 5,
  kQormPageStructFailed = 6,
  kQormPageStructDone = 7,
  kQormPageStructFinished = 8,
};

class QORMPageStructEngine : public QORMTaskEngine {
 public:
  QORMPageStructEngine(QORMPage& page, bool objectRefs);
  ~QORMPageStructEngine() override;
  void cycles() override;
  void userCancelled() override;

  uint32_t state() const { return m_state; }
  size_t pendingCount() const { return m_pending.size(); }
  QORMPage& page() const { return *m_page; }
  // Places one annotation of a structure element (the annotation walk's hook).
  static bool annotHook(KelObj annot, KelObj element, long index, void* engine);

 private:
  void loadContents();
  void loadParents();
  void generateSpans();
  void placeObjectRefs();
  void placeAnnots();
  void place(QORMCntContainer& container);
  void attachUnderElement(QORMNode* node, const KelObj& element);
  void attachToParents(QORMNode* element, KelObj structElem);
  QORMNode* makeElement(const KelObj& structElem);
  // A new element over structElem with node as its kid, known from now on.
  QORMNode* wrap(QORMNode* node, const KelObj& structElem);
  void notifyProgress(int32_t key);
  void leave(uint32_t state);
  void unpin();

  QORMKnownElementMap m_known;
  uint32_t m_state = kQormPageStructLoad;
  QORMPage* m_page;
  miVector<QORMCntContainer*> m_pending;
  bool m_spans;
  bool m_pinned = false;
};

class QORMPageStructTask : public QORMTask {
 public:
  QORMPageStructTask(QORMPage& page, PDEObject* content, QORMNode& target, bool objectRefs);
  void start(const SmartPointer<ConfigurableCycleProvider>& provider) override;
  uint32_t duration() override;

  QORMPage* m_page;
};
