// Runs the built reelmint binary and captures what it prints.
#pragma once

#include <string>
#include <vector>

namespace fixture {

struct Result {
  int status = -1;                 // exit status, or -1 when the process did not exit normally
  std::vector<std::string> lines;  // standard output, split at line breaks
  std::string err;                 // standard error
};

// Where the run's standard error goes.
enum class ErrTo { file, pipe, terminal };

struct RunOptions {
  std::string dir;             // working directory; empty for the current one
  long file_size_limit = -1;   // RLIMIT_FSIZE in bytes, as `ulimit -f` sets it; -1 for none
  int umask = -1;              // the file mode creation mask; -1 to keep the test's own
  long memory_limit = -1;      // RLIMIT_AS in bytes; -1 for none
  int uid = -1;                // the user (and group) to run as, for a test run as root; it runs
                               // a copy of the tool in a directory everyone can enter
  ErrTo err_to = ErrTo::file;  // terminal: a pseudo-terminal that does not change what it gets
  // A command the tool runs under, such as strace with its options; empty for none.
  std::vector<std::string> wrapper{};
  std::vector<int> ignored{};  // signals ignored when the tool starts, as nohup ignores SIGHUP
  int input = -1;              // a descriptor made its standard input; -1 to keep the test's own
  std::vector<std::string> env{};  // "NAME=value" set in its environment
};

Result run_tool(const std::vector<std::string>& args, const RunOptions& options = {});

// A run started in the background; finish() waits for it. It dumps no core.
struct Started {
  int pid = -1;
  int out = -1;  // its standard output
  int err = -1;  // its standard error, when that goes to a pipe or a terminal
  std::string errpath;
};
Started start_tool(const std::vector<std::string>& args, const RunOptions& options = {});
// Collects what the run prints and waits for its end; raw_status gets the wait status.
Result finish(Started& run, int* raw_status = nullptr);

// Runs the tool with bytes given to its standard input through a pipe, as a shell pipeline gives
// them: written as the tool reads, the pipe closed at the end. Writes that the tool no longer
// reads are let go.
Result run_piped(const std::vector<std::string>& args, const std::string& bytes,
                 RunOptions options = {});

// The banner's two lines, as every run prints them first.
std::vector<std::string> banner();

// A fresh empty directory for one test.
std::string temp_dir();

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
// The names in a directory, sorted.
std::vector<std::string> files_in(const std::string& dir);

}  // namespace fixture
