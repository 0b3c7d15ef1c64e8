// Content nodes: a page's content objects (texts with their runs, paths,
// images, forms, marked-content containers) as a subtree of the model. Every
// node wraps one host element and holds one host reference on it; changes to
// a content tree are made in the host content too, in memory only.
#pragma once

#include <cstdint>
#include <functional>

#include "content/QormCntMixIn.h"
#include "dom/QormNode.h"
#include "hft/PDFEditRead.h"

class CPDEContent;
class QORMContentFactoryMixInterface;
class QORMPage;

enum QormCntType : int32_t {
  kQormCntText = 1,
  kQormCntTextItem = 2,
  kQormCntPath = 3,
  kQormCntContainer = 4,
  kQormCntImage = 5,
  kQormCntPage = 6,
  kQormCntPlace = 7,
  kQormCntXObjectForm = 8,
  kQormCntXObjectImage = 9,
  kQormCntElement = 0x7FFFFFFF,
};

enum : uint32_t {
  kQormCntHasText = 0x1,
  kQormCntHasForm = 0x2,
  kQormCntHasImage = 0x4,
  kQormCntHasPath = 0x8,
  kQormCntContentMask = 0xF,
  kQormCntHidden = 0x20,
  kQormCntTagSuspect = 0x40,
  kQormCntReversedChars = 0x80,
  kQormCntStateMask = 0xF0,
  kQormCntSelected = 0x100000,
  kQormCntTagged = 0x400000,
  kQormCntArtifact = 0x800000,
  kQormCntAutoSpan = 0x1000000,
  kQormCntFlagsValid = 0x10000000,
};

enum QormOCState : int32_t { kQormOCUnknown = 0, kQormOCVisible = 1, kQormOCHidden = 2 };

enum _XFORM_TYPE : int32_t { kXFormForm = 1, kXFormImage = 2 };

class QORMCntElement : public QORMNodeBranch {
 public:
  explicit QORMCntElement(PDEElement* element);
  ~QORMCntElement() override;

  // node operations
  void setDirty() override;
  int32_t getNodeType() override { return kQormContentNode; }
  QORMNode* insertBefore(QORMNode* newChild, QORMNode* refChild) override;
  QORMNode* replaceChild(QORMNode* newChild, QORMNode* oldChild) override;
  QORMNode* removeChild(QORMNode* oldChild) override;
  QORMNode* appendChild(QORMNode* newChild) override;
  QORMNode* cloneNode(bool) override { return nullptr; }
  void reset(bool shutdownToo) override;
  void normalize() override {}
  bool hasAttributes() override { return false; }
  void getQuads(QuadVector& quads, long page) override;
  uint32_t getFlags() override;
  QORMNode* getPage() override;
  long getPageNum() override;
  void getPages(PageVector& pages, bool firstOnly) override;
  operator OPAQUE_64_BITS() override;
  operator PDDoc*() override;
  bool derivesFromKids() override { return false; }

  // content operations
  virtual long getNumChars();
  virtual int32_t getCntType() { return kQormCntElement; }
  virtual QORMCntState* getState();
  virtual uint16_t getMCTag() { return kNullAtom; }
  virtual long getPDIndex();
  virtual bool canContainNode(QORMCntElement*) { return false; }
  virtual bool isVisible();
  virtual void setVisibility(bool) {}
  virtual operator PDEObject*() { return m_pdeElement; }
  virtual operator PDEElement*() { return m_pdeElement; }
  virtual operator PDEContainer*() { return nullptr; }
  virtual operator PDEContent*() { return nullptr; }
  virtual operator PDEText*() { return nullptr; }
  virtual operator PDEForm*() { return nullptr; }
  virtual OPAQUE_64_BITS getStreamObject();
  virtual uint32_t getCntFlags();
  virtual uint32_t getStateFlags();

  PDEElement* getPDEObj() const { return m_pdeElement; }
  void* generatePDPointer();
  // Takes the element (one reference) and makes the node as new.
  void init(PDEElement* element);
  // The host type of the wrapped element; -1 without one.
  int32_t hostType();
  // The page node the content belongs to, as its own class.
  QORMPage* getPageNode();
  // Where the tree's new nodes come from: its page, or its owner document.
  QORMContentFactoryMixInterface* factory();

