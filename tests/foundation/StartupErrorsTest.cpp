/*
 * Checks the error classes that carry ids, codes and documents and turn them into host text only
 * when asked. One request gives the error's own message and another puts the context's message in
 * front of it. The alert tests follow that text to the recorded alert boxes and to the simpler
 * fallback used when no text can be made. The last tests call the CErr_ functions from inside a
 * catch block, where they convert, extend, show or rethrow the exception being handled.
 */
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "StartupSupport.h"
#include "dom/QormException.h"
#include "foundation/CErr.h"
#include "hft/VellSupport.h"

namespace {

static_assert(!std::is_copy_assignable_v<CErr>, "an error owns host texts: no shallow assignment");
static_assert(!std::is_copy_assignable_v<btraise_error>);
static_assert(!std::is_copy_assignable_v<general_error>);
static_assert(!std::is_copy_assignable_v<internal_error>);
static_assert(!std::is_copy_assignable_v<QORMException>);
static_assert(std::is_copy_constructible_v<CErr>);

class Errors : public qormtest::StartupTest {};

// The text handed out belongs to the caller, so it is destroyed here once copied. A null text
// becomes "(null)", which makes a failed composition show up as a mismatch instead of a crash.
std::string textOf(CErr& e, CErr::errorStringType type) {
  BTText* t = e.getErrorNewBTText(type);
  if (!t) return "(null)";
  std::string s = host::text::toUTF8(host::text::units(t));
  host::text::destroy(t);
  return s;
}

// Works like textOf, but on the full text, which includes the message of the context if there is
// one.
std::string fullOf(CErr& e, CErr::errorStringType type) {
  BTText* t = e.detachFullErrorBTText(type);
  if (!t) return "(null)";
  std::string s = host::text::toUTF8(host::text::units(t));
  host::text::destroy(t);
  return s;
}

TEST_F(Errors, ThrownErrorsCarryTheirIdsAndMakeNoHostText) {
  // Compared at the end of the test: building, reading and changing errors must not create any
  // host text, because an error may be thrown when the host is in trouble.
  long texts = host::liveTexts();
  btraise_error raised(0x1234);
  EXPECT_EQ(raised.errorId(), IDS_ErrBTRaise);
  EXPECT_EQ(raised.contextId(), 0);
  EXPECT_EQ(raised.doc(), nullptr);
  EXPECT_EQ(raised.viewerDoc(), nullptr);
  EXPECT_EQ(raised.getErrorCode(), 0x1234);
  QORMException dom(15);
  EXPECT_EQ(dom.errorId(), IDS_ErrFail);
  // The DOM code 15 is kept apart from the host's error code, which stays 0 for errors that did
  // not come from a raise.
  EXPECT_EQ(dom.getErrorCode(), 0);
  EXPECT_EQ(dom.getCode(), 15);
  dom.setCode(3);
  EXPECT_EQ(dom.getCode(), 3);
  general_error memory(IDS_ErrMemory);
  EXPECT_EQ(memory.getErrorCode(), 0);
  internal_error internal(7, "x.cpp");
  EXPECT_EQ(internal.errorId(), IDS_ErrInternal);
  EXPECT_EQ(host::liveTexts(), texts);
}

struct CompositionCase {
  const char* name;
  int kind;  // 0 internal, 1 raise with message, 2 raise without, 3 general with detail, 4 context, 5 dom
  CErr::errorStringType type;
};

void PrintTo(const CompositionCase& c, std::ostream* os) { *os << c.name; }

class Composition : public qormtest::StartupTest, public ::testing::WithParamInterface<CompositionCase> {};

TEST_P(Composition, ComposesTheParts) {
  const CompositionCase& c = GetParam();
  const std::string sep = c.type == CErr::kErrStringNewLines ? "\n" : " ";
  HostErrorCode registered = 0;
  // A bare host call that could raise, so it runs inside a harness frame. The code it returns is
  // the one case 1 expects to be turned into a message.
  inClientFrame([&] { registered = VSRegisterErrorString(4, "$$$IDS_INVALID_ACCESS_ERR"); });
  switch (c.kind) {
    case 0: {
      // Only the part after the last slash appears in the message. The name without a slash below
      // is used whole.
      internal_error e(42, "/src/deep/dir/QormNode.cpp");
      EXPECT_EQ(textOf(e, c.type), "Unexpected Internal Error Occured." + sep + "(QormNode.cpp Line 42)");
      internal_error bare(7, "plain.cpp");
      EXPECT_EQ(textOf(bare, c.type), "Unexpected Internal Error Occured." + sep + "(plain.cpp Line 7)");
      break;
    }
    case 1: {
      btraise_error e(registered);
      EXPECT_EQ(textOf(e, c.type), "Vellox Error" + sep + host::errorMessage(registered));
      EXPECT_EQ(host::errorMessage(registered), "Invalid Access Error");
      break;
    }
    case 2: {
      btraise_error e(0x12345);
      // The host has no message for this code, yet the separator stays, so the text ends in a
      // space or a line break.
      EXPECT_EQ(textOf(e, c.type), "Vellox Error" + sep);
      break;
    }
    case 3: {
      CBTText detail;
      // The detail is appended directly after the message, without a separator, so it brings its
      // own leading space.
      detail.set(" (detail)", CBTText::kPDText);
      general_error e(IDS_ErrMemory, detail);
      EXPECT_EQ(textOf(e, c.type), "Internal Memory Allocation Error. (detail)");
      general_error plain(IDS_ErrParameter);
      // The closing space is part of this message and not a separator, as the memory error in case
      // 4 ends without one.
      EXPECT_EQ(textOf(plain, c.type), "Internal error: a function parameter had an incorrect value. ");
      general_error none(0);
      EXPECT_EQ(textOf(none, c.type), "");
      break;
    }
    case 4: {
      general_error withContext(IDS_ErrMemory, IDS_ErrKelDocCreate);
      // The context comes first. Its message already ends in a space, so the form with spaces has
      // two between the sentences.
      EXPECT_EQ(fullOf(withContext, c.type),
                "Unexpected internal error when trying to create a KelDoc. " + sep + "Internal Memory Allocation Error.");
      general_error noContext(IDS_ErrMemory);
      // Without a context the separator is left out as well.
      EXPECT_EQ(fullOf(noContext, c.type), "Internal Memory Allocation Error.");
      break;
    }
    case 5: {
      QORMException e(15);
      EXPECT_EQ(fullOf(e, c.type), "Fail");
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Composition,
                         ::testing::Values(CompositionCase{"InternalSpaces", 0, CErr::kErrStringSpaces},
                                           CompositionCase{"InternalNewLines", 0, CErr::kErrStringNewLines},
                                           CompositionCase{"RaiseWithMessage", 1, CErr::kErrStringSpaces},
                                           CompositionCase{"RaiseWithMessageNewLines", 1, CErr::kErrStringNewLines},
                                           CompositionCase{"RaiseWithoutMessage", 2, CErr::kErrStringNewLines},
                                           CompositionCase{"RaiseWithoutMessageSpaces", 2, CErr::kErrStringSpaces},
                                           CompositionCase{"GeneralWithDetail", 3, CErr::kErrStringSpaces},
                                           CompositionCase{"ContextNewLines", 4, CErr::kErrStringNewLines},
                                           CompositionCase{"ContextSpaces", 4, CErr::kErrStringSpaces},
                                           CompositionCase{"DomException", 5, CErr::kErrStringSpaces}),
                         [](const ::testing::TestParamInfo<CompositionCase>& info) {
                           return std::string(info.param.name);
                         });

// Fills the whole buffer and writes no closing zero, so whoever reads the message must end it
// without the host's help.
void fillWithoutTerminator(HostErrorCode, char* buffer, int32_t size) { std::memset(buffer, 'A', size); }

TEST_F(Errors, HostMessageWithoutTerminatorStaysInsideTheBuffer) {
  host::setSlotProc("VellSupport", 4, reinterpret_cast<HostProc>(&fillWithoutTerminator));
  btraise_error e(0x55);
  // Exactly 511 characters are kept, after the heading and the separating space.
  EXPECT_EQ(textOf(e, CErr::kErrStringSpaces), "Vellox Error " + std::string(511, 'A'));
}

TEST_F(Errors, FullStringIsOwnedByTheErrorAndFallsBackOnARaise) {
  internal_error e(3, "a/b.cpp");
  // The error keeps this string, so it must not be freed here, and it cannot be used after the
  // error is gone.
  const char* s = e.getFullErrorString(CErr::kErrStringSpaces);
  EXPECT_STREQ(s, "Unexpected Internal Error Occured. (b.cpp Line 3)");
  // The last byte-form request of a composition is the one of the full text.
  long before = host::callCount("BTExtra", 23);
  e.getFullErrorString(CErr::kErrStringSpaces);
  // Measured instead of fixed, so the test still hits the right call if composing the text takes a
  // different number of requests.
  long perComposition = host::callCount("BTExtra", 23) - before;
  ASSERT_GE(perComposition, 1);
  // Raises on the last request of the next composition, when the text is complete and only its
  // bytes are wanted. If a composition takes 3 requests, the third one fails.
  host::injectRaise("BTExtra", 23, 0x777, perComposition);
  EXPECT_STREQ(e.getFullErrorString(CErr::kErrStringSpaces), "CErr::getFullErrorString error");
  // The failed run made as many requests as the good one, which shows that the raise came at the
  // last of them and nothing was tried again.
  EXPECT_EQ(host::callCount("BTExtra", 23) - before, 2 * perComposition);
}

TEST_F(Errors, CompositionFailuresGiveNullNotExceptions) {
  btraise_error e(0x55);
  // The final argument keeps the raise active, so both calls below meet it. It has to be cleared
  // afterwards.
  host::injectRaise("BTExtra", 3, 0x777, 1, true);
  EXPECT_EQ(e.getErrorNewBTText(CErr::kErrStringSpaces), nullptr);
  EXPECT_EQ(e.detachFullErrorBTText(CErr::kErrStringSpaces), nullptr);
  host::clearInjections();
}

TEST_F(Errors, CopiesAreDeep) {
  internal_error e(9, "f.cpp");
  // Makes the source hold a composed string before it is copied. If the copy shared it, both
  // destructors would free the same memory.
  e.getFullErrorString(CErr::kErrStringSpaces);
  internal_error copy(e);
  EXPECT_STREQ(copy.getFullErrorString(CErr::kErrStringSpaces), "Unexpected Internal Error Occured. (f.cpp Line 9)");
  EXPECT_EQ(copy.line(), 9);
}

TEST_F(Errors, AlertShowsTheFullTextOnTheDocumentsViewer) {
  int pd, hxOfPd, hx;
  // Ties the document to its own viewer, a different address from hx, so the third alert can show
  // which of the two was chosen.
  host::setViewerDoc(reinterpret_cast<PDDoc*>(&pd), reinterpret_cast<HXDoc*>(&hxOfPd));
  general_error e(IDS_ErrMemory, IDS_ErrFail);
  e.alert();
  ASSERT_EQ(host::recordedAlerts().size(), 1u);
  // The alert joins the context and the message with a line break, not a space.
  EXPECT_EQ(host::recordedAlerts()[0].message, "Fail\nInternal Memory Allocation Error.");
  EXPECT_EQ(host::recordedAlerts()[0].icon, 1u);
  EXPECT_TRUE(host::recordedAlerts()[0].beep);
  EXPECT_FALSE(host::recordedAlerts()[0].checkBoxShown);
  // This error has neither a document nor a viewer, so the alert is shown without one.
  EXPECT_EQ(host::recordedAlerts()[0].viewerDoc, nullptr);

  general_error onViewer(IDS_ErrMemory);
  onViewer.alert(CHXDoc(reinterpret_cast<HXDoc*>(&hx)));
  // The viewer passed to alert is stored in the error, so it is still there for the next alert.
  EXPECT_EQ(onViewer.viewerDoc(), reinterpret_cast<HXDoc*>(&hx));
  ASSERT_EQ(host::recordedAlerts().size(), 2u);
  EXPECT_EQ(host::recordedAlerts()[1].viewerDoc, reinterpret_cast<HXDoc*>(&hx));

  // The viewer of the error's own document wins over the error's viewer.
  onViewer.alert(CPDDoc(reinterpret_cast<PDDoc*>(&pd)));
  EXPECT_EQ(onViewer.doc(), reinterpret_cast<PDDoc*>(&pd));
  ASSERT_EQ(host::recordedAlerts().size(), 3u);
  EXPECT_EQ(host::recordedAlerts()[2].viewerDoc, reinterpret_cast<HXDoc*>(&hxOfPd));
  EXPECT_TRUE(host::plainAlerts().empty());
}

TEST_F(Errors, AlertFallsBackWhenTheTextCannotBeMade) {
  general_error e(IDS_ErrMemory);
  // Both raises stay active, so neither the composed text nor a text for the usual alert box can
  // be made. What remains is the plain alert with a fixed message.
  host::injectRaise("BTExtra", 3, 0x31, 1, true);
  host::injectRaise("BTExtra", 10, 0x31, 1, true);
  e.alert();
  host::clearInjections();
  EXPECT_TRUE(host::recordedAlerts().empty());
  ASSERT_EQ(host::plainAlerts().size(), 1u);
  EXPECT_EQ(host::plainAlerts()[0], "CErr::alert error");
}

TEST_F(Errors, AlertWithTextPassesFailuresOn) {
  general_error e(IDS_ErrMemory);
  e.alert("own text");
  ASSERT_EQ(host::recordedAlerts().size(), 1u);
  EXPECT_EQ(host::recordedAlerts()[0].message, "own text");
  host::injectRaise("BTExtra", 10, 0x31);
  try {
    // Unlike alert() without arguments, this form does not fall back to a plain alert. The caller
    // has to be ready for a btraise_error.
    e.alert("again");
    FAIL() << "no exception";
  } catch (const btraise_error& r) {
    EXPECT_EQ(r.getErrorCode(), 0x31);
  }
  EXPECT_EQ(host::recordedAlerts().size(), 1u);
  EXPECT_TRUE(host::plainAlerts().empty());
}

TEST_F(Errors, ConvertAllTurnsForeignExceptionsIntoInternalErrors) {
  try {
    try {
      throw std::runtime_error("x");
    } catch (...) {
      // Works on the exception being handled, so it may only be called inside a catch block. It
      // always leaves by throwing, which is why the FAIL after the inner try must not be reached.
      CErr_ConvertAllExceptions(12, "dir/file.cpp", nullptr);
    }
    FAIL();
  } catch (const internal_error& e) {
    EXPECT_EQ(e.line(), 12);
    // The error keeps the whole path. It is shortened only when the message is composed.
    EXPECT_STREQ(e.file(), "dir/file.cpp");
  }
  try {
    try {
      throw general_error(IDS_ErrMemory);
    } catch (...) {
      CErr_ConvertAllExceptions(12, "f", nullptr);
    }
    FAIL();
  } catch (const general_error& e) {
    // An exception that is already one of the error classes passes with its type and id kept, and
    // the line and file given here are not used.
    EXPECT_EQ(e.errorId(), IDS_ErrMemory);
  }
  EXPECT_THROW(
      {
        try {
          throw std::runtime_error("y");
        } catch (...) {
          // This variant leaves foreign exceptions alone, so the runtime_error comes out as it
          // went in.
          CErr_ConvertKnownExceptions(1, "f", nullptr);
        }
      },
      std::runtime_error);
}

TEST_F(Errors, HandlersAlertAndSetTheContext) {
  try {
    throw general_error(IDS_ErrMemory);
  } catch (...) {
    // Sets the context, shows the alert and returns normally: the exception ends here, so the code
    // after the catch block runs.
    CErr_HandleAllExceptionsInContext(IDS_ErrFail, 1, "f");
  }
  ASSERT_EQ(host::recordedAlerts().size(), 1u);
  EXPECT_EQ(host::recordedAlerts()[0].message, "Fail\nInternal Memory Allocation Error.");
  try {
    throw std::runtime_error("z");
  } catch (...) {
    CErr_HandleAllExceptions(5, "g.cpp", nullptr);
  }
  ASSERT_EQ(host::recordedAlerts().size(), 2u);
  // The foreign exception was shown as an internal error built from the line and file passed in.
  // Its own text "z" is lost.
  EXPECT_EQ(host::recordedAlerts()[1].message, "Unexpected Internal Error Occured.\n(g.cpp Line 5)");
  try {
    try {
      throw QORMException(8);
    } catch (...) {
      // Changes the exception in flight and rethrows it, so the outer handler sees a QORMException
      // with its code 8 intact and the new context added.
      CErr_SetContextAndRethrow(IDS_ErrFile, 1, "f");
    }
    FAIL();
  } catch (const QORMException& e) {
    EXPECT_EQ(e.contextId(), IDS_ErrFile);
    EXPECT_EQ(e.getCode(), 8);
  }
  EXPECT_EQ(std::current_exception(), nullptr);
}

}  // namespace
