// Work handed to the main thread from other threads, as the program's events travel from the
// engine's threads to the windows: it runs on the main loop only, each thread's work in the
// order posted, with what the posting thread wrote visible to it. Built for ThreadSanitizer too.
#include "shell/main_thread.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace velmar::shell {
namespace {

TEST(MainThread, WorkPostedFromManyThreadsRunsOnTheLoopInEachThreadsOrder) {
  mark_main_thread();
  ASSERT_TRUE(on_main_thread());
  constexpr int kThreads = 6;
  constexpr int kPosts = 400;
  std::map<int, std::vector<int>> seen;  // touched on the main thread only
  std::atomic<int> off_main{0};
  std::atomic<int> run{0};
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      EXPECT_FALSE(on_main_thread());
      for (int i = 0; i < kPosts; ++i) {
        // Written here, read there: the hand-over must order the two.
        auto payload = std::make_shared<std::string>(std::to_string(t) + ":" + std::to_string(i));
        post_to_main([&, t, i, payload] {
          if (!on_main_thread()) ++off_main;
          EXPECT_EQ(*payload, std::to_string(t) + ":" + std::to_string(i));
          seen[t].push_back(i);
          if (++run == kThreads * kPosts) g_main_loop_quit(loop);
        });
      }
    });
  }
  // A bound, so that lost work fails instead of hanging.
  g_timeout_add_seconds(30, [](gpointer data) {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  for (auto& thread : threads) thread.join();
  g_main_loop_unref(loop);

  ASSERT_EQ(run.load(), kThreads * kPosts);
  EXPECT_EQ(off_main.load(), 0);
  std::vector<int> in_order(kPosts);
  for (int i = 0; i < kPosts; ++i) in_order[i] = i;
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], in_order) << "thread " << t;
}

TEST(MainThread, PostingNeverRunsTheWorkInPlace) {
  mark_main_thread();
  bool ran = false;
  // The loop is not running: a hand-over that ran work whenever the context is free would run
  // it here, on the poster's stack.
  std::thread poster([&] { post_to_main([&] { ran = true; }); });
  poster.join();
  EXPECT_FALSE(ran);
  post_to_main([&] { EXPECT_TRUE(ran); });
  EXPECT_FALSE(ran);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace velmar::shell
