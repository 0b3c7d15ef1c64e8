// Form-field and annotation texts in a subtree's text, through the exported
// "Qorm" table over a file of fields and annotations made in code: values,
// labels, hidden fields, stamps, appearance words and their place among the
// page's words, and the plug-ins being absent. Host texts, blocks and frames
// come back to where they started.
#include "TextTableSupport.h"
#include "content/FormUtils.h"
#include "dom/QormText.h"
#include "dom/QormWords.h"
#include "hft/PDModel.h"
#include "host/content/ContentModel.h"
#include "host/docs/FormsSample.h"
#include "host/docs/TestPdfBuilder.h"

namespace {

class AnnotTextTest : public qormtest::TextTableTest {
 protected:
  void start(bool forms, bool script, bool viewer = true) {
    TextTableTest::start(host::testpdf::formsSample(), forms, script, viewer);
    ASSERT_EQ(kids_.size(), static_cast<size_t>(host::testpdf::kFormsSampleKidCount + 1));
  }
};

// The object node under the i-th kid of the Document.
#define KEL(i) static_cast<QORMKelNode*>(static_cast<QORMNode*>(kids_[i])->getFirstChild())

struct Row {
  int kid;
  const char* plain;   // flags 0xB2: forms, annotations, spaces
  const char* labels;  // 0x1B2: with labels
};
// The last word of each text is followed by the line break after it, so it
// carries a space under 0x80.
const Row kRows[] = {
    {0, "Alice ", "(Your name) Alice "},
    {1, "<none>", "(empty) "},
    {2, "No thanks ", "(agree) No thanks "},  // on: the parent's /Opt entry 1
    {3, "Off ", "(agree) Off "},
    {4, "Off ", "(Lone box) Off "},
    {5, "blue ", "(color) blue "},
    {6, "Apple, b ", "(fruits) Apple, b "},  // the viewer's value
    {7, "Cherry ", "(one) Cherry "},
    {8, "<none>", "<none>"},  // hidden: a space, which makes no word
    {9, "Bob, 2023/12/24 10:30:00 ", "(sig) Bob, 2023/12/24 10:30:00 "},
    {10, "2024/01/01 00:00:00 ", "(dated) 2024/01/01 00:00:00 "},  // /V from the parent
    {11, "Press me ", "(go) Press me "},
    {12, "Reviewer Looks good ", "(Reviewer Looks good) "},
    {13, "Draft stamp ", "(Rubber Stamp comment Draft stamp) "},
    {14, "Boxed text ", "(Free Text comment Boxed text ) "},  // no /Type: its appearance still counts
    {15, "Chosen ", "(Free Text comment Chosen ) "},         // the /N entry /AS picks
    {16, "<none>", "<none>"},                                // links never give text
    {17, "<none>", "(Comment) "},                            // a Caret: the unknown type's text
    // The appearance's words stay inside the annotation's text, the page's
    // words around it outside.
    {18, "Before Inside After", "Before (Free Text comment Inside ) After"},
};

TEST_F(AnnotTextTest, FieldsAndAnnotationsGiveTheirValuesAndLabels) {
  start(true, true);
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.kid < host::testpdf::kFormsSampleKidCount ? host::testpdf::kFormsSampleKids[r.kid] : "P");
    EXPECT_EQ(text(kids_[r.kid], 0xB2), r.plain);
    EXPECT_EQ(text(kids_[r.kid], 0x1B2), r.labels);
  }
  // Hidden fields count with 0x200; without 0x10 and 0x20 nothing counts.
  EXPECT_EQ(text(kids_[8], 0x3B2), "(secret) hidden ");
  EXPECT_EQ(text(kids_[0], 0x82), "<none>");
  EXPECT_EQ(text(kids_[12], 0xA2), "<none>") << "annotations need 0x10";
  EXPECT_EQ(text(kids_[0], 0x92), "<none>") << "fields need 0x20";
}

// Every text read again, and every field's type, gives back the host blocks
// it took: the script's strings, export values and property strings.
TEST_F(AnnotTextTest, ReadingTextsAndTypesAgainTakesNoHostBlocks) {
  start(true, true);
  auto readAll = [&] {
    for (const Row& r : kRows) {
      text(kids_[r.kid], 0x3B2);
      if (r.kid >= host::testpdf::kFormsSampleKidCount) continue;
      BTText* t = host::text::make();
      QORMKelAnnotHelper::getType(static_cast<OPAQUE_64_BITS>(*KEL(r.kid)), host::atom("Form"), t);
      host::text::destroy(t);
    }
  };
  readAll();  // what is kept for the model is made here
  long blocks = host::liveBlocks();
  readAll();
  EXPECT_EQ(host::liveBlocks(), blocks);
}

