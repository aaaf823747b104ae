/*
 * Loads a SOFA impulse-response set through libmysofa, checks it and resamples it to the stream's
 * rate. Each measurement then becomes a minimum-phase filter of kHrtfTaps taps with a fade at its
 * end, plus an onset delay per ear. The loader scales every filter so the frontal pair averages
 * unit energy per ear and shifts all delays so the earliest one is zero. It also groups the
 * directions into elevation rings sorted by azimuth. `lookup` depends on those sorted rings to
 * blend the four surrounding measurements bilinearly.
 */
#include "common/dsp/spatial/hrtf_set.h"

#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace orbi::spatial {

namespace {

using Cplx = std::complex<double>;

// In place, radix 2; tw holds e^(-2 pi i k / n) for k < n / 2. Each stage
// takes one twiddle at a time across all its groups, on plain doubles.
void fft(std::vector<Cplx>& v, const std::vector<Cplx>& tw, bool inverse) {
  const std::size_t n = v.size();
  // Bit-reversal permutation: j is kept as i with its bits reversed, by a reversed increment (n =
  // 8: i = 1 gives j = 4, i = 3 gives j = 6); each pair is swapped once, when i < j.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(v[i], v[j]);
  }
  // Relies on the standard layout guarantee that an array of complex<double> can be read as
  // interleaved real and imaginary doubles.
  double* a = reinterpret_cast<double*>(v.data());  // complex<double> is two doubles
  for (std::size_t len = 2; len <= n; len <<= 1) {
    // stride picks the twiddle e^(-2 pi i j / len) out of the n / 2 table: for n = 8 and len = 4,
    // j = 1 reads tw[2].
    const std::size_t half = len / 2, stride = n / len;
    for (std::size_t j = 0; j < half; ++j) {
      // The inverse transform uses the conjugate twiddle.
      const double wr = tw[j * stride].real(), wi = inverse ? -tw[j * stride].imag() : tw[j * stride].imag();
      for (std::size_t i = j; i < n; i += len) {
        double* u = a + 2 * i;
        double* x = a + 2 * (i + half);
        const double vr = x[0] * wr - x[1] * wi, vi = x[0] * wi + x[1] * wr;
        x[0] = u[0] - vr;
        x[1] = u[1] - vi;
        u[0] += vr;
        u[1] += vi;
      }
    }
  }
  if (inverse) {
    // Only the inverse is scaled by 1 / n, so a forward then inverse pass returns the input.
    const double scale = 1.0 / static_cast<double>(n);
    for (std::size_t i = 0; i < 2 * n; ++i) a[i] *= scale;
  }
}

struct SofaFree {
  void operator()(MYSOFA_HRTF* h) const { mysofa_free(h); }
};

}  // namespace

void minimumPhase(const float* h, std::size_t n, std::vector<float>& out) {
  std::size_t size = 1;
  while (size < 4 * n) size <<= 1;  // room against the cepstrum's aliasing
  // One twiddle table per thread, rebuilt only when the transform length changes.
  thread_local std::vector<Cplx> tw;
  if (tw.size() != size / 2) {
    tw.resize(size / 2);
    for (std::size_t k = 0; k < size / 2; ++k) tw[k] = std::polar(1.0, -2 * std::numbers::pi * double(k) / double(size));
  }
  std::vector<Cplx> a(size);
  for (std::size_t i = 0; i < n; ++i) a[i] = h[i];
  fft(a, tw, false);
  // log |X|, computed from the squared norm; the 1e-18 floor keeps a zero bin finite, at about
  // -20.7.
  for (auto& x : a) x = 0.5 * std::log(std::max(std::norm(x), 1e-18));
  fft(a, tw, true);
  // Fold the real cepstrum onto its causal half.
  for (std::size_t i = 1; i < size / 2; ++i) {
    // Positive quefrencies are doubled and negative ones cleared, while bins 0 and size / 2 keep
    // their real parts. Exponentiating the spectrum of this and inverting then gives a causal
    // response with the same magnitude.
    a[i] = 2.0 * a[i].real();
    a[size - i] = 0;
  }
  a[0] = a[0].real();
  a[size / 2] = a[size / 2].real();
  fft(a, tw, false);
  for (auto& x : a) x = std::exp(x);
  fft(a, tw, true);
  // Only out.size() samples are taken; the caller sets that length, and prepare passes kHrtfTaps.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(a[i].real());
}

// Onset at the first sample reaching a tenth of the peak, interpolated linearly from the sample
// before: level 0.1 with h[4] = 0.04 and h[5] = 0.16 gives 4 + 0.06 / 0.12 = 4.5. An all-zero
// response gives 0.
double onsetOf(const float* h, std::size_t n) {
  float peak = 0;
  for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(h[i]));
  const float level = peak * 0.1f;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::abs(h[i]) < level) continue;
    if (i == 0) return 0;
    const double before = std::abs(h[i - 1]);
    return static_cast<double>(i - 1) + (level - before) / (std::abs(h[i]) - before);
  }
  return 0;
}

