/*
 * Walks a value recursively, writing its text into one bounded buffer, and formats floats by
 * rearranging the digits of their shortest scientific form. Every piece of a value passes through
 * one write step, which sets a flag at the first piece that does not fit. The walk tests that flag
 * to unwind early, and the last step uses it to tidy the cut end. A printer serves one value,
 * since taking the result moves the buffer out.
 */
#include "metadata/yaml/print.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>
#include <vector>

namespace metadata {

void AppendFloat(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "+Inf" : "-Inf";
    return;
  }
  // Shortest round-trip digits, as d[.ddd]e±XX.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  int exponent = 0;
  std::string_view exponentText = text.substr(e + 1);
  const bool negativeExponent = exponentText[0] == '-';
  // The sign has to go first, because from_chars does not accept a leading '+'.
  exponentText.remove_prefix(1);
  std::from_chars(exponentText.data(),
                  exponentText.data() + exponentText.size(), exponent);
  if (negativeExponent) exponent = -exponent;
  if (exponent < -4 || exponent >= 6) {
    out += text;
    return;
  }
  std::string_view mantissa = text.substr(0, e);
  if (mantissa[0] == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  digits.reserve(mantissa.size());
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  // The leading digit stands -exponent places after the point: 1.2e-04 gives "0.", three zeros and
  // "12", so 0.00012.
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return;
  }
  // Number of digits before the point. 1.2345e+03 has digits 12345 and whole 4, giving 1234.5;
  // 1e+05 has one digit and whole 6, so five zeros are added.
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
    return;
  }
  out.append(digits, 0, whole);
  out += '.';
  out.append(digits, whole);
}

namespace {

// Writes into a text of at most `limit` bytes, noting whether more was cut.
// Every collection prints at least one byte before its contents, so the
// recursion depth is bounded by the limit too.
class Printer {
 public:
  explicit Printer(std::size_t limit) : limit_(limit) {}

  void Print(const Value& value) {
    if (full_) return;
    switch (value.kind()) {
      case Kind::kNull:
        Put("null");
        break;
      case Kind::kBool:
        Put(value.boolean() ? "true" : "false");
        break;
      case Kind::kInt:
        Put(std::to_string(value.integer()));
        break;
      case Kind::kUint64:
        Put(std::to_string(value.uint64()));
        break;
      case Kind::kFloat: {
        std::string text;
        AppendFloat(text, value.floating());
        Put(text);
        break;
      }
      case Kind::kText:
        Put(value.text());
        break;
      case Kind::kSequence:
        PrintSequence(value.sequence());
        break;
      case Kind::kMapping:
        PrintMapping(value.mapping());
        break;
    }
  }

  std::string Take() && {
    if (full_) {
      // Do not leave half a UTF-8 character before the "...".
      if ((static_cast<unsigned char>(cutByte_) & 0xC0) == 0x80) {
        while (!out_.empty() &&
               (static_cast<unsigned char>(out_.back()) & 0xC0) == 0x80) {
          out_.pop_back();
        }
        if (!out_.empty() && static_cast<unsigned char>(out_.back()) >= 0xC0) {
          out_.pop_back();
        }
      }
      out_ += "...";
    }
    return std::move(out_);
  }

 private:
  // Keeps out_ within limit_, so the subtraction cannot wrap. Text that exactly fills the room is
  // not a cut; only a further non-empty piece sets full_, and from then on nothing is written.
  bool Put(std::string_view text) {
    if (full_) return false;
    const std::size_t room = limit_ - out_.size();
    if (text.size() <= room) {
      out_ += text;
      return true;
    }
    out_.append(text.substr(0, room));
    cutByte_ = text[room];
    full_ = true;
    return false;
  }

  void PrintSequence(const SequenceNode& node) {
    if (!Put("[")) return;
    bool first = true;
    for (const Value& item : node.items) {
      if (!first && !Put(", ")) return;
      first = false;
      Print(item);
      // Print returns nothing, so full_ is the only sign that the item was cut.
      if (full_) return;
    }
    Put("]");
  }

  bool PrintEntry(const MapEntry& entry, bool& first) {
    if (!first && !Put(", ")) return false;
    first = false;
    Print(entry.key);
    if (!Put(": ")) return false;
    Print(entry.value);
    return !full_;
  }

  void PrintMapping(const MappingNode& node) {
    if (!Put("{")) return;
    bool first = true;
    if (node.merges.empty()) {
      for (const MapEntry& entry : node.entries) {
        if (!PrintEntry(entry, first)) return;
      }
      Put("}");
      return;
    }
    // Merged entries whose key is already printed are shadowed. Every
    // printed entry costs at least two bytes, so `printed` stays short.
    std::vector<const Value*> printed;
    for (const MapEntry& entry : node.entries) {
      printed.push_back(&entry.key);
      if (!PrintEntry(entry, first)) return;
    }
    MergeWalk walk;
    // Keys from merged mappings join `printed` too, so the first mapping visited wins: own entries
    // {a: 1} with a merged {a: 2, b: 3} print as {a: 1, b: 3}.
    walk.Run(node.merges, [&](const MappingNode& merged) {
      for (const MapEntry& entry : merged.entries) {
        bool shadowed = false;
        for (const Value* key : printed) {
          if (SameKey(*key, entry.key)) {
            shadowed = true;
            break;
          }
        }
        if (shadowed) continue;
        printed.push_back(&entry.key);
        if (!PrintEntry(entry, first)) return false;
      }
      return true;
    });
    // Does nothing if the walk ended on a cut, as full_ is then set.
    Put("}");
  }

  std::string out_;
  std::size_t limit_;
  bool full_ = false;
  char cutByte_ = 0;
};

}  // namespace

// The limit covers scalars as well as collections, and the dots come on top of it: a 300-byte
// ASCII text with limit 200 gives 203 bytes.
std::string PrintValue(const Value& value, std::size_t limit) {
  Printer printer(limit);
  printer.Print(value);
  return std::move(printer).Take();
}

}  // namespace metadata
