// The failure value returned by every fallible operation.
#pragma once

#include <string>

// What went wrong, in words fit to follow "<stage> failed: ".
struct Error {
  std::string message;
};
