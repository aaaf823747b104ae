// Commands the window could not write (another client holds the store's
// write lock) are written again in the background until they land, on a
// thread of their own with a connection of their own, so the window never
// waits for them. While any waits, later commands queue behind them: the
// store ends in the order the window wrote, the latest value of each key.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/store/keys.h"

namespace orbi {

class StoreRetry {
 public:
  // The store's file (SharedSettings::path()).
  explicit StoreRetry(std::string storePath) : path_(std::move(storePath)) {}
  // Stops the thread (within one attempt); what has not landed is dropped.
  ~StoreRetry();
  StoreRetry(const StoreRetry&) = delete;
  StoreRetry& operator=(const StoreRetry&) = delete;

  // Commands wait to be written.
  bool waiting() const;
  // Queues key = value (replacing a queued value of the same key).
  void add(StoreKey key, std::string value);

 private:
  void loop();

  std::string path_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::vector<std::pair<StoreKey, std::string>> pending_;
  bool quit_ = false;
  std::thread thread_;  // started with the first command that waits
};

}  // namespace orbi
