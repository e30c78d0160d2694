#include "metadata/yaml/simple_reader.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "byte_scan.h"

namespace metadata {
namespace {

using byte_scan::BytesEqual;
using byte_scan::FirstMarked;
using byte_scan::LoadWord;

// The first byte in [p, end) that is one of `Stops`, or `end`; eight bytes
// at a time (string_view::find_first_of calls memchr for every byte).
template <char... Stops>
const char* FindByte(const char* p, const char* const end) {
  while (end - p >= 8) {
    const std::uint64_t w = LoadWord(p);
    const std::uint64_t hits =
        (BytesEqual(w, static_cast<unsigned char>(Stops)) | ...);
    if (hits != 0) return p + FirstMarked(hits);
    p += 8;
  }
  while (p < end && ((*p != Stops) && ...)) ++p;
  return p;
}

// Moves `p` past the characters beyond ASCII that start there, as in
// Chinese text, up to the next ASCII byte or `end`; false at one that is
// not valid, shortest-form UTF-8 for a printable character from U+00A0 up,
// or that is the byte-order mark or the line or paragraph separator
// (libyaml breaks lines at those; NEL and the other C1 controls are below
// U+00A0).
bool SkipBeyondAscii(const unsigned char*& p, const unsigned char* const end) {
  // Three-byte leads E0, E2, ED and EF, by their low four bits.
  constexpr unsigned kCloser = 1u << 0 | 1u << 2 | 1u << 13 | 1u << 15;
  for (;;) {
#ifdef BYTE_SCAN_SSE2
    // Five three-byte characters at a time whose leads need no closer look
    // (see below); `p` stops at the first character that is not one.
    while (end - p >= 16) {
      const __m128i v = byte_scan::Load16(p);
      // Continuation bytes 0x80..0xBF are the signed bytes below -64.
      const unsigned follow =
          byte_scan::Marks(_mm_cmplt_epi8(v, _mm_set1_epi8('\xC0')));
      // Leads E0..EF; of those, E0 and E2 are E2 with bit 1 set, ED and
      // EF are EF.
      const __m128i lead = _mm_cmpeq_epi8(
          _mm_and_si128(v, _mm_set1_epi8('\xF0')), _mm_set1_epi8('\xE0'));
      const __m128i two = _mm_or_si128(v, _mm_set1_epi8(2));
      const __m128i closer =
          _mm_or_si128(_mm_cmpeq_epi8(two, _mm_set1_epi8('\xE2')),
                       _mm_cmpeq_epi8(two, _mm_set1_epi8('\xEF')));
      const unsigned leads = byte_scan::Marks(_mm_andnot_si128(closer, lead));
      // A lead at bytes 0, 3, 6, 9, 12 is good with two continuations after it.
      const unsigned good = leads & (follow >> 1) & (follow >> 2);
      const int step = std::countr_zero((~good & 0x1249u) | 0x8000u);
      p += step;
      if (step != 15) break;
    }
#else
    // Two three-byte characters at a time whose leads need no closer look
    // (see below).
    while (end - p >= 8) {
      std::uint64_t w = LoadWord(p);
      if constexpr (std::endian::native == std::endian::big) {
        w = std::byteswap(w);
      }
      if ((w & 0xC0C0F0C0C0F0) != 0x8080E08080E0) break;
      if (((kCloser >> (w & 0x0F)) | (kCloser >> ((w >> 24) & 0x0F))) & 1) {
        break;
      }
      p += 6;
    }
#endif
    if (p == end) return true;
    const unsigned c = *p;
    if (c < 0x80) return true;
    const std::ptrdiff_t left = end - p;
    if ((c & 0xF0) == 0xE0) {  // three bytes: U+0800..U+FFFF
      if (left < 3 || ((p[1] & 0xC0) | ((p[2] & 0xC0) >> 2)) != 0xA0) {
        return false;
      }
      // Leads E0 (overlong forms), E2 (U+2028, U+2029), ED (surrogates)
      // and EF (U+FEFF, U+FFFE, U+FFFF) need a closer look.
      if ((kCloser >> (c & 0x0F)) & 1) {
        const unsigned c1 = p[1];
        const unsigned c2 = p[2];
        if (c == 0xE0 && c1 < 0xA0) return false;
        if (c == 0xE2 && c1 == 0x80 && (c2 == 0xA8 || c2 == 0xA9)) {
          return false;
        }
        if (c == 0xED && c1 >= 0xA0) return false;
        if (c == 0xEF && c1 == 0xBB && c2 == 0xBF) return false;
        if (c == 0xEF && c1 == 0xBF && c2 >= 0xBE) return false;
      }
      p += 3;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // U+0080..U+07FF; U+0080..U+009F (C1 controls, NEL) are refused.
      if (left < 2 || (p[1] & 0xC0) != 0x80 || (c == 0xC2 && p[1] < 0xA0)) {
        return false;
      }
      p += 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (left < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 ||
          (p[3] & 0xC0) != 0x80) {
        return false;
      }
      if (c == 0xF0 && p[1] < 0x90) return false;   // overlong
      if (c == 0xF4 && p[1] >= 0x90) return false;  // above U+10FFFF
      p += 4;
    } else {
      return false;
    }
  }
}

// Bytes that mean something at the start of a scalar (a sequence entry, a
// complex key, a flow collection, a comment, an anchor, an alias, a tag, a
// block scalar, a quote, a directive, reserved). A plain scalar may start
// with some of them; here none may.
bool IsIndicator(char c) {
  switch (c) {
    case '-':
    case '?':
    case ':':
    case ',':
    case '[':
    case ']':
    case '{':
    case '}':
    case '#':
    case '&':
    case '*':
    case '!':
    case '|':
    case '>':
    case '\'':
    case '"':
    case '%':
    case '@':
    case '`':
      return true;
    default:
      return false;
  }
}

constexpr std::size_t kNone = std::string_view::npos;

// A line of the text, with the places on it that end a plain scalar.
struct Line {
  std::string_view text;           // without its '\n'
  std::size_t firstColon = kNone;  // a ':' before a space or the line's end
  std::size_t firstHash = kNone;   // a '#' after a space: a comment
  std::size_t lastStop = kNone;    // the last of either
};

// The printable ASCII bytes other than ':' and '#': 1 for those, else 0
// (bytes rather than bools, so that SkipPlainAscii can and them).
constexpr auto kPlainAscii = [] {
  std::array<std::uint8_t, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[c] = c != ':' && c != '#';
  return plain;
}();

#ifdef BYTE_SCAN_SSE2
// A bit for each of the sixteen bytes from `q` that is not plain printable
// ASCII (kPlainAscii): a control, DEL, ':', '#' or a byte beyond ASCII.
unsigned FlaggedBytes(const unsigned char* q) {
  const __m128i v = byte_scan::Load16(q);
  // One added to each byte (wrapping) leaves the controls at 0x01..0x20
  // and takes DEL and the bytes beyond ASCII to 0x80..0xFF and 0x00, all
  // below 0x21 as signed bytes.
  const __m128i odd = _mm_or_si128(
      _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(1)), _mm_set1_epi8(0x21)),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(':')),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8('#'))));
  return byte_scan::Marks(odd);
}
#endif