TEST_F(AnnotTextTest, AHiddenFieldSendsOneSpaceBetweenNoLineBreaks) {
  start(true, true);
  host::content::clearWordAccessLog();
  text(kids_[8], 0xB2);
  std::vector<std::u16string> fed;
  for (const auto& e : host::content::wordAccessLog())
    if (e.kind == host::content::WordAccessLogEntry::kText && !e.units.empty()) fed.push_back(e.units);
  EXPECT_EQ(fed, std::vector<std::u16string>{u" "});
  host::content::clearWordAccessLog();
  text(kids_[0], 0xB2);
  fed.clear();
  for (const auto& e : host::content::wordAccessLog())
    if (e.kind == host::content::WordAccessLogEntry::kText && !e.units.empty()) fed.push_back(e.units);
  EXPECT_EQ(fed, (std::vector<std::u16string>{u"\n", u"Alice", u"\n"}));
}

TEST_F(AnnotTextTest, WithoutThePlugInsFieldsKnowOnlyWhatTheViewerSays) {
  struct Setup {
    bool forms, script, viewer;
    const char* what;
  } setups[] = {{false, false, true, "neither plug-in"}, {true, false, true, "forms without script"},
                {true, true, false, "no viewer table"}, {false, true, true, "script without forms"}};
  struct Want {
    int kid;
    const char* text[4];  // per setup, flags 0x3B2
  } wants[] = {
      {0, {"(Your name) Alice ", "(Your name) Alice ", "(text) Alice ", "(Your name) Alice "}},
      {2, {"(agree) ", "(agree) ", "(checkbox) No thanks ", "(agree) "}},
      {8, {"(secret) hidden ", "(secret) hidden ", "(text) hidden ", "(secret) hidden "}},
      {9, {"(sig) ", "(sig) ", "(signature) Bob, 2023/12/24 10:30:00 ", "(sig) "}},
      // No viewer: no name, no value, and no localized type text either.
      {12, {"(Reviewer Looks good) ", "(Reviewer Looks good) ", "() ", "(Reviewer Looks good) "}},
  };
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(setups[s].what);
    start(setups[s].forms, setups[s].script, setups[s].viewer);
    for (const Want& w : wants) EXPECT_EQ(text(kids_[w.kid], 0x3B2), w.text[s]) << w.kid;
    // Hidden needs both plug-ins to be known.
    bool both = setups[s].forms && setups[s].script;
    EXPECT_EQ(text(kids_[8], 0xB2), both ? "<none>" : "hidden ");
    // Without either plug-in a field's view knows nothing but the
    // node's own text (none under the document's flags).
    CFormObj* view = QormNodeToCFormObj(KEL(0));
    EXPECT_EQ(dynamic_cast<CTrueFormObj*>(view) != nullptr, both);
    if (!both) {
      EXPECT_EQ(view->getType(), kQormFieldOther);
      bool answered = true;
      BTText* v = view->getValue(true, answered);
      EXPECT_FALSE(answered);
      EXPECT_EQ(host::text::toUTF8(host::text::units(v)), "");
      host::text::destroy(v);
      v = view->getName();
      EXPECT_EQ(host::text::toUTF8(host::text::units(v)), "");
      host::text::destroy(v);
    }
    delete view;
    TearDown();
    kids_.clear();
    doc_ = nullptr;
  }
}

