#!/usr/bin/env python3
"""Large pictures on every core, in the same run: this build with one thread and with two, the
build before (built in a directory of its own), and ffmpeg's palettegen + paletteuse.

    bench/threads.py build/release/reelmint REFERENCE/build/release/reelmint [runs] [frames]

For 1280 x 720, 640 x 480 and 160 x 100, `frames` (150 by default) of a zooming fractal with camera grain,
ffmpeg's testsrc2 and a moving gradient, each mode's wall time in ms a frame (the median of
`runs`, 3 by default, the builds taking turns), the ratios of the reference's time to this
build's, whether the FLC files are the same, and the peak resident memory (as /usr/bin/time
tells it). ffmpeg's figure is its two steps over the same AVI: palettegen, then paletteuse with
sierra2_4a dithering, its default, written to nowhere.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SIZES = [(1280, 720), (640, 480), (160, 100)]
CLIPS = {
    "fractal": "mandelbrot=size={w}x{h}:rate=25,noise=alls=12:allf=t",
    "testsrc2": "testsrc2=size={w}x{h}:rate=25",
    "gradient": "gradients=size={w}x{h}:rate=25:speed=0.02",
}
MODES = [[], ["-best"], ["-global"], ["-global", "-dither"], ["-global", "-dither", "-delta"]]


def make_clip(source, w, h, frames, path):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    source.format(w=w, h=h), "-frames:v", str(frames), "-c:v", "rawvideo",
                    "-pix_fmt", "bgr24", path], check=True)


def timed(words, env=None):
    """Wall seconds and peak resident KB of one run."""
    with tempfile.NamedTemporaryFile() as peak:
        start = time.monotonic()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name, *words], check=True,
                        stdout=subprocess.DEVNULL, env={**os.environ, **(env or {})})
        wall = time.monotonic() - start
        return wall, int(open(peak.name).read().split()[-1])


def ffmpeg_run(avi, work):
    png = os.path.join(work, "palette.png")
    a, pa = timed(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", avi, "-vf", "palettegen", png])
    b, pb = timed(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", avi, "-i", png,
                   "-lavfi", "paletteuse", "-f", "null", "-"])
    return a + b, max(pa, pb)


def main():
    if len(sys.argv) < 3 or not shutil.which("ffmpeg") or not os.path.exists("/usr/bin/time"):
        sys.exit(__doc__)
    tool, ref = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    frames = int(sys.argv[4]) if len(sys.argv) > 4 else 150
    builds = {"ref": (ref, "1"), "1 thread": (tool, "1"), "2 threads": (tool, "2")}
    print("clip      size       mode                      ref ms  1t ms  2t ms  "
          "ref/1t  ref/2t  same  ref KB  2t KB  ffmpeg ms")
    with tempfile.TemporaryDirectory() as work:
        avi = os.path.join(work, "movie.avi")
        for w, h in SIZES:
            for name, source in CLIPS.items():
                make_clip(source, w, h, frames, avi)
                ff = statistics.median(ffmpeg_run(avi, work)[0] for _ in range(runs))
                for mode in MODES:
                    words = ["-large", *mode]
                    times = {b: [] for b in builds}
                    peaks, flcs = {}, {}
                    for _ in range(runs):
                        for b, (exe, threads) in builds.items():
                            out = os.path.join(work, b.replace(" ", "") + ".flc")
                            wall, peak = timed([exe, *words, "-o", out, avi],
                                               {"REELMINT_THREADS": threads})
                            times[b].append(wall)
                            peaks[b] = peak
                            flcs[b] = out
                    ms = {b: 1000 * statistics.median(t) / frames for b, t in times.items()}
                    data = [open(f, "rb").read() for f in flcs.values()]
                    same = all(d == data[0] for d in data)
                    print(f"{name:9} {w}x{h:<5}  {' '.join(mode) or 'default':24} "
                          f"{ms['ref']:6.1f} {ms['1 thread']:6.1f} {ms['2 threads']:6.1f}  "
                          f"{ms['ref'] / ms['1 thread']:6.2f}  {ms['ref'] / ms['2 threads']:6.2f}"
                          f"  {str(same):5} {peaks['ref']:6} {peaks['2 threads']:6}"
                          f"  {1000 * ff / frames:8.1f}", flush=True)


if __name__ == "__main__":
    main()
