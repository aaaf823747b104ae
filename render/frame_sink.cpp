/*
 * FrameSink takes the pipeline's chunks in order, walks each chunk's blocks, drops the chain's
 * exactly silent start-up and the silent flush blocks after the input's end, and writes what
 * remains to the sound file. Without a track or an effect, the kept frames of a chunk form one run
 * of its already packed samples and are written straight from there. With either, each kept frame
 * goes through EffectStage::block and TrackPlayer::at, is converted here into shorts_ or ints_,
 * and is written at the end of take. Counters such as block_, frame_, trim_ and flushBlocks_ carry
 * over between calls.
 */
#include "render/frame_sink.h"

#include <algorithm>

#include "common/dsp/stretch_chain.h"
#include "render/samples.h"

namespace orbi::render {

FrameSink::FrameSink(SNDFILE* out, const ChainShape& shape, TrackPlayer* track, StageTimes& times,
                     EffectStage* effect)
    : out_(out), shape_(shape), track_(track), effect_(effect), perFrame_(track || effect), times_(times), scale_(shape.wide ? 8388608.0 : 32768.0),
      lo_(-scale_), hi_(scale_ - 1), trimLimit_(startupFrames(shape.n, shape.factors.pitch())) {
  if (perFrame_) {
    // Room for one whole chunk: kChunkBlocks blocks of at most maxBlockOutput frames, two samples
    // per frame. Reserving it up front keeps push_back from reallocating while a chunk is
    // converted.
    const std::size_t room = kChunkBlocks * maxBlockOutput(shape.n, shape.factors) * 2;
    if (shape.wide) ints_.reserve(room);
    else shorts_.reserve(room);
  }
}

bool FrameSink::silentAt16Bits(const double* a, const double* b, std::size_t at, std::size_t len) const {
  bool silent = true;
  // Silence is judged at 16-bit resolution even for 24-bit output, so a tail that rounds to 0
  // counts as silent. The loop stops at the first sample that does not.
  for (std::size_t i = at; i < at + len && silent; ++i)
    silent = toInt(a[i], 32768.0, -32768.0, 32767.0) == 0 && toInt(b[i], 32768.0, -32768.0, 32767.0) == 0;
  return silent;
}

bool FrameSink::take(const Chunk& k, std::int64_t total) {
  const double* a = k.produced[0].get();
  // Mono: b aliases a, so both output samples of a frame read the same channel.
  const double* b = shape_.channels == 2 ? k.produced[1].get() : a;
  const std::int64_t n = shape_.n;
  std::size_t at = 0;
  keepFrom_ = keepTo_ = 0;
  keeping_ = false;
  for (std::size_t j = 0; j < kChunkBlocks && !done_; ++j, ++block_) {
    const std::size_t len = k.lengths[j];
    // Tempowarp's end: the last partial block is not a flush block, a block
    // wholly past the end is.
    const bool flushing = total >= 0 && (block_ + 1) * n > total;
    bool silent = false;
    if (flushing) {
      if (block_ * n >= total) ++flushBlocks_;
      silent = silentAt16Bits(a, b, at, len);
      done_ = flushComplete(flushBlocks_, silent);
    }
    // The block on which the flush completes is dropped only when it is silent.
    if (!done_ || !silent) keepBlock(a, b, at, len);
    at += len;
  }
  const auto uoch = static_cast<std::size_t>(shape_.outChannels);
  bool written = true;
  if (perFrame_) {
    // Sizes are in samples; dividing by 2 gives frames.
    written = shape_.wide ? write(ints_.data(), ints_.size() / 2) : write(shorts_.data(), shorts_.size() / 2);
    ints_.clear();
    shorts_.clear();
  } else if (keeping_) {
    written = shape_.wide ? write(k.packedInts + keepFrom_ * uoch, keepTo_ - keepFrom_)
                          : write(k.packedShorts + keepFrom_ * uoch, keepTo_ - keepFrom_);
  }
  return written;
}

void FrameSink::keepBlock(const double* a, const double* b, std::size_t at, std::size_t len) {
  const std::size_t end = at + len;
  std::size_t i = at;
  // frame_ counts every produced frame, trim_ only the dropped ones. Trimming ends at the first
  // nonzero sample or at trimLimit_, whichever comes first.
  for (; i < end && trimming_; ++i, ++frame_) {
    if (frame_ >= trimLimit_ || a[i] != 0.0 || b[i] != 0.0) {
      trimming_ = false;
      break;
    }
    ++trim_;
  }
  // Trimming happens only at the very start, so the kept frames of a chunk stay one contiguous
  // run. keepFrom_ is set once, at the first kept frame.
  if (i < end && !perFrame_) {
    // The rest of the block is kept whole.
    if (!keeping_) keepFrom_ = i;
    keeping_ = true;
    frame_ += static_cast<std::int64_t>(end - i);
    i = end;
  }
  // The effect takes the kept frames in one go.
  const float *el = nullptr, *er = nullptr;
  // frame_ - trim_ is the frame's place in the written output, so the effect and the track start
  // at the first kept frame.
  if (effect_ && i < end) effect_->block(frame_ - trim_, a + i, b + i, end - i, el, er);
  for (std::size_t k = 0; i < end; ++i, ++k, ++frame_) {
    double l = a[i], r = b[i];
    double gl = 1, gr = 1;
    if (track_) track_->at(frame_ - trim_, gl, gr);
    if (effect_) {
      l = el[k];
      r = er[k];
      // The effect places the sound; the track keeps only its volume.
      if (effect_->rendersDirection()) gl = gr = std::max(gl, gr);
    }
    l *= gl;
    r *= gr;
    if (shape_.wide) {
      // The 24-bit value goes into the top of a 32-bit int, the full scale that sf_writef_int
      // takes. Shifting the unsigned form avoids left-shifting a negative int.
      ints_.push_back(static_cast<int>(static_cast<std::uint32_t>(toInt(l, scale_, lo_, hi_)) << 8));
      ints_.push_back(static_cast<int>(static_cast<std::uint32_t>(toInt(r, scale_, lo_, hi_)) << 8));
    } else {
      shorts_.push_back(static_cast<short>(toInt(l, scale_, lo_, hi_)));
      shorts_.push_back(static_cast<short>(toInt(r, scale_, lo_, hi_)));
    }
  }
  if (keeping_) keepTo_ = end;
}

bool FrameSink::write(const void* data, std::size_t frames) {
  const auto t = times_.now();
  const auto count = static_cast<sf_count_t>(frames);
  // An empty write succeeds without calling libsndfile. Otherwise every frame must be written.
  const bool ok = frames == 0 || (shape_.wide ? sf_writef_int(out_, static_cast<const int*>(data), count)
                                              : sf_writef_short(out_, static_cast<const short*>(data), count)) == count;
  times_.add(StageTimes::Write, t);
  return ok;
}

}  // namespace orbi::render