// The field views and look-ups themselves, on the nodes the table handed out.
TEST_F(AnnotTextTest, FieldViewsGiveTypesNamesAndValues) {
  start(true, true);
  struct Case {
    int kid;
    QormFormFieldType type;
    const char* name;
    const char* value;
    bool answered;
  } cases[] = {
      {0, kQormFieldText, "Your name", "Alice", true},
      {1, kQormFieldText, "", "", true},  // no /V: empty, but answered
      {2, kQormFieldCheckBox, "No thanks", "No thanks", true},
      {3, kQormFieldCheckBox, "Yes please", "Off", true},  // the name has its own on state's export value
      {4, kQormFieldCheckBox, "Lone box: ", "Off", true},  // an only child reads no export value
      {5, kQormFieldRadioButton, "blue", "blue", true},
      {6, kQormFieldListBox, "", "Apple Banana ", true},  // two selected: each item and a space
      {7, kQormFieldListBox, "", "Cherry", true},         // one: the value as a string
      {9, kQormFieldSignature, "", "Bob, 2023/12/24 10:30:00", true},
      {10, kQormFieldSignature, "", "2024/01/01 00:00:00", true},
      {11, kQormFieldButton, "", "Press me", true},
      {12, kQormFieldOther, "", "", false},  // no field: the node's text only when asked
  };
  auto str = [](BTText* t) {
    std::string s = t ? host::text::toUTF8(host::text::units(t)) : "<null>";
    if (t) host::text::destroy(t);
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(host::testpdf::kFormsSampleKids[c.kid]);
    QORMKelNode* node = KEL(c.kid);  // loaded first: nodes are host memory
    long blocks = host::liveBlocks();
    CFormObj* view = QormNodeToCFormObj(node);
    ASSERT_NE(dynamic_cast<CTrueFormObj*>(view), nullptr);
    EXPECT_EQ(view->getType(), c.type);
    EXPECT_EQ(str(view->getName()), c.name);
    bool answered = !c.answered;
    std::string v = str(view->getValue(false, answered));
    // The date text ends with the zone pattern.
    EXPECT_EQ(v.substr(0, std::string(c.value).size()), c.value);
    EXPECT_EQ(answered, c.answered);
    EXPECT_EQ(str(view->getDescription()), "");
    delete view;
    EXPECT_EQ(host::liveBlocks(), blocks) << "every property string is freed";
  }
  EXPECT_EQ(host::forms::scriptUseDepth(), 0);
}

TEST_F(AnnotTextTest, AScriptFailureEndsTheUseAndFreesWhatItMade) {
  start(true, true);
  for (int sel : {10, 15, 53, 24}) {
    SCOPED_TRACE(sel);
    host::injectRaise("JXHFT", sel, 0x40000001, 1);
    CFormObj* view = QormNodeToCFormObj(KEL(0));
    // The type read at construction failed; asked again, it is there.
    EXPECT_EQ(view->m_type, kQormFieldOther);
    EXPECT_EQ(host::forms::scriptUseDepth(), 0);
    EXPECT_EQ(host::forms::liveScriptValues(), 0);
    host::clearInjections();
    EXPECT_EQ(view->getType(), kQormFieldText);
    delete view;
  }
  CFormObj* view = QormNodeToCFormObj(KEL(6));
  long blocks = host::liveBlocks();
  host::injectRaise("JXHFT", 24, 0x40000001, 2);  // the second item's string
  bool answered = false;
  BTText* t = view->getValue(false, answered);
  EXPECT_EQ(host::text::toUTF8(host::text::units(t)), "") << "nothing could be read";
  host::text::destroy(t);
  EXPECT_EQ(host::liveBlocks(), blocks) << "the strings of the items are freed";
  delete view;
  EXPECT_EQ(host::forms::scriptUseDepth(), 0);
  // A raise inside the signature value (the copy of its date) ends the
  // value with what it had, its texts and strings given back.
  QORMKelNode* sig = KEL(9);
  blocks = host::liveBlocks();
  view = QormNodeToCFormObj(sig);
  host::injectRaise("Kel", 57, 0x40000001, 1);
  answered = true;
  t = view->getValue(false, answered);
  EXPECT_EQ(host::text::toUTF8(host::text::units(t)), "");
  EXPECT_FALSE(answered);
  host::text::destroy(t);
  delete view;
  EXPECT_EQ(host::liveBlocks(), blocks);
}

struct ClientWords {
  std::vector<std::string> words;
  std::vector<bool> styled;
};

uint16_t takeWord(PDWord* word, QormTextStyleRec* style, void* data, void*) {
  auto* log = static_cast<ClientWords*>(data);
  BTText* t = host::text::make();
  PDWordGetText(word, 0, t);
  log->words.push_back(host::text::toUTF8(host::text::units(t)));
  host::text::destroy(t);
  log->styled.push_back(style->font != nullptr);
  return 1;
}

