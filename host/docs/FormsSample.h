// A small tagged file of form fields and annotations, made in code for the
// tests of their texts. One page; its structure is a Document holding, in
// this order, one element per entry of kFormsSampleKids (each with the one
// object reference the name says), then a P with the page words "Before",
// a free text annotation and "After".
#pragma once

#include <string>

namespace host {
namespace testpdf {

// The kids of the Document: the element type and what its object is.
inline constexpr const char* kFormsSampleKids[] = {
    "Form text field: /T (name), /TU (Your name), /V (Alice)",
    "Form text field without /V: /T (empty)",
    "Form check box, on, under a parent with /Opt [(Yes please) (No thanks)] and /N keys 1 and Off",
    "Form check box, off: its sibling",
    "Form lone check box with /TU (Lone box), /AS /Off",
    "Form radio button, on (/blue), of the group /T (color)",
    "Form list box: /Opt [(Apple) [(b) (Banana)] (Cherry)], /V [(Apple) (b)], /I [0 1]",
    "Form list box with one item selected: /V (Cherry)",
    "Form hidden text field (/F 2): /V (hidden)",
    "Form signature: /V << /Name (Bob) /M (D:20231224103000Z) >>",
    "Form signature with /M only, its /V inherited from its parent",
    "Form push button with /MK /CA (Press me)",
    "Annot text annotation: /T (Reviewer), /Contents (Looks good), /StructParent 1",
    "Annot stamp /Name /Draft",
    "Annot free text without /Type, /AP /N a stream with the words Boxed text",
    "Annot free text whose /AS /On picks /N /On: the word Chosen, drawn with the page's resources",
    "Link link annotation",
    "Annot caret annotation without name or appearance",
};
inline constexpr int kFormsSampleKidCount = sizeof kFormsSampleKids / sizeof kFormsSampleKids[0];

std::string formsSample();

}  // namespace testpdf
}  // namespace host
