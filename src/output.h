// The output file. The FLC is written to a new hidden file beside the output (stale.h) and
// renamed onto the output's name only once it is complete, so a run that fails or is stopped
// never leaves a partial file there, never loses what the name held before, and never writes
// through a link to a file. An output name that is a device which can seek (/dev/null, a disk)
// is written through instead; any other name that is no file (a FIFO, a socket, a terminal) is
// refused.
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
  // alive left for it (input, the movie, is never among them); or opens the device the name
  // is. False, with why() telling why, when it cannot be made, or when the name is an existing
  // directory, a file that cannot take the FLC, or one the system refuses. From then on until
  // the output is committed or dropped, the stop signals (stops.h) remove the temporary file
  // and then end the process.
  bool create(const std::string& name, std::FILE* input);
  std::FILE* file() const { return file_.get(); }
  // Closes the temporary file and renames it onto the output name (a device is just closed).
  // False when either fails, or when the temporary file is no longer there: it is then removed.
  // Once it is renamed, stop signals are ignored, those that came during the rename included, until
  // the last hold of them is released.
  bool commit();
  // What made create or commit give false, as the failure `as`.
  Failed failed(Failure as) const;
  // The temporary file, and the system's error number when its lock could not be taken, else 0:
  // the run then goes on, and other runs leave the file alone for stale_after after each change.
  const std::string& temp() const { return temp_; }
  int lock_error() const { return lock_error_; }

 private:
  enum class Cause { none, system, unfit, vanished, rename };

  bool fail(Cause cause, int error);
  bool through(const struct stat& named);
  bool make_temp(std::FILE* input);
  bool gone() const;
  void drop();

  std::string name_;
  std::string temp_;
  File file_;
  Cause cause_ = Cause::none;
  int error_ = 0;
  const char* unfit_ = nullptr;  // the kind of file the name is, when it cannot take the FLC
  std::string failed_;           // the name the failure concerns
  int lock_ = -1;                // the temporary file's descriptor that holds its lock
  int lock_error_ = 0;
};

}  // namespace reelmint