std::unique_ptr<HrtfSet> HrtfSet::load(const std::string& path, int rate, std::string& error) {
  int err = 0;
  std::unique_ptr<MYSOFA_HRTF, SofaFree> sofa(mysofa_load(path.c_str(), &err));
  // Both a null handle and a nonzero error code count as failure.
  if (!sofa || err != MYSOFA_OK) {
    error = "cannot read the HRTF file " + path + " (libmysofa error " + std::to_string(err) + ")";
    return nullptr;
  }
  // The set must have exactly two receivers, at least 16 samples per response and at least 3
  // measurements.
  if ((err = mysofa_check(sofa.get())) != MYSOFA_OK || sofa->R != 2 || sofa->N < 16 || sofa->M < 3) {
    error = "the HRTF file " + path + " is not a usable SimpleFreeFieldHRIR set (libmysofa error " +
            std::to_string(err) + ")";
    return nullptr;
  }
  // Resamples only when the file's rate is more than 0.5 Hz away from the stream's rate.
  if (std::abs(sofa->DataSamplingRate.values[0] - static_cast<float>(rate)) > 0.5f &&
      mysofa_resample(sofa.get(), static_cast<float>(rate)) != MYSOFA_OK) {
    error = "cannot resample the HRTF file " + path + " to " + std::to_string(rate) + " Hz";
    return nullptr;
  }
  // SourcePosition is turned into x, y, z here, which the normalisation below reads.
  mysofa_tocartesian(sofa.get());
  std::unique_ptr<HrtfSet> set(new HrtfSet);
  set->rate_ = rate;
  const std::size_t m = sofa->M, n = sofa->N;
  set->fullLength_ = n;
  // full_ is laid out by measurement, then ear, then sample, so sample k of ear e of measurement i
  // sits at (i * 2 + e) * n + k.
  set->full_.assign(sofa->DataIR.values, sofa->DataIR.values + m * 2 * n);
  // Receiver 0 sits on +y (left) in SOFA's frame; swap when a file has them the other way.
  const bool swapped = sofa->ReceiverPosition.elements >= 6 && sofa->ReceiverPosition.values[1] < 0;
  // Exchanges each measurement's two ear blocks, so that index 0 is the left ear from here on.
  if (swapped)
    for (std::size_t i = 0; i < m; ++i)
      std::swap_ranges(set->full_.begin() + (i * 2) * n, set->full_.begin() + (i * 2 + 1) * n,
                       set->full_.begin() + (i * 2 + 1) * n);
  set->dirs_.resize(m);
  for (std::size_t i = 0; i < m; ++i) {
    const float* p = sofa->SourcePosition.values + i * 3;
    // The floor keeps a source at the origin from dividing by zero.
    const float r = std::max(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1e-6f);
    set->dirs_[i] = {p[0] / r, p[1] / r, p[2] / r};
  }
  // Ahead at unit energy per ear on average.
  const std::size_t front = set->nearest(0, 0);
  double energy = 0;
  for (std::size_t k = 0; k < 2 * n; ++k) energy += std::pow(set->full_[front * 2 * n + k], 2);
  // Energy is measured on the full frontal pair; the scale makes it 2, for example 8 gives scale
  // 0.5 and 8 * 0.25 = 2. The same scale is then applied to every truncated minimum-phase filter.
  const auto scale = static_cast<float>(energy > 0 ? std::sqrt(2 / energy) : 1.0);
  set->filters_.resize(m);
  for (std::size_t i = 0; i < m; ++i) set->prepare(i, set->fullResponse(i, 0), set->fullResponse(i, 1), scale);
  // The earliest onset becomes zero delay.
  float first = 1e9f;
  // Subtracting the smallest onset of all ears and measurements leaves every delay at zero or
  // above.
  for (const auto& f : set->filters_) first = std::min({first, f.delay[0], f.delay[1]});
  for (auto& f : set->filters_)
    for (auto& d : f.delay) d -= first;
  set->buildRings();
  return set;
}

void HrtfSet::prepare(std::size_t m, const float* left, const float* right, float scale) {
  std::vector<float> mp(kHrtfTaps);
  const float* ears[2] = {left, right};
  for (int e = 0; e < 2; ++e) {
    minimumPhase(ears[e], fullLength_, mp);
    // A short fade instead of a hard cut.
    constexpr std::size_t kFade = 16;
    for (std::size_t k = 0; k < kHrtfTaps; ++k) {
      float w = 1;
      // Raised-cosine fade over the last 16 taps, from about 0.99 at the first faded tap down to
      // exactly 0 at the last one.
      if (k >= kHrtfTaps - kFade)
        w = 0.5f + 0.5f * std::cos(std::numbers::pi_v<float> * float(k - (kHrtfTaps - kFade) + 1) / float(kFade));
      filters_[m].taps[e][k] = mp[k] * w * scale;
    }
    // The delay comes from the original response's onset, in samples at the set's rate, because
    // the minimum-phase filter has lost that lead.
    filters_[m].delay[e] = static_cast<float>(onsetOf(ears[e], fullLength_));
  }
}

