// Words and text of subtrees: the process-wide word finder, the text sinks
// that feed the host's word access, and the enumeration of a subtree's text.
#pragma once

#include <exception>
#include <vector>

#include "dom/QormFontMap.h"
#include "dom/QormNode.h"
#include "hft/CoreTool.h"
#include "hft/PDFEditRead.h"
#include "hft/PDModel.h"
#include "tasks/SmartPointer.h"

class QORMDocument;
class QORMElement;

struct QormSRGBColorRec {
  BTFixed r, g, b;
};
// A word's style as clients get it.
struct QormTextStyleRec {
  uint32_t size;
  PDFont* font;
  BTFixed fontSize;
  QormSRGBColorRec color;
};
static_assert(sizeof(QormTextStyleRec) == 32);

// One host word finder of one document, holding one page's word list.
class CWordFinder : public CmiAlloc {
 public:
  CWordFinder(PDDoc* doc, uint16_t flags, uint16_t param, bool unicode);
  virtual ~CWordFinder();
  virtual void acquireWordList(long page);

  void reset(PDDoc* doc, uint16_t flags, uint16_t param, bool unicode);
  bool setState(PDDoc* doc, uint16_t flags, uint16_t param, bool unicode);
  long numWords(long page);
  PDWord* nthWord(long index, long page);
  PDStyle* nthStyle(long index, long page);
  void releaseWordList();
  void destroyWordFinder();

  uint16_t m_flags = 0;
  uint16_t m_param = 0;
  uint8_t m_unicode = 0;
  uint8_t m_wantArray = 0;
  PDWordFinder* m_finder = nullptr;
  PDDoc* m_doc = nullptr;
  void* m_list = nullptr;
  PDWord** m_array = nullptr;
  int32_t m_page = -1;
  int32_t m_count = 0;

 protected:
  // Asks the host for the page's list: every word, or only the visible ones.
  void acquire(long page, bool visibleOnly);
};

// The finder whose lists hold only the visible words.
class CVisibleWordFinder : public CWordFinder {
 public:
  using CWordFinder::CWordFinder;
  void acquireWordList(long page) override;
};

// The one process-wide finder.
class CWordFinderGuardian {
 public:
  // The fourth argument does not choose the creation call: every caller gets
  // the same kind of finder, so switching callers keeps the words in use.
  static CWordFinder* acquireWordFinder(PDDoc* doc, uint16_t flags, int16_t param, bool);
  static void clearWordFinder();
  // The number of words of a page for the finder parameters.
  static uint32_t pageWordCount(PDDoc* doc, uint16_t flags, int16_t param, long page);
  static CWordFinder* s_finder;
};

enum QormReplacementTextType : uint32_t {
  kQormReplAlt = 0,
  kQormReplActualText = 1,
  kQormReplExpansion = 2,
  kQormReplOther = 0x7FFFFFFF,
};

typedef uint16_t (*QormWordProc)(PDWord* word, QormTextStyleRec* style, void* clientData, void* hostObject);

// What the walk does with a Ruby element's kids instead of rewriting them: the
// read of a read-only model changes nothing.
struct QormRubyPlan {
  bool baseOnly = false;  // only the first (RB) kid is walked
  bool parens = false;    // "(" before the last kid and ")" after it
};

// The sink an enumeration hands its text to.
class CTextAccess : public CmiAlloc {
 public:
  CTextAccess(PDDoc* doc, uint32_t textFlags);
  virtual ~CTextAccess();
  virtual void setCurrentPageNum(long page) {
    m_page = static_cast<int32_t>(page);
    if (m_fonts && page >= 0) m_fonts->setPageNumber(page);
  }
  // The document's font map, shared by everything of the document that
  // reads fonts.
  void useFontMap(const SmartPointer<QORMFontPropMap>& fonts) { m_fonts = fonts; }
  QORMFontPropMap* fontMap() const { return m_fonts.get(); }
  long getCurrentPageNum() const { return m_page; }
  virtual void push(const PDWordAccessControl&) {}
  virtual PDWordAccessControl pop() { return PDWordAccessControl{}; }
  virtual PDWordAccessControl top() { return PDWordAccessControl{}; }
  virtual bool setInitialTextState(QORMNode&) { return true; }
  virtual void processReplacementText(uint16_t tag, BTText* text, const BTFixedRect& rect,
                                      QormReplacementTextType type, bool adopt) = 0;
  virtual void processText(PDEText* text) = 0;
  virtual void processWord(PDWord* word, PDStyle* style) = 0;
  virtual void processLineBreak(uint16_t tag);
  uint32_t textFlags() const { return m_textFlags; }
  void setTextFlags(uint32_t flags) { m_textFlags = flags; }
  virtual bool generateTextState(QORMElement&, uint32_t, uint16_t, PDWordAccessControl&) { return false; }
  virtual bool generateTextState(PDEContainer*, PDWordAccessControl&) { return false; }
  virtual BTText* getSpaceText() { return nullptr; }
  virtual BTText* getLineBreak() { return nullptr; }
  virtual void setHardBreak() {}
  virtual BTText* getOpenParenthesis() { return nullptr; }
  virtual BTText* getCloseParenthesis() { return nullptr; }
  virtual bool checkIsVisible(PDEElement*) { return true; }
  // True when the walk is to treat the Ruby element by the plan; a space
  // follows it then.
  virtual bool processRuby(QORMElement&, QormRubyPlan&) { return false; }
  // Hands every word still pending in the host to its callback.
  virtual void endWordAccess() {}
  operator PDDoc*() const { return m_doc; }

  // Adds a copy of the piece to the collected text; host errors are ignored.
  void accumulateText(BTText* piece);
  // Hands the collected text over to the caller.
  BTText* takeCollected();
  void dropCollected();

