// Empty table cells back into their rows. A page's structure is built from
// its marked content, so a cell that owns no content gets no node; the
// cleaner puts element nodes for the empty "TD" cells of the PDF structure
// back into the row nodes, in structure order. Also the reading of a table's
// "BBox" layout attribute.
#pragma once

#include "QormTypes.h"

class QORMNode;
class QORMElement;

// Cleans an element table; anything else is left alone. Answers true.
bool QormCleanTable_THROW(QORMNode& table, BTFixedRect* area, bool fillAll);

// The table's box from its "BBox" layout attribute (left, bottom, right,
// top), transformed by the matrix when one is given; false without a valid one.
bool TableElementGetBBox_SAFE(QORMNode& node, BTFixedRect& box, BTFixedMatrix* matrix);

class QormTableCleaner {
 public:
  QormTableCleaner(QORMElement& table, BTFixedRect* area, bool fillAll);
  void cleanTable();
  // Between a row's first and last cell nodes.
  void fillInTableRow(QORMNode& row, QORMNode& firstCell, QORMNode& lastCell);
  // From the row's first cell on.
  void fillTableRow(QORMNode& row, QORMNode& firstCell);

 private:
  void fill(QORMNode& row, QORMNode& firstCell, QORMNode* lastCell);

  bool m_fillAll;
  QORMElement& m_table;
  KelObj m_tableObj;
  BTFixedRect* m_area;
};
