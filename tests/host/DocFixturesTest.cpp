// Real files: the structure the host answers agrees with another reader's
// (the expected *.struct.txt beside each tagged fixture, see
// tests/fixtures/README.md), and damaged files never crash or hang it.
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "DocTestSupport.h"

using namespace doctest;
using host::docs::kNullObj;

namespace {

// Binary mode keeps every byte as stored, which the byte-for-byte comparison with the builders'
// output needs. A path that cannot be opened gives an empty string rather than an error, so
// callers that depend on the content check for emptiness.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The element lines of the reader's output: two spaces per level, the type
// (or "Object N G" for an object reference); attribute lines, identifiers,
// titles and the block/inline marks are left out.
std::vector<std::string> expectedOutline(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(readFile(path));
  std::string line;
  while (std::getline(in, line)) {
    // The indent is carried over unchanged, so it has to equal the padding hostOutline makes. A
    // blank line has no first character and is dropped here before line[indent] could be read out
    // of range.
    size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos || line[indent] == '/') continue;
    std::string rest = line.substr(indent);
    // An object line is kept whole because its number and generation are part of the comparison.
    if (rest.rfind("Object ", 0) == 0) {
      out.push_back(std::string(indent, ' ') + rest);
      continue;
    }
    // The type ends at the first space or colon: "  H1: Intro" becomes "  H1". With neither
    // present, substr takes the whole rest of the line.
    std::string type = rest.substr(0, rest.find_first_of(" :"));
    out.push_back(std::string(indent, ' ') + type);
  }
  return out;
}

bool isStandard(const std::string& t) {
  static const std::set<std::string> kStandard = {
      "Document", "Part", "Art", "Sect", "Div", "BlockQuote", "Caption", "TOC", "TOCI", "Index", "NonStruct",
      "Private", "P", "H", "H1", "H2", "H3", "H4", "H5", "H6", "L", "LI", "Lbl", "LBody", "Table", "TR", "TH",
      "TD", "THead", "TBody", "TFoot", "Span", "Quote", "Note", "Reference", "BibEntry", "Code", "Link", "Annot",
      "Ruby", "RB", "RT", "RP", "Warichu", "WT", "WP", "Figure", "Formula", "Form"};
  return kStandard.count(t) > 0;
}

// Shared by the agreement tests and the damage tests. hostOutline walks the tree through the
// host's slots and uses standardType to decide which elements appear. A raise met during the walk
// drops that node or ends that list of kids, so damaged trees still give an outline.
class DocFixtures : public DocTest {
 protected:
  // The standard type of an element through the role map (a bounded chain).
  std::string standardType(KelObj roleMap, BTAtom type) {
    // A standard type ends the loop at once, even if the role map has an entry for it. The limit
    // of 16 steps ends a cycle such as X to Y to X, which would otherwise run forever.
    for (int i = 0; i < 16 && !isStandard(nameOf(type)); ++i) {
      BTAtom next = kNullAtom;
      // The null test comes first so that no lookup is made without a role map. On a raise or a
      // missing entry, type keeps the last name reached, and the caller finds out with isStandard
      // whether that name is usable.
      if (roleMap == kNullObj || raiseOf([&] { next = S(PDSRoleMapGetDirectMap)(roleMap, type); }) || next == kNullAtom)
        break;
      type = next;
    }
    return nameOf(type);
  }

