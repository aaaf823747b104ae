// A worker that cannot go on (its output cannot be written: a full disk, a
// file size limit) ends the run for everyone and leaves the reason for the
// window, which stops the run and shows it.
#pragma once

#include <string>
#include <string_view>

#include "common/store/settings.h"

namespace orbi {

// WorkerError = "<program>: <reason>" and Mode = "OFF" in one transaction,
// so a reader that sees the run ended also sees why. True when stored.
inline bool endRunWithWorkerError(SharedSettings& store, std::string_view program, std::string_view reason) {
  const std::string text = std::string(program) + ": " + std::string(reason);
  return store.writeMany({{keys::WorkerError, text}, {keys::Mode, proto::kOff}});
}

}  // namespace orbi
