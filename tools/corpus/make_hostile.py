#!/usr/bin/python3
"""Writes a small set of hostile picture files into tests/data/hostile/:
empty, truncated, wrong signatures, damaged and oversized headers, a
decompression bomb. The fuzz replay tests feed each to every reader and to the
decode entry; all must be refused without a fault.

Run from the project root: /usr/bin/python3 tools/corpus/make_hostile.py
"""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data", "hostile")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, depth=8, colour=0, idat=b"", crc_ok=True):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    head = chunk(b"IHDR", ihdr)
    if not crc_ok:
        head = head[:-4] + b"\0\0\0\0"
    return b"\x89PNG\r\n\x1a\n" + head + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def bmp(width, height, bits=24, compression=0, offset=54, image_size=0, pixels=b"", palette=b""):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, image_size,
                       2835, 2835, 0, 0)
    header = b"BM" + struct.pack("<IHHI", 14 + len(info) + len(palette) + len(pixels), 0, 0, offset)
    return header + info + palette + pixels


def jpeg_announcing(width, height, progressive=False, mode="RGB"):
    """A small complete JPEG whose frame header is rewritten to announce a
    much larger frame: libjpeg runs out of data long before the picture ends."""
    import io
    from PIL import Image
    buf = io.BytesIO()
    colour = {"RGB": (200, 40, 90), "L": 120, "CMYK": (10, 200, 30, 90)}[mode]
    Image.new(mode, (16, 16), colour).save(buf, "JPEG", quality=50, progressive=progressive)
    data = bytearray(buf.getvalue())
    marker = b"\xff\xc2" if progressive else b"\xff\xc0"
    at = data.find(marker)
    data[at + 5:at + 9] = struct.pack(">HH", height, width)
    return bytes(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    files = {}
    files["empty.png"] = b""
    files["empty.bmp"] = b""
    files["empty.jpg"] = b""
    good = png(8, 8, idat=zlib.compress(b"".join(b"\0" + b"\x80" * 8 for _ in range(8))))
    for cut in (7, 20, 33, len(good) - 5):
        files["truncated_%d.png" % cut] = good[:cut]
    files["bad_signature.png"] = b"\x89PNX" + good[4:]
    files["ihdr_crc.png"] = png(8, 8, crc_ok=False)
    files["huge_65535.png"] = png(65535, 65535, idat=zlib.compress(b"\0" * 1000))
    # 16384 x 16384 grey pixels from a few kilobytes of zeros that stop early.
    files["bomb.png"] = png(16384, 16384, idat=zlib.compress(b"\0" * (16385 * 64), 9))
    files["png_named.jpg"] = good
    files["png_named.bmp"] = good
    files["jpeg_soi_only.jpg"] = b"\xff\xd8\xff"
    files["jpeg_named.png"] = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00"
    files["bmp_short_pixels.bmp"] = bmp(100, 100, pixels=b"\0" * 30)
    files["bmp_rle8.bmp"] = bmp(4, 4, bits=8, compression=1, palette=b"\0" * 1024,
                                offset=54 + 1024, pixels=b"\0" * 16)
    files["bmp_bitfields.bmp"] = bmp(4, 4, bits=16, compression=3, pixels=b"\0" * 32)
    files["bmp_32bit.bmp"] = bmp(4, 4, bits=32, pixels=b"\0" * 64)
    files["bmp_zero_width.bmp"] = bmp(0, 4, pixels=b"\0" * 16)
    files["bmp_min_height.bmp"] = bmp(4, -2147483648, pixels=b"\0" * 16)
    files["bmp_huge_offset.bmp"] = bmp(4, 4, offset=0x7FFFFFF0, pixels=b"\0" * 48)
    files["bmp_small_offset.bmp"] = bmp(4, 4, offset=2, pixels=b"\0" * 48)
    files["bmp_palette_index.bmp"] = bmp(4, 1, bits=8, palette=b"\xff" * 8, offset=62,
                                         pixels=b"\xff\xff\xff\xff")
    files["bmp_huge.bmp"] = bmp(1 << 20, 1 << 20, pixels=b"\0" * 16)
    files["jpeg_announces_16384.jpg"] = jpeg_announcing(16384, 16384)
    files["jpeg_progressive_announces_16384.jpg"] = jpeg_announcing(16384, 16384, True)
    # Pictures only the tolerant entries read: grey and CMYK JPEGs, alpha.
    files["jpeg_grey_progressive_announces_16384.jpg"] = jpeg_announcing(16384, 16384, True, "L")
    files["jpeg_cmyk_announces_16384.jpg"] = jpeg_announcing(16384, 16384, False, "CMYK")
    cmyk = jpeg_announcing(16, 16, False, "CMYK")
    files["jpeg_cmyk_truncated.jpg"] = cmyk[:len(cmyk) * 2 // 3]
    # 16384 x 16384 RGBA pixels, interlaced, from a few kilobytes that stop early.
    ihdr = struct.pack(">IIBBBBB", 16384, 16384, 8, 6, 0, 0, 1)
    files["bomb_rgba_interlaced.png"] = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
                                         chunk(b"IDAT", zlib.compress(b"\0" * (65537 * 16), 9)) +
                                         chunk(b"IEND", b""))
    # A transparency chunk of more entries than the palette holds.
    plte = chunk(b"PLTE", b"\0\0\0\xff\xff\xff")
    trns = chunk(b"tRNS", b"\0" * 40)
    data = zlib.compress(b"".join(b"\0" + b"\1" * 8 for _ in range(8)))
    files["palette_trns_too_long.png"] = (b"\x89PNG\r\n\x1a\n" +
                                          chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 3, 0, 0, 0)) +
                                          plte + trns + chunk(b"IDAT", data) + chunk(b"IEND", b""))
    # Names that say nothing, or the wrong thing, about what is inside.
    files["IMG_0001.JPG"] = good
    files["no_ending"] = b"BM" + b"\0" * 12
    files["signature_only.JPG"] = b"\xff\xd8\xff"
    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print("%d files" % len(files))


if __name__ == "__main__":
    main()