  // The host's outline of the structure tree, depth first without recursion;
  // elements of no standard type are left out with their subtree, as the
  // other reader does.
  std::vector<std::string> hostOutline(PDDoc* d) {
    std::vector<std::string> out;
    KelObj root = kNullObj, roleMap = kNullObj;
    // A document without a structure tree gives an empty outline.
    if (!must<uint16_t>([&] { return S(PDDocGetStructTreeRoot)(d, &root); })) return out;
    // The answer is not looked at: roleMap starts as kNullObj, and standardType makes no lookup
    // with that value.
    S(PDSTreeRootGetRoleMap)(root, &roleMap);
    // Work still to do. An item with isObject set becomes a single "Object" line and is not
    // descended into.
    struct Item {
      KelObj obj;
      int depth;
      bool isObject;
    };
    std::vector<Item> todo;
    // Collects the usable kids of one node in document order, then puts them on the stack. If even
    // the count raises, the node counts as having none.
    auto pushKids = [&](KelObj node, int depth, bool isRoot) {
      int32_t n = 0;
      if (raiseOf([&] { n = isRoot ? S(PDSTreeRootGetNumKids)(node) : S(PDSElementGetNumKids)(node); })) return;
      std::vector<Item> kids;
      for (int32_t i = 0; i < n; ++i) {
        KelObj k = kNullObj;
        BTAtom kind = kNullAtom;
        if (isRoot) {
          if (raiseOf([&] { S(PDSTreeRootGetKid)(node, i, &k); })) continue;
          // The root's kid slot reports no kind, so a dictionary is taken to be an element and
          // anything else is passed over.
          if (type(k) == kKelDictType) kids.push_back({k, depth, false});
          continue;
        }
        // A kid that raises is skipped and its later siblings are still read. Kinds other than the
        // two tested below, such as marked content, add nothing to the outline.
        if (raiseOf([&] { kind = S(PDSElementGetKid)(node, i, &k, nullptr, nullptr); })) continue;
        if (kind == A("StructElem")) kids.push_back({k, depth, false});
        if (kind == A("OBJR")) kids.push_back({k, depth, true});
      }
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) todo.push_back(*it);
    };
    // Elements already visited, keyed by both halves of the value. This ends the walk on a cyclic
    // tree, and it works because one object gives the same value by whichever path it is reached.
    std::set<std::pair<uint32_t, uint32_t>> seen;
    pushKids(root, 0, true);
    while (!todo.empty()) {
      Item it = todo.back();
      todo.pop_back();
      std::string pad(static_cast<size_t>(it.depth) * 2, ' ');
      if (it.isObject) {
        // Object references are written before the seen check, so an object referenced twice gives
        // two lines.
        QPDFObjectHandle o = host::docs::handle(it.obj);
        out.push_back(pad + "Object " + std::to_string(o.getObjectID()) + " " + std::to_string(o.getGeneration()));
        continue;
      }
      if (!seen.insert({it.obj.a, it.obj.b}).second) continue;
      BTAtom t = kNullAtom;
      if (raiseOf([&] { t = S(PDSElementGetType)(it.obj); })) continue;
      std::string st = standardType(roleMap, t);
      // Leaving before pushKids is what drops the whole subtree and not just this one line.
      if (!isStandard(st)) continue;
      out.push_back(pad + st);
      pushKids(it.obj, it.depth + 1, false);
    }
    return out;
  }
};

// One test case: a file and its expected outline, both given as names for fixture().
struct Tagged {
  const char* pdf;
  const char* expected;
};

class DocFixturesTagged : public DocFixtures, public ::testing::WithParamInterface<Tagged> {};

TEST_P(DocFixturesTagged, StructureAgreesWithTheOtherReader) {
  std::string error;
  PDDoc* d = host::docs::openFile(fixture(GetParam().pdf), &error);
  ASSERT_NE(d, nullptr) << error;
  std::vector<std::string> want = expectedOutline(fixture(GetParam().expected));
  // A missing or blank expected file would give an empty list, which an empty host outline would
  // match, so the comparison would prove nothing.
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(hostOutline(d), want);
}

