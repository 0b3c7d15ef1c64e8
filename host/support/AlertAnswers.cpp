// The answers the host remembers for alerts (VellView 371, 372): a map from
// key to value, emptied at every reset. A null key raises.
#include <map>
#include <string>

#include "hft/VellView.h"
#include "host/Host.h"
#include "host/support/HostSupport.h"

namespace host {
namespace support {
namespace {

std::map<std::string, int32_t>& answers() {
  static std::map<std::string, int32_t>* m = new std::map<std::string, int32_t>();
  return *m;
}

void vvSetSavedAlertAnswer(const char* key, int32_t value) {
  if (!key) throw Raise{kHostErrBadArgument};
  setSavedAlertAnswer(key, value);
}

int32_t vvGetSavedAlertAnswer(const char* key) {
  if (!key) throw Raise{kHostErrBadArgument};
  return savedAlertAnswer(key);
}

void registerAlertAnswerSlots() {
  HOST_SLOT(VellViewSetSavedAlertAnswer, vvSetSavedAlertAnswer);
  HOST_SLOT(VellViewGetSavedAlertAnswer, vvGetSavedAlertAnswer);
}

void resetAlertAnswers() { answers().clear(); }

}  // namespace

int32_t savedAlertAnswer(const std::string& key) {
  auto it = answers().find(key);
  return it == answers().end() ? 0 : it->second;
}

void setSavedAlertAnswer(const std::string& key, int32_t value) { answers()[key] = value; }

HOST_AREA("alertanswers", registerAlertAnswerSlots, resetAlertAnswers);

}  // namespace support
}  // namespace host
