// The tree print of the main job: `qorm-host [--attributes] FILE.pdf` calls
// qormPrintTreeCommand once the plug-in has started; `--content` calls
// qormPrintContentCommand.
#include "host/driver/TreePrint.h"

int qormPrintTreeCommand(PDDoc* doc, bool attributes) { return qormprint::printTree(doc, stdout, attributes); }

int qormPrintModelCommand(PDDoc* doc, long pages, bool attributes, bool pagesPrint, bool background,
                          uint32_t buildMode) {
  qormprint::Acquisition how;
  how.priv = true;
  how.buildMode = buildMode;
  how.background = background;
  if (pagesPrint) return qormprint::printPages(doc, pages, stdout, attributes, how);
  return qormprint::printTree(doc, stdout, attributes, how);
}

int qormPrintContentCommand(PDDoc* doc, long pages) { return qormprint::printContent(doc, pages, stdout); }
