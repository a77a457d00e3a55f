#include "shell/event_hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "support/main_loop.h"

namespace mavlin::shell {
namespace {

// The page side of the transport: parses each delivery script back into its items.
struct FakePage {
  std::vector<std::string> scripts;
  std::vector<nlohmann::json> items;

  EventHub::Evaluate evaluate() {
    return [this](const std::string& script, std::function<void()> done) {
      done();
      scripts.push_back(script);
      auto batch = nlohmann::json::parse(script);
      ASSERT_TRUE(batch.is_array());
      for (auto& item : batch) items.push_back(item);
    };
  }
};

TEST(EventHub, EventsQueuedBeforeTheLoopTurnsGoOutInOneEvaluationInOrder) {
  auto hub = EventHub::create();
  FakePage page;
  hub->set_page(page.evaluate());
  hub->listen("eval-out");
  hub->listen("eval-gone");

  hub->emit("eval-out", "a\n");
  hub->emit("eval-out", "quote \" backslash \\ esc \x1b[31m\r\n");
  hub->emit("eval-gone", -1);
  testing::drain_main();

  ASSERT_EQ(page.scripts.size(), 1u);
  ASSERT_EQ(page.items.size(), 3u);
  EXPECT_EQ(page.items[0], nlohmann::json({"e", "eval-out", "a\n"}));
  EXPECT_EQ(page.items[1][2], "quote \" backslash \\ esc \x1b[31m\r\n");
  EXPECT_EQ(page.items[2], nlohmann::json({"e", "eval-gone", -1}));
}

TEST(EventHub, EventsWithoutListenersAreDroppedAndUnlistenStopsDelivery) {
  auto hub = EventHub::create();
  FakePage page;
  hub->set_page(page.evaluate());
  const auto first = hub->listen("eval-out");
  const auto second = hub->listen("eval-out");

  hub->emit("eval-err", "nobody listens\n");
  hub->emit("eval-out", "one\n");
  testing::drain_main();
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0][2], "one\n");

  hub->unlisten("eval-out", first);
  hub->emit("eval-out", "two\n");  // still one listener
  testing::drain_main();
  EXPECT_EQ(page.items.size(), 2u);

  hub->unlisten("eval-out", second);
  hub->emit("eval-out", "three\n");
  testing::drain_main();
  EXPECT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.scripts.size(), 2u) << "nothing to deliver evaluates nothing";
}

TEST(EventHub, EventsFromManyThreadsKeepEachThreadsOrder) {
  auto hub = EventHub::create();
  FakePage page;
  hub->set_page(page.evaluate());
  hub->listen("tick");

  constexpr int kThreads = 4, kEach = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) hub->emit("tick", nlohmann::json{t, i});
    });
  for (auto& thread : threads) thread.join();
  testing::drain_main();

  ASSERT_EQ(page.items.size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  for (const auto& item : page.items) {
    const int t = item[2][0], i = item[2][1];
    ASSERT_EQ(i, next[t]) << "thread " << t << " out of order";
    ++next[t];
  }
}

TEST(EventHub, ANewPageDropsListenersAndTheOldPagesChannelMessages) {
  auto hub = EventHub::create();
  FakePage old_page, new_page;
  hub->set_page(old_page.evaluate());
  hub->listen("eval-out");
  const auto old_generation = hub->page_generation();
  hub->send_to_channel(7, old_generation, {{"event", "Started"}});
  testing::drain_main();
  ASSERT_EQ(old_page.items.size(), 1u);
  EXPECT_EQ(old_page.items[0], nlohmann::json({"c", 7, {{"event", "Started"}}}));

  hub->send_to_channel(7, old_generation, {{"event", "Progress"}});
  hub->set_page(new_page.evaluate());
  hub->emit("eval-out", "after reload\n");
  testing::drain_main();
  EXPECT_TRUE(new_page.items.empty()) << "neither the stale channel message nor an unsubscribed event";
}