// The first byte in [q, stop) that is not plain printable ASCII
// (kPlainAscii), or `stop`.
const unsigned char* SkipPlainAscii(const unsigned char* q,
                                    const unsigned char* const stop) {
#ifdef BYTE_SCAN_SSE2
  while (stop - q >= 16) {
    const unsigned marks = FlaggedBytes(q);
    if (marks != 0) return q + std::countr_zero(marks);
    q += 16;
  }
#endif
  // Through the table, four bytes at a time while there are four: the
  // runs of ASCII in front matter are short (a key, a date, a path), and
  // a loop over eight-byte words paid more at their ends than it saved.
  while (stop - q >= 4 && (kPlainAscii[q[0]] & kPlainAscii[q[1]] &
                           kPlainAscii[q[2]] & kPlainAscii[q[3]])) {
    q += 4;
  }
  while (q != stop && kPlainAscii[*q]) ++q;
  return q;
}

// Reads the line starting at `p` into `line` and moves `p` past its '\n'.
// False when the line holds a character the libyaml reader does not take
// as itself: only printable ASCII and the characters SkipBeyondAscii takes
// are; tabs, CR, DEL and the other controls are refused. The one pass also
// finds the line's ':'s and '#'s.
bool ReadLine(const char*& p, const char* const end, Line& line) {
  const auto* const start = reinterpret_cast<const unsigned char*>(p);
  const auto* const stop = reinterpret_cast<const unsigned char*>(end);
  const unsigned char* q = start;
  for (;;) {
    q = SkipPlainAscii(q, stop);
    if (q == stop) break;
    const unsigned c = *q;
    if (c >= 0x80) {
      if (!SkipBeyondAscii(q, stop)) return false;
      // Such text often runs to the line's end: no new look for the '\n'.
      if (q != stop && *q == '\n') break;
      continue;
    }
    if (c == '\n') break;
    if (c < 0x20 || c == 0x7F) return false;
    const auto at = static_cast<std::size_t>(q - start);
    ++q;
    if (c == ':') {
      if (q != stop && *q != ' ' && *q != '\n') continue;
      if (line.firstColon == kNone) line.firstColon = at;
    } else if (c == '#') {
      if (at == 0 || q[-2] != ' ') continue;
      if (line.firstHash == kNone) line.firstHash = at;
    } else {
      continue;
    }
    line.lastStop = at;
  }
  const auto size = static_cast<std::size_t>(q - start);
  line.text = std::string_view(p, size);
  p = q == stop ? end : p + size + 1;
  return true;
}

