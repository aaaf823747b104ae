/*
 * Builds a mixer system from one picture of the sound server taken at construction, and answers
 * every later call from that picture. Snapshot connects under one deadline shared by all its
 * requests, collects the server info, every source and the default sink through libpulse
 * callbacks, and sorts the sources into recording lines. PulseMixerSystem owns the picture and the
 * capture callback, and each PulseMixerDevice it opens holds references to both, so a device must
 * be destroyed before its system. The only control is the recording mux, and a set on it reports
 * the chosen source name through the callback.
 */
#include "platform/mixer/pulse/pulse_mixer.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/mixer/pulse/line_kind.h"
#include "platform/pulse/pulse_client.h"

namespace orbi::mixer {
namespace {

using pulse::LineKind;
using pulse::SinkFacts;
using pulse::SourceFacts;

constexpr std::uint32_t kPlayback = 0;
constexpr std::uint32_t kRecording = 1;
constexpr std::uint32_t kMuxControlId = 1;

struct SourceLine {
  std::string name;  // the server's source name
  std::string description;
  std::uint32_t componentType = 0;
};

// What the server looked like when the system was opened.
struct ServerPicture {
  std::string serverName;
  std::string defaultSource;
  std::string sinkDescription;
  std::uint32_t sinkComponent = kDstSpeakers;
  std::vector<SourceLine> sources;
  // Parallel to sources: entry i is 1 when source i is the selected one.
  std::vector<std::uint32_t> muxValues;  // one per source
};

std::string propOf(const pa_proplist* p, const char* key) {
  const char* v = p ? pa_proplist_gets(p, key) : nullptr;
  return v ? v : "";
}

// One bounded conversation with the server.
class Snapshot {
 public:
  bool take(const char* appName, ServerPicture* out) {
    // One deadline covers the connect and all three queries together, so the whole conversation
    // stays within kMixerServerWaitMs.
    const pa_usec_t deadline = ::orbi::pulse::deadlineAfterMs(kMixerServerWaitMs);
    if (client_.connect(appName, deadline) != ::orbi::pulse::ConnectError::kNone) return false;
    pa_context* ctx = client_.context();
    {
      ::orbi::pulse::LoopLock lock(client_.loop());
      // The queries run in this order under the loop lock because the sink query needs sinkName_,
      // which onServer fills in.
      if (!client_.waitOperation(pa_context_get_server_info(ctx, onServer, this), deadline)) return false;
      if (!client_.waitOperation(pa_context_get_source_info_list(ctx, onSource, this), deadline)) return false;
      // With no default sink the query is skipped, and classifySink then sees empty facts and
      // gives speakers.
      if (!sinkName_.empty() &&
          !client_.waitOperation(pa_context_get_sink_info_by_name(ctx, sinkName_.c_str(), onSink, this), deadline))
        return false;
    }
    // The callbacks set failed_ when the server sends no info or the source list ends in error.
    if (failed_) return false;

    std::vector<LineKind> kinds;
    for (const auto& f : facts_) kinds.push_back(pulse::classifySource(f));
    pulse::settleGuesses(kinds);
    for (std::size_t i = 0; i < facts_.size(); ++i) {
      // Sources of kind 0 are left out, so source indices count only the kept lines.
      if (kinds[i].componentType == 0) continue;
      out->sources.push_back({facts_[i].name, facts_[i].description, kinds[i].componentType});
      // Our capture records the default source until a line is selected.
      out->muxValues.push_back(facts_[i].name == picture_.defaultSource ? 1u : 0u);
    }
    out->serverName = picture_.serverName;
    out->defaultSource = picture_.defaultSource;
    out->sinkDescription = picture_.sinkDescription;
    out->sinkComponent = pulse::classifySink(sink_);
    return true;
  }

