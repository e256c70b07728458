#include "run.h"

#include <cstdint>
#include <filesystem>
#include <new>

#include "check.h"
#include "console.h"
#include "conversion.h"
#include "fileio.h"

namespace reelmint {

namespace {

constexpr std::uint64_t max_frame_buffers = std::uint64_t{1} << 30;

void usage(std::ostream& out) {
  say(out, "Usage: reelmint [option] myfile.avi");
  say(out, "Options: \t-best  : Optimised palette per frame. Slow!");
  say(out, "\t\t-debug : Lists frame method and sizes");
  say(out, "\nAvi should be uncompressed or MSVC encoded and the width divisble by 4.");
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out) {
  say(out, "reelmint 1.0 - turns tiny AVI movies into FLC animations");
  say(out, std::string(57, '-'));
  if (args.size() <= 1) {
    usage(out);
    return 1;
  }
  Options asked;
  std::string inname;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty()) continue;
    if (arg[0] == '-') {
      if (arg == "-best") asked.best = true;
      if (arg == "-debug") asked.debug = true;
      if (arg == "-delta") asked.delta = true;
      if (arg == "-large") asked.large = true;
      if (arg == "-global") asked.global = true;
      if (arg == "-dither") asked.dither = true;
    } else if (i > 0) {
      inname = arg;  // the last file name wins
    }
  }

  std::error_code ec;
  File input;
  if (!inname.empty() && !std::filesystem::is_directory(inname, ec)) {
    input = open_file(inname.c_str(), "rb");
  }
  if (!input) {
    say(out, "Error opening the file", inname);
    return 1;
  }
  Reader in(input.get());
  say(out, "In:", inname);

  Stream s;
  try {
    if (walk_header(in, s, out) == Walk::not_avi) return 1;
    const std::optional<Options> opts = check_stream(s, asked, out);
    if (!opts) return 1;
    // Large pictures of many bits per pixel could ask for more than any machine has.
    if (opts->large && frame_buffers(s, *opts) > max_frame_buffers) {
      say(out, "Frame buffers must fit in 1 GiB of memory.");
      return 1;
    }
    return convert_run(in, s, inname, *opts, out);
  } catch (const std::bad_alloc&) {
    say(out, "Not enough memory to convert this movie.");
    return 1;
  }
}

}  // namespace reelmint
