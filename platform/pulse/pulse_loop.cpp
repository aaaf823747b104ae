/*
 * Implements libpulse's pa_mainloop_api on a thread of its own. libpulse creates io, time and
 * defer events through the function table that the constructor fills, and run() polls their
 * descriptors together with an eventfd for wake-ups and a timerfd set to the earliest timer. The
 * recursive mutex guards every event list and flag; run() releases it only around ppoll, and
 * polling_ tells other threads whether a change needs a wake-up. Freeing an event only marks it
 * dead and sets dirty_; cleanup() later removes dead events and calls their destroy callbacks, so
 * a callback never frees an entry that a loop is still walking. Timers are one-shot and keep their
 * due time in pa_rtclock_now() microseconds.
 */
#include "platform/pulse/pulse_loop.h"

#include <pulse/rtclock.h>
#include <pulse/timeval.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <system_error>
#include <type_traits>

using orbi::pulse::PulseLoop;

// The event types libpulse leaves to the main loop to define.
struct pa_io_event {
  PulseLoop* loop;
  int fd;
  pa_io_event_flags_t events;
  pa_io_event_cb_t cb;
  void* userdata;
  pa_io_event_destroy_cb_t destroy;
  // Set by the free call; the event stays in its list until cleanup(), so index loops over the
  // list stay valid.
  bool dead;
};

struct pa_time_event {
  PulseLoop* loop;
  bool enabled;
  std::int64_t dueUs;  // on pa_rtclock_now()'s clock
  timeval when;        // as given, handed back to the callback
  pa_time_event_cb_t cb;
  void* userdata;
  pa_time_event_destroy_cb_t destroy;
  bool dead;
};

struct pa_defer_event {
  PulseLoop* loop;
  bool enabled;
  pa_defer_event_cb_t cb;
  void* userdata;
  pa_defer_event_destroy_cb_t destroy;
  bool dead;
};

namespace orbi::pulse {
namespace {

// api_.userdata points back at the loop; the constructor sets it.
PulseLoop* of(pa_mainloop_api* a) { return static_cast<PulseLoop*>(a->userdata); }

// libpulse hands a foreign loop wall-clock times; a time marked with the
// real-time flag (bit 30 of tv_usec, as libpulse's own loop gets them) is
// already on the monotonic clock.
constexpr long kRtClockFlag = 1L << 30;

// Converts a libpulse timeval to a due time on the monotonic clock. A wall-clock time becomes an
// offset from now: 2 s ahead of the wall clock gives pa_rtclock_now() + 2000000. A time already
// past clamps to now, so the timer fires on the next pass.
std::int64_t dueFrom(const timeval* tv) {
  if (tv->tv_usec & kRtClockFlag) {
    timeval t = *tv;
    t.tv_usec &= ~kRtClockFlag;
    return static_cast<std::int64_t>(pa_timeval_load(&t));
  }
  timeval now{};
  pa_gettimeofday(&now);
  const std::int64_t ahead = static_cast<std::int64_t>(pa_timeval_load(tv)) - static_cast<std::int64_t>(pa_timeval_load(&now));
  return static_cast<std::int64_t>(pa_rtclock_now()) + std::max<std::int64_t>(0, ahead);
}

short pollEvents(pa_io_event_flags_t f) {
  return static_cast<short>(((f & PA_IO_EVENT_INPUT) ? POLLIN : 0) | ((f & PA_IO_EVENT_OUTPUT) ? POLLOUT : 0) |
                            ((f & PA_IO_EVENT_HANGUP) ? POLLHUP : 0) | ((f & PA_IO_EVENT_ERROR) ? POLLERR : 0));
}

// POLLNVAL has no libpulse flag of its own and is reported as an error.
pa_io_event_flags_t ioFlags(short r) {
  return static_cast<pa_io_event_flags_t>(((r & POLLIN) ? PA_IO_EVENT_INPUT : 0) | ((r & POLLOUT) ? PA_IO_EVENT_OUTPUT : 0) |
                                          ((r & POLLHUP) ? PA_IO_EVENT_HANGUP : 0) |
                                          ((r & (POLLERR | POLLNVAL)) ? PA_IO_EVENT_ERROR : 0));
}

}  // namespace

PulseLoop::PulseLoop() {
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  // valid() checks only wakeFd_, so closing it when the timerfd fails makes the loop invalid, and
  // start() refuses to run.
  if (timerFd_ < 0 && wakeFd_ >= 0) {
    ::close(wakeFd_);
    wakeFd_ = -1;
  }
  api_.userdata = this;
  api_.io_new = ioNew;
  api_.io_enable = ioEnable;
  api_.io_free = ioFree;
  api_.io_set_destroy = ioSetDestroy;
  api_.time_new = timeNew;
  api_.time_restart = timeRestart;
  api_.time_free = timeFree;
  api_.time_set_destroy = timeSetDestroy;
  api_.defer_new = deferNew;
  api_.defer_enable = deferEnable;
  api_.defer_free = deferFree;
  api_.defer_set_destroy = deferSetDestroy;
  api_.quit = quit;
}

PulseLoop::~PulseLoop() {
  stop();
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // What libpulse did not free itself goes now, with its destroy callbacks.
  for (auto* e : io_) e->dead = true;
  for (auto* e : times_) e->dead = true;
  for (auto* e : defers_) e->dead = true;
  dirty_ = true;
  cleanup();
  if (wakeFd_ >= 0) ::close(wakeFd_);
  if (timerFd_ >= 0) ::close(timerFd_);
}

bool PulseLoop::start() {
  // Refuses a second thread and a loop without descriptors.
  if (!valid() || thread_.joinable()) return false;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void PulseLoop::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    // quit_ is set under the lock, and the eventfd write wakes a thread asleep in ppoll so it sees
    // the flag.
    quit_ = true;
    wakeFromOutside();
  }
  thread_.join();
}

