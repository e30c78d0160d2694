// The filler from the simple reader's events: it fills the item exactly as
// the mapping would, and leaves field errors and other shapes to it.
#include "metadata/item_fields.h"

#include <gtest/gtest.h>

#include <string_view>

#include "metadata/yaml/simple_reader.h"
#include "support/item_comparison.h"

namespace metadata {
namespace {

TEST(FillItemFromEventsTest, FillsTheItemAsTheMappingWould) {
  // Long rows run over several lines; in a table of string_views clang-tidy
  // takes every such row for a missing comma.
  // NOLINTBEGIN(bugprone-suspicious-missing-comma)
  const std::string_view cases[] = {
      "\ntitle: 深入理解缓存\ndate: 2023-11-11 12:54:28\npermalink: /p/1/\n"
      "description: 'It''s \"x\"'\ntags:\n  - a\n  - 1\nauthor:\n  name: n\n",
      // Exact names first, then the first key equal ignoring case; a
      // repeated key gives its latest value; null leaves the field.
      "\ntitle: a\nTitle: b\nTITLE: c\n",
      "\nTITLE: c\ntitle: d\nTITLE: e\n",
      "\nPERMA\xE2\x84\xAALINK: kelvin\ndescription: ~\ndate:\n",
      "\ntitle: a\ntitle: ~\nDescription: \"q \\\" \\\\\"\n",
      // Values no field reads may be anything the simple reader takes.
      "\nsticky: 1\nx: [1, yes]\nmap:\n  a: [b]\ntitle: <<\n",
      "\n~: a\nnull: b\nyes: c\n",
      // The exact name wins, so another key's value is no field's.
      "\nTITLE: 1\nTitle: x\nTITLE: 2\n",
      "\n# nothing but comments\n\n",
  };
  // NOLINTEND(bugprone-suspicious-missing-comma)
  for (const std::string_view text : cases) {
    SCOPED_TRACE(testing::Message() << "front matter: [" << text << "]");
    const compare::Outcome filler = compare::FillFromEvents(text);
    EXPECT_TRUE(filler.handled);
    EXPECT_TRUE(compare::FillerAgrees(filler, compare::DecodeLibyaml(text)))
        << filler.item << "\n"
        << compare::Describe(compare::DecodeSimple(text),
                             compare::DecodeLibyaml(text));
  }
  EXPECT_EQ(compare::FillFromEvents(cases[2]).item, "e|||");
}

TEST(FillItemFromEventsTest, LeavesFieldErrorsAndOtherShapes) {
  const std::string_view cases[] = {
      // A field the mapping would fill with something other than text.
      "\ntitle: 2023\n",
      "\ndate: yes\n",
      "\npermalink: 1.5\n",
      "\nDescription: [a]\n",
      "\ntitle:\n  - a\n",
      "\ntitle:\n  a: b\n",
      "\ntitle: ok\ntitle: 1\n",  // the later value counts
      "\nTITLE: 1\ntitle: x\n",   // the first key met ignoring case counts
      // Shapes the simple reader leaves to libyaml.
      "\ntitle: &a x\n",
      "\ntitle: \"a\\tb\"\n",
      "\n- a\n",
  };
  for (const std::string_view text : cases) {
    SCOPED_TRACE(testing::Message() << "front matter: [" << text << "]");
    RssItem item{"T", "P", "D", "d"};
    SimpleEvents events;
    EXPECT_FALSE(ReadSimpleFrontMatter(text, events) &&
                 FillItemFromEvents(events.view(), item));
    EXPECT_EQ(compare::ItemText(item), "T|P|D|d");  // left as it was
  }
}

}  // namespace
}  // namespace metadata
