// qorm-host FILE.pdf: opens a PDF in the emulated host, loads the plug-in,
// runs it through start-up and shutdown and prints the document's model.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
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
// The tree print or the page-structure print over a privately acquired
// model with a build mode, optionally built in the background.
int qormPrintModelCommand(PDDoc* doc, long pages, bool attributes, bool pagesPrint, bool background,
                          uint32_t buildMode) __attribute__((weak));
// With the tree print: each reference's and text node's text.
extern bool gQormPrintText __attribute__((weak));

namespace {

const char kUsage[] =
    "usage: qorm-host [OPTION]... FILE.pdf\n"
    "Opens FILE.pdf in the emulated host with the plug-in loaded and prints the element\n"
    "tree of the document's model, one node per line.\n"
    "\n"
    "  --attributes          also print each element's attributes\n"
    "  --text                also print, one level under each marked-content reference\n"
    "                        and text node, its text in double quotes\n"
    "  --content             print each page's content nodes instead: a line \"Page N\",\n"
    "                        then the page's content nodes depth first, each with its\n"
    "                        content kind and, on a marked container, its MCID\n"
    "  --pages               print each page's structure instead: a line \"Page N\", then\n"
    "                        the subtree of the page's structure root, as the tree print\n"
    "  --background          build the model in the background (on the host's idle\n"
    "                        passes, run until none is left) before printing\n"
    "  --mode HEX            the build mode of a private model (default 0x41: structure\n"
    "                        tree and annotations; 0x55 with --pages: structure tree,\n"
    "                        reading order with links, annotations)\n"
    "  --password-file FILE  open an encrypted file with the password on FILE's first line\n"
    "                        ('-' reads it from standard input)\n"
    "  --plugin PATH         load the plug-in from PATH\n"
    "  --help                print this help and exit\n"
    "\n"
    "Environment:\n"
    "  QORM_PLUGIN           the plug-in to load when --plugin is not given\n"
    "\n"
    "Exit status: 0 when the tree was printed, 1 when the plug-in did not start, 2 for a\n"
    "file that cannot be opened, a model that cannot be acquired or a usage error.\n";

int usageError(const std::string& what) {
  std::fprintf(stderr, "qorm-host: %s\nTry 'qorm-host --help' for more information.\n", what.c_str());
  return 2;
}

// The first line of FILE ("-": standard input), without its line end.
bool readPassword(const std::string& from, std::string* password, std::string* error) {
  std::string text;
  if (from == "-") {
    std::getline(std::cin, text);
  } else {
    FILE* f = std::fopen(from.c_str(), "rb");
    if (!f) {
      *error = std::strerror(errno);
      return false;
    }
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') text += static_cast<char>(c);
    std::fclose(f);
  }
  if (!text.empty() && text.back() == '\r') text.pop_back();
  *password = text;
  return true;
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

// Without the model print: what the document is.
int describe(PDDoc* doc, const std::string& file) {
  try {
    int pages = host::docs::pageCount(doc);
    int topLevel = 0;
    bool tagged = isTagged(doc, &topLevel);
    std::printf("%s: %d page%s, %s", file.c_str(), pages, pages == 1 ? "" : "s", tagged ? "tagged" : "untagged");
    if (tagged) std::printf(" (%d top-level structure element%s)", topLevel, topLevel == 1 ? "" : "s");
    std::printf("\n");
    return 0;
  } catch (const host::Raise& r) {
    std::fprintf(stderr, "qorm-host: %s: the page tree cannot be read (0x%x)\n", file.c_str(),
                 static_cast<unsigned>(r.code));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qorm-host: %s: %s\n", file.c_str(), e.what());
  }
  return 2;
}

// The end of a run. The main job's build leaves the documents to the
// system: the model is released and the plug-in stopped, as a client and the
// host would, but tearing down every qpdf object of a large file costs time
// for nothing at exit. The sanitizer build tears everything down, so its leak
// checks see what the plug-in leaves behind.
int finish(int status) {
  host::stopPlugin();
#ifdef QORM_QUICK_EXIT
  std::fflush(nullptr);
  std::_Exit(status);
#else
  host::docs::closeAll();
  return status;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::string file, passwordFile;
  bool attributes = false, withPassword = false, content = false, text = false;
  bool pagesPrint = false, background = false, privateModel = false;
  uint32_t buildMode = 0x41;
  std::string plugin = host::defaultPluginPath();
  if (const char* env = std::getenv("QORM_PLUGIN")) plugin = env;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--attributes") {
      attributes = true;
    } else if (a == "--text") {
      text = true;
      if (&gQormPrintText) gQormPrintText = true;
    } else if (a == "--pages") {
      pagesPrint = true;
    } else if (a == "--background") {
      background = true;
    } else if (a == "--mode") {
      if (i + 1 >= argc) return usageError("option --mode needs an argument");
      std::string v = argv[++i];
      char* end = nullptr;
      unsigned long m = std::strtoul(v.c_str(), &end, 16);
      if (v.empty() || *end != '\0' || m > 0xFFFFFFFFul) return usageError("--mode takes a hexadecimal build mode, not " + v);
      buildMode = static_cast<uint32_t>(m);
      privateModel = true;
    } else if (a == "--content") {
      content = true;
    } else if (a == "--plugin" || a == "--password-file") {
      if (i + 1 >= argc) return usageError("option " + a + " needs an argument");
      (a == "--plugin" ? plugin : passwordFile) = argv[++i];
      if (a == "--password-file") withPassword = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return usageError("unknown option " + a);
    } else if (file.empty()) {
      file = a;
    } else {
      return usageError("one file at a time (" + file + " and " + a + " given)");
    }
  }
  if (file.empty()) return usageError("no file given");
  if (content && attributes) return usageError("--content prints no element tree: it goes without --attributes");
  if (content && text) return usageError("--content prints no element tree: it goes without --text");
  if (content && (pagesPrint || background || privateModel))
    return usageError("--content goes without --pages, --background and --mode");
  // Page structure by every method: the structure tree, reading order with
  // links, annotations.
  if (pagesPrint && !privateModel) buildMode = 0x55;

  std::string password, error;
  if (withPassword && !readPassword(passwordFile, &password, &error)) {
    std::fprintf(stderr, "qorm-host: cannot read the password from %s: %s\n", passwordFile.c_str(), error.c_str());
    return 2;
  }

  host::ensureStarted();
  PDDoc* doc = host::docs::openFile(file, &error, password);
  if (!doc) {
    std::fprintf(stderr, "qorm-host: cannot open %s: %s\n", file.c_str(), error.c_str());
    if (error == "it is encrypted and needs a password")
      std::fprintf(stderr, "qorm-host: give it with --password-file FILE ('-' for standard input)\n");
    return 2;
  }

  if (!host::loadPlugin(plugin)) {
    std::fprintf(stderr, "qorm-host: the plug-in %s did not start: %s\n", plugin.c_str(),
                 host::pluginState().error.c_str());
    return finish(1);
  }
  if (content && qormPrintContentCommand) {
    int pages = 0;
    try {
      pages = host::docs::pageCount(doc);
    } catch (...) {
      pages = 0;
    }
    return finish(qormPrintContentCommand(doc, pages));
  }
  if ((pagesPrint || background || privateModel) && qormPrintModelCommand) {
    long pages = 0;
    try {
      pages = host::docs::pageCount(doc);
    } catch (...) {
      pages = 0;
    }
    return finish(qormPrintModelCommand(doc, pages, attributes, pagesPrint, background, buildMode));
  }
  return finish(qormPrintTreeCommand ? qormPrintTreeCommand(doc, attributes) : describe(doc, file));
}
