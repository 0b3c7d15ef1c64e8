// Helpers of the content-node tests: documents over small PDFs made in code,
// with host content references and frames checked after every test.
#pragma once

#include <string>
#include <vector>

#include "dom/DomTestSupport.h"
#include "TestSupport.h"
#include "content/QormContent.h"
#include "dom/QormDocument.h"
#include "dom/QormServer.h"
#include "host/content/ContentModel.h"
#include "host/docs/HostDoc.h"
#include "host/docs/TestPdfBuilder.h"
#include "tasks/QormPage.h"

namespace qormtest {

using host::testpdf::TestPdfBuilder;

// Two simple fonts with explicit widths, as a /Font resource dictionary.
inline std::string fontResources() {
  return "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126"
         " /Widths [" +
         [] {
           std::string w;
           for (int i = 32; i <= 126; ++i) w += "500 ";
           return w;
         }() +
         "] >> /F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> >>";
}

class ContentTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    live_ = host::content::liveContentObjects();
  }
  void TearDown() override {
    for (QORMDocument* d : docs_) delete d;
    docs_.clear();
    ReleaseDOMServer();
    host::docs::closeAll();
    host::clearInjections();
    EXPECT_EQ(host::content::liveContentObjects(), live_) << "host content objects leaked";
    EXPECT_EQ(QORMNode::m_suspended, 0u);
    HostTest::TearDown();
  }
  // A model of the document, deleted by the test's end.
  QORMDocument* makeDoc(PDDoc* pd, uint32_t extraFlags = 0, bool readOnly = true, uint32_t textFlags = 0) {
    QormDocStateRec state(pd);
    QormConfigRec cfg{sizeof(QormConfigRec), static_cast<uint16_t>(readOnly ? 1 : 0), 0, textFlags, 0, 0, 0};
    state.setFromPublicConfig(&cfg);
    state.flags |= extraFlags;
    auto* doc = new QORMDocument(state, false);
    docs_.push_back(doc);
    return doc;
  }
  // A model of the document with a private configuration's build mode,
  // background flag and page cache size, deleted by the test's end.
  QORMDocument* makePrivDoc(PDDoc* pd, uint32_t buildMode, bool background = false, int32_t cache = 0) {
    QormDocStateRec state(pd);
    QormPrivConfigRec priv{};
    priv.size = sizeof priv;
    priv.buildMode = buildMode;
    priv.backgroundBuild = background ? 1 : 0;
    priv.pageCacheSize = cache;
    state.setFromPrivateConfig(&priv);
    auto* doc = new QORMDocument(state, false);
    docs_.push_back(doc);
    return doc;
  }
  void dropDoc(QORMDocument* doc) {
    for (auto it = docs_.begin(); it != docs_.end(); ++it)
      if (*it == doc) {
        docs_.erase(it);
        break;
      }
    delete doc;
  }
  // The content root of a page, its kids loaded.
  static QORMCntPage* contentOf(QORMDocument* doc, long page) {
    QORMPage* p = doc->getDomPage(page, nullptr);
    return p ? p->contentRoot() : nullptr;
  }
  static QORMCntElement* kid(QORMNode* n, int i) {
    QORMNode* k = n->getFirstChild();
    while (k && i-- > 0) k = k->getNextSibling();
    return QormAsContent(k);
  }
  static std::vector<int32_t> kinds(QORMNode* n) {
    std::vector<int32_t> out;
    for (QORMNode* k = n->getFirstChild(); k; k = k->getNextSibling()) out.push_back(QormAsContent(k)->getCntType());
    return out;
  }
  static std::vector<PDEElement*> hostElements(PDEContent* c) {
    std::vector<PDEElement*> out;
    int32_t n = PDEContentGetNumElems(c);
    for (int32_t i = 0; i < n; ++i) out.push_back(PDEContentGetElem(c, i));
    return out;
  }
  static std::vector<PDEElement*> treeElements(QORMNode* n) {
    std::vector<PDEElement*> out;
    for (QORMNode* k = n->getFirstChild(); k; k = k->getNextSibling()) out.push_back(QormAsContent(k)->getPDEObj());
    return out;
  }

  long live_ = 0;
  std::vector<QORMDocument*> docs_;
};

}  // namespace qormtest
