#include "orbisonic/engine/effect_stage.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/dsp/spatial/hrtf_set.h"
#include "common/dsp/spatial/room_picture.h"
#include "common/store/settings.h"

namespace orbi {

namespace {

std::atomic<int> g_chosen{static_cast<int>(spatial::Effect::Normal)};

// Wakes the runs' loaders when the box changes. Never destroyed: a loader
// may still wait on it at exit.
struct Wake {
  std::mutex lock;
  std::condition_variable changed;
};
Wake& wake() {
  static auto* w = new Wake;
  return *w;
}

// Prepared HRTF sets outlive the runs: preparing one takes seconds of CPU.
// Never destroyed, so a loader still running at exit finds it.
struct HrtfCache {
  std::mutex lock;
  std::string path;
  int rate = 0;
  std::shared_ptr<const spatial::HrtfSet> set;
};
HrtfCache& hrtfCache() {
  static auto* cache = new HrtfCache;
  return *cache;
}

std::shared_ptr<const spatial::HrtfSet> loadShared(const std::string& path, int rate, std::string& error) {
  HrtfCache& c = hrtfCache();
  std::lock_guard<std::mutex> hold(c.lock);
  if (c.set && c.path == path && c.rate == rate) return c.set;
  std::shared_ptr<const spatial::HrtfSet> set = spatial::HrtfSet::load(path, rate, error);
  if (set) {
    c.path = path;
    c.rate = rate;
    c.set = set;
  }
  return set;
}

inline float toFloat(std::int16_t s) { return static_cast<float>(s) * (1.0f / 32768.0f); }
// Nearest, halves to even (the default rounding mode): adding and taking
// off 1.5 * 2^23 rounds a float this small without a library call.
inline std::int16_t toSample(float x) {
  constexpr float kRound = 12582912.0f;
  const float v = std::clamp(x * 32768.0f, -32768.0f, 32767.0f);
  return static_cast<std::int16_t>((v + kRound) - kRound);
}

}  // namespace

void setChosenEffect(int index) {
  if (index < 0 || index > static_cast<int>(spatial::Effect::Normal)) return;
  {
    std::lock_guard<std::mutex> hold(wake().lock);
    g_chosen.store(index, std::memory_order_relaxed);
  }
  wake().changed.notify_all();
}
int chosenEffect() { return g_chosen.load(std::memory_order_relaxed); }

std::string sofaFileSetting() {
  std::string path = SharedSettings::instance().read(keys::SofaFile, std::string_view());
  return path.empty() ? std::string(spatial::HrtfSet::kDefaultPath) : path;
}

// The 3D effect, prepared off the audio path. `state` publishes `fx` and
// `error` (release/acquire).
struct PlayerEffect::Loader {
  enum : int { Loading, Ready, Failed };
  std::atomic<int> state{Loading};
  bool ended = false;  // the run is over (under wake().lock)
  std::unique_ptr<spatial::SpatialEffect> fx;
  std::string error;
};

PlayerEffect::PlayerEffect(int rate, int segmentFrames, const std::string& sofaPath)
    : rate_(rate), loader_(std::make_shared<Loader>()) {
  const auto n = static_cast<std::size_t>(std::max(segmentFrames, 1));
  for (auto* v : {&wetL_, &wetR_, &oldL_, &oldR_}) v->assign(n, 0.0f);
  spatial::SpatialEffect::Setup setup;
  setup.rate = rate;
  setup.effect = spatial::Effect::Echo;
  std::string error;
  echo_ = spatial::SpatialEffect::create(setup, error);
  // The thread keeps its own reference: a run that ends first does not wait.
  try {
    startLoader(setup, sofaPath);
  } catch (const std::exception& e) {  // no thread to be had: no 3D for this run
    loader_->error = std::string("The 3D effect cannot be prepared: ") + e.what();
    loader_->state.store(Loader::Failed, std::memory_order_release);
  }
}

void PlayerEffect::startLoader(spatial::SpatialEffect::Setup setup, const std::string& sofaPath) {
  std::thread([loader = loader_, setup, sofaPath]() mutable {
    // Nothing is loaded until the box asks for the 3D effect.
    {
      std::unique_lock<std::mutex> hold(wake().lock);
      wake().changed.wait(hold, [&] { return loader->ended || chosenEffect() == static_cast<int>(spatial::Effect::ThreeD); });
      if (loader->ended) return;
    }
    setup.effect = spatial::Effect::ThreeD;
    std::string why;
    setup.hrtf = loadShared(sofaPath, setup.rate, why);
    if (setup.hrtf) loader->fx = spatial::SpatialEffect::create(setup, why);
    if (!loader->fx) loader->error = "The 3D effect cannot use " + sofaPath + ": " + why;
    loader->state.store(loader->fx ? Loader::Ready : Loader::Failed, std::memory_order_release);
  }).detach();
}

PlayerEffect::~PlayerEffect() {
  {
    std::lock_guard<std::mutex> hold(wake().lock);
    loader_->ended = true;
  }
  wake().changed.notify_all();
}

spatial::SpatialEffect* PlayerEffect::effectFor(spatial::Effect e) {
  if (e == spatial::Effect::Echo) return echo_.get();
  if (e == spatial::Effect::ThreeD && loader_->state.load(std::memory_order_acquire) == Loader::Ready)
    return loader_->fx.get();
  return nullptr;  // Normal, or 3D not (yet) usable: untouched
}

bool PlayerEffect::takeFailure(std::string& why) {
  if (failureTold_ || chosenEffect() != static_cast<int>(spatial::Effect::ThreeD)) return false;
  if (loader_->state.load(std::memory_order_acquire) != Loader::Failed) return false;
  failureTold_ = true;
  why = loader_->error;
  return true;
}

void PlayerEffect::ballTicked(const TrackSnapshot& s, std::int64_t heardFrame) {
  forecast_.start(s);
  moving_ = s.step != TrackStep::None && s.intervalMs > 0;
  stampFrame_ = heardFrame;
  if (!moving_) ballStill(offsetOf(s, s.ballLeft, s.ballTop), heardFrame);
}

void PlayerEffect::ballStill(const BallOffset& b, std::int64_t nextFrame) {
  before_ = still_;
  still_ = b;
  stillFrom_ = nextFrame;
  moving_ = false;
}

spatial::Place PlayerEffect::placeAt(std::int64_t frame) {
  BallOffset b = frame >= stillFrom_ ? still_ : before_;
  if (moving_) b = forecast_.at(1000.0 * static_cast<double>(frame - stampFrame_) / rate_);
  return spatial::placeInPicture(b.x, b.y, b.threeD);
}

void PlayerEffect::renderWith(spatial::SpatialEffect& fx, float* l, float* r, std::size_t n, std::int64_t first) {
  // Each pass runs the track forward from its snapshot again.
  if (moving_) forecast_.restart();
  fx.render(l, r, n, first, [this](std::int64_t f) { return placeAt(f); });
}

void PlayerEffect::process(std::int16_t* frames, std::size_t n, std::int64_t first) {
  n = std::min(n, wetL_.size());
  const auto wanted = static_cast<spatial::Effect>(chosenEffect());
  spatial::SpatialEffect* now = effectFor(wanted);
  spatial::SpatialEffect* was = effectFor(playing_);
  const spatial::Effect nowKind = now ? wanted : spatial::Effect::Normal;
  if (!now && !was) {  // Normal stays Normal: not a sample touched
    playing_ = nowKind;
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    wetL_[i] = toFloat(frames[2 * i]);
    wetR_[i] = toFloat(frames[2 * i + 1]);
  }
  const bool change = nowKind != playing_;
  // During a change the old effect (or the dry sound) fades out over this
  // segment while the new one fades in.
  if (change) {
    std::copy_n(wetL_.begin(), n, oldL_.begin());
    std::copy_n(wetR_.begin(), n, oldR_.begin());
    if (now) now->reset(placeAt(first));
    if (was) renderWith(*was, oldL_.data(), oldR_.data(), n, first);
  }
  if (now) renderWith(*now, wetL_.data(), wetR_.data(), n, first);
  if (change) {
    const float inv = 1.0f / static_cast<float>(n);
    for (std::size_t i = 0; i < n; ++i) {
      const float t = static_cast<float>(i) * inv;
      wetL_[i] = oldL_[i] + t * (wetL_[i] - oldL_[i]);
      wetR_[i] = oldR_[i] + t * (wetR_[i] - oldR_[i]);
    }
    playing_ = nowKind;
  }
  for (std::size_t i = 0; i < n; ++i) {
    frames[2 * i] = toSample(wetL_[i]);
    frames[2 * i + 1] = toSample(wetR_[i]);
  }
}

}  // namespace orbi
