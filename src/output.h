// The output file. The FLC is written to a new hidden file beside the output and renamed onto
// the output's name only once it is complete, so a run that fails or is stopped never leaves a
// partial file there, never loses what the name held before, and never writes through a link.
//
// The hidden file is ".NAME.XXXXXX" (NAME the output's file name, cut to 200 bytes; six random
// letters or digits), locked (flock) by its run for as long as the run lives. Only a run that
// is killed outright (SIGKILL, a power cut) leaves one behind: the next run that makes the
// same output name removes the hidden files of that name that no live run holds locked.
#pragma once

#include <string>

#include "fileio.h"

namespace reelmint {

// One Output at a time in a process: the signal handlers know of one temporary file, so a second
// Output created while another holds one would leave the first to a signal's mercy.
class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  // Removes the temporary file unless commit succeeded.
  ~Output();

  // Creates the temporary file for the output name, then removes those that runs no longer
  // alive left for it. False, with error() telling why, when it cannot be made, or when the name
  // is an existing directory or one the system refuses. From then on until the output is
  // committed or dropped, the stop signals (stops.h) remove the temporary file and then end the
  // process.
  bool create(const std::string& name);
  std::FILE* file() const { return file_.get(); }
  // Closes the temporary file and renames it onto the output name. False when either fails;
  // the temporary file is then removed. Once it is renamed, stop signals are ignored, those
  // that came during the rename included, until the last hold of them is released.
  bool commit();
  // The system's error number of the failure that made create or commit give false.
  int error() const { return error_; }

 private:
  void drop();

  std::string name_;
  std::string temp_;
  File file_;
  int error_ = 0;
  int lock_ = -1;  // the temporary file's descriptor that holds its lock
};

}  // namespace reelmint
