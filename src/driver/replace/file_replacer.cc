#include "driver/replace/file_replacer.h"

#include <cerrno>
#include <csignal>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "driver/replace/route_choice.h"

namespace driver {
namespace {

// Writes `text` into the pipe or device, whole and blocking as any writer
// of one does, and closes it.
Faultable<> CommitStream(StreamRoute& stream) {
  if (auto written =
          WriteAll(stream.target.Fd(), stream.text, nullptr, Writeback::kLeave);
      !written) {
    return written;
  }
  return stream.target.Close();
}

// Flushes the new file and renames it into place; where the name turns out
// to be a mount point, the rename route turns into a write in place.
Faultable<> CommitRename(RenameRoute& rename) {
  auto renamed = rename.Commit();
  if (renamed) return {};
  const int cause = renamed.error().cause;
  if ((cause != EBUSY && cause != EXDEV) || !rename.Replaces()) return renamed;
  auto text = rename.ReadBack();
  if (!text) return std::unexpected(text.error());
  InPlaceRoute inPlace{std::move(rename).GiveUp(), std::move(*text)};
  return WriteInPlace(inPlace.target, inPlace.text);
}

// Puts `next` in place of the route `into` holds: the routes own open files
// and are moved, never assigned.
void Become(Route& into, Route next) {
  std::visit(
      [&into](auto& alternative) {
        into.emplace<std::decay_t<decltype(alternative)>>(
            std::move(alternative));
      },
      next);
}

// The text a route keeps until its commit; none for a rename, whose text
// goes into its new file as it comes.
BufferedText* KeptText(Route& route) {
  return std::visit(
      [](auto& alternative) -> BufferedText* {
        if constexpr (std::is_same_v<std::decay_t<decltype(alternative)>,
                                     RenameRoute>) {
          return nullptr;
        } else {
          return &alternative.text;
        }
      },
      route);
}

}  // namespace

struct FileReplacement::State {
  std::string path;  // as given, for the messages
  NewFileKinds allowed;
  bool written = false;  // the route first chosen at the first write
  Route route;

  Faultable<> Write(std::string_view text) {
    if (!written) {
      written = true;
      // A write beyond the file size limit fails (and is reported) instead
      // of ending the run.
      ::signal(SIGXFSZ, SIG_IGN);
      // A failure here is met again, and reported, at Commit.
      if (auto early = ChooseRoute(path, allowed, Moment::kFirstWrite)) {
        Become(route, std::move(*early));
      }
    }
    if (BufferedText* kept = KeptText(route)) {
      kept->Append(text);
      return {};
    }
    return std::get<RenameRoute>(route).Write(text);
  }

  Faultable<> Commit(std::string_view rest) {
    if (auto appended = Write(rest); !appended) return appended;
    if (auto* undecided = std::get_if<UndecidedRoute>(&route)) {
      auto decided = Decide(std::move(undecided->text));
      if (!decided) return decided;
    }
    if (auto* rename = std::get_if<RenameRoute>(&route)) {
      return CommitRename(*rename);
    }
    if (auto* inPlace = std::get_if<InPlaceRoute>(&route)) {
      return WriteInPlace(inPlace->target, inPlace->text);
    }
    if (auto* stream = std::get_if<StreamRoute>(&route)) {
      return CommitStream(*stream);
    }
    return Fault("open", EOPNOTSUPP);  // no file can be made here
  }

  // Chooses the route for the complete `text` and hands the text to it.
  Faultable<> Decide(BufferedText text) {
    auto chosen = ChooseRoute(path, allowed, Moment::kCommit);
    if (!chosen) return std::unexpected(chosen.error());
    Become(route, std::move(*chosen));
    if (BufferedText* kept = KeptText(route)) {
      *kept = std::move(text);
      return {};
    }
    return std::get<RenameRoute>(route).Write(text);
  }
};

FileReplacement::FileReplacement(std::string path)
    : FileReplacement(std::move(path), NewFileKinds::kUnnamedOrNamed) {}
FileReplacement::FileReplacement(std::string path, NewFileKinds allowed)
    : state_(std::make_unique<State>(
          State{std::move(path), allowed, false, UndecidedRoute{}})) {}
FileReplacement::FileReplacement(FileReplacement&&) noexcept = default;
FileReplacement& FileReplacement::operator=(FileReplacement&&) noexcept =
    default;
FileReplacement::~FileReplacement() = default;

std::expected<void, Error> FileReplacement::Write(std::string_view text) {
  if (auto written = state_->Write(text); !written) {
    return std::unexpected(ToError(written.error(), state_->path));
  }
  return {};
}

std::expected<void, Error> FileReplacement::Commit(std::string_view rest) {
  auto committed = state_->Commit(rest);
  const std::unique_ptr<State> done = std::move(state_);
  if (!committed) {
    return std::unexpected(ToError(committed.error(), done->path));
  }
  return {};
}

}  // namespace driver
