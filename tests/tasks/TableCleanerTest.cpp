// The table cleaner on structure-only fixtures: rows lose the nodes of some
// cells (as a page built from marked content would), and the cleaner puts
// the empty "TD" cells back in structure order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dom/QormDocument.h"
#include "dom/QormElement.h"
#include "dom/QormKel.h"
#include "dom/QormTraversal.h"
#include "foundation/HostFrame.h"
#include "hft/Kel.h"
#include "host/docs/HostDoc.h"
#include "host/docs/TestPdfBuilder.h"
#include "tasks/TableCleaner.h"
#include "../dom/DomTestSupport.h"

using host::testpdf::TestPdfBuilder;

namespace {

// A row pattern: one letter a cell. 'e' an empty TD, 'f' a TD with content,
// 'h' an empty TH; upper case keeps the cell's node in the row, lower case
// drops it (the cell owns nothing on the page).
struct Fixture {
  std::string bytes;
};

// Letter case plays no part here: each letter becomes a structure element, and the nodes are
// dropped later by load. The tableEntries text goes unchanged into the Table's dictionary, which
// is how a test gives the table a /BBox.
std::string tableOf(const std::vector<std::string>& rows, const std::string& tableEntries = "") {
  TestPdfBuilder b;
  int page = b.addPage();
  int root = b.structRoot();
  int table = b.element(root, "Table", tableEntries);
  int mcid = 0;
  for (const std::string& row : rows) {
    int tr = b.element(table, "TR");
    for (char c : row) {
      char k = static_cast<char>(std::tolower(c));
      std::string entries = "/Pg " + b.ref(page);
      // Content cells alone take a number, and the count runs on across rows: "FeF" uses 0 and 1,
      // so the next row's first content cell gets 2. Cells for 'e' and 'h' have no /K at all,
      // which makes them empty.
      if (k == 'f') entries += " /K " + std::to_string(mcid++);
      b.element(tr, k == 'h' ? "TH" : "TD", entries);
    }
  }
  return b.bytes();
}

// Owns one document at a time. A test calls load to get a table with gaps, runs the cleaner on it,
// then reads the result back through shown. A test that loads again must first delete doc_, since
// load overwrites the pointer.
class TableCleanerTest : public qormtest::ModelTest {
 protected:
  // The document goes before the base class tears down. Tests that delete it themselves set doc_
  // to null, so this delete then does nothing.
  void TearDown() override {
    delete doc_;
    qormtest::ModelTest::TearDown();
  }
  // The table node with the lower-case cells' nodes dropped.
  QORMNode* load(const std::vector<std::string>& rows, const std::string& tableEntries = "") {
    rows_ = rows;
    PDDoc* pd = host::docs::openBytes(tableOf(rows, tableEntries), "table");
    EXPECT_NE(pd, nullptr);
    QormDocStateRec state(pd);
    doc_ = new QORMDocument(state, false);
    QORMNode* table = nullptr;
    // Walks the elements of the whole document; if there were several tables, the last one would
    // be taken.
    QORMNodeIterator it(doc_->getDocumentElement(), nullptr, kQormShowElement, true);
    for (QORMNode* n = it.nextNode(); n; n = it.nextNode())
      if (n->getStdName() == qormtest::A("Table")) table = n;
    EXPECT_NE(table, nullptr);
    if (!table) return nullptr;
    QormSuspendGuard guard;
    size_t r = 0;
    // Rows and letters are matched purely by position, so every letter needs its own node, in the
    // same order, before the dropping starts.
    for (QORMNode* row = table->getFirstChild(); row; row = row->getNextSibling(), ++r) {
      QORMNode* cell = row->getFirstChild();
      for (char c : rows[r]) {
        // The next sibling is fetched first because the cell may be freed on the following line.
        QORMNode* next = cell->getNextSibling();
        if (std::islower(static_cast<unsigned char>(c))) QORMNode::freeNode(row->removeChild(cell));
        cell = next;
      }
    }
    return table;
  }
  // Each row as the cells it shows, by their index in the row's /K.
  std::vector<std::string> shown(QORMNode* table) {
    // Cells are listed in node order but named by their /K index, so a cell put back in the wrong
    // place shows up as digits out of order, such as "021". One digit a cell limits this to ten
    // kids a row.
    std::vector<std::string> out;
    for (QORMNode* row = table->getFirstChild(); row; row = row->getNextSibling()) {
      std::string s;
      KelObj kids = kelDictGet_THROW(static_cast<OPAQUE_64_BITS>(*row), A_K());
      int32_t n = kelArrayLength_THROW(kids);
      for (QORMNode* cell = row->getFirstChild(); cell; cell = cell->getNextSibling()) {
        KelObj obj = static_cast<OPAQUE_64_BITS>(*cell);
        // Stays '?' when the cell is not among this row's own kids.
        char at = '?';
        for (int32_t j = 0; j < n; ++j) {
          uint16_t eq = 0;
          KelObj e = kelArrayGet_THROW(kids, j);
          inHostFrame([&] { eq = KelObjEqual(e, obj); });
          if (eq) at = static_cast<char>('0' + j);
        }
        s += at;
      }
      out.push_back(s);
    }
    return out;
  }
  static BTAtom A_K() { return qormtest::A("K"); }

