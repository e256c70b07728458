#!/usr/bin/env python3
"""The README's way in from any video, both ways, in the same run: ffmpeg piped straight into
reelmint, against ffmpeg writing the AVI to a file and reelmint reading it afterwards.

    bench/pipe.py build/release/reelmint [runs]

For 320 x 200 and 1280 x 720 at about 300 frames, each mode's wall time both ways (the median of
`runs`, 3 by default) and whether the two FLC files are the same; then reelmint's peak memory
(resident, as /usr/bin/time tells it) in the piped run at 300 and at 3,000 frames of 320 x 200. The video that
goes in is a clip ffmpeg generates and codes in H.264 (or MPEG-4 where that is missing), so that
ffmpeg decodes and scales as it would for a real video.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SIZES = [(320, 200), (1280, 720)]
MODES = [["-large"], ["-large", "-global", "-dither", "-delta"]]


def make_clip(path, frames):
    for codec in (["-c:v", "libx264", "-preset", "ultrafast"], ["-c:v", "mpeg4"]):
        made = subprocess.run(
            ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
             "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i", "sine",
             "-frames:v", str(frames), "-shortest", *codec, "-c:a", "aac", path])
        if made.returncode == 0:
            return
    sys.exit("ffmpeg could not make the clip")


def ffmpeg_words(clip, w, h):
    chain = (f"scale={w}:{h}:force_original_aspect_ratio=decrease,pad={w}:{h}:-1:-1,"
             "format=bgr24")
    return ["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-an", "-vf", chain,
            "-c:v", "rawvideo"]


def piped(tool, clip, w, h, mode, out):
    """Runs the pipeline; gives the wall time and reelmint's peak resident memory in KB."""
    peak = out + ".peak"
    start = time.monotonic()
    ff = subprocess.Popen([*ffmpeg_words(clip, w, h), "-f", "avi", "-"], stdout=subprocess.PIPE)
    # A program of its own measures: a child of this one would count the memory of the Python
    # process it was forked from.
    rm = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak, tool, *mode, "-o", out, "-"],
                          stdin=ff.stdout, stdout=subprocess.DEVNULL)
    ff.stdout.close()
    rm.wait()
    ff.wait()
    wall = time.monotonic() - start
    if ff.returncode != 0 or rm.returncode != 0:
        sys.exit(f"the piped run failed: {mode}")
    with open(peak) as f:
        return wall, int(f.read().split()[-1])


def two_steps(tool, clip, w, h, mode, avi, out):
    start = time.monotonic()
    subprocess.run([*ffmpeg_words(clip, w, h), avi], check=True)
    subprocess.run([tool, *mode, "-o", out, avi], check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    if len(sys.argv) < 2 or not shutil.which("ffmpeg") or not os.path.exists("/usr/bin/time"):
        sys.exit(__doc__)
    tool = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with tempfile.TemporaryDirectory() as work:
        clip = os.path.join(work, "clip.mp4")
        make_clip(clip, 300)
        print("size       mode                            piped s  two steps s  ratio  same")
        for w, h in SIZES:
            for mode in MODES:
                pipe_flc, file_flc = os.path.join(work, "p.flc"), os.path.join(work, "f.flc")
                avi = os.path.join(work, "movie.avi")
                pipe_t, file_t = [], []
                for _ in range(runs):
                    pipe_t.append(piped(tool, clip, w, h, mode, pipe_flc)[0])
                    file_t.append(two_steps(tool, clip, w, h, mode, avi, file_flc))
                    os.remove(avi)
                with open(pipe_flc, "rb") as a, open(file_flc, "rb") as b:
                    same = a.read() == b.read()
                p, f = statistics.median(pipe_t), statistics.median(file_t)
                print(f"{w}x{h:<5}  {' '.join(mode):30}  {p:7.2f}  {f:11.2f}  {p / f:5.2f}  {same}")
        for frames in (300, 3000):
            make_clip(clip, frames)
            for mode in MODES:
                _, peak = piped(tool, clip, 320, 200, mode, os.path.join(work, "p.flc"))
                print(f"peak memory, 320x200, {frames:5} frames, {' '.join(mode):30}: {peak} KB")


if __name__ == "__main__":
    main()
