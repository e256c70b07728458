// The conversion run: output file, frame buffers and the frame loop.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "colour.h"
#include "console.h"
#include "flc.h"
#include "msvc.h"
#include "rle.h"
#include "run.h"

namespace reelmint {

namespace {

std::string output_name(const std::string& inname, bool best) {
  // The last four bytes are normally ".avi"; they are not examined.
  const std::size_t keep = inname.size() >= 4 ? inname.size() - 4 : inname.size();
  return inname.substr(0, keep) + (best ? "_best_qz.flc" : "_qz.flc");
}

}  // namespace

int convert_run(Reader& in, const Stream& s, const std::string& inname, bool best, bool debug,
                std::ostream& out) {
  Palette palette;
  if (!best) palette_set(palette);
  const auto header = build_header(s);
  const std::string outname = output_name(inname, best);
  File file = open_file(outname.c_str(), "w+b");
  if (!file) {
    say(out, "Error creating output file", outname);
    return 1;
  }
  say(out, "Saving as", outname);
  Writer writer(file.get());
  writer.write(header.data(), header.size());

  const int height = rows(s);
  const RawLayout raw{s.width, height, s.bits, s.height < 0};
  const std::size_t picture = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(height);
  const std::size_t rawsize = static_cast<std::size_t>(s.pixbytes) * picture;
  // The payload buffer doubles as the raw frame buffer of uncompressed input: each payload is
  // copied to the start of both, and a short read leaves both as they were, so they never
  // differ.
  std::vector<std::uint8_t> framebuf(rawsize);
  std::vector<std::uint8_t> firstbuf(rawsize);
  std::vector<std::uint8_t> outbuf(picture);
  std::vector<std::uint8_t> idxbuf(picture);
  std::size_t firstsize = rawsize;
  std::uint8_t colours = 0;
  const bool dib = s.format == "dib ";
  Movie movie(in, s, rawsize);

  // Passes 0 to frames - 1 are the movie's frames; the last pass is the loop frame.
  for (std::int64_t pass = 0; pass <= s.frames && !writer.failed(); ++pass) {
    std::size_t size;
    if (pass == s.frames) {
      if (debug) say(out, "Ring/Loop Frame:");
      std::copy_n(firstbuf.begin(), firstsize, framebuf.begin());
      size = firstsize;
    } else {
      size = movie.next(framebuf.data());
      if (pass == 0) {
        std::copy_n(framebuf.begin(), size, firstbuf.begin());
        firstsize = size;
      }
    }

    if (!dib) {
      decode_msvc(framebuf.data(), size, idxbuf.data(), s.width, s.height);
    } else if (best) {
      optpalette(framebuf.data(), raw, palette);
      convert2(framebuf.data(), idxbuf.data(), raw, palette);
      colours = static_cast<std::uint8_t>(palette.palcount);  // 256 is given as 0
    } else {
      convert(framebuf.data(), idxbuf.data(), raw);
    }

    // The first frame is always stored whole; a copy is written straight from idxbuf.
    int d = pass == 0 ? -1 : encode_rle(idxbuf.data(), outbuf.data(), s.width, height);
    const std::uint16_t type = d < 0 ? fli_copy : byte_run;
    const std::uint8_t* data = d < 0 ? idxbuf.data() : outbuf.data();
    if (d < 0) d = static_cast<int>(picture);
    if (debug) {
      say(out, pass, type == byte_run ? ". RLE  " : ". Copy ", d, "Colours:", int{colours});
    }
    write_frame(writer, palette, data, static_cast<std::uint32_t>(d), type, best || pass == 0,
                colours);
  }

  // The header's file size goes in last, once the length is known.
  std::uint8_t length[4];
  const auto total = static_cast<std::uint32_t>(writer.written());
  for (int i = 0; i < 4; ++i) length[i] = static_cast<std::uint8_t>(total >> (8 * i));
  bool ok = writer.patch(0, length, sizeof length);
  ok = std::fclose(file.release()) == 0 && ok;
  if (!ok) {
    say(out, "Error writing output file", outname);
    std::remove(outname.c_str());
    return 1;
  }
  return 0;
}

}  // namespace reelmint
