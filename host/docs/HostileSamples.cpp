// Structure trees shaped to hurt a reader, made in code.
#include "host/docs/HostileSamples.h"

#include "host/docs/TestPdfBuilder.h"

namespace host {
namespace testpdf {

namespace {
// Marks one sequence, MCID 0, so a kid with a higher number names content that this stream doesn't
// have.
const char* kContent = "/P << /MCID 0 >> BDC BT /F1 12 Tf 72 720 Td (Hi) Tj ET EMC";
}  // namespace

// The Div leads to a, a to bb, and bb back to a, on to p and to itself. Neither a nor bb has /Type
// or /S, so a walk that tracks only typed elements would circle here without end.
std::string cycleWithoutTypes() {
  TestPdfBuilder b;
  int page = b.addPage("", kContent);
  int root = b.structRoot();
  int div = b.element(root, "Div", "/Pg " + b.ref(page));
  int a = b.reserve();
  int bb = b.reserve();
  int p = b.reserve();
  b.kid(div, b.ref(a));
  b.set(a, "<< /P " + b.ref(div) + " /K [" + b.ref(bb) + "] >>");
  b.set(bb, "<< /P " + b.ref(a) + " /K [" + b.ref(a) + " " + b.ref(p) + " " + b.ref(bb) + "] >>");
  b.set(p, "<< /Type /StructElem /S /P /P " + b.ref(bb) + " /Pg " + b.ref(page) + " /K 0 >>");
  return b.bytes();
}

std::string repeatedKid(int times) {
  TestPdfBuilder b;
  int page = b.addPage("", kContent);
  int root = b.structRoot();
  int div = b.element(root, "Div", "/Pg " + b.ref(page));
  int p = b.reserve();
  b.set(p, "<< /Type /StructElem /S /P /P " + b.ref(div) + " /Pg " + b.ref(page) + " /K 0 >>");
  std::string k = " /K [";
  // Eight bytes fit a blank and a reference with a three-digit object number, as in " 123 0 R";
  // the string still grows if numbers get longer.
  k.reserve(static_cast<size_t>(times) * 8 + 8);
  for (int i = 0; i < times; ++i) k += " " + b.ref(p);
  k += " ]";
  b.set(div, "<< /Type /StructElem /S /Div /P " + b.ref(root) + " /Pg " + b.ref(page) + k + " >>");
  return b.bytes();
}

// Each element lists the next one twice, so the file grows by one object a level while the paths
// double: with levels 3, three elements give four paths to the last.
std::string doublingDag(int levels) {
  TestPdfBuilder b;
  int page = b.addPage("", kContent);
  int root = b.structRoot();
  int first = b.reserve();
  b.kid(root, b.ref(first));
  int cur = first;
  int parent = root;
  for (int i = 0; i < levels; ++i) {
    // 0 marks the last level, which works because object number 0 is never an ordinary object in a
    // PDF; that level gets MCID 0 as its kid.
    int next = i + 1 < levels ? b.reserve() : 0;
    std::string kids = next ? "[" + b.ref(next) + " " + b.ref(next) + "]" : "0";
    b.set(cur, "<< /Type /StructElem /S /Div /P " + b.ref(parent) + " /Pg " + b.ref(page) + " /K " + kids + " >>");
    parent = cur;
    cur = next;
  }
  return b.bytes();
}

// With links 2 the map is T0 to T1, T1 to T2, T2 to P, so the elements T0, T1 and T2 need three,
// two and one lookups to reach P.
std::string roleMapChain(int links) {
  TestPdfBuilder b;
  int page = b.addPage("", kContent);
  std::string map = "/RoleMap <<";
  for (int i = 0; i < links; ++i) map += " /T" + std::to_string(i) + " /T" + std::to_string(i + 1);
  map += " /T" + std::to_string(links) + " /P >>";
  int root = b.structRoot(map);
  for (int t : {0, links / 2, links}) b.element(root, "T" + std::to_string(t), "/Pg " + b.ref(page));
  return b.bytes();
}

std::string mixedKids() {
  TestPdfBuilder b;
  int page = b.addPage("", kContent);
  int root = b.structRoot();
  int div = b.element(root, "Div", "/Pg " + b.ref(page));
  int missing = b.reserve();  // never written
  b.element(div, "P");
  b.kid(div, "null");
  b.kid(div, "/Name");
  b.kid(div, "(string)");
  // PDF reads a reference to an undefined object as null, so this is a null kid by another road.
  b.kid(div, b.ref(missing));
  b.kid(div, "<< /Type /MCR /Pg " + b.ref(page) + " >>");
  b.kid(div, "<< /Type /Annot /Subtype /Text >>");
  b.element(div, "H1");
  b.kid(div, "0");
  b.kid(div, "true");
  b.kid(div, "<< /Type /MCR /MCID 1 >>");
  b.element(div, "Span");
  return b.bytes();
}

std::string refsWithoutPage() {
  TestPdfBuilder b;
  int page = b.addPage("", kContent);
  int second = b.addPage("", kContent);
  int root = b.structRoot();
  int p = b.element(root, "P", "/Pg " + b.ref(page));
  b.kid(p, "<< /Type /MCR /MCID 0 >>");
  b.kid(p, "<< /Type /MCR /MCID 1 /Pg " + b.ref(second) + " >>");
  // A bare number takes its page from the element's own /Pg, so this means the first page even
  // though the kid before it named the second.
  b.kid(p, "2");
  b.kid(p, "<< /Type /MCR /MCID 3 >>");
  int bare = b.element(root, "P");
  // Neither this kid nor its P names a page; the /Pg on the Span below belongs to the Span alone,
  // so MCID 4 has no page.
  b.kid(bare, "<< /Type /MCR /MCID 4 >>");
  b.element(bare, "Span", "/Pg " + b.ref(second));
  return b.bytes();
}

// A function's address carries no default arguments, so the samples that take a size are wrapped
// in lambdas that call them with their defaults.
const HostileSample kHostileSamples[6] = {
    {"cycle-without-types", &cycleWithoutTypes},
    {"repeated-kid", [] { return repeatedKid(); }},
    {"doubling-dag", [] { return doublingDag(); }},
    {"role-map-chain", [] { return roleMapChain(); }},
    {"mixed-kids", &mixedKids},
    {"refs-without-page", &refsWithoutPage},
};

}  // namespace testpdf
}  // namespace host
