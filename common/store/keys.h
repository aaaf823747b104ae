// Every store key the programs use, each named once with its application
// and section, so a call site cannot pair a key with the wrong section.
#pragma once

#include <string_view>

#include "common/store/protocol.h"

namespace orbi {

struct StoreKey {
  std::string_view app, section, key;
};

namespace keys {

// Kelvane/Phonoplex.
inline constexpr StoreKey Status{proto::kAppKelvane, proto::kSecPhonoplex, proto::kStatus};
inline constexpr StoreKey Mode{proto::kAppKelvane, proto::kSecPhonoplex, proto::kMode};
inline constexpr StoreKey Play{proto::kAppKelvane, proto::kSecPhonoplex, proto::kPlay};
inline constexpr StoreKey CheackPause{proto::kAppKelvane, proto::kSecPhonoplex, proto::kCheackPause};
inline constexpr StoreKey QP{proto::kAppKelvane, proto::kSecPhonoplex, proto::kQP};
inline constexpr StoreKey QT{proto::kAppKelvane, proto::kSecPhonoplex, proto::kQT};
inline constexpr StoreKey Fs{proto::kAppKelvane, proto::kSecPhonoplex, proto::kFs};
inline constexpr StoreKey Ch{proto::kAppKelvane, proto::kSecPhonoplex, proto::kCh};
inline constexpr StoreKey Bt{proto::kAppKelvane, proto::kSecPhonoplex, proto::kBt};
inline constexpr StoreKey LVocalNotifySize{proto::kAppKelvane, proto::kSecPhonoplex, proto::kLVocalNotifySize};
inline constexpr StoreKey CaptureSource{proto::kAppKelvane, proto::kSecPhonoplex, proto::kCaptureSource};
// Kelvane/Speed.
inline constexpr StoreKey EndAnal{proto::kAppKelvane, proto::kSecSpeed, proto::kEndAnal};
// Kelvane/Orbisonic.
inline constexpr StoreKey MasterVolume{proto::kAppKelvane, proto::kSecOrbisonic, proto::kMasterVolume};
// Quick waits: the engine's play position in FOut.dat.
inline constexpr StoreKey OutPlayed{proto::kAppKelvane, proto::kSecOrbisonic, proto::kOutPlayed};
// Playing while preparing: the channel files still grow.
inline constexpr StoreKey ChannelFilesGrowing{proto::kAppKelvane, proto::kSecOrbisonic, proto::kChannelFilesGrowing};
// Kelvane/Phonoplex: seek and A-B loop of a file run.
inline constexpr StoreKey SeekTo{proto::kAppKelvane, proto::kSecPhonoplex, proto::kSeekTo};
inline constexpr StoreKey LoopSpan{proto::kAppKelvane, proto::kSecPhonoplex, proto::kLoopSpan};
inline constexpr StoreKey SpliceOut{proto::kAppKelvane, proto::kSecPhonoplex, proto::kSpliceOut};
// ZorerOrod: the scope strip's place (twips) and window id.
inline constexpr StoreKey Left{proto::kAppZorerOrod, proto::kSecMainLeftDown, proto::kLeft};
inline constexpr StoreKey Top{proto::kAppZorerOrod, proto::kSecMainTopDown, proto::kTop};
inline constexpr StoreKey Width{proto::kAppZorerOrod, proto::kSecMainTopDown, proto::kWidth};
inline constexpr StoreKey Hw{proto::kAppZorerOrod, proto::kSecMainDown, proto::kHw};
// Kelvane/Orbisonic: the 3D effect's HRIR set.
inline constexpr StoreKey SofaFile{proto::kAppKelvane, proto::kSecOrbisonic, proto::kSofaFile};
// Kelvane/Orbisonic: the waveform strip started with every run.
inline constexpr StoreKey ScopeStrip{proto::kAppKelvane, proto::kSecOrbisonic, proto::kScopeStrip};
// A worker that could not go on (a full disk): the window stops the run and
// shows it.
inline constexpr StoreKey WorkerError{proto::kAppKelvane, proto::kSecPhonoplex, proto::kWorkerError};

}  // namespace keys
}  // namespace orbi