  // Appends one node per element of the content under the parent.
  static void loadFromContent(QORMCntElement& parent, PDEContent* content);
  // Gives back the node's reference on its element; never throws.
  void releaseElement();
  // The tree append, without a host change (the element is already there).
  void linkKid(QORMCntElement* kid);

  PDEElement* m_pdeElement = nullptr;
  // Where the last element looked up stood in this node's host content.
  int32_t m_hostHint = 0;

 protected:
  // The host index of the kid's element in this node's content; -1 when the
  // content does not hold it.
  int32_t hostIndexOf(PDEContent* content, PDEElement* element);
  // Refuses a change before anything is touched.
  void checkMutation(QORMNode* newChild, QORMNode* refChild, bool insertion);
  uint32_t parentStateFlags();
  // Runs a walk of the node's content; a failure takes the kids made so far away.
  void loadOrUndo(const std::function<void()>& walk);
  // The state bits of an element with an optional-content state of its own.
  void setStateInfo(QormOCState& state, bool containerRule);
};

class QORMCntContainer : public QORMCntElement {
 public:
  explicit QORMCntContainer(PDEContainer* container) : QORMCntElement(container) {}
  int32_t getCntType() override { return kQormCntContainer; }
  void setDirty() override;
  void reset(bool shutdownToo) override;
  void loadKids() override;
  uint32_t getStateFlags() override;
  void setVisibility(bool visible) override { m_ocState = visible ? kQormOCVisible : kQormOCHidden; }
  uint16_t getMCTag() override;
  bool canContainNode(QORMCntElement*) override { return true; }
  operator PDEContent*() override;
  operator PDEContainer*() override { return reinterpret_cast<PDEContainer*>(m_pdeElement); }

  long getMCID();
  long getMetadata(BTText*&) { return 0; }
  void init(PDEContainer* container);

  QormOCState m_ocState = kQormOCUnknown;
};

class QORMCntPath : public QORMCntElement {
 public:
  explicit QORMCntPath(PDEPath* path) : QORMCntElement(path) {}
  int32_t getCntType() override { return kQormCntPath; }
};

class QORMCntPlace : public QORMCntElement {
 public:
  explicit QORMCntPlace(PDEElement* place) : QORMCntElement(place) {}
  int32_t getCntType() override { return kQormCntPlace; }
};

class QORMCntXObjectImage : public QORMCntElement {
 public:
  explicit QORMCntXObjectImage(PDEImage* image) : QORMCntElement(image) {}
  int32_t getCntType() override { return kQormCntXObjectImage; }
  void reset(bool shutdownToo) override;
  uint32_t getStateFlags() override;
  void setVisibility(bool visible) override { m_ocState = visible ? kQormOCVisible : kQormOCHidden; }
  operator OPAQUE_64_BITS() override { return m_kelObj; }

  _XFORM_TYPE m_xobjectKind = kXFormImage;
  KelObj m_kelObj = KelObj{0, 0};
  QormOCState m_ocState = kQormOCUnknown;
};

class QORMCntXObjectForm : public QORMCntElement, public QORMCntState {
 public:
  QORMCntXObjectForm(PDEForm* form, _XFORM_TYPE kind);
  ~QORMCntXObjectForm() override;
  int32_t getCntType() override { return kQormCntXObjectForm; }
  void setDirty() override;
  void reset(bool shutdownToo) override;
  void loadKids() override;
  uint32_t getStateFlags() override;
  void setVisibility(bool visible) override { m_ocState = visible ? kQormOCVisible : kQormOCHidden; }
  QORMCntState* getState() override { return this; }
  OPAQUE_64_BITS getStreamObject() override;
  bool canContainNode(QORMCntElement*) override { return m_content != nullptr; }
  operator PDEContent*() override;
  operator PDEForm*() override { return reinterpret_cast<PDEForm*>(m_pdeElement); }
  operator OPAQUE_64_BITS() override { return m_streamObj; }
  operator QORMPage*() override;
  QORMCntElement* populate() override;
  OPAQUE_64_BITS getStmObj() override { return getStreamObject(); }
  void flushKids() override;

