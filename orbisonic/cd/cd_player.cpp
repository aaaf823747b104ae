/*
 * Implements CD_Player over the device's text commands: every action is a command string sent
 * through device(), which opens the process's device on first use, and status replies come back as
 * NUL-ended text read by fixed columns. Update polls the drive and refreshes Track, Min, Sec, the
 * LED text and IsNextTrack, and most actions send their command and then call Update. listDisc
 * opens and closes a session of its own.
 */
#include "orbisonic/cd/cd_player.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/cd/cd_commands.h"

namespace orbi {

// Text with no NUL gives "", not the whole text; query's buffer keeps one spare NUL byte so that a
// reply filling it still ends.
std::string TrimAtNull(std::string_view text) {
  const auto nul = text.find('\0');
  return nul == std::string_view::npos ? std::string() : std::string(text.substr(0, nul));
}

// " -12x" gives -12 and "+7" gives 7, while a sign with no digits gives 0; digits stop once v
// reaches 10^12, which keeps v * 10 + 9 well inside long long.
long long leadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && v < 1'000'000'000'000LL; ++i) v = v * 10 + (text[i] - '0');
  return negative ? -v : v;
}

namespace {

std::string twoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// Characters [from, from + n) of text, 1-based as the replies are read.
std::string_view chars(std::string_view text, std::size_t from, std::size_t n) {
  // from is 1-based. A from of 0 wraps from - 1 to the largest size_t and, like a start past the
  // end, gives an empty view; substr clips n at the end.
  if (from - 1 >= text.size()) return {};
  return text.substr(from - 1, n);
}

}  // namespace

CD_Player::CD_Player(CdPlayerView& view, std::unique_ptr<cd::CdDevice> device)
    : view_(view), device_(std::move(device)) {}

CD_Player::~CD_Player() = default;

cd::CdDevice& CD_Player::device() {
  if (!device_) device_ = cd::openCdDevice();
  return *device_;
}

std::optional<CdDiscListing> CD_Player::listDisc() {
  if (send("open cdaudio alias cd", nullptr, 0) != 0) return std::nullopt;
  CdDiscListing out;
  out.identity = discIdentity();
  const std::string count = query("status cd number of tracks", 64);
  // A reply of "12" gives 12 tracks; an empty or unparsable reply gives 0, so the listing holds
  // the identity and no tracks.
  const int tracks = static_cast<int>(std::lround(std::strtod(count.c_str(), nullptr)));
  // trackLength reads minutes and a colon, so the format is set before the lengths are asked for.
  send("set cd time format hms", nullptr, 0);
  for (int t = 1; t <= tracks && t <= 99; ++t) out.tracks.push_back(trackLength(t));
  send("close cd", nullptr, 0);
  return out;
}

std::string CD_Player::discIdentity() { return query("info cd identity", 64); }

std::optional<CdTrackLength> CD_Player::trackLength(int track) {
  std::string len = query("status cd length track " + std::to_string(track), 64);
  const auto first = len.find_first_not_of(' ');
  len.erase(0, first == std::string::npos ? len.size() : first);
  // One to three digits of minutes, a colon, two of seconds, then anything
  // (frames); any other reply is no time.
  const auto digit = [&](std::size_t i) { return i < len.size() && len[i] >= '0' && len[i] <= '9'; };
  std::size_t colon = 0;
  while (colon < 3 && digit(colon)) ++colon;
  if (colon == 0 || colon >= len.size() || len[colon] != ':' || !digit(colon + 1) || !digit(colon + 2))
    return std::nullopt;
  // "4:07:12" gives 4 min 7 s and "123:45" gives 123 min 45 s; with "1234:56" the fourth character
  // is not ':', so the result is nullopt.
  return CdTrackLength{std::atoi(len.substr(0, colon).c_str()), std::atoi(len.substr(colon + 1, 2).c_str())};
}

cd::CdError CD_Player::send(std::string_view text, char* reply, std::size_t length) {
  return device().send(text, reply, length);
}

bool CD_Player::command(const std::string& text, bool reportErrors) {
  // Every command records its text and error code, and lastError() and driveProblem() read that
  // record; the error is shown only when reportErrors is true.
  lastCommand_ = text;
  lastError_ = device().send(text, nullptr, 0);
  if (lastError_ != 0 && reportErrors) view_.showCdError(device().errorText(lastError_));
  return lastError_ == 0;
}

std::string CD_Player::query(const std::string& text, std::size_t length) {
  // The device is given length, so the last of the length + 1 zero bytes always stays NUL.
  std::vector<char> reply(length + 1, '\0');
  if (device().send(text, reply.data(), length) != 0) return {};
  return TrimAtNull(std::string_view(reply.data(), reply.size()));
}

std::string CD_Player::driveProblem() {
  if (lastError_ != cd::kCdErrCannotLoadDriver) return "";
  std::string text = device().errorText(lastError_);
  return text == cd::kNoDriveText ? "" : text;
}

