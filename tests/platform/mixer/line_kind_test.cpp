// How the server's sources and sinks become mixer lines, and that a dead or
// frozen server gives no mixer device within the bound instead of a hang.
#include <gtest/gtest.h>
#include <pulse/def.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/mixer/mixer.h"
#include "platform/mixer/pulse/line_kind.h"
#include "platform/mixer/pulse/pulse_mixer.h"
#include "tests/support/silent_server.h"
#include "tests/support/testenv.h"

namespace orbi::mixer {
namespace {

using pulse::LineKind;
using pulse::SourceFacts;

// A source with a strong kind is known by its form factor, its port type or its port name. A weak
// kind is guessed from the name alone ("micsrc", "LineCapture"). In the third case the port type
// MIC wins over the form factor "internal". With port type 0, the port name ("rear-mic", "linein")
// decides. A monitor of an ordinary sink gets type 0. Only the monitor of the "orbisonic_cd" sink
// becomes the compact disc line, and it is strong.
TEST(LineKind, SourcesByFormFactorPortAndName) {
  struct {
    SourceFacts facts;
    std::uint32_t type;
    bool strong;
  } const cases[] = {
      {{"usb-cam", "Webcam", "webcam", "", 0, ""}, kSrcMicrophone, true},
      {{"remapped", "Mic", "microphone", "", 0, ""}, kSrcMicrophone, true},
      {{"alsa_input.pci", "Built-in", "internal", "analog-input-x", PA_DEVICE_PORT_TYPE_MIC, ""}, kSrcMicrophone, true},
      {{"alsa_input.pci", "Built-in", "", "analog-input-x", PA_DEVICE_PORT_TYPE_LINE, ""}, kSrcLine, true},
      {{"alsa_input.pci", "Built-in", "", "analog-input-rear-mic", 0, ""}, kSrcMicrophone, true},
      {{"alsa_input.pci", "Built-in", "", "analog-input-linein", 0, ""}, kSrcLine, true},
      {{"micsrc", "Remapped", "", "", 0, ""}, kSrcMicrophone, false},
      {{"LineCapture", "Remapped", "", "", 0, ""}, kSrcLine, false},
      {{"tuner", "Radio", "", "", PA_DEVICE_PORT_TYPE_RADIO, ""}, kSrcAuxiliary, true},
      {{"out.monitor", "Monitor", "", "", 0, "out"}, 0, false},
      {{"orbisonic_cd.monitor", "Monitor", "", "", 0, "orbisonic_cd"}, kSrcCompactDisc, true},
  };
  for (const auto& c : cases) {
    const LineKind k = pulse::classifySource(c.facts);
    EXPECT_EQ(k.componentType, c.type) << c.facts.name << " / " << c.facts.activePortName;
    EXPECT_EQ(k.strong, c.strong) << c.facts.name;
  }
}

// Entry 0 is a weak microphone guess, and it becomes auxiliary because entry 1 is a strong
// microphone. Entry 2 is a weak line guess and keeps its kind, since no strong line exists. A type
// 0 entry stays 0.
TEST(LineKind, ANameGuessGivesWayToAKnownLineOfThatKind) {
  std::vector<LineKind> kinds = {{kSrcMicrophone, false}, {kSrcMicrophone, true}, {kSrcLine, false}, {0, false}};
  pulse::settleGuesses(kinds);
  EXPECT_EQ(kinds[0].componentType, kSrcAuxiliary);
  EXPECT_EQ(kinds[1].componentType, kSrcMicrophone);
  EXPECT_EQ(kinds[2].componentType, kSrcLine) << "no line known for sure: the guess stands";
  EXPECT_EQ(kinds[3].componentType, 0u);
}

// A speaker port type gives speakers. A port named for headphones, a headphones port type, or a
// "headset" first field each give headphones. Empty facts fall back to speakers.
TEST(LineKind, SinksAreHeadphonesByFormFactorOrActivePort) {
  EXPECT_EQ(pulse::classifySink({"", "analog-output-speaker", PA_DEVICE_PORT_TYPE_SPEAKER}), kDstSpeakers);
  EXPECT_EQ(pulse::classifySink({"", "analog-output-headphones", 0}), kDstHeadphones);
  EXPECT_EQ(pulse::classifySink({"", "x", PA_DEVICE_PORT_TYPE_HEADPHONES}), kDstHeadphones);
  EXPECT_EQ(pulse::classifySink({"headset", "", 0}), kDstHeadphones);
  EXPECT_EQ(pulse::classifySink({}), kDstSpeakers);
}

// The two servers are a socket path nothing listens on and a socket that accepts but never
// answers. Both must end up as zero devices within the time bound.
TEST(PulseMixer, ADeadOrFrozenServerGivesNoDeviceWithinTheBound) {
  test::TempAppDir dir;
  test::SilentSocket frozen(dir.path("frozen"));
  ASSERT_TRUE(frozen.ok());
  for (const std::string& server : {"unix:" + dir.path("nobody"), "unix:" + dir.path("frozen")}) {
    test::ServerAddress address(server);
    const auto t0 = std::chrono::steady_clock::now();
    // The publish callback is null here, since no source is ever selected.
    auto sys = openPulseMixerSystem("mixer test", nullptr);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(sys->deviceCount(), 0u) << server;
    std::unique_ptr<MixerDevice> dev;
    // Even with no devices, opening device 0 must return an error rather than a device.
    EXPECT_NE(sys->open(0, &dev), kMmOk);
    // The bound is kMixerServerWaitMs; the margin is for a loaded machine.
    EXPECT_LT(ms, kMixerServerWaitMs + 2000) << server;
  }
}

}  // namespace
}  // namespace orbi::mixer