TEST_F(AnnotTextTest, AClientsWordProcedureGetsTheWordsOfFieldsAndAppearances) {
  start(true, true);
  typedef bool (*Enum)(void*, QormWordProc, uint32_t, void*);
  ClientWords log;
  bool done = false;
  ASSERT_FALSE(host::client::call([&] { done = fn<Enum>(42)(kids_[18], &takeWord, 0x1B2, &log); }).raised);
  EXPECT_TRUE(done);
  EXPECT_EQ(log.words, (std::vector<std::string>{"Before", "Inside", "(Free", "Text", "comment)", "After"}));
  // Run words carry their font; words of replacement texts have no style.
  EXPECT_EQ(log.styled, (std::vector<bool>{true, true, false, false, false, true}));
}

TEST_F(AnnotTextTest, AFailureInsideTheAppearanceGivesTheCollectedTextBack) {
  start(true, true);
  EXPECT_EQ(text(kids_[18], 0x1B2), "Before (Free Text comment Inside ) After");
  long contents = host::content::liveContentObjects();
  // The word access made for the appearance's words, after the page's.
  host::injectRaise("CoreTool", 82, 0x40000001, 2);
  host::client::CallResult r = host::client::call([&] { fn<qormtest::TextOf>(185)(kids_[18], 0x1B2); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, 0x40000001);
  EXPECT_EQ(host::content::liveWordAccessObjects(), 0);
  EXPECT_EQ(host::content::liveContentObjects(), contents) << "the appearance's content is given back";
  EXPECT_EQ(text(kids_[18], 0x1B2), "Before (Free Text comment Inside ) After") << "nothing of the failed run is left";
}

TEST_F(AnnotTextTest, OnlyAWholeIndexBelowTheOptionsCountPicksAnOption) {
  start(true, true);
  struct Case {
    const char* state;
    const char* text;
  } cases[] = {{"1", "No thanks"}, {"0", "Yes please"}, {"01", "No thanks"}, {"2", "2"},
               {"-1", "-1"},       {"1x", "1x"},        {"Yes", "Yes"},      {"99999999999", "99999999999"}};
  KelObj widget = static_cast<OPAQUE_64_BITS>(*KEL(2));
  for (const Case& c : cases) {
    BTText* t = nullptr;
    ASSERT_FALSE(host::client::call([&] { t = TranslateThroughOpt_RAISE(widget, c.state); }).raised);
    EXPECT_EQ(host::text::toUTF8(host::text::units(t)), c.text) << c.state;
    host::text::destroy(t);
  }
  // Without a parent's /Opt the name stands for itself.
  BTText* t = nullptr;
  ASSERT_FALSE(host::client::call([&] { t = TranslateThroughOpt_RAISE(static_cast<OPAQUE_64_BITS>(*KEL(4)), "0"); })
                   .raised);
  EXPECT_EQ(host::text::toUTF8(host::text::units(t)), "0");
  host::text::destroy(t);
}

// Export values of widgets: the on state through the parent's options, the
// off state by its name, none for a widget without appearance states or
// with an off state only, and none for a lone check box's annotation.
TEST_F(AnnotTextTest, ExportValuesComeFromTheAppearanceStates) {
  start(true, true);
  auto str = [](BTText* t) {
    if (!t) return std::string("<null>");
    std::string s = host::text::toUTF8(host::text::units(t));
    host::text::destroy(t);
    return s;
  };
  auto widget = [&](int kid) { return static_cast<KelObj>(static_cast<OPAQUE_64_BITS>(*KEL(kid))); };
  struct Case {
    int kid;
    const char* on;
    const char* off;
  } cases[] = {
      {2, "No thanks", "Off"},  // state /1: the parent's option 1
      {3, "Yes please", "Off"},
      {4, "Yes", "Off"},
      {0, "<null>", "<null>"},  // a text field has no states
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kid);
    std::string on, off;
    ASSERT_FALSE(host::client::call([&] {
                   on = str(KelObjGetOnExportValue_SAFE(widget(c.kid)));
                   off = str(KelObjGetOffExportValue_SAFE(widget(c.kid)));
                 }).raised);
    EXPECT_EQ(on, c.on);
    EXPECT_EQ(off, c.off);
  }
  std::string lone = "untouched", offOnly = "untouched", offName;
  ASSERT_FALSE(host::client::call([&] {
                 lone = str(PDAnnotGetExportValue_SAFE(widget(4)));
                 KelDoc* kd = PDDocGetKelDoc(pd_);
                 KelObj states = KelNewDict(kd, false, 1);
                 KelDictPut(states, host::atom("Off"), KelNewDict(kd, false, 0));
                 KelObj ap = KelNewDict(kd, false, 1);
                 KelDictPut(ap, host::atom("N"), states);
                 KelObj w = KelNewDict(kd, false, 2);
                 KelDictPut(w, host::atom("Subtype"), KelNewName(kd, false, host::atom("Widget")));
                 KelDictPut(w, host::atom("AP"), ap);
                 offOnly = str(KelObjGetOnExportValue_SAFE(w));
                 offName = str(KelObjGetOffExportValue_SAFE(w));
               }).raised);
  EXPECT_EQ(lone, "<null>") << "a check box without siblings";
  EXPECT_EQ(offOnly, "<null>") << "no on state, no export value";
  EXPECT_EQ(offName, "Off");
}

