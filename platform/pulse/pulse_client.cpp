/*
 * Connects a libpulse context on a PulseLoop thread and turns the server's asynchronous answers
 * into bounded waits. The callbacks registered here (context state, operation state and the
 * deadline timer) only signal the loop's condition. waitFor re-checks its predicate after each
 * signal and arms a one-shot timer at the deadline, so a silent server still wakes the waiter.
 * connect() stores its outcome in error_, which detail() and why() turn into text. close() stops
 * the loop thread before freeing the timer and context, so no callback can run against freed
 * state.
 */
#include "platform/pulse/pulse_client.h"

namespace orbi::pulse {

// The deadline is on libpulse's monotonic clock: ms = 250 gives now plus 250000 microseconds.
pa_usec_t deadlineAfterMs(int ms) { return pa_rtclock_now() + static_cast<pa_usec_t>(ms) * 1000; }

void Client::onContextState(pa_context* c, void* self) {
  auto* client = static_cast<Client*>(self);
  const auto st = pa_context_get_state(c);
  // wasReady_ makes the lost handler fire only for a context that reached READY; a failure during
  // connect() is reported by connect() itself.
  if (st == PA_CONTEXT_READY) client->wasReady_ = true;
  if ((st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) && client->wasReady_ && client->onLost_) {
    client->onLost_(client->lostUser_);
    client->onLost_ = nullptr;  // once
  }
  // Signalled on every state change so the wait in connect() re-checks its predicate.
  client->loop_.signal();
}

// Fires when a wait's deadline passes; the signal wakes waitFor, which then sees pa_rtclock_now()
// >= deadline and stops waiting.
void Client::onDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  static_cast<Client*>(self)->loop_.signal();
}

ConnectError Client::connect(const char* appName, pa_usec_t deadline) {
  if (!loop_.valid()) return error_ = ConnectError::kNoMemory;
  ctx_ = pa_context_new(loop_.api(), appName);
  if (!ctx_) return error_ = ConnectError::kNoMemory;
  pa_context_set_state_callback(ctx_, onContextState, this);
  // No address: libpulse chooses the server (PULSE_SERVER first).
  if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return error_ = ConnectError::kRefused;
  // The thread starts only after the connect request is queued; from here on, libpulse calls on
  // this thread need the loop's lock.
  if (!loop_.start()) return error_ = ConnectError::kNoThread;
  LoopLock lock(loop_);
  const bool inTime = waitFor(
      [&] {
        const auto st = pa_context_get_state(ctx_);
        // Stops on READY or on any failed or terminated state; the two are told apart after the
        // wait.
        return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
      },
      deadline);
  if (!inTime) return error_ = ConnectError::kNoAnswer;
  if (pa_context_get_state(ctx_) != PA_CONTEXT_READY) return error_ = ConnectError::kRefused;
  return error_ = ConnectError::kNone;
}

void Client::close() {
  // Joining the loop thread first means no callback can run while the timer and context below are
  // freed.
  loop_.stop();
  if (ctx_) {
    if (deadlineTimer_) loop_.api()->time_free(deadlineTimer_);
    deadlineTimer_ = nullptr;
    // Clearing the state callback keeps the disconnect from reaching onContextState and, through
    // it, the lost handler.
    pa_context_set_state_callback(ctx_, nullptr, nullptr);
    pa_context_disconnect(ctx_);
    pa_context_unref(ctx_);
    ctx_ = nullptr;
  }
  // Reset so a later connect() does not treat its context as one that was ready before.
  wasReady_ = false;
}

std::string Client::serverError() const { return ctx_ ? pa_strerror(pa_context_errno(ctx_)) : "no context"; }

std::string Client::detail() const {
  switch (error_) {
    case ConnectError::kNone:
      return {};
    case ConnectError::kNoMemory:
      return "out of memory";
    case ConnectError::kNoThread:
      return "cannot start the sound server's thread";
    case ConnectError::kRefused:
      return serverError();
    case ConnectError::kNoAnswer:
      return "the sound server did not answer";
  }
  return {};
}

std::string Client::why() const {
  if (error_ == ConnectError::kRefused) return "cannot reach the sound server: " + serverError();
  return detail();
}

bool Client::armDeadline(pa_usec_t deadline) {
  if (deadlineTimer_) {
    // Restarting the existing timer avoids making a new time event on every pass of waitFor.
    pa_context_rttime_restart(ctx_, deadlineTimer_, deadline);
    return true;
  }
  // Without a context no timer can be made, and waitFor then counts the wait as timed out.
  deadlineTimer_ = ctx_ ? pa_context_rttime_new(ctx_, deadline, onDeadline, this) : nullptr;
  return deadlineTimer_ != nullptr;
}

void Client::disarmDeadline() {
  if (!deadlineTimer_) return;
  loop_.api()->time_free(deadlineTimer_);
  deadlineTimer_ = nullptr;
}

bool Client::waitOperation(pa_operation* op, pa_usec_t deadline) {
  if (!op) return false;
  // The lambda captures nothing, so it converts to the plain function pointer libpulse takes.
  const auto signal = [](pa_operation*, void* self) { static_cast<Client*>(self)->loop_.signal(); };
  pa_operation_set_state_callback(op, signal, this);
  waitFor([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, deadline);
  // Cleared before the unref, so this callback, which holds this client, cannot run after the
  // method returns.
  pa_operation_set_state_callback(op, nullptr, nullptr);
  // A late answer must not reach what the caller handed its callback.
  if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
  const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_unref(op);
  return done;
}

StreamWait Client::waitStreamReady(pa_stream* s, pa_usec_t deadline) {
  const bool inTime = waitFor(
      [&] {
        const auto st = pa_stream_get_state(s);
        return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
      },
      deadline);
  if (!inTime) return StreamWait::kNoAnswer;
  // A stream that stopped without reaching READY, whether failed or terminated, counts as kFailed.
  return pa_stream_get_state(s) == PA_STREAM_READY ? StreamWait::kReady : StreamWait::kFailed;
}

void releaseStream(pa_stream** s) {
  if (!*s) return;
  pa_stream_set_state_callback(*s, nullptr, nullptr);
  pa_stream_set_write_callback(*s, nullptr, nullptr);
  pa_stream_set_read_callback(*s, nullptr, nullptr);
  pa_stream_set_underflow_callback(*s, nullptr, nullptr);
  // Only a stream still in a good state is disconnected; a failed or terminated one is only
  // unreffed.
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(*s))) pa_stream_disconnect(*s);
  pa_stream_unref(*s);
  *s = nullptr;
}

}  // namespace orbi::pulse
