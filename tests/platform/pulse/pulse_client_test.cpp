// The shared sound-server client: a server that is gone or silent fails
// within the connection's bound with a reason, and (labelled "pulse") an
// operation the server never finishes ends the wait at its deadline.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/pulse/pulse_client.h"
#include "tests/support/sound_util.h"
#include "tests/support/silent_server.h"
#include "tests/support/testenv.h"

namespace orbi::pulse {
namespace {

TEST(PulseClient, AServerThatIsGoneOrSilentFailsWithinTheBoundWithAReason) {
  test::TempAppDir dir;
  test::SilentSocket silent(dir.path("silent"));
  ASSERT_TRUE(silent.ok());
  constexpr int kLimitMs = 400;
  const struct {
    const char* name;
    std::string address;
    ConnectError error;
    std::string why;
  } cases[] = {
      {"missing socket", "unix:" + dir.path("missing"), ConnectError::kRefused,
       "cannot reach the sound server: Connection refused"},
      {"server that never answers", "unix:" + dir.path("silent"), ConnectError::kNoAnswer,
       "the sound server did not answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ServerAddress address(c.address);
    const auto before = soundtest::nowMs();
    {
      Client client;
      EXPECT_EQ(client.connect("pulse client test", deadlineAfterMs(kLimitMs)), c.error);
      EXPECT_EQ(client.why(), c.why);
      EXPECT_FALSE(client.ready());
    }  // closing a failed client returns at once too
    const auto took = soundtest::nowMs() - before;
    EXPECT_LT(took, kLimitMs + 500);
    if (c.error == ConnectError::kNoAnswer) {
      EXPECT_GE(took, kLimitMs - 5);
    }
  }
}

TEST(PulseClient, AnOperationTheServerNeverFinishesEndsAtItsDeadline) {
  ORBI_REQUIRE_PULSE();
  Client client;
  ASSERT_EQ(client.connect("pulse client test", deadlineAfterMs(5000)), ConnectError::kNone) << client.why();
  LoopLock lock(client.loop());
  // A corked stream holding a second of sound: its drain never finishes.
  const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
  pa_stream* s = pa_stream_new(client.context(), "never drained", &spec, nullptr);
  ASSERT_NE(s, nullptr);
  pa_stream_set_state_callback(s, [](pa_stream*, void* loop) { static_cast<PulseLoop*>(loop)->signal(); },
                               &client.loop());
  pa_buffer_attr attr{};
  attr.maxlength = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(2000000, &spec));
  attr.prebuf = static_cast<std::uint32_t>(pa_frame_size(&spec));
  ASSERT_EQ(pa_stream_connect_playback(s, nullptr, &attr, PA_STREAM_START_CORKED, nullptr, nullptr), 0);
  ASSERT_EQ(client.waitStreamReady(s, deadlineAfterMs(5000)), StreamWait::kReady);
  std::vector<char> second(pa_usec_to_bytes(1000000, &spec));
  ASSERT_EQ(pa_stream_write(s, second.data(), second.size(), nullptr, 0, PA_SEEK_RELATIVE), 0);

  bool called = false;
  const auto onDrained = [](pa_stream*, int, void* flag) { *static_cast<bool*>(flag) = true; };
  const auto before = soundtest::nowMs();
  EXPECT_FALSE(client.waitOperation(pa_stream_drain(s, onDrained, &called), deadlineAfterMs(300)));
  const auto took = soundtest::nowMs() - before;
  EXPECT_GE(took, 295);
  EXPECT_LT(took, 1000);
  // The late drain is cancelled, and the connection still answers.
  EXPECT_TRUE(client.waitOperation(pa_context_get_server_info(client.context(), nullptr, nullptr),
                                   deadlineAfterMs(5000)));
  EXPECT_FALSE(called);
  releaseStream(&s);
  EXPECT_EQ(s, nullptr);
}

}  // namespace
}  // namespace orbi::pulse
