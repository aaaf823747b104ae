// orbisonic-render's command line.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/dsp/stretch_chain.h"
#include "render/effect_stage.h"
#include "render/render.h"
#include "render/track_player.h"

namespace orbi::render {

namespace {

// %g gives the shortest form: 0.5 prints as "0.5", 1e9 as "1e+09".
std::string realToText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// The whole text must be a finite number. "1.5x" fails the end check, an overflow sets errno, and
// "nan" or "inf" fail isfinite.
std::optional<double> realOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Example: "500" and "500.0" both give 500, while "2.5" is refused. The 1e9 bound keeps the cast
// within int's range.
std::optional<int> intOf(const std::string& text) {
  const auto v = realOf(text);
  if (!v || *v != std::floor(*v) || std::abs(*v) > 1e9) return std::nullopt;
  return static_cast<int>(*v);
}

// Walks the arguments; each take* reads one option's value into the
// options, or sets the error and returns false.
class ArgumentReader {
 public:
  // Holds references: args and error must outlive the reader.
  ArgumentReader(const std::vector<std::string>& args, std::string& error) : args_(args), error_(error) {}

  bool readAll(Options& o, std::vector<std::string>& files);
  bool knobGiven() const { return knobGiven_; }

 private:
  std::optional<std::string> value();
  bool takeReal(double lo, double hi, double& target);
  bool takeKnob(int& target);
  bool takeTrack(std::string& target);
  bool takeBits(int& target);
  bool takeEffect(std::string& target);
  bool readOne(Options& o, std::vector<std::string>& files);

