#include "feed/rss_document.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "byte_scan.h"
#include "feed/calendar.h"

namespace feed {

namespace {

// The declaration and the opening tags down to the channel's children.
constexpr std::string_view kDocumentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rss version=\"2.0\" "
    "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n"
    "  <channel>\n";
constexpr std::string_view kDocumentTail = "  </channel>\n</rss>";

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// What the escaper does with a byte met on its own.
enum ByteClass : unsigned char {
  kCopy,       // written as it is
  kReference,  // one of the characters the table writes as a reference
  kOutside,    // a control character outside the XML range: U+FFFD
  kLead,       // a byte >= 0x80: a UTF-8 sequence must be checked
};

constexpr std::array<ByteClass, 256> kByteClass = [] {
  std::array<ByteClass, 256> classes{};
  for (int c = 0; c < 0x20; ++c) classes[c] = kOutside;
  for (int c = 0x80; c < 0x100; ++c) classes[c] = kLead;
  for (unsigned char c : {'&', '<', '>', '"', '\'', '\t', '\n', '\r'}) {
    classes[c] = kReference;
  }
  return classes;
}();

std::string_view ReferenceFor(unsigned char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&#34;";
    case '\'':
      return "&#39;";
    case '\t':
      return "&#x9;";
    case '\n':
      return "&#xA;";
    default:  // '\r'
      return "&#xD;";
  }
}

bool InRange(unsigned char c, unsigned char lo, unsigned char hi) {
  return c >= lo && c <= hi;
}

// The length of the well-formed UTF-8 sequence (Unicode's table 3-7) that
// starts at p[0] >= 0x80, or 0 when none starts there. Overlong forms,
// surrogates and values above U+10FFFF are not well formed.
std::size_t SequenceLength(const unsigned char* p, std::size_t available) {
  const unsigned char lead = p[0];
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) {
    return available >= 2 && InRange(p[1], 0x80, 0xBF) ? 2 : 0;
  }
  if (lead < 0xF0) {
    const unsigned char lo = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = lead == 0xED ? 0x9F : 0xBF;
    return available >= 3 && InRange(p[1], lo, hi) && InRange(p[2], 0x80, 0xBF)
               ? 3
               : 0;
  }
  if (lead < 0xF5) {
    const unsigned char lo = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = lead == 0xF4 ? 0x8F : 0xBF;
    return available >= 4 && InRange(p[1], lo, hi) &&
                   InRange(p[2], 0x80, 0xBF) && InRange(p[3], 0x80, 0xBF)
               ? 4
               : 0;
  }
  return 0;
}

// One line holding an element with text: indentation, start tag, escaped
// text, end tag and line feed; `open` is the start tag, `close` the end tag
// with the line feed.
void AppendTextLine(std::string& out, std::string_view indent,
                    std::string_view open, std::string_view text,
                    std::string_view close) {
  out.append(indent);
  out.append(open);
  AppendEscapedText(out, text);
  out.append(close);
}

void AppendDateLine(std::string& out, std::string_view indent,
                    const Time& time) {
  out.append(indent);
  out.append("<pubDate>");
  AppendRfc1123Date(out, time);
  out.append("</pubDate>\n");
}

// Writes the two digits of 0 <= value < 100 at `p` and returns the end.
char* PutTwoDigits(char* p, std::int64_t value) {
  p[0] = static_cast<char>('0' + value / 10);
  p[1] = static_cast<char>('0' + value % 10);
  return p + 2;
}

char* PutText(char* p, std::string_view text) {
  for (const char c : text) *p++ = c;
  return p;
}

// Writes the year with at least four digits, a minus sign before it if
// negative, and returns the end.
char* PutYear(char* p, std::int64_t year) {
  if (year < 0) {
    *p++ = '-';
    year = -year;
  }
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + year % 10);
    year /= 10;
  } while (year != 0);
  for (int i = count; i < 4; ++i) *p++ = '0';
  while (count > 0) *p++ = digits[--count];
  return p;
}

