/*
 * Decodes UTF-8 strictly, one character at a time, and builds a validity check and a replacing
 * copy on that one step. Both callers loop by cutting the bytes just read off the front of their
 * view. They decode only while the view is not empty, which DecodeOne needs because it reads the
 * first byte without a length check.
 */
#include "reference_text.h"

#include <cstdint>
#include <optional>

namespace fuzzing {
namespace {

struct Decoded {
  char32_t character;
  std::size_t length;
};

// The character whose UTF-8 sequence starts at `bytes[0]`, or nothing when
// no valid sequence starts there.
std::optional<Decoded> DecodeOne(std::string_view bytes) {
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint8_t>(bytes[i]);
  };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length;
  char32_t character;
  std::uint8_t low = 0x80;  // range of the second byte
  std::uint8_t high = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    character = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    character = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    character = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return std::nullopt;
  }
  if (bytes.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(i);
    const bool inRange =
        i == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
    if (!inRange) return std::nullopt;
    // Each later byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    character = (character << 6) | (next & 0x3F);
  }
  return Decoded{character, length};
}

// Surrogates and values above U+10FFFF need no test here, since DecodeOne never returns them.
bool XmlCanCarry(char32_t c) {
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
  return c != 0xFFFE && c != 0xFFFF;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::optional<Decoded> decoded = DecodeOne(bytes);
    if (!decoded) return false;
    bytes.remove_prefix(decoded->length);
  }
  return true;
}

std::string ReadableXmlText(std::string_view bytes) {
  std::string text;
  while (!bytes.empty()) {
    const std::optional<Decoded> decoded = DecodeOne(bytes);
    if (decoded && XmlCanCarry(decoded->character)) {
      text.append(bytes.substr(0, decoded->length));
    } else {
      text.append(kReplacement);
    }
    // A failed decode skips one byte, whatever length the lead announced: E2 82 41 gives two
    // replacements, then "A". A decoded but forbidden character gives one replacement for all its
    // bytes.
    bytes.remove_prefix(decoded ? decoded->length : 1);
  }
  return text;
}

}  // namespace fuzzing
