#include "driver/discovery.h"

#include <dirent.h>
#include <fcntl.h>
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

// One directory being walked: its handle, its cleaned path and the names
// still to visit. The handle stays open while its children are visited so
// that they are reached relative to it rather than by their whole path.
struct OpenDirectory {
  DIR* handle = nullptr;
  std::string path;
  Names names;
  std::size_t next = 0;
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

// Reads every name of the directory except "." and "..", sorted bytewise.
std::expected<Names, Error> ReadNames(DIR* handle, std::string_view path) {
  Names names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(handle);
    if (entry == nullptr) {
      if (errno != 0)
        return std::unexpected(SystemError("readdir", path, errno));
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.children.push_back(
        Child{names.text.size(), name.size(), entry->d_type});
    names.text.append(name).push_back('\0');
  }
  std::sort(names.children.begin(), names.children.end(),
            [&](const Child& a, const Child& b) {
              return names.Name(a) < names.Name(b);
            });
  return names;
}

class Walker {
 public:
  explicit Walker(const WalkCallback& callback) : callback_(callback) {}

  ~Walker() {
    for (OpenDirectory& directory : stack_) ::closedir(directory.handle);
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
        ::closedir(top.handle);
        stack_.pop_back();
        continue;
      }
      const bool first = top.next == 0;
      const Child& child = top.names.children[top.next++];
      const char* const name = top.names.CName(child);
      const int parent = ::dirfd(top.handle);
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
    const int fd =
        ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const Error failure = SystemError("open", path, errno);
      return callback_(path, &info, &failure);
    }
    DIR* handle = ::fdopendir(fd);
    if (handle == nullptr) {
      const Error failure = SystemError("open", path, errno);
      ::close(fd);
      return callback_(path, &info, &failure);
    }
    auto names = ReadNames(handle, path);
    if (!names) {
      ::closedir(handle);
      return callback_(path, &info, &names.error());
    }
    if (!callback_(path, &info, nullptr)) {
      ::closedir(handle);
      return false;
    }
    // The root is reported as given; what lies below it is cleaned.
    stack_.push_back(OpenDirectory{handle, CleanPath(path), std::move(*names)});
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

WalkCallback visit(SourcePaths& paths, std::optional<Error>& failure) {
  return [&paths, &failure](std::string_view path, const struct stat* info,
                            const Error* walkFailure) {
    if (walkFailure != nullptr) {
      if (!failure) failure = *walkFailure;
      return false;
    }
    if (!S_ISDIR(info->st_mode)) paths.push_back(path, S_ISREG(info->st_mode));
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
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && endsElement(r + 1)) {
      ++r;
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
