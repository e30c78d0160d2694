// The failure value of the steps that replace a file: the call that failed
// and its cause, taken when the call returned.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "error.h"
#include "system_error.h"

namespace driver {

struct SystemFault {
  const char* operation;         // "open", "write", "lock", ...
  int cause;                     // the errno the call set
  const char* reason = nullptr;  // said in place of the system's text
};

template <typename T = void>
using Faultable = std::expected<T, SystemFault>;

inline std::unexpected<SystemFault> Fault(const char* operation, int cause,
                                          const char* reason = nullptr) {
  return std::unexpected(SystemFault{operation, cause, reason});
}

// "<operation> <path>: <cause>", such as "open pelmora.xml: Permission
// denied".
inline Error ToError(const SystemFault& fault, std::string_view path) {
  if (fault.reason == nullptr) {
    return SystemError(fault.operation, path, fault.cause);
  }
  std::string message(fault.operation);
  message.append(" ").append(path).append(": ").append(fault.reason);
  return Error{std::move(message)};
}

}  // namespace driver
