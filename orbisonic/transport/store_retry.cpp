#include "orbisonic/transport/store_retry.h"

#include <algorithm>
#include <chrono>

#include "common/store/settings.h"
#include "orbisonic/transport/transport.h"

namespace orbi {
namespace {
// Between two attempts; each attempt itself waits up to the store's own
// lock wait, so a released lock is seen within about this long.
constexpr std::chrono::milliseconds kRetryPause{100};

bool sameKey(StoreKey a, StoreKey b) { return a.app == b.app && a.section == b.section && a.key == b.key; }
}  // namespace

StoreRetry::~StoreRetry() {
  {
    std::lock_guard lock(mu_);
    quit_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool StoreRetry::waiting() const {
  std::lock_guard lock(mu_);
  return !pending_.empty();
}

void StoreRetry::add(StoreKey key, std::string value) {
  {
    std::lock_guard lock(mu_);
    // The newest value goes last: commands keep their order.
    std::erase_if(pending_, [key](const auto& p) { return sameKey(p.first, key); });
    pending_.emplace_back(key, std::move(value));
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  }
  wake_.notify_all();
}

void StoreRetry::loop() {
  // Quiet: the window said once that the store is locked.
  SharedSettings store(path_);
  store.setQuiet(true);
  std::unique_lock lock(mu_);
  while (!quit_) {
    if (pending_.empty()) {
      wake_.wait(lock, [this] { return quit_ || !pending_.empty(); });
      continue;
    }
    const auto batch = pending_;
    lock.unlock();
    std::vector<std::pair<StoreKey, std::string_view>> rows;
    for (const auto& [k, v] : batch) rows.emplace_back(k, v);
    const bool landed = store.writeRows(rows);
    lock.lock();
    if (landed) {
      // What was queued meanwhile (a newer value of a key) stays.
      std::erase_if(pending_, [&batch](const auto& p) {
        return std::ranges::any_of(batch, [&p](const auto& b) { return sameKey(b.first, p.first) && b.second == p.second; });
      });
    } else {
      wake_.wait_for(lock, kRetryPause, [this] { return quit_; });
    }
  }
}

void Transport::writeOrRetry(StoreKey key, std::string_view value) {
  if (!retry_) retry_ = std::make_unique<StoreRetry>(store_.path());
  if (!retry_->waiting() && store_.write(key, value)) return;
  retry_->add(key, std::string(value));
}

}  // namespace orbi
