// cMix and the live-source routing on simulated mixer devices: which
// controls are set, in which order, to which values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "orbisonic/mixer/cmix.h"
#include "orbisonic/mixer/route_mixer.h"
#include "platform/mixer/simulated/simulated_mixer.h"
#include "tests/support/sound_util.h"

namespace orbi {
namespace {

using namespace orbi::mixer;

// A volume control from 0 to max that holds max / 2. For 65535 that is 32767, the value
// UnrouteMixer writes back further down.
SimControl vol(std::int64_t max = 65535) { return {kCtlVolume, 0, max, {static_cast<std::uint32_t>(max / 2)}, {}}; }
// A mute control with range 0 to 1, starting unmuted.
SimControl mute() { return {kCtlMute, 0, 1, {0}, {}}; }
// A list control with one value per line and items numbered 0 to n-1 in line order.
SimControl list(std::uint32_t type, std::vector<std::uint32_t> values) {
  std::vector<std::uint32_t> items;
  for (std::uint32_t i = 0; i < values.size(); ++i) items.push_back(i);
  return {type, 0, 1, values, items};
}

// A card like many: a speakers destination with microphone, CD and line
// loops, and a wave-in destination whose mux records the line input.
SimDevice card() {
  // Destination 0 is the speakers playback side, and destination 1 is the recording side. Their
  // sources line up by index: microphone, CD, line.
  SimDevice d;
  d.destinations.push_back({kDstSpeakers, "Master", {{kSrcMicrophone, "Microphone", {vol(), mute()}},
                                                      {kSrcCompactDisc, "CD Audio", {vol(), mute()}},
                                                      {kSrcLine, "Line In", {vol(), mute()}}}, {vol(), mute()}});
  d.destinations.push_back({kDstWaveIn, "Recording", {{kSrcMicrophone, "Rec Microphone", {vol()}},
                                                        {kSrcCompactDisc, "Rec CD Audio", {vol()}},
                                                        {kSrcLine, "Rec Line In", {vol()}}},
                            {list(kCtlMux, {0, 0, 1})}});
  return d;
}

// Renders one recorded set as "line type=values", for example "Recording mux=1,0,0". Types without
// a name are printed as their number.
std::string describe(const SimSet& s) {
  std::string type = s.controlType == kCtlVolume ? "volume"
                     : s.controlType == kCtlMute ? "mute"
                     : s.controlType == kCtlMux  ? "mux"
                     : s.controlType == kCtlMixer ? "mixer"
                                                  : std::to_string(s.controlType);
  std::string v;
  for (auto x : s.values) v += (v.empty() ? "" : ",") + std::to_string(x);
  return s.lineName + " " + type + "=" + v;
}

std::vector<std::string> describe(const std::vector<SimSet>& sets) {
  std::vector<std::string> out;
  for (const auto& s : sets) out.push_back(describe(s));
  return out;
}

// Installs simulated devices as the mixer system for one test.
class SimulatedMixer {
 public:
  // The state is shared between the test and the factory, so the sets the routing makes can be
  // read afterwards. The factory ignores its CaptureSelected argument.
  explicit SimulatedMixer(std::vector<SimDevice> devices) : state_(std::make_shared<SimState>(std::move(devices))) {
    setMixerSystemFactoryForTesting([s = state_](CaptureSelected) { return makeSimulatedMixerSystem(s); });
  }
  // Installs an empty factory when the helper goes out of scope.
  ~SimulatedMixer() { setMixerSystemFactoryForTesting({}); }
  SimState& state() { return *state_; }

