// renderFile: the input opened and checked, the output opened beside its
// final place, the chain's pipeline run into the frame sink, the output
// committed.
#include "render/render.h"

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "common/dsp/stretch_chain.h"
#include "render/effect_stage.h"
#include "render/frame_sink.h"
#include "render/output_file.h"
#include "render/pipeline.h"
#include "render/stage_times.h"
#include "render/track_player.h"

namespace orbi::render {

namespace {

// The input file and what it holds.
struct Input {
  SF_INFO info{};
  SndFile file;
};

// Opens o.input and checks that the chain can take it; "" or why not.
std::string openInput(const Options& o, Input& in, int& n) {
  std::string why;
  in.file = media::openAudio(o.input, in.info, why);
  if (!in.file) return "cannot read " + o.input + ": " + why;
  // Nothing to render is an error, as other empty inputs are.
  if (in.info.frames == 0) return o.input + " holds no sound (0 frames)";
  const int channels = in.info.channels;
  if (channels < 1 || channels > kMaxChannels)
    return o.input + " has " + std::to_string(channels) + " channels; only mono and stereo can be rendered";
  n = blockFrames(in.info.samplerate);
  if (!blockFramesSupported(n))
    return "unsupported sample rate " + std::to_string(in.info.samplerate) + " Hz in " + o.input;
  return "";
}

// Moves the input to o.start and limits it to o.end; "" or why not.
std::string seekInput(const Options& o, Input& in, std::int64_t& frames) {
  const int rate = in.info.samplerate;
  const auto from = static_cast<sf_count_t>(std::llround(o.start * rate));
  if (from > 0 && (from >= in.info.frames || sf_seek(in.file.get(), from, SEEK_SET) != from))
    return "--start is beyond the end of " + o.input;
  frames = o.end >= 0 ? std::llround(o.end * rate) - from : -1;
  return "";
}

// The movement for o.track (null for none or the centre); "" or why not.
std::string trackFor(const Options& o, int rate, const TrackName*& choice, std::unique_ptr<TrackPlayer>& track) {
  choice = o.track.empty() ? nullptr : trackNamed(o.track);
  if (!o.track.empty() && !choice) return "unknown track '" + o.track + "'";
  if (choice && choice->step != TrackStep::None)
    track = std::make_unique<TrackPlayer>(choice->step, KnobValues{o.ballSpeed, o.radius, o.hor, o.ver}, rate);
  return "";
}

// The stage of o.effect (null for "normal"); "" or why not.
std::string effectFor(const Options& o, const SF_INFO& info, const TrackName* choice,
                      std::unique_ptr<EffectStage>& stage) {
  const auto kind = effectNamed(o.effect);
  if (!kind) return "unknown effect '" + o.effect + "'";
  if (*kind == spatial::Effect::Normal) return "";
  std::string error;
  stage = EffectStage::create(*kind, info.samplerate, info.channels, choice ? choice->step : TrackStep::None,
                              KnobValues{o.ballSpeed, o.radius, o.hor, o.ver}, error);
  return stage ? "" : error;
}

// Runs the pipeline into the sink until the output's end; "" or why it stopped.
std::string runChunks(Pipeline& pipeline, FrameSink& sink, const Options& o, const SF_INFO& inInfo, SNDFILE* out,
                      StageTimes& times, const Progress& progress, const std::function<bool()>& cancelled) {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  auto lastReport = t0;
  while (!sink.done()) {
    if (cancelled && cancelled()) return "cancelled";
    const Chunk& k = pipeline.next();
    const auto tConvert = times.now();
    if (!sink.take(k, pipeline.total())) return "cannot write " + o.output + ": " + sf_strerror(out);
    times.add(StageTimes::Convert, tConvert);
    pipeline.release();
    if (!progress) continue;
    const auto now = Clock::now();
    if (sink.done() || now - lastReport > std::chrono::milliseconds(100)) {
      lastReport = now;
      const double wall = std::chrono::duration<double>(now - t0).count();
      const auto consumed = static_cast<double>(pipeline.consumed());
      const double fraction =
          sink.done() ? 1.0 : inInfo.frames > 0 ? std::min(1.0, consumed / double(inInfo.frames)) : -1.0;
      progress(fraction, wall > 0 ? consumed / inInfo.samplerate / wall : 0.0);
    }
  }
  return "";
}

}  // namespace

std::string renderFile(const Options& o, const Progress& progress, const std::function<bool()>& cancelled) {
  std::string error;
  const int major = outputMajorFormat(o.output, error);
  if (major == 0) return error;

  StageTimes times;
  const auto tOpen = times.now();
  Input in;
  int n = 0;
  if (error = openInput(o, in, n); !error.empty()) return error;
  const int rate = in.info.samplerate;
  const Factors q = factorsFor(o.tempo, o.semitones);
  const auto factors = checkedFactors(q.qt, q.qp);
  if (!factors) return "tempo and semitones beyond the engine's range";
  const TrackName* choice = nullptr;
  std::unique_ptr<TrackPlayer> track;
  if (error = trackFor(o, rate, choice, track); !error.empty()) return error;
  std::unique_ptr<EffectStage> effect;
  if (error = effectFor(o, in.info, choice, effect); !error.empty()) return error;
  // A moving sound needs two channels to move between, an effect two ears.
  const int outChannels = choice || effect ? 2 : in.info.channels;

  OutputFile out(o.output);
  if (error = openOutput(out, o.output, major, rate, outChannels, o.bits); !error.empty()) return error;
  times.add(StageTimes::Open, tOpen);

  const auto tSetup = times.now();
  ChainShape shape;
  shape.n = n;
  shape.channels = in.info.channels;
  shape.outChannels = outChannels;
  shape.shortInput = (in.info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
  shape.wide = o.bits == 24;
  shape.packInWorkers = !track && !effect;
  shape.factors = *factors;
  if (error = seekInput(o, in, shape.inputFrames); !error.empty()) return error;
  Pipeline pipeline(shape, in.file.get(), times);
  FrameSink sink(out.sound.get(), shape, track.get(), times, effect.get());
  times.add(StageTimes::Setup, tSetup);
  if (error = runChunks(pipeline, sink, o, in.info, out.sound.get(), times, progress, cancelled); !error.empty())
    return error;

  const auto tClose = times.now();
  if (sf_close(out.sound.release()) != 0) return "cannot finish " + o.output;
  times.add(StageTimes::Close, tClose);
  const auto tCommit = times.now();
  const bool committed = out.temp.commit();
  times.add(StageTimes::Commit, tCommit);
  if (!committed) return "cannot rename the finished output to " + o.output + ": " + out.temp.error();
  return "";
}

}  // namespace orbi::render
