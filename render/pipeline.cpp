#include "render/pipeline.h"

#include <algorithm>

#include "render/samples.h"

namespace orbi::render {

Pipeline::Pipeline(const ChainShape& shape, SNDFILE* in, StageTimes& times)
    : shape_(shape), in_(in), times_(times), maxBlockOut_(maxBlockOutput(shape.n, shape.factors)) {
  for (int c = 0; c < shape_.channels; ++c) chains_[static_cast<std::size_t>(c)].setUp(shape_.n);
  allocate();
}

void Pipeline::allocate() {
  // The buffers, then the threads that use them.
  const auto un = static_cast<std::size_t>(shape_.n);
  const auto uch = static_cast<std::size_t>(shape_.channels);
  const auto uoch = static_cast<std::size_t>(shape_.outChannels);
  for (auto& k : chunks_) {
    if (shape_.shortInput) k.rawShorts = std::make_unique_for_overwrite<short[]>(kChunkBlocks * un * uch);
    else k.raw = std::make_unique_for_overwrite<double[]>(kChunkBlocks * un * uch);
    for (std::size_t c = 0; c < uch; ++c)
      k.produced[c] = std::make_unique_for_overwrite<double[]>(kChunkBlocks * maxBlockOut_);
    if (shape_.packInWorkers) {
      if (shape_.wide) k.packedInts = std::make_unique_for_overwrite<int[]>(kChunkBlocks * maxBlockOut_ * uoch);
      else k.packedShorts = std::make_unique_for_overwrite<short[]>(kChunkBlocks * maxBlockOut_ * uoch);
    }
  }
  for (std::size_t c = 0; c < uch; ++c) threads_[c] = std::thread([this, c] { work(c); });
}

Pipeline::~Pipeline() {
  quit_.store(true);
  readCount_.fetch_add(1);
  readCount_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

void Pipeline::work(std::size_t c) {
  for (std::int64_t i = 0;; ++i) {
    for (std::int64_t r = readCount_.load(); r <= i; r = readCount_.load()) readCount_.wait(r);
    if (quit_.load()) return;
    runChannel(chunks_[static_cast<std::size_t>(i) % kRingChunks], c);
    processed_[c].store(i + 1);
    processed_[c].notify_one();
  }
}

void Pipeline::runChannel(Chunk& k, std::size_t c) {
  const auto t = times_.now();
  const auto un = static_cast<std::size_t>(shape_.n);
  const auto uch = static_cast<std::size_t>(shape_.channels);
  StretchChannel& chain = chains_[c];
  double* in = chain.input().data();
  double* dst = k.produced[c].get();
  std::size_t at = 0;
  for (std::size_t j = 0; j < kChunkBlocks; ++j) {
    if (shape_.shortInput) {
      const short* src = k.rawShorts.get() + j * un * uch;
      if (uch == 2) {
        unpackStereo(src, c, un, in);
      } else {
        for (std::size_t i = 0; i < un; ++i) in[i] = src[i] * (1.0 / 32768.0);
      }
    } else {
      const double* src = k.raw.get() + j * un * uch + c;
      for (std::size_t i = 0; i < un; ++i) in[i] = src[i * uch];
    }
    const std::size_t len = chain.processInto(shape_.factors, dst + at);
    at += len;
    if (c == 0) k.lengths[j] = len;
  }
  if (shape_.packInWorkers) {
    const double scale = shape_.wide ? 8388608.0 : 32768.0;
    const auto uoch = static_cast<std::size_t>(shape_.outChannels);
    // Lane c, and lane 1 too when one channel fills two.
    const std::size_t lanes = shape_.channels == 1 && shape_.outChannels == 2 ? 2 : 1;
    for (std::size_t l = 0; l < lanes; ++l) {
      if (shape_.wide) pack(dst, at, scale, -scale, scale - 1, 8, k.packedInts.get() + c + l, uoch);
      else pack(dst, at, scale, -scale, scale - 1, 0, k.packedShorts.get() + c + l, uoch);
    }
  }
  times_.add(c == 0 ? StageTimes::Engine0 : StageTimes::Engine1, t);
}

void Pipeline::readChunk(Chunk& k) {
  const auto t = times_.now();
  const auto uch = static_cast<std::size_t>(shape_.channels);
  const std::size_t want = kChunkBlocks * static_cast<std::size_t>(shape_.n);
  std::size_t got = 0;
  while (total_ < 0 && got < want) {
    auto rest = static_cast<sf_count_t>(want - got);
    // A span's end reads as the input's end.
    if (shape_.inputFrames >= 0)
      rest = std::min<sf_count_t>(rest, shape_.inputFrames - consumed_ - static_cast<std::int64_t>(got));
    const sf_count_t r = shape_.shortInput ? sf_readf_short(in_, k.rawShorts.get() + got * uch, rest)
                                           : sf_readf_double(in_, k.raw.get() + got * uch, rest);
    if (r <= 0) {
      total_ = consumed_ + static_cast<std::int64_t>(got);
      break;
    }
    got += static_cast<std::size_t>(r);
  }
  consumed_ += static_cast<std::int64_t>(got);
  const std::size_t size = want * uch;
  if (shape_.shortInput) std::fill(k.rawShorts.get() + got * uch, k.rawShorts.get() + size, short{0});
  else std::fill(k.raw.get() + got * uch, k.raw.get() + size, 0.0);
  times_.add(StageTimes::Read, t);
}

const Chunk& Pipeline::next() {
  while (nextRead_ < nextWrite_ + static_cast<std::int64_t>(kRingChunks)) {
    readChunk(chunks_[static_cast<std::size_t>(nextRead_) % kRingChunks]);
    readCount_.store(++nextRead_);
    readCount_.notify_all();
  }
  const auto tWait = times_.now();
  for (std::size_t c = 0; c < static_cast<std::size_t>(shape_.channels); ++c)
    for (std::int64_t p = processed_[c].load(); p <= nextWrite_; p = processed_[c].load()) processed_[c].wait(p);
  times_.add(StageTimes::Wait, tWait);
  return chunks_[static_cast<std::size_t>(nextWrite_) % kRingChunks];
}

}  // namespace orbi::render
