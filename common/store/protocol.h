// Names that bind the four programs together: store applications, sections
// and keys, the exchange files and the program files. Every program takes
// them from here, never from a literal of its own.
#pragma once

#include <string>
#include <string_view>

namespace orbi::proto {

// Applications and sections of the store.
inline constexpr std::string_view kAppKelvane = "Kelvane";
inline constexpr std::string_view kSecPhonoplex = "Phonoplex";
inline constexpr std::string_view kSecSpeed = "Speed";

inline constexpr std::string_view kAppZorerOrod = "ZorerOrod";
inline constexpr std::string_view kSecMainLeftDown = "MainLeftDown";
inline constexpr std::string_view kSecMainTopDown = "MainTopDown";
inline constexpr std::string_view kSecMainDown = "MainDown";

// Keys of Kelvane/Phonoplex.
inline constexpr std::string_view kStatus = "Status";
inline constexpr std::string_view kMode = "Mode";
inline constexpr std::string_view kPlay = "Play";
inline constexpr std::string_view kCheackPause = "CheackPause";
inline constexpr std::string_view kQP = "QP";
inline constexpr std::string_view kQT = "QT";
inline constexpr std::string_view kFs = "Fs";
inline constexpr std::string_view kCh = "Ch";
inline constexpr std::string_view kBt = "Bt";
inline constexpr std::string_view kLVocalNotifySize = "lVocalNotifySize";
// The source Recorder captures, chosen by the mixer routing; "" = the
// server's default source.
inline constexpr std::string_view kCaptureSource = "CaptureSource";
// Key of Kelvane/Speed.
inline constexpr std::string_view kEndAnal = "EndAnal";
// Orbisonic's own section: the master volume the desktop's media controls
// set (0..1, a gain on top of the trajectory's volume; absent = 1).
inline constexpr std::string_view kSecOrbisonic = "Orbisonic";
inline constexpr std::string_view kMasterVolume = "MasterVolume";
// Scopewin with every run: "0" = Orbisonic does not start it (absent: it does).
inline constexpr std::string_view kScopeStrip = "ScopeStrip";
// Quick waits: bytes of FOut.dat the engine has played in a file run (0 at
// its start), so the end of a run waits for the sound instead of a clock.
inline constexpr std::string_view kOutPlayed = "OutPlayed";
// "True" while Orbisonic still writes the channel files of the run that
// plays: Tempowarp waits for more input instead of ending there.
inline constexpr std::string_view kChannelFilesGrowing = "ChannelFilesGrowing";
// Seek and A-B loop of a file run (Kelvane/Phonoplex, written by the window
// unless said otherwise; frames are frames of FLeft.dat, texts in
// common/store/seek_keys.h):
// SeekTo "seq frame": play from frame; a new seq is a new request, so the
// same frame asked twice is seen twice.
inline constexpr std::string_view kSeekTo = "SeekTo";
// LoopSpan "a b": repeat frames a..b; absent, empty or a >= b: no loop.
inline constexpr std::string_view kLoopSpan = "LoopSpan";
// SpliceOut "seq offset frame" (Tempowarp): the sound asked by SeekTo seq
// starts at byte offset of FOut.dat, with source frame `frame`; written
// once those bytes and the lead after them are in the file.
inline constexpr std::string_view kSpliceOut = "SpliceOut";
// Keys of ZorerOrod (note: Left is in MainLeftDown, Top and Width in MainTopDown).
inline constexpr std::string_view kLeft = "Left";
inline constexpr std::string_view kTop = "Top";
inline constexpr std::string_view kWidth = "Width";
inline constexpr std::string_view kHw = "hw";
// The effect box's 3D effect: the SOFA file (HRIR set) it loads, in
// Orbisonic's section; absent or empty = the packaged default.
inline constexpr std::string_view kSofaFile = "SofaFile";
// A worker's failure that ends its run (Kelvane/Phonoplex), so the window
// can say why: "<program>: <reason>"; emptied at the start of every run.
inline constexpr std::string_view kWorkerError = "WorkerError";

// Values.
inline constexpr std::string_view kOn = "ON";
inline constexpr std::string_view kOff = "OFF";
inline constexpr std::string_view kTrue = "True";
inline constexpr std::string_view kFalse = "False";
inline constexpr std::string_view kStatusWav = "WAV";
inline constexpr std::string_view kStatusMic = "MIC";
inline constexpr std::string_view kEndAnalDone = "2";

// Exchange files, all in the per-user exchange folder (exchangeDir()).
inline constexpr std::string_view kFileLeft = "FLeft.dat";
inline constexpr std::string_view kFileRight = "FRight.dat";
inline constexpr std::string_view kFileRecord = "FRecord.dat";
inline constexpr std::string_view kFileOut = "FOut.dat";

// Program files, all in the application folder.
inline constexpr std::string_view kProgOrbisonic = "Orbisonic";
inline constexpr std::string_view kProgTempowarp = "Tempowarp";
inline constexpr std::string_view kProgRecorder = "Recorder";
inline constexpr std::string_view kProgScopewin = "Scopewin";
inline constexpr std::string_view kProgHelp = "Phonoplex _Help";

// Environment seams honoured by every program.
inline constexpr const char* kEnvSettings = "ORBISONIC_SETTINGS";
inline constexpr const char* kEnvAppDir = "ORBISONIC_APP_DIR";
inline constexpr const char* kEnvCdDevice = "ORBISONIC_CD_DEVICE";
inline constexpr const char* kEnvExchangeDir = "ORBISONIC_EXCHANGE_DIR";

// The folder of the running executable, or ORBISONIC_APP_DIR when set.
// No trailing separator.
const std::string& appDir();

// Full path of a file of the application folder. Accepts the bare name
// ("FOut.dat") as well as the legacy forms with either separator and any
// letter case ("\Fout.dat", "/FOut.dat"): the program files resolve to their
// canonical names, and the four exchange files to exchangePath().
std::string appPath(std::string_view name);

// Overrides the application folder for this process (tests).
void setAppDirForTesting(std::string dir);

// The per-user folder of the exchange files, no trailing separator:
// ORBISONIC_EXCHANGE_DIR when set, else $XDG_RUNTIME_DIR/orbisonic, else
// $XDG_CACHE_HOME/orbisonic (~/.cache/orbisonic). Never a shared folder:
// an installed application folder is read-only.
const std::string& exchangeDir();

// Full path of an exchange file; the legacy forms as appPath().
std::string exchangePath(std::string_view name);

// Creates the exchange folder (mode 0700) when missing and checks it is a
// real folder owned by this user that no one else may enter. On failure
// returns false and says why.
bool prepareExchangeDir(std::string* why);

// Opens an exchange file with open(2) flags, never through a symbolic link
// (O_NOFOLLOW), close-on-exec; new files get mode 0600. -1 and errno on failure.
int openExchangeFile(std::string_view name, int flags);

// Re-reads the exchange folder from the environment (tests).
void resetExchangeDirForTesting();

// Window geometry keys (Left, Top, Width) and the layouts are in twips.
inline constexpr int kTwipsPerPixel = 15;

}  // namespace orbi::proto
