#include "driver/replace/route_choice.h"

#include <optional>
#include <utility>

#include "driver/replace/file_identity.h"

namespace driver {
namespace {

// At the first write only an unnamed file may be made: a named one could
// be left behind.
NewFileKinds KindsAt(Moment moment, NewFileKinds allowed) {
  return moment == Moment::kFirstWrite ? NewFileKinds::kUnnamedOnly : allowed;
}

// The rename route for a new file of `mode` in place of `target`, or the
// undecided one where no file of the kinds allowed can be made now.
Faultable<Route> RenameOrUndecided(RenameRoute rename, NewFileKinds kinds,
                                   mode_t mode) {
  auto made = rename.MakeFile(kinds, mode);
  if (!made) return std::unexpected(made.error());
  if (!*made) return UndecidedRoute{};
  return Route(std::move(rename));
}

}  // namespace

Faultable<Route> ChooseRoute(const std::string& path, NewFileKinds allowed,
                             Moment moment) {
  const bool early = moment == Moment::kFirstWrite;
  const Found found = Look(path);
  if (early &&
      (allowed == NewFileKinds::kNamedOnly || found == Found::kDanglingLink)) {
    return UndecidedRoute{};
  }
  const NewFileKinds kinds = KindsAt(moment, allowed);
  OpenedTarget target;
  if (found == Found::kFreeName) {
    // A directory that refuses the new file fails the run, as it would
    // fail a plain open.
    if (auto opened = target.OpenFreeName(path); !opened) {
      return std::unexpected(opened.error());
    }
    return RenameOrUndecided(RenameRoute(std::move(target), false), kinds,
                             0644);
  }
  if (auto opened = target.OpenTarget(path); !opened) {
    return std::unexpected(opened.error());
  }
  if (!S_ISREG(target.Info().st_mode)) {
    return StreamRoute{std::move(target), {}};
  }
  auto located = target.FindDirectory(path);
  if (!located) return std::unexpected(located.error());
  if (!*located || !target.Replaceable()) {
    return InPlaceRoute{std::move(target), {}};
  }
  const std::optional<FileIdentity> identity = ReadIdentity(target.Fd());
  if (!identity) return InPlaceRoute{std::move(target), {}};
  RenameRoute rename(std::move(target), true);
  auto made = rename.MakeFile(kinds, 0600);
  if (!made && !RefusedForPermission(made.error().cause)) {
    return std::unexpected(made.error());
  }
  if (made && !*made) return UndecidedRoute{};
  // A new file that cannot be made, or made indistinguishable from the
  // old one, gives way to a write in place.
  if (!made || !GiveIdentity(rename.File(), *identity)) {
    return InPlaceRoute{std::move(rename).GiveUp(), {}};
  }
  return Route(std::move(rename));
}

}  // namespace driver
