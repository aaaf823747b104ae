/*
 * Maps the sound layer's result codes to fixed descriptive texts. dsErrorTableText looks a code up
 * in a switch, and dsErrorText prefers that text over the caller's own description. A code outside
 * the table has no text of its own, so the caller's detail is then the only description kept.
 */
#include "platform/sound/dserror.h"

namespace orbi::sound {

// Each case returns a string literal with static storage, so the pointer stays valid for the whole
// program and must not be freed.
const char* dsErrorTableText(DsResult code) {
  switch (code) {
    case kErrOutOfMemory:
      return "The DirectSound subsystem could not allocate sufficient memory to complete the caller's request.";
    case kErrNoInterface:
      return "The requested COM interface is not available.";
    case DSERR_UNSUPPORTED:
      return "The function called is not supported at this time.";
    case DSERR_GENERIC:
      return "An undetermined error occurred inside the DirectSound subsystem.";
    case DSERR_INVALIDPARAM:
      return "An invalid parameter was passed to the returning function.";
    case DSERR_ALLOCATED:
      return "The request failed because resources, such as a priority level, were in use by another caller.";
    case DSERR_CONTROLUNAVAIL:
      return "The control (volume, pan, and so forth) requested by the caller is not available.";
    case DSERR_INVALIDCALL:
      return "This function is not valid for the current state of this object.";
    case DSERR_PRIOLEVELNEEDED:
      return "The caller does not have the priority level required for the function to succeed.";
    case DSERR_BADFORMAT:
      return "The specified wave format is not supported.";
    case DSERR_NODRIVER:
      return "No sound driver is available for use.";
    case DSERR_ALREADYINITIALIZED:
      return "The object is already initialized.";
    case DSERR_BUFFERLOST:
      return "The buffer memory has been lost and must be restored.";
    case DSERR_OTHERAPPHASPRIO:
      return "Another application has a higher priority level, preventing this call from succeeding.";
    case DSERR_UNINITIALIZED:
      return "The DirectSound device has not been initialized.";
    case DSERR_BUFFERTOOSMALL:
      return "The buffer is not large enough to support effects processing.";
    case DSERR_DS8_REQUIRED:
      return "A DirectSound object of class CLSID_DirectSound8 or later is required for the requested functionality.";
    case DSERR_OBJECTNOTFOUND:
      return "The requested object was not found.";
    // DS_OK and every unlisted code land here; dsErrorText reads nullptr as the signal to fall
    // back to the caller's detail.
    default:
      return nullptr;
  }
}

std::string dsErrorText(DsResult code, const std::string& detail) {
  // A table hit wins even over a non-empty detail, so DSERR_NODRIVER with a detail yields the
  // fixed text. An unlisted code such as DS_OK returns detail unchanged, even when it is empty.
  if (const char* t = dsErrorTableText(code)) return t;
  return detail;
}

}  // namespace orbi::sound
