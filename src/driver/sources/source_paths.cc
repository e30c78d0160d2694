#include "driver/sources/source_paths.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>

namespace driver {
namespace {

void PutNumber(std::string& text, std::size_t value) {
  while (value >= 0x80) {
    text.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  text.push_back(static_cast<char>(value));
}

std::size_t TakeNumber(std::string_view text, std::size_t& at) {
  std::size_t value = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(text[at++]);
    value |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return value;
  }
}

// The length of the longest beginning `a` and `b` share, eight bytes at a
// time: the paths of a walk share the root and their directories, often
// scores of bytes.
std::size_t SharedLength(std::string_view a, std::string_view b) {
  const std::size_t size = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (size - i >= 8 && std::memcmp(a.data() + i, b.data() + i, 8) == 0) {
    i += 8;
  }
  while (i < size && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

void SourcePaths::Release() {
  std::string().swap(text_);
  std::vector<std::size_t>().swap(restarts_);
  std::string().swap(last_);
  std::vector<unsigned char>().swap(listedTypes_);
  ::malloc_trim(0);
}

void SourcePaths::push_back(std::string_view path, unsigned char listedType) {
  const bool restart = listedTypes_.size() % kRestartEvery == 0;
  if (restart) restarts_.push_back(text_.size());
  const std::size_t shared = restart ? 0 : SharedLength(path, last_);
  PutNumber(text_, shared);
  PutNumber(text_, path.size() - shared);
  text_.append(path.substr(shared));
  last_.assign(path);
  listedTypes_.push_back(listedType);
}

void SourcePaths::SetRoot(std::string_view cleanRoot) {
  // Below ".", paths are bare names joined: no part of them is the root's.
  rootLength_ = cleanRoot == "." ? 0 : cleanRoot.size();
}

SourcePath SourcePaths::Cursor::Next() {
  const std::string_view text = paths_.text_;
  std::size_t at = at_;
  const std::size_t shared = TakeNumber(text, at);
  const std::size_t rest = TakeNumber(text, at);
  path_.reserve(shared + rest);  // what alone may throw
  path_.resize(shared);
  path_.append(text.substr(at, rest));
  at_ = at + rest;
  ++index_;
  return {path_, paths_.rootLength_};
}

void SourcePaths::Cursor::Seek(std::size_t index) {
  const std::size_t restart = index / kRestartEvery;
  const std::size_t restartIndex = restart * kRestartEvery;
  if (index_ > index || index_ < restartIndex) {
    at_ = restart < paths_.restarts_.size() ? paths_.restarts_[restart]
                                            : paths_.text_.size();
    index_ = std::min(restartIndex, paths_.size());
  }
  while (index_ < index) Next();
}

}  // namespace driver
