// The items a text node keeps its words in: copies of a word (text, quad,
// style and flags) or references that name a word of the host's word list
// of the node's page by its ordinal.
#pragma once

#include "dom/QormNode.h"
#include "hft/PDModel.h"

class QORMWordText;

class QORMTextItemInterface : public CmiAlloc {
 public:
  virtual ~QORMTextItemInterface() {}
  // A copied item's own text, which it keeps; a reference's is new and the
  // caller's (references live only in word-text nodes, whose text is never
  // joined from contents).
  virtual BTText* getContent() = 0;
  virtual void getQuads(QuadVector& list, long page) = 0;
  virtual uint16_t getFlags() = 0;
  virtual long getStyle() = 0;
  // The rectangle enclosing the item's quads; the empty-set rectangle when
  // it has none.
  BTFixedRect getRect();
};

class QORMTextItem : public QORMTextItemInterface {
 public:
  QORMTextItem(BTText* text, bool adopt, const BTFixedQuad& quad);
  ~QORMTextItem() override;
  BTText* getContent() override { return m_text; }
  void getQuads(QuadVector& list, long page) override;
  uint16_t getFlags() override { return 0; }
  long getStyle() override { return 0; }

  BTFixedQuad m_quad;
  BTText* m_text = nullptr;
};

class QORMWordItem : public QORMTextItem {
 public:
  QORMWordItem(BTText* text, bool adopt, long style, uint16_t flags, const BTFixedQuad& quad)
      : QORMTextItem(text, adopt, quad), m_style(style), m_flags(flags) {}
  uint16_t getFlags() override { return m_flags; }
  long getStyle() override { return m_style; }

  long m_style;
  uint16_t m_flags;
};

class QORMWordRef : public QORMTextItemInterface {
 public:
  QORMWordRef(unsigned long word, long style) : m_style(style), m_word(word) {}
  // The host word and style, looked up again through the word finder; null
  // without owner. Valid until the finder next serves another page,
  // document or parameters.
  operator PDWord*();
  operator PDStyle*();
  BTText* getContent() override;
  void getQuads(QuadVector& list, long page) override;
  uint16_t getFlags() override;
  long getStyle() override { return m_style; }

  long m_style;
  unsigned long m_word;
  QORMWordText* m_owner = nullptr;
};
