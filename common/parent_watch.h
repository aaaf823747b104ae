// Workers end with the program that started them. A window killed by a
// signal or a logout must not leave the microphone recording and the
// exchange files growing until the next start.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace orbi {

namespace detail {
inline pid_t& watchedParent() {
  static pid_t parent = 0;
  return parent;
}
}  // namespace detail

// Call first thing in a worker's main: the kernel sends SIGTERM when the
// parent goes. A parent that went before the request was armed is caught by
// the second look.
inline void endWithParent() {
  detail::watchedParent() = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != detail::watchedParent()) ::raise(SIGTERM);
}

// True once the parent seen by endWithParent() is gone (the worker was
// handed to another reaper). Cheap enough to ask beside every Mode read.
inline bool parentGone() {
  const pid_t parent = detail::watchedParent();
  return parent != 0 && ::getppid() != parent;
}

}  // namespace orbi