// libyaml refuses a simple key that runs over 1024 characters; longer keys
// than this are left to it.
constexpr std::size_t kMaxKeyBytes = 512;

class SimpleReader {
 public:
  SimpleReader(std::string_view text, SimpleEvents& out)
      : text_(text), out_(out) {
    out_.count = 0;
  }

  // Reads the whole text into `out`; false when it is not of the shape.
  bool Read();

 private:
  // The keys of the root mapping, or of a mapping nested one level in.
  struct Level {
    bool openKey = false;  // the last key had nothing after its ':'
    std::uint32_t openKeyLine = 0;
  };

  bool Add(EventKind kind, std::uint32_t line) {
    return Add(kind, Style::kPlain, {}, line);
  }
  bool Add(EventKind kind, Style style, std::string_view text,
           std::uint32_t line) {
    if (out_.count == kMaxSimpleEvents) return false;
    std::construct_at(&out_.events[out_.count++],
                      Event{kind, style, line, text, {}});
    return true;
  }
  bool Scalar(Style style, std::string_view text) {
    return Add(EventKind::kScalar, style, text, line_);
  }
  // Ends the empty value left open by the level's last key.
  bool CloseKey(Level& level);
  // Ends the sequence, the nested mapping or the empty value left open by
  // the last key of the root mapping.
  bool CloseValue();
  bool NestedLine(const Line& line, std::size_t indent);
  // The key starts at `start`, the line's first byte that is not a space.
  bool KeyLine(const Line& line, std::size_t start, Level& level);
  bool EntryLine(const Line& line, std::size_t indent);
  // The scalar runs from `start` to the end of the line.
  bool PlainOrQuoted(const Line& line, std::size_t start);
  bool FlowSequence(std::string_view text);
  bool Quoted(std::string_view text, std::size_t& end);

  std::string_view text_;
  std::uint32_t line_ = 0;
  bool mapping_ = false;  // the root mapping has started
  Level root_;
  Level nested_;
  bool sequence_ = false;  // a sequence of the last root key is open
  std::size_t entryIndent_ = 0;
  bool nesting_ = false;  // a mapping of the last root key is open
  std::size_t nestedIndent_ = 0;
  SimpleEvents& out_;
};

