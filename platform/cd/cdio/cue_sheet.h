// A disc image's cue sheet, checked before libcdio sees it. libcdio's BIN/CUE
// driver reads the BIN beside the sheet under the sheet's own base name and
// would block on a FIFO; a sheet as other programs write it names its BIN on
// its FILE line, relative to the sheet's folder.
#pragma once

#include <string>

namespace orbi::cd {

// The BIN a sheet names, or why the sheet cannot be a disc. Opens nothing
// that could block: the sheet and the BIN must be regular files.
struct CueSheet {
  std::string bin;    // absolute path; empty on error
  std::string error;  // what is wrong, naming the file
  int tracks = 0;
};
CueSheet readCueSheet(const std::string& cuePath);

// What libcdio is given for a checked sheet: the sheet itself when its BIN
// has the name libcdio derives, else a private folder holding a copy whose
// FILE line names the BIN by its absolute path beside a link under the
// derived name. Removed with this object.
class StagedCue {
 public:
  StagedCue() = default;
  ~StagedCue();
  StagedCue(const StagedCue&) = delete;
  StagedCue& operator=(const StagedCue&) = delete;

  // False, with the reason, when the private copy could not be made.
  bool stage(const std::string& cuePath, const CueSheet& sheet, std::string* why);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string folder_;  // ours to remove; empty when the sheet is used as is
};

}  // namespace orbi::cd
