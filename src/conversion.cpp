// The conversion run: a movie's frames through the colour stage and the storage stage into the
// FLC writer, one pass each and one more for the loop frame.
#include "conversion.h"

#include "colouring.h"
#include "console.h"
#include "flc.h"
#include "global.h"
#include "output.h"
#include "source.h"
#include "storage.h"

namespace reelmint {

namespace {

std::string output_name(const std::string& inname, const Options& opts) {
  // The last four bytes are normally ".avi"; they are not examined.
  const std::size_t keep = inname.size() >= 4 ? inname.size() - 4 : inname.size();
  return inname.substr(0, keep) + (opts.global ? "_global_qz.flc"
                                   : opts.best ? "_best_qz.flc"
                                               : "_qz.flc");
}

FlcHeader header_of(const Stream& s) {
  return {s.frames, s.width, rows(s), s.speed};
}

}  // namespace

std::uint64_t frame_buffers(const Stream& s, const Options& opts) {
  const RawLayout raw{s.width, rows(s), s.bits, false, row_bytes(s, true)};
  const std::uint64_t picture = raw.pixels();
  // The payload and first-payload buffers, the index images and the output data.
  std::uint64_t all = 2 * std::uint64_t{raw.size()} + Movie::lookahead +
                      Storage::memory(s.width, rows(s), opts.delta, opts.copies());
  if (opts.best) all += best_memory(raw);
  // -global's copy of the payload it mapped last, a Video 1 picture in full colour and a copy of
  // it, the first frame's index image and each pixel's entry before its present one.
  if (opts.global) all += raw.size() + 8 * picture;
  // The fixed palette's Video 1 picture in full colour, when dithered.
  if (opts.dither && !opts.global && !opts.best) all += 3 * picture;
  return all;
}

int convert_run(Reader& in, const Stream& s, const std::string& inname, const Options& opts,
                std::ostream& out) {
  const auto colouring = make_colouring(s, opts);
  // A first reading for what must be known before the first frame, then the movie anew.
  Reread again;
  if (colouring->reads_twice()) {
    Source first(in, s);
    colouring->gather(first);
    if (!reread(inname, s, again)) {
      say(out, "Error opening the file", inname);
      return 1;
    }
  }
  const std::string outname = output_name(inname, opts);
  Output output;
  if (!output.create(outname)) {
    say(out, "Error creating output file", outname);
    return 1;
  }
  say(out, "Saving as", outname);
  FlcWriter flc(output.file(), header_of(s));

  Source source(again.in ? *again.in : in, s);
  Storage storage(s.width, rows(s), opts.delta, opts.copies());
  // Passes 0 to frames - 1 are the movie's frames; the last pass is the loop frame.
  for (std::int64_t pass = 0; pass <= s.frames && !flc.failed(); ++pass) {
    if (pass == s.frames && opts.debug) say(out, "Ring/Loop Frame:");
    colouring->map(source.fetch(pass), storage.picture());
    const bool with_palette = pass == 0 || colouring->palette_every_frame();
    const Stored stored = storage.store(pass, with_palette);
    if (opts.debug) say(out, pass, stored.label, stored.d, "Colours:", int{colouring->colours()});
    flc.frame(colouring->palette(), stored.data, static_cast<std::uint32_t>(stored.d), stored.type,
              with_palette, colouring->colours());
    storage.advance(colouring->builds_on_before());
  }
  if (!flc.finish(opts.delta) || !output.commit()) {
    say(out, "Error writing output file", outname);
    return 1;
  }
  return 0;
}

}  // namespace reelmint
