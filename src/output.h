// The output file. The FLC is written to a new hidden file beside the output and renamed onto
// the output's name only once it is complete, so a run that fails or is stopped never leaves a
// partial file there, never loses what the name held before, and never writes through a link.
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

  // Creates the temporary file for the output name. False, with errno telling why, when it
  // cannot be made, or when the name is an existing directory or one the system refuses. Until the
  // output is committed or dropped, SIGINT, SIGTERM and SIGHUP remove the temporary file and then
  // end the process as the signal would.
  bool create(const std::string& name);
  std::FILE* file() const { return file_.get(); }
  // Closes the temporary file and renames it onto the output name. False when either fails;
  // the temporary file is then removed.
  bool commit();
  // The system's error number of the failure that made create or commit give false.
  int error() const { return error_; }

 private:
  void drop();

  std::string name_;
  std::string temp_;
  File file_;
  int error_ = 0;
};

}  // namespace reelmint
