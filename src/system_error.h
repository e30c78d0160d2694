// Failure values for system calls that went wrong.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "error.h"

// "<operation> <path>: <the system's text for err>", such as
// "open docs/a.md: Permission denied".
inline Error SystemError(std::string_view operation, std::string_view path,
                         int err) {
  std::string message(operation);
  message.append(" ").append(path).append(": ").append(std::strerror(err));
  return Error{std::move(message)};
}
