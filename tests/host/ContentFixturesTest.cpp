// Real files: the decoded text of each page's runs, in content order, equals
// poppler's raw text of the page, white space aside.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "hft/PDFEditRead.h"
#include "host/Host.h"
#include "host/content/ContentModel.h"
#include "host/docs/HostDoc.h"

namespace {

std::string readFile(const std::string& path) {
  // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
  // not an error, so callers that care must check first.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string withoutSpace(const std::string& s) {
  std::string out;
  // Bytes above 0x7F pass through, so UTF-8 text stays whole while the five ASCII white space
  // bytes, form feed included, are dropped.
  for (unsigned char c : s)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out += char(c);
  return out;
}

class ContentFixtures : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { host::reset(); }
};

TEST_P(ContentFixtures, RunTextMatchesRawText) {
  const std::string name = GetParam();
  const std::string dir = QORM_FIXTURES;
  const long live = host::content::liveContentObjects();
  PDDoc* doc = host::docs::openFile(dir + "/" + name + ".pdf");
  ASSERT_NE(doc, nullptr);
  const int pages = host::docs::pageCount(doc);
  ASSERT_GT(pages, 0);
  for (int p = 0; p < pages; ++p) {
    // Expected files count pages from 1, the host from 0. The probe is needed because readFile
    // cannot tell a missing file from an empty page.
    std::ifstream probe(dir + "/text/" + name + ".p" + std::to_string(p + 1) + ".txt");
    ASSERT_TRUE(probe.good()) << "no expected text for page " << p + 1;
    const std::string expected = readFile(dir + "/text/" + name + ".p" + std::to_string(p + 1) + ".txt");
    PDPage* page = host::docs::acquirePage(doc, p);
    QPDFObjectHandle dict = host::docs::pageDict(page);
    host::content::Content* c =
        host::content::buildContent(dict, host::docs::effectiveResources(doc, dict), doc);
    host::docs::releasePage(page);
    // The text is copied out before the content is released; the page itself was given back
    // earlier, since the content does not need it.
    const std::string got = host::content::runTexts(c);
    host::content::release(c);
    EXPECT_EQ(withoutSpace(got), withoutSpace(expected)) << name << " page " << p + 1 << "\n" << got;
  }
  host::docs::close(doc);
  EXPECT_EQ(host::content::liveContentObjects(), live);
}

INSTANTIATE_TEST_SUITE_P(Files, ContentFixtures, ::testing::Values("lo-structure", "lo-figures", "lo-text", "tagged-sample"));

// Damaged copies of a real page's content build without failing.
TEST(ContentDamage, MutatedRealContentBuilds) {
  host::reset();
  const long live = host::content::liveContentObjects();
  PDDoc* doc = host::docs::openFile(std::string(QORM_FIXTURES) + "/lo-text.pdf");
  ASSERT_NE(doc, nullptr);
  QPDF& q = host::docs::qpdf(doc);
  PDPage* page = host::docs::acquirePage(doc, 0);
  QPDFObjectHandle dict = host::docs::pageDict(page);
  host::docs::releasePage(page);
  std::string data;
  // Decoded data is damaged, so the edits hit operators and operands and not compressed bytes.
  ASSERT_TRUE(host::docs::decodedData(dict.getKey("/Contents"), &data));
  QPDFObjectHandle res = host::docs::effectiveResources(doc, dict);
  // A fixed seed makes a failing round repeatable.
  uint32_t seed = 12345;
  auto rnd = [&] {
    // Unsigned arithmetic wraps by definition. The low bits of such a generator repeat quickly, so
    // they are shifted out.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 150; ++round) {
    std::string m = data;
    int edits = 1 + int(rnd() % 20);
    for (int e = 0; e < edits; ++e) {
      size_t at = rnd() % m.size();
      // Four kinds of damage: one byte overwritten, up to 63 bytes removed, one to eight copies of
      // a delimiter put in, or the data cut off at the position.
      switch (rnd() % 4) {
        case 0: m[at] = char(rnd()); break;
        case 1: m.erase(at, rnd() % 64); break;
        case 2: m.insert(at, std::string(1 + rnd() % 8, "[]()<>/{}"[rnd() % 9])); break;
        default: m.resize(at); break;
      }
      // The next edit takes a remainder by m.size(), so the data must not stay empty.
      if (m.empty()) m = "q";
    }
    QPDFObjectHandle s = QPDFObjectHandle::newStream(&q, m);
    host::content::Content* c = host::content::buildContent(s, res, doc);
    (void)host::content::runTexts(c);
    host::content::release(c);
  }
  host::docs::close(doc);
  EXPECT_EQ(host::content::liveContentObjects(), live);
}

// Every page of every fixture that opens builds and walks.
TEST(ContentDamage, EveryFixturePageBuilds) {
  host::reset();
  const long live = host::content::liveContentObjects();
  for (const char* name : {"lo-structure-corrupt", "lo-structure-truncated", "damaged-sample", "truncated-sample",
                           "cyclic-pages", "plain-sample", "tagged-sample"}) {
    PDDoc* doc = host::docs::openFile(std::string(QORM_FIXTURES) + "/" + name + ".pdf");
    if (!doc) continue;
    int pages = 0;
    try {
      // A damaged page tree may raise here even though the file opened; the document then counts
      // as having no pages and is still closed below.
      pages = host::docs::pageCount(doc);
    } catch (const host::Raise&) {
      pages = 0;
    }
    for (int p = 0; p < pages; ++p) {
      PDPage* page = host::docs::acquirePage(doc, p);
      QPDFObjectHandle dict = host::docs::pageDict(page);
      host::content::Content* c =
          host::content::buildContent(dict, host::docs::effectiveResources(doc, dict), doc);
      host::docs::releasePage(page);
      (void)host::content::runTexts(c);
      host::content::release(c);
    }
    host::docs::close(doc);
  }
  EXPECT_EQ(host::content::liveContentObjects(), live);
}

}  // namespace