// A run's events carry the run's id beside the payload, and those of a run started for a page
// that has gone are not shown to the next page, even once it listens to the same names.
TEST(EventHub, RunEventsCarryTheirRunAndStayWithTheirPage) {
  auto hub = EventHub::create();
  FakePage old_page, new_page;
  hub->set_page(old_page.evaluate());
  hub->listen("eval-out");
  hub->listen("eval-gone");
  const auto old_generation = hub->page_generation();
  hub->emit_run_event("eval-out", "a\n", 4242, old_generation);
  hub->emit_run_event("eval-gone", 0, 4242, old_generation);
  testing::drain_main();
  EXPECT_EQ(old_page.items, (std::vector<nlohmann::json>{{"e", "eval-out", "a\n", 4242}, {"e", "eval-gone", 0, 4242}}));

  hub->emit_run_event("eval-out", "late\n", 4242, old_generation);
  hub->set_page(new_page.evaluate());
  hub->listen("eval-out");
  hub->emit_run_event("eval-out", "stale\n", 4242, old_generation);
  hub->emit_run_event("eval-out", "fresh\n", 4343, hub->page_generation());
  testing::drain_main();
  EXPECT_EQ(new_page.items, (std::vector<nlohmann::json>{{"e", "eval-out", "fresh\n", 4343}}));
}

// Consecutive lines of one run and one event travel as one "l" item that the page can cut
// apart at its line feeds; anything that would make that ambiguous starts a new item.
TEST(EventHub, ARunsConsecutiveLinesTravelJoined) {
  auto hub = EventHub::create();
  FakePage page;
  hub->set_page(page.evaluate());
  hub->listen("eval-out");
  hub->listen("eval-err");
  hub->listen("eval-gone");
  const auto now = hub->page_generation();
  hub->emit_run_event("eval-out", "a \"quoted\" \\\n", 1, now);
  hub->emit_run_event("eval-out", "\x1b[33m1\x1b[39m\n", 1, now);
  hub->emit_run_event("eval-out", "no feed", 1, now);    // ends its group: nothing may follow it
  hub->emit_run_event("eval-out", "next\n", 1, now);
  hub->emit_run_event("eval-err", "err\n", 1, now);     // another event
  hub->emit_run_event("eval-err", "other run\n", 2, now);  // another run
  hub->emit_run_event("eval-err", "stale\n", 2, now - 1);  // dropped, and does not split the group
  hub->emit_run_event("eval-err", "more\n", 2, now);
  hub->emit_run_event("eval-gone", 0, 2, now);        // not text
  hub->emit_run_event("eval-out", "after\n", 1, now);
  testing::drain_main();
  EXPECT_EQ(page.items, (std::vector<nlohmann::json>{
                            {"l", "eval-out", "a \"quoted\" \\\n\x1b[33m1\x1b[39m\nno feed", 1},
                            {"e", "eval-out", "next\n", 1},
                            {"e", "eval-err", "err\n", 1},
                            {"l", "eval-err", "other run\nmore\n", 2},
                            {"e", "eval-gone", 0, 2},
                            {"e", "eval-out", "after\n", 1},
                        }));
}

// Lines emitted together join the lines before and after them as single lines would; a group of
// one line, however it was emitted, stays an "e" item.
TEST(EventHub, LinesEmittedTogetherJoinLikeSingleLines) {
  auto hub = EventHub::create();
  FakePage page;
  hub->set_page(page.evaluate());
  hub->listen("eval-out");
  hub->listen("eval-err");
  const auto now = hub->page_generation();
  hub->emit_run_lines("eval-out", "a\nb\n", 1, now);
  hub->emit_run_event("eval-out", "c\n", 1, now);
  hub->emit_run_lines("eval-out", "d\ne", 1, now);  // ends without a line feed: ends the group
  hub->emit_run_lines("eval-out", "f\n", 1, now);
  hub->emit_run_lines("eval-err", "g\n", 1, now);
  hub->emit_run_lines("eval-err", "", 1, now);  // nothing at all
  hub->emit_run_lines("eval-out", "stale\nlines\n", 1, now - 1);
  testing::drain_main();
  EXPECT_EQ(page.items, (std::vector<nlohmann::json>{
                            {"l", "eval-out", "a\nb\nc\nd\ne", 1},
                            {"e", "eval-out", "f\n", 1},
                            {"e", "eval-err", "g\n", 1},
                        }));
}

