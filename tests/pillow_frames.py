"""Decodes an FLC file with Pillow and writes every frame Pillow shows to standard output.

For each frame: its index image (width x height bytes), then the same frame converted to RGB
(3 bytes per pixel), both top row first. Run with the system Python that has python3-pil.
"""
import sys

from PIL import Image, ImageSequence


def main():
    out = sys.stdout.buffer
    with Image.open(sys.argv[1]) as im:
        if im.format != "FLI":
            sys.exit(f"Pillow read the file as {im.format}, not FLI")
        for frame in ImageSequence.Iterator(im):
            if frame.mode != "P":
                sys.exit(f"frame {frame.tell()} has mode {frame.mode}, not P")
            out.write(frame.tobytes())
            out.write(frame.convert("RGB").tobytes())


if __name__ == "__main__":
    main()
