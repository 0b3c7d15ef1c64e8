// The tree print of the main job: `qorm-host [--attributes] FILE.pdf` calls
// qormPrintTreeCommand once the plug-in has started; `--content` calls
// qormPrintContentCommand.
#include "host/driver/TreePrint.h"

#include "host/docs/HostDoc.h"

bool gQormPrintText = false;

int qormPrintTreeCommand(PDDoc* doc, bool attributes) {
  bool shown = isatty(2) == 1;
  int pages = 0;
  try {
    if (shown) pages = host::docs::pageCount(doc);
  } catch (...) {
    // a damaged page tree: the progress line counts elements only
  }
  qormprint::Progress progress(stderr, shown, pages);
  return qormprint::printTree(doc, stdout, attributes, qormprint::Acquisition(), &progress, gQormPrintText);
}

int qormPrintModelCommand(PDDoc* doc, long pages, bool attributes, bool pagesPrint, bool background,
                          uint32_t buildMode) {
  qormprint::Acquisition how;
  how.priv = true;
  how.buildMode = buildMode;
  how.background = background;
  if (pagesPrint) return qormprint::printPages(doc, pages, stdout, attributes, how, gQormPrintText);
  return qormprint::printTree(doc, stdout, attributes, how, nullptr, gQormPrintText);
}

int qormPrintContentCommand(PDDoc* doc, long pages) { return qormprint::printContent(doc, pages, stdout); }
