// The conversion run: a movie's frames through the colour stage and the storage stage into the
// FLC writer, one pass each and one more for the loop frame.
#include "conversion.h"

#include <cstring>
#include <optional>
#include <string>

#include "bestpal.h"
#include "colouring.h"
#include "console.h"
#include "flc.h"
#include "output.h"
#include "rereading.h"
#include "source.h"
#include "stale.h"
#include "storage.h"
#include "workers.h"

namespace reelmint {

namespace {

FlcHeader header_of(const Stream& s) {
  return {s.frames, s.width, rows(s), s.speed};
}

// A first reading for what must be known before the first frame; then the reader stands at the
// movie's first frame again.
void first_reading(Colouring& colouring, Rereading& rereading, Reader& in, const Stream& s,
                   bool ahead, const Reports& to, const char* stage) {
  Source first(in, s, colouring.colour(), ahead);
  first.report(to.progress, stage);
  first.check(rereading);
  each_pass(first, true, [&](const Frame& frame, std::int64_t, std::int64_t count) {
    colouring.gather(frame, count);
    return true;
  });
  colouring.gathered();
  to.progress.clear();
  rereading.again();
}

// The frame `pass` would take the FLC past the size it may have.
Failed too_large(std::uint64_t limit, const std::string& outname, std::int64_t pass) {
  return {Failure::too_large, 0, outname,
          std::string("frame ")
              .append(std::to_string(pass))
              .append(" would take the file past ")
              .append(size_limit(limit))
              .append(limit >= flc::most_bytes ? ", the size its header can count"
                                               : ", the limit REELMINT_FLC_LIMIT sets")};
}

// The palette data frame `pass` carries, where a player shows `shown`: the whole palette in the
// first frame and where each frame has a palette of its own, what changed where it changes.
ColourPackets colours_of(const Colouring& colouring, std::int64_t pass, const Palette& shown) {
  if (pass == 0 || colouring.palette_every_frame()) {
    return whole_palette(colouring.palette(), colouring.colours());
  }
  if (colouring.palette_changed()) {
    return palette_change(shown, colouring.palette(), colouring.colours());
  }
  return {};
}

}  // namespace

std::string output_name(const std::string& inname, const Options& opts) {
  // The last four bytes are normally ".avi"; they are not examined, unless one of them is a '/'
  // and cutting them would put the output in another directory.
  const std::size_t cut = inname.size() >= 4 ? inname.size() - 4 : inname.size();
  const std::size_t keep = inname.find('/', cut) == std::string::npos ? cut : inname.size();
  return inname.substr(0, keep) + (opts.scenes   ? "_scenes_qz.flc"
                                   : opts.global ? "_global_qz.flc"
                                   : opts.best   ? "_best_qz.flc"
                                                 : "_qz.flc");
}

std::uint64_t frame_buffers(const Stream& s, const Options& opts) {
  const RawLayout raw{s.width, rows(s), s.bits, false, row_bytes(s, true)};
  const std::uint64_t picture = raw.pixels();
  // The payload and first-payload buffers, the index images and the output data. Where there
  // are threads, -global and -scenes read a large picture's next payload into a buffer of its
  // own meanwhile, and map the next picture into one while storing the last: counted here with
  // threads or without, so that they do not change what a movie may take.
  const bool ahead = opts.global || opts.scenes;
  std::uint64_t all = 2 * std::uint64_t{raw.size()} + Movie::lookahead +
                      Storage::memory(s.width, rows(s), opts.delta, opts.copies(s.width), ahead);
  if (ahead) all += raw.size() + Movie::lookahead;
  if (opts.best) all += best_memory(raw);
  // -global's copy of the payload it mapped last, a Video 1 picture in full colour and a copy of
  // it, the first frame's index image and each pixel's entry before its present one; -scenes'
  // picture in its stretch's entries besides.
  if (opts.global || opts.scenes) all += raw.size() + 8 * picture;
  if (opts.scenes) all += picture;
  // The fixed palette's Video 1 picture in full colour, when dithered or of 8 bits per pixel.
  if ((opts.dither || s.bits == 8) && !opts.global && !opts.scenes && !opts.best) {
    all += 3 * picture;
  }
  return all;
}

void convert_run(Reader& in, const Stream& s, const std::string& inname, const std::string& outname,
                 const Options& opts, const Reports& to) {
  const auto colouring = make_colouring(s, opts);
  // Reading the movie twice takes a file that can be read from its start again, or a copy of
  // standard input kept as it is read.
  if (colouring->reads_twice() && !in.rewindable()) throw Failed(Failure::twice);
  // The output is made before any frame is read, so that a name that cannot take it is known
  // before a long first reading.
  Output output;
  if (!output.create(outname, in.file())) throw output.failed(Failure::create);
  if (output.lock_error() != 0) {
    note(to.err, output.temp() + ":", "the temporary file cannot be locked",
         std::string("(").append(std::strerror(output.lock_error())).append(");"),
         "going on, as other runs leave it alone until it has stood unchanged for",
         stale_after / 60, "minutes");
  }
  say(to.out, "Saving as", outname);
  // Made after the output, so that its threads are joined before a failure removes it.
  Workers workers(thread_count());
  colouring->share(workers);
  // Where mapping costs far more than reading and storing, a large picture is read while the
  // one before is mapped, and stored and written on a thread of its own while the next one is
  // mapped; else the storage shares the workers. A small picture, or one that costs little to
  // map, takes less than handing it over to another thread would: the frame's bytes would then
  // have to come from another processor's caches.
  const RawLayout raw{s.width, rows(s), s.bits, false, row_bytes(s, true)};
  const bool ahead = colouring->costly() && picture_bands(raw.height, raw.pixels(), &workers) > 1;
  std::optional<Rereading> rereading;
  if (colouring->reads_twice()) {
    rereading.emplace(in, s);
    first_reading(*colouring, *rereading, in, s, ahead, to,
                  opts.scenes ? "-scenes's first pass" : "-global's first pass");
  }
  FlcWriter flc(output.file(), header_of(s), opts.limit);

  Source source(in, s, colouring->colour(), ahead);
  source.report(to.progress, "converting");
  if (rereading) source.check(*rereading);
  Storage storage(s.width, rows(s), opts.delta, opts.copies(s.width), ahead);
  if (!ahead) storage.share(workers);
  Palette shown;  // what a player shows after the frames written so far
  // The pass being stored, and what came of it.
  struct Written {
    std::int64_t pass = -1;
    Stored stored{};
    int colours = 0;
    bool fits = true;
  } written;
  // Made after the writer and the storage that its job uses, so that it waits for the job
  // before they go.
  Aside aside(ahead);
  // The last pass's storage done, and its line shown: lines come out in the passes' order.
  const auto settle = [&] {
    aside.wait();
    if (written.pass < 0) return;
    if (!written.fits) throw too_large(opts.limit, outname, written.pass);
    if (opts.debug) {
      say(to.out, written.pass, written.stored.label, written.stored.d,
          "Colours:", written.colours);
    }
    written.pass = -1;
  };
  each_pass(source, false, [&](const Frame& frame, std::int64_t pass, std::int64_t) {
    if (frame.loop && opts.debug) {
      settle();
      say(to.out, "Ring/Loop Frame:");
    }
    colouring->map(frame, storage.picture());
    const ColourPackets colours = colours_of(*colouring, pass, shown);
    shown = colouring->palette();
    settle();
    if (flc.failed()) return false;
    storage.hand_over();
    written = {pass, {}, int{colouring->colours()}, true};
    aside.start([&, colours] {
      const bool with_palette = !colours.empty();
      written.stored = storage.store(written.pass, with_palette);
      written.fits = flc.frame(with_palette ? &colours : nullptr, written.stored.data,
                               static_cast<std::uint32_t>(written.stored.d), written.stored.type);
      storage.advance();
    });
    return true;
  });
  settle();
  to.progress.clear();
  if (rereading) rereading->finish();
  if (source.cut()) {
    note(to.err, inname + ":",
         "the last video chunk is cut short by the end of the input:", "it is no frame");
  }
  // Every line goes out while the run can still stop, so that nothing is left to write once
  // the output is in place: a closed pipe then ends the run and leaves nothing.
  to.out.flush();
  flc.finish(opts.delta, source.frames());
  if (!output.commit()) throw output.failed(Failure::write);
}

}  // namespace reelmint
