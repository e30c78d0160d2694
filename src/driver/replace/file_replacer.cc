#include "driver/replace/file_replacer.h"

#include <cerrno>
#include <csignal>
#include <memory>
#include <utility>

#include "driver/replace/destination.h"
#include "driver/replace/held_text.h"
#include "driver/replace/in_place_route.h"
#include "driver/replace/rename_route.h"
#include "driver/replace/route_choice.h"

namespace driver {
namespace {

// Writes `text` into the destination's pipe or device, whole and blocking
// as any writer of one does, and closes it.
Faultable<> WriteStream(Destination& destination, const HeldText& text) {
  if (auto written =
          WriteAll(destination.Target(), text, nullptr, Writeback::kLeave);
      !written) {
    return written;
  }
  return destination.CloseTarget();
}

}  // namespace

struct FileReplacement::State {
  std::string path;  // as given, for the messages
  bool namedOnly = false;
  Route route = Route::kHeld;
  // Declared before the new file, which borrows its directory.
  std::unique_ptr<Destination> destination = std::make_unique<Destination>();
  std::unique_ptr<RenameRoute> rename;
  HeldText held;  // the text of every route but kRename

  Faultable<> Choose(Moment moment) {
    rename.reset();
    destination = std::make_unique<Destination>();
    auto chosen = ChooseRoute(path, namedOnly, moment, *destination, rename);
    if (!chosen) return std::unexpected(chosen.error());
    route = *chosen;
    return {};
  }

  Faultable<> Write(std::string_view piece) {
    if (route == Route::kRename) return rename->Write(piece);
    held.Append(piece);
    return {};
  }

  Faultable<> Commit(std::string_view lastPiece) {
    if (auto written = Write(lastPiece); !written) return written;
    if (route == Route::kHeld) {
      if (auto chosen = Choose(Moment::kCommit); !chosen) return chosen;
      if (route == Route::kRename) {
        if (auto written = rename->Write(held); !written) return written;
      }
    }
    switch (route) {
      case Route::kRename:
        return RenameIntoPlace();
      case Route::kInPlace:
        return WriteInPlace(*destination, held);
      case Route::kStream:
        return WriteStream(*destination, held);
      case Route::kHeld:
        break;
    }
    return Fault("open", EOPNOTSUPP);  // no file can be made here
  }

  Faultable<> RenameIntoPlace() {
    auto renamed = rename->Commit();
    if (renamed) {
      destination->Settle();
      return {};
    }
    const int cause = renamed.error().cause;
    if ((cause != EBUSY && cause != EXDEV) || destination->Target() < 0) {
      return renamed;
    }
    // A mount point that looked like none: its content is rewritten.
    auto text = rename->ReadBack();
    if (!text) return std::unexpected(text.error());
    rename.reset();
    return WriteInPlace(*destination, *text);
  }
};

FileReplacement::FileReplacement(std::unique_ptr<State> state)
    : state_(std::move(state)) {}
FileReplacement::FileReplacement(FileReplacement&&) noexcept = default;
FileReplacement& FileReplacement::operator=(FileReplacement&&) noexcept =
    default;
FileReplacement::~FileReplacement() = default;

std::expected<FileReplacement, Error> FileReplacement::Open(
    const std::string& path, NewFile newFile) {
  // A write beyond the file size limit fails (and is reported) instead of
  // ending the run.
  ::signal(SIGXFSZ, SIG_IGN);
  auto state = std::make_unique<State>();
  state->path = path;
  state->namedOnly = newFile == NewFile::kNamed;
  if (auto chosen = state->Choose(Moment::kFirstPiece); !chosen) {
    return std::unexpected(ToError(chosen.error(), path));
  }
  return FileReplacement(std::move(state));
}

std::expected<void, Error> FileReplacement::Write(std::string_view piece) {
  if (auto written = state_->Write(piece); !written) {
    return std::unexpected(ToError(written.error(), state_->path));
  }
  return {};
}

std::expected<void, Error> FileReplacement::Commit(std::string_view lastPiece) {
  auto committed = state_->Commit(lastPiece);
  const std::unique_ptr<State> done = std::move(state_);
  if (!committed) {
    return std::unexpected(ToError(committed.error(), done->path));
  }
  return {};
}

std::expected<void, Error> ReplaceFile(const std::string& path,
                                       std::string_view text) {
  auto replacement = FileReplacement::Open(path);
  if (!replacement) return std::unexpected(std::move(replacement.error()));
  return replacement->Commit(text);
}

}  // namespace driver
