// The tree print of the main job: `qorm-host [--attributes] FILE.pdf` calls
// qormPrintTreeCommand once the plug-in has started; `--content` calls
// qormPrintContentCommand.
#include "host/driver/TreePrint.h"

int qormPrintTreeCommand(PDDoc* doc, bool attributes) { return qormprint::printTree(doc, stdout, attributes); }

int qormPrintContentCommand(PDDoc* doc, long pages) { return qormprint::printContent(doc, pages, stdout); }
