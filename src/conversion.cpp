// The conversion run: output file, frame buffers and the frame loop.
#include "conversion.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bytes.h"
#include "colour.h"
#include "console.h"
#include "delta.h"
#include "flc.h"
#include "floor.h"
#include "global.h"
#include "msvc.h"
#include "output.h"
#include "rle.h"

namespace reelmint {

namespace {

std::string output_name(const std::string& inname, const Options& opts) {
  // The last four bytes are normally ".avi"; they are not examined.
  const std::size_t keep = inname.size() >= 4 ? inname.size() - 4 : inname.size();
  return inname.substr(0, keep) + (opts.global ? "_global_qz.flc"
                                   : opts.best ? "_best_qz.flc"
                                               : "_qz.flc");
}

// A frame's data sub-chunk: its type and d bytes of data, and what -debug calls it.
struct Stored {
  std::uint16_t type;
  const std::uint8_t* data;
  int d;
  const char* label;
};

// The smallest way to store cur after prev, starting from the whole picture as stored without
// deltas. A delta replaces it only when strictly smaller, so a tie keeps the frame
// self-contained. DELTA_FLI, most often the smaller delta, goes first, so that DELTA_FLC gives
// up sooner against it.
//
// An unchanged picture needs no data, but decoders differ on how to say so: GStreamer shows
// no frame at all for a frame chunk without sub-chunks, and Pillow refuses a sub-chunk that
// leaves fewer than 10 bytes to the frame's end, as an empty DELTA_FLC (8 bytes) does. ffmpeg,
// Pillow and GStreamer all show the previous picture again for a frame chunk holding only a
// palette, or an empty DELTA_FLI (no lines: 4 bytes of data), so the frame gets one of these.
Stored smallest(const Stored& whole, const std::uint8_t* prev, const std::uint8_t* cur, int width,
                int height, bool with_palette, std::uint8_t* flcbuf, std::uint8_t* flibuf) {
  const bool same =
      std::memcmp(prev, cur, static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) ==
      0;
  if (same && with_palette) return {no_data, nullptr, 0, ". Same "};
  Stored best = whole;
  // An encoder whose lower bound is no smaller than best.d would give -1: it is not run.
  if (delta_fli_floor(prev, cur, width, height, best.d) < best.d) {
    if (const int d = encode_delta_fli(prev, cur, flibuf, width, height, best.d); d >= 0) {
      best = {delta_fli, flibuf, d, same ? ". Same " : ". Lines"};
    }
  }
  if (!same && delta_flc_floor(prev, cur, width, height, best.d) < best.d) {
    if (const int d = encode_delta_flc(prev, cur, flcbuf, width, height, best.d); d >= 0) {
      best = {delta_flc, flcbuf, d, ". Delta"};
    }
  }
  return best;
}

std::size_t picture_of(const Stream& s) {
  return static_cast<std::size_t>(s.width) * static_cast<std::size_t>(rows(s));
}

// Room for a frame's BYTE_RUN data.
std::size_t out_room(const Stream& s) {
  const auto width = static_cast<std::size_t>(s.width);
  return width % 4 == 0 ? picture_of(s) : rle_all_room(width, static_cast<std::size_t>(rows(s)));
}

}  // namespace

std::uint64_t frame_buffers(const Stream& s, const Options& opts) {
  const std::uint64_t raw = row_bytes(s, true) * static_cast<std::uint64_t>(rows(s));
  const std::uint64_t picture = picture_of(s);
  // The payload and first-payload buffers, the index image and the output data.
  std::uint64_t all = 2 * raw + Movie::lookahead + picture + out_room(s);
  if (opts.delta) all += 3 * picture + 2 * std::uint64_t{delta_slack};
  if (opts.best) all += best_memory({s.width, rows(s), s.bits, false, row_bytes(s, true)});
  // -global's copy of the payload it mapped last, a Video 1 picture in full colour and the first
  // frame's index image.
  if (opts.global) all += raw + 4 * picture;
  return all;
}

int convert_run(Reader& in, const Stream& s, const std::string& inname, const Options& opts,
                std::ostream& out) {
  const int height = rows(s);
  const std::size_t picture = picture_of(s);
  // -global reads the movie once for its palette, then converts it from a second reading.
  std::unique_ptr<Global> global;
  Reread again;
  if (opts.global) {
    global = std::make_unique<Global>(s, false);
    Movie first(in, s);
    global->gather(first, in);
    if (!reread(inname, s, again)) {
      say(out, "Error opening the file", inname);
      return 1;
    }
  }
  Palette palette;
  if (global) {
    palette = global->palette();
  } else if (!opts.best) {
    palette_set(palette);
  }
  const auto header = build_header(s);
  const std::string outname = output_name(inname, opts);
  Output output;
  if (!output.create(outname)) {
    say(out, "Error creating output file", outname);
    return 1;
  }
  say(out, "Saving as", outname);
  Writer writer(output.file());
  writer.write(header.data(), header.size());

  Movie movie(global ? *again.in : in, s);
  Payloads payloads(movie, s.frames);
  const bool copyable = s.width % 4 == 0;
  std::vector<std::uint8_t> outbuf(out_room(s));
  std::vector<std::uint8_t> idxbuf(picture);
  // With deltas: the picture of the frame before, and a buffer for each delta kind, as the
  // first kind's data must outlast the second kind's try.
  std::vector<std::uint8_t> previdx(opts.delta ? picture : 0);
  std::vector<std::uint8_t> flcbuf(opts.delta ? picture + delta_slack : 0);
  std::vector<std::uint8_t> flibuf(opts.delta ? picture + delta_slack : 0);
  std::uint64_t offsets[2] = {};  // of the first two frame chunks
  std::uint8_t colours = global ? global->colours() : 0;
  const bool dib = s.format == "dib ";

  // Passes 0 to frames - 1 are the movie's frames; the last pass is the loop frame.
  for (std::int64_t pass = 0; pass <= s.frames && !writer.failed(); ++pass) {
    if (pass == s.frames && opts.debug) say(out, "Ring/Loop Frame:");
    const std::size_t size = payloads.fetch(pass);
    const std::uint8_t* framebuf = payloads.data();

    // The first frame chunk has told how the rows lie.
    const RawLayout raw{s.width, height, s.bits, s.height < 0, movie.pitch()};
    if (global && pass == s.frames) {
      global->replay(framebuf, size, idxbuf.data());
    } else if (global) {
      global->convert(framebuf, size, idxbuf.data());
    } else if (!dib) {
      decode_msvc(framebuf, size, idxbuf.data(), s.width, s.height);
    } else if (opts.best) {
      optpalette(framebuf, raw, palette);
      convert2(framebuf, idxbuf.data(), raw, palette);
      colours = static_cast<std::uint8_t>(palette.palcount);  // 256 is given as 0
    } else {
      convert(framebuf, idxbuf.data(), raw);
    }

    // The first frame is always stored whole; a copy is written straight from idxbuf. ffmpeg
    // reads FLI_COPY rows padded to 4 bytes and Pillow reads them packed, so a picture whose
    // width is no multiple of 4 is stored as BYTE_RUN data however long.
    int d = !copyable   ? encode_rle_all(idxbuf.data(), outbuf.data(), s.width, height)
            : pass == 0 ? -1
                        : encode_rle(idxbuf.data(), outbuf.data(), s.width, height);
    const bool with_palette = opts.best || pass == 0;
    Stored stored = d < 0 ? Stored{fli_copy, idxbuf.data(), static_cast<int>(picture), ". Copy "}
                          : Stored{byte_run, outbuf.data(), d, ". RLE  "};
    if (opts.delta && pass > 0 && picture > 0) {
      stored = smallest(stored, previdx.data(), idxbuf.data(), s.width, height, with_palette,
                        flcbuf.data(), flibuf.data());
    }
    if (opts.debug) say(out, pass, stored.label, stored.d, "Colours:", int{colours});
    if (pass < 2) offsets[pass] = writer.written();
    write_frame(writer, palette, stored.data, static_cast<std::uint32_t>(stored.d), stored.type,
                with_palette, colours);
    // Microsoft Video 1 and -global build on the picture before; the other pictures are made
    // whole, so the buffers can trade places.
    if (opts.delta && dib && !global) {
      previdx.swap(idxbuf);
    } else if (opts.delta) {
      previdx = idxbuf;
    }
  }

  // The header's file size goes in last, once the length is known; with deltas so do the
  // offsets of the first two frame chunks, for players that loop back to the second.
  std::uint8_t length[4];
  put32(length, static_cast<std::uint32_t>(writer.written()));
  bool ok = writer.patch(0, length, sizeof length);
  if (opts.delta) {
    std::uint8_t at[8];
    put32(at, static_cast<std::uint32_t>(offsets[0]));
    put32(at + 4, static_cast<std::uint32_t>(offsets[1]));
    ok = writer.patch(80, at, sizeof at) && ok;
  }
  if (!ok || !output.commit()) {
    say(out, "Error writing output file", outname);
    return 1;
  }
  return 0;
}

}  // namespace reelmint
