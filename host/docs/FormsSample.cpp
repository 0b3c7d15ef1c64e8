/*
 * Builds a one-page PDF whose /Annots, form field tree and structure tree all point at the same
 * annotation objects. These are added first and their numbers gathered in objs, whose order then
 * fixes the picks for /Fields and the pairing with kFormsSampleKids. The page follows because its
 * /Annots needs those numbers, and the structure elements come last because they name the page.
 */
#include "host/docs/FormsSample.h"

#include <vector>

#include "host/docs/TestPdfBuilder.h"

namespace host {
namespace testpdf {

std::string formsSample() {
  TestPdfBuilder b;
  auto rf = [](int n) { return TestPdfBuilder::ref(n); };
  int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string fontRes = "/Resources << /Font << /F1 " + rf(font) + " >> >>";
  // An appearance without resources of its own takes the page's.
  auto appearance = [&](const std::string& words, bool ownResources = true) {
    // The words enter a PDF literal string unescaped, so they must hold no backslash or unbalanced
    // parenthesis. Empty words give an empty stream.
    return b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 200 20] " + (ownResources ? fontRes : ""),
                       words.empty() ? "" : "BT /F1 10 Tf 2 5 Td (" + words + ") Tj ET");
  };
  auto rect = [](int i) {
    int y = 600 - 20 * i;
    return " /Rect [300 " + std::to_string(y) + " 400 " + std::to_string(y + 15) + "]";
  };
  std::vector<int> objs;
  auto widget = [&](const std::string& entries) {
    // The row comes from the index the widget is about to get: index 0 spans y 600 to 615, index 8
    // spans 440 to 455.
    int n = b.add("<< /Type /Annot /Subtype /Widget /F 4" + rect(static_cast<int>(objs.size())) + " " + entries +
                  " >>");
    objs.push_back(n);
    return n;
  };
  int on = appearance(""), off = appearance("");
  widget("/FT /Tx /T (name) /TU (Your name) /V (Alice)");
  widget("/FT /Tx /T (empty)");
  // Parent and kids name each other, so the number is reserved first and the dictionary set once
  // both kids exist.
  int agree = b.reserve();
  int yes = widget("/Parent " + rf(agree) + " /AS /1 /AP << /N << /1 " + rf(on) + " /Off " + rf(off) + " >> >>");
  int no = widget("/Parent " + rf(agree) + " /AS /Off /AP << /N << /0 " + rf(on) + " /Off " + rf(off) + " >> >>");
  b.set(agree, "<< /FT /Btn /T (agree) /V /1 /Opt [(Yes please) (No thanks)] /Kids [" + rf(yes) + " " + rf(no) +
                   "] >>");
  int lone = widget("/FT /Btn /T (lone) /TU (Lone box) /AS /Off /AP << /N << /Yes " + rf(on) + " /Off " + rf(off) +
                    " >> >>");
  int color = b.reserve();
  int blue = widget("/Parent " + rf(color) + " /AS /blue /AP << /N << /blue " + rf(on) + " /Off " + rf(off) + " >> >>");
  // Bypasses widget(), so red stays out of objs and gets no structure element, yet is still a kid
  // of the group and listed in /Annots.
  int red = b.add("<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /Parent " + rf(color) +
                  " /AS /Off /AP << /N << /red " + rf(on) + " /Off " + rf(off) + " >> >> >>");
  b.set(color, "<< /FT /Btn /Ff 32768 /T (color) /V /blue /Kids [" + rf(blue) + " " + rf(red) + "] >>");
  // /V names the second option by its export value b, not the shown Banana, while /I counts
  // positions from 0.
  widget("/FT /Ch /Ff 2097152 /T (fruits) /Opt [(Apple) [(b) (Banana)] (Cherry)] /V [(Apple) (b)] /I [0 1]");
  widget("/FT /Ch /T (one) /Opt [(Apple) (Cherry)] /V (Cherry)");
  int hidden = widget("/FT /Tx /T (secret) /V (hidden)");
  // Sets the field again with /F 6, print (4) plus hidden (2); rect(8) has to repeat the index
  // widget() used.
  b.set(hidden, "<< /Type /Annot /Subtype /Widget /F 6" + rect(8) + " /FT /Tx /T (secret) /V (hidden) >>");
  widget("/FT /Sig /T (sig) /V << /Type /Sig /Name (Bob) /M (D:20231224103000Z) >>");
  int sigParent = b.reserve();
  int dated = widget("/Parent " + rf(sigParent));
  b.set(sigParent, "<< /FT /Sig /T (dated) /V << /Type /Sig /M (D:20240101000000Z) >> /Kids [" + rf(dated) + "] >>");
  widget("/FT /Btn /Ff 65536 /T (go) /MK << /CA (Press me) >>");
  auto annot = [&](const std::string& body) {
    int n = b.add(body);
    objs.push_back(n);
    return n;
  };
  annot("<< /Type /Annot /Subtype /Text /StructParent 1 /T (Reviewer) /Contents (Looks good)" + rect(12) + " >>");
  annot("<< /Type /Annot /Subtype /Stamp /Name /Draft" + rect(13) + " >>");
  annot("<< /Subtype /FreeText /DA (/F1 10 Tf)" + rect(14) + " /AP << /N " + rf(appearance("Boxed text")) +
        " >> >>");
  annot("<< /Type /Annot /Subtype /FreeText" + rect(15) + " /AS /On /AP << /N << /On " + rf(appearance("Chosen", false)) +
        " /Off " + rf(appearance("Unseen")) + " >> >> >>");
  annot("<< /Type /Annot /Subtype /Link" + rect(16) + " /A << /S /URI /URI (https://example.org/) >> >>");
  annot("<< /Type /Annot /Subtype /Caret" + rect(17) + " >>");
  // Kept out of objs so that the loop over the kids passes it by; the P element takes it instead.
  int between = b.add("<< /Subtype /FreeText" + rect(18) + " /AP << /N " + rf(appearance("Inside")) + " >> >>");

