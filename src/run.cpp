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
#include "rereading.h"

namespace reelmint {

namespace {

constexpr std::uint64_t max_frame_buffers = std::uint64_t{1} << 30;

// The header walk, the checks and the conversion of the movie opened as input.
int walk_and_convert(Reader& in, std::FILE* input, const Command& command,
                     const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     bool terminal) {
  const Options& asked = command.opts;
  const std::string& inname = command.inname;
  Stream s;
  if (walk_header(in, s, out) == Walk::not_avi) {
    hint_ffmpeg(err, inname);
    return 1;
  }
  const std::optional<Options> opts = check_stream(s, asked, out);
  if (!opts) {
    hint_refusal(err, refusal(s, asked), s, asked, args, inname);
    return 1;
  }
  if (asked.best && !asked.global && !asked.scenes && !opts->best) {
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
  if (is_same_file(input, outname)) {
    note(err, "the output", outname, "is the input file itself; name another with -o");
    return 1;
  }
  Progress progress(err, terminal && !opts->debug);
  return convert_run(in, s, outname, *opts, {out, err, progress});
}

// Opens the input named on the command line, or says why it cannot: no name, a directory, the
// system's reason, or a pipe or a device without -o, as the output's name is made beside a file.
File open_input(const Command& command, std::ostream& out, std::ostream& err) {
  const std::string& inname = command.inname;
  std::error_code ec;
  const auto status = std::filesystem::status(inname, ec);
  if (command.outname.empty() && std::filesystem::is_other(status)) {
    note(err, inname, "is a pipe or a device, not a file: no output name is made from it;",
         "name one with -o NAME");
    return {};
  }
  File input;
  int error = EISDIR;
  if (!inname.empty() && !std::filesystem::is_directory(status)) {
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
  }
  return input;
}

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
  const File input = open_input(command, out, err);
  if (!input) return 1;
  const std::string& inname = command.inname;
  Reader in(input.get());
  say(out, "In:", inname);

  try {
    return walk_and_convert(in, input.get(), command, args, out, err, terminal);
  } catch (const ReadError& e) {
    say(out, "Error reading the file", inname);
    hint_reason(err, inname, e.code().value());
    return 1;
  } catch (const MovieChanged& e) {
    say(out, "Error reading the file", inname);
    note(err, inname + ":", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    say(out, "Not enough memory to convert this movie.");
    return 1;
  }
}

}  // namespace reelmint
