#!/usr/bin/python3
"""-scenes against -global and ffmpeg on clips made from real photographs.

Clips: pans and zooms over the photographs that Debian's python3-skimage ships, at 160x100 and
320x200, 15 frames a second: a slideshow of six photos with hard cuts, four photos joined by
crossfades, and one photo with camera grain (one scene). Each is converted by reelmint -global
and -scenes (also with -delta and with -dither; -large for 320x200), and by ffmpeg with a palette for every frame
(palettegen=stats_mode=single, paletteuse=new=1, with its default dither and without) and with
one palette for the whole movie (palettegen, paletteuse=dither=none), all decoded by ffmpeg and
compared with the source frames: mean PSNR over the frames, and the same after a Gaussian blur of
sigma 1 (how dithering looks from viewing distance). Times are processor times (user and
system), medians of five runs for -dither.

Run: /usr/bin/python3 bench/scenes.py BUILD/reelmint [--picture doc/scenes_frames.png]
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image
from scipy.ndimage import gaussian_filter

PHOTOS = "/usr/lib/python3/dist-packages/skimage/data"
RATE = 15


def photo(name):
    return np.asarray(Image.open(os.path.join(PHOTOS, name)).convert("RGB"), dtype=np.float64)


def view(img, w, h, t, zoom0, zoom1, cx0, cy0, cx1, cy1):
    """Frame at t (0 to 1) of a pan and zoom: a w:h window of img, zoom 1 being the largest that
    fits, its centre moving from (cx0, cy0) to (cx1, cy1) (fractions of the photo)."""
    ih, iw = img.shape[:2]
    zoom = zoom0 + (zoom1 - zoom0) * t
    ww = min(iw, ih * w / h) / zoom
    wh = ww * h / w
    cx = (cx0 + (cx1 - cx0) * t) * iw
    cy = (cy0 + (cy1 - cy0) * t) * ih
    cx = min(max(cx, ww / 2), iw - ww / 2)
    cy = min(max(cy, wh / 2), ih - wh / 2)
    box = (cx - ww / 2, cy - wh / 2, cx + ww / 2, cy + wh / 2)
    out = Image.fromarray(img.astype(np.uint8)).resize((w, h), Image.LANCZOS, box=box)
    return np.asarray(out, dtype=np.float64)


# Each shot: photo, frames, and its move (zoom from, zoom to, centre from, centre to).
SHOTS = [
    ("astronaut.png", 1.0, 1.4, 0.45, 0.35, 0.5, 0.3),
    ("chelsea.png", 1.1, 1.0, 0.3, 0.5, 0.6, 0.5),
    ("coffee.png", 1.0, 1.3, 0.5, 0.5, 0.55, 0.6),
    ("rocket.jpg", 1.2, 1.0, 0.5, 0.6, 0.5, 0.4),
    ("motorcycle_left.png", 1.0, 1.5, 0.4, 0.5, 0.6, 0.5),
    ("hubble_deep_field.jpg", 1.5, 1.1, 0.4, 0.4, 0.6, 0.6),
]


def shot_frames(shot, w, h, n):
    img = photo(shot[0])
    return [view(img, w, h, i / max(n - 1, 1), *shot[1:]) for i in range(n)]


def slideshow(w, h):
    frames = []
    for shot in SHOTS:
        frames += shot_frames(shot, w, h, 15)
    return frames


def crossfade(w, h):
    """Four photos of 20 frames each, every two joined by a crossfade over 10 of them."""
    shots = [shot_frames(s, w, h, 30) for s in (SHOTS[2], SHOTS[0], SHOTS[3], SHOTS[1])]
    frames = list(shots[0][:20])
    for a, b in zip(shots, shots[1:]):
        for i in range(10):
            t = (i + 1) / 11
            frames.append(a[20 + i] * (1 - t) + b[i] * t)
        frames += b[10:20]
    return frames


def grain(w, h):
    """One photo under a slow zoom, with the camera's grain: Gaussian noise of 6 levels."""
    rng = np.random.default_rng(1)
    frames = shot_frames(("chelsea.png", 1.0, 1.2, 0.5, 0.5, 0.55, 0.45), w, h, 60)
    return [f + rng.normal(0, 6, f.shape) for f in frames]


