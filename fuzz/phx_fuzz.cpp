// libFuzzer harness for the play-list file: any bytes as a file's content,
// each record split and written back as the export would, then read again.
// A record written from a read one must read back as the same values and
// text (or, when the text no longer fits, as a prefix of it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/playlist/phx.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orbi;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<phx::Record> records = phx::parse(bytes);
  if (records.size() != size / phx::kRecordSize) std::abort();

  for (const phx::Record& r : records) {
    // Decoding yields UTF-8, which decodes to itself.
    if (phx::decodeText(r.text) != r.text) std::abort();

    PartRow row;
    for (int s = 0; s < PartRow::Count; ++s) {
      row.slotValues[s] = r.slotValues[s];
      (void)durationText(r.slotValues[s]);
    }
    (void)row.hasDefaultSettings();
    std::string time;
    if (const std::optional<phx::SplitText> split = phx::splitText(r.text)) {
      row.SourceText = split->source;
      time = split->time;
    } else {
      row.SourceText = r.text;
    }

    const std::string out = phx::record(row, time);
    if (out.size() != phx::kRecordSize) std::abort();
    const std::vector<phx::Record> again = phx::parse(out);
    if (again.size() != 1) std::abort();
    for (int s = 0; s < PartRow::Count; ++s)
      if (!sameBits(again[0].slotValues[s], r.slotValues[s])) std::abort();
    const std::string written = row.SourceText + "/" + time;
    if (written == r.text) {
      if (again[0].text != r.text) std::abort();
    } else if (written.compare(0, again[0].text.size(), again[0].text) != 0) {
      std::abort();
    }
  }
  return 0;
}
