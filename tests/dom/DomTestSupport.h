// Helpers shared by the tests of the document model.
#pragma once

#include <functional>
#include <string>

#include "TestSupport.h"
#include "dom/QormException.h"
#include "dom/QormNode.h"
#include "dom/QormServer.h"
#include "foundation/CErr.h"
#include "hft/BTExtra.h"
#include "host/Host.h"
#include "host/docs/HostDoc.h"

namespace qormtest {

inline BTAtom A(const char* s) { return host::atom(s); }

// The bytes of a host text, which the test then destroys.
inline std::string str(BTText* t) {
  if (!t) return "<null>";
  std::string s = BTTextGetScriptBytes(t, 0);
  BTTextDestroy(t);
  return s;
}

// What f throws: the DOM code of a DOM exception, minus the host code of a
// host raise, 0 for nothing.
inline int domCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const QORMException& e) {
    return e.getCode();
  } catch (const btraise_error& e) {
    return -e.code();
  }
  return 0;
}

// A test of document models: the server and the host documents go at the
// end, and no suspension of the read-only rule is left behind.
class ModelTest : public HostTest {
 protected:
  void TearDown() override {
    ReleaseDOMServer();
    host::docs::closeAll();
    EXPECT_EQ(QORMNode::m_suspended, 0u);
    HostTest::TearDown();
  }
};

// A bare fragment, and a leaf of the node type given: node kinds the tests
// need without a document to make them.
struct TestFragment : public QORMNodeBranch {
  TestFragment() : QORMNodeBranch(kNullAtom, true) {}
  void setDirty() override {}
  int32_t getNodeType() override { return kQormFragmentNode; }
  QORMNode* cloneNode(bool) override { return nullptr; }
};
struct TestLeaf : public QORMNodeLeaf {
  explicit TestLeaf(int32_t type) : QORMNodeLeaf(kNullAtom, true), type_(type) {}
  void setDirty() override {}
  int32_t getNodeType() override { return type_; }
  QORMNode* cloneNode(bool) override { return nullptr; }
  int32_t type_;
};

}  // namespace qormtest
