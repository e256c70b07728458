// Whole conversions of arbitrary files. The first byte chooses the options (bit 0 -best,
// bit 1 -debug, bit 2 -delta, bit 3 -global, bit 4 -large); the rest is the AVI file. An output
// may exist only after exit status 0, and then its header must give its length and its frame
// chunks must parse and play; no other file is ever left.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "flc_reader.h"
#include "run.h"
#include "tool.h"

namespace {

std::string dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dir = fixture::temp_dir();
  // A movie may declare billions of frames; the size limit turns that into a write failure,
  // as the program handles SIGXFSZ itself.
  rlimit lim{1 << 20, 1 << 20};
  setrlimit(RLIMIT_FSIZE, &lim);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string in = dir + "/in.avi", outname = dir + "/in_qz.flc",
                    bestname = dir + "/in_best_qz.flc", globalname = dir + "/in_global_qz.flc";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  std::vector<std::string> args = {"reelmint", in};
  if (data[0] & 1) args.push_back("-best");
  if (data[0] & 2) args.push_back("-debug");
  if (data[0] & 4) args.push_back("-delta");
  if (data[0] & 16) args.push_back("-large");
  if (data[0] & 8) args.push_back("-global");
  std::ostringstream console, notes;
  const int status = reelmint::run(args, console, notes, false);
  for (const std::string& name : {outname, bestname, globalname}) {
    if (!std::filesystem::exists(name)) continue;
    if (status != 0) __builtin_trap();
    const std::string bytes = fixture::read_file(name);
    auto flc = fixture::parse_flc(bytes);
    if (!flc || flc->file_size != bytes.size()) __builtin_trap();
    try {
      fixture::play(*flc);
    } catch (...) {
      __builtin_trap();
    }
    std::filesystem::remove(name);
  }
  // Nothing else is ever left behind: no temporary file, whatever the run met.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path() != in) __builtin_trap();
  }
  return 0;
}
