// The content model as the other host areas and the host's tests see it:
// geometry, optional content, the page walk that numbers text bytes, and
// test hooks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/content/Model.h"

namespace host::content {

// Box of an element in its holding space (union for texts and contents).
Box elementBox(Element* e);
// True when `from` is `target` or holds it, through contents, containers
// and built form contents.
bool reaches(Element* from, Element* target);

// ---- optional content ----
PDOCContext* ocContext(PDDoc* doc);
// The element's own visibility: an "OC" container, or a form or image whose
// XObject has /OC. A null context means the document's default one.
bool elementVisible(Element* e, PDOCContext* ctx);
void dropOC(PDDoc* doc);
void resetOC();

void colorToRGB(const PDEColorSpec& c, BTFixed* r, BTFixed* g, BTFixed* b);

// ---- the page walk ----
struct CharInfo {
  long byteOffset;  // in the page's running count
  int byteLength;
  uint32_t code;
  std::u16string unicode;
  Quad holdingQuad;
  Quad pageQuad;  // carried through the enclosing forms
  Text* text;
  int run;        // index within the text
  int charIndex;  // within the text
  Font* font;
  double size;    // |vertical scale| of the text matrix, through the forms
  PDEColorSpec fill;
  int renderMode;
  bool visible;  // every enclosing OC container and form visible
};
// Visits every character in content order (forms in place, once per form
// element); the callback answers false to stop. No recursion.
void walkCharacters(Content* top, const std::function<bool(const CharInfo&)>& visit);
struct RunInfo {
  long byteOffset;  // of the run's first byte in the running count
  Text* text;
  int run;
  Item* item;
  Mat toPage;   // holding space to page space
  bool visible;
};
// Visits every run in the same order and count as walkCharacters.
void walkRuns(Content* top, const std::function<bool(const RunInfo&)>& visit);
// Builds the content of (source, resources) freshly and walks it.
void walkSource(PDDoc* doc, QPDFObjectHandle source, QPDFObjectHandle resources,
                const std::function<bool(const CharInfo&)>& visit);
// The UTF-8 text of all runs in content order, one line per run.
std::string runTexts(Content* top);

// ---- test hooks ----
// An element of a type the builder never makes; with writesBox false its box
// call leaves the caller's rectangle as it was. +1 to the caller.
PDEElement* makeForeignElement(int32_t type, bool writesBox, const BTFixedRect& box);
long liveContentObjects();
long contentRefs(const void* handle);

}  // namespace host::content