// Room for the whole document: its fixed parts, a date line of the usual
// length for every date, and the texts with a quarter more for what
// escaping adds. Pages reserved but never written take no memory, so the
// room is generous; it spares the copy of a geometric growth, which would
// briefly double the document's memory.
std::size_t DocumentRoom(const FeedChannel& channel) {
  constexpr std::size_t kDateLine =
      std::string_view(
          "      <pubDate>Sat, 11 Nov 2023 12:54:28 +0800</pubDate>\n")
          .size();
  constexpr std::size_t kChannelFixed = 400;
  constexpr std::size_t kItemFixed =
      std::string_view(
          "    <item>\n      <title></title>\n      <link></link>\n"
          "      <description></description>\n    </item>\n")
          .size() +
      kDateLine;
  std::size_t text = channel.Title.size() + channel.Link.size() +
                     channel.Description.size() + channel.Author.Email.size() +
                     channel.Author.Name.size();
  for (const FeedEntry& entry : channel.Entries) {
    text += entry.Title.size() + entry.Link.size() + entry.Description.size();
  }
  return kChannelFixed + kItemFixed * channel.Entries.size() + text + text / 4;
}

// The length of the run at `p` (at most `available` bytes) that is written
// as it is, found eight bytes at a time: printable ASCII other than the five
// characters with references, and well-formed three-byte UTF-8 characters
// with leads E1 to EC or EE (the leads E0, ED and EF include overlong forms,
// surrogates and U+FFFE/U+FFFF and are left to the byte-wise loop). Chinese
// text is mostly the latter.
std::size_t ScalarPlainRun(const unsigned char* p, std::size_t available) {
  using byte_scan::BytesEqual;
  using byte_scan::kHigh;
  using byte_scan::kOnes;
  std::size_t run = 0;
  while (available - run >= 8) {
    const std::uint64_t w = byte_scan::LoadWord(p + run);
    if ((w & kHigh) == 0) {
      // All ASCII: none below 0x20, none of & < > " '.
      const std::uint64_t control = (w + kOnes * (0x80 - 0x20)) & kHigh;
      if (control != kHigh) break;
      if ((BytesEqual(w, '&') | BytesEqual(w, '<') | BytesEqual(w, '>') |
           BytesEqual(w, '"') | BytesEqual(w, '\'')) != 0) {
        break;
      }
      run += 8;
      continue;
    }
    // Two three-byte characters, read in memory order.
    const unsigned char* q = p + run;
    auto simpleThree = [](const unsigned char* c) {
      return c[0] >= 0xE1 && c[0] <= 0xEE && c[0] != 0xED &&
             (c[1] & 0xC0) == 0x80 && (c[2] & 0xC0) == 0x80;
    };
    if (!simpleThree(q) || !simpleThree(q + 3)) break;
    run += 6;
  }
  return run;
}

#ifdef BYTE_SCAN_SSE2

// Bit k is set where byte k of `v` ends a run of plain ASCII: a control
// character, a byte >= 0x80 or one of the five characters with references.
unsigned AsciiStops(__m128i v) {
  // Signed, the bytes >= 0x80 are below 0x20 too.
  const __m128i stops = _mm_or_si128(
      _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                   _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')),
                                _mm_cmpeq_epi8(v, _mm_set1_epi8('<')))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')),
                   _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')))));
  return byte_scan::Marks(stops);
}

// Bit k is set where byte `offset` + k of `v` fits its place in a row of
// simple three-byte characters starting at byte `offset`: a lead E1 to EC,
// EE or EF at every third byte, a continuation byte elsewhere, but not BF
// after EF (U+FFC0 to U+FFFF, with the two outside the XML range, are left
// to the byte-wise loop). Full-width punctuation has the lead EF. Bits from
// 15 on, and those past the loaded bytes, are never set.
unsigned ThreeByteFits(__m128i v, unsigned offset) {
  // Signed, E1 to EF lie between E0 and F0.
  const __m128i lead = _mm_andnot_si128(
      _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xED))),
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(0xE0))),
                    _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xF0)))));
  const __m128i follow =
      _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xC0))),
                     _mm_set1_epi8(static_cast<char>(0x80)));
  const unsigned ef = byte_scan::Marks(
      _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xEF))));
  const unsigned bf = byte_scan::Marks(
      _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xBF))));
  const unsigned follows = byte_scan::Marks(follow) & ~(ef << 1 & bf);
  constexpr unsigned kLeads = 0x1249;              // bytes 0, 3, 6, 9, 12
  constexpr unsigned kFollows = 0x7FFF & ~kLeads;  // the other bytes to 14
  return ((byte_scan::Marks(lead) >> offset) & kLeads) |
         ((follows >> offset) & kFollows);
}

