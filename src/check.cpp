#include "check.h"

#include "console.h"

namespace reelmint {

namespace {

// Modes asked for together where one gives way, and the line that says so, in this order:
// -scenes makes -global's palette for each scene, and -global one for the whole movie.
struct GiveWay {
  bool Options::*wins;
  bool Options::*loses;
  const char* line;
};
constexpr GiveWay give_way[] = {
    {&Options::scenes, &Options::global,
     "-global is off: -scenes makes a palette for each scene of the movie."},
    {&Options::scenes, &Options::best,
     "Best colour mode is off: -scenes makes a palette for each scene of the movie."},
    {&Options::global, &Options::best,
     "Best colour mode is off: -global makes one palette for the whole movie."},
};

}  // namespace

std::optional<Failure> refusal(const Stream& s, const Options& asked) {
  const bool dib = s.codec == Codec::dib;
  if (s.codec == Codec::other) return Failure::compression;
  // Uncompressed rows may be stored top-down, which a negative height says.
  const int most_width = asked.large ? 4096 : 160;
  const int most_height = asked.large ? 4096 : 100;
  const bool topdown_ok = dib && s.height >= -most_height;
  if (s.width > most_width || s.height > most_height || s.width < 0 ||
      (s.height < 0 && !topdown_ok)) {
    return Failure::size;
  }
  // Microsoft Video 1 codes 4 x 4 blocks; uncompressed rows of any width are read with -large.
  if (s.width % 4 != 0 && !(asked.large && dib)) return Failure::width;
  // The colour conversion reads three bytes per pixel.
  if (dib && s.bits < 24) return Failure::bits;
  // Video 1 codes palette entries or 15-bit colours.
  if (!dib && s.bits != 8 && s.bits != 16) return Failure::depth;
  // The FLC header counts frames in 16 bits; a count of 2^31 or more reads as negative.
  if (s.frames < 0 || s.frames > most_frames) return Failure::frames;
  if (!s.atmovi) return Failure::no_movie;
  return std::nullopt;
}

Options check_stream(const Stream& s, const Options& asked, std::ostream& out) {
  if (const auto why = refusal(s, asked)) throw Failed(*why);
  Options opts = asked;
  for (const auto& [wins, loses, line] : give_way) {
    if (opts.*wins && opts.*loses) {
      say(out, line);
      opts.*loses = false;
    }
  }
  if (s.codec != Codec::dib && opts.best) {
    say(out, "Best colour mode only works with uncompressed 24bit AVI files");
    opts.best = false;
  }
  return opts;
}

}  // namespace reelmint
