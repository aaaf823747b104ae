// A libpulse main loop on a thread of its own, with the same locking rules
// as pa_threaded_mainloop: every libpulse call from another thread holds the
// lock; callbacks run on the loop's thread with the lock held.
//
// Why not pa_threaded_mainloop: it writes to its own wake-up pipe (and reads
// it back) whenever libpulse enables or disables an event, even from its own
// thread. At a server request every 10 ms that was more than half of the
// playback's system calls. This loop wakes itself only when another thread
// changes an event while it sleeps in poll().
#pragma once

#include <poll.h>
#include <pulse/mainloop-api.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace orbi::sound::pulse_impl {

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

 private:
  void run();
  void dispatchDefers();
  void dispatchTimes(std::int64_t nowUs);
  void dispatchIo();
  void cleanup();
  int timeoutUsOrDefer() const;
  void wakeFromOutside();
  void markChanged() {
    if (polling_ && std::this_thread::get_id() != thread_.get_id()) wakeFromOutside();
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
  int wakeFd_ = -1;
  bool quit_ = false;
  bool polling_ = false;
  bool wakePending_ = false;
  bool dirty_ = false;  // an event was freed: clean up after dispatch
  std::vector<pa_io_event*> io_;
  std::vector<pa_time_event*> times_;
  std::vector<pa_defer_event*> defers_;
  std::vector<pollfd> pollfds_;       // [0] is wakeFd_; reused between rounds
  std::vector<pa_io_event*> polled_;  // the io_ entry behind pollfds_[i + 1]
};

}  // namespace orbi::sound::pulse_impl
