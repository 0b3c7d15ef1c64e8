// Content trees of the committed tagged files: every marked-content
// reference finds its container, and the MCIDs of each page's tree are those
// its content streams open, in drawing order.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <string>
#include <vector>

#include "ContentTestSupport.h"
#include "dom/QormText.h"
#include "foundation/miAtoms.h"
#include "dom/QormKel.h"
#include "host/Loader.h"
#include "host/startup/StartupHost.h"
#include "host/driver/TreePrint.h"

namespace {

using qormtest::ContentTest;

std::string fixture(const char* name) { return std::string(QORM_FIXTURES) + "/" + name; }
// Three tests below loop over this list. The test of references compares an entry with
// "tagged-sample.pdf" by name, so renaming that entry here alone would silently drop its check for
// references through forms.
const char* kTagged[] = {"lo-structure.pdf", "lo-figures.pdf", "lo-text.pdf", "tagged-sample.pdf"};

// The size is passed along with the buffer, so zero bytes in the data do not cut the string short.
// It throws when qpdf cannot decode the stream; scanStream catches that, the joining loop in
// expectedMcids does not.
std::string bytesOf(QPDFObjectHandle stream) {
  auto buf = stream.getStreamData(qpdf_dl_all);
  return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

// The MCIDs a content stream opens, reading its bytes independently of the
// host: forms are followed where they are drawn (twice when drawn twice).
void scanStream(QPDFObjectHandle stream, QPDFObjectHandle resources, std::vector<long>& out, int depth) {
  // The depth limit ends forms that draw themselves, directly or in a ring. A page without
  // contents also leaves here, because a null object is no stream.
  if (depth > 16 || !stream.isStream()) return;
  std::string data;
  try {
    data = bytesOf(stream);
  } catch (...) {
    return;
  }
  // An operator finds its operands at the end of this list: for "/P <</MCID 4>> BDC" it holds /P,
  // <<, /MCID, 4, >> when BDC is reached.
  std::vector<std::string> ops;  // operands since the last operator
  size_t i = 0, n = data.size();
  auto isDelim = [](char c) { return c == '/' || c == '[' || c == ']' || c == '<' || c == '>' || c == '(' || c == ')' || c == '%'; };
  while (i < n) {
    char c = data[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '%') {
      while (i < n && data[i] != '\n' && data[i] != '\r') ++i;
    } else if (c == '(') {
      // The level starts at 0 and the opening parenthesis itself raises it to 1, so in "(a(b)c)"
      // the loop stops at the last parenthesis and not at the first closing one.
      int level = 0;
      for (; i < n; ++i) {
        // An escaped character is stepped over together with its backslash, so "\(" and "\)" do
        // not change the level.
        if (data[i] == '\\') {
          ++i;
          continue;
        }
        if (data[i] == '(') ++level;
        if (data[i] == ')' && --level == 0) break;
      }
      ++i;
      // The text is replaced by a placeholder, so a string that contains "/MCID" or ">>" cannot be
      // taken for part of a property list.
      ops.push_back("(str)");
    } else if (c == '<' && i + 1 < n && data[i + 1] != '<') {
      while (i < n && data[i] != '>') ++i;
      ++i;
      ops.push_back("<hex>");
    } else if (c == '<' || c == '>') {
      // Both "<<" and ">>" are kept as two-character tokens; the BDC branch tells an inline
      // property list from a named one by the closing ">>".
      ops.push_back(data.substr(i, 2));
      i += 2;
    } else if (c == '[' || c == ']') {
      ops.push_back(std::string(1, c));
      ++i;
    } else {
      size_t start = i;
      // The first character is taken without a test, because the slash of a name is itself a
      // delimiter and would otherwise give an empty token and no progress.
      ++i;
      while (i < n && !std::isspace(static_cast<unsigned char>(data[i])) && !isDelim(data[i])) ++i;
      std::string tok = data.substr(start, i - start);
      // Everything that is not a name, a number or one of three keywords counts as an operator. An
      // operand goes back to the loop at once and so escapes the clearing of the list below.
      bool operand = tok[0] == '/' || std::isdigit(static_cast<unsigned char>(tok[0])) || tok[0] == '-' ||
                     tok[0] == '+' || tok[0] == '.' || tok == "true" || tok == "false" || tok == "null";
      if (operand) {
        ops.push_back(tok);
        continue;
      }
      if (tok == "BDC" && ops.size() >= 2) {
        // Stays -1 for marked content without an MCID, such as "/OC /off BDC", which then adds
        // nothing to the result.
        long mcid = -1;
        if (ops.back() == ">>") {
          // The bound k + 1 keeps the value after the key inside the list.
          for (size_t k = 0; k + 1 < ops.size(); ++k)
            if (ops[k] == "/MCID") mcid = std::atol(ops[k + 1].c_str());
        } else if (ops.back()[0] == '/') {
          // A property list given by name is looked up in the resources of the stream being
          // scanned, which is why each form has to be scanned with its own resources.
          QPDFObjectHandle props = resources.isDictionary() ? resources.getKey("/Properties") : QPDFObjectHandle::newNull();
          QPDFObjectHandle p = props.isDictionary() ? props.getKey(ops.back()) : QPDFObjectHandle::newNull();
          if (p.isDictionary() && p.getKey("/MCID").isInteger()) mcid = p.getKey("/MCID").getIntValue();
        }
        if (mcid >= 0) out.push_back(mcid);
      } else if (tok == "Do" && !ops.empty()) {
        QPDFObjectHandle xo = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle::newNull();
        QPDFObjectHandle f = xo.isDictionary() ? xo.getKey(ops.back()) : QPDFObjectHandle::newNull();
        if (f.isStream() && f.getDict().getKey("/Subtype").isName() &&
            f.getDict().getKey("/Subtype").getName() == "/Form") {
          // A form without resources of its own uses those of the stream that draws it. Results go
          // into the same vector, so the form's MCIDs land between those before and after the Do.
          QPDFObjectHandle own = f.getDict().getKey("/Resources");
          scanStream(f, own.isDictionary() ? own : resources, out, depth + 1);
        }
      } else if (tok == "BI") {
        // Image data is not content syntax and must not be read as tokens. When no EI follows, the
        // scan of this stream ends.
        size_t e = data.find("EI", i);
        i = e == std::string::npos ? n : e + 2;
      }
      // Reached after every operator, known or not, so the operands of one never leak into the
      // next.
      ops.clear();
    }
  }
}

std::vector<std::vector<long>> expectedMcids(const std::string& path) {
  QPDF q;
  q.processFile(path.c_str());
  std::vector<std::vector<long>> pages;
  for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(q).getAllPages()) {
    std::vector<long> out;
    // The attribute lookup also finds resources inherited from the page tree, which a plain getKey
    // on the page would miss.
    QPDFObjectHandle res = page.getAttribute("/Resources", false);
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    if (contents.isArray()) {
      // The pieces of an array are one stream: join them.
      std::string joined;
      for (int k = 0; k < contents.getArrayNItems(); ++k)
        joined += bytesOf(contents.getArrayItem(k)) + "\n";
      // The joined bytes become a stream of q so that scanStream can treat both cases alike. The
      // newline put after each piece keeps the last token of one from merging with the first of
      // the next.
      scanStream(QPDFObjectHandle::newStream(&q, joined), res, out, 0);
    } else {
      scanStream(contents, res, out, 0);
    }
    // Pages without MCIDs add an empty list, so the index stays the page index and the comparison
    // with printedMcids lines up.
    pages.push_back(out);
  }
  return pages;
}

// The MCIDs of the --content print, page by page.
std::vector<std::vector<long>> printedMcids(const std::string& printed) {
  std::vector<std::vector<long>> pages;
  size_t pos = 0;
  while (pos < printed.size()) {
    size_t end = printed.find('\n', pos);
    // When the last line has no newline, end is npos and the huge length is clamped by substr to
    // the rest of the text.
    std::string line = printed.substr(pos, end - pos);
    pos = end == std::string::npos ? printed.size() : end + 1;
    if (line.rfind("Page ", 0) == 0) pages.emplace_back();
    // The offset 6 below is the length of " mcid=", so "[14 content] kind=4 mcid=12" gives 12.
    // Lines without it, such as those of paths and forms, are skipped.
    size_t m = line.find(" mcid=");
    if (m != std::string::npos && !pages.empty()) pages.back().push_back(std::atol(line.c_str() + m + 6));
  }
  return pages;
}

std::string printContent(PDDoc* doc) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  qormprint::printContent(doc, host::docs::pageCount(doc), out);
  // The buffer and its length are final only once the stream is closed, and the buffer then
  // belongs to the caller, who frees it after copying.
  std::fclose(out);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

class ContentPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    host::reset();
    ASSERT_TRUE(host::startPluginInProcess()) << host::pluginState().error;
    // The baseline is taken after the plugin has started, so objects already alive at that point
    // are not counted as leaks in TearDown.
    live_ = host::content::liveContentObjects();
  }
  void TearDown() override {
    // Documents are closed before the counts are compared, because content still held by an open
    // document would look like a leak. The plugin stops last.
    host::docs::closeAll();
    EXPECT_EQ(host::frameDepth(), 0);
    EXPECT_EQ(host::content::liveContentObjects(), live_);
    host::stopPlugin();
  }
  long live_ = 0;
};

