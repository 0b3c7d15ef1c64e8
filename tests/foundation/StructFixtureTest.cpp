// Real files, damaged ones among them, read through the structure utilities
// without a crash, and counted as an outside reader counts them.
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ObjectsTestSupport.h"
#include "foundation/CPDSEditUtil.h"
#include "foundation/CSmartPDPage.h"
#include "foundation/miAtoms.h"

namespace {

std::string fixture(const std::string& name) { return std::string(QORM_FIXTURES) + "/" + name; }

// The element lines of `pdfinfo -struct` output (attribute and object lines skipped).
int outsideElementCount(const std::string& name) {
  std::ifstream in(fixture(name + ".struct.txt"));
  if (!in) return -1;
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) continue;
    if (line[at] == '/' || line.compare(at, 7, "Object ") == 0) continue;
    ++n;
  }
  return n;
}

class StructFixtureTest : public qormtest::ObjectsTest, public ::testing::WithParamInterface<const char*> {};

typedef std::map<KelObj, int32_t, miKelObjLess> PageIndex;

// Each page object of the document with its number, read page by page.
PageIndex pageIndex(PDDoc* doc) {
  PageIndex pages;
  const int32_t n = PDDocGetNumPages_SAFE(doc);
  for (int32_t i = 0; i < n; ++i) {
    KelObj obj = KelNewNull();
    hostThrowing([&] {
      PDPage* page = PDDocAcquirePage(doc, i);
      obj = PDPageGetKelObj(page);
      PDPageRelease(page);
    });
    pages.emplace(obj, i);
  }
  return pages;
}

// The number of a page object, -1 for anything that is no page of the file.
int32_t numberOf(const PageIndex& pages, const KelObj& page) {
  auto it = pages.find(page);
  return it == pages.end() ? -1 : it->second;
}

// The dictionary under key, or null.
KelObj dictEntry(const KelObj& dict, BTAtom key) {
  if (CKelObj(dict).getType() != kKelDict) return KelNewNull();
  CKelObj v = CKelDict(dict).get(key);
  return v.getType() == kKelDict ? static_cast<KelObj>(v) : KelNewNull();
}

constexpr int32_t kCannotTell = -2;

// The page an object reference at kid i of e stands on, read from the
// dictionaries: the reference's /Pg, else the element's; for an annotation
// on neither, its own /P. kCannotTell when the object names another parent.
int32_t objectPage(const PageIndex& pages, const KelObj& e, int32_t i, const KelObj& obj) {
  KelObj parent = KelNewNull();
  hostThrowing([&] { PDSOBJGetParent(obj, &parent); });
  if (parent != e || PDSElementGetKidID_SAFE(e, obj) != i) return kCannotTell;
  KelObj ref = PDSElementGetDirectKid_THROW(e, i);
  KelObj page = dictEntry(ref, PDSPage_K);
  if (CKelObj(page).getType() != kKelDict) page = dictEntry(e, PDSPage_K);
  int32_t n = CKelObj(page).getType() == kKelDict ? numberOf(pages, page) : -1;
  if (n == -1 && CKelObj(obj).getType() == kKelDict && KelDictGetName_THROW(obj, Type_K) == Annot_K)
    n = numberOf(pages, dictEntry(obj, Page_K));
  return n;
}

