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

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal) {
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
    if (!opts) {
      hint_refusal(err, refusal(s, asked), s, asked, args, inname);
      return 1;
    }
    if (asked.best && !asked.global && !opts->best) {
      hint_option(err, args, "-global", "-best",
                  "-global makes one palette for the whole movie, Microsoft Video 1 too");
    }
    // Large pictures of many bits per pixel could ask for more than any machine has.
    if (opts->large && frame_buffers(s, *opts) > max_frame_buffers) {
      say(out, "Frame buffers must fit in 1 GiB of memory.");
      hint_ffmpeg(err, inname);
      return 1;
    }
    const std::string outname =
        command.outname.empty() ? output_name(inname, *opts) : command.outname;
    // Written through a link or not, the new file would take the input's place.
    if (is_same_file(input.get(), outname)) {
      note(err, "the output", outname, "is the input file itself; name another with -o");
      return 1;
    }
    Progress progress(err, terminal && !opts->debug);
    return convert_run(in, s, inname, outname, *opts, {out, err, progress});
  } catch (const ReadError& e) {
    say(out, "Error reading the file", inname);
    hint_reason(err, inname, e.code().value());
    return 1;
  } catch (const std::bad_alloc&) {
    say(out, "Not enough memory to convert this movie.");
    return 1;
  }
}

}  // namespace reelmint
