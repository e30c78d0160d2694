// Reading YAML text with libyaml's event parser into a TreeBuilder. The only
// unit of the program that sees libyaml.
#pragma once

#include <string_view>

#include "metadata/builder.h"

namespace metadata {

// Feeds the first YAML document of `text` to `builder`, node by node, each
// with its 1-based line counted from the first line of `text`. Reading
// stops at the end of that document; what follows it is not read. A syntax
// error ends reading with builder.Fail("yaml: line N: <libyaml's problem>").
//
// Scalars: plain ones without a tag are resolved by ResolvePlain; quoted and
// block scalars are texts. Explicit tags: !!str and the non-specific "!"
// make a text; !!null, !!bool, !!int, !!float and !!merge resolve the text
// by the plain rules and fail when it is not of that kind (an integer is
// accepted as a !!float); any other tag is ignored and the scalar is the
// text as written. Tags on collections are ignored.
void ReadYaml(std::string_view text, TreeBuilder& builder);

}  // namespace metadata
