// How the libpulse mixer names the server's sinks and sources as mixer
// lines. Pure functions over what the server reports, so they are tested
// without a server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbi::mixer::pulse {

// The sink whose monitor is the compact-disc line.
inline constexpr const char* kCdSinkName = "orbisonic_cd";

struct SourceFacts {
  std::string name;
  std::string description;
  std::string formFactor;      // device.form_factor, "" if unset
  std::string activePortName;  // "" without ports
  std::uint32_t activePortType = 0;  // pa_device_port_type
  std::string monitorOfSink;   // "" unless a monitor
};

struct LineKind {
  std::uint32_t componentType = 0;  // 0: not a line of the recording destination
  // The kind comes from the device's own facts (form factor, port type,
  // port name), not only from its name.
  bool strong = false;
};

LineKind classifySource(const SourceFacts& f);

// Given every source's kind: a microphone or line guessed only from its
// name counts as auxiliary when a source of that kind is known for sure.
void settleGuesses(std::vector<LineKind>& kinds);

struct SinkFacts {
  std::string formFactor;
  std::string activePortName;
  std::uint32_t activePortType = 0;
};
// kDstHeadphones when the sink's active output is headphones, else kDstSpeakers.
std::uint32_t classifySink(const SinkFacts& f);

}  // namespace orbi::mixer::pulse
