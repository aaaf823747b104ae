// The routing on the private sound server with the real Recorder: choosing
// the microphone makes our capture record the microphone source, not the
// default source, and nothing the user set on the server changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/store/protocol.h"
#include "common/store/settings.h"
#include "orbisonic/mixer/route_mixer.h"
#include "tests/support/process.h"
#include "tests/support/sound_util.h"
#include "tests/support/wait.h"

namespace orbi {
namespace {

using namespace orbi::soundtest;

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string captureSource() {
  return SharedSettings::instance().read(proto::kAppKelvane, proto::kSecPhonoplex, proto::kCaptureSource, "?");
}

// What the user may have set on the server: the default source and every
// source's volume and mute.
std::string serverSettings() {
  std::string out = "default " + test::runCapture({"pactl", "get-default-source"}) + "\n";
  std::string all = test::runCapture({"pactl", "list", "sources"});
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t end = std::min(all.find('\n', at), all.size());
    const std::string line = all.substr(at, end - at);
    if (line.find("Name:") != std::string::npos || line.find("Volume:") != std::string::npos ||
        line.find("Mute:") != std::string::npos)
      out += line + "\n";
    at = end + 1;
  }
  return out;
}

// A microphone of the test's own: a null sink the test feeds, its monitor
// remapped to a source that says it is a microphone.
class Microphone {
 public:
  Microphone() : sink_("orbimixmic" + std::to_string(::getpid())), source_(sink_ + "src") {
    sinkModule_ = load({"module-null-sink", "sink_name=" + sink_, "rate=44100", "channels=2", "norewinds=1"});
    sourceModule_ = load({"module-remap-source", "master=" + sink_ + ".monitor", "source_name=" + source_,
                          "source_properties=device.form_factor=microphone"});
    // An idle null sink renders in 2 s blocks; a low-latency reader keeps it going.
    keepAlive_ = std::make_unique<Child>(
        std::vector<std::string>{"parecord", "--raw", "--latency-msec=10", "-d", sink_ + ".monitor", "/dev/null"},
        "/dev/null", "/dev/null");
  }
  ~Microphone() {
    keepAlive_.reset();
    unload(sourceModule_);
    unload(sinkModule_);
  }
  bool ok() const { return sinkModule_ >= 0 && sourceModule_ >= 0; }
  const std::string& sink() const { return sink_; }
  const std::string& source() const { return source_; }

 private:
  static int load(std::vector<std::string> args) {
    args.insert(args.begin(), {"pactl", "load-module"});
    const std::string idx = test::runCapture(args);
    return idx.empty() ? -1 : std::atoi(idx.c_str());
  }
  static void unload(int idx) {
    if (idx >= 0) test::runCapture({"pactl", "unload-module", std::to_string(idx)});
  }
  std::string sink_, source_;
  int sinkModule_ = -1, sourceModule_ = -1;
  std::unique_ptr<Child> keepAlive_;
};

// Frequency of the left channel over its non-silent stretch, by upward
// zero crossings.
double toneHz(const std::vector<std::int16_t>& stereo) {
  std::size_t first = stereo.size() / 2, last = 0;
  for (std::size_t f = 0; f < stereo.size() / 2; ++f)
    if (stereo[2 * f] != 0) {
      first = std::min(first, f);
      last = f;
    }
  if (last <= first) return 0;
  int ups = 0;
  for (std::size_t f = first + 1; f <= last; ++f)
    if (stereo[2 * (f - 1)] < 0 && stereo[2 * f] >= 0) ++ups;
  return ups * 44100.0 / static_cast<double>(last - first);
}

class RouteOnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)app();
    std::remove(app().path("FRecord.dat").c_str());
    ::unsetenv("PULSE_SOURCE");  // our capture must find its source through the store
  }
  std::size_t recordedBytes() const { return test::readFile(app().path("FRecord.dat")).size(); }
  std::string recorder() const { return test::binDir() + "/Recorder"; }
};

TEST_F(RouteOnServer, MicRoutesOurCaptureToTheMicrophoneAndLeavesTheServerAsItWas) {
  ORBI_REQUIRE_PULSE();
  Microphone mic;
  ASSERT_TRUE(mic.ok());
  const std::string before = serverSettings();
  ASSERT_EQ(before.find("default " + mic.source() + "\n"), std::string::npos) << "the default must be another source";

  RouteMixer("Mic");
  ASSERT_EQ(captureSource(), mic.source());

  writeKey(proto::kMode, proto::kOn);
  writeKey(proto::kPlay, proto::kOn);
  Child rec({recorder()}, "", app().path("rec.err"));
  ASSERT_TRUE(test::waitFor([&] { return recordedBytes() > 0; }, 5000)) << slurp(app().path("rec.err"));
  {
    // 1 kHz into the microphone, 250 Hz into the default source's sink.
    const std::string ours = app().path("ours.raw"), other = app().path("other.raw");
    test::writeFile(ours, toBytes(stereoSine(44100, 1000, 8000, 44100)));
    test::writeFile(other, toBytes(stereoSine(44100, 250, 8000, 44100)));
    const auto pacat = [](const std::string& sink, const std::string& file) {
      return std::vector<std::string>{"pacat", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                                      "--latency-msec=200", "-d", sink, file};
    };
    Child a(pacat(mic.sink(), ours)), b(pacat("mic", other));
    ASSERT_EQ(a.wait(10000), 0);
    ASSERT_EQ(b.wait(10000), 0);
  }
  // The tone is on disk when at least 0.8 s of it came in.
  EXPECT_TRUE(test::waitFor(
      [&] {
        const auto got = toSamples(test::readFile(app().path("FRecord.dat")));
        std::size_t loud = 0;
        for (std::size_t f = 0; f < got.size() / 2; ++f) loud += got[2 * f] != 0;
        return loud >= 44100 * 8 / 10;
      },
      5000, 20));
  writeKey(proto::kMode, proto::kOff);
  EXPECT_EQ(rec.wait(3000), 0) << slurp(app().path("rec.err"));
  EXPECT_NEAR(toneHz(toSamples(test::readFile(app().path("FRecord.dat")))), 1000.0, 30.0);
  EXPECT_EQ(slurp(app().path("rec.err")), "");

  // The server has no line input: our capture goes back to the default
  // source rather than keep the microphone.
  RouteMixer("Line");
  EXPECT_EQ(captureSource(), "");
  RouteMixer("Mic");
  UnrouteMixer();
  EXPECT_EQ(captureSource(), "");
  EXPECT_EQ(serverSettings(), before);
}

TEST_F(RouteOnServer, ASourceThatIsGoneFallsBackToTheDefaultWithOneLine) {
  ORBI_REQUIRE_PULSE();
  writeKey(proto::kCaptureSource, "orbi_gone_" + std::to_string(::getpid()));
  writeKey(proto::kMode, proto::kOn);
  writeKey(proto::kPlay, proto::kOn);
  Child rec({recorder()}, "", app().path("rec.err"));
  EXPECT_TRUE(test::waitFor([&] { return recordedBytes() > 0; }, 5000)) << slurp(app().path("rec.err"));
  writeKey(proto::kMode, proto::kOff);
  EXPECT_EQ(rec.wait(3000), 0);
  const std::string err = slurp(app().path("rec.err"));
  EXPECT_NE(err.find("orbi_gone_"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  writeKey(proto::kCaptureSource, "");
}

}  // namespace
}  // namespace orbi
