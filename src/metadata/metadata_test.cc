/*
 * Decodes small front-matter texts and compares the four item fields and the exact failure
 * messages with written-out expectations. Two helpers bring the two routes to one result type: one
 * calls DecodeFrontMatter and then DecodeRssItem, the other calls DecodeItem with a Scratch that
 * the caller keeps. A table sends each row down both routes, so a rule that holds on one and not
 * on the other shows up as a failing row. The tests after the table take the two-stage route, for
 * inputs that are built by loops, start from a filled item or have no single expected text.
 */
#include "metadata/metadata.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace metadata {
namespace {

// Both routes return this, so the same expectations can be applied to either. A failure and filled
// fields can stand side by side: errors in single entries or fields do not stop the others from
// being stored.
struct Outcome {
  std::string metaError;  // DecodeFrontMatter's failure, empty when none
  std::string itemError;  // DecodeRssItem's failure, empty when none
  RssItem item;
  Mapping mapping;
};

// The two stages one after the other.
Outcome RunStages(std::optional<std::string_view> meta) {
  // The mapping starts empty and the item's texts start empty, so whatever the checks find there
  // was put there by this one document.
  Outcome out;
  if (const auto r = DecodeFrontMatter(meta, out.mapping); !r) {
    out.metaError = r.error().message;
  }
  // Runs even when the first stage failed, because a type error still stores the other entries:
  // with "[a]: 1" between good lines, title and date must still reach the item. After a syntax
  // error the mapping is empty, and this step then fills nothing and reports nothing.
  if (const auto r = DecodeRssItem(out.mapping, out.item); !r) {
    out.itemError = r.error().message;
  }
  return out;
}

// Both stages in one call, as the pipeline makes it (no mapping is kept),
// with a scratch that other documents used before.
Outcome RunDecodeItem(std::optional<std::string_view> meta, Scratch& scratch) {
  Outcome out;
  const ItemDecoding decoding = DecodeItem(meta, scratch);
  // Copied out because the item belongs to the scratch and the next DecodeItem call empties it.
  // `out.mapping` stays empty on this route, so it says nothing about what was decoded.
  out.item = scratch.item;
  if (decoding.frontMatter) out.metaError = decoding.frontMatter->message;
  if (decoding.fields) out.itemError = decoding.fields->message;
  return out;
}

// A row that stops after the four texts expects no failure, since both messages default to empty.
// A row that expects just a field error has to write "" for metaError to reach itemError. `meta`
// is optional so that absent front matter and an empty text are separate rows.
struct Case {
  std::string_view name;
  std::optional<std::string_view> meta;
  std::string_view title, permalink, description, date;
  std::string_view metaError = "";
  std::string_view itemError = "";
};

// Every rule through both routes: the two stages, and DecodeItem (where the
// simple reader's events fill the item when they can), whose scratch serves
// all rows in turn.
TEST(DecodeTest, DecodingRules) {
  const Case cases[] = {
      {"no front matter", std::nullopt, "", "", "", ""},
      {"empty front matter", "", "", "", "", ""},
      {"blanks and comments", "\n  \n# a comment\n\n", "", "", "", ""},
      {"null document", "\n~\n", "", "", "", ""},
      {"the road of one file",
       "\ntitle: Issue 5\npermalink: /pages/abc/\ndescription: About it\n"
       "date: 2023-11-11 12:54:28\n",
       "Issue 5", "/pages/abc/", "About it", "2023-11-11 12:54:28"},
      {"exact name wins", "\nTitle: A\ntitle: B\n", "A", "", "", ""},
      {"exact name wins after", "\ntitle: B\nTitle: A\n", "A", "", "", ""},
      {"upper case", "\nTITLE: A\n", "A", "", "", ""},
      {"any case", "\ntItLe: A\nPERMALINK: p\nDescription: d\ndAtE: x\n", "A",
       "p", "d", "x"},
      {"Kelvin sign", "\npermalin\xE2\x84\xAA: /k/\n", "", "/k/", "", ""},
      {"long s",
       "\nde\xC5\xBF"
       "cription: long\n",
       "", "", "long", ""},
      {"dotless i matches nothing", "\nt\xC4\xB1tle: x\n", "", "", "", ""},
      {"date is text", "\ndate: 2023-11-11\n", "", "", "", "2023-11-11"},
      {"empty value", "\ntitle:\n", "", "", "", ""},
      {"null value", "\ntitle: ~\npermalink: null\n", "", "", "", ""},
      {"quoted yes", "\ntitle: 'yes'\n", "yes", "", "", ""},
      {"quoted number", "\ntitle: \"2023\"\n", "2023", "", "", ""},
      {"block scalar", "\ndescription: |\n  line one\n  line two\n", "", "",
       "line one\nline two\n", ""},
      {"ignored keys", "\ntags: [a, b]\ncategories:\n  - c\ntitle: T\n", "T",
       "", "", ""},
      {"repeated key, later wins", "\ntitle: a\ntitle: b\n", "b", "", "", ""},
      {"repeated key, later wins across other fields",
       "\ntitle: a\ndate: d\npermalink: p\ntitle: b\n", "b", "p", "", "d"},
      {"repeated key, a later null leaves the field",
       "\ntitle: a\ndate: d\ntitle: ~\n", "", "", "", "d"},
      {"quotes doubled in single quotes",
       "\ntitle: 'It''s ''this'''\ndate: ''\n", "It's 'this'", "", "", ""},
      {"escapes in double quotes",
       "\ntitle: \"say \\\"hi\\\"\"\npermalink: \"C:\\\\x\\\\\"\n",
       "say \"hi\"", "C:\\x\\", "", ""},
      {"merge into the front matter",
       "\ncommon: &c {permalink: /c/, title: base}\n<<: *c\ntitle: own\n",
       "own", "/c/", "", ""},
      {"CRLF", "\r\ntitle: a\r\npermalink: b\r\n", "a", "b", "", ""},
      {"a number where a text belongs", "\ntitle: 2023\npermalink: /p/x/\n", "",
       "/p/x/", "", "", "",
       "1 error(s) decoding:\n\n"
       "* 'Title' expected type 'string', got unconvertible type 'int', value: "
       "'2023'"},
      {"bool", "\ntitle: yes\n", "", "", "", "", "",
       "1 error(s) decoding:\n\n"
       "* 'Title' expected type 'string', got unconvertible type 'bool', "
       "value: 'true'"},
      {"float", "\ndescription: 1.5\n", "", "", "", "", "",
       "1 error(s) decoding:\n\n"
       "* 'Description' expected type 'string', got unconvertible type "
       "'float64', value: '1.5'"},
      {"float exponent", "\ndate: 1e+6\n", "", "", "", "", "",
       "1 error(s) decoding:\n\n"
       "* 'Date' expected type 'string', got unconvertible type 'float64', "
       "value: '1e+06'"},
      {"infinity", "\ndate: -.inf\n", "", "", "", "", "",
       "1 error(s) decoding:\n\n"
       "* 'Date' expected type 'string', got unconvertible type 'float64', "
       "value: '-Inf'"},
      {"uint64", "\npermalink: 18446744073709551615\n", "", "", "", "", "",
       "1 error(s) decoding:\n\n"
       "* 'Permalink' expected type 'string', got unconvertible type 'uint64', "
       "value: '18446744073709551615'"},
      {"hex int", "\npermalink: 0x10\n", "", "", "", "", "",
       "1 error(s) decoding:\n\n"
       "* 'Permalink' expected type 'string', got unconvertible type 'int', "
       "value: '16'"},
      {"sequence", "\ntitle: [a, b]\n", "", "", "", "", "",
       "1 error(s) decoding:\n\n"
       "* 'Title' expected type 'string', got unconvertible type 'sequence', "
       "value: '[a, b]'"},
      {"nested mapping", "\ndescription:\n  a: 1\n  b: [x, 2.5]\ntitle: T\n",
       "T", "", "", "", "",
       "1 error(s) decoding:\n\n"
       "* 'Description' expected type 'string', got unconvertible type "
       "'mapping', "
       "value: '{a: 1, b: [x, 2.5]}'"},
      {"two fields wrong, sorted", "\ntitle: 1\ndate: true\npermalink: ok\n",
       "", "ok", "", "", "",
       "2 error(s) decoding:\n\n"
       "* 'Date' expected type 'string', got unconvertible type 'bool', value: "
       "'true'\n"
       "* 'Title' expected type 'string', got unconvertible type 'int', value: "
       "'1'"},
      {"four fields wrong",
       "\nTitle: 3\npermalink: [p]\ndescription: {d: 1}\ndate: 0.00001\n", "",
       "", "", "", "",
       "4 error(s) decoding:\n\n"
       "* 'Date' expected type 'string', got unconvertible type 'float64', "
       "value: '1e-05'\n"
       "* 'Description' expected type 'string', got unconvertible type "
       "'mapping', value: '{d: 1}'\n"
       "* 'Permalink' expected type 'string', got unconvertible type "
       "'sequence', value: '[p]'\n"
       "* 'Title' expected type 'string', got unconvertible type 'int', value: "
       "'3'"},
      {"syntax error", "\ntitle: a: b\n", "", "", "", "",
       "yaml: line 2: mapping values are not allowed in this context"},
      {"syntax error after good lines",
       "\ntitle: ok\npermalink: /p/\n  bad: indent\n", "", "", "", "",
       "yaml: line 4: mapping values are not allowed in this context"},
      {"unclosed flow", "\ntitle: [a\n", "", "", "", "",
       "yaml: line 3: did not find expected ',' or ']'"},
      {"tab", "\n\ttitle: a\n", "", "", "", "",
       "yaml: line 2: found character that cannot start any token"},
      {"unclosed quote", "\ntitle: \"abc\n", "", "", "", "",
       "yaml: line 3: found unexpected end of stream"},
      {"bad UTF-8", "\ntitle: a\ndate: \xFF\n", "", "", "", "",
       "yaml: line 3: invalid leading UTF-8 octet"},
      {"control character", "\n\ntitle: a\x01\n", "", "", "", "",
       "yaml: line 3: control characters are not allowed"},
      {"root is text", "\njust text here\n", "", "", "", "",
       "yaml: unmarshal errors:\n"
       "  line 2: cannot unmarshal !!str `just te...` into "
       "the front matter's mapping"},
      {"root is a sequence", "\n- title: a\n", "", "", "", "",
       "yaml: unmarshal errors:\n"
       "  line 2: cannot unmarshal !!seq into the front matter's mapping"},
      {"keys that are collections",
       "\ntitle: kept\n[a]: 1\n{b: c}: 2\ndate: d\n", "kept", "", "", "d",
       "yaml: unmarshal errors:\n"
       "  line 3: cannot unmarshal !!seq into string\n"
       "  line 4: cannot unmarshal !!map into string"},
  };
  // Declared outside the loop so that each DecodeItem call finds the texts of the row before it.
  // If the item were not emptied, the permalink "/pages/abc/" would turn up in the row after it,
  // which expects none.
  Scratch scratch;
  for (const Case& c : cases) {
    for (const bool stages : {true, false}) {
      // All rows share the expectations below, so the trace is what tells which row and which
      // route failed.
      SCOPED_TRACE(std::string(c.name) +
                   (stages ? " (two stages)" : " (DecodeItem)"));
      const Outcome out =
          stages ? RunStages(c.meta) : RunDecodeItem(c.meta, scratch);
      EXPECT_EQ(out.metaError, c.metaError);
      EXPECT_EQ(out.itemError, c.itemError);
      // The fields are checked in failing rows too: with title 1 and date true, both are reported
      // and stay empty, while permalink must still be "ok".
      EXPECT_EQ(out.item.Title, c.title);
      EXPECT_EQ(out.item.Permalink, c.permalink);
      EXPECT_EQ(out.item.Description, c.description);
      EXPECT_EQ(out.item.Date, c.date);
      // Failures other than type errors must leave nothing in the mapping. Messages starting with
      // "yaml: unmarshal" are excluded because their good entries are kept, and the DecodeItem
      // route is excluded because its mapping is empty whatever happened, which would make the
      // check pass without testing anything.
      if (stages && !c.metaError.empty() &&
          !c.metaError.starts_with("yaml: unmarshal")) {
        EXPECT_TRUE(out.mapping.empty());
      }
    }
  }
}

// Neither key is spelled "Title", so no exact match settles the choice. The test accepts either
// text but not an empty title or a reported error.
TEST(DecodeTest, SeveralKeysMatchingOnlyIgnoringCase) {
  const Outcome out = RunStages("\ntitle: a\nTITLE: b\n");
  EXPECT_EQ(out.itemError, "");
  EXPECT_TRUE(out.item.Title == "a" || out.item.Title == "b");
}

// Covers three ways a field is left alone: title is null, permalink has no key, and date is an
// int, which is also reported. It calls DecodeRssItem directly because DecodeItem empties the item
// first, and the old values would be gone before they could be kept.
TEST(DecodeTest, FieldsKeepTheirValueWhenNothingFits) {
  Mapping mapping;
  // Must succeed for the rest to mean anything: with an empty mapping the old values would survive
  // without null or the int being tried.
  ASSERT_TRUE(DecodeFrontMatter("\ntitle: ~\ndate: 5\n", mapping).has_value());
  RssItem item{"old title", "old link", "old description", "old date"};
  const auto r = DecodeRssItem(mapping, item);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(item.Title, "old title");
  EXPECT_EQ(item.Permalink, "old link");
  EXPECT_EQ(item.Date, "old date");
}

// The hundred words and "end" print as 795 bytes with brackets and separators, well past the 200
// bytes of a value that a report shows.
TEST(DecodeTest, LongPrintedValuesAreCut) {
  std::string meta = "\ntitle: [";
  for (int i = 0; i < 100; ++i) meta += "word" + std::to_string(i) + ", ";
  meta += "end]\n";
  const Outcome out = RunStages(meta);
  const std::string prefix =
      "1 error(s) decoding:\n\n"
      "* 'Title' expected type 'string', got unconvertible type 'sequence', "
      "value: '[word0, word1, ";
  ASSERT_TRUE(out.itemError.starts_with(prefix)) << out.itemError;
  EXPECT_TRUE(out.itemError.ends_with("...'")) << out.itemError;
  // The last 15 bytes of the prefix, "[word0, word1, ", already belong to the printed value.
  // Taking them off leaves the text before the value; then come 200 bytes of value and 4 for the
  // three dots and the closing quote.
  EXPECT_EQ(out.itemError.size(), prefix.size() - 15 + 200 + 4);
}

// Each letter's sequence holds nine aliases of the one before, so z written out in full would have
// 9^26 elements, more than 10^24. The test can finish only if aliases are not expanded while
// decoding and printing stops at its limit.
TEST(DecodeTest, AliasBombInAField) {
  std::string meta = "\na: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (char c = 'b'; c <= 'z'; ++c) {
    // The letter before `c`: the line for b reads "b: &b [*a, *a, ...]", and so on up to z, so
    // each alias refers to an anchor already defined.
    const char p = static_cast<char>(c - 1);
    meta += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 9; ++i) meta += std::string(i ? ", *" : "*") + p;
    meta += "]\n";
  }
  // The same value is reached twice, directly in title and through a merge in description, so
  // printing merged entries has to respect the limit as well. The plain permalink shows that the
  // two bad fields do not stop a good one.
  meta += "title: *z\ndescription: {<<: {k: *z}}\npermalink: /ok/\n";
  const Outcome out = RunStages(meta);
  EXPECT_EQ(out.metaError, "");
  EXPECT_EQ(out.item.Permalink, "/ok/");
  // The merged key k is printed as if it were the mapping's own entry, with no "<<" in the text.
  EXPECT_TRUE(out.itemError.starts_with(
      "2 error(s) decoding:\n\n"
      "* 'Description' expected type 'string', got "
      "unconvertible type 'mapping', value: '{k: [[[[[[[["))
      << out.itemError;
  // Starts with the dots that end Description's cut value, so it also checks that Description is
  // reported before Title although title comes first in the text. One bracket opens for each
  // letter from z down to a, 26 in all, before the first lol.
  EXPECT_NE(out.itemError.find(
                "...'\n* 'Title' expected type 'string', got unconvertible "
                "type 'sequence', value: '[[[[[[[[[[[[[[[[[[[[[[[[[[lol, lol"),
            std::string::npos)
      << out.itemError;
}

TEST(DecodeTest, DeepNestingIsAFailure) {
  // The brackets are balanced, so the depth is the one thing wrong with this text.
  const std::string meta =
      "\ntitle: " + std::string(100000, '[') + std::string(100000, ']') + "\n";
  const Outcome out = RunStages(meta);
  EXPECT_EQ(out.metaError,
            "yaml: line 2: flow collections nested deeper than 64 levels");
  // The nesting failure stores nothing, not even title with a partial value, so the second stage
  // has no value to complain about and its message stays empty.
  EXPECT_TRUE(out.mapping.empty());
  EXPECT_EQ(out.itemError, "");
}

}  // namespace
}  // namespace metadata
