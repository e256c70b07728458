#include "output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

namespace reelmint {

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file a signal must remove: set only while one exists and signals are blocked.
std::atomic<const char*> pending{nullptr};
struct sigaction previous[std::size(stop_signals)];

extern "C" void on_stop(int sig) {
  if (const char* temp = pending.load()) unlink(temp);
  // End as a process killed by the signal, so that shells and scripts see the usual status:
  // the signal is raised again with its default action and arrives once this handler returns.
  signal(sig, SIG_DFL);
  raise(sig);
}

// Blocks the stop signals for its lifetime, so that the temporary file and the handlers that
// remove it come and go together.
class Blocked {
 public:
  Blocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : stop_signals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~Blocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  Blocked(const Blocked&) = delete;
  Blocked& operator=(const Blocked&) = delete;

 private:
  sigset_t old_;
};

void watch(const char* temp) {
  pending.store(temp);
  struct sigaction act {};
  act.sa_handler = on_stop;
  sigemptyset(&act.sa_mask);
  for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
    sigaction(stop_signals[i], &act, &previous[i]);
  }
}

void unwatch() {
  for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
    sigaction(stop_signals[i], &previous[i], nullptr);
  }
  pending.store(nullptr);
}

// A hidden name beside the output: "." + the output's file name + "." + six random characters.
// The file name part is cut short where needed so that the whole stays a valid name.
std::string temp_name(const std::string& name, std::mt19937_64& random) {
  const std::size_t slash = name.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string temp = name.substr(0, start) + "." + name.substr(start, 200) + ".";
  static constexpr char letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int i = 0; i < 6; ++i) temp += letters[random() % (sizeof letters - 1)];
  return temp;
}

}  // namespace

Output::~Output() {
  drop();
}

bool Output::create(const std::string& name) {
  struct stat st {};
  // The name must be able to take the finished file: a directory cannot, and a name the system
  // refuses (too long for the file system, say) would otherwise fail only at the rename.
  if (name.empty()) {
    error_ = ENOENT;
    return false;
  }
  if (stat(name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error_ = EISDIR;
      return false;
    }
  } else if (errno != ENOENT) {
    error_ = errno;
    return false;
  }
  name_ = name;
  std::random_device seed;
  std::mt19937_64 random(std::uint64_t{seed()} << 32 ^ seed() ^
                         static_cast<std::uint64_t>(getpid()));
  const Blocked blocked;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = temp_name(name, random);
    // Exclusive: never an existing file, nor a link under that name. Mode 0666 less the umask,
    // as for any newly created file.
    const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error_ = errno;
      return false;
    }
    file_ = adopt_file(fd, "w+b");
    if (!file_) {
      error_ = errno;
      close(fd);
      unlink(temp.c_str());
      return false;
    }
    temp_ = std::move(temp);
    watch(temp_.c_str());
    return true;
  }
  error_ = EEXIST;
  return false;
}

bool Output::commit() {
  const Blocked blocked;
  const bool closed = std::fclose(file_.release()) == 0;
  if (!closed || std::rename(temp_.c_str(), name_.c_str()) != 0) {
    error_ = errno;
    drop();
    return false;
  }
  temp_.clear();
  unwatch();
  return true;
}

void Output::drop() {
  if (temp_.empty()) return;
  const Blocked blocked;
  file_.reset();
  unlink(temp_.c_str());
  temp_.clear();
  unwatch();
}

}  // namespace reelmint
