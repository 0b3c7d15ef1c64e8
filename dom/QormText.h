// Text of PDF objects, the text enumeration, and the leaf nodes over object
// references and marked-content references.
#pragma once

#include <vector>

#include "content/QormCntMixIn.h"
#include "dom/QormNode.h"
#include "dom/QormStyleCache.h"
#include "dom/QormTextItems.h"
#include "dom/QormWords.h"
#include "foundation/miAtoms.h"
#include "tasks/SmartPointer.h"
#include "hft/PDFEditRead.h"

// A new host text with the text form of a PDF object; null for the null
// object. Host failures leave as btraise_error.
BTText* KelObjToText_THROW(OPAQUE_64_BITS const& obj);

// A client's range of a page's words, read in place; lastWord is written back
// when it is clamped.
struct QormWordRangeRec {
  uint32_t size;
  int32_t pageNum;
  uint32_t firstWord;
  uint32_t lastWord;
};
static_assert(sizeof(QormWordRangeRec) == 16);

// Character data: one stored text and the data operations over it. Lengths,
// offsets and counts are UTF-16 code units.
class QORMCharacterData : public QORMNodeLeaf {
 public:
  explicit QORMCharacterData(uint16_t name);
  ~QORMCharacterData() override;

  // A new copy of the data, the caller's; null when there is none.
  virtual BTText* getData();
  virtual void setData(BTText* text, bool adopt);
  virtual unsigned long getLength();
  // A new text of min(count, length - offset) units from offset.
  virtual BTText* substringData(unsigned long offset, unsigned long count);
  virtual void appendData(BTText* text, bool adopt);
  virtual void insertData(unsigned long offset, BTText* text, bool adopt);
  virtual void deleteData(unsigned long offset, unsigned long count);
  virtual void replaceData(unsigned long offset, unsigned long count, BTText* text, bool adopt);

  // NO_MODIFICATION_ALLOWED_ERR while the node is read-only and nothing
  // suspends the rule.
  void readOnlyTest();

  BTText* m_data = nullptr;
};

// A comment: nothing in the system makes one.
class QORMComment : public QORMCharacterData {
 public:
  QORMComment() : QORMCharacterData(CommentName_K) {}
  int32_t getNodeType() override { return kQormCommentNode; }
  BTText* getNodeValue() override { return nullptr; }
  void setNodeValue(BTText*, bool) override {}
};

// A text node: a stored text, or the words it was made from as items, each
// with its quad, flags and style index in the document's style cache.
class QORMText : public QORMCharacterData {
 public:
  typedef miVector<QORMTextItemInterface*> ItemList;

  QORMText(uint16_t name, long page);
  ~QORMText() override;

  void setDirty() override;
  int32_t getNodeType() override { return kQormTextNode; }
  QORMNode* cloneNode(bool deep) override;
  BTText* getNodeValue() override { return getData(); }
  void setNodeValue(BTText* text, bool adopt) override { setData(text, adopt); }
  void getQuads(QuadVector& quads, long page) override;
  long getPageNum() override { return m_page; }
  void getPages(PageVector& pages, bool firstOnly) override;

  BTText* getData() override;
  void setData(BTText* text, bool adopt) override;
  unsigned long getLength() override;
  void appendData(BTText* text, bool adopt) override;
  void insertData(unsigned long offset, BTText* text, bool adopt) override;
  void deleteData(unsigned long offset, unsigned long count) override;
  void replaceData(unsigned long offset, unsigned long count, BTText* text, bool adopt) override;

  virtual unsigned long getNumWords();
  virtual PDWord* getNthWord(unsigned long index, bool flag);
  // Keeps items [first, end) here and moves those before and after into new
  // siblings (of this node's own kind); answers the node before, tail the
  // node after (null where none is made).
  virtual QORMText* splitAtWords(unsigned long first, unsigned long end, QORMText*& tail);
  virtual long addText(BTText* text, unsigned long ordinal);
  // One item for a host word; answers the style index.
  virtual long addText(PDWord* word, PDStyle* style, unsigned long ordinal);
  virtual long addText(PDEText* text, unsigned long run);
  virtual QORMText* mergeText(unsigned long offset, QORMText* other);
  virtual QORMWordRef* getWord(unsigned long index);
  virtual bool isSROText() { return false; }
  virtual QORMText* generateBlankClone();
  // The code a merge into this node would be refused with.
  virtual int32_t mergeRefusal();

  // A text node on its own (no owner document) holding a copy of text or
  // text itself.
  static QORMText* make(BTText* text, bool adopt, uint16_t name, long page);
  // Splits the data at offset: the tail goes to a new plain text node after
  // this one, which is answered (null when there is no tail).
  QORMText* splitText(unsigned long offset);
  void setDefaultStyle(QormTextStyleRec& rec);
  void getDefaultStyle(QormTextStyleRec& rec);
  long addStyle(QormTextStyleRec& rec);
  ItemList::iterator begin() { return m_items.begin(); }
  ItemList::iterator end() { return m_items.end(); }
  void clearWordList();
  size_t numItems() const { return m_items.size(); }

  SmartPointer<QORMStyleCache> m_styleCache;
  ItemList m_items;
  int32_t m_page;

 protected:
  QORMStyleCache& styles();
  // Moves items [from, to) to the end of other's list.
  void moveItems(size_t from, size_t to, QORMText& other);
  // Moves items [from, to) into a new blank clone that parent (when there is
  // one) takes before `before`; on failure the items come back.
  QORMText* splitOff(size_t from, size_t to, QORMNode* parent, QORMNode* before);
  // The owner document's text flags; 0 without one.
  uint32_t docTextFlags();
};

