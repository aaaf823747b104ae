/*
 * Sorts the server's sources and sinks into mixer component types, trying the most direct evidence
 * first. classifySource checks the monitor, form factor, port type, port name and then device
 * name, marking kinds taken from the name alone as weak. settleGuesses then runs over all sources'
 * kinds together so that weak guesses give way to strong ones. classifySink picks headphones or
 * speakers the same way.
 */
#include "platform/mixer/pulse/line_kind.h"

#include <pulse/def.h>

#include <algorithm>
#include <cctype>

#include "platform/mixer/mixer.h"

namespace orbi::mixer::pulse {
namespace {

// Takes the text by value so it can lower-case a copy; the word must already be lower case, as
// every caller passes it.
bool contains(std::string text, std::string_view word) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.find(word) != std::string::npos;
}

}  // namespace

LineKind classifySource(const SourceFacts& f) {
  if (!f.monitorOfSink.empty())
    return f.monitorOfSink == kCdSinkName ? LineKind{kSrcCompactDisc, true} : LineKind{};
  if (f.formFactor == "microphone" || f.formFactor == "headset" || f.formFactor == "webcam")
    return {kSrcMicrophone, true};
  switch (f.activePortType) {
    case PA_DEVICE_PORT_TYPE_MIC:
    case PA_DEVICE_PORT_TYPE_HEADSET:
      return {kSrcMicrophone, true};
    case PA_DEVICE_PORT_TYPE_LINE:
      return {kSrcLine, true};
    default:
      break;
  }
  if (contains(f.activePortName, "mic")) return {kSrcMicrophone, true};
  if (contains(f.activePortName, "line")) return {kSrcLine, true};
  if (contains(f.name, "mic")) return {kSrcMicrophone, false};
  if (contains(f.name, "line")) return {kSrcLine, false};
  return {kSrcAuxiliary, true};
}

void settleGuesses(std::vector<LineKind>& kinds) {
  for (auto& k : kinds) {
    if (k.strong || k.componentType == 0) continue;
    const bool known = std::any_of(kinds.begin(), kinds.end(), [&](const LineKind& o) {
      return o.strong && o.componentType == k.componentType;
    });
    // Example: a source named "USB Mic" (weak microphone) next to a headset (strong microphone)
    // becomes auxiliary; without the headset it stays a microphone.
    if (known) k = {kSrcAuxiliary, false};
  }
}

std::uint32_t classifySink(const SinkFacts& f) {
  if (f.formFactor == "headphone" || f.formFactor == "headset") return kDstHeadphones;
  if (f.activePortType == PA_DEVICE_PORT_TYPE_HEADPHONES || f.activePortType == PA_DEVICE_PORT_TYPE_HEADSET)
    return kDstHeadphones;
  if (contains(f.activePortName, "headphone")) return kDstHeadphones;
  return kDstSpeakers;
}

}  // namespace orbi::mixer::pulse
