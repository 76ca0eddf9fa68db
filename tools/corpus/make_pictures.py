#!/usr/bin/python3
"""Writes tests/data/pictures/: the corpus picture files/grey8.png ("File
variant test") saved again as every kind of file a camera, a scanner or an
editor writes, under the names they give: the tolerant entries and the reader
decode each; the install test decodes them through the installed library and
reader.

Run from the project root: /usr/bin/python3 tools/corpus/make_pictures.py
"""
import io
import os

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..", "tests", "corpus", "files", "grey8.png")
OUT = os.path.join(HERE, "..", "..", "tests", "data", "pictures")


def main():
    os.makedirs(OUT, exist_ok=True)
    grey = Image.open(SOURCE).convert("L")
    rgb = grey.convert("RGB")
    files = {}

    def save(name, image, kind, **options):
        buf = io.BytesIO()
        image.save(buf, kind, **options)
        files[name] = buf.getvalue()

    save("IMG_0001.JPG", rgb, "JPEG", quality=92)
    save("grey.jpg", grey, "JPEG", quality=92)
    save("progressive.jpg", rgb, "JPEG", quality=92, progressive=True)
    # Black ink only; Pillow stores CMYK as Adobe does, every sample inverted.
    zero = Image.new("L", grey.size, 0)
    ink = grey.point(lambda v: 255 - v)
    save("cmyk.jpg", Image.merge("CMYK", (zero, zero, zero, ink)), "JPEG", quality=92)
    save("grey16.png", grey.point(lambda v: v * 257, "I").convert("I;16"), "PNG")
    save("palette.png", grey.convert("P", palette=Image.ADAPTIVE, colors=4), "PNG")
    # Dark modules opaque black, everything else fully transparent black.
    black = Image.new("L", grey.size, 0)
    save("transparent.png", Image.merge("RGBA", (black, black, black, ink)), "PNG")
    save("png_saved_as.jpg", grey, "PNG")
    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print("%d files" % len(files))


if __name__ == "__main__":
    main()
