// qorm-make-words WORDS PAGES OUT.pdf: writes an untagged file for the
// reading-order benchmark: PAGES pages of WORDS words each, in lines of 16
// words and paragraphs of 6 lines, one link annotation over two words of
// every paragraph. The page is as tall as its text needs.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/docs/TestPdfBuilder.h"

namespace {

using host::testpdf::TestPdfBuilder;

constexpr int kWordsPerLine = 16;
constexpr int kLinesPerParagraph = 6;
constexpr int kLineStep = 12;      // points between lines
constexpr int kParagraphStep = 30;  // points between paragraphs
constexpr int kCharWidth = 5;       // every character of the font is 500 units wide, at 10 pt

const char* const kWords[] = {"river", "stone", "water", "sorted", "granite", "basalt", "grain", "pebble"};

}  // namespace

int main(int argc, char** argv) {
  long words = argc == 4 ? std::strtol(argv[1], nullptr, 10) : 0;
  long pages = argc == 4 ? std::strtol(argv[2], nullptr, 10) : 0;
  if (words < 1 || pages < 1 || words > 1000000 || pages > 10000) {
    std::fprintf(stderr, "usage: qorm-make-words WORDS PAGES OUT.pdf\n");
    return 2;
  }
  TestPdfBuilder b;
  std::string widths;
  for (int i = 32; i <= 126; ++i) widths += "500 ";
  int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths [" +
                   widths + "] >>");
  long lines = (words + kWordsPerLine - 1) / kWordsPerLine;
  long paragraphs = (lines + kLinesPerParagraph - 1) / kLinesPerParagraph;
  long height = 72 + lines * kLineStep + paragraphs * kParagraphStep + 72;
  for (long p = 0; p < pages; ++p) {
    std::string content, annots;
    long y = height - 72, x0 = 72;
    for (long w = 0; w < words;) {
      long line = w / kWordsPerLine;
      if (line % kLinesPerParagraph == 0 && line > 0) y -= kParagraphStep - kLineStep;
      std::string text;
      long x = x0, linkLeft = 0, linkRight = 0;
      for (int k = 0; k < kWordsPerLine && w < words; ++k, ++w) {
        std::string word = kWords[(w * 7 + p) % 8];
        // The first line of each paragraph carries a link over its words 3 and 4.
        if (line % kLinesPerParagraph == 0 && k == 3) linkLeft = x;
        x += static_cast<long>(word.size() + 1) * kCharWidth;
        if (line % kLinesPerParagraph == 0 && k == 4) linkRight = x - kCharWidth;
        text += word + " ";
      }
      content += "BT /F1 10 Tf " + std::to_string(x0) + " " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
      if (linkRight > linkLeft) {
        int a = b.add("<< /Type /Annot /Subtype /Link /Rect [" + std::to_string(linkLeft - 1) + " " +
                      std::to_string(y - 3) + " " + std::to_string(linkRight + 1) + " " + std::to_string(y + 10) +
                      "] /A << /S /URI /URI (https://example.org/) >> >>");
        annots += TestPdfBuilder::ref(a) + " ";
      }
      y -= kLineStep;
    }
    b.addPage("/MediaBox [0 0 612 " + std::to_string(height) + "] /Resources << /Font << /F1 " +
                  TestPdfBuilder::ref(font) + " >> >> /Annots [" + annots + "]",
              content);
  }
  try {
    b.write(argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qorm-make-words: %s\n", e.what());
    return 1;
  }
  return 0;
}