// Turns the direction into a unit vector (x ahead, y left, z up) and keeps the measurement with
// the largest dot product, which is the smallest angle. On a tie the first one is kept.
std::size_t HrtfSet::nearest(double azimuthDeg, double elevationDeg) const {
  const double az = azimuthDeg * std::numbers::pi / 180, el = elevationDeg * std::numbers::pi / 180;
  const double x = std::cos(el) * std::cos(az), y = std::cos(el) * std::sin(az), z = std::sin(el);
  std::size_t best = 0;
  double bestDot = -2;
  for (std::size_t i = 0; i < dirs_.size(); ++i) {
    const double d = x * dirs_[i].x + y * dirs_[i].y + z * dirs_[i].z;
    if (d > bestDot) bestDot = d, best = i;
  }
  return best;
}

void HrtfSet::buildRings() {
  for (std::size_t i = 0; i < dirs_.size(); ++i) {
    const Dir& d = dirs_[i];
    // Elevation comes from z, clamped so asin stays defined; azimuth is mapped into 0 to 360.
    const double el = std::asin(std::clamp(double(d.z), -1.0, 1.0)) * 180 / std::numbers::pi;
    double az = std::atan2(d.y, d.x) * 180 / std::numbers::pi;
    if (az < 0) az += 360;
    // Measurements within 0.01 degree of an existing ring's elevation join that ring, which keeps
    // the elevation of its first member.
    auto ring = std::find_if(rings_.begin(), rings_.end(), [&](const Ring& r) { return std::abs(r.elevation - el) < 0.01; });
    if (ring == rings_.end()) ring = rings_.insert(rings_.end(), Ring{el, {}});
    ring->points.push_back({az, i});
  }
  std::sort(rings_.begin(), rings_.end(), [](const Ring& a, const Ring& b) { return a.elevation < b.elevation; });
  // The points are sorted by azimuth, then by index, which the upper_bound in bracket needs.
  for (auto& r : rings_) std::sort(r.points.begin(), r.points.end());
}

// The two measurements of a ring around an azimuth and the second's weight.
void HrtfSet::bracket(const Ring& ring, double az, std::size_t& a, std::size_t& b, double& t) {
  const auto& p = ring.points;
  // With SIZE_MAX, this finds the first point whose azimuth is strictly above az. The neighbours
  // wrap around 360 past either end of the ring.
  const auto hi = std::upper_bound(p.begin(), p.end(), std::pair<double, std::size_t>{az, SIZE_MAX});
  const auto& after = hi == p.end() ? p.front() : *hi;
  const auto& before = hi == p.begin() ? p.back() : *(hi - 1);
  a = before.second;
  b = after.second;
  double span = after.first - before.first, into = az - before.first;
  // Wrap example: points at 10 and 350 with az = 355 give before 350 and after 10, so span -340 +
  // 360 = 20, into 5 and t = 0.25.
  if (span <= 0) span += 360;
  if (into < 0) into += 360;
  t = span > 0 ? std::clamp(into / span, 0.0, 1.0) : 0.0;
}

void HrtfSet::lookup(double azimuthDeg, double elevationDeg, HrtfFilter& out) const {
  // Linear in azimuth within the two elevation rings around the direction,
  // then linear in elevation: exact at every measurement, continuous between.
  double az = std::fmod(azimuthDeg, 360.0);
  if (az < 0) az += 360;
  // Elevations outside the measured range are clamped to the lowest or highest ring.
  const double el = std::clamp(elevationDeg, rings_.front().elevation, rings_.back().elevation);
  std::size_t up = 0;
  while (up + 1 < rings_.size() && rings_[up].elevation < el) ++up;
  // up is the first ring at or above el; down is the ring below it, or up itself when el sits on a
  // ring or below the first one, and then te is 0.
  const std::size_t down = up > 0 && rings_[up].elevation > el ? up - 1 : up;
  const double te = up == down ? 0 : (el - rings_[down].elevation) / (rings_[up].elevation - rings_[down].elevation);
  std::size_t idx[4];
  double t[2];
  bracket(rings_[down], az, idx[0], idx[1], t[0]);
  bracket(rings_[up], az, idx[2], idx[3], t[1]);
  // Bilinear weights that sum to 1: the azimuth weight within each ring, then te between the two
  // rings.
  const double w[4] = {(1 - te) * (1 - t[0]), (1 - te) * t[0], te * (1 - t[1]), te * t[1]};
  for (int e = 0; e < 2; ++e) {
    for (std::size_t k = 0; k < kHrtfTaps; ++k) {
      double s = 0;
      for (int j = 0; j < 4; ++j) s += w[j] * filters_[idx[j]].taps[e][k];
      out.taps[e][k] = static_cast<float>(s);
    }
    double d = 0;
    // The onset delay is blended with the same four weights as the taps.
    for (int j = 0; j < 4; ++j) d += w[j] * filters_[idx[j]].delay[e];
    out.delay[e] = static_cast<float>(d);
  }
}

}  // namespace orbi::spatial