TEST_F(ContentPrint, PrintedMcidsAreThoseTheStreamsOpenInDrawingOrder) {
  for (const char* f : kTagged) {
    PDDoc* doc = host::docs::openFile(fixture(f));
    ASSERT_NE(doc, nullptr) << f;
    std::string printed = printContent(doc);
    EXPECT_EQ(printed.find("[error"), std::string::npos) << f << "\n" << printed;
    std::vector<std::vector<long>> want = expectedMcids(fixture(f));
    EXPECT_EQ(printedMcids(printed), want) << f << "\n" << printed;
    // Two empty results would also compare equal, so each file must open at least one MCID for the
    // comparison to mean something.
    size_t any = 0;
    for (auto& p : want) any += p.size();
    EXPECT_GT(any, 0u) << f;
  }
}

// The expected order is 0, 4, 4, 1: the form's container appears under both of its drawings, and
// q, cm and Q leave no node behind.
TEST_F(ContentPrint, AFormDrawnTwiceCountsTwice) {
  qormtest::TestPdfBuilder b;
  int form = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "/P <</MCID 4>> BDC 0 0 1 1 re f EMC");
  b.addPage("/Resources << /XObject << /Fm " + qormtest::TestPdfBuilder::ref(form) + " >> >>",
            "/P <</MCID 0>> BDC 0 0 1 1 re f EMC /Fm Do q 1 0 0 1 5 5 cm /Fm Do Q /P <</MCID 1>> BDC EMC");
  // An empty page still prints its heading and its content root, without kids.
  b.addPage("", "");
  PDDoc* doc = b.open();
  std::string printed = printContent(doc);
  EXPECT_EQ(printed,
            "Page 1\n"
            "  [14 content] kind=6\n"
            "    [14 content] kind=4 mcid=0\n"
            "      [14 content] kind=3\n"
            "    [14 content] kind=8\n"
            "      [14 content] kind=4 mcid=4\n"
            "        [14 content] kind=3\n"
            "    [14 content] kind=8\n"
            "      [14 content] kind=4 mcid=4\n"
            "        [14 content] kind=3\n"
            "    [14 content] kind=4 mcid=1\n"
            "Page 2\n"
            "  [14 content] kind=6\n");
}