// A run's pump waits while too much of its output is queued or still being run by the page,
// and goes on as soon as the page has taken it; other runs are not held up, and nothing waits
// once the hub is closed.
TEST(EventHub, ARunWaitsForThePageToTakeItsOutput) {
  auto hub = EventHub::create();
  std::vector<std::function<void()>> unfinished;  // evaluations the page has not run yet
  hub->set_page([&](const std::string&, std::function<void()> done) { unfinished.push_back(std::move(done)); });
  hub->listen("eval-out");
  const auto page = hub->page_generation();
  const std::string line(1000, 'x');
  for (int i = 0; i < 10; ++i) hub->emit_run_event("eval-out", line, 1, page);

  std::atomic<bool> passed{false};
  std::thread pump([&] {
    hub->wait_for_delivery(1, 5000);
    passed = true;
  });
  hub->wait_for_delivery(2, 0);  // another run has nothing on its way
  testing::drain_main();
  ASSERT_FALSE(unfinished.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(passed) << "delivered is not taken: the page has not run the script yet";
  for (auto& done : unfinished) done();
  pump.join();
  EXPECT_TRUE(passed);

  // Events nobody listens to count as taken; after close() nothing waits at all.
  for (int i = 0; i < 10; ++i) hub->emit_run_event("eval-err", line, 3, page);
  testing::drain_main();
  hub->wait_for_delivery(3, 0);
  hub->emit_run_event("eval-out", line, 4, page);
  hub->close();
  hub->wait_for_delivery(4, 0);
}

// The page runs one batch at a time: what comes in meanwhile waits and leaves as one batch once
// the page has finished; a new page is not held up by the old page's unfinished evaluation.
TEST(EventHub, OneEvaluationAtATime) {
  auto hub = EventHub::create();
  std::vector<std::string> batches;
  std::vector<std::function<void()>> unfinished;
  auto evaluate = [&](const std::string& batch, std::function<void()> done) {
    batches.push_back(batch);
    unfinished.push_back(std::move(done));
  };
  hub->set_page(evaluate);
  hub->listen("eval-out");
  hub->emit_run_event("eval-out", "a\n", 1, hub->page_generation());
  testing::drain_main();
  ASSERT_EQ(batches.size(), 1u);
  for (const char* line : {"b\n", "c\n"}) {
    hub->emit_run_event("eval-out", line, 1, hub->page_generation());
    testing::drain_main();
  }
  EXPECT_EQ(batches.size(), 1u) << "nothing leaves while the page runs a batch";
  unfinished.front()();
  testing::drain_main();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(batches[1]), nlohmann::json::parse(R"([["l","eval-out","b\nc\n",1]])"));

  hub->set_page(evaluate);  // the second batch is still unfinished
  auto waited = std::async(std::launch::async, [&] { hub->wait_for_delivery(1, 0); });
  const bool taken = waited.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!taken) hub->close();  // lets the waiter go: the test fails instead of hanging
  EXPECT_TRUE(taken) << "what the old page never answered counts as taken";
  hub->listen("eval-out");
  hub->emit_run_event("eval-out", "d\n", 2, hub->page_generation());
  testing::drain_main();
  ASSERT_EQ(batches.size(), 3u);
  unfinished[1]();  // the old page's late answer changes nothing for the new one
  hub->emit_run_event("eval-out", "e\n", 2, hub->page_generation());
  testing::drain_main();
  EXPECT_EQ(batches.size(), 3u);
  unfinished[2]();
  testing::drain_main();
  EXPECT_EQ(batches.size(), 4u);
}

// Every evaluation stays within the bound, however much is queued, and the order holds.
TEST(EventHub, DeliveriesAreBoundedAndKeepTheOrder) {
  auto hub = EventHub::create();
  FakePage page;
  hub->set_page(page.evaluate());
  hub->listen("eval-out");
  const std::string line(1000, 'y');
  std::string sent;
  for (int i = 0; i < 2000; ++i) {
    const std::string text = std::to_string(i) + line + "\n";
    hub->emit_run_event("eval-out", text, 9, hub->page_generation());
    sent += text;
  }
  testing::drain_main();
  EXPECT_GE(page.scripts.size(), 8u);
  for (const auto& script : page.scripts) EXPECT_LE(script.size(), EventHub::kMaxDeliveryBytes + 4096);
  std::string received;
  for (const auto& item : page.items) received += item[2].get<std::string>();
  EXPECT_EQ(received, sent);
}

}  // namespace
}  // namespace mavlin::shell