def as_bytes(frames):
    return [np.clip(np.rint(f), 0, 255).astype(np.uint8) for f in frames]


def write_avi(path, frames):
    h, w = frames[0].shape[:2]
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                    "rgb24", "-s", f"{w}x{h}", "-r", str(RATE), "-i", "-", "-c:v", "rawvideo",
                    "-pix_fmt", "bgr24", path], input=b"".join(f.tobytes() for f in frames),
                   check=True)


def decode(path, w, h, n):
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-fps_mode", "passthrough", "-"],
                         capture_output=True, check=True).stdout
    frames = np.frombuffer(out, np.uint8).reshape(-1, h, w, 3)
    if len(frames) < n:
        raise RuntimeError(f"{path}: {len(frames)} frames, not {n}")
    return frames[:n]  # an FLC file's loop frame left out


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return 100.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def scores(source, got):
    """Mean PSNR and mean PSNR after a blur of sigma 1 (radius 4, edges repeated)."""
    plain = [psnr(s, g) for s, g in zip(source, got)]
    blur = lambda f: gaussian_filter(f.astype(np.float64), (1, 1, 0), truncate=4.0, mode="nearest")
    blurred = [psnr(blur(s), blur(g)) for s, g in zip(source, got)]
    return float(np.mean(plain)), float(np.mean(blurred))


def timed(argv, runs=1):
    """Processor time (user and system) of the command, the median of runs: on a shared
    machine steadier than wall time."""
    took = []
    for _ in range(runs):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        took.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    return statistics.median(took)


