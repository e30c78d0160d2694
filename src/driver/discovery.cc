#include "driver/discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <expected>

#include "driver/system_error.h"

namespace driver {
namespace {

// A name in a directory, with the file type the listing gives for it
// (DT_UNKNOWN where the file system gives none). The name's text lies in
// the directory's `Names::text`, followed by a NUL byte.
struct Child {
  std::size_t offset;
  std::size_t size;
  unsigned char type;
};

// The names of one directory, sorted bytewise, in one buffer.
struct Names {
  std::string text;
  std::vector<Child> children;

  std::string_view Name(const Child& child) const {
    return std::string_view(text).substr(child.offset, child.size);
  }
  const char* CName(const Child& child) const {
    return text.c_str() + child.offset;
  }
};

// One directory being walked: its cleaned path, the names still to visit,
// and its identity. Only the directory whose names are being visited is
// open (`fd`), so that its entries are reached relative to it; the ones
// above it are closed and opened again through ".." when the walk comes
// back to them, so a walk of any depth holds two descriptors at most.
struct OpenDirectory {
  int fd = -1;
  std::string path;
  Names names;
  std::size_t next = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

// `directory` joined with `name` into `path`, whose storage is reused.
void JoinPath(const std::string& directory, std::string_view name,
              std::string& path) {
  if (directory == ".") {
    path.assign(name);
    return;
  }
  path.assign(directory);
  if (path.back() != '/') path.push_back('/');
  path.append(name);
}

// Reads every name of the directory open at `fd` except "." and "..",
// sorted bytewise.
std::expected<Names, Error> ReadNames(int fd, std::string_view path) {
  Names names;
  alignas(dirent64) char buffer[32768];
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(SystemError("readdir", path, errno));
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      names.children.push_back(
          Child{names.text.size(), name.size(), entry->d_type});
      names.text.append(name).push_back('\0');
    }
  }
  std::sort(names.children.begin(), names.children.end(),
            [&](const Child& a, const Child& b) {
              return names.Name(a) < names.Name(b);
            });
  return names;
}

bool SameFile(int fd, dev_t device, ino_t inode) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && info.st_dev == device &&
         info.st_ino == inode;
}

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

class Walker {
 public:
  explicit Walker(const WalkCallback& callback) : callback_(callback) {}

  ~Walker() {
    for (OpenDirectory& directory : stack_) {
      if (directory.fd >= 0) ::close(directory.fd);
    }
  }

