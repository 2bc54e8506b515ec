/*
 * Checks the hand-over of tasks between threads, the lock held while plug-in objects are
 * constructed, and the length limits of the string class. In the queue tests the test's own thread
 * plays the GUI thread: other threads post, and tasks run when it calls RunPending.
 */
#include "framework/plugin/gui_task_queue.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "framework/plugin/creation_lock.h"
#include "framework/plugin/wdl_string.h"

using namespace iplug;

TEST(GUITaskQueue, RunsPostedTasksInOrderOnTheGUIThread)
{
  GUITaskQueue queue;
  std::vector<int> order;
  queue.RunOnGUIThread([&] { order.push_back(0); }); // on the GUI thread: now
  EXPECT_EQ(order, std::vector<int>{0});
  std::thread([&] {
    queue.RunOnGUIThread([&] { order.push_back(1); });
    queue.Post([&] {
      order.push_back(2);
      queue.Post([&] { order.push_back(3); }); // queued for the next run
    });
  }).join();
  // The other thread has finished, yet its tasks are still waiting for RunPending.
  EXPECT_EQ(order.size(), 1u);
  // Counts the tasks that were run. The one posted during this run is left for the next, so a task
  // that posts again cannot keep a run going forever.
  EXPECT_EQ(queue.RunPending(), 2u);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(queue.RunPending(), 1u);
  EXPECT_EQ(order.back(), 3);
}

TEST(GUITaskQueueConcurrency, ManyProducersOneConsumer)
{
  GUITaskQueue queue;
  constexpr int kProducers = 4;
  constexpr int kTasks = 2000;
  // Only the consuming thread touches these lists, because the tasks run inside RunPending, so
  // they need no lock.
  std::vector<std::vector<int>> seen(kProducers);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kTasks; ++i)
        queue.Post([&seen, p, i] { seen[static_cast<size_t>(p)].push_back(i); });
    });
  size_t ran = 0;
  // Drains while the producers are still posting and stops after all 8000 tasks.
  while (ran < static_cast<size_t>(kProducers * kTasks))
    ran += queue.RunPending();
  for (auto& t : producers)
    t.join();
  for (const auto& values : seen) {
    ASSERT_EQ(values.size(), static_cast<size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i)
      EXPECT_EQ(values[static_cast<size_t>(i)], i);
  }
}

namespace {
struct Throws {
  Throws() { throw std::runtime_error("constructor failed"); }
};
} // namespace

TEST(CreationLock, ReleasedWhenAConstructorThrows)
{
  EXPECT_THROW(MakePlug<Throws>(), std::runtime_error);
  EXPECT_TRUE(CreationLock().try_lock());
  // Given back at once, so that the next MakePlug can take it.
  CreationLock().unlock();
  auto text = MakePlug<WDL_String>("made");
  EXPECT_EQ(text->str(), "made");
}

TEST(WDLString, BoundedSetAndFormatting)
{
  WDL_String text("abcdef", 3);
  EXPECT_EQ(text.str(), "abc");
  text.Set(nullptr);
  EXPECT_TRUE(text.empty());
  // The limit counts characters of the result: "42-long text" is cut to five.
  text.SetFormatted(5, "%d-%s", 42, "long text");
  EXPECT_EQ(text.str(), "42-lo");
  text.Append("xyz", 1);
  EXPECT_EQ(text.str(), "42-lox");
  // There is no terminating NUL, so the length alone must end the read.
  const char unterminated[3] = {'a', 'b', 'c'};
  text.Set(unterminated, 3);
  EXPECT_EQ(text.str(), "abc");
}