bool CD_Player::Initialize() {
  // Any real track number is below 100, so the first refresh is not taken for moving on.
  LastSeenTrack = 100;
  command("close all");
  skipSeconds_ = 5;
  discRead_ = false;
  if (!command("open cdaudio alias cd wait shareable")) return false;
  command("set cd time format tmsf wait");
  Update();
  return true;
}

void CD_Player::Update() {
  // Anything but "true" (a failed query included) means no disc.
  if (query("status cd media present", 30) != "true") {
    IsCDinside = false;
    // No disc, no track moved on to.
    IsNextTrack = false;
    return;
  }
  if (!discRead_) {
    // The first two characters hold the count, e.g. "12" gives 12. With one track the refresh
    // stops here and discRead_ stays false, so each later refresh reads the count again and reads
    // no position.
    numTracks = static_cast<std::int16_t>(leadingNumber(chars(query("status cd number of tracks wait", 30), 1, 2)));
    IsCDinside = true;
    if (numTracks == 1) return;
    for (int t = 1; t <= numTracks; ++t) query("status cd length track " + std::to_string(t), 30);
    discRead_ = true;
    command("seek cd to 1");
  }
  std::string pos = query("status cd position", 30);
  if (pos.find('*') != std::string::npos) {
    command("seek cd to 1");
    // LastSeenTrack 0 makes the next reading of track 1 count as moving on to a new track.
    LastSeenTrack = 0;
    Track = 1;
    PlayCD();
    pos = query("status cd position", 30);
  }
  // A position that did not come leaves the members as they were.
  if (pos.empty()) return;
  // In tmsf format the reply reads "03:02:15:40": columns 1-2 give Track 3, 4-5 Min 2 and 7-8 Sec
  // 15, shown as "[03] 02.15".
  Track = static_cast<std::int16_t>(leadingNumber(chars(pos, 1, 2)));
  Min = static_cast<std::int16_t>(leadingNumber(chars(pos, 4, 2)));
  Sec = static_cast<std::int16_t>(leadingNumber(chars(pos, 7, 2)));
  if (Min == 0 && Sec == 0) view_.clearCdProgress();
  // After a manual change LastSeenTrack is Track + 10: from track 4 it is 14, and reaching track 5
  // gives 14 < 5, so IsNextTrack stays false.
  IsNextTrack = LastSeenTrack < Track;
  LastSeenTrack = Track;
  CurTRKdisplay = "[" + twoDigits(Track) + "] " + twoDigits(Min) + "." + twoDigits(Sec);
  playing_ = query("status cd mode", 30).substr(0, 7) == "playing";
  view_.setCdLedText("        TRACK " + CurTRKdisplay);
}

void CD_Player::playOrSeek(long long target) {
  // While paused or stopped the drive only seeks, so it does not start playing.
  command((playing_ ? "play cd from " : "seek cd to ") + std::to_string(target));
}

void CD_Player::PlayCD() {
  command("play cd");
  playing_ = true;
}

void CD_Player::Pause() {
  command("pause cd");
  playing_ = false;
  Update();
}

void CD_Player::StopCD() {
  command("stop cd wait");
  command("seek cd to " + std::to_string(Track));
  playing_ = false;
  Update();
}

void CD_Player::PlayTrack(std::int16_t Tr) {
  // A track past the last one goes back to track 1 without playing.
  if (Tr > numTracks) command("seek cd to 1");
  else playOrSeek(Tr);
  Update();
}

void CD_Player::ForwardTrack() {
  if (Track < numTracks) playOrSeek(Track + 1);
  else command("seek cd to 1");
  LastSeenTrack = static_cast<std::int16_t>(Track + 10);
  Update();
}

void CD_Player::BackTrack() {
  // At 0:00 of track 1 the last track; elsewhere on track 1 the drive
  // refuses track 0 and nothing changes.
  const long long target = (Track == 1 && Min == 0 && Sec == 0) ? numTracks : Track - 1;
  playOrSeek(target);
  LastSeenTrack = static_cast<std::int16_t>(Track + 10);
  Update();
}

void CD_Player::skip(long long ms, bool reportErrors) {
  // Only this switch can report an error. The position is read in milliseconds: 65000 plus 5000
  // from FastForward seeks or plays from 70000, and the format goes back to tmsf for Update.
  command("set cd time format milliseconds", reportErrors);
  const std::string pos = query("status cd position wait", 40);
  playOrSeek(leadingNumber(pos) + ms);
  command("set cd time format tmsf");
  Update();
}

void CD_Player::FastForward() { skip(skipSeconds_ * 1000LL, true); }

void CD_Player::Rewind() { skip(-skipSeconds_ * 1000LL, false); }

void CD_Player::Eject() {
  command("set cd door open");
  Update();
}

void CD_Player::Close_door() {
  command("set cd door closed");
  // The refresh runs before Terminate stops and closes every device session, and then the view
  // chooses the CD source again.
  Update();
  Terminate();
  view_.ActiveCd();
}

void CD_Player::Terminate() {
  command("stop cd wait");
  command("close all ");
}

}  // namespace orbi
