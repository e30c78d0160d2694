#include "driver/sources/source_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "driver/sources/system_calls.h"
#include "driver/sources/whole_file.h"
#include "system_error.h"

namespace driver {
namespace {

Error NotRegular(std::string_view path) {
  std::string message = "read ";
  message.append(path).append(": not a regular file");
  return Error{std::move(message)};
}

// The failure for an entry of type `mode` that is not a regular file, or
// nothing for a regular file.
std::optional<Error> Refusal(mode_t mode, std::string_view path) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return SystemError("read", path, EISDIR);
  return NotRegular(path);
}

// The failure for an entry whose listed type shows it is no regular file,
// without a question to the system. A symbolic link or an entry of no known
// type is asked about later, through its directory.
std::optional<Error> ListedRefusal(unsigned char listedType,
                                   std::string_view path) {
  if (listedType == DT_REG || listedType == DT_LNK ||
      listedType == DT_UNKNOWN) {
    return std::nullopt;
  }
  return Refusal(DTTOIF(listedType), path);
}

// Asks what a symbolic link, or an entry of no known type, leads to, and
// refuses what is not a regular file before it is opened: opening a named
// pipe would release a writer waiting on it, and a socket or a terminal
// is no document either.
std::optional<Error> TargetRefusal(int directory, const char* name,
                                   std::string_view path,
                                   unsigned char listedType) {
  if (listedType != DT_LNK && listedType != DT_UNKNOWN) return std::nullopt;
  struct stat target;
  if (::fstatat(directory, name, &target, 0) != 0) {
    return SystemError("open", path, errno);
  }
  return Refusal(target.st_mode, path);
}

// Reads the file open at `fd` once the system says it is a regular file.
// Where the file was listed as one and its file system reads regular files
// whole (`readsWhole`), a first read from its start spares the question
// for every file that does not fill the buffer. Whatever else that read
// meets (a pipe or a socket put in its place since refuses it, a directory
// reading, a sandbox the call) and a file that fills the buffer are asked
// about and read by their size, as every file is elsewhere, and so meet
// their failure as they would there.
std::expected<void, Error> ReadOpened(int fd, std::string_view path,
                                      std::string& bytes, int* waits,
                                      bool readsWhole) {
  bytes.clear();
  if (readsWhole) {
    const auto first = ReadWholeFromStart(fd, bytes, waits);
    if (first && *first) return {};
    bytes.clear();
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    return std::unexpected(SystemError("stat", path, errno));
  }
  if (auto refused = Refusal(info.st_mode, path)) {
    return std::unexpected(std::move(*refused));
  }
  auto read = ReadWholeDescriptor(fd, static_cast<std::uintmax_t>(info.st_size),
                                  bytes, waits);
  if (!read) return std::unexpected(SystemError("read", path, read.error()));
  return {};
}

}  // namespace

#ifdef PELMORA_TEST_KNOBS
std::expected<void, Error> ReadWholeFile(const std::string& path,
                                         std::string& bytes) {
  bytes.clear();
  if (auto refused = TargetRefusal(AT_FDCWD, path.c_str(), path, DT_UNKNOWN)) {
    return std::unexpected(std::move(*refused));
  }
  const int fd = ::open(path.c_str(), kSourceOpenFlags);
  if (fd < 0) return std::unexpected(SystemError("open", path, errno));
  FileCloser closer(fd);
  int waits = 0;
  return ReadOpened(fd, path, bytes, &waits, false);
}
#endif

std::expected<int, Error> SourceReader::Open(const SourcePath& path,
                                             unsigned char listedType,
                                             bool& readsWhole) {
  const std::string_view text = path.text;
  if (auto refused = ListedRefusal(listedType, text)) {
    return std::unexpected(std::move(*refused));
  }
  const auto base = directory_.For(path);
  if (!base) return std::unexpected(SystemError("open", text, base.error()));
  const char* const name = text.data() + base->nameAt;
  if (auto refused = TargetRefusal(base->directory, name, text, listedType)) {
    return std::unexpected(std::move(*refused));
  }
  // A file to be read without its size is opened through no link: a link
  // put in its place since the walk (to a device, say) is opened as any
  // link, and read by its size.
  if (base->readsWhole && listedType == DT_REG) {
    const int fd =
        PlainOpenAt(base->directory, name, kSourceOpenFlags | O_NOFOLLOW);
    if (fd >= 0) {
      readsWhole = true;
      return fd;
    }
  }
  const int fd = PlainOpenAt(base->directory, name, kSourceOpenFlags);
  if (fd >= 0) return fd;
  const int cause = errno;
  // Out of descriptors (the feed's replacement holds some too): the
  // directory kept open is let go, and a file listed as regular opened by
  // its whole path, where no link lies on it.
  if (cause == EMFILE && directory_.Holds()) {
    directory_.Release();
    if (listedType == DT_REG) {
      // The path is followed by a NUL byte, as a SourcePath's text is.
      const char* const wholePath = text.data();
      const auto whole =
          OpenWithoutLinks(AT_FDCWD, wholePath, kSourceOpenFlags);
      if (whole) return *whole;
    }
  }
  return std::unexpected(SystemError("open", text, cause));
}

std::expected<void, Error> SourceReader::Read(const SourcePath& path,
                                              std::string& bytes,
                                              unsigned char listedType) {
  bytes.clear();
  bool readsWhole = false;
  auto fd = Open(path, listedType, readsWhole);
  if (!fd) return std::unexpected(std::move(fd.error()));
  FileCloser closer(*fd);
  // Whether the device is waited for is asked of the first files and then
  // of every sixteenth: the asking read costs more than a plain one (2% of
  // a warm run), and a tree that turns out cold past its first files is
  // still seen within a few.
  const bool watch = reads_ < kReadsAllWatched || reads_ % kWatchEvery == 0;
  ++reads_;
  int waits = 0;
  auto read =
      ReadOpened(*fd, path.text, bytes, watch ? &waits : nullptr, readsWhole);
  // A file refused or failed before its first read gave no answer.
  if (watch && (read || waits > 0)) coldReads_.Note(waits > 0);
  return read;
}

}  // namespace driver
