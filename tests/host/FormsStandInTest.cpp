// The forms and script plug-ins' stand-ins and the viewer's annotation texts
// over a file of fields and annotations: terminal fields and their names,
// script properties and methods, the life of script values, and what the
// viewer answers for names and values.
#include <functional>
#include <string>

#include "DocTestSupport.h"
#include "hft/Forms.h"
#include "hft/JXHFT.h"
#include "hft/VellViewUserInterface.h"
#include "host/docs/FormsSample.h"
#include "host/forms/FormsHost.h"
#include "host/text/HostText.h"

namespace {

using doctest::raiseOf;

// Gives each test a freshly opened sample. Field handles and script values are counted by the
// host, so the fixture can demand that none outlives its document.
class FormsStandInTest : public qormtest::HostOnlyTest {
 protected:
  void SetUp() override {
    HostOnlyTest::SetUp();
    // The base's SetUp resets the host and leaves these two tables absent, so they are added after
    // it and before one of their slots is called.
    host::addTable("Forms");
    host::addTable("JXHFT");
    doc_ = host::docs::openBytes(host::testpdf::formsSample(), "forms");
    ASSERT_NE(doc_, nullptr);
  }
  void TearDown() override {
    // Closing comes first, because fields and script values go with their document. Both counts,
    // and then the base's count of live blocks, can be compared only after that.
    host::docs::closeAll();
    EXPECT_EQ(host::forms::liveFields(), 0);
    EXPECT_EQ(host::forms::liveScriptValues(), 0);
    HostOnlyTest::TearDown();
  }
  // The i-th annotation of the page (the sample's kids in order).
  KelObj annot(int i) {
    // i counts from 0 in the raw /Annots array of the first page, so the case tables below depend
    // on the order of the annotations in the sample.
    QPDFObjectHandle page = host::docs::qpdf(doc_).getAllPages().at(0);
    return host::docs::toKel(doc_, page.getKey("/Annots").getArrayItem(i));
  }
  // The handle is null both for an annotation without a field and after a raise; the expected code
  // 0 tells the two apart.
  CPDField* field(int i) {
    CPDField* f = nullptr;
    EXPECT_EQ(raiseOf([&] { f = S(FormsKelAnnotToField)(annot(i)); }), 0);
    return f;
  }
  // A null name becomes an empty string, since a std::string may not be built from a null pointer.
  std::string name(CPDField* f) {
    const char* s = nullptr;
    EXPECT_EQ(raiseOf([&] { s = S(FormsFieldGetName)(f); }), 0);
    return s ? s : "";
  }
  // Runs body(context, field object) inside a use, as the plug-in does.
  void withField(const char* fieldName, const std::function<void(JXContext*, JXObject*)>& body) {
    // The field is looked up through the document object's getField. For a name that matches
    // nothing the call still answers nonzero, but the holder has no object and body gets null.
    // body must be done with its values when it returns, because JXEndUse then ends their life.
    HostErrorCode code = raiseOf([&] {
      JXObject* docObject = S(JXDocGetObject)(doc_);
      JXContext* ctx = S(JXObjectGetContext)(docObject);
      S(JXBeginUse)(ctx);
      JXValue* h = S(JXNewHolder)(ctx, 1);
      JXArgs* args = S(JXNewArgs)(ctx, S(JXNewStringValue)(ctx, 1, fieldName), 1, 1);
      ASSERT_NE(S(JXObjectCallMethod)(docObject, "getField", args, h), 0);
      body(ctx, S(JXValueGetKind)(h) == kJXKindObject ? S(JXValueGetObject)(h, 1) : nullptr);
      S(JXEndUse)(ctx);
    });
    EXPECT_EQ(code, 0);
  }
  // A property as text ("number 1", "string text", "undefined", "object").
  std::string property(const char* fieldName, const char* prop) {
    // This text remains when body gets a null object. "unknown" means that the property call
    // itself answered 0, "undefined" that it succeeded but left a value of none of the three kinds
    // read below.
    std::string out = "no field";
    withField(fieldName, [&](JXContext* ctx, JXObject* fo) {
      if (!fo) return;
      JXValue* h = S(JXNewHolder)(ctx, 1);
      if (!S(JXObjectGetProperty)(fo, S(JXNewStringValue)(ctx, 1, prop), h)) {
        out = "unknown";
        return;
      }
      switch (S(JXValueGetKind)(h)) {
        case kJXKindNumber: out = "number " + std::to_string(S(JXValueGetInt)(h)); break;
        case kJXKindString: {
          // The string belongs to the caller: it is decoded to UTF-8 and then has to go back
          // through VSFree before the base compares live blocks.
          char* s = S(JXValueGetString)(h, 0);
          out = "string " + host::text::toUTF8(host::text::decodePDText(s, std::string(s).size()));
          S(VSFree)(s);
          break;
        }
        case kJXKindObject: out = "object"; break;
        default: out = "undefined";
      }
    });
    return out;
  }
  PDDoc* doc_ = nullptr;
};

// Annotations 2 and 3 are two widgets of "agree" and must share one handle, which the pointer
// comparison after the loop checks. Annotations 12 and 16 have no field, which is a null answer
// and not a raise.
TEST_F(FormsStandInTest, WidgetsGiveTheirTerminalFieldByItsQualifiedName) {
  struct Case {
    int annot;
    const char* name;  // nullptr: no field
  } cases[] = {{0, "name"}, {2, "agree"}, {3, "agree"}, {4, "lone"}, {5, "color"}, {10, "dated"},
               {12, nullptr}, {16, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.annot);
    CPDField* f = field(c.annot);
    if (!c.name) {
      EXPECT_EQ(f, nullptr);
      continue;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(name(f), c.name);
  }
  EXPECT_EQ(field(2), field(3)) << "one handle per field";
  // An all-zero object passes without a raise, unlike an object whose document has been closed.
  EXPECT_EQ(raiseOf([&] { S(FormsKelAnnotToField)(KelObj{0, 0}); }), 0);
  // The object and the field handle are both taken while the document is open and used after it is
  // closed. Each is refused with its own area's stale code.
  KelObj stale = annot(0);
  CPDField* f = field(0);
  host::docs::close(doc_);
  EXPECT_EQ(raiseOf([&] { S(FormsKelAnnotToField)(stale); }), kKelErrStale);
  EXPECT_EQ(raiseOf([&] { S(FormsFieldGetName)(f); }), kFormsErrStale) << "gone with its document";
}

// A known property without a value ("undefined") must stay distinct from a name the field does not
// know ("unknown"). The shape of currentValueIndices follows the selection: an object for "fruits"
// with two entries chosen, the bare number 1 for "one". A name that goes on past a terminal field,
// such as "agree.nothing", finds no field.
TEST_F(FormsStandInTest, FieldPropertiesFollowTheFieldTree) {
  struct Case {
    const char* field;
    const char* property;
    const char* answer;
  } cases[] = {
      {"name", "type", "string text"},
      {"agree", "type", "string checkbox"},
      {"color", "type", "string radiobutton"},
      {"fruits", "type", "string listbox"},
      {"sig", "type", "string signature"},
      {"go", "type", "string button"},
      {"name", "valueAsString", "string Alice"},
      {"empty", "valueAsString", "undefined"},
      {"fruits", "valueAsString", "string Apple,b"},
      {"color", "valueAsString", "string blue"},
      {"name", "userName", "string Your name"},
      {"agree", "userName", "undefined"},
      {"name", "display", "number 0"},
      {"secret", "display", "number 1"},
      {"color", "display", "number 0"},
      {"fruits", "currentValueIndices", "object"},
      {"one", "currentValueIndices", "number 1"},
      {"name", "currentValueIndices", "undefined"},
      {"name", "noSuchProperty", "unknown"},
      {"nobody", "type", "no field"},
      {"agree.nothing", "type", "no field"},
  };
  for (const Case& c : cases) EXPECT_EQ(property(c.field, c.property), c.answer) << c.field << " " << c.property;
}

// The first body works at depth 2, since withField has already begun a use. Its values still count
// as live after the inner end and are gone once withField ends the outer one. The last steps
// misuse the context at depth 0 and then leave a use open.
TEST_F(FormsStandInTest, MethodsAndArraysAnswerAndEveryValueGoesAtTheOutermostEnd) {
  withField("fruits", [&](JXContext* ctx, JXObject* fo) {
    ASSERT_NE(fo, nullptr);
    S(JXBeginUse)(ctx);  // uses nest
    JXValue* h = S(JXNewHolder)(ctx, 1);
    ASSERT_NE(S(JXObjectGetProperty)(fo, S(JXNewStringValue)(ctx, 1, "currentValueIndices"), h), 0);
    // The array is itself an object read by property: "length" gives 2, index 1 gives 1, and index
    // 2, one past the end, makes the call answer 0.
    JXObject* indices = S(JXValueGetObject)(h, 1);
    JXValue* n = S(JXNewHolder)(ctx, 1);
    ASSERT_NE(S(JXObjectGetProperty)(indices, S(JXNewStringValue)(ctx, 1, "length"), n), 0);
    EXPECT_EQ(S(JXValueGetInteger)(n), 2);
    ASSERT_NE(S(JXObjectGetProperty)(indices, S(JXNewIndexValue)(ctx, 1, 1), n), 0);
    EXPECT_EQ(S(JXValueGetInteger)(n), 1);
    EXPECT_EQ(S(JXObjectGetProperty)(indices, S(JXNewIndexValue)(ctx, 1, 2), n), 0);
    JXValue* item = S(JXNewHolder)(ctx, 1);
    JXArgs* one = S(JXNewArgs)(ctx, S(JXNewNumberValue)(ctx, 1, 1), 1, 1);
    ASSERT_NE(S(JXObjectCallMethod)(fo, "getItemAt", one, item), 0);
    char* s = S(JXValueGetString)(item, 0);
    EXPECT_STREQ(s, "Banana") << "the display text of a pair";
    S(VSFree)(s);
    // An index out of range and an unknown method are plain failures with answer 0. Neither may
    // raise, as withField expects code 0 for the whole body.
    JXArgs* far = S(JXNewArgs)(ctx, S(JXNewNumberValue)(ctx, 1, 3), 1, 1);
    EXPECT_EQ(S(JXObjectCallMethod)(fo, "getItemAt", far, item), 0);
    EXPECT_EQ(S(JXObjectCallMethod)(fo, "noSuchMethod", nullptr, item), 0);
    S(JXEndUse)(ctx);
    EXPECT_GT(host::forms::liveScriptValues(), 0) << "the inner end frees nothing";
    EXPECT_EQ(host::forms::scriptUseDepth(), 1);
  });
  EXPECT_EQ(host::forms::liveScriptValues(), 0);
  EXPECT_EQ(host::forms::scriptUseDepth(), 0);
  withField("go", [&](JXContext* ctx, JXObject* fo) {
    JXValue* h = S(JXNewHolder)(ctx, 1);
    ASSERT_NE(S(JXObjectCallMethod)(fo, "buttonGetCaption", nullptr, h), 0);
    char* s = S(JXValueGetString)(h, 0);
    EXPECT_STREQ(s, "Press me");
    S(VSFree)(s);
  });
  // Misuse raises instead of reading freed memory.
  JXContext* ctx = nullptr;
  JXValue* kept = nullptr;
  // kept reads as 7 while its use is open. Once the end brings the depth to 0 the pointer is
  // recognised as stale, and both another end and a new holder are refused for want of a use.
  EXPECT_EQ(raiseOf([&] {
              ctx = S(JXObjectGetContext)(S(JXDocGetObject)(doc_));
              S(JXBeginUse)(ctx);
              kept = S(JXNewNumberValue)(ctx, 1, 7);
              EXPECT_EQ(S(JXValueGetInt)(kept), 7);
              S(JXEndUse)(ctx);
            }),
            0);
  EXPECT_EQ(raiseOf([&] { S(JXValueGetKind)(kept); }), kScriptErrStale);
  EXPECT_EQ(raiseOf([&] { S(JXEndUse)(ctx); }), kScriptErrNoUse);
  EXPECT_EQ(raiseOf([&] { S(JXNewHolder)(ctx, 1); }), kScriptErrNoUse);
  // A new holder has no string to give, so reading one raises. No JXEndUse follows, and the depth
  // stays at 1 until the document is closed.
  EXPECT_EQ(raiseOf([&] {
              S(JXBeginUse)(ctx);
              JXValue* h = S(JXNewHolder)(ctx, 1);
              S(JXValueGetString)(h, 0);
            }),
            kScriptErrWrongKind);
  EXPECT_EQ(host::forms::scriptUseDepth(), 1);
  host::docs::close(doc_);
  EXPECT_EQ(host::forms::scriptUseDepth(), 0) << "a closed document's use goes with it";
}

// A widget is named by its field's userName if there is one ("Your name"), otherwise by the
// field's name ("empty", "agree"). Annotation 12 has no field yet answers with texts of its own.
// An empty text field has no value to give, so it answers 0.
TEST_F(FormsStandInTest, TheViewerNamesWidgetsByTheirFieldAndValuesTextFieldsOnly) {
  struct Case {
    int annot;
    int32_t kind;
    const char* text;  // nullptr: answer 0, text unchanged
  } cases[] = {
      {0, kVVUIAnnotName, "Your name"}, {1, kVVUIAnnotName, "empty"},    {3, kVVUIAnnotName, "agree"},
      {0, kVVUIAnnotValue, "Alice"},    {1, kVVUIAnnotValue, nullptr},   {6, kVVUIAnnotValue, "Apple, b"},
      {2, kVVUIAnnotValue, nullptr},    {9, kVVUIAnnotValue, nullptr},   {12, kVVUIAnnotName, "Reviewer"},
      {12, kVVUIAnnotValue, "Looks good"}, {13, kVVUIAnnotName, nullptr}, {13, kVVUIAnnotValue, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.annot) + " " + std::to_string(c.kind));
    BTText* t = host::text::make(u"unchanged");
    // 2 is neither of the expected answers, so a result that was not set would show. After a 0 the
    // text must still read "unchanged", which tells an untouched text from an emptied one.
    uint16_t answer = 2;
    EXPECT_EQ(raiseOf([&] { answer = S(VVUIGetAnnotText)(annot(c.annot), 0, c.kind, t); }), 0);
    EXPECT_EQ(answer, c.text ? 1 : 0);
    EXPECT_EQ(host::text::toUTF8(host::text::units(t)), c.text ? c.text : "unchanged");
    host::text::destroy(t);
  }
}

}  // namespace
