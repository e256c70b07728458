#include "run.h"

#include <fcntl.h>
#include <unistd.h>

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
#include "source.h"
#include "spool.h"

namespace reelmint {

namespace {

constexpr std::uint64_t max_frame_buffers = std::uint64_t{1} << 30;

// The header walk, the checks and the conversion of the movie opened as input; about takes the
// stream and the output's name as they become known.
void walk_and_convert(Reader& in, std::FILE* input, const Command& command,
                      const std::vector<std::string>& args, Subject& about, Stream& s,
                      std::ostream& out, std::ostream& err, bool terminal) {
  const Options& asked = command.opts;
  walk_header(in, s, out);
  const Options opts = check_stream(s, asked, out);
  if (asked.best && !asked.global && !asked.scenes && !opts.best) {
    hint_option(err, args, "-global", "-best",
                "-global makes one palette for the whole movie, Microsoft Video 1 too");
  }
  // Large pictures of many bits per pixel could ask for more than any machine has.
  if (opts.large && frame_buffers(s, opts) > max_frame_buffers) throw Failed(Failure::buffers);
  about.outname = command.outname.empty() ? output_name(command.inname, opts) : command.outname;
  // Written through a link or not, the new file would take the input's place.
  if (is_same_file(input, about.outname)) throw Failed(Failure::same);
  Progress progress(err, terminal && !opts.debug);
  convert_run(in, s, command.inname, about.outname, opts, {out, err, progress});
}

// Opens the input named on the command line, standard input for "-". A pipe or a device needs
// -o, as the output's name is made beside a file.
File open_input(const Command& command) {
  const std::string& inname = command.inname;
  if (inname == "-") {
    const int fd = dup(STDIN_FILENO);
    if (fd < 0) throw Failed(Failure::open, errno);
#ifdef F_SETPIPE_SZ
    // A pipe of a megabyte, where the system allows it, lets the program writing into it run a
    // frame or so ahead of the conversion rather than 64 KB; on a file this does nothing.
    fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif
    File input = adopt_file(fd, "rb");
    if (!input) {
      const int error = errno;
      close(fd);
      throw Failed(Failure::open, error);
    }
    return input;
  }
  std::error_code ec;
  const auto status = std::filesystem::status(inname, ec);
  if (command.outname.empty() && std::filesystem::is_other(status)) throw Failed(Failure::unnamed);
  if (inname.empty() || std::filesystem::is_directory(status)) {
    throw Failed(Failure::open, EISDIR);
  }
  File input = open_file(inname.c_str(), "rb");
  if (!input) throw Failed(Failure::open, errno);
  return input;
}

// Refuses an output that standard input leaves without a name, or standard output itself.
bool output_named(const Command& command, std::ostream& err) {
  if (command.outname == "-") {
    note(err, "-o - would write the FLC to standard output, but its header holds counts and",
         "offsets known only at its end; name a file with -o NAME");
    return false;
  }
  if (command.inname == "-" && command.outname.empty()) {
    note(err, "a movie read from standard input (-) gives no name to make the output's from;",
         "name it with -o NAME");
    return false;
  }
  return true;
}

// -global and -scenes read standard input twice from a pipe through a copy kept in a temporary
// file, made before anything is read.
File stdin_copy(std::FILE* input, const Command& command) {
  const bool twice = command.opts.global || command.opts.scenes;
  if (command.inname != "-" || !twice || regular(input)) return {};
  File spool = make_spool(spool_dir(command.outname));
  if (!spool) throw Failed(Failure::spool, errno);
  return spool;
}

// Why the run failed, on standard error: the hint that helps, else the reason.
void explain(const Failed& f, const Subject& about, const std::vector<std::string>& args,
             std::ostream& err) {
  const std::string& inname = about.inname;
  switch (f.failure()) {
    case Failure::not_avi:
    case Failure::buffers:
      hint_ffmpeg(err, inname);
      return;
    case Failure::compression:
    case Failure::size:
    case Failure::width:
    case Failure::bits:
    case Failure::depth:
    case Failure::no_movie:
      hint_refusal(err, f.failure(), *about.stream, *about.asked, args, inname);
      return;
    case Failure::frames:
      // Counted as they came, past the limit: the header said nothing of them.
      if (about.stream->frames != 0) {
        hint_refusal(err, f.failure(), *about.stream, *about.asked, args, inname);
      }
      return;
    case Failure::unnamed:
      note(err, inname, "is a pipe or a device, not a file: no output name is made from it;",
           "name one with -o NAME");
      return;
    case Failure::open:
      if (inname.empty()) {
        note(err, "no movie named; reelmint --help lists the options");
        return;
      }
      break;
    case Failure::changed:
      note(err, inname + ":", "the movie changed between its two readings");
      return;
    case Failure::twice:
      hint_stdin(err, about.asked->scenes ? "-scenes" : "-global", inname, about.outname);
      return;
    case Failure::same:
      note(err, "the output", about.outname, "is the input file itself; name another with -o");
      return;
    default:
      break;
  }
  const std::string name = f.name().empty() ? concerned(f.failure(), about) : f.name();
  if (!f.reason().empty()) {
    note(err, name + ":", f.reason());
  } else if (f.error() != 0) {
    hint_reason(err, name, f.error());
  }
}

// Reports a failure in one place: the console's line, then why on standard error.
void report(const Failed& f, const Subject& about, const std::vector<std::string>& args,
            std::ostream& out, std::ostream& err) {
  const std::string line = message(f.failure(), about);
  if (!line.empty()) out << line << '\n';
  explain(f, about, args, err);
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
  if (!output_named(command, err)) return 1;
  Stream s;
  Subject about{command.inname, command.outname, &s, &command.opts};
  try {
    const File input = open_input(command);
    const File spool = stdin_copy(input.get(), command);
    Reader in(input.get(), spool.get());
    say(out, "In:", command.inname);
    walk_and_convert(in, input.get(), command, args, about, s, out, err, terminal);
    return 0;
  } catch (const Failed& f) {
    report(f, about, args, out, err);
  } catch (const std::bad_alloc&) {
    report(Failed(Failure::memory), about, args, out, err);
  }
  return 1;
}

}  // namespace reelmint