// A read-only text node over words of the host's word list of its page,
// named by their ordinals.
class QORMWordText : public QORMText {
 public:
  QORMWordText(uint16_t name, long page, uint16_t param1, int16_t param2);

  BTText* getNodeValue() override { return getData(); }
  void setNodeValue(BTText*, bool) override { throwReadOnly(); }
  // The node's text content under its document's text flags.
  BTText* getData() override;
  void setData(BTText*, bool) override { throwReadOnly(); }
  unsigned long getLength() override;
  void appendData(BTText*, bool) override { throwReadOnly(); }
  void insertData(unsigned long, BTText*, bool) override { throwReadOnly(); }
  void deleteData(unsigned long, unsigned long) override { throwReadOnly(); }
  void replaceData(unsigned long, unsigned long, BTText*, bool) override { throwReadOnly(); }
  unsigned long getNumWords() override { return m_items.size(); }
  PDWord* getNthWord(unsigned long index, bool flag) override;
  long addText(BTText*, unsigned long) override { throwReadOnly(); }
  // Adds a reference to the word of that ordinal; answers its style index.
  long addText(PDWord* word, PDStyle* style, unsigned long ordinal) override;
  // Adds the page's word of that ordinal, with its style, from the node's finder.
  void addWord(unsigned long ordinal);
  long addText(PDEText*, unsigned long) override { throwReadOnly(); }
  QORMText* mergeText(unsigned long, QORMText*) override { throwReadOnly(); }
  QORMWordRef* getWord(unsigned long index) override;
  bool isSROText() override { return true; }
  QORMText* generateBlankClone() override;
  int32_t mergeRefusal() override { return kDom_NO_MODIFICATION_ALLOWED_ERR; }

  PDWord* getWord(QORMWordRef& ref);
  PDStyle* getStyle(QORMWordRef& ref);
  [[noreturn]] void throwReadOnly();

  // The rectangle enclosing the quads of the node's index-th word; empty
  // when the word is gone or has none.
  BTFixedRect getWordRect(size_t index);
  // Keeps the words first .. end - 1; those before and after move into new
  // word-text nodes inserted before and after this one in its parent. The
  // answer is the node before (null when none moved), `after` the node after.
  QORMWordText* splitAtWords(uint32_t first, uint32_t end, QORMWordText*& after);
  using QORMText::splitAtWords;

  uint16_t m_finderParam1;
  int16_t m_finderParam2;

 private:
  CWordFinder* finder();
};

enum QormKelType : int32_t {
  kQormKelLink = 1,
  kQormKelForm = 2,
  kQormKelAnnot = 3,
  kQormKelUnknown = 0x7FFFFFFF,
};

bool PDAnnotFromKelObj_SAFE(KelObj const& obj, KelObj& annot);
// The annotation's dictionary; the null object when the host raises.
KelObj PDAnnotToKelObj_SAFE(KelObj const& annot);

class QORMKelNode : public QORMNodeLeaf {
 public:
  QORMKelNode(uint16_t name, KelObj const& obj, QormKelType type);
  ~QORMKelNode() override;

  void setDirty() override {}
  int32_t getNodeType() override { return kQormKelObjNode; }
  QORMNode* cloneNode(bool) override;
  void normalize() override {}
  bool hasAttributes() override { return false; }
  void getQuads(QuadVector& quads, long page) override;
  long getPageNum() override { return m_page; }
  void getPages(PageVector& pages, bool firstOnly) override;
  operator OPAQUE_64_BITS() override;
  long pos() override { return m_pos; }
  void setPos(long p) override { m_pos = static_cast<int32_t>(p); }
  virtual void setKelObj(KelObj obj, QormKelType type);

  void setPageNum(long page) { m_page = static_cast<int32_t>(page); }
  QormKelType kind() const { return m_kind; }
  // A form field's or annotation's value as the viewer gives it (a new
  // text, empty when it gives none); null for other kinds.
  BTText* getValue();

  QormKelType m_kind;
  KelObj* m_obj = nullptr;
  int32_t m_page = -1;
  int32_t m_pos = -1;
};

class QORMKelAnnotHelper {
 public:
  static bool isAnnot(KelObj const& obj, uint16_t& subtype, KelObj* annot);
  static uint16_t getNameAndType(KelObj const& obj, uint16_t name, QormKelType& kind);
  static bool isStructured(KelObj const& obj);
  // The viewer's name or value text of an annotation, written into the
  // caller's text; false when the viewer gave none.
  static bool getName(KelObj const& obj, long page, BTText*& text);
  static bool getValue(KelObj const& obj, long page, BTText*& text);
  // The display type of a form field ("Form") or an annotation ("Annot"),
  // written into the caller's text.
  static bool getType(KelObj const& obj, uint16_t name, BTText*& text);
};

class QORMMCRef : public QORMNodeLeaf {
 public:
  QORMMCRef(long mcid, KelObj stream, KelObj streamOwner, long page);

  void setDirty() override {}
  int32_t getNodeType() override { return kQormMCRefNode; }
  QORMNode* cloneNode(bool) override;
  void getQuads(QuadVector& quads, long page) override;
  void getPages(PageVector& pages, bool firstOnly) override;
  uint32_t getFlags() override;
  long pos() override { return m_pos; }
  void setPos(long p) override { m_pos = p; }
  virtual void setContainer(QORMCntContainer* container);
  // The container node of the MCID, loading the page's content as needed;
  // null when unresolved.
  QORMCntContainer* getContainer();
  QORMCntContainer* getContainerWithSpanContent(QormCntList& replaced);
  operator PDEContainer*();

  long m_mcid;
  KelObj m_stream;
  KelObj m_streamOwner;
  long m_page;
  long m_pos = -1;

 private:
  QORMCntState* pageIndex();
};