// Where the run that starts at `text[from]` ends, found sixteen bytes at a
// time. Near the end the text's last sixteen bytes are loaded and the masks
// shifted to the position, so no load reads outside the text; texts shorter
// than sixteen bytes take the scalar steps.
std::size_t PlainRunEnd(const unsigned char* text, std::size_t size,
                        std::size_t from) {
  if (size < 16) return from + ScalarPlainRun(text + from, size - from);
  std::size_t run = from;
  while (run < size) {
    const std::size_t start = std::min(run, size - 16);
    const auto skip = static_cast<unsigned>(run - start);
    const unsigned limit = 16 - skip;  // bytes of the load from the position
    const __m128i v = byte_scan::Load16(text + start);
    unsigned offset = skip;  // the position's byte within the load
    if (text[run] < 0x80) {
      const unsigned plain = static_cast<unsigned>(
          __builtin_ctz((AsciiStops(v) >> skip) | (1u << limit)));
      run += plain;
      if (plain == limit) continue;
      if (text[run] < 0x80) return run;
      offset += plain;
    }
    const unsigned misfits = ~ThreeByteFits(v, offset) & 0x7FFF;
    const std::size_t characters =
        misfits == 0 ? 5 : static_cast<std::size_t>(__builtin_ctz(misfits)) / 3;
    if (characters == 0) return run;
    run += 3 * characters;
  }
  return run;
}

#else

std::size_t PlainRunEnd(const unsigned char* text, std::size_t size,
                        std::size_t from) {
  return from + ScalarPlainRun(text + from, size - from);
}

#endif

}  // namespace

void AppendEscapedText(std::string& out, std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t copyFrom = 0;  // start of the run not yet written
  std::size_t i = 0;
  while (i < size) {
    i = PlainRunEnd(bytes, size, i);
    if (i == size) break;
    const ByteClass cls = kByteClass[bytes[i]];
    if (cls == kCopy) {
      ++i;
      continue;
    }
    std::string_view replacement = kReplacement;
    std::size_t width = 1;
    if (cls == kLead) {
      const std::size_t length = SequenceLength(bytes + i, size - i);
      // U+FFFE and U+FFFF are well formed but outside the XML range.
      const bool nonCharacter = length == 3 && bytes[i] == 0xEF &&
                                bytes[i + 1] == 0xBF && bytes[i + 2] >= 0xBE;
      if (length != 0 && !nonCharacter) {
        i += length;
        continue;
      }
      if (nonCharacter) width = 3;
    } else if (cls == kReference) {
      replacement = ReferenceFor(bytes[i]);
    }
    out.append(text.data() + copyFrom, i - copyFrom);
    out.append(replacement);
    i += width;
    copyFrom = i;
  }
  out.append(text.data() + copyFrom, size - copyFrom);
}

