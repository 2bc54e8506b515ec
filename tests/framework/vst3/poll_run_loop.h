// The UI side of a test host for editor views: an IPlugFrame that is also a poll()-based
// IRunLoop, as a Linux host offers them. Handlers and timers run only inside RunUntil / RunFor,
// on the calling thread; registrations hold a reference, as a host's would, so a test can see
// that a view released everything. Single-threaded.
#pragma once

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "framework/vst3/vst3_gui.h"
#include "tests/framework/vst3/host_fakes.h"

namespace vst3::testing {

class HostFrame final : public StackObject<IPlugFrame, linux_ui::IRunLoop> {
public:
  using Clock = std::chrono::steady_clock;

  explicit HostFrame(bool offerRunLoop = true)
      : mOfferRunLoop(offerRunLoop)
  {
  }

  tresult queryInterface(const TUID iid, void** obj) override
  {
    // The class derives from IRunLoop whatever the constructor was told, so a host without one has
    // to be imitated here, before the base class can answer.
    if (!mOfferRunLoop && linux_ui::IRunLoop::kIID.Matches(iid)) {
      *obj = nullptr;
      return kNoInterface;
    }
    const tresult r = StackObject::queryInterface(iid, obj);
    // The caller owes a release for this reference; a view that forgets it leaves mRefs above its
    // starting value.
    if (r == kResultOk) {
      addRef();
    }
    return r;
  }

  // --- IPlugFrame: the host resizes its window, then tells the view ------------------------
  tresult resizeView(IPlugView* view, ViewRect* newSize) override
  {
    if (view == nullptr || newSize == nullptr) {
      return kInvalidArgument;
    }
    // Recorded before the decision, so refused requests are listed as well.
    mResizeRequests.push_back(*newSize);
    if (!mAcceptResize) {
      return kResultFalse;
    }
    if (mOnResize) {
      mOnResize(*newSize);
    }
    return view->onSize(newSize);
  }

  // --- IRunLoop ---------------------------------------------------------------------------
  tresult registerEventHandler(linux_ui::IEventHandler* handler, linux_ui::FileDescriptor fd) override
  {
    if (handler == nullptr || fd < 0) {
      return kInvalidArgument;
    }
    handler->addRef();
    mHandlers.push_back({handler, fd});
    return kResultOk;
  }
  tresult unregisterEventHandler(linux_ui::IEventHandler* handler) override
  {
    for (auto it = mHandlers.begin(); it != mHandlers.end(); ++it) {
      if (it->handler == handler) {
        // Erasing first and releasing last matters: release may destroy the handler, and the
        // iterator is no longer valid after erase. Only the first match goes, so a handler
        // registered twice needs two calls.
        mHandlers.erase(it);
        handler->release();
        return kResultOk;
      }
    }
    return kInvalidArgument;
  }
  tresult registerTimer(linux_ui::ITimerHandler* handler, linux_ui::TimerInterval ms) override
  {
    if (handler == nullptr || ms == 0) {
      return kInvalidArgument;
    }
    handler->addRef();
    mTimers.push_back({handler, ms, Clock::now() + std::chrono::milliseconds(ms)});
    return kResultOk;
  }
  tresult unregisterTimer(linux_ui::ITimerHandler* handler) override
  {
    for (auto it = mTimers.begin(); it != mTimers.end(); ++it) {
      if (it->handler == handler) {
        mTimers.erase(it);
        handler->release();
        return kResultOk;
      }
    }
    return kInvalidArgument;
  }

  // Runs descriptors and timers until done() is true or timeoutMs passed; returns done().
  bool RunUntil(const std::function<bool()>& done, int timeoutMs)
  {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      const auto now = Clock::now();
      if (now >= deadline) {
        return done();
      }
      // poll may sleep no longer than to the nearest due timer or the deadline, whichever is
      // first.
      auto wake = deadline;
      for (const Timer& t : mTimers) {
        wake = std::min(wake, t.due);
      }
      std::vector<pollfd> fds;
      for (const Handler& h : mHandlers) {
        fds.push_back({h.fd, POLLIN, 0});
      }
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
      // A timer already overdue gives a negative wait, which poll would take as waiting forever;
      // hence the floor of 0. An error returns -1, and the loop below then skips the descriptors.
      const int ready = poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0)));
      // Snapshots: a callback may unregister itself or others.
      const std::vector<Handler> handlers = mHandlers;
      for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
        // Hang-up and error are reported by poll without being asked for. Index i fits both lists,
        // since no callback runs between building fds and taking the snapshot; Registered looks in
        // the live list, so a handler removed by an earlier callback in this round is not called.
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && Registered(handlers[i].handler)) {
          ++mFdCalls;
          handlers[i].handler->onFDIsSet(handlers[i].fd);
        }
      }
      const std::vector<Timer> timers = mTimers;
      for (const Timer& t : timers) {
        if (t.due <= Clock::now() && Registered(t.handler)) {
          // The snapshot's entry is a copy, so the new due time goes into the live one. It is set
          // before onTimer, which may unregister the timer, and counts from now: a 20 ms timer
          // served 50 ms late is next due 20 ms from now, with no burst to catch up.
          for (Timer& live : mTimers) {
            if (live.handler == t.handler) {
              live.due = Clock::now() + std::chrono::milliseconds(live.ms);
            }
          }
          ++mTimerCalls;
          t.handler->onTimer();
        }
      }
    }
    return true;
  }
  void RunFor(int ms)
  {
    // The condition is never met, so the loop ends only at the deadline.
    RunUntil([] { return false; }, ms);
  }

  std::size_t Handlers() const { return mHandlers.size(); }
  std::size_t Timers() const { return mTimers.size(); }
  std::vector<linux_ui::TimerInterval> TimerIntervals() const
  {
    std::vector<linux_ui::TimerInterval> out;
    for (const Timer& t : mTimers) {
      out.push_back(t.ms);
    }
    return out;
  }

  bool mOfferRunLoop;
  bool mAcceptResize = true;
  std::function<void(const ViewRect&)> mOnResize; // the host's own window follows
  std::vector<ViewRect> mResizeRequests;
  int mFdCalls = 0;
  int mTimerCalls = 0;

private:
  struct Handler {
    linux_ui::IEventHandler* handler;
    linux_ui::FileDescriptor fd;
  };
  struct Timer {
    linux_ui::ITimerHandler* handler;
    linux_ui::TimerInterval ms;
    // Earliest time of the next call; a late round serves it later.
    Clock::time_point due;
  };
  // Looks by handler pointer alone; the descriptor plays no part.
  bool Registered(linux_ui::IEventHandler* h) const
  {
    return std::any_of(mHandlers.begin(), mHandlers.end(), [h](const Handler& x) { return x.handler == h; });
  }
  bool Registered(linux_ui::ITimerHandler* h) const
  {
    return std::any_of(mTimers.begin(), mTimers.end(), [h](const Timer& x) { return x.handler == h; });
  }

  std::vector<Handler> mHandlers;
  std::vector<Timer> mTimers;
};

} // namespace vst3::testing
