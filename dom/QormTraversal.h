// Node iterators, tree walkers and the filters they ask.
#pragma once

#include "dom/QormNode.h"

// One bit per node type, to be combined with |. The bits are unrelated to the type numbers, so a
// new type needs a bit here and a case in showBitOf.
enum : uint32_t {
  kQormShowElement = 0x1,
  kQormShowAttribute = 0x2,
  kQormShowText = 0x4,
  kQormShowDocument = 0x10,
  kQormShowFragment = 0x20,
  kQormShowPage = 0x100,
  kQormShowKelObj = 0x200,
  kQormShowContent = 0x400,
  kQormShowMCRef = 0x800,
  kQormShowAll = 0xFFFFFFFF,
};

// Skip hides the node but lets nextNode go on to its children; reject hides the subtree too.
enum QormFilterResult : int32_t {
  kQormFilterAccept = 1,
  kQormFilterReject = 2,
  kQormFilterSkip = 0x7FFFFFFF,
};

typedef int32_t (*QormFilterProc)(QORMNode* node, void* clientData);

struct QormFilterRec {
  uint32_t size;
  QormFilterProc acceptProc;
  void* clientData;
};

class QORMNodeFilter : public CmiAlloc {
 public:
  QORMNodeFilter() : m_rec{sizeof(QormFilterRec), nullptr, nullptr} {}
  QORMNodeFilter(QormFilterProc proc, void* data) : m_rec{sizeof(QormFilterRec), proc, data} {}
  virtual ~QORMNodeFilter() {}
  int32_t acceptNode(QORMNode* node);
  QormFilterRec m_rec;
};

int32_t _NodeIsVisible(QORMNode* node, uint32_t whatToShow, QORMNodeFilter* filter);

class QORMNodeIterator : public CmiAlloc {
 public:
  QORMNodeIterator(QORMNode* root, QORMNodeFilter* filter, uint32_t whatToShow, bool expand);
  virtual ~QORMNodeIterator();
  virtual QORMNode* nextNode();
  virtual QORMNode* previousNode();
  // After this the base nextNode (given a root) and previousNode raise kDom_INVALID_STATE_ERR.
  void detach() { m_current = nullptr; }

  QORMNode* m_current;
  // Owned: the destructor deletes it, so one filter must not serve two iterators.
  QORMNodeFilter* m_filter;
  uint32_t m_whatToShow;
  QORMNode* m_root;
};

class QormNodeBreadthIterator : public QORMNodeIterator {
 public:
  QormNodeBreadthIterator(QORMNode* root, QORMNodeFilter* filter, uint32_t whatToShow, bool expand);
  ~QormNodeBreadthIterator() override;
  QORMNode* nextNode() override;
  // The queue holds just the nodes still ahead, so there is no way back.
  QORMNode* previousNode() override { return nullptr; }

  // Raw node pointers waiting for their turn; the nodes must outlive the iterator's use of them.
  dom_list<QORMNode*>* m_queue;
};

// The steps return null and keep the position when no suitable node exists.
class QORMTreeWalker : public QORMNodeIterator {
 public:
  using QORMNodeIterator::QORMNodeIterator;
  ~QORMTreeWalker() override {}
  QORMNode* setCurrentNode(QORMNode* node);
  QORMNode* parentNode();
  QORMNode* firstChild();
  QORMNode* lastChild();
  QORMNode* previousSibling();
  QORMNode* nextSibling();
};

class QORMTaggedWalker : public QORMTreeWalker {
 public:
  using QORMTreeWalker::QORMTreeWalker;
  ~QORMTaggedWalker() override {}
};