 private:
  static void onServer(pa_context*, const pa_server_info* i, void* self) {
    auto* s = static_cast<Snapshot*>(self);
    if (i) {
      s->picture_.serverName = i->server_name ? i->server_name : "";
      s->picture_.defaultSource = i->default_source_name ? i->default_source_name : "";
      s->sinkName_ = i->default_sink_name ? i->default_sink_name : "";
    } else {
      s->failed_ = true;
    }
  }
  static void onSource(pa_context*, const pa_source_info* i, int eol, void* self) {
    auto* s = static_cast<Snapshot*>(self);
    if (eol) {
      if (eol < 0) s->failed_ = true;
      return;
    }
    SourceFacts f;
    f.name = i->name ? i->name : "";
    // Falls back to the source name when there is no description, so every line gets a name.
    f.description = i->description ? i->description : f.name;
    f.formFactor = propOf(i->proplist, PA_PROP_DEVICE_FORM_FACTOR);
    if (i->active_port) {
      f.activePortName = i->active_port->name ? i->active_port->name : "";
      f.activePortType = i->active_port->type;
    }
    if (i->monitor_of_sink != PA_INVALID_INDEX) {
      // Every monitor names its sink in its properties; the CD line is the
      // monitor of our own sink.
      f.monitorOfSink = i->monitor_of_sink_name ? i->monitor_of_sink_name : "?";
    }
    s->facts_.push_back(std::move(f));
  }
  static void onSink(pa_context*, const pa_sink_info* i, int eol, void* self) {
    auto* s = static_cast<Snapshot*>(self);
    // The end call carries no sink; when the query fails, the sink facts stay empty and the sink
    // counts as speakers.
    if (eol) return;
    s->picture_.sinkDescription = i->description ? i->description : "";
    s->sink_.formFactor = propOf(i->proplist, PA_PROP_DEVICE_FORM_FACTOR);
    if (i->active_port) {
      s->sink_.activePortName = i->active_port->name ? i->active_port->name : "";
      s->sink_.activePortType = i->active_port->type;
    }
  }

  ::orbi::pulse::Client client_;
  bool failed_ = false;
  std::string sinkName_;
  ServerPicture picture_;
  SinkFacts sink_;
  std::vector<SourceFacts> facts_;
};

// Keeps the first n bytes, or the whole string when it is shorter.
std::string cut(const std::string& s, std::size_t n) { return s.substr(0, n); }

class PulseMixerDevice final : public MixerDevice {
 public:
  // Holds references into the system's picture and callback, so mux values set here persist in the
  // system and are seen by devices opened later.
  PulseMixerDevice(ServerPicture& picture, const CaptureSelected& onSelected)
      : p_(picture), onSelected_(onSelected) {}

  DeviceCaps caps() const override {
    DeviceCaps c;
    c.productName = cut(p_.serverName.empty() ? "Sound server" : p_.serverName, 31);
    c.destinations = 2;
    return c;
  }

  MmResult destination(std::uint32_t index, LineInfo* out) override {
    // Only destinations 0 and 1 exist, matching the 2 destinations caps reports.
    if (index > kRecording) return kMmInvalidParam;
    *out = {};
    out->lineId = destinationLineId(index);
    out->destination = index;
    if (index == kPlayback) {
      out->componentType = p_.sinkComponent;
      out->name = cut(p_.sinkDescription.empty() ? "Playback" : p_.sinkDescription, 64);
    } else {
      out->componentType = kDstWaveIn;
      out->connections = static_cast<std::uint32_t>(p_.sources.size());
      out->name = "Recording";
    }
    out->shortName = cut(out->name, 16);
    return kMmOk;
  }

  MmResult source(std::uint32_t destination, std::uint32_t source, LineInfo* out) override {
    // Only the recording destination has source lines; playback has none.
    if (destination != kRecording || source >= p_.sources.size()) return kMmInvalidParam;
    const auto& s = p_.sources[source];
    *out = {};
    out->lineId = sourceLineId(destination, source);
    out->destination = destination;
    out->source = source;
    out->componentType = s.componentType;
    out->name = cut(s.description, 64);
    out->shortName = cut(s.description, 16);
    return kMmOk;
  }

