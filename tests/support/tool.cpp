#include "tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fixture {

namespace {

// Reads both descriptors to their end, at the same time, so that neither side of the run
// waits on a full pipe. A terminal's end comes as an error once the run has closed it.
void drain(int out, int err, std::string& outtext, std::string& errtext) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* texts[2] = {&outtext, &errtext};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        texts[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
}

// A pseudo-terminal's controlling side, and its other side's name.
int open_terminal(std::string& name) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("pty");
  name = ptsname(master);
  return master;
}

// Makes the terminal of that name standard error, passing output on as it is (no line break
// becomes a carriage return and a line break).
void as_terminal_err(const std::string& name) {
  setsid();
  const int t = open(name.c_str(), O_RDWR);
  termios mode{};
  tcgetattr(t, &mode);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(t, TCSANOW, &mode);
  dup2(t, 2);
  close(t);
}

// The tool where a user other than the test's can run it: the build directory may lie where
// only the test's user can enter (a home directory, a private temporary one), so such a run
// takes a copy of the tool in a directory that everyone can enter. Made once.
const std::string& tool_for_anyone() {
  static const std::string path = [] {
    namespace fs = std::filesystem;
    constexpr fs::perms everyone = fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec;
    const fs::path dir = temp_dir();
    fs::permissions(dir, everyone);
    const fs::path exe = dir / "reelmint";
    fs::copy_file(REELMINT_EXE, exe);
    fs::permissions(exe, everyone);
    return exe.string();
  }();
  return path;
}

}  // namespace

Started start_tool(const std::vector<std::string>& args, const RunOptions& options) {
  int out[2];
  int err[2] = {-1, -1};
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  if (options.err_to == ErrTo::pipe && pipe(err) != 0) throw std::runtime_error("pipe");
  std::string terminal;
  if (options.err_to == ErrTo::terminal) err[0] = open_terminal(terminal);
  const std::string exe = options.uid >= 0 ? tool_for_anyone() : std::string(REELMINT_EXE);
  Started run;
  run.errpath = temp_dir() + "/stderr";
  run.pid = fork();
  if (run.pid == 0) {
    dup2(out[1], 1);
    if (options.err_to == ErrTo::file) {
      const int e = open(run.errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(e, 2);
      close(e);
    } else if (options.err_to == ErrTo::pipe) {
      dup2(err[1], 2);
      close(err[1]);
    } else {
      as_terminal_err(terminal);
    }
    if (err[0] >= 0) close(err[0]);
    close(out[0]);
    close(out[1]);
    if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) _exit(127);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // run_piped lets go of SIGPIPE in the test's own process, whose dispositions the tool would
    // inherit.
    signal(SIGPIPE, SIG_DFL);
    for (const int sig : options.ignored) signal(sig, SIG_IGN);
    if (options.input >= 0) dup2(options.input, 0);
    for (const auto& setting : options.env) putenv(const_cast<char*>(setting.c_str()));
    if (options.file_size_limit >= 0) {
      rlimit lim{static_cast<rlim_t>(options.file_size_limit),
                 static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (options.umask >= 0) umask(static_cast<mode_t>(options.umask));
    if (options.uid >= 0 && (setgid(static_cast<gid_t>(options.uid)) != 0 ||
                             setuid(static_cast<uid_t>(options.uid)) != 0)) {
      _exit(127);
    }
    if (options.memory_limit >= 0) {
      rlimit lim{static_cast<rlim_t>(options.memory_limit),
                 static_cast<rlim_t>(options.memory_limit)};
      setrlimit(RLIMIT_AS, &lim);
    }
    // Only standard input, output and error, as a shell gives them: what the test runner left
    // open would change how many descriptors the tool has left under a limit.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    std::vector<std::string> words = options.wrapper;
    words.push_back(exe);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  if (err[1] >= 0) close(err[1]);
  run.out = out[0];
  run.err = err[0];
  return run;
}

Result finish(Started& run, int* raw_status) {
  Result r;
  std::string text;
  drain(run.out, run.err, text, r.err);
  int st = 0;
  waitpid(run.pid, &st, 0);
  if (raw_status) *raw_status = st;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  if (run.err < 0) r.err = read_file(run.errpath);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    r.lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return r;
}

Result run_tool(const std::vector<std::string>& args, const RunOptions& options) {
  Started run = start_tool(args, options);
  return finish(run);
}

Result run_piped(const std::vector<std::string>& args, const std::string& bytes,
                 RunOptions options) {
  // A write to a pipe whose reader has gone fails with EPIPE, no signal.
  signal(SIGPIPE, SIG_IGN);
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  options.input = fds[0];
  Started run = start_tool(args, options);
  close(fds[0]);
  std::thread writer([&bytes, fd = fds[1]] {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fd);
  });
  Result r = finish(run);
  writer.join();
  return r;
}

std::vector<std::string> banner() {
  return {"reelmint 1.0 - turns tiny AVI movies into FLC animations", std::string(57, '-')};
}

std::string temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "reelmint-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  return pattern;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool exists(const std::string& path) {
  return std::filesystem::exists(path);
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace fixture
