/*
 * A reader thread fills a ring of chunks from the input, one worker thread per channel runs that
 * channel's StretchChannel over each chunk's blocks, and the calling thread takes finished chunks
 * with next and hands them back with release. Three atomic counters order the threads, each waited
 * on with atomic wait and notify: readCount_ counts chunks read, processed_[c] counts chunks
 * channel c has finished, and written_ counts chunks released. Slot i % kRingChunks is refilled
 * only after chunk i - kRingChunks is released, so each next must be followed by release before
 * the following next.
 */
#include "render/pipeline.h"

#include <algorithm>

#include "render/samples.h"

namespace orbi::render {

Pipeline::Pipeline(const ChainShape& shape, SNDFILE* in, StageTimes& times)
    : shape_(shape), in_(in), times_(times), maxBlockOut_(maxBlockOutput(shape.n, shape.factors)) {
  // The chains are set up before any thread starts using them.
  for (int c = 0; c < shape_.channels; ++c) chains_[static_cast<std::size_t>(c)].setUp(shape_.n);
  allocate();
}

void Pipeline::allocate() {
  // The buffers, then the threads that use them.
  const auto un = static_cast<std::size_t>(shape_.n);
  const auto uch = static_cast<std::size_t>(shape_.channels);
  const auto uoch = static_cast<std::size_t>(shape_.outChannels);
  for (auto& k : chunks_) {
    // Short input keeps its raw samples as interleaved shorts, other input as doubles. The memory
    // starts uninitialised, and readChunk writes every sample of a slot before use.
    if (shape_.shortInput) k.rawShorts = std::make_unique_for_overwrite<short[]>(kChunkBlocks * un * uch);
    else k.raw = std::make_unique_for_overwrite<double[]>(kChunkBlocks * un * uch);
    for (std::size_t c = 0; c < uch; ++c)
      k.produced[c] = std::make_unique_for_overwrite<double[]>(kChunkBlocks * maxBlockOut_);
    if (shape_.packInWorkers) {
      for (std::size_t c = 0; c < uch; ++c) {
        if (shape_.wide) k.laneInts[c] = std::make_unique_for_overwrite<int[]>(kChunkBlocks * maxBlockOut_);
        else k.laneShorts[c] = std::make_unique_for_overwrite<short[]>(kChunkBlocks * maxBlockOut_);
      }
    }
  }
  // One channel written to one channel needs no interleaving: its lane is
  // the output.
  if (shape_.packInWorkers && uoch == 2) {
    if (shape_.wide) interleavedInts_ = std::make_unique_for_overwrite<int[]>(kChunkBlocks * maxBlockOut_ * 2);
    else interleavedShorts_ = std::make_unique_for_overwrite<short[]>(kChunkBlocks * maxBlockOut_ * 2);
  }
  // The threads start last because they begin touching the buffers at once.
  for (std::size_t c = 0; c < uch; ++c) threads_[c] = std::thread([this, c] { work(c); });
  reader_ = std::thread([this] { read(); });
}

Pipeline::~Pipeline() {
  // Bumping written_ wakes a reader waiting for a free slot, so it sees quit_ and returns. The
  // reader is joined first; then readCount_ is bumped so workers waiting for a chunk wake, see
  // quit_ and return.
  quit_.store(true);
  written_.fetch_add(1);
  written_.notify_all();
  if (reader_.joinable()) reader_.join();
  readCount_.fetch_add(1);
  readCount_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

void Pipeline::read() {
  // The chunk holding the end and, after it, room for the longest flush
  // (kMaxFlushBlocks) and one more: silence nobody would take is not made.
  const auto after = static_cast<std::int64_t>(static_cast<std::size_t>(kMaxFlushBlocks) / kChunkBlocks) + 2;
  std::int64_t last = -1;
  for (std::int64_t i = 0; last < 0 || i <= last; ++i) {
    // Slot i % kRingChunks is free once chunk i - kRingChunks is written.
    const auto ring = static_cast<std::int64_t>(kRingChunks);
    // Waits while chunk i would overtake the writer by a whole ring. Example with a ring of 4:
    // chunk 4 waits until written_ reaches 1.
    for (std::int64_t w = written_.load(); i - w >= ring && !quit_.load(); w = written_.load()) written_.wait(w);
    if (quit_.load()) return;
    readChunk(chunks_[static_cast<std::size_t>(i) % kRingChunks]);
    // last is fixed on the chunk during which total_ became known. The chunks after it are all
    // silence from readChunk.
    if (last < 0 && total_.load() >= 0) last = i + after;
    readCount_.store(i + 1);
    readCount_.notify_all();
  }
}

void Pipeline::work(std::size_t c) {
  for (std::int64_t i = 0;; ++i) {
    // Waits until chunk i has been read. quit_ is checked after waking because the destructor
    // wakes workers with a fake count.
    for (std::int64_t r = readCount_.load(); r <= i; r = readCount_.load()) readCount_.wait(r);
    if (quit_.load()) return;
    runChannel(chunks_[static_cast<std::size_t>(i) % kRingChunks], c);
    processed_[c].store(i + 1);
    // Only the calling thread waits on processed_[c], in next.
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
        // Mono 16-bit samples are scaled to -1..1 by 1/32768.
        for (std::size_t i = 0; i < un; ++i) in[i] = src[i] * (1.0 / 32768.0);
      }
    } else {
      // Interleaved doubles: channel c starts at offset c and steps by the channel count.
      const double* src = k.raw.get() + j * un * uch + c;
      for (std::size_t i = 0; i < un; ++i) in[i] = src[i * uch];
    }
    // The block's output length varies from block to block, so outputs are laid end to end from
    // dst + at.
    const std::size_t len = chain.processInto(shape_.factors, dst + at);
    // Packed at once, while the block is still in the nearest cache.
    if (shape_.packInWorkers) {
      const double scale = shape_.wide ? 8388608.0 : 32768.0;
      // For wide output, the 24-bit range -2^23..2^23-1 is shifted 8 bits into the top of the int,
      // as FrameSink's own conversion does.
      if (shape_.wide) packLane(dst + at, len, scale, -scale, scale - 1, 8, k.laneInts[c].get() + at);
      else packLane(dst + at, len, scale, -scale, scale - 1, 0, k.laneShorts[c].get() + at);
    }
    at += len;
    // Channel 0's lengths and frame count stand for the whole chunk; FrameSink applies them to
    // both channels.
    if (c == 0) k.lengths[j] = len;
  }
  if (c == 0) k.frames = at;
  times_.add(c == 0 ? StageTimes::Engine0 : StageTimes::Engine1, t);
}