  // Only the recording destination has a control, the mux with one item per source; playback and
  // every valid source line give an empty list with kMmOk.
  MmResult lineControls(std::uint32_t lineId, std::vector<ControlInfo>* out) override {
    out->clear();
    if (lineId == destinationLineId(kRecording)) {
      ControlInfo mux;
      mux.controlId = kMuxControlId;
      mux.type = kCtlMux;
      mux.items = static_cast<std::uint32_t>(p_.sources.size());
      mux.maximum = 1;
      mux.name = "Recording source";
      out->push_back(mux);
      return kMmOk;
    }
    if (lineId == destinationLineId(kPlayback)) return kMmOk;
    // A source line ID is (s << 16) | 1; for example, source 2 gives 0x00020001, which is accepted
    // when there are at least three sources.
    if ((lineId & 0xFFFFu) == kRecording && (lineId >> 16) < p_.sources.size()) return kMmOk;
    return kMixErrInvalidLine;
  }

  MmResult listItems(std::uint32_t controlId, std::vector<ListItem>* out) override {
    if (controlId != kMuxControlId) return kMixErrInvalidControl;
    out->clear();
    for (std::uint32_t s = 0; s < p_.sources.size(); ++s)
      out->push_back({sourceLineId(kRecording, s), cut(p_.sources[s].description, 64)});
    return kMmOk;
  }

  MmResult getValues(std::uint32_t controlId, std::vector<std::uint32_t>* out) override {
    if (controlId != kMuxControlId) return kMixErrInvalidControl;
    *out = p_.muxValues;
    return kMmOk;
  }

  MmResult setValues(std::uint32_t controlId, const std::vector<std::uint32_t>& values) override {
    if (controlId != kMuxControlId) return kMixErrInvalidControl;
    if (values.size() != p_.sources.size()) return kMmInvalidParam;
    // A mux records exactly one line: the first one set wins.
    std::string chosen;
    // Example: values {0, 5, 1} store {0, 1, 0} and publish source 1's name; all zeros store all
    // zeros and publish "", which stands for the server's default source.
    p_.muxValues.assign(values.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i] != 0) {
        p_.muxValues[i] = 1;
        chosen = p_.sources[i].name;
        break;
      }
    }
    // Called on every valid set, even when the selection is unchanged.
    if (onSelected_) onSelected_(chosen);
    return kMmOk;
  }

 private:
  ServerPicture& p_;
  const CaptureSelected& onSelected_;
};

class PulseMixerSystem final : public MixerSystem {
 public:
  PulseMixerSystem(const char* appName, CaptureSelected onSelected) : onSelected_(std::move(onSelected)) {
    // The Snapshot is a local, so its client lives only as long as this constructor.
    Snapshot s;
    // On failure the picture may be partly filled, but open refuses every index, so no device ever
    // reads it.
    ok_ = s.take(appName, &picture_);
  }
  std::uint32_t deviceCount() const override { return ok_ ? 1 : 0; }
  // Ignores objType: only id 0 is accepted, and it maps to mixer 0.
  MmResult mixerId(std::uint32_t id, std::uint32_t, std::uint32_t* index) const override {
    if (!ok_ || id != 0) return kMmBadDeviceId;
    *index = 0;
    return kMmOk;
  }
  MmResult open(std::uint32_t index, std::unique_ptr<MixerDevice>* out) override {
    if (!ok_ || index != 0) return kMmBadDeviceId;
    *out = std::make_unique<PulseMixerDevice>(picture_, onSelected_);
    return kMmOk;
  }

 private:
  CaptureSelected onSelected_;
  ServerPicture picture_;
  bool ok_ = false;
};

}  // namespace

std::unique_ptr<MixerSystem> openPulseMixerSystem(const char* appName, CaptureSelected onCaptureSelected) {
  return std::make_unique<PulseMixerSystem>(appName, std::move(onCaptureSelected));
}

}  // namespace orbi::mixer
