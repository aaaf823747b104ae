/*
 * Tracks the source frame a file run is heard at and moves it by seeks and A-B loops. It turns the
 * engine's fed bytes into frames, scaled by the store's duration factor. Most public methods call
 * follow() first, which wipes the place, seek and loop state whenever the run's engine changes or
 * no file run is on. A seek writes a numbered SeekTo request, and a timer polls SpliceOut for the
 * matching answer. The engine then follows that splice, and advance() counts on from the splice's
 * frame. Once the place was moved, the meter timer repaints progress from it.
 */
#include "orbisonic/transport/play_place.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/dsp/stretch_chain.h"
#include "common/store/keys.h"
#include "common/store/number_text.h"
#include "common/store/settings.h"
#include "orbisonic/engine/cplaydat.h"
#include "orbisonic/transport/transport.h"

namespace orbi {

namespace {

// How often a seek's answer is looked for, and for how long.
constexpr int kSpliceLookMs = 5;
// 600 looks × 5 ms: a seek waits about 3 seconds for its answer before it is dropped.
constexpr int kSpliceLooks = 600;
constexpr int kMeterMs = 100;

}  // namespace

PlayPlace& Transport::place() {
  // Created on first use and kept for the life of the transport.
  if (!place_) place_ = std::make_unique<PlayPlace>(*this, store_, engineView_);
  return *place_;
}

PlayPlace::PlayPlace(Transport& transport, SharedSettings& store, EngineView& meter, QObject* parent)
    : QObject(parent), transport_(transport), store_(store), meter_(meter) {
  spliceTimer_.setInterval(kSpliceLookMs);
  connect(&spliceTimer_, &QTimer::timeout, this, [this] { lookForSplice(); });
  meterTimer_.setInterval(kMeterMs);
  connect(&meterTimer_, &QTimer::timeout, this, [this] { showMeter(); });
}

bool PlayPlace::follow() {
  CPlayDat* e = transport_.engine();
  const RunState& st = transport_.state();
  const bool fileRun = e && st.WavSourceOn && st.playing() && e->run().source == SourceKind::File;
  // Same engine as before: keep all state; the result is true only once the rate and the length
  // are known.
  if (fileRun && e == src_.engine) return src_.rate > 0 && src_.frames > 0;
  // A new run, or none: the place, the seek and the loop lived with the last.
  const bool hadLoop = loop_.valid() || pendingA_;
  src_ = {};
  frame_ = 0;
  lastFed_ = 0;
  moved_ = false;
  waitingSplice_.reset();
  followed_.reset();
  spliceTimer_.stop();
  meterTimer_.stop();
  loop_ = {};
  pendingA_.reset();
  if (hadLoop) {
    // Clears LoopSpan in the store so no loop carries into the next run.
    store_.write(keys::LoopSpan, "");
    emit loopChanged();
  }
  if (!fileRun) return false;
  src_.engine = e;
  src_.rate = store_.readInt(keys::Fs, 0);
  // Bytes per sample: 1 for 8-bit, else 2. A 16-bit left channel file of 882000 bytes gives 441000
  // frames, 10 s at 44100.
  const int bytes = store_.readInt(keys::Bt, 16) == 8 ? 1 : 2;
  struct stat st2 {};
  if (::stat(proto::exchangePath(proto::kFileLeft).c_str(), &st2) == 0) src_.frames = st2.st_size / bytes;
  return src_.rate > 0 && src_.frames > 0;
}

bool PlayPlace::canSeek() { return follow(); }

double PlayPlace::durationFactor() const {
  const auto qt = parseReal(store_.read(keys::QT, "1"));
  const auto qp = parseReal(store_.read(keys::QP, "1"));
  // A missing, unparsable or non-finite factor counts as 1.
  return clampedFactors(qt && std::isfinite(*qt) ? *qt : 1.0, qp && std::isfinite(*qp) ? *qp : 1.0).duration();
}

void PlayPlace::advance() {
  if (!follow()) return;
  const CPlayDat& e = *src_.engine;
  // The first two segments of a run are silence ahead of the file.
  const std::int64_t heard = std::max<std::int64_t>(0, e.TotalBytesFed() - 2 * std::int64_t{e.NotifySize()});
  // While an answer is awaited, or the engine has not yet taken the new splice, frame_ stays at
  // the seek target; only the byte count moves on.
  if (waitingSplice_ || (followed_ && e.SpliceFedAt() == followedFed_)) {
    lastFed_ = heard;  // the new place shows at once; the old sound plays out
    return;
  }
  if (followed_) {
    // The old sound fed before the splice is still playing, so the place holds.
    if (heard < e.SpliceFedAt()) {
      lastFed_ = heard;
      return;
    }
    // From the splice on, the count restarts at the splice's frame and byte offset.
    frame_ = static_cast<double>(followed_->frame);
    lastFed_ = e.SpliceFedAt();
    followed_.reset();
  }
  // 4 bytes per frame, over the duration factor: 17640 new bytes give 4410 frames at factor 1, or
  // 2205 at factor 2.
  frame_ += static_cast<double>(heard - lastFed_) / 4.0 / durationFactor();
  lastFed_ = heard;
  // Wraps into the loop: with a=1000 and b=5000, frame 5500 becomes 1000 + fmod(500, 4000) = 1500.
  if (loop_.valid() && frame_ >= static_cast<double>(loop_.b))
    frame_ = static_cast<double>(loop_.a) + std::fmod(frame_ - static_cast<double>(loop_.b), double(loop_.b - loop_.a));
  // Never past the source's end.
  frame_ = std::min(frame_, static_cast<double>(src_.frames));
}

double PlayPlace::lengthSeconds() {
  return follow() ? static_cast<double>(src_.frames) / src_.rate : 0.0;
}

double PlayPlace::heardSeconds() {
  advance();
  return src_.rate > 0 ? frame_ / src_.rate : 0.0;
}

std::int64_t PlayPlace::toFrame(double seconds) const {
  if (!std::isfinite(seconds)) return 0;
  // 2.5 s at 44100 gives frame 110250, clamped to 0..frames; NaN or infinity gives 0.
  return std::clamp<std::int64_t>(std::llround(seconds * src_.rate), 0, src_.frames);
}

bool PlayPlace::seekTo(double seconds) {
  if (!follow()) return false;
  advance();
  const std::int64_t frame = toFrame(seconds);
  const auto old = parseSeek(store_.read(keys::SeekTo, ""));
  // One past both its own last number and the one found in the store, so each request number is
  // larger than any seen.
  seq_ = std::max(seq_, old ? old->seq : 0) + 1;
  store_.write(keys::SeekTo, seekText({seq_, frame}));
  // The answer must carry this number to count.
  waitingSplice_ = seq_;
  followed_.reset();
  spliceLooks_ = 0;
  spliceTimer_.start();
  // The target shows at once, before the answer arrives.
  frame_ = static_cast<double>(frame);
  moved_ = true;
  // With the meter timer, the meter now shows this place rather than the bytes played.
  src_.engine->SetProgressByOwner(true);
  meterTimer_.start();
  showMeter();
  return true;
}

// Relative to the place heard now; a negative step before the start lands on 0.
bool PlayPlace::seekBy(double seconds) { return follow() && seekTo(heardSeconds() + seconds); }

void PlayPlace::lookForSplice() {
  if (!follow() || !waitingSplice_) {
    spliceTimer_.stop();
    return;
  }
  const auto mark = parseSplice(store_.read(keys::SpliceOut, ""));
  // Answers with an older number are ignored.
  if (mark && mark->seq == *waitingSplice_) {
    spliceTimer_.stop();
    waitingSplice_.reset();
    // The engine's splice position before following, so advance() can tell when the engine has
    // taken the new one.
    followedFed_ = src_.engine->SpliceFedAt();
    src_.engine->FollowSplice(mark->offset);
    followed_ = mark;
    // Frame 88200 at 44100 is 2 s, emitted as 2000000.
    emit seeked(std::llround(static_cast<double>(mark->frame) / src_.rate * 1e6));
  } else if (++spliceLooks_ > kSpliceLooks) {
    spliceTimer_.stop();  // no answer: the run ended meanwhile
    waitingSplice_.reset();
  }
}

void PlayPlace::showMeter() {
  if (!moved_ || !follow()) return;
  advance();
  const double length = static_cast<double>(src_.frames) / src_.rate;
  // The meter's percentage is clamped to 0..100.
  meter_.setProgressLevel(std::clamp(frame_ / static_cast<double>(src_.frames) * 100.0, 0.0, 100.0));
  meter_.setProgressToolTip(timeText(frame_ / src_.rate, length));
}

void PlayPlace::setA() {
  if (!follow()) return;
  advance();
  const auto a = static_cast<std::int64_t>(frame_);
  // A before the current B only moves A. Otherwise the loop is dropped and A waits, kept in
  // seconds, for a B.
  if (loop_.valid() && a < loop_.b) {
    loop_.a = a;
  } else {
    loop_ = {};
    pendingA_ = a / static_cast<double>(src_.rate);
  }
  writeLoop();
}

void PlayPlace::setB() {
  if (!follow()) return;
  advance();
  const auto b = static_cast<std::int64_t>(frame_);
  // A comes from a waiting A, else the current loop's A, else the source's start.
  const std::int64_t a = pendingA_ ? toFrame(*pendingA_) : (loop_.valid() ? loop_.a : 0);
  // A B at or before A changes nothing.
  if (a >= b) return;
  loop_ = {a, b};
  pendingA_.reset();
  writeLoop();
  // B is the place heard now, which Tempowarp has long passed: go to A at
  // once rather than hear what it made beyond B first.
  seekTo(static_cast<double>(a) / src_.rate);
}

bool PlayPlace::setLoop(double aSeconds, double bSeconds) {
  if (!follow()) return false;
  // The two times may come in either order. A span that valid() refuses leaves everything
  // unchanged.
  const LoopSpanFrames span{toFrame(std::min(aSeconds, bSeconds)), toFrame(std::max(aSeconds, bSeconds))};
  if (!span.valid()) return false;
  loop_ = span;
  pendingA_.reset();
  writeLoop();
  // A span away from the place heard starts at A.
  advance();
  if (frame_ < static_cast<double>(span.a) || frame_ >= static_cast<double>(span.b))
    seekTo(static_cast<double>(span.a) / src_.rate);
  return true;
}

void PlayPlace::clearLoop() {
  // Nothing to clear: no store write and no signal.
  if (!loop_.valid() && !pendingA_) return;
  loop_ = {};
  pendingA_.reset();
  writeLoop();
}

void PlayPlace::writeLoop() {
  store_.write(keys::LoopSpan, loopText(loop_));
  // An empty loop still writes LoopSpan and emits loopChanged, but does not switch the meter.
  if (follow() && loop_.valid()) {
    // A looping place is shown by the place, not by the bytes played.
    moved_ = true;
    src_.engine->SetProgressByOwner(true);
    meterTimer_.start();
  }
  emit loopChanged();
}

std::optional<std::pair<double, double>> PlayPlace::loop() const {
  if (!loop_.valid() || src_.rate <= 0) return std::nullopt;
  return std::pair{static_cast<double>(loop_.a) / src_.rate, static_cast<double>(loop_.b) / src_.rate};
}

std::string PlayPlace::timeText(double seconds, double length) {
  auto mmss = [](double s) {
    // Seconds are floored and negatives shown as 0: 83.9 gives "01:23".
    const auto t = static_cast<long long>(std::max(0.0, std::floor(s)));
    char buf[32];
    // Minutes do not wrap into hours: 3725 s shows as "62:05".
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", t / 60, t % 60);
    return std::string(buf);
  };
  return mmss(seconds) + " / " + mmss(length);
}

}  // namespace orbi
