// The sound server as a mixer, on the private test server: which sources
// become which lines, and that selecting one only names it to our capture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/mixer/mixer.h"
#include "platform/mixer/pulse/line_kind.h"
#include "platform/mixer/pulse/pulse_mixer.h"
#include "tests/support/process.h"
#include "tests/support/sound_util.h"

namespace orbi::mixer {
namespace {

// A module of the test server for the life of the object.
class Module {
 public:
  // Prepends "pactl load-module" to the arguments and keeps the printed module index. Empty output
  // leaves the index at -1, which ok() reports as failure.
  explicit Module(std::vector<std::string> args) {
    args.insert(args.begin(), {"pactl", "load-module"});
    const std::string idx = test::runCapture(args);
    index_ = idx.empty() ? -1 : std::atoi(idx.c_str());
  }
  // The destructor unloads the module only if it was loaded, so a failed load leaves the server
  // untouched.
  ~Module() {
    if (index_ >= 0) test::runCapture({"pactl", "unload-module", std::to_string(index_)});
  }
  bool ok() const { return index_ >= 0; }

 private:
  int index_ = -1;
};

// Appending the process id keeps the sink and source names apart when test processes share one
// server.
std::string uniq(const char* stem) { return stem + std::to_string(::getpid()); }

TEST(PulseMixer, SourcesBecomeRecordingLinesAndTheMuxOnlyNamesOne) {
  ORBI_REQUIRE_PULSE();
  const std::string micSink = uniq("orbimixmic"), mic = micSink + "src";
  // The null sink's monitor is the master of a remapped source whose form factor says microphone,
  // which makes it a strong microphone.
  Module micSinkModule({"module-null-sink", "sink_name=" + micSink, "norewinds=1"});
  Module micModule({"module-remap-source", "master=" + micSink + ".monitor", "source_name=" + mic,
                    "source_properties=device.form_factor=microphone"});
  // A null sink under kCdSinkName makes its monitor the source that should become the compact disc
  // line.
  Module cd({"module-null-sink", std::string("sink_name=") + pulse::kCdSinkName, "norewinds=1"});
  ASSERT_TRUE(micSinkModule.ok() && micModule.ok() && cd.ok());
  // The default source is kept so the end of the test can check that selecting lines never changed
  // it.
  const std::string defaultSource = test::runCapture({"pactl", "get-default-source"});
  ASSERT_FALSE(defaultSource.empty());

  std::vector<std::string> published;
  // Each name the mux publishes for our capture is appended to this list, in order.
  auto sys = openPulseMixerSystem("mixer test", [&](const std::string& s) { published.push_back(s); });
  ASSERT_EQ(sys->deviceCount(), 1u);
  std::unique_ptr<MixerDevice> dev;
  ASSERT_EQ(sys->open(0, &dev), kMmOk);
  // Destination 0 is playback and destination 1 is recording.
  ASSERT_EQ(dev->caps().destinations, 2u);
  LineInfo play, rec;
  ASSERT_EQ(dev->destination(0, &play), kMmOk);
  ASSERT_EQ(dev->destination(1, &rec), kMmOk);
  EXPECT_EQ(play.componentType, kDstSpeakers);
  EXPECT_EQ(play.connections, 0u) << "no loop from an input to the output";
  EXPECT_EQ(rec.componentType, kDstWaveIn);

  std::vector<ControlInfo> controls;
  ASSERT_EQ(dev->lineControls(rec.lineId, &controls), kMmOk);
  // The recording line has exactly one control, a mux with one item per connected source.
  ASSERT_EQ(controls.size(), 1u);
  EXPECT_EQ(controls[0].type, kCtlMux);
  ASSERT_EQ(controls[0].items, rec.connections);
  std::vector<ListItem> items;
  ASSERT_EQ(dev->listItems(controls[0].controlId, &items), kMmOk);
  std::vector<std::uint32_t> initial;
  ASSERT_EQ(dev->getValues(controls[0].controlId, &initial), kMmOk);

  // Selecting each line in turn names its source.
  std::map<std::string, std::uint32_t> kindOf;
  // Each pass sets a one-hot vector that selects source s alone. The last published name is then
  // the source that selection named.
  for (std::uint32_t s = 0; s < rec.connections; ++s) {
    LineInfo line;
    ASSERT_EQ(dev->source(1, s, &line), kMmOk);
    std::vector<ControlInfo> own;
    ASSERT_EQ(dev->lineControls(line.lineId, &own), kMmOk);
    EXPECT_TRUE(own.empty()) << "a server line has no volume or mute of ours to change";
    // Mux item s and source s share a line id, so the mux items are in source order.
    EXPECT_EQ(items[s].lineId, line.lineId);
    std::vector<std::uint32_t> v(rec.connections, 0);
    v[s] = 1;
    ASSERT_EQ(dev->setValues(controls[0].controlId, v), kMmOk);
    ASSERT_FALSE(published.empty());
    kindOf[published.back()] = line.componentType;
    // Before any selection, only the item of the server's default source was set.
    EXPECT_EQ(initial[s], published.back() == defaultSource ? 1u : 0u) << published.back();
  }
  EXPECT_EQ(kindOf[mic], kSrcMicrophone);
  EXPECT_EQ(kindOf[std::string(pulse::kCdSinkName) + ".monitor"], kSrcCompactDisc);
  // The test server's default source "micsrc" is a microphone only by its
  // name; the source that says it is one wins.
  EXPECT_EQ(kindOf["micsrc"], kSrcAuxiliary);
  // Any monitor that became a line must be the compact disc one.
  for (const auto& [name, kind] : kindOf)
    EXPECT_TRUE(name.find(".monitor") == std::string::npos || kind == kSrcCompactDisc) << name;
  // Clearing every item publishes an empty name, which means the default source.
  ASSERT_EQ(dev->setValues(controls[0].controlId, std::vector<std::uint32_t>(rec.connections, 0)), kMmOk);
  EXPECT_EQ(published.back(), "") << "nothing selected: the default source";
  // The server's default source is the same as before: selecting only named a source to our
  // capture.
  EXPECT_EQ(test::runCapture({"pactl", "get-default-source"}), defaultSource);
}

}  // namespace
}  // namespace orbi::mixer