// Walks every element once (no recursion) and asks each utility about it;
// answers the number of structure elements reached.
int walk(PDDoc* doc) {
  const PageIndex pages = pageIndex(doc);
  KelObj root = KelNewNull();
  if (!KelDocGetStructTreeRoot_SAFE(host::docs::kelDoc(doc), &root)) return 0;
  EXPECT_TRUE(PDSElementIsTreeRoot_SAFE(root));
  std::set<KelObj, miKelObjLess> seen;
  std::vector<KelObj> todo;
  const int32_t n = PDSTreeRootGetNumKids_SAFE(root);
  for (int32_t i = 0; i < n; ++i) {
    KelObj kid = KelNewNull();
    try {
      PDSTreeRootGetKid_THROW(root, i, &kid);
    } catch (const btraise_error&) {
      continue;
    }
    EXPECT_EQ(PDSTreeRootGetKidID_SAFE(root, kid) >= 0, CKelObj(kid).getType() != kKelNull);
    todo.push_back(kid);
  }
  int elements = 0;
  while (!todo.empty()) {
    const KelObj e = todo.back();
    todo.pop_back();
    if (CKelObj(e).getType() != kKelDict || !seen.insert(e).second) continue;
    ++elements;
    PDSElementGetType_SAFE(e);
    PDSElementGetNumAttrObjs_SAFE(e);
    const int32_t kids = PDSElementGetNumKids_SAFE(e);
    for (int32_t i = 0; i < kids; ++i) {
      KelObj kid = KelNewNull(), owner = KelNewNull();
      int32_t mcid = -1;
      BTAtom kind = kNullAtom;
      try {
        kind = PDSElementGetKidEx_THROW(e, i, &kid, &mcid, nullptr, &owner);
      } catch (const btraise_error&) {
        continue;
      }
      if (kind == StructElem_K) {
        todo.push_back(kid);
        EXPECT_EQ(PDSElementGetKidID_SAFE(e, kid), i);
      } else if (kind == MC_K) {
        const int32_t first = PDSMCGetKidID_SAFE(e, mcid);  // the first kid with that MCID
        EXPECT_GE(first, 0);
        EXPECT_LE(first, i);
        try {
          KelObj page = KelNewNull();
          CKelObj ref = PDSElementGetDirectKid_THROW(e, i);
          PDSMCRGetPage_THROW(ref, e, &page);
          EXPECT_EQ(PDPageNumFromKelObj_SAFE(page), numberOf(pages, page));
          EXPECT_EQ(PDSMCRGetMCID_THROW(ref), mcid);
        } catch (const btraise_error& err) {
          EXPECT_NE(err.getErrorCode(), 0);  // no page, or a damaged reference
        }
      } else if (kind == OBJR_K) {
        try {
          const int32_t expected = objectPage(pages, e, i, kid);
          const int32_t got = PDSObjGetPageNumber_THROW(kid);
          if (expected != kCannotTell) {
            EXPECT_EQ(got, expected);
          }
        } catch (const btraise_error&) {
        }
        KelObjIsInStructureTree_SAFE(kid);
      }
    }
  }
  return elements;
}

TEST_P(StructFixtureTest, ReadsWithoutACrash) {
  const std::string name = GetParam();
  std::string error;
  PDDoc* doc = host::docs::openFile(fixture(name + ".pdf"), &error);
  if (!doc) {
    // Files that are no PDF at all are refused by the host, not by us.
    EXPECT_FALSE(error.empty());
    return;
  }
  KelObj out = KelNewNull();
  const bool tagged = PDDocIsTaggedPDF_SAFE(doc, &out);
  try {
    PDDocGetDefaultLanguage_SAFE(doc, &out);
  } catch (const btraise_error&) {
  }
  PDDocGetNumPages_SAFE(doc);
  const int reached = walk(doc);
  KelObj root = KelNewNull();
  uint32_t counted = 0;
  if (KelDocGetStructTreeRoot_SAFE(host::docs::kelDoc(doc), &root)) counted = PDSTreeRootCountElements_SAFE(root);
  EXPECT_EQ(static_cast<int>(counted), reached);
  if (tagged) {
    EXPECT_GT(counted, 0u);
  }

  const int outside = outsideElementCount(name);
  const bool intact = name.find("corrupt") == std::string::npos && name.find("truncated") == std::string::npos;
  if (outside >= 0 && intact) {
    EXPECT_EQ(static_cast<int>(counted), outside);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StructFixtureTest,
                         ::testing::Values("tagged-sample", "damaged-sample", "plain-sample", "cyclic-pages",
                                           "truncated-sample", "lo-structure", "lo-figures", "lo-structure-corrupt",
                                           "lo-structure-truncated", "lo-text", "empty", "not-a-pdf"));

}  // namespace
