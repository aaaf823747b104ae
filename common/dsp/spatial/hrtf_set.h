// A SimpleFreeFieldHRIR set from a SOFA file (libmysofa), prepared once for
// moving sources: every measurement's onset estimated per ear, its impulse
// responses made minimum-phase and cut to kHrtfTaps, the onsets kept apart
// as the ears' delays. Directions as in SOFA: azimuth in degrees counter-
// clockwise from ahead (90 = left), elevation in degrees up.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orbi::spatial {

inline constexpr std::size_t kHrtfTaps = 64;

// One direction's filters: ear 0 left, ear 1 right; delays in samples.
struct HrtfFilter {
  std::array<std::array<float, kHrtfTaps>, 2> taps{};
  std::array<float, 2> delay{};
};

class HrtfSet {
 public:
  // Debian's libmysofa data (MIT KEMAR normal pinna).
  static constexpr const char* kDefaultPath = "/usr/share/libmysofa/default.sofa";

  // Loads and prepares `path` for `rate`; null and a one-line `error` when
  // the file is missing, unreadable or not a usable HRIR set.
  static std::unique_ptr<HrtfSet> load(const std::string& path, int rate, std::string& error);

  // The filters between the nearest measured directions (linear in azimuth
  // within the measured elevation rings, then in elevation). No allocation.
  void lookup(double azimuthDeg, double elevationDeg, HrtfFilter& out) const;

  int rate() const { return rate_; }
  std::size_t measurements() const { return dirs_.size(); }
  // The measurement nearest a direction, and its impulse response as loaded
  // (full length, onset included) for comparisons.
  std::size_t nearest(double azimuthDeg, double elevationDeg) const;
  const float* fullResponse(std::size_t m, int ear) const { return full_.data() + (m * 2 + ear) * fullLength_; }
  std::size_t fullLength() const { return fullLength_; }

 private:
  struct Dir {
    float x, y, z;
  };
  struct Ring {
    double elevation;
    std::vector<std::pair<double, std::size_t>> points;  // azimuth 0..360, measurement
  };
  HrtfSet() = default;
  void buildRings();
  static void bracket(const Ring& ring, double az, std::size_t& a, std::size_t& b, double& t);
  void prepare(std::size_t m, const float* left, const float* right, float scale);

  int rate_ = 0;
  std::vector<Dir> dirs_;
  std::vector<Ring> rings_;  // by elevation
  std::vector<HrtfFilter> filters_;
  std::vector<float> full_;
  std::size_t fullLength_ = 0;
};

// Minimum-phase version of h (its magnitude response, no delay), its first
// out.size() taps. Exposed for tests.
void minimumPhase(const float* h, std::size_t n, std::vector<float>& out);
// Where h first reaches a tenth (-20 dB) of its peak, in samples, refined
// between the two samples around the crossing.
double onsetOf(const float* h, std::size_t n);


}  // namespace orbi::spatial