// Damaged files: an appearance that draws itself, and a widget whose parent
// chain loops without a name.
using DamagedTextTest = qormtest::TextTableTest;
TEST_F(DamagedTextTest, AppearancesThatDrawThemselvesAndLoopingFieldChainsEnd) {
  host::testpdf::TestPdfBuilder b;
  auto rf = [](int n) { return host::testpdf::TestPdfBuilder::ref(n); };
  int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  int self = b.reserve();
  b.set(self, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 " + rf(font) +
                  " >> /XObject << /X " + rf(self) + " >> >> /Length 33 >>\nstream\n/X Do BT /F1 9 Tf (Loop) Tj ET\nendstream");
  int annot = b.add("<< /Subtype /FreeText /Rect [0 0 100 20] /AP << /N " + rf(self) + " >> >>");
  int loop = b.reserve();
  b.set(loop, "<< /Parent " + rf(loop) + " >>");
  int widget = b.add("<< /Type /Annot /Subtype /Widget /Rect [0 30 100 50] /Parent " + rf(loop) + " >>");
  int page = b.addPage("/Annots [" + rf(annot) + " " + rf(widget) + "]", "");
  int root = b.structRoot();
  int doc = b.element(root, "Document");
  int a = b.element(doc, "Annot", "/Pg " + rf(page));
  b.kid(a, "<< /Type /OBJR /Obj " + rf(annot) + " /Pg " + rf(page) + " >>");
  int f = b.element(doc, "Form", "/Pg " + rf(page));
  b.kid(f, "<< /Type /OBJR /Obj " + rf(widget) + " /Pg " + rf(page) + " >>");
  start(b.bytes());
  ASSERT_EQ(kids_.size(), 2u);
  EXPECT_NE(text(kids_[0], 0x92).find("Loop"), std::string::npos);
  EXPECT_EQ(text(kids_[1], 0x1B2), "<none>") << "no field, no name, no value";
}

TEST_F(AnnotTextTest, AnnotationHelpersAnswerTypesAndViewerTexts) {
  start(true, true);
  auto typeText = [](QORMKelNode* n, BTAtom name) {
    BTText* t = host::text::make(u"untouched");
    bool answer = QORMKelAnnotHelper::getType(static_cast<OPAQUE_64_BITS>(*n), name, t);
    std::string s = host::text::toUTF8(host::text::units(t)) + (answer ? " true" : " false");
    host::text::destroy(t);
    return s;
  };
  EXPECT_EQ(typeText(KEL(0), host::atom("Form")), "text true");
  EXPECT_EQ(typeText(KEL(12), host::atom("Form")), "untouched false") << "no field";
  EXPECT_EQ(typeText(KEL(17), host::atom("Annot")), "Comment false");
  EXPECT_EQ(typeText(KEL(13), host::atom("Annot")), "Rubber Stamp comment false");
  EXPECT_EQ(typeText(KEL(12), host::atom("Link")), "untouched false");
  BTText* v = KEL(12)->getValue();
  EXPECT_EQ(host::text::toUTF8(host::text::units(v)), "Looks good");
  host::text::destroy(v);
  v = KEL(13)->getValue();
  EXPECT_EQ(host::text::toUTF8(host::text::units(v)), "") << "an empty text when the viewer gives none";
  host::text::destroy(v);
  EXPECT_EQ(static_cast<QORMKelNode*>(static_cast<QORMNode*>(kids_[16])->getFirstChild())->getValue(), nullptr)
      << "links have no value";
  EXPECT_TRUE(QORMKelAnnotHelper::isStructured(static_cast<OPAQUE_64_BITS>(*KEL(12))));
  EXPECT_FALSE(QORMKelAnnotHelper::isStructured(static_cast<OPAQUE_64_BITS>(*KEL(0))));
}

}  // namespace
