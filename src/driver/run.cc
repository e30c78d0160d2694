#include "driver/run.h"

#include <ctime>
#include <optional>
#include <string>
#include <variant>

#include "driver/command_line.h"
#include "driver/documents.h"
#include "driver/feed_output.h"
#include "driver/messages.h"
#include "driver/pipeline.h"
#include "driver/sources/discovery.h"

namespace driver {
namespace {

// The log line for a failed walk: local "YYYY/MM/DD HH:MM:SS ", the text.
std::string LogLine(const Error& failure) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  const std::size_t n =
      std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, n);
  line.append(failure.message).push_back('\n');
  return line;
}

void WriteText(std::ostream& stream, std::string_view text) {
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  stream.flush();
}

// Answers a command line that asks for no run, or a faulty one: the
// status to end with, or none when the run goes on.
std::optional<int> Answer(const CommandLine& commandLine,
                          std::string_view program, std::ostream& err) {
  if (std::holds_alternative<HelpRequest>(commandLine)) {
    WriteText(err, UsageText(program));
    return 0;
  }
  if (const auto* bad = std::get_if<CommandLineError>(&commandLine)) {
    WriteText(err, bad->message + "\n" + UsageText(program));
    return 2;
  }
  return std::nullopt;
}

// Finds the source paths below `root`, all of them before the first file is
// read. False when the walk failed, after its log line on `err`.
bool Discover(const std::string& root, SourcePaths& paths, std::ostream& err,
              std::size_t helpers) {
  std::optional<Error> walkFailure;
  Walk(root, visit(paths, walkFailure), helpers);
  if (walkFailure) WriteText(err, LogLine(*walkFailure));
  return !walkFailure;
}

// Ends the feed and puts it in place of the output file. The run's status:
// 1 when the feed could not be ended or written, reported on `out`.
int WriteFeed(DocumentPipeline& pipeline, FeedOutput& output,
              std::ostream& out) {
  if (!pipeline.End(out)) return 1;
  if (auto written = output.Commit(); !written) {
    Report(out, kWriteFailed, written.error());
    return 1;
  }
  return 0;
}

}  // namespace

int Run(std::span<const std::string_view> args, std::ostream& out,
        std::ostream& err, const DocumentSteps& steps,
        std::optional<PoolShape> shape) {
  const std::string_view program = args.empty() ? "" : args.front();
  const CommandLine commandLine =
      ParseCommandLine(args.empty() ? args : args.subspan(1));
  if (const auto status = Answer(commandLine, program, err)) return *status;

  // The walk has the documents' workers to walk folders ahead of it.
  const PoolShape runShape = shape ? *shape : RunShape();
  SourcePaths paths;
  const std::string& root = std::get<RunRequest>(commandLine).root;
  if (!Discover(root, paths, err, WalkHelpers(runShape))) return 1;

  FeedOutput output{std::string(kOutputFileName)};
  DocumentPipeline pipeline(output, steps);
  // Nothing stays open into the writing, and the paths are released.
  HandleDocuments(paths, pipeline, out, runShape);
  paths.Release();
  return WriteFeed(pipeline, output, out);
}

}  // namespace driver
