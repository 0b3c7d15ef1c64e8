// The structure-inference stand-in: selectors 5, 6, 9, 17, 18, 19 and the
// step procedure. Every call into the plug-in, and every host slot it uses
// itself, runs in a frame of its own, so a raise never passes a live C++
// object; a raise is handed on once the run's state is dropped.
#include <functional>
#include <map>
#include <memory>

#include "host/Host.h"
#include "host/docs/HostDoc.h"
#include "host/structlib/StructLibHost.h"
#include "hft/Core.h"
#include "hft/Kel.h"
#include "hft/PDFEditRead.h"
#include "hft/PDFEditWrite.h"
#include "hft/PDModel.h"
#include "hft/StructLib.h"

namespace host {
namespace structlib {
namespace {

// The host's own entry of a slot: the stand-in calls other areas as the
// plug-in would, through the tables.
template <class Slot>
typename Slot::type hostSlot() {
  return reinterpret_cast<typename Slot::type>(table(Slot::table)[Slot::sel]);
}
#define HS(NAME) (hostSlot<NAME##_Slot>())

template <class F>
void guarded(F&& fn) {
  HostErrorCode code = 0;
  if (!callGuarded(fn, &code)) throw Raise{code};
}

struct Run {
  PDDoc* doc = nullptr;
  int32_t pageNum = 0;
  PDPage* page = nullptr;  // the run's own acquisition
  const StructLibOptions* opts = nullptr;
  StructLibFinishedProc finished = nullptr;
  void* finishedData = nullptr;
  Plan plan;
  size_t pos = 0;
  std::vector<KelObj> made;
  bool haveRoot = false;
  KelObj root{};
  PDEContent* fresh = nullptr;
  std::vector<std::pair<int32_t, int32_t>> groups;  // first element, count
  std::vector<PDEContainer*> containers;            // held until a content holds them
  std::vector<PDEContainer*> seen;                  // every container made, to name answers
  bool stopped = false;
  std::string text;

