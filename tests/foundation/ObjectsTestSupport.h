// Helpers of the tests over PDF objects, documents and the structure tree.
#pragma once

#include <string>

#include "TestSupport.h"
#include "foundation/CErr.h"
#include "foundation/CKelDoc.h"
#include "foundation/CKelObj.h"
#include "hft/Kel.h"
#include "hft/PDModel.h"
#include "host/docs/HostDoc.h"
#include "host/docs/TestPdfBuilder.h"

namespace qormtest {

constexpr HostErrorCode kInjected = 0x5151;

// The host code a call throws as btraise_error (0 when it throws nothing);
// any other exception fails the test.
template <class F>
HostErrorCode thrownCode(F&& call) {
  try {
    call();
  } catch (const btraise_error& e) {
    EXPECT_EQ(e.errorId(), IDS_ErrBTRaise);
    EXPECT_EQ(e.contextId(), 0);
    return e.getErrorCode();
  }
  return 0;
}

inline bool sameWords(const KelObj& x, const KelObj& y) { return x.a == y.a && x.b == y.b; }

class ObjectsTest : public HostTest {
 protected:
  PDDoc* open(const std::string& bytes) {
    PDDoc* doc = host::docs::openBytes(bytes, "sample.pdf");
    EXPECT_NE(doc, nullptr);
    return doc;
  }
  PDDoc* scratch() { return host::docs::newScratch(); }
  CKelDoc kelDoc(PDDoc* doc) { return CKelDoc(host::docs::kelDoc(doc)); }
  CKelDict catalog(PDDoc* doc) { return CKelDict(kelDoc(doc).getRoot()); }
  // An entry of a dictionary, read through the framed view.
  static CKelObj at(const KelObj& dict, const char* key) { return CKelDict(dict).get(host::atom(key)); }
  static CKelObj item(const KelObj& array, int32_t i) { return CKelArray(array).get(i); }
  static BTAtom atom(const char* name) { return host::atom(name); }
};

}  // namespace qormtest