bool SimpleReader::Read() {
  // Lines are counted in 32 bits; anything near that size is left to
  // libyaml.
  if (std::uint64_t{text_.size()} >= (std::uint64_t{1} << 32)) return false;
  const char* p = text_.data();
  const char* const end = p + text_.size();
  while (p < end) {
    Line line;
    if (!ReadLine(p, end, line)) return false;
    const std::string_view text = line.text;
    ++line_;

    std::size_t indent = 0;
    while (indent < text.size() && text[indent] == ' ') ++indent;
    if (indent == text.size() || text[indent] == '#') continue;  // blank
    if (text[indent] == '-' &&
        (indent + 1 == text.size() || text[indent + 1] == ' ')) {
      if (!EntryLine(line, indent)) return false;
      continue;
    }
    if (indent == 0) {
      if (!KeyLine(line, 0, root_)) return false;
    } else if (!NestedLine(line, indent)) {
      return false;
    }
  }
  if (!CloseValue()) return false;
  return !mapping_ || Add(EventKind::kEnd, line_);
}

bool SimpleReader::CloseKey(Level& level) {
  if (!level.openKey) return true;
  level.openKey = false;
  return Add(EventKind::kScalar, Style::kPlain, {},
             level.openKeyLine);  // an empty value: null
}

bool SimpleReader::CloseValue() {
  if (sequence_) {
    sequence_ = false;
    return Add(EventKind::kEnd, line_);
  }
  if (nesting_) {
    nesting_ = false;
    return CloseKey(nested_) && Add(EventKind::kEnd, line_);
  }
  return CloseKey(root_);
}

// An indented line that is not a sequence entry: a key of the mapping
// nested in the last root key. Anything else indented would continue a
// scalar, nest deeper or break the indentation.
bool SimpleReader::NestedLine(const Line& line, std::size_t indent) {
  if (nesting_) {
    if (indent != nestedIndent_) return false;
  } else {
    // Only a root key with nothing after its ':' takes a mapping.
    if (!root_.openKey) return false;
    root_.openKey = false;
    nesting_ = true;
    nestedIndent_ = indent;
    if (!Add(EventKind::kStartMapping, line_)) return false;
  }
  return KeyLine(line, indent, nested_);
}

// `line` starts with a key of `level`.
bool SimpleReader::KeyLine(const Line& line, std::size_t start, Level& level) {
  const std::string_view text = line.text;
  if (text.substr(start).starts_with("...") ||
      text.substr(start).starts_with("---")) {
    return false;
  }
  if (IsIndicator(text[start])) return false;
  // The key ends at the first ':' followed by a space or the line's end;
  // before `start` there are only spaces, and text[start] is no ':'.
  const std::size_t colon = line.firstColon;
  if (colon == kNone) return false;
  const std::string_view key = text.substr(start, colon - start);
  if (key.size() > kMaxKeyBytes || key.back() == ' ' || key == "<<") {
    return false;
  }
  // A " #" in the key starts a comment (text[start] is no '#').
  if (line.firstHash < colon) return false;
  if (&level == &root_) {
    if (!CloseValue()) return false;
    if (!mapping_) {
      mapping_ = true;
      if (!Add(EventKind::kStartMapping, line_)) return false;
    }
  } else if (!CloseKey(level)) {
    return false;
  }
  if (!Scalar(Style::kPlain, key)) return false;
  std::size_t value = colon + 1;
  while (value < text.size() && text[value] == ' ') ++value;
  if (value == text.size()) {
    level.openKey = true;
    level.openKeyLine = line_;
    return true;
  }
  if (text[value] == '[') return FlowSequence(text.substr(value));
  return PlainOrQuoted(line, value);
}

bool SimpleReader::EntryLine(const Line& line, std::size_t indent) {
  if (sequence_) {
    if (indent != entryIndent_) return false;
  } else {
    // Only a root key with nothing after its ':' takes a sequence.
    if (!root_.openKey) return false;
    root_.openKey = false;
    sequence_ = true;
    entryIndent_ = indent;
    if (!Add(EventKind::kStartSequence, line_)) return false;
  }
  const std::string_view text = line.text;
  std::size_t value = indent + 1;
  while (value < text.size() && text[value] == ' ') ++value;
  if (value == text.size()) return false;  // an empty entry
  return PlainOrQuoted(line, value);
}

