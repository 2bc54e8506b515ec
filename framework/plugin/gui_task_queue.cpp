/*
 * Collects tasks under a mutex until RunPending takes the whole batch and runs it.
 */
#include "framework/plugin/gui_task_queue.h"

#include <utility>

namespace iplug {

GUITaskQueue::GUITaskQueue()
    : mGUIThread(std::this_thread::get_id())
{
}

void GUITaskQueue::SetGUIThread(std::thread::id id) { mGUIThread.store(id); }

bool GUITaskQueue::OnGUIThread() const { return mGUIThread.load() == std::this_thread::get_id(); }

void GUITaskQueue::Post(Task task)
{
  std::lock_guard<std::mutex> lock(mMutex);
  mTasks.push_back(std::move(task));
}

void GUITaskQueue::RunOnGUIThread(Task task)
{
  // On the GUI thread the task runs at once, ahead of any still queued.
  if (OnGUIThread())
    task();
  else
    Post(std::move(task));
}

size_t GUITaskQueue::RunPending()
{
  std::vector<Task> tasks;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Swapping leaves mTasks empty and frees the lock before tasks run, so a task can call Post
    // without deadlock.
    tasks.swap(mTasks);
  }
  for (auto& task : tasks)
    task();
  return tasks.size();
}

size_t GUITaskQueue::Size() const
{
  std::lock_guard<std::mutex> lock(mMutex);
  return mTasks.size();
}

} // namespace iplug
