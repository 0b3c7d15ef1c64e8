// The object layer: types, canonical values, scratch documents, writes,
// strings and read streams.
#include <cstring>
#include <functional>
#include <vector>

#include "DocTestSupport.h"

using namespace doctest;
using host::docs::kNullObj;

namespace {

// Adds nothing to DocTest but the suite's name. The tests call slots through S, wrap calls
// expected to answer in must, and use raiseOf for the error code of a call, which is 0 when
// nothing was raised.
class DocObjects : public DocTest {};

TEST_F(DocObjects, TypesOfEveryKind) {
  PDDoc* d = open(host::testpdf::plainSample());
  KelObj cat = root(d);
  KelDoc* kd = S(PDDocGetKelDoc)(d);
  // Pairs a value with the type code it must report. Fixed numbers have 16 fraction bits, so
  // 0x18000 is 1.5. The null object and an absent key both answer the null type and do not raise.
  struct Case {
    KelObj obj;
    int32_t type;
  } cases[] = {
      {kNullObj, kKelNullType},
      {must<KelObj>([&] { return S(KelNewInteger)(kd, false, 7); }), kKelIntegerType},
      {must<KelObj>([&] { return S(KelNewFixed)(kd, false, 0x18000); }), kKelFixedType},
      {must<KelObj>([&] { return S(KelNewBoolean)(kd, true, true); }), kKelBooleanType},
      {get(cat, "Type"), kKelNameType},
      {get(cat, "NulString"), kKelStringType},
      {cat, kKelDictType},
      {must<KelObj>([&] { return S(KelNewArray)(kd, false, 2); }), kKelArrayType},
      {get(cat, "PlainText"), kKelStreamType},
      {get(cat, "NoSuchKey"), kKelNullType},
  };
  for (const Case& c : cases) EXPECT_EQ(type(c.obj), c.type);
  EXPECT_EQ(S(KelNewNull)(), kNullObj);
  // The catalog is an object of its own in the file, while the name under its Type key is stored
  // directly inside it.
  EXPECT_EQ(must<uint16_t>([&] { return S(KelObjIsIndirect)(cat); }), 1);
  EXPECT_EQ(must<uint16_t>([&] { return S(KelObjIsIndirect)(get(cat, "Type")); }), 0);
}

TEST_F(DocObjects, OneObjectGivesOneValueByEveryRoad) {
  PDDoc* d = open(host::testpdf::taggedSample());
  KelObj cat = root(d);
  // A direct array has no object number to be recognised by, yet two lookups must give the same
  // value. Code that compares or stores values, such as the set of visited elements in a tree
  // walk, depends on this.
  KelObj viaCatalog = get(get(cat, "Pages"), "Kids");
  EXPECT_EQ(viaCatalog, get(get(cat, "Pages"), "Kids"));  // a direct array, twice
  PDPage* page = must<PDPage*>([&] { return S(PDDocAcquirePage)(d, 0); });
  KelObj pageDict = must<KelObj>([&] { return S(PDPageGetKelObj)(page); });
  // The dictionary value is still used after the release: it does not depend on the page being
  // held.
  S(PDPageRelease)(page);
  KelObj element = at(get(at(get(get(cat, "StructTreeRoot"), "K"), 0), "K"), 0);  // Document, then its first P
  // The same page dictionary, once reached through the page and once through the structure
  // element's Pg entry.
  EXPECT_EQ(get(element, "Pg"), pageDict);
  KelObj annot = at(get(pageDict, "Annots"), 0);
  // The third kid of the Document element is the link. Its second kid is an object reference,
  // whose Obj entry must lead to the very annotation found through the page.
  KelObj link = at(get(at(get(get(cat, "StructTreeRoot"), "K"), 0), "K"), 2);
  KelObj objr = at(get(link, "K"), 1);
  EXPECT_EQ(get(objr, "Obj"), annot);
  EXPECT_EQ(at(get(link, "K"), 1), objr);  // a direct dictionary inside an array, twice
  // An annotation is handed to the slot as a plain object value and comes back unchanged, so the
  // two forms are interchangeable.
  EXPECT_EQ(must<KelObj>([&] { return S(PDAnnotGetKelObj)(annot); }), annot);
  // The null object is all zero, so zero-filled memory holds it.
  EXPECT_EQ(get(cat, "Absent").a, 0u);
  EXPECT_EQ(get(cat, "Absent").b, 0u);
}

TEST_F(DocObjects, EqualityIsIdentityForContainersAndValueForScalars) {
  PDDoc* d = open(host::testpdf::plainSample());
  PDDoc* s = host::docs::newScratch();
  KelDoc* kd = S(PDDocGetKelDoc)(d);
  KelDoc* ks = S(PDDocGetKelDoc)(s);
  // KelObjEqual compares what the values stand for, whereas == on KelObj compares the handles
  // themselves. The expectations below show where the two differ.
  auto eq = [&](KelObj a, KelObj b) { return must<uint16_t>([&] { return S(KelObjEqual)(a, b); }); };
  KelObj i1 = must<KelObj>([&] { return S(KelNewInteger)(kd, false, 5); });
  KelObj i2 = must<KelObj>([&] { return S(KelNewInteger)(ks, false, 5); });
  KelObj n1 = must<KelObj>([&] { return S(KelNewName)(kd, false, A("Foo")); });
  KelObj n2 = must<KelObj>([&] { return S(KelNewName)(ks, true, A("Foo")); });
  KelObj d1 = must<KelObj>([&] { return S(KelNewDict)(kd, false, 0); });
  KelObj d2 = must<KelObj>([&] { return S(KelNewDict)(kd, false, 0); });
  // Two handles from two documents, so they differ, although the next line finds the integers
  // equal.
  EXPECT_NE(i1, i2);
  EXPECT_EQ(eq(i1, i2), 1);
  // Neither the document nor the direct or indirect flag matters for a name.
  EXPECT_EQ(eq(n1, n2), 1);
  // Both dictionaries are empty, yet equal content does not make two containers equal.
  EXPECT_EQ(eq(d1, d2), 0);
  EXPECT_EQ(eq(d1, d1), 1);
  EXPECT_EQ(eq(kNullObj, kNullObj), 1);
  // Values of different types are simply unequal; no error is raised.
  EXPECT_EQ(eq(i1, n1), 0);
}

TEST_F(DocObjects, DictionaryOperations) {
  PDDoc* s = host::docs::newScratch();
  KelDoc* ks = S(PDDocGetKelDoc)(s);
  KelObj dict = must<KelObj>([&] { return S(KelNewDict)(ks, true, 2); });
  KelObj seven = must<KelObj>([&] { return S(KelNewInteger)(ks, false, 7); });
  EXPECT_EQ(raiseOf([&] { S(KelDictPut)(dict, A("N"), seven); }), 0);
  EXPECT_EQ(must<uint16_t>([&] { return S(KelDictKnown)(dict, A("N")); }), 1);
  EXPECT_EQ(must<uint16_t>([&] { return S(KelDictKnown)(dict, A("M")); }), 0);
  // Within one document a direct value is stored as it is and keeps its handle.
  // WritesAcrossDocuments shows the other case, where a copy is made.
  EXPECT_EQ(get(dict, "N"), seven);
  EXPECT_EQ(must<int32_t>([&] { return S(KelIntegerValue)(get(dict, "N")); }), 7);
  EXPECT_EQ(type(get(dict, "M")), kKelNullType);
  EXPECT_EQ(raiseOf([&] { S(KelDictRemove)(dict, A("N")); }), 0);
  EXPECT_EQ(must<uint16_t>([&] { return S(KelDictKnown)(dict, A("N")); }), 0);
  // A write marks the document as modified, and removing the entry again does not clear the mark.
  EXPECT_NE(host::docs::flags(s) & kPDDocModified, 0u);
  // Wrong types raise; an array is no dictionary.
  KelObj arr = must<KelObj>([&] { return S(KelNewArray)(ks, false, 0); });
  EXPECT_EQ(raiseOf([&] { S(KelDictGet)(arr, A("N")); }), kKelErrBadType);
  EXPECT_EQ(raiseOf([&] { S(KelDictKnown)(seven, A("N")); }), kKelErrBadType);
  // The null object has no document behind it, so it is reported as stale and not as a wrong type.
  EXPECT_EQ(raiseOf([&] { S(KelDictPut)(kNullObj, A("N"), seven); }), kKelErrStale);
}

TEST_F(DocObjects, EnumerationVisitsEntriesAndPassesARaiseOn) {
  PDDoc* d = open(host::testpdf::plainSample());
  KelObj dict = get(root(d), "NotAnnot");
  struct Seen {
    std::vector<std::string> keys;
    // Higher than the number of entries in the dictionary, so the first run is not stopped by the
    // procedure.
    int stopAfter = 100;
  } seen;
  // Passed as a plain function pointer, so the lambda cannot capture and its state travels through
  // data. It answers false once stopAfter keys are recorded: with stopAfter 1, the first key makes
  // 1 < 1 false and the enumeration ends.
  auto proc = [](KelObj key, KelObj, void* data) -> bool {
    auto* s = static_cast<Seen*>(data);
    s->keys.push_back(nameOf(S(KelNameValue)(key)));
    return static_cast<int>(s->keys.size()) < s->stopAfter;
  };
  EXPECT_EQ(must<uint16_t>([&] { return S(KelObjEnum)(dict, proc, &seen); }), 1);
  // The order is part of the expectation: Bar comes before Foo.
  EXPECT_EQ(seen.keys, (std::vector<std::string>{"Bar", "Foo"}));
  // The reset also puts stopAfter back to 100, so the new limit has to be set after it.
  seen = Seen{};
  seen.stopAfter = 1;
  // 0 tells the caller that the procedure stopped the enumeration; a complete run answers 1.
  EXPECT_EQ(must<uint16_t>([&] { return S(KelObjEnum)(dict, proc, &seen); }), 0);
  EXPECT_EQ(seen.keys.size(), 1u);
  // A raise inside the procedure reaches the caller's frame with its code.
  auto raising = [](KelObj, KelObj, void*) -> bool {
    // Entry 1 of the Core table raises the given code. The table holds untyped entries, hence the
    // cast to the real signature.
    reinterpret_cast<void (*)(HostErrorCode)>(host::table("Core")[1])(0x40000001);
    return true;
  };
  int depth = host::frameDepth();
  EXPECT_EQ(raiseOf([&] { S(KelObjEnum)(dict, raising, nullptr); }), 0x40000001);
  // The enumeration must not leave an error frame of its own behind when a raise passes through
  // it.
  EXPECT_EQ(host::frameDepth(), depth);
}

TEST_F(DocObjects, WritesAcrossDocuments) {
  PDDoc* client = open(host::testpdf::plainSample());
  PDDoc* scratch = host::docs::newScratch();
  KelDoc* ks = S(PDDocGetKelDoc)(scratch);
  KelObj target = get(root(client), "NotAnnot");
  KelObj direct = must<KelObj>([&] { return S(KelNewInteger)(ks, false, 42); });
  KelObj indirect = must<KelObj>([&] { return S(KelNewDict)(ks, true, 0); });
  // A direct value has no identity outside its container, so it can be copied into another
  // document.
  EXPECT_EQ(raiseOf([&] { S(KelDictPut)(target, A("MCID"), direct); }), 0);
  KelObj copied = get(target, "MCID");
  EXPECT_NE(copied, direct);  // a copy, held by the client document
  EXPECT_EQ(must<int32_t>([&] { return S(KelIntegerValue)(copied); }), 42);
  // The copy belongs to the document that was written to, not to the one the value came from.
  EXPECT_EQ(must<KelDoc*>([&] { return S(KelObjGetDoc)(copied); }), S(PDDocGetKelDoc)(client));
  // An indirect object belongs to its own document and is refused instead of copied.
  EXPECT_EQ(raiseOf([&] { S(KelDictPut)(target, A("X"), indirect); }), kKelErrForeign);
}

TEST_F(DocObjects, ArrayOperations) {
  PDDoc* s = host::docs::newScratch();
  KelDoc* ks = S(PDDocGetKelDoc)(s);
  KelObj arr = must<KelObj>([&] { return S(KelNewArray)(ks, false, 0); });
  auto num = [&](int v) { return must<KelObj>([&] { return S(KelNewInteger)(ks, false, v); }); };
  // Reads the whole array back through the slots, so each check covers the length as well as the
  // elements.
  auto values = [&] {
    std::vector<int> out;
    int n = must<int32_t>([&] { return S(KelArrayLength)(arr); });
    for (int i = 0; i < n; ++i) out.push_back(must<int32_t>([&] { return S(KelIntegerValue)(at(arr, i)); }));
    return out;
  };
  // An index equal to the length appends, and a smaller one moves the later elements up: the three
  // calls give 1, then 1 3, then 1 2 3.
  EXPECT_EQ(raiseOf([&] { S(KelArrayInsert)(arr, 0, num(1)); }), 0);
  EXPECT_EQ(raiseOf([&] { S(KelArrayInsert)(arr, 1, num(3)); }), 0);
  EXPECT_EQ(raiseOf([&] { S(KelArrayInsert)(arr, 1, num(2)); }), 0);
  EXPECT_EQ(values(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(raiseOf([&] { S(KelArrayPut)(arr, 0, num(9)); }), 0);
  // After the put the array is 9 2 3. Removal goes by equality, since num(2) makes a new object,
  // and leaves 9 3. Removing index 1 then leaves 9.
  EXPECT_EQ(raiseOf([&] { S(KelArrayRemove)(arr, num(2)); }), 0);
  EXPECT_EQ(raiseOf([&] { S(KelArrayRemoveAt)(arr, 1); }), 0);
  EXPECT_EQ(values(), (std::vector<int>{9}));
  // Reading outside the array gives the null object on either side, while the writes below raise a
  // range error.
  EXPECT_EQ(type(at(arr, -1)), kKelNullType);
  EXPECT_EQ(type(at(arr, 1)), kKelNullType);
  // A put replaces an existing element and does not grow the array: index 5 is past the single
  // element left.
  EXPECT_EQ(raiseOf([&] { S(KelArrayPut)(arr, 5, num(1)); }), kKelErrRange);
  EXPECT_EQ(raiseOf([&] { S(KelArrayInsert)(arr, -1, num(1)); }), kKelErrRange);
  EXPECT_EQ(raiseOf([&] { S(KelArrayLength)(num(1)); }), kKelErrBadType);
}

TEST_F(DocObjects, ScalarValues) {
  PDDoc* s = host::docs::newScratch();
  KelDoc* ks = S(PDDocGetKelDoc)(s);
  KelObj half = must<KelObj>([&] { return S(KelNewFixed)(ks, false, 0x8000); });
  KelObj three = must<KelObj>([&] { return S(KelNewInteger)(ks, false, 3); });
  KelObj huge = must<KelObj>([&] { return S(KelNewInteger)(ks, false, 100000); });
  KelObj yes = must<KelObj>([&] { return S(KelNewBoolean)(ks, false, true); });
  EXPECT_EQ(must<BTFixed>([&] { return S(KelFixedValue)(half); }), 0x8000);
  EXPECT_EQ(must<BTFixed>([&] { return S(KelFixedValue)(three); }), 3 * 0x10000);
  // 100000 times 0x10000 is 6553600000, more than 32 bits can hold, so the result is held at the
  // largest fixed number and does not wrap round.
  EXPECT_EQ(must<BTFixed>([&] { return S(KelFixedValue)(huge); }), 0x7FFFFFFF);
  // 0x8000 is one half, and its integer value loses the fraction.
  EXPECT_EQ(must<int32_t>([&] { return S(KelIntegerValue)(half); }), 0);
  EXPECT_EQ(S(KelBooleanValue)(yes), 1);
  EXPECT_EQ(S(KelBooleanValue)(three), 0);  // bare, never raises
  // Integers and fixed numbers convert into each other, but a boolean is not taken for a number.
  EXPECT_EQ(raiseOf([&] { S(KelIntegerValue)(yes); }), kKelErrBadType);
  EXPECT_EQ(raiseOf([&] { S(KelNameValue)(three); }), kKelErrBadType);
  // Characters outside ASCII have to survive the way into a name object and back to the same atom.
  KelObj name = must<KelObj>([&] { return S(KelNewName)(ks, false, A("Héllo wörld")); });
  EXPECT_EQ(must<BTAtom>([&] { return S(KelNameValue)(name); }), A("Héllo wörld"));
}

TEST_F(DocObjects, StringsKeepTheirBytes) {
  PDDoc* d = open(host::testpdf::plainSample());
  KelObj nul = get(root(d), "NulString");
  // Starts at an impossible length, so that a slot which failed to set it would be noticed.
  long len = -1;
  const char* bytes = must<const char*>([&] { return S(KelStringValue)(nul, &len); });
  ASSERT_EQ(len, 3);
  // The count is passed because the string holds a zero byte: without it the comparison would stop
  // after "a".
  EXPECT_EQ(std::string(bytes, 3), std::string("a\0b", 3));
  // The length pointer may be null. Comparing the pointers themselves shows that the bytes were
  // not moved or copied between the calls.
  EXPECT_EQ(must<const char*>([&] { return S(KelStringValue)(nul, nullptr); }), bytes);  // borrowed, stable
  long before = host::liveBlocks();
  char* copy = must<char*>([&] { return S(KelStringCopy)(nul, &len); });
  // The copy is one new host block owned by the caller, who has to return it with host::free, as
  // below.
  EXPECT_EQ(host::liveBlocks(), before + 1);
  EXPECT_EQ(std::string(copy, 3), std::string("a\0b", 3));
  host::free(copy);
  KelDoc* kd = S(PDDocGetKelDoc)(d);
  // The length, not a terminator, decides what is stored, so the zero byte at the end is kept as
  // the fourth byte.
  KelObj made = must<KelObj>([&] { return S(KelNewString)(kd, false, "x\0y\0", 4); });
  EXPECT_EQ(std::string(must<const char*>([&] { return S(KelStringValue)(made, &len); }), 4), std::string("x\0y\0", 4));
  EXPECT_EQ(raiseOf([&] { S(KelStringValue)(root(d), &len); }), kKelErrBadType);
}

// Reads until the stream answers 0, since a short read does not mean the end. With an item size of
// 1 the answer is also the number of bytes. If reads is given, it records each answer, including
// the final 0.
std::string readAll(HostStream* stm, int chunk, std::vector<int32_t>* reads) {
  std::string out;
  std::vector<char> buf(static_cast<size_t>(chunk));
  for (;;) {
    int32_t n = must<int32_t>([&] { return S(VSStmRead)(buf.data(), 1, chunk, stm); });
    if (reads) reads->push_back(n);
    if (n == 0) break;
    out.append(buf.data(), static_cast<size_t>(n));
  }
  return out;
}

TEST_F(DocObjects, StreamsReadDecodedDataInShortReads) {
  PDDoc* d = open(host::testpdf::plainSample());
  KelObj plain = get(root(d), "PlainText");
  // Mode 2 asks for the decoded data. The stream is stored with FlateDecode, and the text checked
  // below is the plain one.
  HostStream* stm = must<HostStream*>([&] { return S(KelStreamOpen)(plain, 2); });
  EXPECT_EQ(host::docs::openStreams(), 1);
  std::vector<int32_t> reads;
  std::string text = readAll(stm, 1026, &reads);
  EXPECT_EQ(text.size(), 3000u);
  EXPECT_EQ(text.substr(0, 5), "abcde");
  EXPECT_GT(reads.size(), 3u);  // never more than a short chunk at once
  EXPECT_EQ(raiseOf([&] { S(VSStmClose)(stm); }), 0);
  // Closing takes the stream off the host's count, and the next line shows that the closed handle
  // is then refused.
  EXPECT_EQ(host::docs::openStreams(), 0);
  EXPECT_EQ(raiseOf([&] { S(VSStmClose)(stm); }), host::kHostErrBadArgument);  // closed once only
  KelObj dict = must<KelObj>([&] { return S(KelStreamDict)(plain); });
  EXPECT_EQ(type(dict), kKelDictType);
  // A stream can be asked for the keys of its dictionary directly, without going through
  // KelStreamDict.
  EXPECT_EQ(must<BTAtom>([&] { return S(KelNameValue)(get(plain, "Filter")); }), A("FlateDecode"));
  // The reverse does not hold: the stream's dictionary alone cannot be opened for reading.
  EXPECT_EQ(raiseOf([&] { S(KelStreamOpen)(dict, 2); }), kKelErrBadType);
}

TEST_F(DocObjects, DecodedStreamsStopAtTheLimit) {
  EXPECT_EQ(host::docs::decodedStreamLimit(), host::docs::kDecodedStreamLimit);
  host::testpdf::TestPdfBuilder b;
  b.addPage();
  // The two runs lie on either side of the limit set below: 4096 bytes are allowed, 4097 are one
  // too many.
  const int fits = b.addFlateRun("", 4096, 'a');
  const int over = b.addFlateRun("", 4097, 'a');
  b.catalogEntries("/Fits " + b.ref(fits) + " /Over " + b.ref(over));
  PDDoc* d = open(b.bytes());
  host::docs::setDecodedStreamLimit(4096);
  HostStream* stm = must<HostStream*>([&] { return S(KelStreamOpen)(get(root(d), "Fits"), 2); });
  EXPECT_EQ(readAll(stm, 1026, nullptr), std::string(4096, 'a'));
  EXPECT_EQ(raiseOf([&] { S(VSStmClose)(stm); }), 0);
  // The limit is enforced when the stream is opened, so a caller does not receive a cut-off part
  // of the data first. The next line shows that the failed opening leaves no stream behind.
  EXPECT_EQ(raiseOf([&] { S(KelStreamOpen)(get(root(d), "Over"), 2); }), kKelErrDamaged);
  EXPECT_EQ(host::docs::openStreams(), 0);
  // the raw data are not bounded by it
  stm = must<HostStream*>([&] { return S(KelStreamOpen)(get(root(d), "Over"), 0); });
  EXPECT_EQ(raiseOf([&] { S(VSStmClose)(stm); }), 0);
  // The limit is host-wide state, and a reset puts the default back so that one test's small limit
  // does not reach the next.
  host::reset();
  EXPECT_EQ(host::docs::decodedStreamLimit(), host::docs::kDecodedStreamLimit);
}

TEST_F(DocObjects, MemoryStreamsReadTheCallersBuffer) {
  char data[] = "0123456789";
  // The length is 10 and leaves out the terminating zero of the array.
  HostStream* stm = must<HostStream*>([&] { return S(VSStmOpenMemory)(data, 10); });
  char buf[4];
  // Two items of two bytes each: the answer counts items, not bytes, while four bytes are written
  // to buf.
  EXPECT_EQ(must<int32_t>([&] { return S(VSStmRead)(buf, 2, 2, stm); }), 2);
  EXPECT_EQ(std::string(buf, 4), "0123");
  // Index 4 is the next byte to be read, so the change shows up in the following read. The caller
  // therefore has to keep the buffer alive and unchanged while the stream is open.
  data[4] = 'X';  // no copy was made
  EXPECT_EQ(must<int32_t>([&] { return S(VSStmRead)(buf, 1, 4, stm); }), 4);
  EXPECT_EQ(std::string(buf, 4), "X567");
  EXPECT_EQ(must<int32_t>([&] { return S(VSStmRead)(buf, 4, 1, stm); }), 0);  // 2 bytes left: no whole item
  // The read before asked for one item of four bytes and used up the two that were left, although
  // it answered 0. Nothing remains here, even for single bytes.
  EXPECT_EQ(must<int32_t>([&] { return S(VSStmRead)(buf, 1, 4, stm); }), 0);
  S(VSStmClose)(stm);
}

TEST_F(DocObjects, ScratchDocumentsAndStaleValues) {
  PDDoc* s = must<PDDoc*>([&] { return S(PDDocCreate)(); });
  KelDoc* ks = S(PDDocGetKelDoc)(s);
  // The two handles name the same document, and each can be obtained from the other.
  EXPECT_EQ(must<PDDoc*>([&] { return S(PDDocFromKelDoc)(ks); }), s);
  KelObj cat = must<KelObj>([&] { return S(KelDocGetRoot)(ks); });
  // A new document already has a page tree, with no pages in it.
  EXPECT_EQ(type(get(cat, "Pages")), kKelDictType);
  EXPECT_EQ(must<int32_t>([&] { return S(PDDocGetNumPages)(s); }), 0);
  KelObj elem = must<KelObj>([&] { return S(KelNewDict)(ks, true, 1); });
  EXPECT_EQ(raiseOf([&] { S(PDDocClose)(s); }), 0);
  EXPECT_EQ(host::docs::scratchCloses(), 1);
  // Every use of a value of the closed document raises, and never crashes.
  EXPECT_EQ(raiseOf([&] { S(KelObjGetType)(elem); }), kKelErrStale);
  EXPECT_EQ(raiseOf([&] { S(KelDictGet)(elem, A("S")); }), kKelErrStale);
  // Each layer reports a closed document with a code of its own: kKelErrNoDoc from the object
  // layer, kPDErrBadDoc from the document layer.
  EXPECT_EQ(raiseOf([&] { S(KelDocGetRoot)(ks); }), kKelErrNoDoc);
  EXPECT_EQ(raiseOf([&] { S(PDDocGetNumPages)(s); }), kPDErrBadDoc);
  // Only the value with both halves zero is the null object. Here the second half is set, so the
  // value counts as stale instead of null.
  EXPECT_EQ(raiseOf([&] { S(KelObjGetType)(KelObj{0, 5}); }), kKelErrStale);
  // New documents never take an old serial.
  PDDoc* again = host::docs::newScratch();
  // The pointers are only compared; the closed document is not used again.
  EXPECT_NE(again, s);
}

TEST_F(DocObjects, EverySlotRefusesAStaleValue) {
  PDDoc* s = host::docs::newScratch();
  KelDoc* ks = S(PDDocGetKelDoc)(s);
  KelObj v = must<KelObj>([&] { return S(KelNewDict)(ks, true, 0); });
  // From here on v refers to a closed document, which is what each call below must notice.
  host::docs::close(s);
  // Real places for the results, so that the calls are not refused for a null pointer before the
  // value is looked at.
  BTFixedRect r{};
  KelObj out{};
  // The name gives table and slot for the failure message. The calls are wrapped in functions so
  // that each one runs inside its own raiseOf. A number tree is built from the two halves of the
  // stale value, because it carries the same pair.
  std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"Kel 1", [&] { S(KelObjEqual)(v, kNullObj); }},
      {"Kel 2", [&] { S(KelObjGetType)(v); }},
      {"Kel 4", [&] { S(KelObjEnum)(v, [](KelObj, KelObj, void*) { return true; }, nullptr); }},
      {"Kel 5", [&] { S(KelObjGetDoc)(v); }},
      {"Kel 16", [&] { S(KelIntegerValue)(v); }},
      {"Kel 20", [&] { S(KelStringValue)(v, nullptr); }},
      {"Kel 21", [&] { S(KelDictGet)(v, A("K")); }},
      {"Kel 22", [&] { S(KelDictPut)(v, A("K"), kNullObj); }},
      {"Kel 24", [&] { S(KelDictKnown)(v, A("K")); }},
      {"Kel 25", [&] { S(KelArrayGet)(v, 0); }},
      {"Kel 29", [&] { S(KelArrayLength)(v); }},
      {"Kel 32", [&] { S(KelStreamOpen)(v, 2); }},
      {"Kel 57", [&] { S(KelStringCopy)(v, nullptr); }},
      {"PDModel 17", [&] { S(PDAnnotGetRect)(v, &r); }},
      {"PDModel 141", [&] { S(PDPageNumFromKelObj)(v); }},
      {"PDModel 318", [&] { S(PDNumTreeFromKelObj)(v); }},
      {"PDModel 353", [&] { S(PDNumTreeIsValid)(PDNumTree{v.a, v.b}); }},
      {"PDSRead 7", [&] { S(PDSElementGetType)(v); }},
      {"PDSRead 16", [&] { S(PDSElementGetNumKids)(v); }},
      {"PDSRead 20", [&] { S(PDSElementGetStructTreeRoot)(v, &out); }},
      {"PDSRead 23", [&] { S(PDSOBJGetParent)(v, &out); }},
      {"PDSWrite 33", [&] { S(PDSRoleMapMap)(v, A("A"), A("B")); }},
  };
  for (auto& [name, call] : calls) EXPECT_EQ(raiseOf([&] { call(); }), kKelErrStale) << name;
}

TEST_F(DocObjects, EndOfFileMarksLastFirst) {
  std::string one = host::testpdf::plainSample();
  // An incremental update: a second revision appended to the first.
  std::string two = one + "trailer\n<< /Size 1 >>\n%%EOF\n";
  PDDoc* d = open(two);
  // Collects the reported positions in the order of the calls, which is itself under test.
  std::vector<int32_t> marks;
  auto proc = [](int32_t pos, void* data) -> bool {
    static_cast<std::vector<int32_t>*>(data)->push_back(pos);
    return true;
  };
  EXPECT_EQ(raiseOf([&] { S(KelDocEnumEOFs)(S(PDDocGetKelDoc)(d), proc, &marks); }), 0);
  ASSERT_EQ(marks.size(), 2u);
  // The appended mark is reported first, since it lies further into the file.
  EXPECT_GT(marks[0], marks[1]);
  // The first revision is an unchanged prefix of the longer file, so the position found in it
  // holds for both.
  EXPECT_EQ(static_cast<size_t>(marks[1]), one.rfind("%%EOF"));
}

// Revert leaves the value as it is, refuses a null pointer and a stale value.
TEST_F(DocObjects, RevertLeavesTheValue) {
  PDDoc* d = open(host::testpdf::plainSample());
  KelObj cat = root(d);
  // The slot takes a pointer and could write through it, so a copy is passed and cat stays for
  // comparison.
  KelObj v = cat;
  EXPECT_EQ(raiseOf([&] { S(CTKelObjRevert)(&v); }), 0);
  EXPECT_EQ(v, cat);
  KelObj null = kNullObj;
  // A pointer to the null object is accepted; a null pointer, tried below, is not.
  EXPECT_EQ(raiseOf([&] { S(CTKelObjRevert)(&null); }), 0);
  EXPECT_EQ(null, kNullObj);
  EXPECT_EQ(raiseOf([&] { S(CTKelObjRevert)(nullptr); }), kHostErrNullArgument);
  host::docs::close(d);
  EXPECT_EQ(raiseOf([&] { S(CTKelObjRevert)(&v); }), kKelErrStale);
  // The refused call must leave the caller's variable alone too.
  EXPECT_EQ(v, cat);
}

// A raise from the end-of-file callback passes through with its code, and
// no further mark is reported.
TEST_F(DocObjects, EndOfFileCallbackThatRaises) {
  // Two marks are needed: with a single one, an enumeration that carried on after the raise would
  // look the same.
  std::string two = host::testpdf::plainSample() + "trailer\n<< /Size 1 >>\n%%EOF\n";
  PDDoc* d = open(two);
  // The callback cannot capture, so it counts in a static variable. That variable outlives the
  // test, which is why it is set to 0 separately for repeated runs.
  static int calls;
  calls = 0;
  auto raising = [](int32_t, void*) -> bool {
    ++calls;
    reinterpret_cast<void (*)(HostErrorCode)>(host::table("Core")[1])(0x40000001);
    return true;
  };
  const int depth = host::frameDepth();
  EXPECT_EQ(raiseOf([&] { S(KelDocEnumEOFs)(S(PDDocGetKelDoc)(d), raising, nullptr); }), 0x40000001);
  EXPECT_EQ(calls, 1);
  // The raise must not leave an error frame open on its way out.
  EXPECT_EQ(host::frameDepth(), depth);
}

TEST_F(DocObjects, InjectedRaisesComeOutOfTheSlot) {
  PDDoc* d = open(host::testpdf::plainSample());
  KelObj cat = root(d);
  // An injected raise is tied to one slot of one table and is used up by the first call: the
  // second, identical call below succeeds.
  host::injectRaise("Kel", KelDictGet_SEL, 0x1234);
  EXPECT_EQ(raiseOf([&] { S(KelDictGet)(cat, A("Pages")); }), 0x1234);
  EXPECT_EQ(raiseOf([&] { S(KelDictGet)(cat, A("Pages")); }), 0);
}

TEST_F(DocObjects, LowLevelDocuments) {
  KelDoc* kd = must<KelDoc*>([&] { return S(KelDocNew)(0); });
  // A document made at the object layer has a counterpart at the document layer, and the mapping
  // leads back to the same handle.
  PDDoc* pd = must<PDDoc*>([&] { return S(PDDocFromKelDoc)(kd); });
  EXPECT_EQ(S(PDDocGetKelDoc)(pd), kd);
  EXPECT_EQ(type(must<KelObj>([&] { return S(KelDocGetInfo)(kd); })), kKelNullType);
  S(KelDocSetDirty)(kd, true);
  // The whole flag word is compared, so setting the document dirty must switch on this flag and no
  // other.
  EXPECT_EQ(host::docs::flags(pd), kPDDocModified);
  S(KelDocSetDirty)(kd, false);
  EXPECT_EQ(host::docs::flags(pd), 0u);
  // The null object belongs to no document, which is answered with a null pointer and not with a
  // raise.
  EXPECT_EQ(must<KelDoc*>([&] { return S(KelObjGetDoc)(kNullObj); }), nullptr);
  KelObj i = must<KelObj>([&] { return S(KelNewInteger)(kd, false, 1); });
  EXPECT_EQ(must<KelDoc*>([&] { return S(KelObjGetDoc)(i); }), kd);
  EXPECT_EQ(raiseOf([&] { S(KelDocClose)(kd); }), 0);
  // Closing through the object layer closes the document layer's side as well. A second close is
  // then refused.
  EXPECT_FALSE(host::docs::isOpen(pd));
  EXPECT_EQ(raiseOf([&] { S(KelDocClose)(kd); }), kKelErrNoDoc);
  EXPECT_EQ(raiseOf([&] { S(KelNewInteger)(nullptr, false, 1); }), kKelErrNoDoc);
  // A refused creation makes no document.
  host::injectRaise("PDModel", PDDocCreate_SEL, 0x77);
  EXPECT_EQ(raiseOf([&] { S(PDDocCreate)(); }), 0x77);
  // Covers both halves of the test: the closed document is gone, and the refused creation added
  // none.
  EXPECT_EQ(host::docs::openDocs(), 0);
}

TEST_F(DocObjects, StreamsMadeFromAReadStream) {
  PDDoc* s = host::docs::newScratch();
  KelDoc* ks = S(PDDocGetKelDoc)(s);
  const char data[] = "q 1 0 0 1 0 0 cm Q";
  // 18 is the length of the text without its terminating zero.
  HostStream* in = must<HostStream*>([&] { return S(VSStmOpenMemory)(data, 18); });
  KelObj attrs = must<KelObj>([&] { return S(KelNewDict)(ks, false, 1); });
  S(KelDictPut)(attrs, A("Type"), S(KelNewName)(ks, false, A("XObject")));
  // The dictionary passed here supplies the entries of the new stream, as the check of Type below
  // shows.
  KelObj stm = must<KelObj>([&] { return S(KelNewStream)(ks, true, in, -1, false, attrs, kNullObj, -1); });
  // The source is closed before the new stream is read, so the data must have been taken over when
  // the stream was made.
  S(VSStmClose)(in);
  EXPECT_EQ(type(stm), kKelStreamType);
  EXPECT_EQ(must<uint16_t>([&] { return S(KelObjIsIndirect)(stm); }), 1);
  EXPECT_EQ(must<BTAtom>([&] { return S(KelNameValue)(get(stm, "Type")); }), A("XObject"));
  EXPECT_EQ(must<int32_t>([&] { return S(KelStreamLength)(stm); }), 18);
  HostStream* out = must<HostStream*>([&] { return S(KelStreamOpen)(stm, 2); });
  // Reading the new stream back gives the 18 bytes unchanged.
  EXPECT_EQ(readAll(out, 64, nullptr), std::string(data, 18));
  S(VSStmClose)(out);
}

TEST_F(DocObjects, BuilderMakesTheShapesAsked) {
  host::testpdf::TestPdfBuilder b;
  int page = b.addPage("/Rotate 180", "BT ET");
  // The role map turns X into P, so the test can tell an element's own type from its mapped one.
  int r = b.structRoot("/RoleMap << /X /P >>");
  int e = b.element(r, "X", "/Pg " + b.ref(page));
  b.kid(e, "0");
  // Key 0 of the parent tree holds an array whose first entry is the element, so looking up 0 and
  // taking index 0 must lead back to it.
  b.parentTree({{0, "[" + b.ref(e) + "]"}});
  PDDoc* d = open(b.bytes());
  KelObj str = get(root(d), "StructTreeRoot");
  KelObj elem = at(get(str, "K"), 0);
  // The slot answers the type as written in the element. Mapping it to a standard type is a
  // separate step through the role map.
  EXPECT_EQ(must<BTAtom>([&] { return S(PDSElementGetType)(elem); }), A("X"));
  EXPECT_EQ(must<int32_t>([&] { return S(PDSElementGetNumKids)(elem); }), 1);
  KelObj entry = kNullObj;
  PDNumTree t = must<PDNumTree>([&] { return S(PDNumTreeFromKelObj)(get(str, "ParentTree")); });
  EXPECT_EQ(must<uint16_t>([&] { return S(PDNumTreeGet)(t, 0, &entry); }), 1);
  // The element reached through the parent tree is the same value as the one reached from the
  // root.
  EXPECT_EQ(at(entry, 0), elem);
  // The test does not ask for this entry; the builder adds it by itself.
  EXPECT_EQ(S(KelBooleanValue)(get(get(root(d), "MarkInfo"), "Marked")), 1);
}

}  // namespace