void Pipeline::interleaveInto(Chunk& k) {
  // Mono output uses the lane directly. Only the pointer of the used width is meaningful.
  if (shape_.outChannels == 1) {
    k.packedShorts = k.laneShorts[0].get();
    k.packedInts = k.laneInts[0].get();
    return;
  }
  // One channel fills both lanes when the output is stereo.
  const std::size_t b = shape_.channels == 2 ? 1 : 0;
  if (shape_.wide) {
    interleave(k.laneInts[0].get(), k.laneInts[b].get(), k.frames, interleavedInts_.get());
    k.packedInts = interleavedInts_.get();
  } else {
    interleave(k.laneShorts[0].get(), k.laneShorts[b].get(), k.frames, interleavedShorts_.get());
    k.packedShorts = interleavedShorts_.get();
  }
}

void Pipeline::readChunk(Chunk& k) {
  const auto t = times_.now();
  const auto uch = static_cast<std::size_t>(shape_.channels);
  const std::size_t want = kChunkBlocks * static_cast<std::size_t>(shape_.n);
  std::size_t got = 0;
  std::int64_t consumed = consumed_.load();
  // Once total_ is known, later chunks read nothing and are only zero-filled.
  while (total_.load() < 0 && got < want) {
    auto rest = static_cast<sf_count_t>(want - got);
    // A span's end reads as the input's end.
    if (shape_.inputFrames >= 0)
      rest = std::min<sf_count_t>(rest, shape_.inputFrames - consumed - static_cast<std::int64_t>(got));
    const sf_count_t r = shape_.shortInput ? sf_readf_short(in_, k.rawShorts.get() + got * uch, rest)
                                           : sf_readf_double(in_, k.raw.get() + got * uch, rest);
    // End of file and read errors alike end the input; total_ becomes the frames read so far.
    if (r <= 0) {
      total_.store(consumed + static_cast<std::int64_t>(got));
      break;
    }
    got += static_cast<std::size_t>(r);
  }
  consumed_.store(consumed + static_cast<std::int64_t>(got));
  const std::size_t size = want * uch;
  // Zero-fills the unread tail, so a partial last chunk and every chunk after the end are silence.
  if (shape_.shortInput) std::fill(k.rawShorts.get() + got * uch, k.rawShorts.get() + size, short{0});
  else std::fill(k.raw.get() + got * uch, k.raw.get() + size, 0.0);
  times_.add(StageTimes::Read, t);
}

const Chunk& Pipeline::next() {
  const auto tWait = times_.now();
  for (std::size_t c = 0; c < static_cast<std::size_t>(shape_.channels); ++c)
    for (std::int64_t p = processed_[c].load(); p <= nextWrite_; p = processed_[c].load()) processed_[c].wait(p);
  times_.add(StageTimes::Wait, tWait);
  Chunk& k = chunks_[static_cast<std::size_t>(nextWrite_) % kRingChunks];
  if (shape_.packInWorkers) {
    const auto t = times_.now();
    // Interleaving happens on the calling thread into one shared buffer, so the packed pointers
    // hold only until the next call of next.
    interleaveInto(k);
    times_.add(StageTimes::Convert, t);
  }
  return k;
}

void Pipeline::release() {
  // Publishes one more released chunk, which frees its slot for the reader.
  written_.store(++nextWrite_);
  written_.notify_one();
}

}  // namespace orbi::render
