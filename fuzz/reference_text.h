// What XML text an arbitrary byte string must read back as, written here
// independently of the program's escaper so that the two can be compared.
#pragma once

#include <string>
#include <string_view>

namespace fuzzing {

// True when `bytes` is well-formed UTF-8: shortest forms only, no
// surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// `bytes` as a reader of the feed must see it: every byte at which no valid
// UTF-8 sequence begins becomes U+FFFD (decoding resumes at the next byte),
// and so does every character XML cannot carry (controls other than tab,
// line feed and carriage return; U+FFFE; U+FFFF).
std::string ReadableXmlText(std::string_view bytes);

}  // namespace fuzzing
