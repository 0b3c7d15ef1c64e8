// Text of PDF objects, the text enumeration, and the leaf nodes over object
// references and marked-content references.
#pragma once

#include <vector>

#include "content/QormCntMixIn.h"
#include "dom/QormNode.h"
#include "dom/QormWords.h"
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

// A text node holding one stored text.
class QORMText : public QORMNodeLeaf {
 public:
  QORMText(uint16_t name, long page);
  ~QORMText() override;

  void setDirty() override {}
  int32_t getNodeType() override { return kQormTextNode; }
  QORMNode* cloneNode(bool deep) override;
  long getPageNum() override { return m_page; }
  void getPages(PageVector& pages, bool firstOnly) override;
  virtual void setData(BTText* text, bool adopt);
  // A new copy of the node's text; null when it has none.
  BTText* getNodeValue() override;

  int32_t m_page;
  BTText* m_data = nullptr;
};

// A read-only text node over words of the host's word list of its page.
class QORMWordText : public QORMText {
 public:
  QORMWordText(uint16_t name, long page, uint16_t param1, int16_t param2);
  // Adds the page's word of that index.
  void addWord(unsigned long index);
  // The node's words joined, a space where the host marks one.
  BTText* getNodeValue() override;

  uint16_t m_finderParam1;
  int16_t m_finderParam2;
  std::vector<uint32_t> m_words;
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