def ffmpeg_gif(avi, gif, dir, per_frame, dither):
    png = os.path.join(dir, "palette.png")
    use = "paletteuse" + ("=new=1" if per_frame else "")
    if not dither:
        use += (":" if per_frame else "=") + "dither=none"
    if per_frame:
        graph = f"split[a][b];[a]palettegen=stats_mode=single[p];[b][p]{use}"
        return timed(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", avi, "-lavfi", graph, gif])
    took = timed(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", avi, "-vf", "palettegen", png])
    return took + timed(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", avi, "-i", png,
                         "-lavfi", use, gif])


def palettes(flc):
    """The count of frame chunks that carry a COLOR_256 sub-chunk, the loop frame's left out."""
    data = open(flc, "rb").read()
    frames = int.from_bytes(data[6:8], "little")
    at, found = 128, []
    while at + 16 <= len(data):
        size = int.from_bytes(data[at:at + 4], "little")
        subs = int.from_bytes(data[at + 6:at + 8], "little")
        sub, has = at + 16, False
        for _ in range(subs):
            has = has or int.from_bytes(data[sub + 4:sub + 6], "little") == 4
            sub += int.from_bytes(data[sub:sub + 4], "little")
        found.append(has)
        at += size
    return sum(found[:frames])


def measure(tool, name, frames, dir):
    h, w = frames[0].shape[:2]
    avi = os.path.join(dir, f"{name}.avi")
    write_avi(avi, frames)
    source = decode(avi, w, h, len(frames))
    row = {"clip": name}
    out = lambda mode: os.path.join(dir, f"{mode}.flc")
    for mode, args in [("global", ["-global"]), ("scenes", ["-scenes"]),
                       ("global_delta", ["-global", "-delta"]),
                       ("scenes_delta", ["-scenes", "-delta"]),
                       ("global_dither", ["-global", "-dither"]),
                       ("scenes_dither", ["-scenes", "-dither"])]:
        runs = 5 if mode.endswith("dither") else 1
        row[mode + "_s"] = timed([tool, "-large", *args, "-o", out(mode), avi], runs)
        row[mode + "_bytes"] = os.path.getsize(out(mode))
        row[mode] = scores(source, decode(out(mode), w, h, len(frames)))
    row["identical"] = open(out("global"), "rb").read() == open(out("scenes"), "rb").read()
    row["palettes"] = palettes(out("scenes"))
    for mode, per_frame, dither in [("ffmpeg_frame", True, True), ("ffmpeg_frame_nodither", True, False),
                                    ("ffmpeg_whole", False, False)]:
        gif = os.path.join(dir, f"{mode}.gif")
        row[mode + "_s"] = ffmpeg_gif(avi, gif, dir, per_frame, dither)
        row[mode] = scores(source, decode(gif, w, h, len(frames)))
    return row


def report(rows):
    print("| Clip | -global | -scenes | ffmpeg per frame | ffmpeg per frame, no dither "
          "| ffmpeg whole movie | -scenes gain over -global | over ffmpeg per frame "
          "| palettes | one-scene bytes |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        print(f"| {r['clip']} | {r['global'][0]:.2f} | {r['scenes'][0]:.2f} "
              f"| {r['ffmpeg_frame'][0]:.2f} | {r['ffmpeg_frame_nodither'][0]:.2f} "
              f"| {r['ffmpeg_whole'][0]:.2f} | {r['scenes'][0] - r['global'][0]:+.2f} "
              f"| {r['scenes'][0] - r['ffmpeg_frame'][0]:+.2f} | {r['palettes']} "
              f"| {'same as -global' if r['identical'] else 'differ'} |")
    print()
    print("| Clip | -delta bytes: -scenes / -global | -dither time: -scenes / -global "
          "| blurred PSNR with -dither: -global, -scenes | -scenes time | ffmpeg per frame time |")
    print("|---|---|---|---|---|---|")
    for r in rows:
        print(f"| {r['clip']} | {r['scenes_delta_bytes']} / {r['global_delta_bytes']} = "
              f"{r['scenes_delta_bytes'] / r['global_delta_bytes']:.3f} "
              f"| {r['scenes_dither_s'] * 1e3:.0f} / {r['global_dither_s'] * 1e3:.0f} ms = "
              f"{r['scenes_dither_s'] / r['global_dither_s']:.2f} "
              f"| {r['global_dither'][1]:.2f}, {r['scenes_dither'][1]:.2f} "
              f"| {r['scenes_s'] * 1e3:.0f} ms | {r['ffmpeg_frame_s'] * 1e3:.0f} ms |")


def picture(tool, path, dir):
    """The last frame before the slideshow's second cut and the first after it, at 160x100: the
    source, -global and -scenes in rows."""
    frames = as_bytes(slideshow(160, 100))
    avi = os.path.join(dir, "cut.avi")
    write_avi(avi, frames)
    rows = [frames]
    for mode in ("-global", "-scenes"):
        flc = os.path.join(dir, mode[1:] + ".flc")
        subprocess.run([tool, "-large", mode, "-o", flc, avi], check=True,
                       stdout=subprocess.DEVNULL)
        rows.append(decode(flc, 160, 100, len(frames)))
    sheet = np.concatenate([np.concatenate([r[i] for i in (29, 30)], axis=1) for r in rows])
    Image.fromarray(sheet).save(path, optimize=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--picture")
    parser.add_argument("--sizes", default="160x100,320x200")
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    with tempfile.TemporaryDirectory() as dir:
        if args.picture:
            picture(tool, args.picture, dir)
        rows = []
        for size in args.sizes.split(","):
            w, h = map(int, size.split("x"))
            for name, make in (("slideshow", slideshow), ("crossfade", crossfade),
                               ("grain", grain)):
                rows.append(measure(tool, f"{name} {size}", as_bytes(make(w, h)), dir))
                print(rows[-1]["clip"], "done", file=sys.stderr)
        report(rows)


if __name__ == "__main__":
    main()
