#include "cli.h"

#include <cstdlib>
#include <utility>

#include "console.h"

namespace reelmint {

namespace {

constexpr const char* name_version = "reelmint 1.0";

// The options that switch a mode on.
constexpr std::pair<const char*, bool Options::*> switches[] = {
    {"-best", &Options::best},     {"-debug", &Options::debug},   {"-delta", &Options::delta},
    {"-large", &Options::large},   {"-global", &Options::global}, {"-dither", &Options::dither},
    {"-scenes", &Options::scenes},
};

// The mode switch named arg, or none.
bool Options::*switch_of(const std::string& arg) {
  for (const auto& [name, member] : switches) {
    if (arg == name) return member;
  }
  return nullptr;
}

bool is_option(const std::string& arg) {
  return switch_of(arg) || arg == "-o" || arg == "-h" || arg == "--help" || arg == "--version";
}

}  // namespace

Command parse_command(const std::vector<std::string>& args) {
  Command c;
  bool help_asked = false;
  bool version_asked = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty()) continue;
    if (arg[0] != '-' || arg == "-") {
      c.inname = arg;  // the last file name wins; "-" is standard input
    } else if (bool Options::*const mode = switch_of(arg)) {
      c.opts.*mode = true;
    } else if (arg == "-o") {
      // A name that starts with '-' is more likely a forgotten name before an option; such a
      // file can still be named as ./-name. "-" is taken, to be refused with its reason. A word
      // after -o that is no option was meant as its name all the same, so it is no unknown option.
      const std::string next = i + 1 < args.size() ? args[i + 1] : "";
      const bool named = !next.empty() && (next[0] != '-' || next == "-");
      if (named || (!next.empty() && !is_option(next))) ++i;
      if (named) c.outname = next;
      c.outname_missing = c.outname_missing || !named;
    } else if (arg == "-h" || arg == "--help") {
      help_asked = true;
    } else if (arg == "--version") {
      version_asked = true;
    } else {
      c.unknown.push_back(arg);
    }
  }
  // A test seam, read with the options so that the writer is handed its limit.
  if (const char* limit = std::getenv("REELMINT_FLC_LIMIT")) {
    char* end = nullptr;
    const std::uint64_t n = std::strtoull(limit, &end, 10);
    if (end != limit) c.opts.limit = n;
  }
  if (args.size() <= 1) c.ask = Command::Ask::usage;
  if (version_asked) c.ask = Command::Ask::version;
  if (help_asked) c.ask = Command::Ask::help;
  return c;
}

void banner(std::ostream& out) {
  say(out, name_version, "- turns tiny AVI movies into FLC animations");
  say(out, std::string(57, '-'));
}

void usage(std::ostream& out) {
  say(out, "Usage: reelmint [option] myfile.avi");
  say(out, "Options: \t-best  : Optimised palette per frame. Slow!");
  say(out, "\t\t-debug : Lists frame method and sizes");
  say(out, "\nAvi should be uncompressed or MSVC encoded and the width divisble by 4.");
}

void help(std::ostream& out) {
  out << "Usage: reelmint [option]... myfile.avi\n"
         "Turns an AVI movie (uncompressed 24/32-bit or Microsoft Video 1, up to 160x100,\n"
         "the width divisible by 4) into an FLC animation: myfile_qz.flc beside the movie,\n"
         "with a fixed palette of 8 red, 8 green and 4 blue levels unless told otherwise.\n"
         "  -global     one palette for all frames, best pictures: myfile_global_qz.flc\n"
         "  -scenes     a palette for each scene, for movies of several: myfile_scenes_qz.flc\n"
         "  -best       a palette for each frame (uncompressed only): myfile_best_qz.flc\n"
         "  -delta      smaller files, later frames keep only what changed: same name\n"
         "  -dither     smooth gradients without bands, from fine dot patterns: same name\n"
         "  -large      up to 4096x4096, uncompressed pictures of any width: same name\n"
         "  -debug      one line per frame, how it was stored and its size: same name\n"
         "  -o NAME     writes the FLC to NAME (any directory) in place of myfile_qz.flc\n"
         "  -h, --help  shows this help\n"
         "  --version   shows the program's name and version\n"
         "The movie named - is read from standard input, a pipe too; -o NAME is then needed.\n"
         "Which mode to pick: -global for the best pictures of one scene, -scenes where the\n"
         "movie cuts or fades from one scene to another; add -delta for smaller files,\n"
         "-dither where skies, glows or fades show bands.\n";
}

void version(std::ostream& out) {
  say(out, name_version);
}

}  // namespace reelmint