  QORMDocument* doc_ = nullptr;
  std::vector<std::string> rows_;
};

TEST_F(TableCleanerTest, RowsWithoutABoxFillBetweenTheirFirstAndLastCells) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::vector<std::string> shown;
  };
  // In "FfeF" the nodes of cells 0 and 3 remain; cell 2 is empty and comes back, cell 1 has
  // content and stays out, giving "023". In the stopping case the first row is already filled when
  // "Fe", left with one node, ends the work, so the third row stays "02".
  const std::vector<Case> cases = {
      {"a middle empty TD", {"FeF", "FeeF"}, {"012", "0123"}},
      {"an empty TD before the first node stays out", {"eFF"}, {"12"}},
      {"a single-cell row stops this row and the later ones", {"FeF", "Fe", "FeF"}, {"012", "0", "02"}},
      {"an empty TH is not added", {"FhF"}, {"02"}},
      {"a TD with content is not added", {"FfF"}, {"02"}},
      {"a non-empty cell without a node before an empty one", {"FfeF"}, {"023"}},
  };
  for (const Case& c : cases) {
    QORMNode* table = load(c.rows);
    ASSERT_NE(table, nullptr) << c.name;
    EXPECT_TRUE(QormCleanTable_THROW(*table, nullptr, true));
    EXPECT_EQ(shown(table), c.shown) << c.name;
    // Each case needs a fresh document, and the null keeps TearDown from deleting this one twice.
    delete doc_;
    doc_ = nullptr;
    host::docs::closeAll();
  }
}

TEST_F(TableCleanerTest, ATableWithAValidBoxFillsFromEachRowsStart) {
  // Without a box the first row would give "123", as its first node is cell 1. The second row
  // keeps a single node and is still filled here.
  QORMNode* table = load({"eFeF", "eeF"}, "/A << /O /Layout /BBox [72 100 300 400] >>");
  ASSERT_NE(table, nullptr);
  BTFixedRect box{};
  ASSERT_TRUE(TableElementGetBBox_SAFE(*table, box, nullptr));
  // Coordinates are 16.16 fixed point, so 72 points reads as 72 << 16.
  EXPECT_EQ(box.left, 72 << 16);
  EXPECT_EQ(box.bottom, 100 << 16);
  EXPECT_EQ(box.top, 400 << 16);
  QormCleanTable_THROW(*table, nullptr, true);
  EXPECT_EQ(shown(table), (std::vector<std::string>{"0123", "012"}));
}

TEST_F(TableCleanerTest, AnAreaAroundTheBoxFillsAllWithinFive) {
  const std::string box = "/A << /O /Layout /BBox [72 100 300 400] >>";
  // The fields run left, top, right, bottom, unlike the left, bottom, right, top of /BBox. Each
  // side is 2 points off the box.
  BTFixedRect near{74 << 16, 398 << 16, 298 << 16, 102 << 16};  // within 5 of the box
  QORMNode* table = load({"eFeF"}, box);
  QormCleanTable_THROW(*table, &near, false);
  EXPECT_EQ(shown(table), std::vector<std::string>{"0123"});
  delete doc_;
  doc_ = nullptr;
  // Sides are 18 to 20 points off, so filling falls back to the span between the first and last
  // nodes, and cell 0 stays out.
  BTFixedRect far{90 << 16, 380 << 16, 280 << 16, 120 << 16};
  table = load({"eFeF"}, box);
  QormCleanTable_THROW(*table, &far, false);
  EXPECT_EQ(shown(table), std::vector<std::string>{"123"});
}

TEST_F(TableCleanerTest, BoxReadings) {
  struct Case {
    const char* entries;
    bool valid;
  };
  // In order: too few numbers, zero width, a proper box, a string among the numbers, an attribute
  // owner other than Layout, and no attributes.
  const std::vector<Case> cases = {
      {"/A << /O /Layout /BBox [72 100 300] >>", false},
      {"/A << /O /Layout /BBox [72 100 72 400] >>", false},
      {"/A << /O /Layout /BBox [72 100 300 400] >>", true},
      {"/A << /O /Layout /BBox [72 (a) 300 400] >>", false},
      {"/A << /O /List /BBox [72 100 300 400] >>", false},
      {"", false},
  };
  for (const Case& c : cases) {
    QORMNode* table = load({"FF"}, c.entries);
    ASSERT_NE(table, nullptr);
    BTFixedRect box{};
    EXPECT_EQ(TableElementGetBBox_SAFE(*table, box, nullptr), c.valid) << c.entries;
    delete doc_;
    doc_ = nullptr;
  }
}

TEST_F(TableCleanerTest, ANodeThatIsNoElementIsLeftAlone) {
  qormtest::TestLeaf leaf(kQormTextNode);
  EXPECT_TRUE(QormCleanTable_THROW(leaf, nullptr, true));
  BTFixedRect box{};
  EXPECT_FALSE(TableElementGetBBox_SAFE(leaf, box, nullptr));
}

// Once the nodes are moved, the first row holds its own cell 0 and a cell listed in the second
// row's /K. Its empty cell 1 is not put back, and the foreign cell stays where it is, shown as
// '?'.
TEST_F(TableCleanerTest, CellsOfAnotherParentStopTheFilling) {
  QORMNode* table = load({"FeF", "FeF"});
  ASSERT_NE(table, nullptr);
  // Move the second row's last cell into the first row.
  QORMNode* row1 = table->getFirstChild();
  QORMNode* row2 = row1->getNextSibling();
  {
    QormSuspendGuard guard;
    QORMNode* moved = row2->removeChild(row2->getLastChild());
    // The first row's own last cell is removed so that the moved one ends the row.
    QORMNode::freeNode(row1->removeChild(row1->getLastChild()));
    row1->appendChild(moved);
  }
  QormCleanTable_THROW(*table, nullptr, true);
  EXPECT_EQ(shown(table)[0], "0?");
  EXPECT_EQ(shown(table)[1], "0");
}

}  // namespace