// `text` starts with a quote and runs to the end of its line. Adds the
// quoted scalar and sets `end` past its closing quote. In single quotes ''
// stands for a quote; in double quotes only the escapes \\ and \" are
// taken.
bool SimpleReader::Quoted(std::string_view text, std::size_t& end) {
  const char quote = text[0];
  bool escaped = false;
  std::size_t close = 1;
  if (quote == '\'') {
    for (;; close += 2) {
      close = text.find('\'', close);
      if (close == std::string_view::npos) return false;  // goes on a line
      if (close + 1 == text.size() || text[close + 1] != '\'') break;
      escaped = true;
    }
  } else {
    for (;; close += 2) {
      close = static_cast<std::size_t>(
          FindByte<'"', '\\'>(text.data() + close, text.data() + text.size()) -
          text.data());
      if (close == text.size()) return false;  // goes on a line
      if (text[close] == '"') break;
      if (close + 1 == text.size() ||
          (text[close + 1] != '\\' && text[close + 1] != '"')) {
        return false;  // another escape
      }
      escaped = true;
    }
  }
  const std::string_view inside = text.substr(1, close - 1);
  end = close + 1;
  const Style style = !escaped       ? Style::kText
                      : quote == '"' ? Style::kDoubleEscaped
                                     : Style::kSingleEscaped;
  return Scalar(style, inside);
}

bool SimpleReader::PlainOrQuoted(const Line& line, std::size_t start) {
  const std::string_view text = line.text.substr(start);
  const char first = text[0];
  if (first == '\'' || first == '"') {
    std::size_t end = 0;
    if (!Quoted(text, end)) return false;
    // Only spaces may follow the closing quote.
    return text.find_first_not_of(' ', end) == std::string_view::npos;
  }
  if (IsIndicator(first)) return false;
  // ": " ends a key and " #" starts a comment; neither may stand inside
  // (nor at its first byte, which is no indicator).
  if (line.lastStop != kNone && line.lastStop >= start) return false;
  std::size_t size = text.size();
  while (text[size - 1] == ' ') --size;  // trailing blanks are not part
  return Scalar(Style::kPlain, text.substr(0, size));
}

// `text` starts with '[' and runs to the end of its line: a flow sequence of
// plain or quoted scalars, closed on that line, "[a, 'b', c d]" or "[]".
// Plain entries hold none of ",[]{}#:" (a ':' could make a pair, a '#' a
// comment); an empty entry or a ',' before the ']' is left to libyaml.
bool SimpleReader::FlowSequence(std::string_view text) {
  if (!Add(EventKind::kStartSequence, line_)) return false;
  auto skipSpaces = [&](std::size_t i) {
    while (i < text.size() && text[i] == ' ') ++i;
    return i;
  };
  std::size_t i = skipSpaces(1);
  if (i < text.size() && text[i] == ']') {
    ++i;
  } else {
    for (;;) {
      if (i == text.size()) return false;
      const char first = text[i];
      if (first == '\'' || first == '"') {
        std::size_t end = 0;
        if (!Quoted(text.substr(i), end)) return false;
        i += end;
      } else {
        if (IsIndicator(first)) return false;
        const std::size_t stop = static_cast<std::size_t>(
            FindByte<',', '[', ']', '{', '}', '#', ':'>(
                text.data() + i, text.data() + text.size()) -
            text.data());
        if (stop == text.size()) return false;
        std::size_t size = stop - i;
        while (text[i + size - 1] == ' ') --size;
        if (!Scalar(Style::kPlain, text.substr(i, size))) return false;
        i = stop;
      }
      i = skipSpaces(i);
      if (i == text.size()) return false;
      if (text[i] == ']') {
        ++i;
        break;
      }
      if (text[i] != ',') return false;
      i = skipSpaces(i + 1);
      if (i < text.size() && text[i] == ']') return false;
    }
  }
  // Only spaces may follow the closing bracket.
  if (skipSpaces(i) != text.size()) return false;
  return Add(EventKind::kEnd, line_);
}

}  // namespace

bool ReadSimpleFrontMatter(std::string_view text, SimpleEvents& out) {
  return SimpleReader(text, out).Read();
}

}  // namespace metadata
