// Result codes of the sound device layer, in DirectSound's numbering so the
// engine and the recorder can describe failures with the fixed texts.
#pragma once

#include <cstdint>
#include <string>

namespace orbi::sound {

using DsResult = std::int32_t;

inline constexpr DsResult DS_OK = 0;
inline constexpr DsResult kErrOutOfMemory = 7;
inline constexpr DsResult kErrNoInterface = 430;
inline constexpr DsResult DSERR_UNSUPPORTED = static_cast<DsResult>(0x80004001u);
inline constexpr DsResult DSERR_GENERIC = static_cast<DsResult>(0x80004005u);
inline constexpr DsResult DSERR_INVALIDPARAM = static_cast<DsResult>(0x80070057u);
inline constexpr DsResult DSERR_ALLOCATED = static_cast<DsResult>(0x8878000Au);
inline constexpr DsResult DSERR_CONTROLUNAVAIL = static_cast<DsResult>(0x8878001Eu);
inline constexpr DsResult DSERR_INVALIDCALL = static_cast<DsResult>(0x88780032u);
inline constexpr DsResult DSERR_PRIOLEVELNEEDED = static_cast<DsResult>(0x88780046u);
inline constexpr DsResult DSERR_BADFORMAT = static_cast<DsResult>(0x88780064u);
inline constexpr DsResult DSERR_NODRIVER = static_cast<DsResult>(0x88780078u);
inline constexpr DsResult DSERR_ALREADYINITIALIZED = static_cast<DsResult>(0x88780082u);
inline constexpr DsResult DSERR_BUFFERLOST = static_cast<DsResult>(0x88780096u);
inline constexpr DsResult DSERR_OTHERAPPHASPRIO = static_cast<DsResult>(0x887800A0u);
inline constexpr DsResult DSERR_UNINITIALIZED = static_cast<DsResult>(0x887800AAu);
inline constexpr DsResult DSERR_BUFFERTOOSMALL = static_cast<DsResult>(0x887800B4u);
inline constexpr DsResult DSERR_DS8_REQUIRED = static_cast<DsResult>(0x887800BEu);
inline constexpr DsResult DSERR_OBJECTNOTFOUND = static_cast<DsResult>(0x88781161u);

// The fixed text of a code of the table, or nullptr for any other code.
const char* dsErrorTableText(DsResult code);

// The text to keep for a failure: the table text, else `detail` (the
// failure's own description).
std::string dsErrorText(DsResult code, const std::string& detail);

}  // namespace orbi::sound
