// A client plug-in's view of the host, for tests and the driver: get a table by
// name and call its entries inside a frame of the client's own.
#pragma once

#include "host/Host.h"

namespace host {
namespace client {

HostTable table(const char* name, uint32_t version);

struct CallResult {
  bool raised = false;
  HostErrorCode code = 0;
};

// Runs fn in an outermost frame. Nothing with a destructor may be live inside
// fn across a call that can raise.
template <class F>
CallResult call(F&& fn) {
  CallResult r;
  r.raised = !callGuarded(static_cast<F&&>(fn), &r.code);
  if (!r.raised) r.code = 0;
  return r;
}

// The entry of a client table cast to its prototype.
template <class Fn>
Fn entry(HostTable t, int sel) {
  return reinterpret_cast<Fn>(t[sel]);
}

}  // namespace client
}  // namespace host
