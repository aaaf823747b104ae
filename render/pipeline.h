// orbisonic-render's stretch chain over a whole input file, a chunk of
// blocks at a time and pipelined: a reader thread decodes the input ahead
// into every free slot, one long-lived thread per channel runs its chain over
// a chunk (and, without a track, converts it to output samples in a lane of
// its own), and the calling thread interleaves and writes the chunks in
// order. Chunks are small so their buffers stay in cache and are faulted in
// once. Chunk i lives in slot i % kRingChunks.
//
// Units: a block is n frames of input; a chunk kChunkBlocks blocks. After
// the end of the input the chunks are silence, as Tempowarp's flush blocks,
// as many as the longest flush can take.
// Threads: next() and release() on one thread; the reader only touches the
// input and the slots it fills, the channel threads only their own
// channel's chain and lanes. Allocation: all at set-up.
#pragma once

#include <sndfile.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "common/dsp/stretch_chain.h"
#include "render/stage_times.h"

namespace orbi::render {

inline constexpr int kMaxChannels = 2;
// Blocks read and processed per round, and the rounds in flight: the channel
// threads may run that many chunks ahead of the writing.
inline constexpr std::size_t kChunkBlocks = 32;
inline constexpr std::size_t kRingChunks = 8;

struct ChainShape {
  int n = 0;  // frames per block
  int channels = 1, outChannels = 1;
  bool shortInput = false;     // 16-bit PCM, read as shorts (libsndfile's own conversion is x / 32768)
  bool wide = false;           // 24-bit output
  bool packInWorkers = false;  // convert to output samples on the channel threads
  StretchFactors factors;
  std::int64_t inputFrames = -1;  // frames read at most (-1: to the end)
};

// One round's buffers. They are left uninitialised: every element is
// written before it is read, and their pages are then first touched by the
// thread that fills them.
struct Chunk {
  std::unique_ptr<double[]> raw;
  std::unique_ptr<short[]> rawShorts;
  std::array<std::unique_ptr<double[]>, kMaxChannels> produced;  // room for the worst case
  // Each channel's output samples, packed by its own thread (two threads
  // storing into one interleaved buffer would fight over its cache lines).
  std::array<std::unique_ptr<short[]>, kMaxChannels> laneShorts;
  std::array<std::unique_ptr<int[]>, kMaxChannels> laneInts;
  // The interleaved output samples of the chunk next() returned.
  const short* packedShorts = nullptr;
  const int* packedInts = nullptr;
  std::array<std::size_t, kChunkBlocks> lengths{};  // output frames of each block
  std::size_t frames = 0;                            // and of the chunk
};

class Pipeline {
 public:
  Pipeline(const ChainShape& shape, SNDFILE* in, StageTimes& times);
  // Stops and joins the channel threads.
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Waits until the channels have processed the next chunk in order and
  // returns it, its output samples interleaved.
  const Chunk& next();
  // The chunk from next() is written; its slot may be read into again.
  void release();

  // Input frames read so far, and in all once the end was reached (-1
  // before). total() is known by the time next() returns the chunk that
  // holds the end.
  std::int64_t consumed() const { return consumed_.load(); }
  std::int64_t total() const { return total_.load(); }

 private:
  void allocate();
  void readChunk(Chunk& k);
  void read();
  void runChannel(Chunk& k, std::size_t c);
  void work(std::size_t c);
  void interleaveInto(Chunk& k);

  ChainShape shape_;
  SNDFILE* in_;
  StageTimes& times_;
  std::size_t maxBlockOut_;
  std::array<StretchChannel, kMaxChannels> chains_;
  std::array<Chunk, kRingChunks> chunks_;
  // One chunk's interleaved output, filled and written on the calling thread.
  std::unique_ptr<short[]> interleavedShorts_;
  std::unique_ptr<int[]> interleavedInts_;
  std::atomic<std::int64_t> total_{-1}, consumed_{0};
  std::int64_t nextWrite_ = 0;
  // `readCount_` chunks have been read, channel c has processed
  // `processed_[c]`, `written_` have been written and their slots are free.
  std::atomic<std::int64_t> readCount_{0};
  std::array<std::atomic<std::int64_t>, kMaxChannels> processed_{};
  std::atomic<std::int64_t> written_{0};
  std::atomic<bool> quit_{false};
  std::array<std::thread, kMaxChannels> threads_;
  std::thread reader_;
};

}  // namespace orbi::render
