#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/documents.h"
#include "support/scratch_dir.h"

namespace driver {
namespace {

using testing_support::ScratchDir;

std::size_t CountOf(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// A document step of the test's own: the bytes become the item's title;
// bytes that begin with "m" write a message in two flushes, and "oom" runs
// out of memory after its first message.
void Step(std::string_view bytes, feed::EntryList& entries, std::ostream& out,
          metadata::Scratch& /*scratch*/) {
  if (bytes.starts_with("m") || bytes == "oom") {
    out << "message of " << bytes << ": ";
    out.flush();
    out << "second flush\n";
  }
  if (bytes == "oom") throw std::bad_alloc();
  entries.entries.push_back(
      feed::FeedEntry{entries.texts.Add(bytes), "", "", {}});
}

std::expected<feed::RssDocumentStream, Error> BeginWithoutHead(
    feed::PieceDestination& destination) {
  return feed::RssDocumentStream(destination);
}

constexpr DocumentSteps kSteps{.perDocument = Step,
                               .beginFeed = BeginWithoutHead};

struct Handled {
  std::string out;
  std::string feed;
  bool outOfMemory = false;
};

Handled Handle(const SourcePaths& paths, const PoolShape& shape,
               const DocumentSteps& steps = kSteps) {
  Handled handled;
  std::ostringstream out;
  feed::TextDestination feed;
  DocumentPipeline pipeline(feed, steps);
  try {
    HandleDocuments(paths, pipeline, out, shape);
    EXPECT_TRUE(pipeline.End(out));
  } catch (const std::bad_alloc&) {
    handled.outOfMemory = true;
  }
  handled.out = out.str();
  handled.feed = feed.text;
  return handled;
}

// A tree of `count` files whose contents follow `content`, and its paths.
struct Tree {
  ScratchDir dir;
  SourcePaths paths;
};

void Fill(Tree& tree, std::size_t count,
          std::string (*content)(std::size_t i)) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name =
        "d" + std::to_string(i / 10) + "/" + std::to_string(i % 10) + ".md";
    tree.dir.Write(name, content(i));
    tree.paths.push_back(tree.dir / name, DT_REG);
  }
}

const PoolShape kShapes[] = {
    {.workers = 1, .window = 1},
    {.workers = 2, .window = 1},
    {.workers = 2, .window = 3},
    {.workers = 8, .window = 1},
    {.workers = 8, .window = 5},
    {.workers = 4, .window = 2, .startable = 1},
    {.workers = 4, .window = 2, .startable = 0},
    {.workers = 4, .window = 8, .windowBytes = 0},
    {.workers = 8, .window = 64, .windowBytes = 10},
    {.workers = 3, .window = 64, .claimSize = 7},
};

std::string Describe(const PoolShape& shape) {
  return std::to_string(shape.workers) + " workers, window " +
         std::to_string(shape.window) + ", startable " +
         std::to_string(shape.startable) + ", window bytes " +
         std::to_string(shape.windowBytes) + ", claims of " +
         std::to_string(shape.claimSize);
}

// Every shape of kShapes handles `paths` as one thread did: `alone`.
void ExpectEveryShapeGives(const SourcePaths& paths, const Handled& alone) {
  for (const PoolShape& shape : kShapes) {
    SCOPED_TRACE(Describe(shape));
    const Handled pooled = Handle(paths, shape);
    EXPECT_EQ(pooled.outOfMemory, alone.outOfMemory);
    EXPECT_EQ(pooled.out, alone.out);
    EXPECT_EQ(pooled.feed, alone.feed);
  }
}

TEST(DocumentPoolTest, EveryShapeGivesWhatOneThreadGives) {
  Tree tree;
  Fill(tree, 40, [](std::size_t i) {
    return (i % 3 == 0 ? "m" : "d") + std::to_string(i);
  });
  // Read failures among them: a path that is not there, a directory.
  tree.paths.push_back(tree.dir / "missing.md", DT_REG);
  tree.dir.MakeDir("a-directory");
  tree.paths.push_back(tree.dir / "a-directory", DT_UNKNOWN);
  tree.paths.push_back(tree.dir / "d0/1.md", DT_REG);
  const Handled alone = Handle(tree.paths, {});
  ASSERT_FALSE(alone.outOfMemory);
  ASSERT_NE(alone.out.find("message of m39"), std::string::npos);
  ASSERT_NE(alone.out.find("read file failed"), std::string::npos);
  ExpectEveryShapeGives(tree.paths, alone);
}

// Out of memory in one document: the documents before it and its own
// messages are out, none after it, and the failure reaches the caller.
TEST(DocumentPoolTest, OutOfMemoryInOneDocumentStopsAtItsTurn) {
  Tree tree;
  Fill(tree, 30, [](std::size_t i) {
    return i == 17 ? std::string("oom") : "m" + std::to_string(i);
  });
  const Handled alone = Handle(tree.paths, {});
  ASSERT_TRUE(alone.outOfMemory);
  ASSERT_TRUE(
      alone.out.ends_with("message of m16: second flush\n"
                          "message of oom: second flush\n"));
  ExpectEveryShapeGives(tree.paths, alone);
}

// Many workers, each a document ahead at most: the order holds however
// the threads are scheduled.
TEST(DocumentPoolTest, ManyWorkersAndAWindowOfOne) {
  Tree tree;
  Fill(tree, 600, [](std::size_t i) {
    return (i % 2 == 0 ? "m" : "d") + std::to_string(i);
  });
  const Handled alone = Handle(tree.paths, {});
  for (std::size_t round = 0; round < 5; ++round) {
    const Handled pooled = Handle(
        tree.paths, {.workers = 16,
                     .window = 1 + round % 2 * 40,
                     .windowBytes = round % 3 == 0 ? 0 : kMostWindowBytes});
    ASSERT_EQ(pooled.out, alone.out);
    ASSERT_EQ(pooled.feed, alone.feed);
  }
}

// Documents after the slow one (those numbered from slowAt on) handled
// before it is; it waits until no more are, and each makes an item this
// long.
std::size_t slowAt = 0;
std::atomic<std::size_t> handledBesideTheSlow{0};
std::atomic<std::size_t> aheadOfTheSlow{0};
constexpr std::size_t kLongItem = 16 << 10;

void LongItemsBesideASlowOne(std::string_view bytes, feed::EntryList& entries,
                             std::ostream& /*out*/,
                             metadata::Scratch& /*scratch*/) {
  if (bytes == "slow") {
    // The feed may still be taking the documents before this one, whose
    // bytes free the window: the others are given time to start, then
    // until no more go ahead.
    for (int waited = 0; handledBesideTheSlow.load() == 0 && waited < 100;
         ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::size_t seen = 0;
    do {
      seen = handledBesideTheSlow.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (handledBesideTheSlow.load() != seen);
    aheadOfTheSlow = seen;
  } else if (std::stoul(std::string(bytes)) >= slowAt) {
    handledBesideTheSlow.fetch_add(1);
  }
  entries.entries.push_back(feed::FeedEntry{
      entries.texts.Add(std::string(kLongItem, 'x')), "", "", {}});
}

// While a slow document holds up the feed, the others go ahead only until
// the window holds the bytes it may and one document more a worker, however
// many slots are free; and they do go ahead, first in the run or after
// documents whose items came to many times the window's bytes, which gave
// those bytes back as they went into the feed.
TEST(DocumentPoolTest, LongDocumentsAheadOfTheFeedStayWithinItsBytes) {
  constexpr std::size_t kWorkers = 4;
  constexpr std::size_t kItemsInTheWindow = 3;
  const DocumentSteps steps{.perDocument = LongItemsBesideASlowOne,
                            .beginFeed = BeginWithoutHead};
  for (const std::size_t slow : {std::size_t{0}, std::size_t{150}}) {
    SCOPED_TRACE("the slow document at " + std::to_string(slow));
    Tree tree;
    tree.dir.Write("slow.md", "slow");
    for (std::size_t i = 0; i < 200; ++i) {
      if (i == slow) tree.paths.push_back(tree.dir / "slow.md", DT_REG);
      tree.dir.Write(std::to_string(i) + ".md", std::to_string(i));
      tree.paths.push_back(tree.dir / (std::to_string(i) + ".md"), DT_REG);
    }
    slowAt = slow;
    const Handled alone = Handle(tree.paths, {}, steps);
    // A worker that finds the window full as it claims waits for its turn,
    // which a busy machine makes happen now and then although the feed is
    // about to take bytes: the documents are given a few runs to go ahead.
    // Bytes never given back keep them from it in every run.
    bool wentAhead = false;
    for (int run = 0; run < 5 && !wentAhead; ++run) {
      handledBesideTheSlow = 0;
      const Handled pooled =
          Handle(tree.paths,
                 {.workers = kWorkers,
                  .window = 64,
                  .windowBytes = kItemsInTheWindow * kLongItem},
                 steps);
      EXPECT_EQ(pooled.feed, alone.feed);
      EXPECT_LE(aheadOfTheSlow.load(), kItemsInTheWindow + kWorkers);
      wentAhead = aheadOfTheSlow.load() > 0;
    }
    EXPECT_TRUE(wentAhead) << "no document went ahead of the slow one";
  }
}

// Whether the thread handling the document holds SIGTERM back.
void TitleFromSignalMask(std::string_view /*bytes*/, feed::EntryList& entries,
                         std::ostream& /*out*/,
                         metadata::Scratch& /*scratch*/) {
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  entries.entries.push_back(feed::FeedEntry{
      sigismember(&mask, SIGTERM) == 1 ? "blocked" : "open", "", "", {}});
}

// A signal sent to the process must find the run's own thread, which holds
// the ending signals back while a step must not be cut: the workers never
// take one.
TEST(DocumentPoolTest, WorkersTakeNoSignal) {
  Tree tree;
  Fill(tree, 20, [](std::size_t i) { return std::to_string(i); });
  for (const PoolShape& shape :
       {PoolShape{}, PoolShape{.workers = 3, .window = 4}}) {
    feed::TextDestination feed;
    DocumentPipeline pipeline(feed, {.perDocument = TitleFromSignalMask,
                                     .beginFeed = BeginWithoutHead});
    std::ostringstream out;
    HandleDocuments(tree.paths, pipeline, out, shape);
    ASSERT_TRUE(pipeline.End(out));
    const std::string expected = shape.workers == 0 ? "open" : "blocked";
    EXPECT_EQ(CountOf(feed.text, "<title>" + expected), 20u) << feed.text;
  }
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGTERM), 0);  // the caller's mask is kept
}

}  // namespace
}  // namespace driver