 private:
  std::shared_ptr<SimState> state_;
};

// The devices to simulate, the source name given to RouteMixer, and the sets expected in exact
// order.
struct RouteCase {
  const char* what;
  std::vector<SimDevice> devices;
  const char* source;
  std::vector<std::string> sets;
};

SimDevice withPlayback(std::uint32_t type) {
  auto d = card();
  d.destinations[0].componentType = type;
  return d;
}
// On the playback side the microphone gets a mute and then `playback` volume controls, and on the
// recording side `recording` of them. volumeControls(2, 0) gives two and none, the cases in which
// volume is skipped.
SimDevice volumeControls(std::size_t playback, std::size_t recording) {
  auto d = card();
  d.destinations[0].sources[0].controls = {mute()};
  for (std::size_t i = 0; i < playback; ++i) d.destinations[0].sources[0].controls.push_back(vol());
  d.destinations[1].sources[0].controls.assign(recording, vol());
  return d;
}
// No list control on the recording destination, so selection has to work through each recording
// line's own mute.
SimDevice muteSelected() {
  auto d = card();
  d.destinations[1].controls.clear();
  for (auto& s : d.destinations[1].sources) s.controls = {vol(), mute()};
  return d;
}
// A second microphone on the recording side makes "Mic" ambiguous, and the mux grows to four
// entries.
SimDevice twoRecordingMics() {
  auto d = card();
  d.destinations[1].sources.push_back({kSrcMicrophone, "Rear Mic", {vol()}});
  d.destinations[1].controls = {list(kCtlMux, {0, 0, 1, 0})};
  return d;
}
// The line input becomes an auxiliary line named LINE IN, and "Video" is inserted at recording
// index 0. The line input therefore moves to the fourth mux entry.
SimDevice auxLineIn() {
  auto d = card();
  d.destinations[0].sources[2] = {kSrcAuxiliary, "LINE IN", {vol(), mute()}};
  d.destinations[1].sources[2] = {kSrcAuxiliary, "Rec LINE IN", {vol()}};
  // An auxiliary line that is not a line input comes first.
  d.destinations[1].sources.insert(d.destinations[1].sources.begin(), {kSrcAuxiliary, "Video", {vol()}});
  d.destinations[1].controls = {list(kCtlMux, {0, 0, 0, 1})};
  return d;
}
// A single-select list comes before the mixer list, and the test expects the mixer list to be
// used.
SimDevice mixerList() {
  auto d = card();
  d.destinations[1].controls = {list(kCtlSingleSelect, {0, 0, 0}), list(kCtlMixer, {0, 1, 1})};
  return d;
}
// Small volume ranges of 25 and 255 make the half-to-even rounding visible.
SimDevice odd() {
  auto d = card();
  d.destinations[0].sources[1].controls = {vol(25), mute()};
  d.destinations[1].sources[1].controls = {vol(255)};
  return d;
}

TEST(RouteMixer, SetsTheLinesOfTheSourceInOrder) {
  (void)soundtest::app();  // the store of this process, before any write
  // Each routing writes in the same order: playback volume, playback mute=1, recording volume,
  // then the recording selection. The microphone gets 60 % on both sides, while CD and line get 70
  // % for playback and 40 % for recording.
  const std::vector<RouteCase> cases = {
      {"microphone: 60 % of 65535, muted; 60 %, selected by the mux",
       {card()},
       "Mic",
       {"Microphone volume=39321", "Microphone mute=1", "Rec Microphone volume=39321", "Recording mux=1,0,0"}},
      {"CD: 70 % of 65535 is 45874.5, to even 45874; 40 %",
       {card()},
       "CD",
       {"CD Audio volume=45874", "CD Audio mute=1", "Rec CD Audio volume=26214", "Recording mux=0,1,0"}},
      {"line input",
       {card()},
       "Line",
       {"Line In volume=45874", "Line In mute=1", "Rec Line In volume=26214", "Recording mux=0,0,1"}},
      {"a headphones-only playback destination is handled like speakers",
       {withPlayback(kDstHeadphones)},
       "Mic",
       {"Microphone volume=39321", "Microphone mute=1", "Rec Microphone volume=39321", "Recording mux=1,0,0"}},
      {"two volume controls, or none: the volume is neither read nor set",
       {volumeControls(2, 0)},
       "Mic",
       {"Microphone mute=1", "Recording mux=1,0,0"}},
      {"halves to even on small ranges: 70 % of 25 = 17.5 -> 18, 40 % of 255 = 102",
       {odd()},
       "CD",
       {"CD Audio volume=18", "CD Audio mute=1", "Rec CD Audio volume=102", "Recording mux=0,1,0"}},
      {"no list control: the others are muted, then the chosen line unmuted",
       {muteSelected()},
       "Mic",
       {"Microphone volume=39321", "Microphone mute=1", "Rec Microphone volume=39321", "Rec CD Audio mute=1",
        "Rec Line In mute=1", "Rec Microphone mute=0"}},
      {"a mixer list control (after a single-select one) is used, the others cleared",
       {mixerList()},
       "Mic",
       {"Microphone volume=39321", "Microphone mute=1", "Rec Microphone volume=39321", "Recording mixer=1,0,0"}},
      {"two microphone lines on the recording destination: no recording selection",
       {twoRecordingMics()},
       "Mic",
       {"Microphone volume=39321", "Microphone mute=1"}},
      {"\"Line\" routes an auxiliary line named LINE IN",
       {auxLineIn()},
       "Line",
       {"LINE IN volume=45874", "LINE IN mute=1", "Rec LINE IN volume=26214", "Recording mux=0,0,0,1"}},
      {"no mixer device: nothing happens", {}, "Mic", {}},
      {"not a live source: nothing happens", {card()}, "WAV", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedMixer sim(c.devices);
    RouteMixer(c.source);
    EXPECT_EQ(describe(sim.state().sets()), c.sets);
    // Each case undoes its routing, so the next one starts with nothing saved to put back.
    UnrouteMixer();
  }
}

// Drops the recording line input and shrinks the mux to the two lines left.
SimDevice noLineIn() {
  auto d = card();
  d.destinations[1].sources.pop_back();
  d.destinations[1].controls = {list(kCtlMux, {0, 0})};
  return d;
}

// LINE starts only where the routing finds a line input to record; the
// check changes nothing on the device.
TEST(RouteMixer, HasRecordingLineOnlyForALineOfTheAskedKind) {
  (void)soundtest::app();
  const struct {
    const char* what;
    std::vector<SimDevice> devices;
    const char* source;
    bool found;
  } cases[] = {
      {"a card with a line input", {card()}, "Line", true},
      {"an auxiliary line named LINE IN", {auxLineIn()}, "Line", true},
      {"a card whose recording side has no line", {noLineIn()}, "Line", false},
      {"... still has its microphone", {noLineIn()}, "Mic", true},
      {"no mixer device", {}, "Line", false},
      {"not a live source", {card()}, "WAV", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedMixer sim(c.devices);
    EXPECT_EQ(HasRecordingLine(c.source), c.found);
    // Only reads: the check must leave no set on any device.
    EXPECT_TRUE(sim.state().sets().empty());
  }
}

TEST(RouteMixer, UnrouteMixerPutsBackWhatTheRoutingChanged) {
  (void)soundtest::app();
  SimulatedMixer sim({card()});
  // Reads the present values of one control on device 0, before and after the routing.
  const auto before = [&](std::uint32_t line, std::uint32_t type) { return sim.state().values(0, line, type); };
  const auto micVol = before(sourceLineId(0, 0), kCtlVolume);
  const auto lineMux = before(destinationLineId(1), kCtlMux);
  RouteMixer("Mic");
  // If the second routing saved the values the first had already changed, the restore would put
  // routed values back.
  RouteMixer("Mic");  // a second routing must not hide the first values
  sim.state().clearSets();
  UnrouteMixer();
  // Values are put back in the reverse order of the routing: selection, recording volume, playback
  // mute, then playback volume. Each gets the value it had before the first routing.
  EXPECT_EQ(describe(sim.state().sets()), (std::vector<std::string>{"Recording mux=0,0,1",
                                                                    "Rec Microphone volume=32767",
                                                                    "Microphone mute=0", "Microphone volume=32767"}));
  EXPECT_EQ(before(sourceLineId(0, 0), kCtlVolume), micVol);
  EXPECT_EQ(before(destinationLineId(1), kCtlMux), lineMux);
  // Unrouting also empties the stored capture source.
  EXPECT_EQ(SharedSettings::instance().read(proto::kAppKelvane, proto::kSecPhonoplex, proto::kCaptureSource, "?"), "");
  sim.state().clearSets();
  UnrouteMixer();
  EXPECT_TRUE(sim.state().sets().empty()) << "nothing left to put back";
}

// The share is max × share / 100, with .5 rounded to even. 65535 × 70 % = 45874.5 gives 45874, 15
// × 70 % = 10.5 gives 10, 255 × 70 % = 178.5 gives 178, and 1 × 50 % = 0.5 gives 0.
TEST(RouteMixer, ShareRoundsHalvesToEven) {
  struct {
    std::int64_t max;
    int share;
    std::int64_t want;
  } const cases[] = {{65535, 60, 39321}, {65535, 70, 45874}, {65535, 40, 26214}, {25, 70, 18},
                     {15, 70, 10},       {255, 70, 178},     {0, 60, 0},         {1, 50, 0}};
  for (const auto& c : cases) EXPECT_EQ(mixerShare(c.max, c.share), c.want) << c.max << " x " << c.share << " %";
}

// Opens cMix straight on a simulated system that shares its state with the test.
struct Opened {
  std::shared_ptr<SimState> state;
  cMix mix;
  explicit Opened(std::vector<SimDevice> devices)
      : state(std::make_shared<SimState>(std::move(devices))), mix(makeSimulatedMixerSystem(state)) {}
};

TEST(CMix, OpenFindsTheDestinationLinesAndChecksTheDevice) {
  Opened o({card(), withPlayback(kDstHeadphones)});
  // Index 2 is past the two simulated devices, and the object type on the next line is rejected.
  EXPECT_FALSE(o.mix.OpenMixer(2, kObjMixer));
  EXPECT_FALSE(o.mix.OpenMixer(0, 0x40000000u));
  ASSERT_TRUE(o.mix.OpenMixer(0, kObjMixer));
  EXPECT_EQ(o.mix.VolumeDestLineID(), destinationLineId(0));
  EXPECT_EQ(o.mix.RecordDestLineID(), destinationLineId(1));
  // Device 1 has a headphones playback destination, so it has no volume destination, but its
  // recording destination is still found.
  ASSERT_TRUE(o.mix.OpenMixer(1, kObjWaveIn));
  EXPECT_EQ(o.mix.VolumeDestLineID(), kNoLine) << "headphones are not a speakers destination";
  EXPECT_EQ(o.mix.RecordDestLineID(), destinationLineId(1));
  std::vector<std::string> names;
  std::vector<std::uint32_t> ids;
  // The speaker-line lookup still finds the CD line on the headphones destination and reports one
  // match.
  EXPECT_EQ(o.mix.GetMixerSpkLineByComponent(kSrcCompactDisc, names, ids), 1) << "but the playback destination";
  EXPECT_TRUE(o.mix.CloseMixer());

  Opened none({});
  // With no device, opening fails and a lookup finds nothing.
  EXPECT_FALSE(none.mix.OpenMixer(0, kObjMixer));
  EXPECT_EQ(none.mix.GetMixerRecLineByComponent(kSrcMicrophone, names, ids), 0);
}

TEST(CMix, NamesAreFullOrShortAndCutAtTheFirstNul) {
  auto d = card();
  // A 33-byte name with a NUL after "Microphone Boost Front Panel". Everything from the NUL on
  // must be dropped.
  d.destinations[1].sources[0].name = std::string("Microphone Boost Front Panel\0junk", 33);
  Opened o({d});
  ASSERT_TRUE(o.mix.OpenMixer(0, kObjMixer));
  std::vector<std::string> names{"stale"};
  std::vector<std::uint32_t> ids{7};
  // The lookup replaces the stale contents of names and ids rather than adding to them.
  ASSERT_EQ(o.mix.GetMixerRecLineByComponent(kSrcMicrophone, names, ids), 1);
  EXPECT_EQ(names, std::vector<std::string>{"Microphone Boost Front Panel"});
  EXPECT_EQ(ids, std::vector<std::uint32_t>{sourceLineId(1, 0)});
  o.mix.ShortNames = true;
  o.mix.GetMixerRecLineByComponent(kSrcMicrophone, names, ids);
  EXPECT_EQ(names, std::vector<std::string>{"Microphone Boost"});
}

TEST(CMix, VolumeOnlyWithExactlyOneVolumeControl) {
  // The playback microphone has two volume controls and the recording one has none, so both
  // lookups give -1.
  Opened o({volumeControls(2, 0)});
  ASSERT_TRUE(o.mix.OpenMixer(0, kObjMixer));
  std::int64_t min = 5, max = 5;
  // The range query reports -1 both as its result and in min and max.
  EXPECT_EQ(o.mix.GetMixerVolumeRange(sourceLineId(0, 0), min, max), -1);
  EXPECT_EQ(min, -1);
  EXPECT_EQ(max, -1);
  EXPECT_FALSE(o.mix.SetMixerVolume(sourceLineId(0, 0), 10));
  EXPECT_EQ(o.mix.GetMixerVolumeRange(sourceLineId(1, 0), min, max), -1);
  // -1 is the playback destination itself.
  EXPECT_EQ(o.mix.GetMixerVolumeRange(cMix::kPlaybackLine, min, max), 32767);
  EXPECT_EQ(max, 65535);
  EXPECT_TRUE(o.mix.SetMixerVolume(cMix::kPlaybackLine, 100));
  EXPECT_EQ(describe(o.state->sets()), std::vector<std::string>{"Master volume=100"});
  bool muted = false;
  // Reads the playback microphone's mute, which starts at 0.
  EXPECT_TRUE(o.mix.CheckMixerSpkDesLine(sourceLineId(0, 0), muted, false));
  EXPECT_FALSE(muted);
}

// Selecting through a mux clears the other entries and reports close as true. Selecting through a
// mixer list turns the chosen entry on beside the others: {0,1,1} becomes {1,1,1}, and close is
// reported as false.
TEST(CMix, AMuxDeselectsTheOthersEvenWithoutCloseOtherLines) {
  struct {
    const char* what;
    SimDevice device;
    std::vector<std::string> sets;
    bool closeAfter;
  } const cases[] = {
      {"mux", card(), {"Recording mux=1,0,0"}, true},
      {"mixer list keeps the others", mixerList(), {"Recording mixer=1,1,1"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Opened o({c.device});
    ASSERT_TRUE(o.mix.OpenMixer(0, kObjMixer));
    bool value = true, close = false;
    // The arguments are the line, the value to set or the value read, the close flag it reports,
    // and whether to write.
    EXPECT_TRUE(o.mix.SelectMixerRecDesLine(sourceLineId(1, 0), value, close, true));
    EXPECT_EQ(describe(o.state->sets()), c.sets);
    EXPECT_EQ(close, c.closeAfter);
    EXPECT_TRUE(value);
    // Reading back without setting.
    value = false;
    EXPECT_TRUE(o.mix.SelectMixerRecDesLine(sourceLineId(1, 0), value, close, false));
    EXPECT_TRUE(value);
    // The playback-side microphone is not on the recording destination, so selecting it fails.
    EXPECT_FALSE(o.mix.SelectMixerRecDesLine(sourceLineId(0, 0), value, close, true)) << "not a recording line";
  }
}

}  // namespace
}  // namespace orbi
