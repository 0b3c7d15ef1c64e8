// The host's error codes: one range per host area, one meaning per code, a
// name for each.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "DocTestSupport.h"
#include "HostErrors.h"
#include "hft/BTExtra.h"
#include "hft/PDFEditRead.h"
#include "host/startup/StartupHost.h"

namespace {

using doctest::raiseOf;

struct Area {
  const char* prefix;
  HostErrorCode first;
  HostErrorCode last;
};
// The fixed codes are checked apart; every other name lies in its area's range.
const Area kAreas[] = {
    {"kKelErr", 0x40200001, 0x4020FFFF},   {"kPDErr", 0x40210001, 0x4021FFFF},
    {"kPDSErr", 0x40220001, 0x4023FFFF},   // reads 0x4022...., writes 0x4023....
    {"kBTTextErr", 0x40310001, 0x4031FFFF}, {"kPDEErr", 0x40320001, 0x4032FFFF},
    {"kWordErr", 0x40330001, 0x4033FFFF},   {"kFormsErr", 0x40340001, 0x4034FFFF},
    {"kScriptErr", 0x40340001, 0x4034FFFF},
    {"kHostErr", 0x60000001, 0x6000FFFF},
};
const HostErrorCode kFixed[] = {1, 2, 0x40000001, 0x40000003, 0x40110001};

struct Entry {
  const char* name;
  HostErrorCode code;
};
const Entry kList[] = {
#define ENTRY(name, value) {#name, value},
    QORM_HOST_ERRORS(ENTRY)
#undef ENTRY
};

bool isFixed(HostErrorCode c) {
  for (HostErrorCode f : kFixed)
    if (c == f) return true;
  return false;
}

TEST(HostErrors, EachAreaKeepsToItsOwnRangeAndEveryCodeHasOneName) {
  std::set<HostErrorCode> codes;
  std::set<std::string> names;
  for (const Entry& e : kList) {
    EXPECT_TRUE(codes.insert(e.code).second) << e.name << " shares its code";
    EXPECT_TRUE(names.insert(e.name).second) << e.name << " listed twice";
    ASSERT_NE(qormHostErrorName(e.code), nullptr) << e.name;
    EXPECT_STREQ(qormHostErrorName(e.code), e.name);
    if (isFixed(e.code)) continue;
    const Area* area = nullptr;
    for (const Area& a : kAreas)
      if (std::strncmp(e.name, a.prefix, std::strlen(a.prefix)) == 0) area = &a;
    ASSERT_NE(area, nullptr) << e.name << " belongs to no area";
    EXPECT_GE(e.code, area->first) << e.name;
    EXPECT_LE(e.code, area->last) << e.name;
  }
  for (HostErrorCode f : kFixed) EXPECT_EQ(codes.count(f), 1u) << std::hex << f;
  // The codes a client relies on keep their values.
  EXPECT_EQ(kHostErrStub, 1);
  EXPECT_EQ(kHostErrNoDictionary, 2);
  EXPECT_EQ(kHostErrGeneral, 0x40000001);
  EXPECT_EQ(kHostErrNullArgument, 0x40000003);
  EXPECT_EQ(kHostErrNoPage, 0x40110001);
  // No name for "no error", for a registered key's code, or for a stranger.
  EXPECT_EQ(qormHostErrorName(0), nullptr);
  EXPECT_EQ(qormHostErrorName(host::kFirstRegisteredErrorCode), nullptr);
  EXPECT_EQ(qormHostErrorName(0x40310004), nullptr);
  EXPECT_EQ(qormHostErrorName(-1), nullptr);
  for (const Area& a : kAreas) EXPECT_LT(a.last, host::kFirstRegisteredErrorCode);
}

class HostErrorsRaised : public doctest::DocTest {};

// The text layer and the content model once both raised 0x40310001 for a bad
// handle, so a caller could not tell which had refused.
TEST_F(HostErrorsRaised, TheTextLayerAndTheContentModelRaiseCodesOfTheirOwn) {
  HostErrorCode text = raiseOf([] { S(BTTextIsEmpty)(nullptr); });
  HostErrorCode content = raiseOf([] { S(PDEObjectGetType)(nullptr); });
  EXPECT_EQ(text, kBTTextErrBadText);
  EXPECT_EQ(content, kPDEErrBadHandle);
  EXPECT_NE(text, content);
  EXPECT_STREQ(qormHostErrorName(text), "kBTTextErrBadText");
  EXPECT_STREQ(qormHostErrorName(content), "kPDEErrBadHandle");
}

}  // namespace
