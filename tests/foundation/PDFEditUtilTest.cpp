// The framed content wrappers: arguments pass unchanged, raises become
// btraise_error with the frame stack balanced.
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "ObjectsTestSupport.h"
#include "foundation/CPDFEditUtil.h"
#include "host/content/ContentModel.h"

namespace {

// Shared between the fakes and the test. The fakes are plain functions placed in host slots and
// cannot capture anything, so they report through the one global rec.
struct Recorder {
  std::vector<uint64_t> args;
  // 0 lets the fake return normally; any other value is raised after the arguments are recorded.
  HostErrorCode raiseCode = 0;
};
Recorder rec;

// Puts any argument or result into one comparable 64-bit form. Signed values are sign-extended, so
// -7 matches uint64_t(-7), while an unsigned 0x80001234 keeps its value with the upper half zero.
template <class T>
uint64_t word(T v) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(v);
  } else {
    return static_cast<uint64_t>(static_cast<int64_t>(v));
  }
}

// A 16-bit result type keeps only the low half, 0x7AB5. Its top bit is clear, so word() gives the
// same value whether the type is signed or not.
template <class R>
R answer() {
  if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<R>(uintptr_t(0xABC0));
  } else {
    // wider than 16 bits: counts and types must arrive whole
    return static_cast<R>(0x12347AB5);
  }
}

template <class Sig>
struct Fake;
// Only pointer-to-function types match; the primary template has no body, so any other type fails
// to compile. Taking R and A from the slot's own type gives the fake the signature through which
// the wrapper calls it.
template <class R, class... A>
struct Fake<R (*)(A...)> {
  static R fn(A... a) {
    (rec.args.push_back(word(a)), ...);
    // Comes after the recording, and the raise leaves the function, so no result is produced on
    // this path.
    if (rec.raiseCode) host::raise(rec.raiseCode);
    if constexpr (!std::is_void_v<R>) return answer<R>();
  }
};

// One row ties a wrapper to the slot it must use: the fake goes into slot sel of the named table,
// call runs the wrapper, and args and result are what must be seen on either side.
struct WrapperCase {
  const char* name;
  const char* table;
  int sel;
  HostProc fake;
  std::function<uint64_t()> call;  // the wrapper's result as a word (0 for none)
  std::vector<uint64_t> args;
  uint64_t result;
};

// NAME##_t must be the pointer-to-function type of the slot. The cast only erases that type for
// storage in the table.
#define FAKE(NAME) reinterpret_cast<HostProc>(&Fake<NAME##_t>::fn)
#define P(n) reinterpret_cast<void*>(uintptr_t(n))

// Makes a handle out of a plain number. It must not be dereferenced, and the fakes only record it.
template <class T>
T* h(uintptr_t v) {
  return reinterpret_cast<T*>(v);
}

