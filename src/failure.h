// Every way a run ends in failure once its command line is read. The header walk, the checks,
// the reader, the output and the FLC writer throw a Failed where they fail; the run catches it
// in one place and reports it: the console's line for it (message) and, on standard error, why.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace reelmint {

struct Options;
struct Stream;

enum class Failure {
  // The header walk and the checks: a movie the tool does not convert.
  not_avi,      // no AVI file
  compression,  // neither uncompressed nor Microsoft Video 1
  size,         // larger than the options allow, or of a negative size
  width,        // no multiple of 4 where it must be
  bits,         // uncompressed at fewer than 24 bits per pixel
  depth,        // Microsoft Video 1 at other than 8 or 16 bits per pixel
  frames,       // more frames than the FLC header counts
  no_movie,     // the walk stopped before the movie list
  buffers,      // frame buffers past what the tool allows itself
  memory,       // the system gave no more memory
  // Reading the movie.
  unnamed,  // a pipe or a device given without -o, which no output name can be made from
  open,     // the input cannot be opened
  read,     // the system failed a read
  changed,  // -global's second reading found another movie
  twice,    // -global cannot read a named pipe or a device twice
  spool,    // the copy of standard input for -global's second reading cannot be made
  copy,     // nor written
  // Writing the FLC.
  same,       // the output is the input file itself
  create,     // the output cannot be made
  write,      // writing or completing it failed
  too_large,  // the FLC would pass the size its header counts, or the limit set
};

// A failure as thrown: what failed, and why where that is known where it failed.
class Failed : public std::exception {
 public:
  // Failed at the system's error number `error`, or 0 where the system gave none.
  explicit Failed(Failure failure, int error = 0) : failure_(failure), error_(error) {}
  // The same for the file `name` in place of the one the failure concerns (see concerned), and
  // with a reason of the tool's own in place of the system's where one is given.
  Failed(Failure failure, int error, std::string name, std::string reason = {})
      : failure_(failure), error_(error), name_(std::move(name)), reason_(std::move(reason)) {}

  Failure failure() const { return failure_; }
  int error() const { return error_; }
  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  const char* what() const noexcept override { return "reelmint: the run failed"; }

 private:
  Failure failure_;
  int error_ = 0;
  std::string name_;
  std::string reason_;
};

// What a failure's lines name: the files, the movie's stream as far as the walk took it, and
// the options asked for.
struct Subject {
  std::string inname;
  std::string outname;
  const Stream* stream = nullptr;
  const Options* asked = nullptr;
};

// The console's line for the failure; empty where the console says nothing of it.
std::string message(Failure failure, const Subject& about);

// The file or directory whose system error number tells why it failed.
std::string concerned(Failure failure, const Subject& about);

// The size an FLC must stay within, for people: "4 GiB" (what its header counts), or the lower
// limit REELMINT_FLC_LIMIT sets in bytes.
std::string size_limit(std::uint64_t limit);

}  // namespace reelmint
