#include "tool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace fixture {

namespace {

std::string drain(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return s;
}

}  // namespace

Started start_tool(const std::vector<std::string>& args, const RunOptions& options) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  Started run;
  run.errpath = temp_dir() + "/stderr";
  run.pid = fork();
  if (run.pid == 0) {
    dup2(out[1], 1);
    int e = open(run.errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(e, 2);
    // Nothing else of the test's own: the run starts with standard input, output and error.
    closefrom(3);
    if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) _exit(127);
    if (options.file_size_limit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit lim{static_cast<rlim_t>(options.file_size_limit),
                 static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (options.umask >= 0) umask(static_cast<mode_t>(options.umask));
    if (options.memory_limit >= 0) {
      rlimit lim{static_cast<rlim_t>(options.memory_limit),
                 static_cast<rlim_t>(options.memory_limit)};
      setrlimit(RLIMIT_AS, &lim);
    }
    std::vector<std::string> words = options.wrapper;
    words.push_back(REELMINT_EXE);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  run.out = out[0];
  return run;
}

Result finish(Started& run, int* raw_status) {
  Result r;
  std::string text = drain(run.out);
  int st = 0;
  waitpid(run.pid, &st, 0);
  if (raw_status) *raw_status = st;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.err = read_file(run.errpath);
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