INSTANTIATE_TEST_SUITE_P(Files, DocFixturesTagged,
                         ::testing::Values(Tagged{"lo-structure.pdf", "lo-structure.struct.txt"},
                                           Tagged{"lo-figures.pdf", "lo-figures.struct.txt"},
                                           Tagged{"lo-structure-corrupt.pdf", "lo-structure-corrupt.struct.txt"},
                                           Tagged{"lo-text.pdf", "lo-text.struct.txt"},
                                           Tagged{"tagged-sample.pdf", "tagged-sample.struct.txt"}),
                         [](const ::testing::TestParamInfo<Tagged>& info) {
                           // Test names may hold letters, digits and underscores, so
                           // "lo-structure.pdf" becomes "lo_structure". The cast matters because
                           // isalnum is undefined for negative char values.
                           std::string n = info.param.pdf;
                           n = n.substr(0, n.find('.'));
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

TEST_F(DocFixtures, RealFilesAreTaggedWithRoleMaps) {
  for (const char* f : {"lo-structure.pdf", "lo-figures.pdf"}) {
    PDDoc* d = host::docs::openFile(fixture(f));
    ASSERT_NE(d, nullptr) << f;
    KelObj root = kNullObj, roleMap = kNullObj;
    ASSERT_EQ(must<uint16_t>([&] { return S(PDDocGetStructTreeRoot)(d, &root); }), 1) << f;
    EXPECT_EQ(must<uint16_t>([&] { return S(PDSTreeRootGetRoleMap)(root, &roleMap); }), 1) << f;
    // The local variable root hides the fixture's helper of the same name, hence this->.
    KelObj marked = get(get(this->root(d), "MarkInfo"), "Marked");
    EXPECT_EQ(S(KelBooleanValue)(marked), 1) << f;
    // Every annotation's structure parent is a Link element of the tree.
    int32_t pages = must<int32_t>([&] { return S(PDDocGetNumPages)(d); });
    int links = 0;
    for (int32_t i = 0; i < pages; ++i) {
      PDPage* p = must<PDPage*>([&] { return S(PDDocAcquirePage)(d, i); });
      int32_t n = must<int32_t>([&] { return S(PDPageGetNumAnnots)(p); });
      for (int32_t j = 0; j < n; ++j) {
        KelObj a = must<PDAnnot>([&] { return S(PDPageGetAnnot)(p, j); });
        KelObj e = must<KelObj>([&] { return S(PDSAnnotGetStructElem)(a); });
        // An annotation without a structure parent is passed over and not counted.
        if (type(e) != kKelDictType) continue;
        EXPECT_EQ(nameOf(must<BTAtom>([&] { return S(PDSElementGetType)(e); })), "Link");
        ++links;
      }
      S(PDPageRelease)(p);
    }
    // Without this minimum the loop could pass having checked no link at all.
    EXPECT_GE(links, 2) << f;
  }
}

// A change to one of these builders' output has to be accompanied by a regenerated sample, since
// the comparison covers every byte.
TEST_F(DocFixtures, CommittedSamplesAreTheBuildersOutput) {
  EXPECT_EQ(readFile(fixture("tagged-sample.pdf")), host::testpdf::taggedSample());
  EXPECT_EQ(readFile(fixture("damaged-sample.pdf")), host::testpdf::damagedSample());
  EXPECT_EQ(readFile(fixture("plain-sample.pdf")), host::testpdf::plainSample());
}

TEST_F(DocFixtures, FilesThatCannotBeOpenedAreRefusedWithAReason) {
  for (const char* f : {"empty.pdf", "not-a-pdf.pdf", "truncated-sample.pdf", "lo-structure-truncated.pdf", "no-such-file.pdf"}) {
    std::string error;
    EXPECT_EQ(host::docs::openFile(fixture(f), &error), nullptr) << f;
    EXPECT_FALSE(error.empty()) << f;
  }
  // A refused file must not stay behind as an open document.
  EXPECT_EQ(host::docs::openDocs(), 0);
}

// Every damaged file that opens answers a full walk of its pages, annotations
// and structure with answers or raises.
TEST_F(DocFixtures, DamagedFilesAnswerOrRaise) {
  for (const char* f : {"damaged-sample.pdf", "cyclic-pages.pdf", "lo-structure-corrupt.pdf"}) {
    PDDoc* d = host::docs::openFile(fixture(f));
    ASSERT_NE(d, nullptr) << f;
    int32_t pages = 0;
    // On a raise, pages stays 0: the page loop is skipped, but the structure walk below still
    // runs.
    raiseOf([&] { pages = S(PDDocGetNumPages)(d); });
    for (int32_t i = 0; i < pages; ++i) {
      PDPage* p = must<PDPage*>([&] { return S(PDDocAcquirePage)(d, i); });
      raiseOf([&] { S(PDPageGetRotate)(p); });
      raiseOf([&] { S(PDPageGetResources)(p); });
      raiseOf([&] { S(CTPageEnumAnnots)(p, [](KelObj, KelObj, int32_t, void*) { return true; }, nullptr); });
      S(PDPageRelease)(p);
    }
    // The outline itself is not compared; what counts is that the walk comes to an end.
    hostOutline(d);
  }
}

// Bytes of a real file overwritten at random places (a fixed seed): every
// variant is refused or answers a full walk.
TEST_F(DocFixtures, RandomlyDamagedCopiesNeverCrash) {
  std::string original = readFile(fixture("lo-structure.pdf"));
  ASSERT_FALSE(original.empty());
  uint32_t seed = 12345;
  auto next = [&] {
    // A linear congruential generator in wrapping 32-bit arithmetic, so each run damages the same
    // bytes. The low bits of such a generator repeat quickly, so the shift drops the lowest eight.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int opened = 0;
  for (int variant = 0; variant < 60; ++variant) {
    // Each variant starts from the untouched original, so damage does not pile up.
    std::string bytes = original;
    // Between 1 and 40 runs of 1 to 64 bytes each. Runs may overlap, and one that starts near the
    // end is cut off at the last byte.
    int hits = 1 + static_cast<int>(next() % 40);
    for (int i = 0; i < hits; ++i) {
      size_t at = next() % bytes.size();
      size_t len = 1 + next() % 64;
      for (size_t j = at; j < std::min(bytes.size(), at + len); ++j) bytes[j] = static_cast<char>(next());
    }
    PDDoc* d = host::docs::openBytes(bytes, "damaged");
    if (!d) continue;
    ++opened;
    int32_t pages = 0;
    raiseOf([&] { pages = S(PDDocGetNumPages)(d); });
    for (int32_t i = 0; i < pages; ++i) {
      PDPage* p = nullptr;
      // Unlike in the test above, a counted page may fail to open here. Then there is no page to
      // release.
      if (raiseOf([&] { p = S(PDDocAcquirePage)(d, i); })) continue;
      raiseOf([&] { S(PDPageGetRotate)(p); });
      raiseOf([&] { S(PDPageGetResources)(p); });
      raiseOf([&] { S(CTPageEnumAnnots)(p, [](KelObj, KelObj, int32_t, void*) { return true; }, nullptr); });
      S(PDPageRelease)(p);
    }
    hostOutline(d);
    // Closed in every round so that up to 60 documents do not stay open together.
    host::docs::close(d);
  }
  // If every variant were refused, the walk would never have been exercised.
  EXPECT_GT(opened, 0);
}

}  // namespace