  std::string annots;
  for (int n : objs) annots += rf(n) + " ";
  annots += rf(red) + " " + rf(between);
  int page = b.addPage(fontRes + " /StructParents 0 /Annots [" + annots + "]",
                       "/P << /MCID 0 >> BDC BT /F1 12 Tf 72 700 Td (Before) Tj ET EMC\n"
                       "/P << /MCID 1 >> BDC BT /F1 12 Tf 72 680 Td (After) Tj ET EMC\n");
  // Only top-level fields belong here, so objs[2], [3], [5] and [10] are left out and reached
  // through their parents' /Kids.
  b.catalogEntries("/AcroForm << /Fields [" + rf(objs[0]) + " " + rf(objs[1]) + " " + rf(agree) + " " + rf(lone) +
                   " " + rf(color) + " " + rf(objs[6]) + " " + rf(objs[7]) + " " + rf(hidden) + " " + rf(objs[9]) +
                   " " + rf(sigParent) + " " + rf(objs[11]) + "] >>");
  int tree = b.reserve();
  int root = b.structRoot("/ParentTree " + rf(tree) + " /ParentTreeNextKey 2");
  int document = b.element(root, "Document");
  std::vector<int> elems;
  for (int i = 0; i < kFormsSampleKidCount; ++i) {
    std::string kind = kFormsSampleKids[i];
    // The first word of each description becomes the element type, "Link link annotation" giving
    // Link, so rewording an entry can change the structure.
    kind = kind.substr(0, kind.find(' '));
    int e = b.element(document, kind, "/Pg " + rf(page));
    b.kid(e, "<< /Type /OBJR /Obj " + rf(objs[static_cast<size_t>(i)]) + " /Pg " + rf(page) + " >>");
    elems.push_back(e);
  }
  int p = b.element(document, "P", "/Pg " + rf(page));
  b.kid(p, "0");
  b.kid(p, "<< /Type /OBJR /Obj " + rf(between) + " /Pg " + rf(page) + " >>");
  b.kid(p, "1");
  // Key 0 is the page's /StructParents, an array indexed by MCID, so both entries are p. Key 1 is
  // the /StructParent of objs[12] and leads straight to its element.
  b.set(tree, "<< /Nums [ 0 [" + rf(p) + " " + rf(p) + "] 1 " + rf(elems[12]) + " ] >>");
  return b.bytes();
}

}  // namespace testpdf
}  // namespace host