  void Run(const std::string& root) {
    struct stat info;
    if (::lstat(root.c_str(), &info) != 0) {
      const Error failure = SystemError("lstat", root, errno);
      callback_(root, nullptr, &failure);
      return;
    }
    if (!Enter(AT_FDCWD, root.c_str(), root, info)) return;
    while (!stack_.empty()) {
      OpenDirectory& top = stack_.back();
      if (top.next == top.names.children.size()) {
        if (!Leave()) return;
        continue;
      }
      const bool first = top.next == 0;
      const Child& child = top.names.children[top.next++];
      const char* const name = top.names.CName(child);
      const int parent = top.fd;
      JoinPath(top.path, top.names.Name(child), path_);
      // The listing's file type is the entry's information, which spares a
      // system call for every entry. Its first entry is examined all the
      // same: whether the directory allows that is the same for all its
      // entries, so a directory that can be listed but not searched fails
      // there, exactly as examining every entry would.
      if (first || child.type == DT_UNKNOWN) {
        if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
          const Error failure = SystemError("lstat", path_, errno);
          if (!callback_(path_, nullptr, &failure)) return;
          continue;
        }
      } else {
        info = {};
        info.st_mode = DTTOIF(child.type);
      }
      // Entering may grow the stack, which moves `top` and its names.
      if (!Enter(parent, name, path_, info)) return;
    }
  }

 private:
  // Reports one entry and, for a directory that can be listed, schedules
  // its contents. Returns whether the walk goes on.
  bool Enter(int parent, const char* name, std::string_view path,
             const struct stat& info) {
    if (!S_ISDIR(info.st_mode)) return callback_(path, &info, nullptr);

    // O_NOFOLLOW: an entry swapped for a symbolic link since it was
    // examined is refused instead of followed.
    const int fd = ::openat(parent, name, kDirectoryFlags);
    struct stat self;
    if (fd < 0 || ::fstat(fd, &self) != 0) {
      const Error failure = SystemError("open", path, errno);
      if (fd >= 0) ::close(fd);
      return callback_(path, &info, &failure);
    }
    auto names = ReadNames(fd, path);
    if (!names) {
      ::close(fd);
      return callback_(path, &info, &names.error());
    }
    if (!callback_(path, &info, nullptr)) {
      ::close(fd);
      return false;
    }
    // The directory above is opened again when its turn comes back.
    if (!stack_.empty() && stack_.back().fd >= 0) {
      ::close(stack_.back().fd);
      stack_.back().fd = -1;
    }
    // The root is reported as given; what lies below it is cleaned.
    stack_.push_back(OpenDirectory{fd, CleanPath(path), std::move(*names), 0,
                                   self.st_dev, self.st_ino});
    return true;
  }

  // Closes the finished directory on top and opens the one above it again,
  // through "..", or by its path when ".." no longer leads there (the
  // directory was moved meanwhile). Returns whether the walk goes on; when
  // the directory above cannot be had again, it ends.
  bool Leave() {
    const int done = stack_.back().fd;
    stack_.pop_back();
    if (stack_.empty() || stack_.back().fd >= 0) {
      ::close(done);
      return true;
    }
    OpenDirectory& above = stack_.back();
    int fd = ::openat(done, "..", kDirectoryFlags);
    ::close(done);
    if (fd >= 0 && !SameFile(fd, above.device, above.inode)) {
      ::close(fd);
      fd = ::open(above.path.c_str(), kDirectoryFlags);
    }
    if (fd < 0 || !SameFile(fd, above.device, above.inode)) {
      const Error failure =
          SystemError("open", above.path, fd < 0 ? errno : ENOENT);
      if (fd >= 0) ::close(fd);
      callback_(above.path, nullptr, &failure);
      return false;
    }
    above.fd = fd;
    return true;
  }

  const WalkCallback& callback_;
  std::vector<OpenDirectory> stack_;
  std::string path_;  // the path of the entry being visited
};

}  // namespace

void Walk(const std::string& root, const WalkCallback& callback) {
  Walker(callback).Run(root);
}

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

}  // namespace

void SourcePaths::Release() {
  std::string().swap(text_);
  std::string().swap(last_);
  std::vector<unsigned char>().swap(listedTypes_);
  ::malloc_trim(0);
}

void SourcePaths::push_back(std::string_view path, unsigned char listedType) {
  const std::size_t shared = static_cast<std::size_t>(
      std::mismatch(path.begin(), path.end(), last_.begin(), last_.end())
          .first -
      path.begin());
  PutNumber(text_, shared);
  PutNumber(text_, path.size() - shared);
  text_.append(path.substr(shared));
  last_.assign(path);
  listedTypes_.push_back(listedType);
}

std::string_view SourcePaths::Cursor::Next() {
  const std::string_view text = paths_.text_;
  const std::size_t shared = TakeNumber(text, at_);
  const std::size_t rest = TakeNumber(text, at_);
  path_.resize(shared);
  path_.append(text.substr(at_, rest));
  at_ += rest;
  return path_;
}

WalkCallback visit(SourcePaths& paths, std::optional<Error>& failure) {
  return [&paths, &failure](std::string_view path, const struct stat* info,
                            const Error* walkFailure) {
    if (walkFailure != nullptr) {
      if (!failure) failure = *walkFailure;
      return false;
    }
    if (!S_ISDIR(info->st_mode)) paths.push_back(path, IFTODT(info->st_mode));
    return true;
  };
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const std::size_t n = path.size();
  std::string out;
  out.reserve(n);
  std::size_t r = 0;
  // Where ".." can no longer remove an element.
  std::size_t dotdot = 0;
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  auto endsElement = [&](std::size_t i) { return i == n || path[i] == '/'; };
  while (r < n) {
    if (path[r] == '/' || (path[r] == '.' && endsElement(r + 1))) {
      ++r;  // a separator, or a "." element: nothing to keep
    } else if (path[r] == '.' && path[r + 1] == '.' && endsElement(r + 2)) {
      r += 2;
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out.append("..");
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) {
        out.push_back('/');
      }
      while (r < n && path[r] != '/') out.push_back(path[r++]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

}  // namespace driver
