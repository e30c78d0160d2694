// Reading YAML text with libyaml's event parser into events (event.h). The
// only unit of the program that sees libyaml.
#pragma once

#include <expected>
#include <string_view>

#include "error.h"
#include "metadata/yaml/event.h"

namespace metadata {

// Hands the events of the first YAML document of `text` to `sink`, each
// with its 1-based line counted from the first line of `text`. Reading
// stops at the end of that document (what follows it is not read), or when
// `sink` refuses an event. A syntax error ends reading with the failure
// "yaml: line N: <libyaml's problem>".
//
// Scalars: plain ones without a tag are plain; quoted and block scalars are
// texts (escapes applied). Explicit tags: !!str and the non-specific "!"
// make a text; !!null, !!bool, !!int, !!float and !!merge take the text by
// the plain rules and fail when it is not of that kind (an integer is
// accepted as a !!float); any other tag is ignored and the scalar is the
// text as written. Tags on collections are ignored.
[[nodiscard]] std::expected<void, Error> ReadYaml(std::string_view text,
                                                  EventSink& sink);

}  // namespace metadata
