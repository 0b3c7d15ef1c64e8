// Build-time generator of the plug-in's string dictionaries.
//
// Reads a list of "KEY<TAB>text" lines (UTF-8, key without the "$$$" prefix)
// and writes the dictionary in the host's binary dictionary format as a list
// of C byte literals, to be included into an array definition.
//
// Layout (integers big-endian, one zero byte after each of the seven items):
//   1. the 21 bytes "ZString Binary Format"
//   2. the version bytes 0x01 0x05
//   3. u32 N, the number of hash buckets
//   4. N x u32: cumulative end of each bucket in the length array, in 32-bit
//      words (two per entry)
//   5. per entry in bucket order: u32 key length, u32 text length (bytes)
//   6. N x u16: the hash value of each bucket, strictly ascending
//   7. per entry: the key in ASCII, then the text in UTF-16BE, no terminators
//
// The bucket hash is FNV-1a (32 bits) of the key bytes modulo 1021; buckets are
// the distinct hash values that occur, in ascending order.
//
// Usage: mkzdict OUTPUT [INPUT]   (without INPUT an empty dictionary is written)
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBucketModulus = 1021;

uint16_t bucketHash(const std::string& key) {
  uint32_t h = 2166136261u;
  for (unsigned char c : key) {
    h ^= c;
    h *= 16777619u;
  }
  return static_cast<uint16_t>(h % kBucketModulus);
}

bool utf8ToUtf16BE(const std::string& in, std::string& out) {
  size_t i = 0;
  while (i < in.size()) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    uint32_t cp = 0;
    int extra = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      return false;
    }
    if (extra && i + extra >= in.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(in[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    i += 1 + extra;
    auto put = [&out](uint32_t u) {
      out.push_back(static_cast<char>((u >> 8) & 0xFF));
      out.push_back(static_cast<char>(u & 0xFF));
    };
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return true;
}

// "\n", "\t" and "\\" are the only escapes of the text column.
std::string unescape(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      r.push_back(n == 'n' ? '\n' : n == 't' ? '\t' : n);
    } else {
      r.push_back(s[i]);
    }
  }
  return r;
}

void putU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void putU16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

struct Entry {
  std::string key;
  std::string text;  // UTF-16BE
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: mkzdict OUTPUT [INPUT]\n";
    return 2;
  }
  std::map<uint16_t, std::vector<Entry>> buckets;
  if (argc == 3) {
    std::ifstream in(argv[2]);
    if (!in) {
      std::cerr << "mkzdict: cannot read " << argv[2] << "\n";
      return 1;
    }
    std::set<std::string> seen;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
      ++lineNo;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      size_t tab = line.find('\t');
      if (tab == std::string::npos || tab == 0) {
        std::cerr << argv[2] << ":" << lineNo << ": expected KEY<TAB>text\n";
        return 1;
      }
      Entry e;
      e.key = line.substr(0, tab);
      for (unsigned char c : e.key) {
        if (c < 0x21 || c > 0x7E) {
          std::cerr << argv[2] << ":" << lineNo << ": key must be printable ASCII\n";
          return 1;
        }
      }
      if (!seen.insert(e.key).second) {
        std::cerr << argv[2] << ":" << lineNo << ": duplicate key " << e.key << "\n";
        return 1;
      }
      if (!utf8ToUtf16BE(unescape(line.substr(tab + 1)), e.text)) {
        std::cerr << argv[2] << ":" << lineNo << ": text is not UTF-8\n";
        return 1;
      }
      uint16_t h = bucketHash(e.key);
      buckets[h].push_back(std::move(e));
    }
  }

  std::vector<uint8_t> b;
  const char magic[] = "ZString Binary Format";
  b.insert(b.end(), magic, magic + 21);
  b.push_back(0);
  b.push_back(0x01);
  b.push_back(0x05);
  b.push_back(0);
  putU32(b, static_cast<uint32_t>(buckets.size()));
  b.push_back(0);
  uint32_t end = 0;
  for (auto& [h, entries] : buckets) {
    end += 2 * static_cast<uint32_t>(entries.size());
    putU32(b, end);
  }
  b.push_back(0);
  for (auto& [h, entries] : buckets)
    for (auto& e : entries) {
      putU32(b, static_cast<uint32_t>(e.key.size()));
      putU32(b, static_cast<uint32_t>(e.text.size()));
    }
  b.push_back(0);
  for (auto& [h, entries] : buckets) putU16(b, h);
  b.push_back(0);
  for (auto& [h, entries] : buckets)
    for (auto& e : entries) {
      b.insert(b.end(), e.key.begin(), e.key.end());
      b.insert(b.end(), e.text.begin(), e.text.end());
    }
  b.push_back(0);

  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::cerr << "mkzdict: cannot write " << argv[1] << "\n";
    return 1;
  }
  for (size_t i = 0; i < b.size(); ++i) std::fprintf(out, "0x%02x,%s", b[i], (i % 16 == 15) ? "\n" : "");
  std::fprintf(out, "\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
