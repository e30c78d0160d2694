#include "driver/frame.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <expected>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "driver/command_line.h"
#include "driver/discovery.h"
#include "driver/file_replacer.h"
#include "driver/messages.h"
#include "driver/pipeline.h"
#include "driver/read_ahead.h"
#include "driver/source_reader.h"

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

// The feed's pieces on their way to the output file, which the replacement
// puts in place only when the feed is complete; a feed that is never
// committed leaves the old file as it was. The replacement is opened with
// the first piece, so a feed of one piece is written, as any feed was,
// only after the last document. One that cannot be opened then (the
// reading holds descriptors too) is tried once more after the documents,
// the pieces kept meanwhile; a failure is reported where the writing is,
// after the documents' messages.
class FeedOutput {
 public:
  void Write(std::string_view piece) {
    if (failure_) return;
    if (!replacement_ && held_.empty()) Open();
    if (!replacement_) {
      held_.append(piece);
      return;
    }
    if (auto written = replacement_->Write(piece); !written) {
      failure_ = std::move(written.error());
    }
  }

  std::expected<void, Error> Commit() {
    if (failure_) return std::unexpected(std::move(*failure_));
    if (!replacement_) {
      auto opened = FileReplacement::Open(std::string(kOutputFileName));
      if (!opened) return std::unexpected(std::move(opened.error()));
      replacement_.emplace(std::move(*opened));
    }
    return replacement_->Commit(held_);
  }

 private:
  void Open() {
    auto opened = FileReplacement::Open(std::string(kOutputFileName));
    if (opened) replacement_.emplace(std::move(*opened));
  }

  std::string held_;
  std::optional<FileReplacement> replacement_;
  std::optional<Error> failure_;
};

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
bool Discover(const std::string& root, SourcePaths& paths, std::ostream& err) {
  std::optional<Error> walkFailure;
  Walk(root, visit(paths, walkFailure));
  if (walkFailure) WriteText(err, LogLine(*walkFailure));
  return !walkFailure;
}

// Reads every source file in order and hands its bytes to the document
// step, its entry to the feed as soon as it is made, so that the entries
// are not held until the end. Nothing stays open into the writing, and
// the paths are released.
void HandleDocuments(SourcePaths& paths, const RunSteps& steps,
                     FeedRendering& feed, std::ostream& out) {
  feed::EntryList entries;
  std::string bytes;
  SourceReader reader;
  ReadAhead readAhead(paths);
  SourcePaths::Cursor cursor(paths);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (auto read = reader.Read(cursor.Next(), bytes, paths.ListedType(i));
        !read) {
      Report(out, kReadFailed, read.error());
    }
    // Files that were not in the page cache: the tree is cold, and the
    // files to come are asked for ahead.
    if (reader.MetCold()) readAhead.Start(i + 1);
    readAhead.Reached(i);
    steps.perDocument(bytes, entries, out);
    feed.Add(entries);
  }
  readAhead.Stop();
  reader.Release();
  paths.Release();
}

// Ends the feed and puts it in place of the output file. The run's status:
// 1 when the feed could not be ended or written, reported on `out`.
int WriteFeed(FeedRendering& feed, FeedOutput& output, std::ostream& out) {
  if (!feed.End(out)) return 1;
  if (auto written = output.Commit(); !written) {
    Report(out, kWriteFailed, written.error());
    return 1;
  }
  return 0;
}

}  // namespace

int RunFrame(std::span<const std::string_view> args, std::ostream& out,
             std::ostream& err, const RunSteps& steps) {
  const std::string_view program = args.empty() ? "" : args.front();
  const CommandLine commandLine =
      ParseCommandLine(args.empty() ? args : args.subspan(1));
  if (const auto status = Answer(commandLine, program, err)) return *status;

  SourcePaths paths;
  if (!Discover(std::get<RunRequest>(commandLine).root, paths, err)) return 1;

  FeedOutput output;
  const std::unique_ptr<FeedRendering> feed = steps.beginFeed(
      [&output](std::string_view piece) { output.Write(piece); });
  HandleDocuments(paths, steps, *feed, out);
  return WriteFeed(*feed, output, out);
}

int Main(int argc, char** argv) {
  // A reader of the messages that goes away (a pipe into head, say) must not
  // cost the feed: writes to it fail quietly and the run goes on.
  std::signal(SIGPIPE, SIG_IGN);
  // Messages reach the streams as they are written, in the order met.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  try {
    const std::vector<std::string_view> args(argv, argv + argc);
    metadata::Scratch scratch;  // the run's, for every document in turn
    const auto perDocument = [&scratch](std::string_view bytes,
                                        feed::EntryList& entries,
                                        std::ostream& out) {
      HandleDocument(bytes, entries, out, scratch);
    };
    return RunFrame(args, std::cout, std::cerr,
                    RunSteps{perDocument, BeginFeed});
  } catch (const std::bad_alloc&) {
    // Out of memory outside the reading of one document: the run stops
    // before the feed is touched (a replacement under way is dropped on
    // the way out). Written directly, since the streams may need memory.
    constexpr std::string_view kMessage = "out of memory\n";
    (void)!::write(2, kMessage.data(), kMessage.size());
    return 1;
  }
}

}  // namespace driver
