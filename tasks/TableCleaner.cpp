/*
 * Adds nodes for empty TD entries to the rows of a table. cleanTable() chooses between two modes
 * from the table's box and the caller's area, then passes each suitable TR node to fill(). There
 * the row's kids array and its child nodes are walked side by side, and an empty entry gets a node
 * before the next known sibling. The narrow mode works between a row's first and last cell; the
 * wide one starts at the beginning of the array.
 */
#include "tasks/TableCleaner.h"

#include "dom/QormDocument.h"
#include "dom/QormElement.h"
#include "dom/QormKel.h"
#include "dom/QormTraversal.h"
#include "foundation/CPDSEditUtil.h"
#include "foundation/FixedGeo.h"
#include "foundation/HostFrame.h"
#include "foundation/miAtoms.h"
#include "hft/Kel.h"
#include "hft/VellSupport.h"

namespace {
constexpr BTFixed kBoxInAreaTolerance = 5 << 16;

bool sameObject(const KelObj& a, const KelObj& b) {
  uint16_t eq = 0;
  hostThrowing([&] { eq = KelObjEqual(a, b); });
  return eq != 0;
}

KelObj objectOf(QORMNode& node) { return static_cast<OPAQUE_64_BITS>(node); }

// A dictionary of type "TD" without kids.
bool isEmptyCell(const KelObj& entry) {
  if (kelType_THROW(entry) != kKelDictType) return false;
  KelObj s = kelDictGet_THROW(entry, PDSSubtype_K);
  if (kelType_THROW(s) != kKelNameType || kelName_THROW(s) != static_cast<BTAtom>(TD_K)) return false;
  return PDSElementGetNumKids_SAFE(entry) == 0;
}
}  // namespace

bool QormCleanTable_THROW(QORMNode& table, BTFixedRect* area, bool fillAll) {
  if (table.getNodeType() == kQormElementNode) {
    QormTableCleaner cleaner(static_cast<QORMElement&>(table), area, fillAll);
    cleaner.cleanTable();
  }
  return true;
}

bool TableElementGetBBox_SAFE(QORMNode& node, BTFixedRect& box, BTFixedMatrix* matrix) {
  if (node.getNodeType() != kQormElementNode) return false;
  QORMAttr* attr = static_cast<QORMElement&>(node).getAttributeNode(BBox_K, Layout_K);
  if (!attr) return false;
  KelObj value = static_cast<OPAQUE_64_BITS>(*attr);
  // Read into a local, so the caller's box is untouched when the attribute is missing, malformed
  // or empty.
  BTFixedRect r{};
  bool ok = false;
  if (!inHostFrame([&] {
        if (KelObjGetType(value) != kKelArrayType || KelArrayLength(value) != 4) return;
        r.left = KelFixedValue(KelArrayGet(value, 0));
        r.bottom = KelFixedValue(KelArrayGet(value, 1));
        r.right = KelFixedValue(KelArrayGet(value, 2));
        r.top = KelFixedValue(KelArrayGet(value, 3));
        ok = !FixedRectEmpty(r);
      }))
    return false;
  if (!ok) return false;
  box = r;
  if (matrix) {
    BTFixedRect in = box;
    // If the transform fails, the box stays untransformed and the answer is still true.
    if (!inHostFrame([&] { VSFixedMatrixTransformRect(&box, matrix, &in); })) box = in;
  }
  return true;
}

QormTableCleaner::QormTableCleaner(QORMElement& table, BTFixedRect* area, bool fillAll)
    : m_fillAll(fillAll), m_table(table), m_tableObj(objectOf(table)), m_area(area) {}