// Handles of different kinds get different numbers, so a swapped or dropped argument shows up in
// the recorded list. Lambdas that use the local pointers capture them by value, because they run
// after this function has returned.
std::vector<WrapperCase> cases() {
  KelObj* k1 = h<KelObj>(0x3001);
  KelObj* k2 = h<KelObj>(0x3002);
  BTFixedMatrix* m = h<BTFixedMatrix>(0x3003);
  uint16_t* fl = h<uint16_t>(0x3004);
  // The expected answers as words: R for pointers, N for results of full width, and N16 for 16-bit
  // ones, which is the low half of N.
  const uint64_t R = 0xABC0, N = 0x12347AB5, N16 = 0x7AB5;
  return {
      {"ContentCreate", "PDFEditWrite", 1, FAKE(PDEContentCreate), [] { return word(PDEContentCreate_THROW()); }, {}, R},
      {"ContentRemoveElem", "PDFEditWrite", 3, FAKE(PDEContentRemoveElem),
       [] { PDEContentRemoveElem_THROW(h<PDEContent>(0x11), -7); return uint64_t(0); }, {0x11, uint64_t(-7)}, 0},
      {"ContentAddElem", "PDFEditWrite", 4, FAKE(PDEContentAddElem),
       [] { PDEContentAddElem_THROW(h<PDEContent>(0x11), 3, h<PDEElement>(0x12)); return uint64_t(0); },
       {0x11, 3, 0x12}, 0},
      {"FormGetContent", "PDFEditWrite", 29, FAKE(PDEFormGetContent),
       [] { return word(PDEFormGetContent_THROW(h<PDEForm>(0x13))); }, {0x13}, R},
      {"AddTag", "PDFEditWrite", 39, FAKE(PDEAddTag),
       [] { PDEAddTag_THROW(h<PDEObject>(0x14), -2, 0x80001234u, P(0x15)); return uint64_t(0); },
       {0x14, uint64_t(-2), 0x80001234u, 0x15}, 0},
      {"GetTag", "PDFEditWrite", 40, FAKE(PDEGetTag),
       [] { return word(PDEGetTag_THROW(h<PDEObject>(0x14), 9, 77)); }, {0x14, 9, 77}, R},
      {"RemoveTag", "PDFEditWrite", 41, FAKE(PDERemoveTag),
       [] { PDERemoveTag_THROW(h<PDEObject>(0x14), 9, 77); return uint64_t(0); }, {0x14, 9, 77}, 0},
      {"ContainerCreate", "PDFEditWrite", 47, FAKE(PDEContainerCreate),
       [=] { return word(PDEContainerCreate_THROW(0x1234, k1, 1)); }, {0x1234, 0x3001, 1}, R},
      {"ContainerSetContent", "PDFEditWrite", 50, FAKE(PDEContainerSetContent),
       [] { PDEContainerSetContent_THROW(h<PDEContainer>(0x16), h<PDEContent>(0x17)); return uint64_t(0); },
       {0x16, 0x17}, 0},
      {"CreateFromKelObj", "PDFEditRead", 1, FAKE(PDEContentCreateFromKelObj),
       [=] { return word(PDEContentCreateFromKelObj_THROW(k1, k2)); }, {0x3001, 0x3002}, R},
      {"GetNumElems", "PDFEditRead", 4, FAKE(PDEContentGetNumElems),
       [] { return word(PDEContentGetNumElems_THROW(h<PDEContent>(0x11))); }, {0x11}, N},
      {"GetElem", "PDFEditRead", 5, FAKE(PDEContentGetElem),
       [] { return word(PDEContentGetElem_THROW(h<PDEContent>(0x11), 5)); }, {0x11, 5}, R},
      {"GetNumRuns", "PDFEditRead", 11, FAKE(PDETextGetNumRuns),
       [] { return word(PDETextGetNumRuns_THROW(h<PDEText>(0x18))); }, {0x18}, N},
      {"RunGetNumChars", "PDFEditRead", 14, FAKE(PDETextRunGetNumChars),
       [] { return word(PDETextRunGetNumChars_THROW(h<PDEText>(0x18), 2)); }, {0x18, 2}, N},
      {"GetFont", "PDFEditRead", 18, FAKE(PDETextGetFont),
       [] { return word(PDETextGetFont_THROW(h<PDEText>(0x18), 2, 6)); }, {0x18, 2, 6}, R},
      {"GetTextMatrix", "PDFEditRead", 19, FAKE(PDETextGetTextMatrix),
       [=] { PDETextGetTextMatrix_THROW(h<PDEText>(0x18), 1, 3, m); return uint64_t(0); }, {0x18, 1, 3, 0x3003}, 0},
      {"FormGetKelObj", "PDFEditRead", 37, FAKE(PDEFormGetKelObj),
       [=] { PDEFormGetKelObj_THROW(h<PDEForm>(0x13), k1); return uint64_t(0); }, {0x13, 0x3001}, 0},
      {"GetType", "PDFEditRead", 50, FAKE(PDEObjectGetType),
       [] { return word(PDEObjectGetType_THROW(h<PDEObject>(0x14))); }, {0x14}, N},
      {"Acquire", "PDFEditRead", 51, FAKE(PDEAcquire),
       [] { PDEAcquire_THROW(h<PDEObject>(0x14)); return uint64_t(0); }, {0x14}, 0},
      {"Release", "PDFEditRead", 52, FAKE(PDERelease),
       [] { PDERelease_THROW(h<PDEObject>(0x14)); return uint64_t(0); }, {0x14}, 0},
      {"PlaceGetMCTag", "PDFEditRead", 58, FAKE(PDEPlaceGetMCTag),
       [] { return word(PDEPlaceGetMCTag_THROW(h<PDEPlace>(0x19))); }, {0x19}, N16},
      {"PlaceGetDict", "PDFEditRead", 59, FAKE(PDEPlaceGetDict),
       [=] { return word(PDEPlaceGetDict_THROW(h<PDEPlace>(0x19), k1, fl)); }, {0x19, 0x3001, 0x3004}, N16},
      {"ContainerGetMCTag", "PDFEditRead", 60, FAKE(PDEContainerGetMCTag),
       [] { return word(PDEContainerGetMCTag_THROW(h<PDEContainer>(0x16))); }, {0x16}, N16},
      {"ContainerGetDict", "PDFEditRead", 61, FAKE(PDEContainerGetDict),
       [=] { return word(PDEContainerGetDict_THROW(h<PDEContainer>(0x16), k1, nullptr)); }, {0x16, 0x3001, 0}, N16},
      {"ContainerGetContent", "PDFEditRead", 62, FAKE(PDEContainerGetContent),
       [] { return word(PDEContainerGetContent_THROW(h<PDEContainer>(0x16))); }, {0x16}, R},
      {"GetNumBytes", "PDFEditRead", 71, FAKE(PDETextGetNumBytes),
       [] { return word(PDETextGetNumBytes_THROW(h<PDEText>(0x18), 1, 4)); }, {0x18, 1, 4}, N},
      {"GetItem", "PDFEditRead", 130, FAKE(PDETextGetItem),
       [] { return word(PDETextGetItem_THROW(h<PDEText>(0x18), 8)); }, {0x18, 8}, R},
  };
}