// Every marked-content reference of the element tree finds its container.
class ContentFixtures : public ContentTest {};

// Visits every node under root; every element's kids load.
void walkTree(QORMNode* root, const std::function<void(QORMNode*)>& visit) {
  // An explicit stack replaces recursion, so deep trees cannot exhaust the call stack. The root
  // itself is not visited, and all kids of a node are visited before any of their descendants.
  std::vector<QORMNode*> stack{root};
  while (!stack.empty()) {
    QORMNode* n = stack.back();
    stack.pop_back();
    QORMNode* first = nullptr;
    int code = qormtest::domCode([&] { first = n->getFirstChild(); });
    EXPECT_EQ(code, 0);
    // A node whose kids fail to load has already failed the test; the walk goes on with the rest
    // of the stack.
    if (code) continue;
    for (QORMNode* k = first; k; k = k->getNextSibling()) {
      // The node is used again after the call, for its type and next sibling, so a visitor must
      // neither free nor detach it.
      visit(k);
      if (k->getNodeType() == kQormElementNode) stack.push_back(k);
    }
  }
}

TEST_F(ContentFixtures, EveryReferenceOfTheTaggedFilesFindsItsContainer) {
  for (const char* f : kTagged) {
    PDDoc* pd = host::docs::openFile(fixture(f));
    ASSERT_NE(pd, nullptr) << f;
    QORMDocument* doc = makeDoc(pd);
    QORMElement* root = doc->getDocumentElement();
    ASSERT_NE(root, nullptr);
    long refs = 0, viaForms = 0;
    walkTree(root, [&](QORMNode* k) {
      if (k->getNodeType() != kQormMCRefNode) return;
      auto* mc = static_cast<QORMMCRef*>(k);
      QORMCntContainer* c = nullptr;
      int code = qormtest::domCode([&] { c = mc->getContainer(); });
      EXPECT_EQ(code, 0) << f << " MCID " << mc->m_mcid;
      ++refs;
      if (kelType_SAFE(mc->m_stream) != 0) ++viaForms;
      // Inside the lambda a fatal failure leaves just this visit, so the remaining references of
      // the file are still checked.
      ASSERT_NE(c, nullptr) << f << " MCID " << mc->m_mcid << " page " << mc->m_page;
      EXPECT_EQ(c->getMCID(), mc->m_mcid) << f;
      EXPECT_EQ(c->getPageNum(), mc->m_page) << f;
      QuadVector quads;
      EXPECT_EQ(qormtest::domCode([&] { mc->getQuads(quads, -1); }), 0);
      // A container that is found but covers no area would be useless for highlighting, so at
      // least one quad is required.
      EXPECT_FALSE(quads.empty()) << f << " MCID " << mc->m_mcid;
    });
    EXPECT_GT(refs, 0) << f;
    if (std::string(f) == "tagged-sample.pdf") {
      EXPECT_GT(viaForms, 0);
    }
    dropDoc(doc);
  }
}

