// Iterators, tree walkers and filters over the tree E(A(A1), B), and the
// shared pointers and bound calls.
#include <functional>
#include <string>
#include <vector>

#include "DomTestSupport.h"
#include "TestSupport.h"
#include "dom/QormElement.h"
#include "dom/QormException.h"
#include "dom/QormTraversal.h"
#include "hft/Kel.h"
#include "tasks/SmartPointer.h"

namespace {

using qormtest::domCode;

// Drives iterators and walkers over a four-element tree and compares the nodes they return, by
// name or pointer, with the expected order. filterA is a plain function, so the node it singles
// out, its answer and its call count pass through globals; SetUp points g_A at the new A and
// zeroes the count before each test. walk drains an iterator until null, which leaves m_current
// where the iterator stopped, and later checks start from that position. The final test leaves the
// tree alone and counts destructor runs and calls through a bound member function.
QORMNode* g_A = nullptr;
// SetUp does not restore this value, so one set by a test stays for the next; a test whose result
// depends on it assigns it first.
int32_t g_answerForA = 1;
int g_filterCalls = 0;
int32_t filterA(QORMNode* n, void*) {
  ++g_filterCalls;
  return n == g_A ? g_answerForA : 1;
}

class TraversalTest : public qormtest::HostTest {
 protected:
  void SetUp() override {
    qormtest::HostTest::SetUp();
    E = new QORMElement(host::atom("E"), KelNewNull());
    A = new QORMElement(host::atom("A"), KelNewNull());
    A1 = new QORMElement(host::atom("A1"), KelNewNull());
    B = new QORMElement(host::atom("B"), KelNewNull());
    QormSuspendGuard g;
    E->appendChild(A);
    A->appendChild(A1);
    E->appendChild(B);
    g_A = A;
    g_filterCalls = 0;
  }
  void TearDown() override {
    // Only the root is passed on, because the other elements hang below it.
    QORMNode::freeNode(E);
    qormtest::HostTest::TearDown();
  }
  std::string nm(QORMNode* n) { return n ? host::atomName(n->getNodeName()) : "null"; }
  std::vector<std::string> walk(QORMNodeIterator& it) {
    std::vector<std::string> out;
    for (QORMNode* n = it.nextNode(); n; n = it.nextNode()) out.push_back(nm(n));
    return out;
  }
  QORMElement *E, *A, *A1, *B;
};

TEST_F(TraversalTest, FilterAnswersTable) {
  // Answer 2 drops A with its subtree, so A1 is lost too; 3 and 0x7FFFFFFF drop A alone and still
  // reach A1. The breadth iterator also returns the root E, which the depth-first one leaves out.
  struct Row {
    bool breadth;
    int32_t answer;
    std::vector<std::string> want;
    std::string lastCurrent;
  } rows[] = {
      {false, 1, {"A", "A1", "B"}, "B"},
      {false, 2, {"B"}, "B"},
      {false, 0x7FFFFFFF, {"A1", "B"}, "B"},
      {false, 3, {"A1", "B"}, "B"},
      {true, 1, {"E", "A", "B", "A1"}, "null"},
      {true, 2, {"E", "B"}, "null"},
      {true, 0x7FFFFFFF, {"E", "B", "A1"}, "null"},
  };
  for (auto& r : rows) {
    g_answerForA = r.answer;
    QORMNodeFilter* f = new QORMNodeFilter(filterA, nullptr);
    QORMNodeIterator* it = r.breadth ? new QormNodeBreadthIterator(E, f, kQormShowElement, false)
                                     : new QORMNodeIterator(E, f, kQormShowElement, false);
    EXPECT_EQ(walk(*it), r.want) << r.breadth << " " << r.answer;
    // The depth-first iterator stays on the last node it returned, the breadth iterator ends with
    // no current node.
    EXPECT_EQ(nm(it->m_current), r.lastCurrent);
    delete it;
  }
}

TEST_F(TraversalTest, WhatToShowMasks) {
  QORMNodeFilter* f = new QORMNodeFilter(filterA, nullptr);
  // The mask is tested before the filter: with no bit set filterA is never called and the position
  // stays at the root.
  QORMNodeIterator none(E, f, 0, false);
  EXPECT_EQ(none.nextNode(), nullptr);
  EXPECT_EQ(none.m_current, E);
  EXPECT_EQ(g_filterCalls, 0);

  auto* c = new qormtest::TestLeaf(kQormCommentNode);
  qormtest::TestFragment frag;
  {
    QormSuspendGuard g;
    B->appendChild(c);
  }
  QORMNodeIterator all(E, nullptr, 0xFFFFFFFF, false);
  EXPECT_EQ(walk(all).size(), 4u);  // A, A1, B and the comment
  QORMNodeIterator elements(E, nullptr, kQormShowElement, false);
  EXPECT_EQ(walk(elements).size(), 3u);
  // With no filter the mask alone decides: 1 for shown, 0x7FFFFFFF for hidden. Clearing just the
  // lowest bit of the full mask is enough to hide the comment node.
  EXPECT_EQ(_NodeIsVisible(&frag, 0x20, nullptr), 1);
  EXPECT_EQ(_NodeIsVisible(&frag, 0x100, nullptr), 0x7FFFFFFF);
  EXPECT_EQ(_NodeIsVisible(c, 0xFFFFFFFE, nullptr), 0x7FFFFFFF);
}

TEST_F(TraversalTest, PreviousNodeVisitsSiblingsAndAncestors) {
  QORMNodeIterator it(E, nullptr, kQormShowElement, false);
  // The names are dropped; the walk only moves the iterator to B, the last element. Going back
  // gives A and then E, without descending into A for A1.
  walk(it);
  EXPECT_EQ(nm(it.previousNode()), "A");
  EXPECT_EQ(nm(it.previousNode()), "E");
  EXPECT_EQ(it.previousNode(), nullptr);
  // A filter answering 3 for A: not returned forward, returned backward.
  g_answerForA = 3;
  QORMNodeIterator f(E, new QORMNodeFilter(filterA, nullptr), kQormShowElement, false);
  walk(f);
  EXPECT_EQ(nm(f.previousNode()), "A");
  // A detached iterator raises code 11 in both directions instead of answering null.
  f.detach();
  EXPECT_EQ(domCode([&] { f.nextNode(); }), 11);
  EXPECT_EQ(domCode([&] { f.previousNode(); }), 11);
}

TEST_F(TraversalTest, RootWithAFollowingSiblingStopsAtItself) {
  // A1 is a leaf whose parent has a sibling, and A is followed by B; neither iterator may climb
  // out of its root to reach B.
  QORMNodeIterator it(A1, nullptr, kQormShowAll, false);
  EXPECT_EQ(it.nextNode(), nullptr);
  QORMNodeIterator a(A, nullptr, kQormShowAll, false);
  EXPECT_EQ(walk(a), (std::vector<std::string>{"A1"}));
  QormNodeBreadthIterator nullRoot(nullptr, nullptr, kQormShowAll, false);
  EXPECT_EQ(nullRoot.nextNode(), nullptr);
  QORMNodeIterator nullPre(nullptr, nullptr, kQormShowAll, false);
  EXPECT_EQ(nullPre.nextNode(), nullptr);
}

TEST_F(TraversalTest, WalkerMoves) {
  // The moves form a chain, each starting where the last successful one ended. A move that finds
  // nothing answers null and leaves m_current alone, so B is still current after the second
  // nextSibling.
  QORMTreeWalker w(E, nullptr, kQormShowElement, false);
  EXPECT_EQ(w.parentNode(), nullptr);
  EXPECT_EQ(w.firstChild(), A);
  EXPECT_EQ(w.nextSibling(), B);
  EXPECT_EQ(w.nextSibling(), nullptr);
  EXPECT_EQ(w.m_current, B);
  EXPECT_EQ(w.previousSibling(), A);
  EXPECT_EQ(w.lastChild(), A1);
  EXPECT_EQ(w.parentNode(), A);
  EXPECT_EQ(w.parentNode(), E);
  EXPECT_EQ(w.parentNode(), nullptr);
  EXPECT_EQ(w.lastChild(), B);
  EXPECT_EQ(domCode([&] { w.setCurrentNode(nullptr); }), 9);
  EXPECT_EQ(w.m_current, B);
  // A successful call answers the node that was current before it.
  EXPECT_EQ(w.setCurrentNode(A1), B);
  QORMTaggedWalker empty(nullptr, nullptr, kQormShowAll, false);
  EXPECT_EQ(empty.firstChild(), nullptr);
  EXPECT_EQ(empty.parentNode(), nullptr);
}

// ---- shared pointers ----

int g_deleted = 0;
struct Counted : public CmiAlloc {
  virtual ~Counted() { ++g_deleted; }
};
struct Bound {
  virtual ~Bound() {}
  virtual bool hit() { return false; }
};
struct Derived : Bound {
  int calls = 0;
  bool hit() override {
    ++calls;
    return true;
  }
};

TEST_F(TraversalTest, SmartPointersShareAndDeleteOnce) {
  g_deleted = 0;
  {
    SmartPointer<Counted> empty;
    SmartPointer<Counted> copy(empty);
    copy = empty;
    EXPECT_EQ(copy.useCount(), 0);
  }
  {
    SmartPointer<Counted> a(new Counted);
    SmartPointer<Counted> b(a);
    SmartPointer<Counted> c;
    c = b;
    EXPECT_EQ(a.useCount(), 3);
    c = a;  // the same object: nothing changes
    EXPECT_EQ(a.useCount(), 3);
    EXPECT_TRUE(a == c);
    SmartPointer<Counted> other(new Counted);
    EXPECT_TRUE(a != other);
    // The second object loses its only pointer and is deleted here; the first now has four owners
    // and is deleted once when the block ends, which makes two.
    other = a;  // drops the other object
    EXPECT_EQ(g_deleted, 1);
  }
  EXPECT_EQ(g_deleted, 2);
  Derived d;
  // The pointer names the base method, yet both ways of calling it must reach the override:
  // Bound::hit would answer false and leave calls at 0.
  ClassFunctor<Bound> f(&Bound::hit, &d);
  EXPECT_TRUE(f());
  EXPECT_TRUE(f.forward());
  EXPECT_EQ(d.calls, 2);
}

}  // namespace
