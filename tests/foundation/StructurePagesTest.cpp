// Pages of structure objects when the object's own entries are missing or
// of the wrong type: the element's page applies, and an object its parent
// does not list falls back to its own /P.
#include <string>

#include "ObjectsTestSupport.h"
#include "foundation/CPDSEditUtil.h"

namespace {

using host::testpdf::TestPdfBuilder;
using qormtest::sameWords;
using qormtest::thrownCode;

class StructurePages : public qormtest::ObjectsTest {};

TEST_F(StructurePages, AReferenceWhosePageIsNoDictionaryTakesTheElementsPage) {
  TestPdfBuilder b;
  int p0 = b.addPage();
  int root = b.structRoot();
  int el = b.element(root, "P", "/Pg " + b.ref(p0));
  b.kid(el, "<< /Type /MCR /MCID 0 /Pg 7 >>");
  b.kid(el, "<< /Type /MCR /MCID 1 /Pg null >>");
  int bare = b.element(root, "P");
  b.kid(bare, "<< /Type /MCR /MCID 2 /Pg (x) >>");
  PDDoc* doc = open(b.bytes());
  CKelObj r = at(catalog(doc), "StructTreeRoot");
  CKelObj element = item(at(r, "K"), 0);
  CKelObj page = at(element, "Pg");
  for (int i = 0; i < 2; ++i) {
    KelObj out = KelNewNull();
    PDSMCRGetPage_THROW(item(at(element, "K"), i), element, &out);
    EXPECT_TRUE(sameWords(out, page)) << i;
  }
  CKelObj other = item(at(r, "K"), 1);
  KelObj out{1, 1};
  EXPECT_EQ(thrownCode([&] { PDSMCRGetPage_THROW(item(at(other, "K"), 0), other, &out); }), kHostErrNoPage);
  EXPECT_TRUE(sameWords(out, KelNewNull()));
}

TEST_F(StructurePages, AnObjectItsParentDoesNotListUsesItsOwnPage) {
  // The parent has a page of its own; reading "kid -1" would answer it.
  TestPdfBuilder b;
  int p0 = b.addPage();
  int p1 = b.addPage();
  int annot = b.add("<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /StructParent 0 /P " + b.ref(p1) + " >>");
  int root = b.structRoot();
  int el = b.element(root, "Link", "/Pg " + b.ref(p0));
  b.kid(el, "<< /Type /MCR /MCID 0 >>");
  b.parentTree({{0, b.ref(el)}});
  b.catalogEntries("/TheAnnot " + b.ref(annot));
  PDDoc* doc = open(b.bytes());
  CKelObj an = at(catalog(doc), "TheAnnot");
  EXPECT_EQ(PDSObjGetPageNumber_THROW(an), 1);
}

}  // namespace