void PulseLoop::wait() {
  // Adopts the lock the caller holds, and release() leaves it locked for the caller's LoopLock. A
  // recursive mutex held more than once would stay held during the sleep, which is why the lock
  // must be held once.
  std::unique_lock<std::recursive_mutex> l(mutex_, std::adopt_lock);
  cond_.wait(l);
  l.release();
}

void PulseLoop::wakeFromOutside() {
  // wakePending_ collapses repeated wake-ups into one eventfd write until run() reads it back.
  if (wakePending_) return;
  wakePending_ = true;
  const std::uint64_t one = 1;
  // A full counter already wakes the loop; nothing else can fail here.
  [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
}

void PulseLoop::run() {
  std::unique_lock<std::recursive_mutex> l(mutex_);
  // outside() compares against loopId_; it is set under the lock before the first dispatch.
  loopId_ = std::this_thread::get_id();
  while (!quit_) {
    // Defers run first, and the events they freed are swept before the descriptor list is rebuilt.
    dispatchDefers();
    cleanup();

    // Rebuilt every pass: the eventfd at index 0, the timerfd at 1, then one entry per live io
    // event, with polled_ in the same order.
    pollfds_.clear();
    polled_.clear();
    pollfds_.push_back({wakeFd_, POLLIN, 0});
    pollfds_.push_back({timerFd_, POLLIN, 0});
    for (auto* e : io_) {
      if (e->dead) continue;
      pollfds_.push_back({e->fd, pollEvents(e->events), 0});
      polled_.push_back(e);
    }
    // Catches timers changed on the loop thread itself, since markTimeChanged re-arms the timerfd
    // only for outside callers.
    armTimer();
    // With a defer still enabled, ppoll gets a zero timeout so the loop comes straight back to run
    // it.
    const bool busy = deferPending();
    // polling_ is true only while the lock is released, so markChanged writes the eventfd only
    // when the loop may be asleep.
    polling_ = true;
    l.unlock();
    timespec zero{};
    const int n = ::ppoll(pollfds_.data(), pollfds_.size(), busy ? &zero : nullptr, nullptr);
    l.lock();
    polling_ = false;
    if (n < 0) {
      // A failed ppoll other than EINTR still falls through, so timers below still run by the
      // clock.
      if (errno == EINTR) continue;
      pollfds_.resize(2);
    }
    if (pollfds_[0].revents) {
      std::uint64_t v = 0;
      [[maybe_unused]] const auto r = ::read(wakeFd_, &v, sizeof v);
      // Cleared after the read so the next outside change writes the eventfd again.
      wakePending_ = false;
    }
    if (pollfds_[1].revents) {
      std::uint64_t v = 0;
      [[maybe_unused]] const auto r = ::read(timerFd_, &v, sizeof v);
      // The timerfd fired and is spent; -1 makes armTimer set it again even when the same due time
      // remains.
      armedUs_ = -1;
    }
    // Timers are checked against the clock on every pass, not only when the timerfd fired, so one
    // that fell due while the loop was busy still runs.
    dispatchTimes(static_cast<std::int64_t>(pa_rtclock_now()));
    // polled_ still matches pollfds_ because both were built in this pass under the lock.
    if (n > 0) dispatchIo();
    cleanup();
  }
}

// Runs on the caller's thread under the lock when a SendHere scope ends. While runningHere_ is
// set, markDeferChanged does not wake the loop for defers that will run here.
void PulseLoop::runDeferredHere() {
  runningHere_ = true;
  dispatchDefers();
  cleanup();
  runningHere_ = false;
  // Whatever is still queued goes from the loop.
  if (deferPending()) markChanged();
}

bool PulseLoop::deferPending() const {
  for (auto* e : defers_)
    if (e->enabled && !e->dead) return true;
  return false;
}

// Sets the timerfd to the first enabled timer (lock held, any thread).
void PulseLoop::armTimer() {
  std::int64_t first = -1;
  for (auto* e : times_)
    if (e->enabled && !e->dead && (first < 0 || e->dueUs < first)) first = e->dueUs;
  // Skips the system call when the timerfd already holds this time. With no enabled timer, first
  // stays -1 and the all-zero spec disarms it.
  if (first == armedUs_) return;
  itimerspec spec{};
  if (first >= 0) {
    // pa_rtclock_now() is CLOCK_MONOTONIC; 0 would disarm.
    const std::int64_t at = std::max<std::int64_t>(first, 1);
    spec.it_value.tv_sec = static_cast<time_t>(at / 1000000);
    spec.it_value.tv_nsec = static_cast<long>(at % 1000000) * 1000;
  }
  // armedUs_ changes only when the call succeeds, so a failed set is tried again on the next call.
  if (::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &spec, nullptr) == 0) armedUs_ = first;
}

