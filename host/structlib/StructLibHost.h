// The stand-in for the structure-inference plug-in's table: it "infers" what
// a test's plan says, through the build callbacks of the options it is given,
// over the page's real content. Without a plan, page inference makes one "P"
// per top-level text element, each in its own container, one per slice, and
// the table selectors find no table.
#pragma once

#include <string>
#include <vector>

#include "QormTypes.h"

namespace host {
namespace structlib {

enum class Op {
  GetKelDoc,
  GetRoot,
  CreateElement,  // name; from: 0 the null object, 1 a new dictionary with /S, 2 `object`
  InsertElement,  // kid `a` under `b` (-1: the root)
  WrapContent,    // top-level elements a .. a + from - 1 (from 0 counts as 1) into a container, under element `b`
  InsertObj,      // annotation `a` of the page under element `b`
  AddAttribute,   // on element `b` (-1: the root): name, owner, value 1.0 ... in a new array
  GetLastMC,      // of element `b`
  Feedback,       // name is the text
  Progress,       // (a, b)
  CancelQuery,
  Failure,  // code a
  Raise,    // code a
  AnswerZero,
  Finished,
  SetNewStream,
  EndSlice,
  Answer,  // table selectors answer element `a` (-1: none) when `box` holds the area or point
};

struct Step {
  Op op;
  std::string name;
  std::string owner;
  int32_t a = -1;
  int32_t b = -1;
  int32_t from = 0;
  KelObj object{};
  BTFixedRect box{};
};

typedef std::vector<Step> Plan;

// A plan for (document, page), used by 5, 6, 9 and 17/19 alike.
void setPlan(PDDoc* doc, int32_t page, const Plan& plan);
void clearPlans();

// A fault for the next call of one selector (5, 6, 9, 17, 18 or 19), taken
// before the selector does anything (18 ends its run first): a raise of
// `code`; an answer of 0 (9, 17: no run) or a null answer (5 and 6: the null
// object; 19: no step procedure and a null data word). A later injection for
// the same selector replaces it; a reset clears them all.
enum class Fault { Raise, Zero, Null };
void injectFault(int32_t selector, Fault fault, HostErrorCode code = 0);

// Counters.
long openRuns();
// Each callback called, with its answer ("createElement P -> 3", ...).
const std::vector<std::string>& callLog();
void clearCallLog();

}  // namespace structlib
}  // namespace host
