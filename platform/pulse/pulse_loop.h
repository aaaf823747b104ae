// A libpulse main loop on a thread of its own, with the same locking rules
// as pa_threaded_mainloop: every libpulse call from another thread holds the
// lock; callbacks run on the loop's thread with the lock held.
//
// Why not pa_threaded_mainloop: it writes to its own wake-up pipe (and reads
// it back) whenever libpulse enables or disables an event, even from its own
// thread, and every send from another thread wakes its thread. Here timers
// live in a timerfd another thread can re-arm without waking the loop, and
// a thread holding the lock can send what libpulse queued itself
// (runDeferredHere), so handing the server a refill costs no wake-up.
#pragma once

#include <poll.h>
#include <pulse/mainloop-api.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace orbi::pulse {

class PulseLoop {
 public:
  PulseLoop();
  ~PulseLoop();  // stops the thread (lock not held) and frees what is left
  PulseLoop(const PulseLoop&) = delete;
  PulseLoop& operator=(const PulseLoop&) = delete;

  bool valid() const { return wakeFd_ >= 0; }
  pa_mainloop_api* api() { return &api_; }
  bool start();  // false when the thread cannot be started
  void stop();   // lock not held; callbacks have ended when it returns

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  // Lock held (once): sleeps until signal(); may wake early.
  void wait();
  void signal() { cond_.notify_all(); }
  // Lock held, on another thread, for a scope: the deferred work libpulse
  // queues meanwhile (for a stream write: the send) runs here at its end
  // instead of waking the loop for it.
  class SendHere {
   public:
    explicit SendHere(PulseLoop& loop) : loop_(loop) { loop_.runningHere_ = true; }
    ~SendHere() { loop_.runDeferredHere(); }
    SendHere(const SendHere&) = delete;
    SendHere& operator=(const SendHere&) = delete;

   private:
    PulseLoop& loop_;
  };

 private:
  void run();
  void runDeferredHere();
  void dispatchDefers();
  void dispatchTimes(std::int64_t nowUs);
  void dispatchIo();
  void cleanup();
  bool deferPending() const;
  void armTimer();
  void wakeFromOutside();
  bool outside() const { return std::this_thread::get_id() != loopId_; }
  void markChanged() {
    if (polling_ && outside()) wakeFromOutside();
  }
  void markDeferChanged() {
    if (!runningHere_) markChanged();
  }
  void markTimeChanged() {
    if (outside()) armTimer();
  }

  static pa_io_event* ioNew(pa_mainloop_api*, int, pa_io_event_flags_t, pa_io_event_cb_t, void*);
  static void ioEnable(pa_io_event*, pa_io_event_flags_t);
  static void ioFree(pa_io_event*);
  static void ioSetDestroy(pa_io_event*, pa_io_event_destroy_cb_t);
  static pa_time_event* timeNew(pa_mainloop_api*, const struct timeval*, pa_time_event_cb_t, void*);
  static void timeRestart(pa_time_event*, const struct timeval*);
  static void timeFree(pa_time_event*);
  static void timeSetDestroy(pa_time_event*, pa_time_event_destroy_cb_t);
  static pa_defer_event* deferNew(pa_mainloop_api*, pa_defer_event_cb_t, void*);
  static void deferEnable(pa_defer_event*, int);
  static void deferFree(pa_defer_event*);
  static void deferSetDestroy(pa_defer_event*, pa_defer_event_destroy_cb_t);
  static void quit(pa_mainloop_api*, int);

  pa_mainloop_api api_{};
  std::recursive_mutex mutex_;
  std::condition_variable_any cond_;
  std::thread thread_;
  std::thread::id loopId_;  // set by the loop under the lock
  int wakeFd_ = -1;
  int timerFd_ = -1;
  std::int64_t armedUs_ = -1;  // what timerFd_ is set to; -1 disarmed
  bool runningHere_ = false;
  bool quit_ = false;
  bool polling_ = false;
  bool wakePending_ = false;
  bool dirty_ = false;  // an event was freed: clean up after dispatch
  std::vector<pa_io_event*> io_;
  std::vector<pa_time_event*> times_;
  std::vector<pa_defer_event*> defers_;
  std::vector<pollfd> pollfds_;       // wakeFd_, timerFd_, then io; reused
  std::vector<pa_io_event*> polled_;  // the io_ entry behind pollfds_[i + 2]
};

}  // namespace orbi::pulse