void PulseLoop::dispatchDefers() {
  // Index loop: a callback may add events.
  for (std::size_t i = 0; i < defers_.size(); ++i) {
    auto* e = defers_[i];
    if (e->enabled && !e->dead) e->cb(&api_, e, e->userdata);
  }
}

void PulseLoop::dispatchTimes(std::int64_t nowUs) {
  for (std::size_t i = 0; i < times_.size(); ++i) {
    auto* e = times_[i];
    if (!e->enabled || e->dead || e->dueUs > nowUs) continue;
    // One shot: the callback restarts it if it wants more.
    e->enabled = false;
    // The callback may restart this event or free it; freeing only marks it dead, so the loop
    // index stays valid.
    e->cb(&api_, e, &e->when, e->userdata);
  }
}

void PulseLoop::dispatchIo() {
  for (std::size_t i = 0; i < polled_.size(); ++i) {
    auto* e = polled_[i];
    // Offset by 2 to skip the eventfd and timerfd entries.
    const short r = pollfds_[i + 2].revents;
    // An event freed by an earlier callback in this pass is skipped even though its descriptor was
    // polled.
    if (r == 0 || e->dead) continue;
    e->cb(&api_, e, e->fd, ioFlags(r), e->userdata);
  }
}

void PulseLoop::cleanup() {
  if (!dirty_) return;
  dirty_ = false;
  auto sweep = [this](auto& list) {
    // Destroy callbacks may free further events: take the dead ones out first.
    std::vector<std::remove_reference_t<decltype(list[0])>> gone;
    std::erase_if(list, [&](auto* e) {
      if (!e->dead) return false;
      gone.push_back(e);
      return true;
    });
    for (auto* e : gone) {
      if (e->destroy) e->destroy(&api_, e, e->userdata);
      delete e;
    }
  };
  sweep(io_);
  sweep(times_);
  sweep(defers_);
  // A destroy callback that freed more events set dirty_ again, and the recursion sweeps those
  // too.
  if (dirty_) cleanup();
}

