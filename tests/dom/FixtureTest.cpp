// The element trees of the real tagged fixtures against another reader's
// outline of them (pdfinfo -struct, committed beside each file), compared by
// standard name and object reference, with that reader's known differences:
// it drops an element that is neither standard nor role-mapped (with its
// subtree) and does not count Group or StructureRoot as standard.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "dom/QormServer.h"
#include "dom/QormText.h"
#include "host/docs/HostDoc.h"

namespace {

std::vector<std::string> expectedOutline(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) continue;
    std::string rest = line.substr(indent);
    if (rest[0] == '/') continue;  // attributes are not compared
    if (rest.rfind("Object ", 0) == 0) {
      out.push_back(std::to_string(indent / 2) + " " + rest);
      continue;
    }
    size_t end = rest.find_first_of(" :");
    out.push_back(std::to_string(indent / 2) + " " + rest.substr(0, end));
  }
  return out;
}

class FixtureTest : public qormtest::HostTest {
 protected:
  void TearDown() override {
    ReleaseDOMServer();
    host::docs::closeAll();
    qormtest::HostTest::TearDown();
  }

  std::vector<std::string> modelOutline(PDDoc* pd) {
    QORMDocument* doc = AcquireDOMServer()->acquire(pd, host::atom("FixtureTest"), nullptr, nullptr);
    std::vector<std::string> out;
    BTAtom group = host::atom("Group"), structureRoot = host::atom("StructureRoot");
    QORMNode* root = doc->getDocumentElement();
    // Depth first without recursion; elements the other reader drops are skipped with their subtree.
    QORMNode* n = root->getFirstChild();
    long depth = 0;
    while (n) {
      bool descend = false;
      if (n->getNodeType() == kQormElementNode) {
        BTAtom std = n->getStdName();
        if (std != kNullAtom && std != group && std != structureRoot) {
          out.push_back(std::to_string(depth) + " " + host::atomName(std));
          descend = true;
        }
      } else if (n->getNodeType() == kQormKelObjNode) {
        QPDFObjectHandle h = host::docs::handle(static_cast<OPAQUE_64_BITS>(*n));
        out.push_back(std::to_string(depth) + " Object " + std::to_string(h.getObjectID()) + " " +
                      std::to_string(h.getGeneration()));
      }
      QORMNode* kid = nullptr;
      if (descend) {
        try {
          kid = n->getFirstChild();
        } catch (...) {
          kid = nullptr;  // damaged: its kids cannot be read
        }
      }
      if (kid) {
        n = kid;
        ++depth;
        continue;
      }
      while (n && n != root && !n->getNextSibling()) {
        n = n->getParentNode();
        --depth;
      }
      if (!n || n == root) break;
      n = n->getNextSibling();
    }
    AcquireDOMServer()->release(host::atom("FixtureTest"), doc);
    return out;
  }
};

TEST_F(FixtureTest, TaggedFilesMatchTheOtherReader) {
  for (const char* name : {"lo-structure", "lo-figures", "tagged-sample", "lo-structure-corrupt"}) {
    std::string base = std::string(QORM_FIXTURES) + "/" + name;
    std::string error;
    PDDoc* pd = host::docs::openFile(base + ".pdf", &error);
    ASSERT_NE(pd, nullptr) << error;
    std::vector<std::string> want = expectedOutline(base + ".struct.txt");
    ASSERT_FALSE(want.empty()) << name;
    EXPECT_EQ(modelOutline(pd), want) << name;
  }
}

// Damaged files load what can be read, or are refused with the damaged code;
// nothing else leaves the model. Where the other reader's outline is committed
// the trees equal it; the others are untagged for that reader, and their top
// level is pinned here.
TEST_F(FixtureTest, DamagedAndCorruptFilesLoadWhatCanBeRead) {
  struct Case {
    const char* name;
    std::vector<std::string> top;  // the depth-0 lines, when no outline is committed
    HostErrorCode refused;         // the code the acquisition throws, or 0
  } cases[] = {
      {"lo-structure-corrupt", {}, 0},
      {"damaged-sample", {"0 Document"}, 0},  // marked 1: tagged for us, not for the other reader
      {"plain-sample", {"0 Part"}, 0},        // untagged: one placeholder per page
      {"cyclic-pages", {}, kKelErrDamaged},   // its pages cannot be counted
  };
  for (const Case& c : cases) {
    const std::string base = std::string(QORM_FIXTURES) + "/" + c.name;
    std::string error;
    PDDoc* pd = host::docs::openFile(base + ".pdf", &error);
    ASSERT_NE(pd, nullptr) << c.name << ": " << error;
    std::vector<std::string> got;
    HostErrorCode refused = 0;
    try {
      got = modelOutline(pd);
    } catch (const btraise_error& e) {
      refused = e.getErrorCode();
    }
    EXPECT_EQ(refused, c.refused) << c.name;
    if (std::ifstream(base + ".struct.txt")) {
      EXPECT_EQ(got, expectedOutline(base + ".struct.txt")) << c.name;
      continue;
    }
    std::vector<std::string> top;
    for (const std::string& line : got)
      if (line.rfind("0 ", 0) == 0) top.push_back(line);
    EXPECT_EQ(top, c.top) << c.name;
  }
}

}  // namespace
