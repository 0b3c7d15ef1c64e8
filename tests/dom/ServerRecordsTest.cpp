// The server's records: what a short configuration record asks for, and the
// release of a document through the record that holds it.
#include "DomTestSupport.h"
#include "dom/QormDocument.h"
#include "dom/QormEntries.h"
#include "dom/QormServer.h"
#include "host/docs/TestPdfBuilder.h"

namespace {

using qormtest::A;
using qormtest::domCode;

class ServerRecords : public qormtest::ModelTest {
 protected:
  PDDoc* onePage() {
    host::testpdf::TestPdfBuilder b;
    b.addPage();
    return b.open();
  }
};

// A record too short to hold readOnly asks for shared access, also when
// another client already holds a model of the document.
TEST_F(ServerRecords, AShortRecordIsAReadOnlyRequest) {
  PDDoc* pd = onePage();
  QORMServer* s = AcquireDOMServer();
  QormConfigRec ro{sizeof(QormConfigRec), 1, 0, 0, 0, 0, 0};
  QORMDocument* a = s->acquire(pd, A("ClientA"), &ro, nullptr);
  for (uint32_t size : {4u, 5u}) {
    QormConfigRec shortRec{};
    shortRec.size = size;
    QORMDocument* b = nullptr;
    host::client::CallResult r = inClientFrame([&] { b = _PDDocAcquireDOM(pd, A("ClientB"), &shortRec); });
    EXPECT_FALSE(r.raised) << size;
    ASSERT_NE(b, nullptr) << size;
    EXPECT_NE(b, a);
    EXPECT_EQ(b->state().readOnly, 1) << size;
    inClientFrame([&] { _PDDocReleaseDOM(A("ClientB"), b); });
  }
  // A record that holds the field is read as it says.
  QormConfigRec ex{6, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(domCode([&] { s->acquire(pd, A("ClientB"), &ex, nullptr); }), 15);
  s->release(A("ClientA"), a);
  EXPECT_EQ(s->recordCount(), 0u);
}

// releaseDoc of a document a client record holds releases it as that
// client would: one count, and the last frees the document and its record.
TEST_F(ServerRecords, ReleaseDocGoesThroughTheRecordsClient) {
  PDDoc* pd = onePage();
  QORMServer* s = AcquireDOMServer();
  QORMDocument* a = s->acquire(pd, A("ClientA"), nullptr, nullptr);
  s->acquire(pd, A("ClientA"), nullptr, nullptr);
  QORMDocument* other = s->acquire(pd, A("ClientB"), nullptr, nullptr);
  ASSERT_EQ(a->m_refCount, 2u);
  QORMDocument* d = a;
  s->releaseDoc(d);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(a->m_refCount, 1u);
  EXPECT_EQ(s->recordCount(), 2u);
  d = a;
  s->releaseDoc(d);
  EXPECT_EQ(s->recordCount(), 1u);
  d = other;
  s->releaseDoc(d);
  EXPECT_EQ(s->recordCount(), 0u);
}

}  // namespace