pa_io_event* PulseLoop::ioNew(pa_mainloop_api* a, int fd, pa_io_event_flags_t events, pa_io_event_cb_t cb, void* userdata) {
  PulseLoop* m = of(a);
  // A new io event is polled from the next pass on; markChanged wakes a sleeping loop so it
  // rebuilds its descriptor list.
  auto* e = new pa_io_event{m, fd, events, cb, userdata, nullptr, false};
  m->io_.push_back(e);
  m->markChanged();
  return e;
}

void PulseLoop::ioEnable(pa_io_event* e, pa_io_event_flags_t events) {
  // Unchanged flags need no wake-up.
  if (e->events == events) return;
  e->events = events;
  e->loop->markChanged();
}

void PulseLoop::ioFree(pa_io_event* e) {
  e->dead = true;
  // The event stays in io_ until cleanup, and the wake-up makes the loop stop polling its
  // descriptor.
  e->loop->dirty_ = true;
  e->loop->markChanged();
}

void PulseLoop::ioSetDestroy(pa_io_event* e, pa_io_event_destroy_cb_t cb) { e->destroy = cb; }

pa_time_event* PulseLoop::timeNew(pa_mainloop_api* a, const timeval* tv, pa_time_event_cb_t cb, void* userdata) {
  PulseLoop* m = of(a);
  // Created disabled; timeRestart enables it when tv is non-null.
  auto* e = new pa_time_event{m, false, 0, {}, cb, userdata, nullptr, false};
  m->times_.push_back(e);
  timeRestart(e, tv);
  return e;
}

void PulseLoop::timeRestart(pa_time_event* e, const timeval* tv) {
  // A null tv disables the timer without freeing it.
  e->enabled = tv != nullptr;
  if (tv) {
    e->when = *tv;
    e->dueUs = dueFrom(tv);
  }
  // From another thread the timerfd is re-armed at once without waking the loop; on the loop
  // thread, run() re-arms it before its next poll.
  e->loop->markTimeChanged();
}

void PulseLoop::timeFree(pa_time_event* e) {
  e->dead = true;
  e->enabled = false;
  e->loop->dirty_ = true;
  e->loop->markTimeChanged();
}

void PulseLoop::timeSetDestroy(pa_time_event* e, pa_time_event_destroy_cb_t cb) { e->destroy = cb; }

pa_defer_event* PulseLoop::deferNew(pa_mainloop_api* a, pa_defer_event_cb_t cb, void* userdata) {
  PulseLoop* m = of(a);
  // Defer events start enabled, so they run on the next dispatchDefers.
  auto* e = new pa_defer_event{m, true, cb, userdata, nullptr, false};
  m->defers_.push_back(e);
  m->markDeferChanged();
  return e;
}

void PulseLoop::deferEnable(pa_defer_event* e, int b) {
  const bool on = b != 0;
  if (e->enabled == on) return;
  e->enabled = on;
  // Only enabling needs a wake-up; a disabled defer is just skipped.
  if (on) e->loop->markDeferChanged();
}

void PulseLoop::deferFree(pa_defer_event* e) {
  e->dead = true;
  e->enabled = false;
  // No wake-up: a freed defer needs no work, and its cleanup waits for the loop's next pass.
  e->loop->dirty_ = true;
}

void PulseLoop::deferSetDestroy(pa_defer_event* e, pa_defer_event_destroy_cb_t cb) { e->destroy = cb; }

void PulseLoop::quit(pa_mainloop_api* a, int) {
  PulseLoop* m = of(a);
  // run() ends after the current pass; markChanged wakes it if it is polling.
  m->quit_ = true;
  m->markChanged();
}

}  // namespace orbi::pulse