  const std::vector<std::string>& args_;
  std::string& error_;
  size_t i_ = 0;
  bool knobGiven_ = false;
  bool filesOnly_ = false;  // after "--"
};

// Steps i_ onto the value, so the ++i_ in readAll then moves past it. A trailing option with no
// value is reported by name.
std::optional<std::string> ArgumentReader::value() {
  if (i_ + 1 >= args_.size()) {
    error_ = "option " + args_[i_] + " needs a value";
    return std::nullopt;
  }
  return args_[++i_];
}

bool ArgumentReader::takeReal(double lo, double hi, double& target) {
  // The option's name is taken before value() moves i_ on, so the message can name it.
  const std::string& a = args_[i_];
  const auto text = value();
  if (!text) return false;
  const auto v = realOf(*text);
  if (!v || *v < lo || *v > hi) {
    // Example: "--tempo 3" gives "option --tempo takes a number from 0.5 to 2, not '3'".
    error_ = "option " + a + " takes a number from " + realToText(lo) + " to " + realToText(hi) + ", not '" + *text + "'";
    return false;
  }
  target = *v;
  return true;
}

bool ArgumentReader::takeKnob(int& target) {
  const std::string& a = args_[i_];
  const auto text = value();
  if (!text) return false;
  const auto v = intOf(*text);
  if (!v || *v < 0 || *v > 1000) {
    error_ = "option " + a + " takes a whole number from 0 to 1000, not '" + *text + "'";
    return false;
  }
  target = *v;
  // Set by any valid knob, so parseArguments can insist on --track.
  knobGiven_ = true;
  return true;
}

bool ArgumentReader::takeTrack(std::string& target) {
  const auto text = value();
  if (!text) return false;
  // Manual is refused with its own reason, before the name lookup would call it unknown.
  if (*text == "Manual") {
    error_ = "the Manual track follows the mouse and cannot be rendered";
    return false;
  }
  if (!trackNamed(*text)) {
    std::string names;
    // Joins every name in kTrackNames with ", " for the message.
    for (const auto& t : kTrackNames) names += std::string(names.empty() ? "" : ", ") + t.name;
    error_ = "unknown track '" + *text + "' (one of " + names + ")";
    return false;
  }
  target = *text;
  return true;
}

bool ArgumentReader::takeBits(int& target) {
  const auto text = value();
  if (!text) return false;
  if (*text != "16" && *text != "24") {
    error_ = "option --bits takes 16 or 24, not '" + *text + "'";
    return false;
  }
  target = *text == "16" ? 16 : 24;
  return true;
}

bool ArgumentReader::takeEffect(std::string& target) {
  const auto text = value();
  if (!text) return false;
  if (!effectNamed(*text)) {
    error_ = "option --effect takes 3d, echo or normal, not '" + *text + "'";
    return false;
  }
  target = *text;
  return true;
}

bool ArgumentReader::readOne(Options& o, std::vector<std::string>& files) {
  const std::string& a = args_[i_];
  // After "--", every argument is a file, even one starting with '-'.
  if (filesOnly_) {
    files.push_back(a);
    return true;
  }
  if (a == "--") {
    filesOnly_ = true;
    return true;
  }
  if (a == "--tempo") return takeReal(0.5, 2, o.tempo);
  if (a == "--semitones") return takeReal(-12, 12, o.semitones);
  if (a == "--track") return takeTrack(o.track);
  if (a == "--ball-speed") return takeKnob(o.ballSpeed);
  if (a == "--radius") return takeKnob(o.radius);
  if (a == "--hor") return takeKnob(o.hor);
  if (a == "--ver") return takeKnob(o.ver);
  if (a == "--bits") return takeBits(o.bits);
  if (a == "--effect") return takeEffect(o.effect);
  if (a == "--start") return takeReal(0, 1e9, o.start);
  if (a == "--end") return takeReal(0, 1e9, o.end);
  if (a == "--quiet") {
    o.quiet = true;
  } else if (a.size() > 1 && a[0] == '-' && a != "-") {
    error_ = "unknown option " + a;
    return false;
  } else {
    files.push_back(a);
  }
  return true;
}

bool ArgumentReader::readAll(Options& o, std::vector<std::string>& files) {
  // Stops at the first bad argument, so later ones are not checked.
  for (i_ = 0; i_ < args_.size(); ++i_)
    if (!readOne(o, files)) return false;
  return true;
}

}  // namespace

// The time factor is the inverse of the tempo and the pitch factor is 2^(-semitones/12). Example:
// tempo 2 gives 0.5, and +12 semitones gives 0.5.
Factors factorsFor(double tempo, double semitones) { return {1.0 / tempo, std::pow(2.0, -semitones / 12.0)}; }

std::optional<Options> parseArguments(const std::vector<std::string>& args, std::string& error) {
  Options o;
  std::vector<std::string> files;
  ArgumentReader reader(args, error);
  if (!reader.readAll(o, files)) return std::nullopt;
  // Exactly two file names: too few and too many get different messages.
  if (files.size() != 2) {
    error = files.size() < 2 ? "an input and an output file are needed" : "only one input and one output file";
    return std::nullopt;
  }
  // Knob values are read before this check, so their order relative to --track does not matter.
  if (reader.knobGiven() && o.track.empty()) {
    error = "the ball knobs (--ball-speed, --radius, --hor, --ver) need --track";
    return std::nullopt;
  }
  // Only a non-negative end is compared with the start. Example: --start 10 --end 10 is refused.
  if (o.end >= 0 && o.end <= o.start) {
    error = "--end " + realToText(o.end) + " is not after --start " + realToText(o.start);
    return std::nullopt;
  }
  const Factors f = factorsFor(o.tempo, o.semitones);
  // The range test is left to checkedFactors. The message reports the user's tempo and semitones
  // rather than the factors.
  if (!checkedFactors(f.qt, f.qp)) {
    error = "tempo " + realToText(o.tempo) + " with " + realToText(o.semitones) +
            " semitones is beyond the engine's range (tempo times 2^(semitones/12) must be within 0.5..2)";
    return std::nullopt;
  }
  // The first file name is the input, the second the output.
  o.input = files[0];
  o.output = files[1];
  return o;
}

}  // namespace orbi::render
