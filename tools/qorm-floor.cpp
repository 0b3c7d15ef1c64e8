// qorm-floor FILE.pdf [--attributes]: the host's own share of the main job,
// for the benchmark. It reads the file whole, opens it with qpdf from memory
// as the emulated host does, and walks the structure tree depth first with an
// explicit stack, printing each element's type and identifier, one line per
// integer marked-content identifier and, with --attributes, each attribute's
// key and value. No plug-in, no model: what is left is the floor below which
// the main job cannot go.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

void line(std::string& out, long depth, const std::string& text) {
  out.append(static_cast<size_t>(depth > 64 ? 64 : depth) * 2, ' ');
  out += text;
  out += '\n';
}

void attributeDict(std::string& out, long depth, QPDFObjectHandle a) {
  if (a.isStream()) a = a.getDict();
  if (!a.isDictionary()) return;
  QPDFObjectHandle owner = a.getKey("/O");
  std::string prefix = owner.isName() ? owner.getName() : std::string();
  for (auto& [key, value] : a.ditems()) {
    if (key == "/O") continue;
    line(out, depth, prefix + key + " " + value.unparse());
  }
}

void attributes(std::string& out, long depth, QPDFObjectHandle elem) {
  QPDFObjectHandle a = elem.getKey("/A");
  if (a.isArray()) {
    for (auto& item : a.aitems()) attributeDict(out, depth, item);
  } else {
    attributeDict(out, depth, a);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  bool withAttributes = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--attributes")
      withAttributes = true;
    else
      file = a;
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: qorm-floor [--attributes] FILE.pdf\n");
    return 2;
  }
  // Read whole, in one piece of the file's size.
  std::string bytes;
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
  }
  QPDF q;
  q.setSuppressWarnings(true);
  q.setAttemptRecovery(true);
  try {
    q.processMemoryFile(file.c_str(), bytes.data(), bytes.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qorm-floor: %s\n", e.what());
    return 2;
  }
  QPDFObjectHandle root = q.getRoot().getKey("/StructTreeRoot");
  if (!root.isDictionary()) return 0;

  std::string out;
  std::set<QPDFObjGen> seen;
  // Kids are pushed in reverse so they come off the stack in order.
  std::vector<std::pair<QPDFObjectHandle, long>> stack;
  auto pushKids = [&](QPDFObjectHandle node, long depth) {
    QPDFObjectHandle k = node.getKey("/K");
    if (k.isArray()) {
      for (int i = k.getArrayNItems() - 1; i >= 0; --i) stack.emplace_back(k.getArrayItem(i), depth);
    } else if (!k.isNull()) {
      stack.emplace_back(k, depth);
    }
  };
  pushKids(root, 0);
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (node.isInteger()) {
      line(out, depth, std::to_string(node.getIntValue()));
      continue;
    }
    if (!node.isDictionary()) continue;
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
    QPDFObjectHandle s = node.getKey("/S");
    if (!s.isName()) continue;  // marked-content and object references
    std::string text = s.getName().substr(1);
    QPDFObjectHandle id = node.getKey("/ID");
    if (id.isString()) text += " #" + id.getStringValue();
    line(out, depth, text);
    if (withAttributes) attributes(out, depth + 1, node);
    pushKids(node, depth + 1);
    if (out.size() > (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