class PDFEditWrappers : public qormtest::HostTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(PDFEditWrappers, PassArgumentsAndTurnRaisesIntoErrors) {
  // Must be a copy: cases() returns a temporary vector that is gone at the end of this statement,
  // and a reference to its element would dangle.
  const WrapperCase c = cases()[GetParam()];
  SCOPED_TRACE(c.name);
  host::setSlotProc(c.table, c.sel, c.fake);
  const int depth = host::frameDepth();
  // Clears the arguments and the raise code, so the comparison below sees this call alone.
  rec = Recorder{};
  EXPECT_EQ(c.call(), c.result);
  EXPECT_EQ(rec.args, c.args);
  rec = Recorder{};
  rec.raiseCode = 0x4711;
  // The second run repeats the same call with the fake raising. thrownCode also checks the error
  // and context ids, and the depth check after it shows that the wrapper popped its frame on the
  // way out.
  EXPECT_EQ(qormtest::thrownCode([&] { c.call(); }), 0x4711);
  EXPECT_EQ(host::frameDepth(), depth);
  // rec outlives the test, so the raise code is cleared for whoever uses a fake next.
  rec = Recorder{};
}

// The end is exclusive, so 27 runs rows 0 to 26 and must equal the number of rows in cases(). A
// row added without raising it would not run, and a larger number would index past the vector.
INSTANTIATE_TEST_SUITE_P(All, PDFEditWrappers, ::testing::Range<size_t>(0, 27));

class PDFEditWithHost : public qormtest::ObjectsTest {};

TEST_F(PDFEditWithHost, ContainerDictWithoutInlineFlag) {
  host::testpdf::TestPdfBuilder b;
  // Two empty marked-content sections: the first finds its dictionary by the name p0 in the page's
  // Properties resource, the second writes it inline. The different MCID values, 4 and 5, tell
  // them apart.
  b.addPage("/Resources << /Properties << /p0 << /MCID 4 >> >> >>", "/P /p0 BDC EMC /Q << /MCID 5 >> BDC EMC");
  PDDoc* doc = open(b.bytes());
  PDPage* page = host::docs::acquirePage(doc, 0);
  QPDFObjectHandle pd = host::docs::pageDict(page);
  KelObj a = host::docs::toKel(doc, pd);
  KelObj r = host::docs::toKel(doc, host::docs::effectiveResources(doc, pd));
  host::docs::releasePage(page);
  // Taken before the content is created, so the last count shows whether the release gave
  // everything back.
  const long live = host::content::liveContentObjects();
  PDEContent* c = PDEContentCreateFromKelObj_THROW(&a, &r);
  // An assertion, because the next lines fetch elements 0 and 1 and go on to use them.
  ASSERT_EQ(PDEContentGetNumElems_THROW(c), 2);
  auto* k0 = static_cast<PDEContainer*>(PDEContentGetElem_THROW(c, 0));
  auto* k1 = static_cast<PDEContainer*>(PDEContentGetElem_THROW(c, 1));
  EXPECT_EQ(PDEObjectGetType_THROW(k0), kPDEContainer);
  EXPECT_STREQ(host::atomName(PDEContainerGetMCTag_THROW(k0)), "P");
  KelObj d{};
  // The flag pointer may be null when the caller does not care where the dictionary came from; the
  // call still reports 1 and fills in d.
  EXPECT_EQ(PDEContainerGetDict_THROW(k0, &d, nullptr), 1);
  EXPECT_EQ(CKelInteger(at(d, "MCID")).value(), 4);
  uint16_t inl = 0;
  // For the second section the flag must be set to 1, since its dictionary stands in the content
  // stream itself. Starting inl at 0 shows that the call wrote it.
  EXPECT_EQ(PDEContainerGetDict_THROW(k1, &d, &inl), 1);
  EXPECT_EQ(inl, 1);
  // Nothing stands between BDC and EMC, yet the container still yields a content object, with no
  // elements in it.
  EXPECT_EQ(PDEContentGetNumElems_THROW(PDEContainerGetContent_THROW(k1)), 0);
  // a stale handle gives the host's code
  PDERelease_THROW(c);
  EXPECT_EQ(qormtest::thrownCode([&] { PDEContentGetNumElems_THROW(c); }), kPDEErrBadHandle);
  // k0, k1 and the nested content were not released separately; the count must still fall back to
  // the baseline once c is released.
  EXPECT_EQ(host::content::liveContentObjects(), live);
  host::docs::close(doc);
}

}  // namespace