void AppendRfc1123Date(std::string& out, const Time& time) {
  static constexpr std::string_view kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed",
                                                    "Thu", "Fri", "Sat"};
  static constexpr std::string_view kMonths[12] = {"Jan", "Feb", "Mar", "Apr",
                                                   "May", "Jun", "Jul", "Aug",
                                                   "Sep", "Oct", "Nov", "Dec"};
  // Saturated, so that no record, however odd, overflows.
  std::int64_t local = 0;
  if (__builtin_add_overflow(time.UnixSeconds, time.UtcOffset, &local)) {
    local = time.UtcOffset < 0 ? INT64_MIN : INT64_MAX;
  }
  const std::int64_t days = FloorDiv(local, 86400);
  std::int64_t secondOfDay = local % 86400;
  if (secondOfDay < 0) secondOfDay += 86400;

  const CivilDate date = CivilFromDays(days);
  const int weekday = WeekdayFromDays(days);

  const std::int64_t offsetMinutes =
      (time.UtcOffset < 0 ? -std::int64_t{time.UtcOffset} : time.UtcOffset) /
      60;

  char text[64];  // "Sat, 11 Nov 2023 12:54:28 +0800" with room for any year
  char* p = PutText(text, kWeekdays[weekday]);
  p = PutText(p, ", ");
  p = PutTwoDigits(p, date.day);
  *p++ = ' ';
  p = PutText(p, kMonths[date.month - 1]);
  *p++ = ' ';
  p = PutYear(p, date.year);
  *p++ = ' ';
  p = PutTwoDigits(p, secondOfDay / 3600);
  *p++ = ':';
  p = PutTwoDigits(p, secondOfDay / 60 % 60);
  *p++ = ':';
  p = PutTwoDigits(p, secondOfDay % 60);
  *p++ = ' ';
  *p++ = time.UtcOffset < 0 ? '-' : '+';
  p = PutTwoDigits(p, offsetMinutes / 60 % 100);  // real zones: < 27 hours
  p = PutTwoDigits(p, offsetMinutes % 60);
  out.append(text, static_cast<std::size_t>(p - text));
}

namespace {

// The declaration, the opening tags and the channel's own five children.
void AppendHead(std::string& out, const FeedChannel& channel) {
  out.append(kDocumentHead);
  constexpr std::string_view kChild = "    ";
  AppendTextLine(out, kChild, "<title>", channel.Title, "</title>\n");
  AppendTextLine(out, kChild, "<link>", channel.Link, "</link>\n");
  AppendTextLine(out, kChild, "<description>", channel.Description,
                 "</description>\n");
  out.append(kChild);
  out.append("<managingEditor>");
  AppendEscapedText(out, channel.Author.Email);
  if (!channel.Author.Name.empty()) {
    out.append(" (");
    AppendEscapedText(out, channel.Author.Name);
    out.push_back(')');
  }
  out.append("</managingEditor>\n");
  AppendDateLine(out, kChild, channel.Created);
}

}  // namespace

// One item. Its fixed text in as few pieces as there are texts between
// them: a hundred thousand items make millions of appends otherwise.
void AppendItemText(std::string& out, const FeedEntry& entry) {
  out.append("    <item>\n      <title>");
  AppendEscapedText(out, entry.Title);
  out.append("</title>\n      <link>");
  AppendEscapedText(out, entry.Link);
  out.append("</link>\n      <description>");
  AppendEscapedText(out, entry.Description);
  if (entry.Created) {
    out.append("</description>\n      <pubDate>");
    AppendRfc1123Date(out, *entry.Created);
    out.append("</pubDate>\n    </item>\n");
  } else {
    out.append("</description>\n    </item>\n");
  }
}

RssDocumentStream::RssDocumentStream(PieceDestination& destination)
    : destination_(&destination) {
  buffer_.reserve(kPiece + kPiece / 4);
}

void RssDocumentStream::Head(const FeedChannel& channel) {
  AppendHead(buffer_, channel);
  for (const FeedEntry& entry : channel.Entries) Item(entry);
}

void RssDocumentStream::Item(const FeedEntry& entry) {
  AppendItemText(buffer_, entry);
  if (buffer_.size() >= kPiece) HandOver();
}

void RssDocumentStream::RenderedItem(std::string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= kPiece) HandOver();
}

void RssDocumentStream::End() {
  buffer_.append(kDocumentTail);
  HandOver();
}

void RssDocumentStream::HandOver() {
  destination_->Append(buffer_);
  buffer_.clear();
  // A long text once grew the buffer: its memory goes back.
  if (buffer_.capacity() > 4 * kPiece) {
    std::string().swap(buffer_);
    buffer_.reserve(kPiece + kPiece / 4);
  }
}

std::expected<std::string, Error> RenderRssDocument(
    const FeedChannel& channel) {
  TextDestination whole;
  whole.text.reserve(DocumentRoom(channel));
  RssDocumentStream stream(whole);
  stream.Head(channel);
  stream.End();
  return std::move(whole.text);
}

}  // namespace feed
