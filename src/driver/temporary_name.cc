#include "driver/temporary_name.h"

#include <sys/random.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <string_view>

namespace driver {

std::string TemporaryName(const std::string& name) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, 0) != sizeof random) {
    const auto seed =
        static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(::clock());
    for (std::size_t i = 0; i < sizeof random; ++i) {
      random[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
  }
  // Cut so that a name near the longest allowed still has a temporary one.
  // Appended piece by piece: g++ 12 warns of an overlap (-Wrestrict) that
  // cannot happen when "." + a temporary string is inlined.
  const std::string_view kept =
      std::string_view(name).substr(0, NAME_MAX - 2 - sizeof random);
  std::string temporary;
  temporary.reserve(kept.size() + 2 + sizeof random);
  temporary.append(".").append(kept).append(".");
  for (const unsigned char r : random) {
    temporary.push_back(kLetters[r % (sizeof kLetters - 1)]);
  }
  return temporary;
}

}  // namespace driver
