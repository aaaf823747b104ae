// SharedSettings: the per-user store of text values addressed by
// application, section and key, shared by the four programs.
//
// Backed by one SQLite database file (WAL mode) at
// $ORBISONIC_SETTINGS, else $XDG_CONFIG_HOME/orbisonic/settings.sqlite3,
// else ~/.config/orbisonic/settings.sqlite3, table
// settings(app, section, key, value). That file and table are the interface:
// any SQLite client may write them, and every read here goes to the database,
// so a running program sees each committed write whoever made it.
// One connection per object with its statements prepared once; calls are
// serialised by a mutex, so any thread may call, but none of this belongs on
// a real-time audio thread.
//
// Every read and write waits at most kLockWaitMs in total for another
// client's lock. A read that cannot be done gives the default, a write that
// cannot be done is dropped (false); either is reported through report()
// with the reason, once: later failures stay quiet, and wait only briefly,
// until a call succeeds again. A missing key, or a store that cannot be
// opened, gives the default without a report. A numeric text that does not
// parse reads as the default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/rounding.h"

namespace orbi {

class SharedSettings {
 public:
  // Longest wait for another client's lock per call, in milliseconds.
  static constexpr int kLockWaitMs = 2000;
  // Most keys one readKeys call takes.
  static constexpr std::size_t kMaxKeysPerRead = 8;

  struct KeyDefault {
    std::string_view key;
    std::string_view def;
  };

  // The process-wide store at the default path (see above).
  static SharedSettings& instance();
  // The path instance() uses.
  static std::string defaultPath();

  // Opens (creating if needed) a store at path. Prefer instance(); this is
  // for tools and tests that need a second connection.
  explicit SharedSettings(std::string path);
  ~SharedSettings();
  SharedSettings(const SharedSettings&) = delete;
  SharedSettings& operator=(const SharedSettings&) = delete;

  // False when the database could not be opened; reads then give defaults
  // and writes are dropped (with the reason in lastError()).
  bool isOpen() const;
  std::string lastError() const;
  const std::string& path() const { return path_; }

  std::string read(std::string_view app, std::string_view section, std::string_view key,
                   std::string_view def) const;
  // Integer default, turned into its decimal text.
  std::string read(std::string_view app, std::string_view section, std::string_view key,
                   int def) const;
  // Integer key: a fractional text rounds to nearest, halves to even.
  std::int32_t readInt(std::string_view app, std::string_view section, std::string_view key,
                       std::int32_t def) const;
  double readReal(std::string_view app, std::string_view section, std::string_view key,
                  double def) const;
  // Several keys of one section in one statement: one committed state, one
  // lock round. values[i] gets the text of keys[i] or its default; values is
  // resized to keys.size() and its strings reused. Up to kMaxKeysPerRead
  // keys share a statement; more take one statement per that many.
  void readKeys(std::string_view app, std::string_view section, std::initializer_list<KeyDefault> keys,
                std::vector<std::string>& values) const;

  // True when the value was stored.
  bool write(std::string_view app, std::string_view section, std::string_view key,
             std::string_view value);
  bool writeInt(std::string_view app, std::string_view section, std::string_view key,
                std::int64_t value);
  bool writeReal(std::string_view app, std::string_view section, std::string_view key,
                 double value);
  // Single-precision text (the window geometry keys).
  bool writeFloat(std::string_view app, std::string_view section, std::string_view key,
                  float value);

 private:
  struct Impl;
  std::string path_;
  std::unique_ptr<Impl> impl_;
};

// Shortest text that reads back to the same value, always with '.'
// ("1", "0.75", "1.5", "-8000").
std::string formatReal(double value);
std::string formatFloat(float value);
// Strict parse of a whole text as a real (leading/trailing blanks allowed,
// nothing else). Locale-independent.
std::optional<double> parseReal(std::string_view text);

}  // namespace orbi
