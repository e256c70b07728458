/*
 * Forks a child whose standard output goes into a pipe and whose standard error goes into a
 * temporary file, while the parent gathers both into a Captured. The pipe is read to its end
 * before waitpid, because a child stuck on a full pipe would never exit. The error file is read
 * and removed only after the child has ended.
 */
#include "command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tool.h"

namespace fixture {

Captured run_command(const std::vector<std::string>& argv, const std::string& dir) {
  int out[2];
  if (argv.empty() || pipe(out) != 0) throw std::runtime_error("run_command");
  // Standard error goes to a file so that a chatty program cannot block on a full pipe.
  const std::string errdir = temp_dir();
  const std::string errpath = errdir + "/stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    const int e = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(e, 2);
    const int nul = open("/dev/null", O_RDONLY);
    dup2(nul, 0);
    close(out[0]);
    close(out[1]);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent's own write end has to go before the read loop, since read gives 0 only once every
  // copy of that end is closed.
  close(out[1]);
  Captured c;
  char buf[65536];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) c.out.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  c.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  c.err = read_file(errpath);
  unlink(errpath.c_str());
  rmdir(errdir.c_str());
  return c;
}

bool can_run(const std::vector<std::string>& argv) {
  return run_command(argv).status == 0;
}

}  // namespace fixture
