// The store's change detector: SQLite's WAL-index header, read through the
// connection's own shared-memory mapping. Internal to common/store.
//
// A read transaction costs a few system calls (a lock on the WAL index and
// its release, page reads after another client's commit): microseconds. The
// WAL-index header in SQLite's shared memory changes with every commit of
// every client (frame count, checksums, salts on a WAL restart), so values
// read while it stood as it stands now are still current. The watch reads
// it through the connection's own mapping: same file whatever the path
// spelling, and no writer of ours or theirs has anything extra to do.
#pragma once

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace orbi {

class WalIndexWatch {
 public:
  using Header = std::array<std::uint32_t, 12>;  // 48 bytes, one copy

  // Call once the database is in WAL mode and has been read.
  void attach(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
      return;
    void volatile* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, kRegionBytes, 0, &region) == SQLITE_OK && region)
      shm_ = static_cast<const volatile std::uint32_t*>(region);
  }
  bool ok() const { return shm_ != nullptr; }

  // The header now, or nullopt while a commit is rewriting it (a writer
  // writes the second copy first, so the copies differ until it is done).
  std::optional<Header> current() const {
    Header first, second;
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = shm_[i];
    std::atomic_thread_fence(std::memory_order_acquire);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = shm_[first.size() + i];
    if (first != second) return std::nullopt;
    return first;
  }

 private:
  static constexpr int kRegionBytes = 32768;  // SQLite's WAL-index region size
  const volatile std::uint32_t* shm_ = nullptr;
};

}  // namespace orbi
