// Test knobs of the host's recorded user interface: alerts with buttons,
// windows, layer registrations, help, busy brackets, event processing and the
// cancel procedure. None of it needs a display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QormTypes.h"

struct HXWindow;

namespace host {
namespace ui {

// One recorded call: its name ("alert", "window.new", ...) and arguments.
struct Call {
  std::string what;
  std::vector<intptr_t> args;
  std::string text;
};
const std::vector<Call>& calls();
long countOf(const std::string& what);
void clearCalls();

// VellView 4: the button number answered (1-3; default 1).
void scriptAlertButton(int32_t button);
struct Alert {
  int32_t icon;
  std::string text;
  bool shown[3];
  std::string labels[3];
  int32_t beep;
};
const std::vector<Alert>& alerts();

// VellView 10: the cancel procedure's answer, or no procedure at all.
void setCancelAnswer(uint32_t answer);
void setCancelProcAbsent(bool absent);
// VellView 12: the front viewer document.
void setFrontDoc(HXDoc* doc);
// VellViewUserInterface 502.
void setDecimalPoint(char c);
// Windows made by VellView 445 and not destroyed (184).
long liveWindows();
// The arguments 445 recorded for a live window.
struct WindowRec {
  int32_t layer;
  uint32_t flags;
  void* platformWindow;
  bool shown;
};
const WindowRec* window(HXWindow* w);
// 159 tokens handed out and not yet given back to 160.
long openBusy();

}  // namespace ui
}  // namespace host