  ~Run() {
    HostErrorCode code = 0;
    for (PDEContainer* c : containers) callGuarded([&] { HS(PDERelease)(reinterpret_cast<PDEObject*>(c)); }, &code);
    if (fresh) callGuarded([&] { HS(PDERelease)(reinterpret_cast<PDEObject*>(fresh)); }, &code);
    if (page) {
      try {
        docs::releasePage(page);
      } catch (...) {
      }
    }
  }
};

struct State {
  std::map<uint32_t, std::unique_ptr<Run>> runs;
  uint32_t nextHandle = 1;
  std::map<std::pair<PDDoc*, int32_t>, Plan> plans;
  std::vector<std::string> log;
  std::map<int32_t, std::pair<Fault, HostErrorCode>> faults;
};
State& st() {
  static State s;
  return s;
}

void note(const std::string& s) { st().log.push_back(s); }

// Takes the fault injected for the selector: raises an injected raise, and
// answers true for an injected 0 or null answer.
bool faulted(int32_t selector) {
  auto it = st().faults.find(selector);
  if (it == st().faults.end()) return false;
  std::pair<Fault, HostErrorCode> f = it->second;
  st().faults.erase(it);
  if (f.first == Fault::Raise) throw Raise{f.second};
  return true;
}

KelObj nullObject() {
  KelObj none{};
  guarded([&] { none = HS(KelNewNull)(); });
  return none;
}
std::string kelText(const KelObj& o) { return std::to_string(o.a) + ":" + std::to_string(o.b); }

void checkOptions(const StructLibOptions* opts) {
  if (!opts || opts->size < sizeof(StructLibOptions)) throw Raise{kHostErrBadArgument};
}

void loadFresh(Run& r) {
  if (r.fresh) return;
  PDPage* page = r.page;
  PDEContent* fresh = nullptr;
  guarded([&] {
    KelObj dict = HS(PDPageGetKelObj)(page);
    KelObj res = HS(PDPageGetResources)(page);
    fresh = HS(PDEContentCreateFromKelObj)(&dict, &res);
  });
  r.fresh = fresh;
}

// The default plan: one "P" per top-level text element, one per slice.
Plan defaultPlan(Run& r) {
  loadFresh(r);
  PDEContent* fresh = r.fresh;
  int32_t n = 0;
  guarded([&] { n = HS(PDEContentGetNumElems)(fresh); });
  Plan plan;
  plan.push_back({Op::GetRoot});
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t type = 0;
    guarded([&] { type = HS(PDEObjectGetType)(reinterpret_cast<PDEObject*>(HS(PDEContentGetElem)(fresh, i))); });
    if (type != kPDEText) continue;
    plan.push_back({Op::CreateElement, "P"});
    plan.push_back({Op::InsertElement, "", "", k, -1});
    Step wrap{Op::WrapContent};
    wrap.a = i;
    wrap.from = 1;
    wrap.b = k;
    plan.push_back(wrap);
    plan.push_back({Op::EndSlice});
    ++k;
  }
  plan.push_back({Op::SetNewStream});
  plan.push_back({Op::Finished});
  return plan;
}

void startPlan(Run& r, bool inference) {
  auto it = st().plans.find({r.doc, r.pageNum});
  if (it != st().plans.end()) {
    r.plan = it->second;
  } else if (inference) {
    r.plan = defaultPlan(r);
  }
}

KelObj elementRef(Run& r, int32_t ref) {
  if (ref >= 0) {
    if (static_cast<size_t>(ref) >= r.made.size()) throw Raise{kHostErrBadArgument};
    return r.made[static_cast<size_t>(ref)];
  }
  if (!r.haveRoot) {
    const StructLibOptions* o = r.opts;
    KelObj root{};
    guarded([&] { root = o->getRoot(o->clientData); });
    r.root = root;
    r.haveRoot = true;
    note("getRoot -> " + kelText(root));
  }
  return r.root;
}

// Builds the content handed over: each wrapped group as its container, the
// other elements as they were, in content order.
PDEContent* assemble(Run& r) {
  loadFresh(r);
  PDEContent* fresh = r.fresh;
  PDEContent* out = nullptr;
  guarded([&] { out = HS(PDEContentCreate)(); });
  try {
    int32_t n = 0;
    guarded([&] { n = HS(PDEContentGetNumElems)(fresh); });
    int32_t at = -1;
    for (int32_t i = 0; i < n;) {
      PDEElement* e = nullptr;
      int32_t skip = 1;
      for (size_t g = 0; g < r.groups.size(); ++g) {
        if (r.groups[g].first == i) {
          e = reinterpret_cast<PDEElement*>(r.containers[g]);
          skip = r.groups[g].second;
        }
      }
      if (!e) guarded([&] { e = HS(PDEContentGetElem)(fresh, i); });
      guarded([&] { HS(PDEContentAddElem)(out, at, e); });
      ++at;
      i += skip;
    }
  } catch (...) {
    HostErrorCode code = 0;
    callGuarded([&] { HS(PDERelease)(reinterpret_cast<PDEObject*>(out)); }, &code);
    throw;
  }
  return out;
}

enum class Outcome { Go, SliceEnd, Zero, End };

Outcome runStep(Run& r, const Step& s, uint16_t* answer9) {
  const StructLibOptions* o = r.opts;
  void* data = o->clientData;
  switch (s.op) {
    case Op::GetKelDoc: {
      KelDoc* d = nullptr;
      guarded([&] { d = o->getKelDoc(data); });
      note(std::string("getKelDoc -> ") + (d ? "doc" : "null"));
      break;
    }
    case Op::GetRoot:
      r.haveRoot = false;
      elementRef(r, -1);
      break;
    case Op::CreateElement: {
      BTAtom type = atom(s.name);
      KelObj from{};
      if (s.from == 2) {
        from = s.object;
      } else {
        guarded([&] { from = HS(KelNewNull)(); });
        if (s.from == 1) {
          KelDoc* d = nullptr;
          guarded([&] { d = o->getKelDoc(data); });
          if (!d) throw Raise{kHostErrBadArgument};
          guarded([&] {
            from = HS(KelNewDict)(d, true, 2);
            HS(KelDictPut)(from, atom("S"), HS(KelNewName)(d, false, type));
          });
        }
      }
      KelObj made{};
      guarded([&] { made = o->createElement(type, from, data); });
      r.made.push_back(made);
      note("createElement " + s.name + " -> " + kelText(made));
      break;
    }
    case Op::InsertElement: {
      KelObj kid = elementRef(r, s.a);
      KelObj parent = elementRef(r, s.b);
      bool ok = false;
      guarded([&] { ok = o->insertElementAsKid(parent, kid, 0, data); });
      note(std::string("insertElement -> ") + (ok ? "true" : "false"));
      break;
    }
    case Op::WrapContent: {
      loadFresh(r);
      KelObj el = elementRef(r, s.b);
      int32_t count = s.from > 0 ? s.from : 1;
      PDEContent* fresh = r.fresh;
      PDEContainer* c = nullptr;
      guarded([&] {
        c = HS(PDEContainerCreate)(atom("P"), nullptr, 1);
      });
      r.containers.push_back(c);
      r.seen.push_back(c);
      r.groups.push_back({s.a, count});
      int32_t first = s.a;
      guarded([&] {
        PDEContent* inner = HS(PDEContentCreate)();
        for (int32_t i = 0; i < count; ++i) HS(PDEContentAddElem)(inner, i - 1, HS(PDEContentGetElem)(fresh, first + i));
        HS(PDEContainerSetContent)(c, inner);
        HS(PDERelease)(reinterpret_cast<PDEObject*>(inner));
      });
      bool ok = false;
      guarded([&] { ok = o->insertMCAsKid(el, c, 0, data); });
      note("insertMC " + std::to_string(r.seen.size() - 1) + " -> " + (ok ? "true" : "false"));
      break;
    }
    case Op::InsertObj: {
      KelObj el = elementRef(r, s.b);
      PDPage* page = r.page;
      KelObj annot{};
      int32_t i = s.a;
      guarded([&] { annot = HS(PDAnnotGetKelObj)(HS(PDPageGetAnnot)(page, i)); });
      bool ok = false;
      guarded([&] { ok = o->insertObjAsKid(el, annot, 0, data); });
      note(std::string("insertObj -> ") + (ok ? "true" : "false"));
      break;
    }
    case Op::AddAttribute: {
      KelObj el = elementRef(r, s.b);
      KelDoc* d = nullptr;
      guarded([&] { d = o->getKelDoc(data); });
      if (!d) throw Raise{kHostErrBadArgument};
      KelObj value{};
      BTFixedRect box = s.box;
      guarded([&] {
        value = HS(KelNewArray)(d, false, 4);
        HS(KelArrayInsert)(value, 0, HS(KelNewFixed)(d, false, box.left));
        HS(KelArrayInsert)(value, 1, HS(KelNewFixed)(d, false, box.bottom));
        HS(KelArrayInsert)(value, 2, HS(KelNewFixed)(d, false, box.right));
        HS(KelArrayInsert)(value, 3, HS(KelNewFixed)(d, false, box.top));
      });
      uint16_t ok = 0;
      BTAtom name = atom(s.name), owner = atom(s.owner);
      guarded([&] { ok = o->addAttribute(el, name, owner, value, data); });
      note("addAttribute " + s.name + " -> " + std::to_string(ok));
      break;
    }
    case Op::GetLastMC: {
      KelObj el = elementRef(r, s.b);
      PDEContainer* c = nullptr;
      guarded([&] { c = o->getLastMCAsKid(el, data); });
      std::string which = "null";
      for (size_t i = 0; i < r.seen.size(); ++i)
        if (r.seen[i] == c) which = std::to_string(i);
      if (c && which == "null") which = "other";
      note("getLastMC -> " + which);
      break;
    }
    case Op::Feedback:
      if (o->feedback && o->feedbackGiven == 1) {
        r.text = s.name;
        char* text = &r.text[0];
        guarded([&] { o->feedback(o->feedbackData, 0, text); });
        note("feedback " + s.name);
      }
      break;
    case Op::Progress:
      if (o->progress && o->progressGiven == 1) {
        int32_t i = s.a, n = s.b;
        guarded([&] { o->progress(o->progressData, i, n, 0); });
        note("progress");
      }
      break;
    case Op::CancelQuery:
      if (o->cancel) {
        uint16_t c = 0;
        guarded([&] { c = o->cancel(o->cancelData); });
        note("cancel -> " + std::to_string(c));
        if (c) return Outcome::End;
      }
      break;
    case Op::Failure:
      if (o->failure) {
        uint32_t code = static_cast<uint32_t>(s.a);
        guarded([&] { o->failure(code, o->failureData); });
        note("failure");
      }
      break;
    case Op::Raise:
      throw Raise{static_cast<HostErrorCode>(s.a)};
    case Op::AnswerZero:
      if (answer9) *answer9 = 0;
      return Outcome::Zero;
    case Op::Finished:
      if (r.finished) {
        StructLibFinishedProc f = r.finished;
        void* fd = r.finishedData;
        guarded([&] { f(fd); });
      }
      note("finished");
      return Outcome::End;
    case Op::SetNewStream: {
      if (!o->setNewStream) break;
      PDEContent* out = assemble(r);
      uint16_t ok = 0;
      PDPage* page = r.page;
      HostErrorCode code = 0;
      bool ran = callGuarded([&] { ok = o->setNewStream(page, out, data); }, &code);
      if (!ran || !ok) callGuarded([&] { HS(PDERelease)(reinterpret_cast<PDEObject*>(out)); }, &code);
      if (!ran) throw Raise{code};
      note("setNewStream -> " + std::to_string(ok));
      // The content holds the containers now.
      for (PDEContainer* c : r.containers) callGuarded([&] { HS(PDERelease)(reinterpret_cast<PDEObject*>(c)); }, &code);
      r.containers.clear();
      r.groups.clear();
      break;
    }
    case Op::EndSlice:
      return Outcome::SliceEnd;
    case Op::Answer:
      break;
  }
  return Outcome::Go;
}

// Runs the plan from where it stands to the next slice end (or to its end
// when `whole`). Answers the outcome that stopped it.
Outcome runPlan(Run& r, bool whole, uint16_t* answer9) {
  while (r.pos < r.plan.size()) {
    const Step s = r.plan[r.pos++];
    Outcome out = runStep(r, s, answer9);
    if (out == Outcome::SliceEnd && whole) continue;
    if (out != Outcome::Go) return out;
  }
  return Outcome::End;
}

std::unique_ptr<Run> makeRun(PDPage* page, const StructLibOptions* opts) {
  checkOptions(opts);
  auto r = std::make_unique<Run>();
  r->doc = docs::pageDoc(page);
  r->pageNum = docs::pageIndex(page);
  r->page = docs::acquirePage(r->doc, r->pageNum);
  r->opts = opts;
  return r;
}

// ---- the selectors ----

KelObj tableAnswer(Run& r, const std::function<bool(const BTFixedRect&)>& holds) {
  KelObj none = nullObject();
  for (const Step& s : r.plan)
    if (s.op == Op::Answer && s.a >= 0 && holds(s.box)) return elementRef(r, s.a);
  return none;
}

// Runs the plan of a table selector at once and answers the element of the
// first table whose box passes the test.
KelObj tableRun(PDPage* page, StructLibOptions* options, const std::function<bool(const BTFixedRect&)>& holds) {
  std::unique_ptr<Run> r = makeRun(page, options);
  startPlan(*r, false);
  runPlan(*r, true, nullptr);
  return tableAnswer(*r, holds);
}

KelObj slTableAtRect(PDPage* page, BTFixedRect* area, StructLibOptions* options) {
  if (faulted(5)) return nullObject();
  if (!area) throw Raise{kHostErrBadArgument};
  BTFixedRect a = *area;
  return tableRun(page, options, [&](const BTFixedRect& box) {
    return !(box.right <= a.left || a.right <= box.left || box.top <= a.bottom || a.top <= box.bottom);
  });
}

KelObj slTableAtPoint(PDPage* page, BTFixedPoint* point, StructLibOptions* options) {
  if (faulted(6)) return nullObject();
  if (!point) throw Raise{kHostErrBadArgument};
  BTFixedPoint p = *point;
  return tableRun(page, options, [&](const BTFixedRect& box) {
    return box.left <= p.h && p.h <= box.right && box.bottom <= p.v && p.v <= box.top;
  });
}

uint16_t slInferPage(PDPage* page, StructLibOptions* options) {
  if (faulted(9)) return 0;
  std::unique_ptr<Run> r = makeRun(page, options);
  startPlan(*r, true);
  uint16_t answer = 1;
  runPlan(*r, true, &answer);
  return answer;
}

uint32_t slBeginInfer(PDPage* page, StructLibOptions* options, StructLibFinishedProc finished, void* data) {
  if (faulted(17)) return 0;
  std::unique_ptr<Run> r = makeRun(page, options);
  r->finished = finished;
  r->finishedData = data;
  startPlan(*r, true);
  uint32_t handle = st().nextHandle++;
  st().runs[handle] = std::move(r);
  return handle;
}

void slEndInfer(PDPage*, uint32_t* handle, void*) {
  // The run ends even when an injected raise follows.
  if (handle) st().runs.erase(*handle);
  faulted(18);
}

uint16_t stepCore(void* data, HostErrorCode* code) {
  uint32_t handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
  auto it = st().runs.find(handle);
  if (it == st().runs.end()) return 0;
  Run& r = *it->second;
  if (r.stopped) return 1;
  try {
    const StructLibOptions* o = r.opts;
    if (o->cancel) {
      uint16_t c = 0;
      guarded([&] { c = o->cancel(o->cancelData); });
      if (c) {
        r.stopped = true;
        return 1;
      }
    }
    Outcome out = runPlan(r, false, nullptr);
    if (out == Outcome::End) r.stopped = true;
    return out == Outcome::Zero ? 0 : 1;
  } catch (const Raise& e) {
    *code = e.code;
  } catch (...) {
    *code = kHostErrGeneric;
  }
  // A raise drops the plan's state.
  r.stopped = true;
  HostErrorCode ignored = 0;
  for (PDEContainer* c : r.containers) callGuarded([&] { HS(PDERelease)(reinterpret_cast<PDEObject*>(c)); }, &ignored);
  r.containers.clear();
  return 0;
}

extern "C" uint16_t standInStep(void* data) {
  HostErrorCode code = 0;
  uint16_t answer = stepCore(data, &code);
  if (code) raise(code);
  return answer;
}

StructLibStepProc slGetStepProc(PDPage*, uint32_t handle, void** dataOut) {
  bool known = !faulted(19) && st().runs.count(handle) != 0;
  if (dataOut) *dataOut = known ? reinterpret_cast<void*>(static_cast<uintptr_t>(handle)) : nullptr;
  return known ? &standInStep : nullptr;
}

void registerStructLibSlots() {
  HOST_SLOT(StructLibTableAtRect, slTableAtRect);
  HOST_SLOT(StructLibTableAtPoint, slTableAtPoint);
  HOST_SLOT(StructLibInferPage, slInferPage);
  HOST_SLOT(StructLibBeginInfer, slBeginInfer);
  HOST_SLOT(StructLibEndInfer, slEndInfer);
  HOST_SLOT(StructLibGetStepProc, slGetStepProc);
}

void resetStructLib() {
  st().runs.clear();
  st().plans.clear();
  st().log.clear();
  st().faults.clear();
  st().nextHandle = 1;
}

HOST_AREA("structlib", registerStructLibSlots, resetStructLib);

}  // namespace

void setPlan(PDDoc* doc, int32_t page, const Plan& plan) { st().plans[{doc, page}] = plan; }
void clearPlans() { st().plans.clear(); }
void injectFault(int32_t selector, Fault fault, HostErrorCode code) { st().faults[selector] = {fault, code}; }
long openRuns() { return static_cast<long>(st().runs.size()); }
const std::vector<std::string>& callLog() { return st().log; }
void clearCallLog() { st().log.clear(); }

}  // namespace structlib
}  // namespace host