  bool canContain(QORMCntElement*) { return true; }

  CPDEContent* m_content = nullptr;
  _XFORM_TYPE m_xobjectKind;
  KelObj m_streamObj;
  QormOCState m_ocState = kQormOCUnknown;
};

class QORMCntPage : public QORMCntElement, public QORMCntState {
 public:
  QORMCntPage(const OPAQUE_64_BITS& pageObj, const OPAQUE_64_BITS& secondObj, BTFixedRect* clip, QORMPage& page);
  QORMCntPage(const OPAQUE_64_BITS& pageObj, QORMPage& page, PDEContent* content);
  ~QORMCntPage() override;
  int32_t getCntType() override { return kQormCntPage; }
  void reset(bool shutdownToo) override;
  void loadKids() override;
  uint32_t getStateFlags() override { return 0; }
  bool isVisible() override { return true; }
  bool canContainNode(QORMCntElement*) override { return true; }
  QORMCntState* getState() override { return this; }
  OPAQUE_64_BITS getStreamObject() override { return m_pageObj; }
  QORMNode* getPage() override;
  operator PDEContent*() override { return reinterpret_cast<PDEContent*>(m_pdeElement); }
  operator OPAQUE_64_BITS() override { return m_pageObj; }
  operator QORMPage*() override { return m_page; }
  QORMCntElement* populate() override;
  OPAQUE_64_BITS getStmObj() override { return m_pageObj; }
  void flushKids() override;

  void setPage(QORMPage* page) { m_page = page; }
  uint32_t timeStamp() const { return m_timeStamp; }

  KelObj m_pageObj;
  CPDEContent* m_content = nullptr;
  QORMPage* m_page = nullptr;
  uint32_t m_timeStamp = 0;
};

class QORMCntText : public QORMCntElement {
 public:
  explicit QORMCntText(PDEText* text) : QORMCntElement(text) {}
  int32_t getCntType() override { return kQormCntText; }
  QORMNode* insertBefore(QORMNode* newChild, QORMNode* refChild) override;
  QORMNode* replaceChild(QORMNode* newChild, QORMNode* oldChild) override;
  QORMNode* removeChild(QORMNode* oldChild) override;
  QORMNode* appendChild(QORMNode* newChild) override;
  void loadKids() override;
  bool canContainNode(QORMCntElement* node) override;
  operator PDEText*() override { return reinterpret_cast<PDEText*>(m_pdeElement); }

  QORMCntText* splitText(long run);
  void makeKidsVisible() { loadKids(); }
  void init(PDEText* text) { QORMCntElement::init(text); }

 private:
  PDEText* text() { return reinterpret_cast<PDEText*>(m_pdeElement); }
  void checkTextMutation(QORMNode* newChild, QORMNode* refChild, bool insertion);
};

class QORMCntTextItem : public QORMCntElement {
 public:
  QORMCntTextItem(PDETextItem* item, PDEText* text, long run);
  explicit QORMCntTextItem(PDETextItem* item);
  int32_t getCntType() override { return kQormCntTextItem; }
  void getQuads(QuadVector& quads, long page) override;
  long getNumChars() override;
  operator PDEText*() override;
  void reset(bool shutdownToo) override;

  uint32_t getNumBytes() const { return m_numBytes; }
  PDETextItem* item() const { return reinterpret_cast<PDETextItem*>(m_pdeElement); }
  QORMCntTextItem* splitAt(long charIndex);
  unsigned long byteIndexToCharIndex(unsigned long& byteOffset);
  void init(PDETextItem* item, PDEText* text, long run);
  void recountBytes(PDEText* text, long run);

  uint32_t m_numBytes = 0;
  QuadVector m_quads;
};

// A new container node of the page over a new inline host container with
// the tag and an empty content, outside any tree.
QORMCntContainer* QormNewEmptyContainer(QORMPage& page, uint16_t tag);

// The content kind of any node: 0x7FFFFFFF for nodes that are not content.
inline QORMCntElement* QormAsContent(QORMNode* node) {
  return node && node->getNodeType() == kQormContentNode ? static_cast<QORMCntElement*>(node) : nullptr;
}
