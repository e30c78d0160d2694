/*
 * Parses in one pass that strips one or two dashes, splits off an inline value and then decides by
 * name. Help and errors return at once, dropping any root read before them; a repeated root
 * replaces the earlier one.
 */
#include "driver/command_line.h"

namespace driver {

CommandLine ParseCommandLine(std::span<const std::string_view> args) {
  RunRequest request;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // The size test also keeps arg[1] below in bounds.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") break;
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return CommandLineError{"bad flag syntax: " + std::string(arg)};
    }
    std::string_view value;
    bool hasValue = false;
    if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    if (name == "h" || name == "help") return HelpRequest{};
    if (name != "root") {
      return CommandLineError{"flag provided but not defined: -" +
                              std::string(name)};
    }
    // The flag, not an empty value, decides this: "-root=" sets an empty root and leaves the next
    // argument alone.
    if (!hasValue) {
      // The next argument is the value, whatever it looks like.
      if (i + 1 == args.size()) {
        return CommandLineError{"flag needs an argument: -" +
                                std::string(name)};
      }
      value = args[++i];
    }
    request.root = std::string(value);
  }
  return request;
}

std::string UsageText(std::string_view program) {
  std::string text = "Usage of ";
  text.append(program);
  text.append(":\n  -root string\n    \t指定要扫描的目录\n");
  return text;
}

}  // namespace driver
