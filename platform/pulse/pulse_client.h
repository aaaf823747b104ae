// The one way platform/ talks to the sound server (libpulse; PulseAudio or
// PipeWire's pulse server): a context on a PulseLoop thread, connected with
// the application's name, a bounded wait for what the server answers, and
// the teardown of streams and the connection. The sound device, the CD line
// and the mixer all use it.
//
// Server: pa_context_connect with no address and no autospawn, so libpulse
// picks the server as always (PULSE_SERVER first, then its client.conf and
// the user's runtime socket).
//
// Threads and locks: connect(), close() and the destructor run on the
// owner's thread without the loop's lock. Everything else that calls into
// libpulse holds the lock (LoopLock); callbacks run on the loop's thread
// with the lock held and must not wait.
//
// Blocking: connect() waits for the server until its deadline; waitFor()
// and waitOperation() wait until theirs (a timer at the deadline wakes
// them, so a silent server cannot hold a caller longer). Nothing here is
// for the audio path: it allocates (connect) and sleeps (the waits).
#pragma once

#include <pulse/pulseaudio.h>

#include <string>

#include "platform/pulse/pulse_loop.h"

namespace orbi::pulse {

// Holds the loop's lock for a scope.
class LoopLock {
 public:
  explicit LoopLock(PulseLoop& loop) : loop_(loop) { loop_.lock(); }
  ~LoopLock() { loop_.unlock(); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  PulseLoop& loop_;
};

// pa_rtclock_now() `ms` milliseconds from now.
pa_usec_t deadlineAfterMs(int ms);

enum class ConnectError {
  kNone,
  kNoMemory,  // the loop or the context could not be made
  kNoThread,  // the loop's thread could not be started
  kRefused,   // the server refused or failed (detail(): libpulse's reason)
  kNoAnswer,  // the server did not become ready before the deadline
};

enum class StreamWait { kReady, kFailed, kNoAnswer };

class Client {
 public:
  Client() = default;
  ~Client() { close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Called on the loop's thread (lock held) once, when a context that was
  // ready fails or ends. Set before connect().
  void setLostHandler(void (*onLost)(void* user), void* user) {
    onLost_ = onLost;
    lostUser_ = user;
  }

  // Owner thread, lock not held: makes the context named `appName`, starts
  // the loop thread and waits until the context is ready or `deadline`.
  // On failure the client stays unusable until close().
  ConnectError connect(const char* appName, pa_usec_t deadline);
  // Owner thread, lock not held: stops the loop thread (callbacks have
  // ended when it returns), then disconnects and frees the context. Streams
  // must have been released before.
  void close();

  PulseLoop& loop() { return loop_; }
  pa_context* context() const { return ctx_; }
  bool ready() const { return ctx_ && pa_context_get_state(ctx_) == PA_CONTEXT_READY; }
  ConnectError error() const { return error_; }
  // libpulse's reason for the last failure ("Connection refused").
  std::string serverError() const;
  // Why connect() failed, in libpulse's words or "the sound server did not
  // answer"; empty when it did not.
  std::string detail() const;
  // The same as a sentence of its own ("cannot reach the sound server:
  // Connection refused").
  std::string why() const;

  // Lock held: sleeps until done() or `deadline`; false when the deadline
  // passed first. done() is looked at after every callback that signals the
  // loop (state changes of the context, operations waited for here, and
  // whatever the caller's callbacks signal).
  template <class Pred>
  bool waitFor(Pred done, pa_usec_t deadline);
  // Lock held: waits until `op` finishes or `deadline`, cancels it when
  // late (its callback then never runs) and unrefs it. True when it
  // finished (PA_OPERATION_DONE); a null `op` is false.
  bool waitOperation(pa_operation* op, pa_usec_t deadline);
  // Lock held: waits until `s` is ready or has failed, or `deadline`. The
  // stream's state callback must signal the loop.
  StreamWait waitStreamReady(pa_stream* s, pa_usec_t deadline);

 private:
  bool armDeadline(pa_usec_t deadline);
  void disarmDeadline();
  static void onContextState(pa_context* c, void* self);
  static void onDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);

  PulseLoop loop_;
  pa_context* ctx_ = nullptr;
  pa_time_event* deadlineTimer_ = nullptr;
  ConnectError error_ = ConnectError::kNone;
  bool wasReady_ = false;
  void (*onLost_)(void*) = nullptr;
  void* lostUser_ = nullptr;
};

template <class Pred>
bool Client::waitFor(Pred done, pa_usec_t deadline) {
  bool inTime = true;
  while (!done()) {
    if (pa_rtclock_now() >= deadline || !armDeadline(deadline)) {
      inTime = false;
      break;
    }
    loop_.wait();
  }
  disarmDeadline();
  return inTime;
}

// Lock held: clears the stream's callbacks (none runs after), disconnects
// it when it is still connected and unrefs it; `*s` becomes null.
void releaseStream(pa_stream** s);

}  // namespace orbi::pulse
