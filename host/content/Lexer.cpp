/*
 * Turns decoded content-stream or CMap bytes into operands and operators. next() pulls flat tokens
 * from token() and assembles arrays and dictionaries on an explicit stack, so a caller sees only
 * finished objects, operators or End. The methods share one cursor, p_, which only moves forward;
 * damaged input is skipped or closed off and not reported. After an ID operator the caller has to
 * run skipInlineImage() before asking for the next object, or the image bytes would be read as
 * tokens.
 */
#include "host/content/Lexer.h"

#include <cstdlib>
#include <cstring>

namespace host::content {

namespace {
int hexVal(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Comments count as white space; the line end that stops one is eaten by the next pass.
void Lexer::skipSpace() {
  while (p_ < end_) {
    unsigned char c = *p_;
    if (isPdfSpace(c)) {
      ++p_;
    } else if (c == '%') {
      while (p_ < end_ && *p_ != '\n' && *p_ != '\r') ++p_;
    } else {
      break;
    }
  }
}

// Fills o only for strings, names, numbers and words; brackets are told by the return value alone.
// Each call short of the end consumes at least one byte, so the loop in next() must finish.
Lexer::Tok Lexer::token(Operand* o) {
  skipSpace();
  if (p_ >= end_) return tEnd;
  unsigned char c = *p_;
  if (c == '(') {
    ++p_;
    // Unescaped parentheses nest: (a(b)c) gives a(b)c, and only the closer that brings depth to 0
    // ends the string.
    int depth = 1;
    std::string s;
    while (p_ < end_) {
      unsigned char ch = *p_++;
      if (ch == '\\') {
        if (p_ >= end_) break;
        unsigned char e = *p_++;
        switch (e) {
          case 'n': s += '\n'; break;
          case 'r': s += '\r'; break;
          case 't': s += '\t'; break;
          case 'b': s += '\b'; break;
          case 'f': s += '\f'; break;
          // A backslash before a line end joins the two lines, so neither is kept; CR LF counts as
          // one line end.
          case '\r':
            if (p_ < end_ && *p_ == '\n') ++p_;
            break;
          case '\n': break;
          default:
            if (e >= '0' && e <= '7') {
              int v = e - '0';
              // Takes at most two more digits, so \0053 is byte 5 followed by the character 3. The
              // mask below keeps eight bits: \777 is 511 and becomes 255.
              for (int k = 0; k < 2 && p_ < end_ && *p_ >= '0' && *p_ <= '7'; ++k) v = v * 8 + (*p_++ - '0');
              s += char(v & 0xFF);
            } else {
              s += char(e);
            }
        }
      } else if (ch == '(') {
        ++depth;
        s += char(ch);
      } else if (ch == ')') {
        if (--depth == 0) break;
        s += char(ch);
      } else {
        s += char(ch);
      }
    }
    o->kind = Operand::Str;
    o->s = std::move(s);
    return tStr;
  }
  if (c == '<') {
    if (p_ + 1 < end_ && p_[1] == '<') {
      p_ += 2;
      return tDictOpen;
    }
    ++p_;
    std::string s;
    int hi = -1;
    while (p_ < end_ && *p_ != '>') {
      int v = hexVal((unsigned char)*p_++);
      // White space and stray characters between digits are passed over.
      if (v < 0) continue;
      if (hi < 0) {
        hi = v;
      } else {
        s += char(hi * 16 + v);
        hi = -1;
      }
    }
    // An odd last digit is the high half of its byte: <901FA> gives 90 1F A0.
    if (hi >= 0) s += char(hi * 16);
    if (p_ < end_) ++p_;
    o->kind = Operand::Str;
    o->hex = true;
    o->s = std::move(s);
    return tStr;
  }
  if (c == '>') {
    if (p_ + 1 < end_ && p_[1] == '>') {
      p_ += 2;
      return tDictClose;
    }
    ++p_;
    return tJunk;
  }
  if (c == '[') {
    ++p_;
    return tArrOpen;
  }
  if (c == ']') {
    ++p_;
    return tArrClose;
  }
  if (c == '{' || c == '}' || c == ')') {
    ++p_;
    return tJunk;
  }
  if (c == '/') {
    ++p_;
    std::string s;
    while (p_ < end_ && !isPdfSpace((unsigned char)*p_) && !isPdfDelim((unsigned char)*p_)) {
      unsigned char ch = *p_++;
      // A#20B becomes "A B"; a # without two hex digits after it stays as written.
      if (ch == '#' && p_ + 1 < end_ && hexVal((unsigned char)p_[0]) >= 0 && hexVal((unsigned char)p_[1]) >= 0) {
        s += char(hexVal((unsigned char)p_[0]) * 16 + hexVal((unsigned char)p_[1]));
        p_ += 2;
      } else {
        s += char(ch);
      }
    }
    o->kind = Operand::Name;
    o->s = std::move(s);
    return tName;
  }
  const char* start = p_;
  while (p_ < end_ && !isPdfSpace((unsigned char)*p_) && !isPdfDelim((unsigned char)*p_)) ++p_;
  std::string w(start, p_);
  // a number?
  bool num = !w.empty();
  bool dot = false;
  int digits = 0;
  // Accepts one leading sign, digits and a single point. Words such as 1e5 or 4-2 come out as
  // operators, and so does a lone sign or point, which has no digits.
  for (size_t i = 0; i < w.size() && num; ++i) {
    char ch = w[i];
    if (ch >= '0' && ch <= '9') {
      ++digits;
    } else if (ch == '.' && !dot) {
      dot = true;
    } else if ((ch == '-' || ch == '+') && i == 0) {
    } else {
      num = false;
    }
  }
  if (num && digits > 0) {
    o->kind = Operand::Num;
    o->isInt = !dot;
    o->num = std::strtod(w.c_str(), nullptr);
    // A very long digit string can overflow to infinity, so the value is held within 1e15 either
    // way.
    if (!(o->num < 1e15 && o->num > -1e15)) o->num = o->num > 0 ? 1e15 : -1e15;
    return tNum;
  }
  if (w == "true" || w == "false") {
    o->kind = Operand::Bool;
    o->boolean = w == "true";
    return tWord;
  }
  if (w == "null") {
    o->kind = Operand::Null;
    return tWord;
  }
  o->kind = Operand::Op;
  o->s = std::move(w);
  return tWord;
}

Operand Lexer::next() {
  // Containers under construction; the object in front of each is its key
  // position for dictionaries.
  std::vector<Operand> stack;
  for (;;) {
    Operand o;
    Tok t = token(&o);
    if (t == tEnd) {
      if (stack.empty()) {
        Operand e;
        e.kind = Operand::End;
        return e;
      }
      // unterminated: close what is open (what was too deep is dropped)
      while (stack.size() > 1) {
        Operand top = std::move(stack.back());
        stack.pop_back();
        if (top.kind != Operand::Bad && stack.back().kind != Operand::Bad) stack.back().items.push_back(std::move(top));
      }
      Operand top = std::move(stack.back());
      return top;
    }
    if (t == tArrOpen || t == tDictOpen) {
      Operand c;
      c.kind = t == tArrOpen ? Operand::Arr : Operand::Dict;
      // The container is still pushed, so that its own closer pops it and not an enclosing one.
      // With 32 open, the next becomes Bad and everything inside it is dropped.
      if (int(stack.size()) >= kMaxNesting) {
        // too deep: read on but keep nothing of it
        c.kind = Operand::Bad;
      }
      stack.push_back(std::move(c));
      continue;
    }
    if (t == tArrClose || t == tDictClose) {
      if (stack.empty()) continue;  // stray closer
      Operand top = std::move(stack.back());
      stack.pop_back();
      // Drops a key left without a value, so that items stays in pairs: << /A 1 /B >> keeps only
      // /A 1.
      if (top.kind == Operand::Dict && top.items.size() % 2) top.items.pop_back();
      if (stack.empty()) return top;
      if (top.kind != Operand::Bad && stack.back().kind != Operand::Bad) stack.back().items.push_back(std::move(top));
      continue;
    }
    if (t == tJunk) continue;
    if (stack.empty()) return o;
    if (o.kind == Operand::Op) {
      // an operator inside an array ends nothing; content streams have none
      continue;
    }
    if (stack.back().kind != Operand::Bad) stack.back().items.push_back(std::move(o));
  }
}

void Lexer::skipInlineImage() {
  // Just one separator is skipped, as a second white-space byte may already be image data.
  if (p_ < end_ && isPdfSpace((unsigned char)*p_)) ++p_;
  while (p_ < end_) {
    // The letters count only when set off by white space or the ends of the data, so EI within a
    // longer word is passed over. Without a match the cursor stops at the end and next() returns
    // End.
    if (p_[0] == 'E' && p_ + 1 < end_ && p_[1] == 'I' && (p_ == begin_ || isPdfSpace((unsigned char)p_[-1])) &&
        (p_ + 2 == end_ || isPdfSpace((unsigned char)p_[2]))) {
      p_ += 2;
      return;
    }
    ++p_;
  }
}

}  // namespace host::content
