// The command line: one option, `root`, and the help request.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace driver {

// The directory to scan; empty when the option is not given.
struct RunRequest {
  std::string root;
};

// -h, -help, --help: print the usage text and stop with status 0.
struct HelpRequest {};

// A bad command line: `message` is printed before the usage text.
struct CommandLineError {
  std::string message;
};

using CommandLine = std::variant<RunRequest, HelpRequest, CommandLineError>;

// Parses the arguments that follow the program name. Parsing stops at the
// first argument that does not begin with a dash, at a lone "-", and after
// "--"; what follows is ignored. Option names are never abbreviated.
CommandLine ParseCommandLine(std::span<const std::string_view> args);

// "Usage of <program>:" and the option's line and help text.
std::string UsageText(std::string_view program);

}  // namespace driver
