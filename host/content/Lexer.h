// A tokenizer for content streams and CMaps over decoded data. Nesting of
// arrays and dictionaries is bounded, and nothing here recurses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host::content {

struct Operand {
  enum Kind : uint8_t { Null, Bool, Num, Str, Name, Arr, Dict, Op, End, Bad };
  Kind kind = Null;
  bool isInt = false;
  bool boolean = false;
  bool hex = false;
  double num = 0;
  std::string s;               // string bytes, name (without /) or operator
  std::vector<Operand> items;  // array items; dictionary keys and values alternating
};

class Lexer {
 public:
  Lexer(const char* data, size_t size) : p_(data), end_(data + size), begin_(data) {}
  explicit Lexer(const std::string& s) : Lexer(s.data(), s.size()) {}

  // The next complete object or operator; End at the end of data.
  Operand next();
  // After the ID operator: skips the image data up to and including EI.
  void skipInlineImage();
  size_t offset() const { return size_t(p_ - begin_); }

  static constexpr int kMaxNesting = 32;

 private:
  enum Tok { tEnd, tNum, tStr, tName, tWord, tArrOpen, tArrClose, tDictOpen, tDictClose, tJunk };
  Tok token(Operand* o);
  void skipSpace();
  const char* p_;
  const char* end_;
  const char* begin_;
};

inline bool isPdfSpace(unsigned char c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
inline bool isPdfDelim(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}

}  // namespace host::content
