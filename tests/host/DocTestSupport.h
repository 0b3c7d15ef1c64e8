// Helpers of the document layer's tests: slots called through the host's own
// tables, inside a client frame, as the plug-in would call them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "hft/CoreTool.h"
#include "hft/Kel.h"
#include "hft/PDModel.h"
#include "hft/PDSRead.h"
#include "hft/PDSWrite.h"
#include "hft/VellSupport.h"
#include "host/Client.h"
#include "host/Host.h"
#include "HostOnlyTest.h"
#include "host/docs/HostDoc.h"
#include "host/docs/TestPdfBuilder.h"

namespace doctest {

// The host's entry of a declared slot, e.g. S(KelDictGet)(dict, key).
template <class Slot>
typename Slot::type slot() {
  return reinterpret_cast<typename Slot::type>(host::table(Slot::table)[Slot::sel]);
}
#define S(NAME) (::doctest::slot<NAME##_Slot>())

// Runs f in a client frame; answers the raised code, or 0.
template <class F>
HostErrorCode raiseOf(F&& f) {
  auto r = host::client::call([&] { f(); });
  return r.raised ? r.code : 0;
}

// Runs f in a client frame, expects no raise and answers its value.
template <class R, class F>
R must(F&& f) {
  R out{};
  auto r = host::client::call([&] { out = f(); });
  EXPECT_FALSE(r.raised) << "raised 0x" << std::hex << r.code;
  return out;
}

inline BTAtom A(const char* name) { return host::atom(name); }
inline std::string nameOf(BTAtom a) { return host::atomName(a); }

inline std::string fixture(const std::string& name) { return std::string(QORM_FIXTURES) + "/" + name; }

// A fresh host per test; every document, page and stream it opened is gone
// and the frames are balanced at the end.
class DocTest : public qormtest::HostOnlyTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(host::docs::heldPages(), 0) << "pages still acquired";
    EXPECT_EQ(host::docs::openStreams(), 0) << "read streams left open";
    host::docs::closeAll();
    HostOnlyTest::TearDown();
  }
  PDDoc* open(const std::string& bytes) {
    std::string error;
    PDDoc* d = host::docs::openBytes(bytes, "test", &error);
    EXPECT_NE(d, nullptr) << error;
    return d;
  }
  KelObj root(PDDoc* d) { return must<KelObj>([&] { return S(KelDocGetRoot)(S(PDDocGetKelDoc)(d)); }); }
  KelObj get(KelObj dict, const char* key) { return must<KelObj>([&] { return S(KelDictGet)(dict, A(key)); }); }
  KelObj at(KelObj array, int i) { return must<KelObj>([&] { return S(KelArrayGet)(array, i); }); }
  int32_t type(KelObj o) { return must<int32_t>([&] { return S(KelObjGetType)(o); }); }
};

}  // namespace doctest
