// Node core, node lists, kid lists, user data and events.
#include <vector>

#include "DomTestSupport.h"
#include "TestSupport.h"
#include "dom/QormElement.h"
#include "dom/QormException.h"
#include "dom/QormNode.h"
#include "hft/BTExtra.h"
#include "hft/Kel.h"

namespace {

using qormtest::domCode;
using qormtest::TestFragment;

// A leaf that reports one page, for the derived page queries.
struct PageLeaf : public qormtest::TestLeaf {
  explicit PageLeaf(long page) : TestLeaf(kQormKelObjNode), page_(page) {}
  // Adds to the vector without clearing it, so a walk over several leaves gathers their pages in
  // tree order. The flag that asks for the first page only is ignored here, so stopping early is
  // left to the caller.
  void getPages(PageVector& pages, bool) override { pages.push_back(page_); }
  long page_;
};

class NodeTest : public qormtest::HostTest {
 protected:
  // Makes an element outside any tree, which the test must free itself unless it hands it to a
  // parent. A pos of -1 means no position, so the kid is appended and not sorted in among
  // positioned ones.
  QORMElement* el(const char* name, long pos = -1) {
    auto* e = new QORMElement(host::atom(name), KelNewNull());
    e->setPos(pos);
    return e;
  }
  // Walks the sibling links and not the kid list, so a comparison of names also fails when the
  // links are out of step with the order the list holds.
  static std::vector<std::string> names(QORMNode* parent) {
    std::vector<std::string> out;
    for (QORMNode* k = parent->getFirstChild(); k; k = k->getNextSibling()) out.push_back(host::atomName(k->getNodeName()));
    return out;
  }
  // A node out of any tree.
  static void expectDetached(QORMNode* n) {
    EXPECT_EQ(n->getParentNode(), nullptr);
    EXPECT_EQ(n->getPreviousSibling(), nullptr);
    EXPECT_EQ(n->getNextSibling(), nullptr);
  }
  // Links and list agree for every kid.
  static void checkLinks(QORMNodeBranch* b) {
    // A branch without a kid list has nothing to compare, so a null list passes.
    QORMNodeList* kids = b->kidList();
    if (!kids) return;
    QORMNode* prev = nullptr;
    for (QORMNode* k : kids->m_nodes) {
      EXPECT_EQ(k->getParentNode(), b);
      EXPECT_EQ(k->getPreviousSibling(), prev);
      if (prev) {
        EXPECT_EQ(prev->getNextSibling(), k);
      }
      prev = k;
    }
    // prev is now the last kid, whose forward link must end the chain. It is null only when the
    // list exists but is empty.
    if (prev) {
      EXPECT_EQ(prev->getNextSibling(), nullptr);
    }
  }
  void TearDown() override {
    // Each QormSuspendGuard must have given back its count by now, also where an exception left
    // the scope. A count left over would switch off the read-only rule for the tests that follow,
    // since the counter is static.
    EXPECT_EQ(QORMNode::m_suspended, 0u);
    qormtest::HostTest::TearDown();
  }
};

// Holds the key first and the operation second, the reverse of the callback's argument order. The
// list is global and keeps growing, so a test clears it before the step it wants to observe.
std::vector<std::pair<uint16_t, int32_t>> g_handlerCalls;
QORMNode* g_handlerSrc = nullptr;
void recordHandler(int32_t op, uint16_t key, void* data, QORMNode* src, QORMNode* dst) {
  g_handlerCalls.push_back({key, op});
  g_handlerSrc = src;
  EXPECT_EQ(dst, nullptr);
  (void)data;
}

// A count of 0 or 1 frees the node at once, while 2 only drops to 1 and calls no handler. Key 5 is
// set before key 2, so the expected order 2, 5 can come only from sorting by key and not from the
// order of the calls. Operation 3 is what a handler gets on a free.
TEST_F(NodeTest, FreeNodeHonoursTheCountAndCallsHandlersInKeyOrder) {
  struct Row {
    uint32_t count;
    bool freed;
  } rows[] = {{0, true}, {1, true}, {2, false}};
  for (const Row& r : rows) {
    g_handlerCalls.clear();
    QORMElement* e = el("E");
    QormUserDataHandlerRec h{sizeof(QormUserDataHandlerRec), recordHandler};
    e->setUserData(5, nullptr, &h);
    e->setUserData(2, nullptr, &h);
    e->m_refCount = r.count;
    QORMNode::freeNode(e);
    if (r.freed) {
      ASSERT_EQ(g_handlerCalls.size(), 2u);
      EXPECT_EQ(g_handlerCalls[0], (std::pair<uint16_t, int32_t>{2, 3}));
      EXPECT_EQ(g_handlerCalls[1], (std::pair<uint16_t, int32_t>{5, 3}));
      // Compares the address only, because e is already freed and must not be read.
      EXPECT_EQ(g_handlerSrc, e);
    } else {
      EXPECT_TRUE(g_handlerCalls.empty());
      EXPECT_EQ(e->m_refCount, 1u);
      // The count is 1 now, so this second call really frees the node.
      QORMNode::freeNode(e);
    }
  }
  // Freeing null must be accepted and do nothing.
  QORMNode::freeNode(nullptr);
}

void raisingHandler(int32_t, uint16_t, void*, QORMNode*, QORMNode*) { CoreRaise(0x5A); }

// Both handlers of the kid raise, and the kid is freed through its parent. Nothing here catches,
// so a raise that got out of freeNode would fail the test.
TEST_F(NodeTest, AHandlerThatRaisesDoesNotBreakTheFree) {
  QORMElement* p = el("P");
  {
    QormSuspendGuard g;
    QORMElement* k = el("K");
    p->appendChild(k);
    QormUserDataHandlerRec h{sizeof(QormUserDataHandlerRec), raisingHandler};
    k->setUserData(1, nullptr, &h);
    k->setUserData(2, nullptr, &h);
  }
  // The guard is gone by now, so this also shows that freeing a tree is not held back by the
  // read-only rule that makes removeChild raise 7.
  QORMNode::freeNode(p);  // frames and blocks balance in the tear-down
}

// Changes to the tree raise 7 while the suspension counter is zero and go through while a guard
// holds it above zero. The last removeChild shows that the rule is back as soon as the guard ends.
// k is still a kid of p then, so freeing p is enough.
TEST_F(NodeTest, ReadOnlyRuleFollowsTheSuspensionCounter) {
  QORMElement* p = el("P");
  QORMElement* k = el("K");
  EXPECT_EQ(domCode([&] { p->insertBefore(k, nullptr); }), 7);
  EXPECT_EQ(domCode([&] { p->appendChild(k); }), 7);
  {
    QormSuspendGuard g;
    EXPECT_EQ(p->insertBefore(k, nullptr), k);
  }
  EXPECT_EQ(domCode([&] { p->removeChild(k); }), 7);
  QORMNode::freeNode(p);
}

TEST_F(NodeTest, CounterIsRestoredAfterAThrowingLoad) {
  // An element without a document cannot load its kids (15).
  QORMElement* e = el("E");
  e->setNeedToLoadKids(true);
  EXPECT_EQ(domCode([&] { e->getChildNodes(); }), 15);
  EXPECT_EQ(QORMNode::m_suspended, 0u);
  EXPECT_TRUE(e->needToLoadKids());  // tried again next time
  {
    // With an outer guard the counter must come back to 1 and not to 0. A load that reset the
    // counter instead of undoing its own step would pass the first half of this test and fail
    // here.
    QormSuspendGuard outer;
    EXPECT_EQ(domCode([&] { e->getFirstChild(); }), 15);
    EXPECT_EQ(QORMNode::m_suspended, 1u);
  }
  QORMNode::freeNode(e);
}

TEST_F(NodeTest, DerivedDefaults) {
  QORMElement* e = el("E");
  EXPECT_EQ(e->getPageNum(), -1);
  EXPECT_EQ(e->getPage(), nullptr);
  // The 9s are filler, so a field that getInfo leaves unwritten shows up in the checks below. The
  // size of 16 is set by the caller and must be unchanged afterwards.
  QormNodeInfoRec info{16, 9, 9, 9};
  e->getInfo(&info);
  EXPECT_EQ(info.size, 16u);
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(info.pageNum, -1);
  EXPECT_EQ(info.rotation, 0);
  // A null record is accepted and nothing is written.
  e->getInfo(nullptr);
  BTFixedRect r = e->getRect();
  EXPECT_GE(r.left, r.right);  // the empty rectangle
  // A node compared with itself gives 32, while two nodes without a common tree raise 16 instead
  // of giving a position.
  EXPECT_EQ(e->compareTreePosition(e), 32);
  QORMElement* other = el("O");
  EXPECT_EQ(domCode([&] { e->compareTreePosition(other); }), 16);
  QORMNode::freeNode(other);
  QORMNode::freeNode(e);
}

// The tree is R with kids A and a leaf for page 1, and A holds a leaf for page 3. Asking for the
// first page stops after A's subtree and gives 3, while the full walk gives 3, 1. getPageNum
// follows the first page found in tree order, which is 3 and not the lowest number.
TEST_F(NodeTest, PagesStopAtTheFirstKidThatGivesOne) {
  QORMElement* root = el("R");
  {
    QormSuspendGuard g;
    QORMElement* a = el("A");
    root->appendChild(a);
    a->appendChild(new PageLeaf(3));
    root->appendChild(new PageLeaf(1));
  }
  PageVector first;
  root->getPages(first, true);
  EXPECT_EQ(first, (PageVector{3}));
  PageVector all;
  root->getPages(all, false);
  EXPECT_EQ(all, (PageVector{3, 1}));
  EXPECT_EQ(root->getPageNum(), 3);
  QORMNode::freeNode(root);
}

TEST_F(NodeTest, ValueGetAndSet) {
  QORMElement* e = el("E");
  EXPECT_EQ(e->getNodeValue(), nullptr);
  BTText* t = BTTextNewFromScriptBytes("abc", 0);
  e->setNodeValue(t, false);  // copied: the caller keeps t
  BTText* got = e->getNodeValue();
  ASSERT_NE(got, nullptr);
  EXPECT_NE(got, t);
  EXPECT_STREQ(BTTextGetScriptBytes(got, 0), "abc");
  // getNodeValue returned a duplicate, so the caller has to destroy it. The element still holds
  // its own text.
  BTTextDestroy(got);
  // From here on t belongs to the element and must not be destroyed by the test. It also takes the
  // place of the copy set before.
  e->setNodeValue(t, true);  // adopted
  // Makes the text duplication raise. The getter must answer null and keep the raise inside, and
  // the value itself stays with the element.
  host::injectRaise("BTExtra", 37, 0x99);
  EXPECT_EQ(e->getNodeValue(), nullptr);
  host::clearInjections();
  BTText* u = BTTextNewFromScriptBytes("x", 0);
  host::injectRaise("BTExtra", 37, 0x99);
  e->setNodeValue(u, false);  // the duplicate fails: no value
  host::clearInjections();
  // The old value does not survive a failed set: t is gone as well, and the element is left with
  // no value at all.
  EXPECT_EQ(e->m_value, nullptr);
  // u was offered as a copy, so it stays the caller's even though the copy failed.
  BTTextDestroy(u);
  QORMNode::freeNode(e);
}

// ---- node lists ----

TEST_F(NodeTest, NodeListIndexCases) {
  // This list is not locked, so scrubList may free what it holds.
  QORMNodeList list(false);
  QORMElement* n[6];
  for (int i = 0; i < 6; ++i) n[i] = el("N");
  EXPECT_EQ(list.getLength(), 0u);
  EXPECT_EQ(list.item(0), nullptr);
  EXPECT_EQ(list.removeItem(0), nullptr);
  // An index may run from 0 up to the length, where the length itself means append. On the empty
  // list 1 is already too far. Further down, with five nodes, 5 would append and 6 is refused.
  EXPECT_FALSE(list.insertItem(1, n[0]));
  EXPECT_TRUE(list.insertItem(0, n[0]));
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(list.insertItem(list.getLength(), n[i]));
  EXPECT_FALSE(list.insertItem(6, n[5]));
  EXPECT_EQ(list.getLength(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list.item(i), n[i]) << i;
  EXPECT_EQ(list.item(5), nullptr);
  EXPECT_TRUE(list.insertItem(2, n[5]));
  EXPECT_EQ(list.item(2), n[5]);
  // Removing gives the node back with its count lowered to 0 but does not free it, so n[5] is
  // usable again and has to be freed at the end of the test.
  EXPECT_EQ(list.removeItem(2), n[5]);
  EXPECT_EQ(n[5]->m_refCount, 0u);
  // The same node twice: both cells count, the first is found.
  EXPECT_TRUE(list.insertItem(5, n[0]));
  EXPECT_EQ(list.getLength(), 6u);
  EXPECT_EQ(list.findItem(n[0]), list.m_nodes.begin());
  // The list holds n[0] to n[4] and then n[0] again. Freeing cell by cell would touch n[0] after
  // it was gone.
  list.scrubList();  // each distinct node freed once
  EXPECT_EQ(list.getLength(), 0u);
  QORMNode::freeNode(n[5]);
}

TEST_F(NodeTest, ScrubRefusesLockedListsAndSkipsHeldNodes) {
  QORMNodeList locked(true);
  QORMElement* a = el("A");
  locked.insertItem(0, a);
  // The refusal comes before any change, so the list still has its one node afterwards.
  EXPECT_EQ(domCode([&] { locked.scrubList(); }), 7);
  EXPECT_EQ(locked.getLength(), 1u);
  // A locked list still lets single nodes be taken out. Node a leaves with no holder and goes into
  // the second list below.
  locked.removeItem(0);

  QORMElement* parent = el("P");
  QORMElement* kid = el("K");
  {
    QormSuspendGuard g;
    parent->appendChild(kid);
  }
  QORMNodeList client(false);
  client.insertItem(0, a);
  client.insertItem(1, kid);  // held by its parent: not freed here
  client.insertItem(2, a);    // the same node twice: freed once
  g_handlerCalls.clear();
  client.scrubList();
  EXPECT_EQ(client.getLength(), 0u);
  // The kid must still be reachable through its parent after the scrub, which let go only of the
  // list's own hold on it.
  EXPECT_EQ(parent->getFirstChild(), kid);
  QORMNode::freeNode(parent);
}

// ---- kid lists ----

TEST_F(NodeTest, PositionsOrderTheKids) {
  // Each positioned kid goes before the first kid with a higher position, and equal positions keep
  // the order of arrival. After c(3), a(1) and b(2) the list is a, b, c. Then z(-1) goes to the
  // end, and b2(2) lands behind b and before c.
  QORMElement* p = el("P");
  QormSuspendGuard g;
  p->appendChild(el("c", 3));
  p->appendChild(el("a", 1));
  p->appendChild(el("b", 2));
  p->appendChild(el("z", -1));
  p->appendChild(el("b2", 2));
  EXPECT_EQ(names(p), (std::vector<std::string>{"a", "b", "b2", "c", "z"}));
  checkLinks(p);
  QORMElement* f = el("f", 0);
  p->insertBefore(f, nullptr);  // as appendChild, position rule included
  // A null reference means append, yet position 0 still brings f to the front, before a at 1.
  EXPECT_EQ(names(p).front(), "f");
  checkLinks(p);
  QORMNode::freeNode(p);
}

TEST_F(NodeTest, FragmentKidsArriveInOrder) {
  QORMElement* p = el("P");
  QormSuspendGuard g;
  QORMElement* c = el("c");
  p->appendChild(c);
  TestFragment* frag = new TestFragment;
  frag->appendChild(el("a"));
  frag->appendChild(el("b"));
  p->insertBefore(frag, c);
  EXPECT_EQ(names(p), (std::vector<std::string>{"a", "b", "c"}));
  // The kids were moved and not copied, so the fragment is empty and freeing it does not touch
  // them.
  EXPECT_FALSE(frag->hasChildNodes());
  checkLinks(p);
  QORMNode::freeNode(frag);
  QORMNode::freeNode(p);
}

TEST_F(NodeTest, MovingAndRemovingKeepLinksConsistent) {
  QORMElement* p = el("P");
  QORMElement* q = el("Q");
  QormSuspendGuard g;
  QORMElement* a = el("a");
  QORMElement* b = el("b");
  QORMElement* c = el("c");
  p->appendChild(a);
  p->appendChild(b);
  p->appendChild(c);
  // b must be unlinked from p before it is linked into q. Otherwise a and c would still point at
  // it, or p would list a kid whose parent is q.
  q->appendChild(b);  // moved
  EXPECT_EQ(names(p), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(a->getNextSibling(), c);
  EXPECT_EQ(c->getPreviousSibling(), a);
  EXPECT_EQ(b->getParentNode(), q);
  checkLinks(p);
  // removeChild hands the node back without freeing it, so the test owns b from here and frees it
  // on its own.
  EXPECT_EQ(q->removeChild(b), b);
  expectDetached(b);
  QORMNode::freeNode(b);
  QORMNode::freeNode(p);
  QORMNode::freeNode(q);
}

TEST_F(NodeTest, ErrorsLeaveTheTreeUnchanged) {
  QORMElement* p = el("P");
  QORMElement* stranger = el("S");
  QORMElement* a = el("a");
  {
    QormSuspendGuard g;
    p->appendChild(a);
  }
  // Most rows open a guard inside the lambda, because without it the read-only code 7 would hide
  // the error under test. The first row has none and still gets 17, so a null new child is noticed
  // before the read-only rule. In the leaf row a is still p's kid, and must stay there after the
  // attribute refuses it.
  struct Row {
    const char* what;
    std::function<void()> op;
    int code;
  } rows[] = {
      {"null new child", [&] { p->insertBefore(nullptr, a); }, 17},
      {"read-only", [&] { p->appendChild(stranger); }, 7},
      {"ancestor", [&] { QormSuspendGuard g; a->appendChild(p); }, 3},
      {"reference not a kid", [&] { QormSuspendGuard g; p->insertBefore(stranger, stranger); }, 8},
      {"replace non-kid", [&] { QormSuspendGuard g; p->replaceChild(stranger, stranger); }, 8},
      {"remove non-kid", [&] { QormSuspendGuard g; p->removeChild(stranger); }, 8},
      {"remove null", [&] { QormSuspendGuard g; p->removeChild(nullptr); }, 8},
      {"leaf", [&] { QormSuspendGuard g; QORMAttr attr(1, 2); attr.appendChild(a); }, 3},
      {"positioned null", [&] { QormSuspendGuard g; p->insertAtPos(nullptr); }, 17},
  };
  for (auto& r : rows) {
    EXPECT_EQ(domCode(r.op), r.code) << r.what;
    EXPECT_EQ(names(p), (std::vector<std::string>{"a"})) << r.what;
    // The refused node must not be left half linked, with a parent set but no place in the list.
    EXPECT_EQ(stranger->getParentNode(), nullptr) << r.what;
  }
  // Appending null simply returns null, even without a guard, whereas insertBefore with a null new
  // child raises 17.
  EXPECT_EQ(p->appendChild(nullptr), nullptr);
  QORMNode::freeNode(stranger);
  QORMNode::freeNode(p);
}

TEST_F(NodeTest, SelfInsertionIsRefusedAndInsertingBeforeItselfChangesNothing) {
  QORMElement* p = el("P");
  QormSuspendGuard g;
  // A node may not become its own kid, and this gets the same code 3 as inserting an ancestor.
  EXPECT_EQ(domCode([&] { p->appendChild(p); }), 3);
  EXPECT_EQ(domCode([&] { p->insertBefore(p, nullptr); }), 3);
  QORMElement* a = el("a");
  QORMElement* b = el("b");
  p->appendChild(a);
  p->appendChild(b);
  // Here b is both the new kid and the reference. Unlinking it first would lose the place to
  // insert at, so the call has to leave the list as it is.
  EXPECT_EQ(p->insertBefore(b, b), b);
  // Replacing a node by itself must neither drop nor free it.
  EXPECT_EQ(p->replaceChild(a, a), a);
  EXPECT_EQ(names(p), (std::vector<std::string>{"a", "b"}));
  checkLinks(p);
  QORMNode::freeNode(p);
}

TEST_F(NodeTest, SurvivorsOfAFlushHaveClearLinks) {
  QORMElement* p = el("P");
  QORMElement* a = el("a");
  QORMElement* b = el("b");
  {
    QormSuspendGuard g;
    p->appendChild(a);
    p->appendChild(b);
  }
  // Stands for a second holder besides the parent. Freeing p takes the count from 2 to 1, so b
  // outlives its parent.
  b->m_refCount = 2;  // held by someone else too
  QORMNode::freeNode(p);
  EXPECT_EQ(b->m_refCount, 1u);
  // Links left in place would point at p and a, which are both freed by now.
  expectDetached(b);
  QORMNode::freeNode(b);
}

TEST_F(NodeTest, DeepTreesFreeWithoutRecursion) {
  // Deep enough that a free which called itself once for each level would risk running out of
  // stack.
  const int depth = 60000;
  QORMElement* root = el("R");
  {
    QormSuspendGuard g;
    QORMElement* cur = root;
    for (int i = 0; i < depth; ++i) {
      QORMElement* k = el("K");
      cur->appendChild(k);
      cur = k;
    }
    // A query over the whole depth is a loop too.
    PageVector pages;
    root->getPages(pages, false);
    EXPECT_TRUE(pages.empty());
    // A node is not counted as its own ancestor, while the root is found only after climbing all
    // 60000 levels.
    EXPECT_FALSE(cur->nodeIsAncestor(cur));
    EXPECT_TRUE(cur->nodeIsAncestor(root));
  }
  QORMNode::freeNode(root);
}

// The positions rise from 0 to 199999, so each new kid belongs at the end, and the 1000 kids
// without a position follow them. No time is measured: an insertion that scanned the whole list
// would show only as a very long run.
TEST_F(NodeTest, WideTreesStayNearLinear) {
  const int width = 200000;
  QORMElement* root = el("R");
  {
    QormSuspendGuard g;
    for (int i = 0; i < width; ++i) root->appendChild(el("K", i));
    for (int i = 0; i < 1000; ++i) root->appendChild(el("M"));
  }
  EXPECT_EQ(root->numKids(), static_cast<unsigned long>(width + 1000));
  // Index and position agree for the positioned kids, so the item at 199999 must have position
  // 199999.
  EXPECT_EQ(root->getChildNodes()->item(width - 1)->pos(), width - 1);
  QORMNode::freeNode(root);
}

// ---- user data and events ----

TEST_F(NodeTest, UserDataReplacesAndClearsHandlers) {
  QORMElement* e = el("E");
  int a = 1, b = 2;
  QormUserDataHandlerRec h{sizeof(QormUserDataHandlerRec), recordHandler};
  EXPECT_EQ(e->getUserData(7), nullptr);
  EXPECT_EQ(e->setUserData(7, &a, &h), nullptr);
  // Setting a key again returns the old pointer and replaces data and handler together. A null
  // handler therefore removes the first one, and the free below calls nobody.
  EXPECT_EQ(e->setUserData(7, &b, nullptr), &a);
  EXPECT_EQ(e->getUserData(7), &b);
  g_handlerCalls.clear();
  QORMNode::freeNode(e);
  EXPECT_TRUE(g_handlerCalls.empty());
}

std::vector<std::pair<QORMNode*, uint32_t>> g_visits;
QORMNode* g_stopAt = nullptr;
bool g_preventOnly = false;
// The data pointer is the node the listener was added to, so a visit tells where the event was and
// in which phase: 1 on the way down, 2 at the target, 3 on the way up.
void visitListener(QORMEvent* ev, void* data) {
  auto* node = static_cast<QORMNode*>(data);
  g_visits.push_back({node, ev->m_phase});
  if (node == g_stopAt) {
    if (g_preventOnly)
      ev->m_preventDefault = 1;
    else
      ev->m_stopPropagation = 1;
  }
}
void raisingListener(QORMEvent*, void*) { CoreRaise(0x55); }

TEST_F(NodeTest, DispatchWalksThePathInTheRightDirection) {
  QORMElement* root = el("R");
  QORMElement* parent = el("P");
  QORMElement* node = el("N");
  {
    QormSuspendGuard g;
    root->appendChild(parent);
    parent->appendChild(node);
  }
  // Each node gets a record that carries the node itself as data, which is how the one shared
  // callback can tell them apart.
  for (QORMNode* n : {static_cast<QORMNode*>(root), static_cast<QORMNode*>(parent), static_cast<QORMNode*>(node)}) {
    QormEventListenerRec rec{sizeof(QormEventListenerRec), visitListener, n};
    n->addEventListener(4, new QORMEventListener(4, &rec, false), false);
    // A second listener of the type is not taken (and not leaked).
    n->addEventListener(4, new QORMEventListener(4, &rec, false), false);
  }
  // An event goes one way only: from the root down to the target, or with bubbling from the target
  // up to the root. Stopping at the parent on the way down means the target is never reached.
  // Preventing the default action does not shorten the walk, so the last row visits all three
  // nodes.
  struct Row {
    bool bubbles;
    QORMNode* stopAt;
    bool preventOnly;
    std::vector<std::pair<QORMNode*, uint32_t>> want;
  } rows[] = {
      {false, nullptr, false, {{root, 1}, {parent, 1}, {node, 2}}},
      {true, nullptr, false, {{node, 2}, {parent, 3}, {root, 3}}},
      {true, parent, false, {{node, 2}, {parent, 3}}},
      {false, parent, false, {{root, 1}, {parent, 1}}},
      {true, parent, true, {{node, 2}, {parent, 3}, {root, 3}}},
  };
  for (auto& r : rows) {
    g_visits.clear();
    g_stopAt = r.stopAt;
    g_preventOnly = r.preventOnly;
    QORMEvent ev;
    ev.m_type = 4;
    ev.m_bubbles = r.bubbles ? 1 : 0;
    // The result is true for each row, including those where a listener stopped the event or
    // prevented the default.
    EXPECT_TRUE(node->dispatchEvent(&ev));
    EXPECT_EQ(g_visits, r.want);
    // The time stamp is left in the event after the dispatch, and the owner of the event has to
    // destroy it.
    BTTimeDestroy(ev.m_timeStamp);
  }
  EXPECT_TRUE(node->dispatchEvent(nullptr));

  QormEventListenerRec bad{sizeof(QormEventListenerRec), raisingListener, nullptr};
  QORMElement* lone = el("L");
  lone->addEventListener(9, new QORMEventListener(9, &bad, false), false);
  QORMEvent ev;
  ev.m_type = 9;
  try {
    // A raise in a listener comes out of dispatchEvent with its code intact, unlike one in a user
    // data handler during a free, which is held back.
    lone->dispatchEvent(&ev);
    ADD_FAILURE() << "no exception";
  } catch (const btraise_error& e) {
    EXPECT_EQ(e.code(), 0x55);
  }
  BTTimeDestroy(ev.m_timeStamp);
  QormEventListenerRec any{sizeof(QormEventListenerRec), visitListener, lone};
  QORMEventListener* l = new QORMEventListener(3, &any, false);
  lone->addEventListener(3, l, false);
  lone->removeEventListener(3, l, false);  // deletes it
  QORMNode::freeNode(lone);
  QORMNode::freeNode(root);
  // Looking up a type for which no listener was added raises 16 and does not return null.
  EXPECT_EQ(domCode([&] { QORMElement x(1, KelNewNull()); x.findEventListener(1, false); }), 16);
}

}  // namespace
