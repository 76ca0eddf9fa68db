"""Draws the dialog's icon (a QR Code corner pattern under a lens) as 32x32 and 16x16 PNGs.

Run with /usr/bin/python3 (python3-pil) from this folder; the PNGs are committed.
"""
from PIL import Image, ImageDraw

INK = (24, 48, 96, 255)
LENS = (220, 120, 20, 255)


def draw(size):
    scale = 8  # draw large, then shrink for clean edges
    big = size * scale
    img = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    unit = big / 16.0
    d.rounded_rectangle([0, 0, big - 1, big - 1], radius=int(2 * unit), fill=(255, 255, 255, 255),
                        outline=INK, width=max(scale, int(0.6 * unit)))

    def finder(x, y):
        d.rectangle([x * unit, y * unit, (x + 5) * unit, (y + 5) * unit], fill=INK)
        d.rectangle([(x + 1) * unit, (y + 1) * unit, (x + 4) * unit, (y + 4) * unit],
                    fill=(255, 255, 255, 255))
        d.rectangle([(x + 2) * unit, (y + 2) * unit, (x + 3) * unit, (y + 3) * unit], fill=INK)

    finder(1.5, 1.5)
    finder(9.5, 1.5)
    finder(1.5, 9.5)
    for mx, my in [(8, 8), (10, 9), (9, 11), (12, 8), (8, 13)]:
        d.rectangle([mx * unit, my * unit, (mx + 1) * unit, (my + 1) * unit], fill=INK)
    # The lens over the lower right corner.
    d.ellipse([9 * unit, 9 * unit, 14 * unit, 14 * unit], outline=LENS, width=int(1.1 * unit))
    d.line([13.2 * unit, 13.2 * unit, 15.3 * unit, 15.3 * unit], fill=LENS, width=int(1.4 * unit))
    return img.resize((size, size), Image.LANCZOS)


if __name__ == "__main__":
    draw(32).save("icon32.png")
    draw(16).save("icon16.png")
