/*
 * Checks the RSS rendering, the text escaping and the date form byte for byte against written-out
 * expectations. The document tests start from SampleChannel or an empty channel and go through
 * Render, which renders the channel whole, renders it again through Pieces and compares the two,
 * so each of them covers both ways of rendering. Most expectations are kHead, the items' own lines
 * and kTail, which ties kHead to the values in SampleChannel. Escaping and dates are also tested
 * on their own, through the small helpers Escaped and Date and tables of input and output.
 */
#include "feed/rss_document.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace feed {
namespace {

// 2023-11-11 12:54:28 in a zone eight hours east of UTC.
constexpr Time kNov11{1699678468, 500000000, 28800};

// The channel without entries that kHead spells out: a value changed here must be changed there
// too, or every test that compares with kHead fails.
FeedChannel SampleChannel() {
  FeedChannel channel;
  channel.Title = "栖木小站-Pelmora 周刊";
  channel.Link = "https://pelmora.example.org/pelmora/";
  // The line feeds and tabs come out as the character references &#xA; and &#x9; in kHead, so the
  // description stays on one line of the document.
  channel.Description = "第一段。\n\n\t\t第二段。";
  channel.Author = FeedAuthor{"Pelmora 编辑部", "editors@pelmora.example.org"};
  // 1700000000 is 22:13:20 on 14 November 2023 in UTC; the offset of 28800 seconds moves it past
  // midnight, to Wed, 15 Nov 06:13:20 +0800 in kHead.
  channel.Created = Time{1700000000, 0, 28800};
  return channel;
}

// The pieces a stream hands over, for the channel's head and then its
// entries one by one.
std::vector<std::string> Pieces(const FeedChannel& channel) {
  // Each piece is copied into a string of its own, so the list does not depend on how long the
  // stream keeps the bytes behind the view.
  struct PieceList final : PieceDestination {
    void Append(std::string_view piece) override { pieces.emplace_back(piece); }
    std::vector<std::string> pieces;
  } destination;
  RssDocumentStream stream(destination);
  // The stream gets a head without entries, so an item can reach the pieces only through the Item
  // calls below. The caller's channel is left as it was.
  FeedChannel head = channel;
  head.Entries.clear();
  // The order is Head once, Item for each entry, then End, which also has to come when there are
  // no entries: the closing tags and the last piece depend on it.
  stream.Head(head);
  for (const FeedEntry& entry : channel.Entries) stream.Item(entry);
  stream.End();
  // A member of a local object is not moved from by itself on return, so without the explicit move
  // every piece would be copied.
  return std::move(destination.pieces);
}

// The document, rendered whole and, to the same bytes, in pieces given the
// entries one by one.
std::string Render(const FeedChannel& channel) {
  const auto document = RenderRssDocument(channel);
  // The message is evaluated only when the check fails, so error() is not called on a result that
  // holds a document.
  EXPECT_TRUE(document.has_value()) << document.error().message;
  std::string joined;
  for (const std::string& piece : Pieces(channel)) joined.append(piece);
  // After a failed rendering the empty text stands in for the document, so the test goes on and
  // reports its own comparison as well instead of reading a value that is not there.
  EXPECT_EQ(joined, document.value_or(""));
  return document.value_or("");
}

// Everything up to the first item, with the line feed that ends the date's line, so that an item's
// lines can follow directly.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rss version=\"2.0\" "
    "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n"
    "  <channel>\n"
    "    <title>栖木小站-Pelmora 周刊</title>\n"
    "    <link>https://pelmora.example.org/pelmora/</link>\n"
    "    <description>第一段。&#xA;&#xA;&#x9;&#x9;第二段。</description>\n"
    "    <managingEditor>editors@pelmora.example.org (Pelmora "
    "编辑部)</managingEditor>\n"
    "    <pubDate>Wed, 15 Nov 2023 06:13:20 +0800</pubDate>\n";

// No line feed follows the closing rss tag; the comparisons are exact, so one added there would
// fail them.
constexpr std::string_view kTail =
    "  </channel>\n"
    "</rss>";

TEST(RenderRssDocumentTest, NoItems) {
  EXPECT_EQ(Render(SampleChannel()), std::string(kHead) + std::string(kTail));
}

TEST(RenderRssDocumentTest, OneItemWithDate) {
  FeedChannel channel = SampleChannel();
  // kNov11 carries half a second, which has no place in the date text: the expected time ends in
  // :28.
  channel.Entries.push_back(FeedEntry{
      "第五期", "https://pelmora.example.org/pages/abc/", "本期导读", kNov11});
  EXPECT_EQ(Render(channel),
            std::string(kHead) +
                "    <item>\n"
                "      <title>第五期</title>\n"
                "      <link>https://pelmora.example.org/pages/abc/</link>\n"
                "      <description>本期导读</description>\n"
                "      <pubDate>Sat, 11 Nov 2023 12:54:28 +0800</pubDate>\n"
                "    </item>\n" +
                std::string(kTail));
}

TEST(RenderRssDocumentTest, OneItemWithoutDate) {
  FeedChannel channel = SampleChannel();
  // An entry without a date loses the whole pubDate line; no empty element is left in its place.
  channel.Entries.push_back(FeedEntry{
      "No date", "https://pelmora.example.org/p/", "Undated", std::nullopt});
  EXPECT_EQ(Render(channel),
            std::string(kHead) +
                "    <item>\n"
                "      <title>No date</title>\n"
                "      <link>https://pelmora.example.org/p/</link>\n"
                "      <description>Undated</description>\n"
                "    </item>\n" +
                std::string(kTail));
}

TEST(RenderRssDocumentTest, SeveralItemsInTheirOrderWithEmptyTexts) {
  FeedChannel channel = SampleChannel();
  // The entries are neither sorted nor dropped: the later time stands first, an entry without a
  // date or texts in the middle, the earliest last. 1699707268 is kNov11 plus 28800 seconds, so
  // with offset 0 it shows the same clock time, 12:54:28, but +0000.
  channel.Entries = {
      FeedEntry{"B", "https://pelmora.example.org/b", "second in time",
                Time{1699707268, 0, 0}},
      FeedEntry{"", "https://pelmora.example.org", "", std::nullopt},
      FeedEntry{"A", "https://pelmora.example.org/a", "first in time",
                Time{1673789400, 0, -18000}},
  };
  EXPECT_EQ(Render(channel),
            std::string(kHead) +
                "    <item>\n"
                "      <title>B</title>\n"
                "      <link>https://pelmora.example.org/b</link>\n"
                "      <description>second in time</description>\n"
                "      <pubDate>Sat, 11 Nov 2023 12:54:28 +0000</pubDate>\n"
                "    </item>\n"
                "    <item>\n"
                "      <title></title>\n"
                "      <link>https://pelmora.example.org</link>\n"
                "      <description></description>\n"
                "    </item>\n"
                "    <item>\n"
                "      <title>A</title>\n"
                "      <link>https://pelmora.example.org/a</link>\n"
                "      <description>first in time</description>\n"
                "      <pubDate>Sun, 15 Jan 2023 08:30:00 -0500</pubDate>\n"
                "    </item>\n" +
                std::string(kTail));
}

TEST(RenderRssDocumentTest, EmptyChannelValues) {
  FeedChannel channel;  // every text empty, created at the epoch in UTC
  // Empty values still give their elements, each as an opening and a closing tag, and the editor's
  // line has neither a space nor parentheses.
  EXPECT_EQ(Render(channel),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<rss version=\"2.0\" "
            "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n"
            "  <channel>\n"
            "    <title></title>\n"
            "    <link></link>\n"
            "    <description></description>\n"
            "    <managingEditor></managingEditor>\n"
            "    <pubDate>Thu, 01 Jan 1970 00:00:00 +0000</pubDate>\n"
            "  </channel>\n"
            "</rss>");
}

TEST(RenderRssDocumentTest, ManagingEditorIsTheEmailAloneWithoutAName) {
  FeedChannel channel = SampleChannel();
  channel.Author.Name = "";
  const std::string document = Render(channel);
  // The line feeds at both ends of the searched text make it match a whole line, so a leftover "
  // ()" after the address would be noticed.
  EXPECT_NE(document.find("\n    <managingEditor>editors@pelmora.example.org"
                          "</managingEditor>\n"),
            std::string::npos)
      << document;

  // The reverse case: with a name but no address, the space before the parenthesis stays, and the
  // name is escaped like other text.
  channel.Author = FeedAuthor{"A & B", ""};
  EXPECT_NE(Render(channel).find(
                "\n    <managingEditor> (A &amp; B)</managingEditor>\n"),
            std::string::npos);
}

TEST(RenderRssDocumentTest, Escaping) {
  FeedChannel channel = SampleChannel();
  // A hex escape in a literal takes in every hex digit that follows, so the space after \x01
  // matters: without it the "bad" would become part of the escape. The description holds one of
  // each kind: a tab, a bare line feed, a CR LF pair that becomes two references, a control
  // character, a stray byte and U+FFFE.
  channel.Entries.push_back(FeedEntry{
      "Fish & Chips <b>\"q\" 'a'</b>", "https://pelmora.example.org/?a=1&b=2",
      "tab\there\nline\r\nend \x01 bad \xFF 中文 \xEF\xBF\xBE", std::nullopt});
  EXPECT_EQ(
      Render(channel),
      std::string(kHead) +
          "    <item>\n"
          "      <title>Fish &amp; Chips &lt;b&gt;&#34;q&#34; "
          "&#39;a&#39;&lt;/b&gt;</title>\n"
          "      <link>https://pelmora.example.org/?a=1&amp;b=2</link>\n"
          "      <description>tab&#x9;here&#xA;line&#xD;&#xA;end \xEF\xBF\xBD"
          " bad \xEF\xBF\xBD 中文 \xEF\xBF\xBD</description>\n"
          "    </item>\n" +
          std::string(kTail));
}

// Returns the leading bracket together with the escaped text, so the callers put "[" before what
// they expect; an escaping that overwrote its output would lose it.
std::string Escaped(std::string_view text) {
  std::string out = "[";  // escaping appends and keeps what is there
  AppendEscapedText(out, text);
  return out;
}

TEST(AppendEscapedTextTest, Table) {
  struct Case {
    std::string_view input;
    std::string_view output;
  };
  const std::string_view r = "\xEF\xBF\xBD";  // U+FFFD
  // The length is given because a plain literal would end at the NUL. The table holds only a view
  // of this string, so it has to outlive the loop.
  const std::string withNul("a\0z", 3);
  // Damaged input is counted byte by byte. In E4 E4 B8 AD the first E4 is followed by no
  // continuation byte and gives one U+FFFD; reading resumes at the second E4, which with B8 AD
  // makes a whole character. The three bytes of a surrogate, ED A0 80, give three U+FFFD, since ED
  // cannot be followed by A0 and neither of the others can begin a sequence.
  const Case cases[] = {
      {"", ""},
      {"plain ASCII, no change ~!@#$%^*()",
       "plain ASCII, no change ~!@#$%^*()"},
      {"&<>\"'\t\n\r", "&amp;&lt;&gt;&#34;&#39;&#x9;&#xA;&#xD;"},
      {"&amp;", "&amp;amp;"},  // references in the input are text too
      {"\x7f", "\x7f"},        // DEL is in the XML range
      {"\x01", r},
      {"\x1f", r},
      {withNul, "a\xEF\xBF\xBDz"},
      // Well-formed UTF-8 of each length, the ends of the ranges included.
      {"\xC2\x80 \xDF\xBF", "\xC2\x80 \xDF\xBF"},
      {"中文 \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD",
       "中文 \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD"},
      {"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF 😀",
       "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF 😀"},
      // U+FFFE and U+FFFF are outside the XML range: one U+FFFD each.
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Bytes where no sequence begins: each gives U+FFFD, and reading
      // resumes at the next byte.
      {"\x80", r},
      {"a\xBFz", "a\xEF\xBF\xBDz"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong "/"
      {"\xC1\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x80\x80\x80",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xF4\x90\x80\x80",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
      {"\xF5\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xFE\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      // A sequence cut short: its lead byte alone is replaced, then the
      // bytes after it are read afresh.
      {"\xE4\xB8", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE4\xB8<", "\xEF\xBF\xBD\xEF\xBF\xBD&lt;"},
      {"\xE4z", "\xEF\xBF\xBDz"},
      {"\xE4\xE4\xB8\xAD", "\xEF\xBF\xBD中"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    // Printed through a std::string, so that bytes that are not printable appear escaped in a
    // failure's message.
    SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
    EXPECT_EQ(Escaped(c.input), "[" + std::string(c.output));
  }
}

// Texts long enough for the wide steps: each awkward piece placed after
// runs of ASCII or of Chinese of every length, so that it falls at every
// position of a step and at the text's end, and followed by more text.
TEST(AppendEscapedTextTest, PiecesInLongTexts) {
  // The output is a string and not a view because some rows build it with r + r, a temporary that
  // a view would outlive.
  struct Piece {
    std::string_view input;
    std::string output;
  };
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  // No piece may join with its surroundings, since the expectation is simply head, output and tail
  // in a row. It holds because every head ends in a whole character and every tail starts with an
  // ASCII letter or a lead byte, so none completes a sequence cut short. The letters of E4 41 42
  // are written as escapes because A and B would be read as further hex digits.
  const Piece pieces[] = {
      {"&", "&amp;"},
      {"'", "&#39;"},
      {"\n", "&#xA;"},
      {"\x1f", r},
      {"\x7f", "\x7f"},
      {"\x80", r},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xE0\xA0\x80", "\xE0\xA0\x80"},
      {"\xE0\x80\xAF", r + r + r},
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"\xED\xA0\x80", r + r + r},
      {"\xEF\xBC\x9A", "\xEF\xBC\x9A"},  // a full-width colon
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"\xEF\xBF\xBE", r},
      {"\xEF\xBF\xBF", r},
      {"\xEF\xBC", r + r},
      {"\xE4\xB8", r + r},  // cut short
      {"\xE4\x41\x42", r + "AB"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  std::vector<std::string> before;
  for (std::size_t n = 0; n <= 40; ++n) {
    before.push_back(std::string(n, 'a'));
  }
  // The character takes three bytes, so with no, one or two letters before it the heads have every
  // length from 0 to 38 bytes, and the characters themselves fall at all three alignments.
  for (std::size_t n = 0; n <= 12; ++n) {
    std::string chinese;
    for (std::size_t k = 0; k < n; ++k) chinese += "中";
    before.push_back(chinese);
    before.push_back("a" + chinese);
    before.push_back("ab" + chinese);
  }
  // The empty tail puts the piece at the very end of the text; the longer ones leave ASCII or
  // three-byte characters to be read after it.
  const std::string after[] = {"", "z", std::string(20, 'z'), "文文文文文文文"};
  for (const Piece& piece : pieces) {
    for (const std::string& head : before) {
      for (const std::string& tail : after) {
        const std::string input = head + std::string(piece.input) + tail;
        // Exactly as large as the text, so that a sanitizer sees a read
        // past its end.
        const std::vector<char> exact(input.begin(), input.end());
        EXPECT_EQ(Escaped(std::string_view(exact.data(), exact.size())),
                  "[" + head + piece.output + tail)
            << testing::PrintToString(input);
      }
    }
  }
}

std::string Date(const Time& time) {
  std::string out;
  AppendRfc1123Date(out, time);
  return out;
}

TEST(AppendRfc1123DateTest, Table) {
  struct Case {
    Time time;
    std::string_view text;
  };
  // The third number is the offset in seconds: it moves the clock shown and is written at the end
  // as hours and minutes. For -34200, 04:54:28 in UTC becomes 19:24:28 of the day before, with
  // -0930. Fractions are cut, not rounded, so 999999999 nanoseconds leave :28 as it is. Years have
  // four digits at least, as 0000 shows.
  const Case cases[] = {
      {{1699678468, 0, 28800}, "Sat, 11 Nov 2023 12:54:28 +0800"},
      {{1699678468, 999999999, 28800}, "Sat, 11 Nov 2023 12:54:28 +0800"},
      {{1699678468, 0, 0}, "Sat, 11 Nov 2023 04:54:28 +0000"},
      {{1699678468, 0, -18000}, "Fri, 10 Nov 2023 23:54:28 -0500"},
      {{1699687468, 0, 19800}, "Sat, 11 Nov 2023 12:54:28 +0530"},
      {{1699678468, 0, -34200}, "Fri, 10 Nov 2023 19:24:28 -0930"},
      {{1699678468, 0, 50400}, "Sat, 11 Nov 2023 18:54:28 +1400"},
      {{0, 0, 0}, "Thu, 01 Jan 1970 00:00:00 +0000"},
      {{-1, 0, 0}, "Wed, 31 Dec 1969 23:59:59 +0000"},
      {{-2208988800, 0, 0}, "Mon, 01 Jan 1900 00:00:00 +0000"},
      {{951782400, 0, 0}, "Tue, 29 Feb 2000 00:00:00 +0000"},
      {{1709251199, 0, 0}, "Thu, 29 Feb 2024 23:59:59 +0000"},
      {{1704038400, 0, 28800}, "Mon, 01 Jan 2024 00:00:00 +0800"},
      {{253402300799, 0, 0}, "Fri, 31 Dec 9999 23:59:59 +0000"},
      {{-62167219200, 0, 0}, "Sat, 01 Jan 0000 00:00:00 +0000"},
      // A local mean time offset of +08:05:43 shows its hours and minutes.
      {{-62167248343, 0, 29143}, "Sat, 01 Jan 0000 00:00:00 +0805"},
      {{1678606200, 0, -14400}, "Sun, 12 Mar 2023 03:30:00 -0400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Date(c.time), c.text);
  }
}

TEST(AppendRfc1123DateTest, ExtremeRecordsRenderWithoutOverflow) {
  // Not times a date text can give; they must still render, without
  // undefined behaviour (the asan preset checks), in the same form.
  struct Case {
    Time time;
    std::string_view text;
  };
  // In the first two rows the sum of seconds and offset does not fit in 64 bits, so the local time
  // cannot be had by plain addition. In the last two, 2147483647 seconds are 596523 hours and 14
  // minutes, of which the last two digits of the hours remain: +2314. The magnitude of INT32_MIN
  // does not fit in 32 bits either.
  const Case cases[] = {
      {{INT64_MAX, 0, 50400}, "Sun, 04 Dec 292277026596 15:30:07 +1400"},
      {{INT64_MIN, 0, -50400}, "Sun, 27 Jan -292277022657 08:29:52 -1400"},
      // Offsets beyond any zone keep two digits of hours.
      {{0, 0, INT32_MAX}, "Tue, 19 Jan 2038 03:14:07 +2314"},
      {{0, 0, INT32_MIN}, "Fri, 13 Dec 1901 20:45:52 -2314"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Date(c.time), c.text);
  }
}

TEST(RenderRssDocumentTest, ManyEntriesAreRenderedInOrder) {
  FeedChannel channel = SampleChannel();
  constexpr int kCount = 100000;
  channel.Entries.reserve(kCount);
  // Keeps the joined titles and links: the strings made by std::to_string are gone at the end of
  // each statement, while the pool's copies last until the test ends, through both renderings
  // below.
  TextPool texts;
  for (int i = 0; i < kCount; ++i) {
    channel.Entries.push_back(FeedEntry{
        texts.Add("标题 ", std::to_string(i)),
        texts.Add("https://pelmora.example.org/p/", std::to_string(i) + "/"),
        "说明 & 摘要", kNov11});
  }
  const std::string document = Render(channel);
  std::size_t items = 0;
  // Stepping one past each match keeps find from returning the same one again. Only real tags are
  // counted, since a < within a text is escaped.
  for (std::size_t at = 0; (at = document.find("<item>", at)) != document.npos;
       ++at) {
    ++items;
  }
  EXPECT_EQ(items, static_cast<std::size_t>(kCount));
  // In pieces, each one once the buffer holds enough: a handful of
  // megabytes makes a few dozen.
  const std::vector<std::string> pieces = Pieces(channel);
  ASSERT_GT(pieces.size(), 2u);
  // The last piece is left out because it holds whatever remained at the end and may be of any
  // size.
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    EXPECT_GE(pieces[i].size(), RssDocumentStream::kPiece);
    // A piece may exceed kPiece by what was added last. An entry here renders to about 220 bytes,
    // well within the 1024 allowed; much longer texts in the loop above could break this bound.
    EXPECT_LT(pieces[i].size(), RssDocumentStream::kPiece + 1024);
  }
  // Entries are numbered from 0, so the last is 99999; its lines followed by the closing tags show
  // that nothing is lost or added at the end.
  EXPECT_TRUE(document.ends_with(
      "      <title>标题 99999</title>\n"
      "      <link>https://pelmora.example.org/p/99999/</link>\n"
      "      <description>说明 &amp; 摘要</description>\n"
      "      <pubDate>Sat, 11 Nov 2023 12:54:28 +0800</pubDate>\n"
      "    </item>\n  </channel>\n</rss>"));
}

}  // namespace
}  // namespace feed
