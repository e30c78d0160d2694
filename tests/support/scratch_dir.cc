/*
 * Makes a uniquely named directory on disk and offers the file operations to fill and inspect it.
 * The constructor stores the path, the members join their relative names onto it with operator/,
 * and the destructor deletes the tree. The free functions take whole paths instead.
 * ChangeDirectory alters state shared by the whole process, so nested scopes must end in reverse
 * order.
 */
#include "support/scratch_dir.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp overwrites the six X's in place, so the pattern must be a writable string. An empty
  // TMPDIR counts as unset.
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
      "/pelmora-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  // mkdtemp creates the directory with mode 0700; without the chmod another user could not enter
  // it.
  path_ = pattern;
  ::chmod(path_.c_str(), 0755);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Restore permissions a test took away so that removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied,
           ignored);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    // is_directory follows links, so the symlink test keeps chmod from changing a directory
    // outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      ::chmod(it->path().c_str(), 0755);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::Write(std::string_view relative,
                       std::string_view content) const {
  const std::filesystem::path file = *this / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void ScratchDir::MakeDir(std::string_view relative) const {
  std::filesystem::create_directories(*this / relative);
}

std::string ScratchDir::Read(std::string_view relative) const {
  return ReadFile(*this / relative);
}

bool ScratchDir::Exists(std::string_view relative) const {
  struct stat info;
  return ::lstat((*this / relative).c_str(), &info) == 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void MakeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating NUL must fit too: with Linux's 108-byte sun_path, 107 characters pass and 108
  // throw.
  if (path.size() >= sizeof address.sun_path) {
    throw std::runtime_error("socket path too long: " + path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  const int bound =
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::close(fd);
  // bind refuses a path that already exists, so a second call with the same path ends here.
  if (bound != 0) throw std::runtime_error("cannot bind a socket at " + path);
}

std::vector<std::string> DirectoryNames(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename());
  }
  // directory_iterator gives names in no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

ChangeDirectory::ChangeDirectory(const std::string& dir)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ChangeDirectory::~ChangeDirectory() {
  // The error_code overload keeps a failed return, such as to a deleted directory, from throwing
  // out of the destructor.
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

}  // namespace testing_support
