#include "driver/replace/route_choice.h"

#include <optional>

#include "driver/replace/file_identity.h"

namespace driver {
namespace {

NewFileKinds Allowed(bool namedOnly, Moment moment) {
  if (moment == Moment::kFirstPiece) return NewFileKinds::kUnnamedOnly;
  return namedOnly ? NewFileKinds::kNamedOnly : NewFileKinds::kUnnamedOrNamed;
}

}  // namespace

Faultable<Route> ChooseRoute(const std::string& path, bool namedOnly,
                             Moment moment, Destination& destination,
                             std::unique_ptr<RenameRoute>& rename) {
  const bool early = moment == Moment::kFirstPiece;
  const Found found = Look(path);
  if (early && (namedOnly || found == Found::kDanglingLink)) {
    return Route::kHeld;
  }
  if (found == Found::kFreeName) {
    // A directory that refuses the new file fails the run, as it would
    // fail a plain open.
    if (auto opened = destination.OpenFreeName(path); !opened) {
      return std::unexpected(opened.error());
    }
    rename = std::make_unique<RenameRoute>(destination.Directory(),
                                           destination.Name(), false);
    auto made = rename->MakeFile(Allowed(namedOnly, moment), 0644);
    if (!made) return std::unexpected(made.error());
    return *made ? Route::kRename : Route::kHeld;
  }
  if (auto opened = destination.OpenTarget(path); !opened) {
    return std::unexpected(opened.error());
  }
  if (!S_ISREG(destination.Info().st_mode)) return Route::kStream;
  auto located = destination.FindDirectory(path);
  if (!located) return std::unexpected(located.error());
  if (!*located || !destination.Replaceable()) return Route::kInPlace;
  const std::optional<FileIdentity> identity =
      ReadIdentity(destination.Target());
  if (!identity) return Route::kInPlace;
  rename = std::make_unique<RenameRoute>(destination.Directory(),
                                         destination.Name(), true);
  auto made = rename->MakeFile(Allowed(namedOnly, moment), 0600);
  if (!made && !RefusedForPermission(made.error().cause)) {
    return std::unexpected(made.error());
  }
  if (made && !*made) return Route::kHeld;
  // A new file that cannot be made, or made indistinguishable from the
  // old one, gives way to a write in place.
  if (!made || !GiveIdentity(rename->File(), *identity)) {
    rename.reset();
    return Route::kInPlace;
  }
  return Route::kRename;
}

}  // namespace driver
