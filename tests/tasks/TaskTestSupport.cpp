/*
 * Client procedures that record what a task tells them: the data pointer each one receives is a
 * ClientSpy, whose log gains a line before any scripted raise or hook runs, so a call that raises
 * still counts.
 */
#include "tasks/TaskTestSupport.h"

#include "foundation/HostFrame.h"

namespace qormtest {

namespace {
ClientSpy* spy(void* data) { return static_cast<ClientSpy*>(data); }
}  // namespace

void spyBegin(void* data) { spy(data)->calls.push_back("begin"); }
void spyDuration(uint32_t total, void* data) { spy(data)->calls.push_back("total " + std::to_string(total)); }
void spyValue(uint32_t value, void* data) { spy(data)->calls.push_back("value " + std::to_string(value)); }

uint32_t spyCancel(void* data) {
  spy(data)->calls.push_back("cancel");
  if (spy(data)->cancelRaises) hostRaise(0x4444);
  return spy(data)->cancelAnswer;
}

void spyInit(void* data) {
  spy(data)->calls.push_back("init");
  if (spy(data)->initRaises) hostRaise(0x4445);
}

// Owns the text it is given, so the hook may read it but not keep it. Kind 0, no text, page 5 and
// 0 of 7 log "feedback 0 null 5 0/7".
void spyFeedback(int16_t kind, BTText* text, int32_t page, uint32_t current, uint32_t total, void* data) {
  std::string t = "null";
  if (text) t = BTTextGetScriptBytes(text, 0);
  spy(data)->calls.push_back("feedback " + std::to_string(kind) + " " + t + " " + std::to_string(page) + " " +
                             std::to_string(current) + "/" + std::to_string(total));
  if (spy(data)->onFeedback) spy(data)->onFeedback(text);
  if (text) BTTextDestroy(text);
}

void spyFinish(int32_t status, QORMNode* result, void* data) {
  ClientSpy* s = spy(data);
  s->calls.push_back("finish " + std::to_string(status));
  s->finishes++;
  s->finishStatus = status;
  s->finishResult = result;
  // Runs after the fields are set, so the hook already sees this finish.
  if (s->onFinish) s->onFinish();
  if (s->finishRaises) hostRaise(0x4446);
}

void CabinetBuilder::destroy() {
  BTCabinet* c = cab;
  cab = nullptr;
  inHostFrame([&] { BTCabinetDestroy(c); });
}

}  // namespace qormtest
