// qorm-host FILE.pdf: opens a PDF in the emulated host, loads the plug-in,
// runs it through start-up and shutdown and says what the document is.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/Host.h"
#include "host/HostInternal.h"
#include "host/Loader.h"
#include "host/docs/HostDoc.h"

// The model print, when the driver is linked with it: prints the element tree
// of the document through the plug-in's exported table and answers the exit
// status.
int qormPrintTreeCommand(PDDoc* doc, bool attributes) __attribute__((weak));
// The content print: each page's content nodes.
int qormPrintContentCommand(PDDoc* doc, long pages) __attribute__((weak));

namespace {

int usage() {
  std::fprintf(stderr, "usage: qorm-host [--attributes | --content] [--plugin PATH] FILE.pdf\n");
  return 2;
}

// Tagged: the catalog has a structure tree and /MarkInfo /Marked true.
bool isTagged(PDDoc* doc, int* topLevel) {
  QPDFObjectHandle catalog = host::docs::qpdf(doc).getRoot();
  QPDFObjectHandle root = host::docs::structTreeRoot(doc);
  QPDFObjectHandle mark = catalog.getKey("/MarkInfo");
  QPDFObjectHandle marked = mark.isDictionary() ? mark.getKey("/Marked") : QPDFObjectHandle::newNull();
  QPDFObjectHandle k = root.isDictionary() ? root.getKey("/K") : QPDFObjectHandle::newNull();
  *topLevel = k.isArray() ? k.getArrayNItems() : (k.isNull() ? 0 : 1);
  return root.isDictionary() && marked.isBool() && marked.getBoolValue();
}

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  bool attributes = false;
  bool content = false;
  // Options that print something else than the content nodes.
  bool otherPrint = false;
  std::string plugin = host::defaultPluginPath();
  if (const char* env = std::getenv("QORM_PLUGIN")) plugin = env;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--attributes") {
      attributes = true;
      otherPrint = true;
    } else if (a == "--content") {
      content = true;
    } else if (a == "--plugin" && i + 1 < argc) {
      plugin = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else if (file.empty()) {
      file = a;
    } else {
      return usage();
    }
  }
  if (file.empty()) return usage();
  if (content && otherPrint) return usage();

  host::ensureStarted();
  std::string error;
  PDDoc* doc = host::docs::openFile(file, &error);
  if (!doc) {
    std::fprintf(stderr, "qorm-host: cannot open %s: %s\n", file.c_str(), error.c_str());
    return 2;
  }

  if (!host::loadPlugin(plugin)) {
    std::fprintf(stderr, "qorm-host: the plug-in %s did not start: %s\n", plugin.c_str(),
                 host::pluginState().error.c_str());
    host::stopPlugin();
    host::docs::closeAll();
    return 1;
  }

  int status = 0;
  if (content && qormPrintContentCommand) {
    long pages = 0;
    try {
      pages = host::docs::pageCount(doc);
    } catch (...) {
      pages = 0;
    }
    status = qormPrintContentCommand(doc, pages);
    host::stopPlugin();
    host::docs::closeAll();
    return status;
  }
  if (qormPrintTreeCommand) {
    status = qormPrintTreeCommand(doc, attributes);
    host::stopPlugin();
    host::docs::closeAll();
    return status;
  }
  try {
    int pages = host::docs::pageCount(doc);
    int topLevel = 0;
    bool tagged = isTagged(doc, &topLevel);
    std::printf("%s: %d page%s, %s", file.c_str(), pages, pages == 1 ? "" : "s", tagged ? "tagged" : "untagged");
    if (tagged) std::printf(" (%d top-level structure element%s)", topLevel, topLevel == 1 ? "" : "s");
    std::printf("\n");
  } catch (const host::Raise& r) {
    std::fprintf(stderr, "qorm-host: %s: the page tree cannot be read (0x%x)\n", file.c_str(),
                 static_cast<unsigned>(r.code));
    status = 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qorm-host: %s: %s\n", file.c_str(), e.what());
    status = 2;
  }

  host::stopPlugin();
  host::docs::closeAll();
  return status;
}
