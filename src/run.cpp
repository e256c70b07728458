#include "run.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <new>

#include "check.h"
#include "cli.h"
#include "console.h"
#include "conversion.h"
#include "fileio.h"
#include "hints.h"

namespace reelmint {

namespace {

constexpr std::uint64_t max_frame_buffers = std::uint64_t{1} << 30;

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        [[maybe_unused]] bool terminal) {
  const Command command = parse_command(args);
  if (command.ask == Command::Ask::version) {
    version(out);
    return 0;
  }
  banner(out);
  switch (command.ask) {
    case Command::Ask::usage:
      usage(out);
      note(err, "reelmint --help lists every option and which mode to pick");
      return 1;
    case Command::Ask::help:
      help(out);
      return 0;
    default:
      break;
  }
  for (const auto& arg : command.unknown) {
    note(err, "unknown option", arg, "ignored; reelmint --help lists the options");
  }
  if (command.outname_missing) {
    note(err, "-o needs the name of the output file after it");
    return 1;
  }
  const Options& asked = command.opts;
  const std::string& inname = command.inname;

  std::error_code ec;
  File input;
  int error = EISDIR;
  if (!inname.empty() && !std::filesystem::is_directory(inname, ec)) {
    input = open_file(inname.c_str(), "rb");
    error = errno;
  }
  if (!input) {
    say(out, "Error opening the file", inname);
    if (inname.empty()) {
      note(err, "no movie named; reelmint --help lists the options");
    } else {
      hint_reason(err, inname, error);
    }
    return 1;
  }
  Reader in(input.get());
  say(out, "In:", inname);

  Stream s;
  try {
    if (walk_header(in, s, out) == Walk::not_avi) {
      hint_ffmpeg(err, inname);
      return 1;
    }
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