void QormTableCleaner::cleanTable() {
  if (m_table.getStdName() != static_cast<BTAtom>(Table_K)) return;
  BTFixedRect box{};
  if (!TableElementGetBBox_SAFE(m_table, box, nullptr)) {
    // Without a usable box the wide mode is off, even if the caller asked for it.
    m_fillAll = false;
  } else if (!m_fillAll && m_area) {
    m_fillAll = FixedRectInFixedRect(box, *m_area, kBoxInAreaTolerance);
  }
  QORMNodeIterator it(&m_table, nullptr, kQormShowElement, true);
  // Stays false once cleared: the first row that fails a test ends the filling for all later rows
  // too.
  bool goOn = true;
  for (QORMNode* row = it.nextNode(); row; row = it.nextNode()) {
    if (row->getStdName() != static_cast<BTAtom>(TR_K)) continue;
    QORMNode* first = row->getFirstChild();
    QORMNode* last = row->getLastChild();
    if (!first) goOn = false;
    if (m_fillAll) {
      if (goOn) fillTableRow(*row, *first);
      continue;
    }
    if (!last || first == last) goOn = false;
    // The narrow mode needs two different TD cells as its ends; a header cell at either end rules
    // the row out.
    if (goOn && (first->getStdName() != static_cast<BTAtom>(TD_K) || last->getStdName() != static_cast<BTAtom>(TD_K)))
      goOn = false;
    if (!goOn) continue;
    KelObj rowObj = objectOf(*row), firstObj = objectOf(*first), lastObj = objectOf(*last);
    bool same = false;
    // Both end cells must name this row as their parent in the structure, since fill() looks for
    // them in this row's kids array.
    if (!inHostFrame([&] {
          KelObj p1 = kelNull(), p2 = kelNull();
          same = KelDictGetIfKnown_RAISE(firstObj, Parent_K, &p1) && KelDictGetIfKnown_RAISE(lastObj, Parent_K, &p2) &&
                 KelObjEqual(p1, rowObj) && KelObjEqual(p2, rowObj);
        }))
      same = false;
    goOn = same;
    if (goOn) fillInTableRow(*row, *first, *last);
  }
}

void QormTableCleaner::fillInTableRow(QORMNode& row, QORMNode& firstCell, QORMNode& lastCell) {
  fill(row, firstCell, &lastCell);
}

void QormTableCleaner::fillTableRow(QORMNode& row, QORMNode& firstCell) { fill(row, firstCell, nullptr); }

void QormTableCleaner::fill(QORMNode& row, QORMNode& firstCell, QORMNode* lastCell) {
  QormSuspendGuard guard;
  KelObj kids = kelDictGet_THROW(objectOf(row), PDSKids_K);
  // A single kid may be stored without an array, and then there is no gap to fill.
  if (kelType_THROW(kids) != kKelArrayType) return;
  int32_t n = kelArrayLength_THROW(kids);
  if (n < 2) return;
  int32_t j = 0;
  QORMNode* current = &firstCell;
  if (lastCell) {
    KelObj firstObj = objectOf(firstCell);
    while (j < n && !sameObject(kelArrayGet_THROW(kids, j), firstObj)) ++j;
    current = firstCell.getNextSibling();
    if (j >= n || !current) return;
    ++j;
  }
  KelObj lastObj = lastCell ? objectOf(*lastCell) : kelNull();
  QORMDocument* doc = row.getOwnerDocument();
  // Kids [A, e, B] with nodes A and B, narrow mode: j starts at 1 with current at B, the empty e
  // gets a node before B, and j = 2 meets the last cell and stops.
  for (; current && j < n; ++j) {
    KelObj entry = kelArrayGet_THROW(kids, j);
    if (lastCell && sameObject(entry, lastObj)) break;
    if (sameObject(entry, objectOf(*current))) {
      current = current->getNextSibling();
    } else if (isEmptyCell(entry) && doc) {
      QORMElement* cell = doc->createElement(TD_K, entry);
      // The new cell belongs to nobody until insertBefore() succeeds, so a failure must free it
      // here.
      try {
        row.insertBefore(cell, current);
      } catch (...) {
        QORMNode::freeNode(cell);
        throw;
      }
    }
    // A cell with content elsewhere has no node here: only the index moves.
  }
}