TEST_F(ContentFixtures, TaggedFilesLoadWithAutomaticSpans) {
  long spans = 0;
  for (const char* f : kTagged) {
    PDDoc* pd = host::docs::openFile(fixture(f));
    ASSERT_NE(pd, nullptr) << f;
    QORMDocument* doc = makeDoc(pd, kQormDocGenerateSpans);
    // With this mapping an automatic span keeps AutoSpan as its node name while its standard name
    // reads Span; both are checked below.
    doc->roleMap()->addToMap(AutoSpan_K, Span_K);
    walkTree(doc->getDocumentElement(), [&](QORMNode* k) {
      if (k->getNodeType() == kQormElementNode && k->getNodeName() == static_cast<uint16_t>(AutoSpan_K)) {
        ++spans;
        EXPECT_EQ(k->getStdName(), static_cast<uint16_t>(Span_K));
        // A span of text carries its style; a span of a path or image has none.
        EXPECT_EQ(static_cast<QORMElement*>(k)->hasAttribute(FontSize_K, AutoTextStyle_K),
                  (k->getFlags() & kQormCntHasText) != 0)
            << f;
      } else if (k->getNodeType() == kQormMCRefNode) {
        EXPECT_NE(static_cast<QORMMCRef*>(k)->getContainer(), nullptr) << f << " " << static_cast<QORMMCRef*>(k)->m_mcid;
      }
    });
    dropDoc(doc);
  }
  // The total runs over all files, so a single file without automatic spans does not fail the
  // test.
  EXPECT_GT(spans, 0);
}

}  // namespace
