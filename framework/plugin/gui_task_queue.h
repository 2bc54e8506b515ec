// GUITaskQueue: work that other threads hand to the GUI thread [post: any thread except the
// audio thread; run: GUI thread].
//
// Posting takes a short mutex and allocates (the task is a std::function), so the audio thread
// never posts; it raises atomic flags that the GUI thread's timer reads instead. Tasks run in the
// order they were posted, outside the mutex, so a task may post further tasks (they run at the
// next RunPending).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace iplug {

class GUITaskQueue {
public:
  using Task = std::function<void()>;

  // The GUI thread is the constructing thread until SetGUIThread names another.
  GUITaskQueue();

  void SetGUIThread(std::thread::id id);
  bool OnGUIThread() const;

  // [any thread but audio] Queues task for the next RunPending.
  void Post(Task task);
  // [any thread but audio] Runs task now when called on the GUI thread, else queues it.
  void RunOnGUIThread(Task task);
  // [GUI thread] Runs the tasks queued so far; returns how many ran.
  size_t RunPending();
  size_t Size() const;

private:
  mutable std::mutex mMutex;
  std::vector<Task> mTasks;
  std::atomic<std::thread::id> mGUIThread;
};

} // namespace iplug
