#include "metadata/fold.h"

namespace metadata {
namespace {

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";  // U+212A -> k
constexpr std::string_view kLongS = "\xC5\xBF";           // U+017F -> s

}  // namespace

bool EqualFoldAscii(std::string_view key, std::string_view name) {
  // Each character that folds to an ASCII letter but is not one takes two
  // or three bytes: a key no longer than the name can match only byte for
  // byte, ASCII letters in either case.
  if (key.size() < name.size()) return false;
  if (key.size() == name.size()) {
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (AsciiLower(key[i]) != AsciiLower(name[i])) return false;
    }
    return true;
  }
  std::size_t i = 0;
  for (const char n : name) {
    if (i == key.size()) return false;
    const char want = AsciiLower(n);
    const char c = key[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (AsciiLower(c) != want) return false;
      ++i;
    } else if (want == 'k' &&
               key.substr(i, kKelvinSign.size()) == kKelvinSign) {
      i += kKelvinSign.size();
    } else if (want == 's' && key.substr(i, kLongS.size()) == kLongS) {
      i += kLongS.size();
    } else {
      return false;
    }
  }
  return i == key.size();
}

}  // namespace metadata
