/*
 * Words a failure for people, in two independent lookups that share no state. message gives the
 * console line, built in its switch where it needs a name, format or limit, and otherwise taken
 * from a constant table. concerned gives the text that goes with the failure's cause, mostly a
 * path. Both read the Subject's pointers without a null check, so stream must be set for a
 * compression failure, and asked for size, twice and too_large.
 */
#include "failure.h"

#include "avi.h"
#include "flc.h"
#include "options.h"
#include "spool.h"

namespace reelmint {

namespace {

// Joins the items of a console line as say does.
template <typename... Items>
std::string line(const std::string& first, const Items&... rest) {
  // The fold appends a space before each further item, so "a", "b" and "c" give "a b c".
  std::string all = first;
  ((all.append(" ").append(rest)), ...);
  return all;
}

struct Fixed {
  Failure failure;
  const char* line;
};

// The console's lines that take no name nor number.
constexpr Fixed fixed_lines[] = {
    {Failure::not_avi, "This does not look like an AVI file..."},
    {Failure::width, "AVI width must be divisible by 4"},
    {Failure::bits, "Uncompressed AVI must have 24 or more bits per pixel."},
    {Failure::depth, "Microsoft Video 1 must have 8 or 16 bits per pixel."},
    {Failure::frames, "Movie must have 65535 frames or fewer."},
    {Failure::buffers, "Frame buffers must fit in 1 GiB of memory."},
    {Failure::memory, "Not enough memory to convert this movie."},
    {Failure::copy, "Error writing the copy of the movie for its second reading"},
};

// A failure without a table entry, such as same or unnamed, gives an empty string, which tells the
// caller that the console stays silent.
std::string fixed_line(Failure failure) {
  for (const Fixed& f : fixed_lines) {
    if (f.failure == failure) return f.line;
  }
  return {};
}

}  // namespace

std::string message(Failure failure, const Subject& about) {
  switch (failure) {
    case Failure::compression:
      return line("Unsupported compression [", printable(about.stream->format),
                  "], video must be uncompressed..");
    case Failure::size:
      return about.asked->large ? "Resolution must be 4096x4096 or lower."
                                : "Resolution must be 160x100 or lower.";
    case Failure::open:
      return line("Error opening the file", about.inname);
    case Failure::read:
    case Failure::changed:
      return line("Error reading the file", about.inname);
    case Failure::twice:
      return line(about.asked->scenes ? "-scenes" : "-global",
                  "reads the movie twice: it must be a file, not a pipe or a device.");
    case Failure::spool:
      return line("Error creating a temporary file in", spool_dir(about.outname));
    case Failure::create:
      return line("Error creating output file", about.outname);
    case Failure::write:
      return line("Error writing output file", about.outname);
    case Failure::too_large:
      // The colon is joined to the limit first, as line puts a space before each item: a limit of
      // 1000000 gives "Output file must fit in 1000000 bytes:" and then the name.
      return line("Output file must fit in " + size_limit(about.asked->limit) + ":", about.outname);
    default:
      return fixed_line(failure);
  }
}

std::string size_limit(std::uint64_t limit) {
  return limit >= flc::most_bytes ? "4 GiB" : std::to_string(limit) + " bytes";
}

std::string concerned(Failure failure, const Subject& about) {
  switch (failure) {
    // The one case that yields a sentence, not a path.
    case Failure::twice:
      return line(about.asked->scenes ? "-scenes" : "-global",
                  "reads the movie twice: it must be a file, not a pipe or a device.");
    case Failure::spool:
    // The copy lives in the spool directory, so a failed write concerns that directory, not the
    // input.
    case Failure::copy:
      return spool_dir(about.outname);
    case Failure::same:
    case Failure::create:
    case Failure::write:
    case Failure::too_large:
      return about.outname;
    default:
      return about.inname;
  }
}

}  // namespace reelmint