  uint8_t m_continue = 1;
  PDDoc* m_doc = nullptr;
  int32_t m_page = -1;
  BTText* m_collected = nullptr;
  uint32_t m_textFlags = 0;
  // The first failure of a word procedure, passed on once the host call is left.
  std::exception_ptr m_failure;
  bool m_inUse = false;
  SmartPointer<QORMFontPropMap> m_fonts;
};

class CWordAccess : public CTextAccess {
 public:
  CWordAccess(PDDoc* doc, bool structure, bool checkVisibility, uint32_t textFlags, CTWordAccessProc callback,
              void* clientData);
  ~CWordAccess() override;
  void reset(PDDoc* doc, bool structure, bool checkVisibility, uint32_t textFlags, CTWordAccessProc callback,
             void* clientData);

  void setCurrentPageNum(long page) override;
  void push(const PDWordAccessControl& rec) override { m_stack.push_back(rec); }
  PDWordAccessControl pop() override;
  PDWordAccessControl top() override;
  bool setInitialTextState(QORMNode& node) override;
  void processReplacementText(uint16_t tag, BTText* text, const BTFixedRect& rect, QormReplacementTextType type,
                              bool adopt) override;
  void processText(PDEText* text) override;
  void processWord(PDWord* word, PDStyle* style) override;
  bool generateTextState(QORMElement& e, uint32_t intent, uint16_t stdType, PDWordAccessControl& rec) override;
  bool generateTextState(PDEContainer* c, PDWordAccessControl& rec) override;
  BTText* getLineBreak() override;
  BTText* getSpaceText() override;
  BTText* getOpenParenthesis() override;
  BTText* getCloseParenthesis() override;
  BTText* getWordText();
  void setHardBreak() override { m_hardBreak = 1; }
  bool checkIsVisible(PDEElement* e) override;
  bool processRuby(QORMElement& e, QormRubyPlan& plan) override;

  CTWordAccess* getWordAccessObject(long page);
  // Flushes the pending word, then destroys the host object.
  void endWordAccess() override;
  // Destroys the host object without a flush: no callback runs.
  void dropWordAccess();
  bool processLanguage(KelObj lang, PDWordAccessControl& rec);
  void setUsed(PDWordAccessControl& rec);
  static void clearControlRec(PDWordAccessControl& rec);

  int32_t m_hostPage = -1;
  std::vector<PDWordAccessControl> m_stack;
  std::vector<BTText*> m_languages;
  int32_t m_requestedPage = -1;
  CTWordAccessProc m_callback = nullptr;
  CTWordAccess* m_object = nullptr;
  uint8_t m_flagByte = 0;
  void* m_clientData = nullptr;
  BTText* m_space = nullptr;
  BTText* m_lineFeed = nullptr;
  BTText* m_openParen = nullptr;
  BTText* m_closeParen = nullptr;
  BTText* m_wordText = nullptr;
  uint32_t m_pendingFlags = 0;
  uint32_t m_hardBreak = 0;
  PDStyle* m_parkedStyle = nullptr;
  uint8_t m_structure = 0;
  uint8_t m_rubyEnabled = 0;
  uint8_t m_checkVisibility = 0;
  uint8_t m_firstTextPending = 1;
  uint8_t m_leadingSpace = 0;
};

// Collects decoded run text without host word breaking.
class CRawAccess : public CTextAccess {
 public:
  using CTextAccess::CTextAccess;
  void reset(PDDoc* doc, uint32_t textFlags);
  void processReplacementText(uint16_t tag, BTText* text, const BTFixedRect& rect, QormReplacementTextType type,
                              bool adopt) override;
  void processText(PDEText* text) override;
  void processWord(PDWord*, PDStyle*) override {}
};

// The UTF-16 text of one run, decoded through its font, whose properties
// come from the font map when one is given. Host failures leave as
// btraise_error.
std::vector<uint16_t> PDETextRunGetUnits_THROW(PDEText* text, long run, QORMFontPropMap* fonts = nullptr);
// The repairs of the private-use characters that "Symbol" and "Zapf
// Dingbats" fonts decode to.
void ConvertSymbolUnicode(std::vector<uint16_t>& units);
// Rewrites units through a one-to-one table (ascending keys, parallel
// values) and a one-to-several table (three units a row, a third of 0
// meaning two).
void ConvertSpecialUnicode(std::vector<uint16_t>& units, const uint16_t* keys, const uint16_t* values, size_t count,
                           const uint16_t* keys3, const uint16_t* values3, size_t count3);
void ConvertDingbatsUnicode(std::vector<uint16_t>& units);

// Holds a content the walk made (+1) and releases it on every way out.
struct QormHeldContent {
  PDEContent* content;
  explicit QormHeldContent(PDEContent* c) : content(c) {}
  QormHeldContent(const QormHeldContent&) = delete;
  QormHeldContent& operator=(const QormHeldContent&) = delete;
  ~QormHeldContent();
};

// Text collection (a new text, or null) and client word enumeration of a subtree.
bool QormNodeEnumWords_THROW(QORMNode& node, uint32_t textFlags, BTText*& text);
bool QormNodeEnumWords_THROW(QORMNode& node, QormWordProc proc, uint32_t textFlags, void* clientData);
// The text a replacement entry of a dictionary gives (Alt, ActualText, E by the mask); null when none.
BTText* KelDictFindReplacementText_THROW(KelObj const& dict, uint32_t mask, QormReplacementTextType& type);
void QormNodeEnumTextInternal(uint16_t tag, QORMNode& node, CTextAccess& sink);
void PDEElementEnumTextPriv(uint16_t tag, PDEElement* element, bool testVisibility, CTextAccess& sink);
void QormDeleteTextAccess(void* sink);
