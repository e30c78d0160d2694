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
// (DT_UNKNOWN where the file system gives none).
struct Child {
  std::string name;
  unsigned char type;
};

// One directory being walked: its handle, its cleaned path and the names
// still to visit. The handle stays open while its children are visited so
// that they are reached relative to it rather than by their whole path.
struct OpenDirectory {
  DIR* handle = nullptr;
  std::string path;
  std::vector<Child> children;
  std::size_t next = 0;
};

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory == ".") return name;
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path.append(directory);
  if (path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

// Reads every name of the directory except "." and "..", sorted bytewise.
std::expected<std::vector<Child>, Error> ReadNames(DIR* handle,
                                                   const std::string& path) {
  std::vector<Child> names;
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
    names.push_back(Child{std::string(name), entry->d_type});
  }
  std::sort(names.begin(), names.end(),
            [](const Child& a, const Child& b) { return a.name < b.name; });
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
      if (top.next == top.children.size()) {
        ::closedir(top.handle);
        stack_.pop_back();
        continue;
      }
      const bool first = top.next == 0;
      const Child& child = top.children[top.next++];
      const int parent = ::dirfd(top.handle);
      std::string path = JoinPath(top.path, child.name);
      // The listing's file type is the entry's information, which spares a
      // system call for every entry. Its first entry is examined all the
      // same: whether the directory allows that is the same for all its
      // entries, so a directory that can be listed but not searched fails
      // there, exactly as examining every entry would.
      if (first || child.type == DT_UNKNOWN) {
        if (::fstatat(parent, child.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) !=
            0) {
          const Error failure = SystemError("lstat", path, errno);
          if (!callback_(path, nullptr, &failure)) return;
          continue;
        }
      } else {
        info = {};
        info.st_mode = DTTOIF(child.type);
      }
      if (!Enter(parent, child.name.c_str(), std::move(path), info)) return;
    }
  }

 private:
  // Reports one entry and, for a directory that can be listed, schedules
  // its contents. Returns whether the walk goes on.
  bool Enter(int parent, const char* name, std::string path,
             const struct stat& info) {
    if (!S_ISDIR(info.st_mode)) {
      return callback_(std::move(path), &info, nullptr);
    }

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
};

}  // namespace

void Walk(const std::string& root, const WalkCallback& callback) {
  Walker(callback).Run(root);
}

WalkCallback visit(SourcePaths& paths, std::optional<Error>& failure) {
  return [&paths, &failure](std::string path, const struct stat* info,
                            const Error* walkFailure) {
    if (walkFailure != nullptr) {
      if (!failure) failure = *walkFailure;
      return false;
    }
    if (!S_ISDIR(info->st_mode)) paths.push_back(std::move(path));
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
