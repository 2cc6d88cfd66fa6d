#!/usr/bin/python3
"""Draws the pixel-art pictures of the window into assets/.

Every picture is painted on a small grid without smoothing and then enlarged by whole pixels, so it
keeps the square-pixel look at the size the screens draw it. Re-run after changing a drawing:

    /usr/bin/python3 scripts/assets/draw_pictures.py assets
"""
import sys
from pathlib import Path

from PIL import Image, ImageDraw

NAVY = (0x02, 0x00, 0x7F)
BLUE = (0x00, 0x4A, 0xAD)
SKY = (0x5F, 0x9F, 0xF3)
TEAL = (0x00, 0x85, 0x84)
GREY = (0xC3, 0xC3, 0xC3)
LIGHT = (0xF0, 0xF0, 0xF0)
DARK = (0x26, 0x26, 0x26)
MID = (0x7E, 0x7E, 0x7E)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
RED = (0xE0, 0x10, 0x10)
YELLOW = (0xFF, 0xE0, 0x20)
GREEN = (0x20, 0xC0, 0x40)
BROWN = (0x8B, 0x5A, 0x2B)
PINK = (0xF4, 0xA6, 0xC0)
SKIN = (0xF2, 0xC2, 0x94)
PURPLE = (0x7A, 0x3C, 0xC8)
ORANGE = (0xF5, 0x8A, 0x1F)


def canvas(w, h, bg=None):
    img = Image.new('RGBA', (w, h), (0, 0, 0, 0) if bg is None else bg + (255,))
    return img, ImageDraw.Draw(img)


def save(img, out: Path, name: str, size):
    big = img.resize(size, Image.NEAREST)
    path = out / name
    if name.endswith('.webp'):
        big.save(path, 'WEBP', lossless=True, quality=100, method=6)
    else:
        big.save(path, 'PNG', optimize=True)


def pixels(d, rows, palette, ox=0, oy=0):
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            if ch in palette:
                d.point((ox + x, oy + y), palette[ch])


# ---------------------------------------------------------------- pictures

def alert():
    img, d = canvas(16, 16)
    d.polygon([(7, 1), (8, 1), (15, 14), (0, 14)], fill=YELLOW, outline=BLACK)
    d.rectangle((7, 5, 8, 10), fill=BLACK)
    d.rectangle((7, 12, 8, 12), fill=BLACK)
    return img


def error():
    img, d = canvas(16, 16)
    d.ellipse((0, 0, 15, 15), fill=RED, outline=(0x80, 0, 0))
    for i in range(4, 12):
        d.point((i, i), WHITE); d.point((i + 1, i), WHITE)
        d.point((15 - i, i), WHITE); d.point((14 - i, i), WHITE)
    return img


def success_icon():
    img, d = canvas(16, 16)
    d.ellipse((0, 0, 15, 15), fill=GREEN, outline=(0, 0x60, 0))
    for x, y in ((3, 8), (4, 9), (5, 10), (6, 11), (7, 10), (8, 9), (9, 8), (10, 7), (11, 6), (12, 5)):
        d.rectangle((x, y - 1, x, y), fill=WHITE)
    return img


def incognito():
    img, d = canvas(30, 30)
    d.rectangle((8, 4, 21, 12), fill=DARK)            # hat crown
    d.rectangle((3, 12, 26, 14), fill=DARK)           # brim
    d.rectangle((8, 10, 21, 11), fill=MID)            # band
    d.ellipse((7, 14, 22, 28), fill=SKIN)             # face
    d.ellipse((6, 17, 13, 22), fill=BLACK)            # glasses
    d.ellipse((16, 17, 23, 22), fill=BLACK)
    d.rectangle((13, 18, 16, 19), fill=BLACK)
    d.point((8, 18), WHITE); d.point((18, 18), WHITE)
    d.rectangle((12, 24, 17, 24), fill=(0xA0, 0x50, 0x40))
    return img


def forbuttons():
    # The hatch of a pressed face: grey and white pixels alternating.
    img, d = canvas(4, 4)
    for y in range(4):
        for x in range(4):
            d.point((x, y), WHITE if (x + y) % 2 == 0 else GREY)
    return img


RADIO_ROWS = [
    "....GGGG....",
    "..GGBBBBGG..",
    ".GBBwwwwBBW.",
    ".GBwwwwwwDW.",
    "GBwwwwwwwwDW",
    "GBwwwwwwwwDW",
    "GBwwwwwwwwDW",
    "GBwwwwwwwwDW",
    ".GBwwwwwwDW.",
    ".WDDwwwwDDW.",
    "..WWDDDDWW..",
    "....WWWW....",
]
RADIO_PAL = {'G': (0x80, 0x80, 0x80), 'B': BLACK, 'W': WHITE, 'D': (0xDE, 0xDE, 0xDE), 'w': WHITE}


def radio(active):
    img, d = canvas(12, 12)
    pixels(d, RADIO_ROWS, RADIO_PAL)
    if active:
        d.rectangle((5, 4, 6, 7), fill=BLACK)
        d.rectangle((4, 5, 7, 6), fill=BLACK)
    return img


def globe(sea, land, line=None):
    img, d = canvas(16, 16)
    d.ellipse((0, 0, 15, 15), fill=sea, outline=line or sea)
    pixels(d, [
        "................",
        "................",
        "....LLL.....LL..",
        "...LLLLL...LLLL.",
        "..LLLLLL..LLLLL.",
        "..LLLLL...LLLL..",
        "...LLL.....LL...",
        "....LL.....LLL..",
        ".....LL....LLLL.",
        ".....LLL....LL..",
        ".....LLL........",
        "......L.....LL..",
        "...........LLL..",
        "................",
    ], {'L': land})
    return img


def logo():
    img, d = canvas(24, 24)
    d.ellipse((0, 0, 23, 23), fill=NAVY, outline=SKY)
    d.rectangle((7, 5, 9, 18), fill=WHITE)             # K
    for i in range(7):
        d.rectangle((10 + i, 11 - i, 11 + i, 12 - i), fill=WHITE)
        d.rectangle((10 + i, 12 + i, 11 + i, 13 + i), fill=WHITE)
    return img


def window_icon():
    img, d = canvas(16, 16)
    d.rectangle((0, 1, 15, 14), fill=GREY, outline=DARK)
    d.rectangle((1, 2, 14, 4), fill=NAVY)
    d.rectangle((12, 3, 13, 3), fill=WHITE)
    d.rectangle((2, 6, 13, 13), fill=WHITE)
    d.rectangle((3, 7, 9, 7), fill=MID); d.rectangle((3, 9, 11, 9), fill=MID); d.rectangle((3, 11, 7, 11), fill=MID)
    return img


def key(colour=YELLOW):
    img, d = canvas(16, 16)
    d.ellipse((0, 3, 7, 10), fill=colour, outline=BROWN)
    d.rectangle((2, 6, 3, 7), fill=(0, 0, 0, 0))
    d.rectangle((7, 6, 15, 7), fill=colour)
    d.rectangle((7, 5, 15, 5), fill=BROWN); d.rectangle((7, 8, 11, 8), fill=BROWN)
    d.rectangle((12, 8, 13, 10), fill=colour); d.rectangle((14, 8, 15, 11), fill=colour)
    return img


def key_setup():
    img = key()
    d = ImageDraw.Draw(img)
    d.rectangle((9, 10, 15, 15), fill=MID)
    d.rectangle((11, 9, 13, 15), fill=MID); d.rectangle((8, 11, 15, 13), fill=MID)
    d.rectangle((11, 11, 13, 13), fill=WHITE)
    return img


def manage_keys():
    img, d = canvas(16, 16)
    d.ellipse((4, 0, 11, 6), outline=MID)
    k = key()
    img.alpha_composite(k.rotate(0), (0, 3))
    k2 = key(SKY)
    img.alpha_composite(k2.crop((0, 0, 16, 12)), (0, 6))
    return img


def paste():
    img, d = canvas(16, 16)
    d.rectangle((2, 2, 13, 15), fill=BROWN)
    d.rectangle((5, 0, 10, 3), fill=MID)
    d.rectangle((4, 4, 11, 14), fill=WHITE)
    for y in (6, 8, 10, 12):
        d.rectangle((5, y, 10, y), fill=MID)
    return img


def location():
    img, d = canvas(16, 16)
    d.ellipse((3, 0, 12, 9), fill=RED)
    d.polygon([(4, 7), (11, 7), (8, 15), (7, 15)], fill=RED)
    d.rectangle((6, 3, 9, 6), fill=WHITE)
    return img


def sort_icon():
    img, d = canvas(16, 16)
    d.rectangle((3, 2, 4, 14), fill=BLACK)
    d.polygon([(0, 5), (7, 5), (3, 1), (4, 1)], fill=BLACK)
    d.rectangle((11, 1, 12, 13), fill=BLACK)
    d.polygon([(8, 10), (15, 10), (12, 14), (11, 14)], fill=BLACK)
    return img


def settings_icon():
    img, d = canvas(16, 16)
    d.ellipse((2, 2, 13, 13), fill=MID)
    for x, y in ((7, 0), (7, 13), (0, 7), (13, 7)):
        d.rectangle((x, y, x + 2, y + 2), fill=MID)
    for x, y in ((2, 2), (11, 2), (2, 11), (11, 11)):
        d.rectangle((x, y, x + 2, y + 2), fill=MID)
    d.ellipse((5, 5, 10, 10), fill=LIGHT)
    d.ellipse((6, 6, 9, 9), fill=DARK)
    return img


def books():
    img, d = canvas(16, 16)
    d.rectangle((1, 3, 4, 15), fill=RED, outline=BLACK)
    d.rectangle((5, 1, 8, 15), fill=BLUE, outline=BLACK)
    d.rectangle((9, 4, 12, 15), fill=GREEN, outline=BLACK)
    d.polygon([(12, 6), (14, 5), (15, 15), (13, 15)], fill=YELLOW, outline=BLACK)
    return img


def person(d, ox, colour):
    d.ellipse((ox + 2, 1, ox + 6, 5), fill=SKIN)
    d.rectangle((ox + 1, 7, ox + 7, 14), fill=colour)


def invite_friends():
    img, d = canvas(16, 16)
    person(d, 0, BLUE)
    person(d, 7, TEAL)
    d.rectangle((12, 0, 12, 4), fill=YELLOW); d.rectangle((10, 2, 14, 2), fill=YELLOW)
    return img


def beta():
    img, d = canvas(16, 16)
    d.rectangle((6, 0, 9, 5), fill=LIGHT, outline=MID)
    d.polygon([(6, 5), (9, 5), (14, 14), (1, 14)], fill=LIGHT, outline=MID)
    d.polygon([(4, 10), (11, 10), (13, 13), (2, 13)], fill=PURPLE)
    d.point((7, 8), PURPLE); d.point((9, 7), PURPLE)
    return img


def phone():
    img, d = canvas(16, 16)
    d.rectangle((4, 0, 11, 15), fill=DARK)
    d.rectangle((5, 2, 10, 12), fill=SKY)
    d.rectangle((7, 13, 8, 14), fill=GREY)
    return img


def folder():
    img, d = canvas(16, 16)
    d.rectangle((0, 2, 6, 4), fill=(0xE0, 0xB0, 0x30))
    d.rectangle((0, 4, 15, 14), fill=YELLOW, outline=BROWN)
    return img


def tunneling():
    img, d = canvas(54, 54, None)
    d.rectangle((0, 0, 53, 53), fill=(0x5F, 0x9F, 0xF3))
    d.rectangle((0, 40, 53, 53), fill=(0x3A, 0x8A, 0x3A))
    d.pieslice((6, 8, 48, 66), 180, 360, fill=(0x80, 0x80, 0x80))
    d.pieslice((14, 16, 40, 58), 180, 360, fill=BLACK)
    d.rectangle((6, 37, 48, 53), fill=(0x80, 0x80, 0x80))
    d.rectangle((14, 37, 40, 53), fill=BLACK)
    d.rectangle((26, 40, 27, 53), fill=YELLOW)
    return img


def mascot(body=SKY, pose='stand'):
    img, d = canvas(32, 32)
    d.ellipse((8, 4, 24, 20), fill=body, outline=NAVY)      # head
    d.rectangle((11, 10, 13, 12), fill=BLACK); d.rectangle((19, 10, 21, 12), fill=BLACK)
    d.rectangle((12, 10, 12, 10), fill=WHITE); d.rectangle((20, 10, 20, 10), fill=WHITE)
    d.rectangle((14, 15, 18, 16), fill=NAVY)
    d.rectangle((10, 19, 22, 28), fill=body, outline=NAVY)  # body
    d.rectangle((12, 21, 20, 22), fill=WHITE)
    if pose == 'relax':
        d.rectangle((4, 22, 10, 24), fill=body); d.rectangle((22, 22, 28, 24), fill=body)
        d.rectangle((2, 28, 30, 31), fill=(0xE8, 0xC8, 0x80))
    elif pose == 'fairy':
        d.polygon([(10, 20), (1, 12), (2, 24)], fill=PINK, outline=PURPLE)
        d.polygon([(22, 20), (31, 12), (30, 24)], fill=PINK, outline=PURPLE)
        d.rectangle((25, 3, 25, 10), fill=BROWN); d.rectangle((24, 1, 26, 3), fill=YELLOW)
    else:
        d.rectangle((11, 29, 13, 31), fill=NAVY); d.rectangle((19, 29, 21, 31), fill=NAVY)
    return img


def lock_warning():
    img, d = canvas(10, 14)
    d.rectangle((2, 0, 7, 6), outline=MID)
    d.rectangle((0, 5, 9, 13), fill=YELLOW, outline=BROWN)
    d.rectangle((4, 7, 5, 10), fill=BLACK)
    return img


def world_map():
    img, d = canvas(60, 112)
    d.rectangle((0, 0, 59, 111), fill=(0x06, 0x2E, 0x6F))
    for y in range(0, 112, 8):
        d.line((0, y, 59, y), fill=(0x0B, 0x3E, 0x8F))
    for x in range(0, 60, 8):
        d.line((x, 0, x, 111), fill=(0x0B, 0x3E, 0x8F))
    land = (0x1F, 0x5A, 0xB0)
    d.polygon([(4, 20), (22, 14), (28, 30), (18, 44), (8, 38)], fill=land)
    d.polygon([(34, 16), (56, 12), (58, 34), (44, 40), (36, 30)], fill=land)
    d.polygon([(14, 54), (26, 50), (30, 70), (20, 84), (14, 70)], fill=land)
    d.polygon([(38, 50), (50, 48), (54, 66), (44, 80), (36, 64)], fill=land)
    d.polygon([(40, 90), (54, 88), (56, 100), (44, 102)], fill=land)
    return img


def mail():
    img, d = canvas(16, 16)
    d.rectangle((0, 3, 15, 12), fill=WHITE, outline=DARK)
    d.line((0, 3, 7, 9), fill=DARK); d.line((15, 3, 8, 9), fill=DARK)
    return img


def messages():
    img, d = canvas(16, 16)
    d.rectangle((0, 1, 15, 10), fill=WHITE, outline=NAVY)
    d.polygon([(3, 10), (7, 10), (3, 14)], fill=WHITE, outline=NAVY)
    for x in (4, 7, 10):
        d.rectangle((x, 5, x + 1, 6), fill=NAVY)
    return img


def notes():
    img, d = canvas(16, 16)
    d.rectangle((2, 0, 13, 15), fill=(0xFF, 0xF5, 0xA0), outline=BROWN)
    for y in (3, 6, 9, 12):
        d.line((4, y, 11, y), fill=MID)
    return img


def telegram():
    img, d = canvas(16, 16)
    d.ellipse((0, 0, 15, 15), fill=(0x2A, 0xA0, 0xDA))
    d.polygon([(3, 8), (12, 4), (10, 12), (7, 10)], fill=WHITE)
    d.line((7, 10, 6, 12), fill=(0xC8, 0xDA, 0xEA))
    return img


def translate():
    img = globe((0x2A, 0x80, 0xDA), GREEN)
    d = ImageDraw.Draw(img)
    d.rectangle((8, 8, 15, 15), fill=WHITE, outline=NAVY)
    d.rectangle((10, 10, 13, 10), fill=NAVY); d.rectangle((10, 10, 10, 14), fill=NAVY)
    d.rectangle((13, 10, 13, 14), fill=NAVY); d.rectangle((10, 12, 13, 12), fill=NAVY)
    return img


def home():
    img, d = canvas(16, 16)
    d.polygon([(8, 1), (15, 8), (0, 8)], fill=RED, outline=(0x80, 0, 0))
    d.rectangle((2, 8, 13, 15), fill=LIGHT, outline=MID)
    d.rectangle((6, 10, 9, 15), fill=BROWN)
    return img


def anchor():
    img, d = canvas(8, 8)
    d.rectangle((0, 0, 7, 7), fill=WHITE, outline=BLACK)
    d.line((2, 5, 5, 2), fill=BLUE); d.rectangle((4, 2, 5, 3), fill=BLUE); d.rectangle((4, 2, 5, 2), fill=BLUE)
    return img


def megaphone():
    img, d = canvas(16, 16)
    d.polygon([(2, 6), (11, 1), (11, 14), (2, 10)], fill=ORANGE, outline=BROWN)
    d.rectangle((0, 6, 2, 10), fill=MID)
    d.rectangle((4, 10, 6, 14), fill=MID)
    d.line((13, 4, 15, 2), fill=BLACK); d.line((13, 8, 15, 8), fill=BLACK); d.line((13, 12, 15, 14), fill=BLACK)
    return img


def calendar():
    img, d = canvas(16, 16)
    d.rectangle((0, 2, 15, 15), fill=WHITE, outline=DARK)
    d.rectangle((1, 3, 14, 5), fill=RED)
    d.rectangle((3, 0, 4, 3), fill=DARK); d.rectangle((11, 0, 12, 3), fill=DARK)
    for y in (8, 11):
        for x in (3, 6, 9, 12):
            d.rectangle((x, y, x + 1, y + 1), fill=NAVY)
    return img


def floppy():
    img, d = canvas(16, 16)
    d.rectangle((0, 0, 15, 15), fill=NAVY)
    d.rectangle((3, 0, 12, 5), fill=GREY)
    d.rectangle((9, 1, 11, 4), fill=NAVY)
    d.rectangle((2, 8, 13, 15), fill=WHITE)
    d.rectangle((4, 10, 11, 10), fill=MID); d.rectangle((4, 12, 11, 12), fill=MID)
    return img


def uber():
    # The "optimal" choice: a lightning bolt in a gold circle.
    img, d = canvas(16, 16)
    d.ellipse((0, 0, 15, 15), fill=YELLOW, outline=ORANGE)
    d.polygon([(9, 2), (4, 9), (7, 9), (6, 14), (11, 6), (8, 6)], fill=NAVY)
    return img


def kelvo_tunnel():
    img = mascot(SKY)
    return img


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    pics = [
        ('alert.webp', alert(), (48, 48)),
        ('error.webp', error(), (96, 96)),
        ('Icon.png', success_icon(), (96, 96)),
        ('Incognito.webp', incognito(), (180, 180)),
        ('forbuttons.png', forbuttons(), (4, 4)),
        ('radioButton.png', radio(False), (24, 24)),
        ('radioButtonActive.png', radio(True), (24, 24)),
        ('country_map.png', globe((0x2A, 0x80, 0xDA), GREEN), (64, 64)),
        ('world_disabled.png', globe(MID, GREY), (64, 64)),
        ('uber2.png', uber(), (64, 64)),
        ('logo.png', logo(), (120, 120)),
        ('win.webp', window_icon(), (64, 64)),
        ('keys.webp', key(), (64, 64)),
        ('key_setup.png', key_setup(), (64, 64)),
        ('manage_keys.png', manage_keys(), (64, 64)),
        ('paste.webp', paste(), (64, 64)),
        ('location.png', location(), (64, 64)),
        ('sort.webp', sort_icon(), (32, 32)),
        ('settings.png', settings_icon(), (64, 64)),
        ('books_copy.png', books(), (64, 64)),
        ('invite_friends.png', invite_friends(), (64, 64)),
        ('beta_testing.png', beta(), (64, 64)),
        ('phone.png', phone(), (64, 64)),
        ('folder.png', folder(), (64, 64)),
        ('tunneling.png', tunneling(), (270, 270)),
        ('kelvoTunnel.png', kelvo_tunnel(), (160, 160)),
        ('passwordWarning.png', lock_warning(), (20, 28)),
        ('Map.png', world_map(), (480, 896)),
        ('Mail.png', mail(), (32, 32)),
        ('Messages.webp', messages(), (96, 96)),
        ('Notes.webp', notes(), (96, 96)),
        ('TG.webp', telegram(), (96, 96)),
        ('Translate.webp', translate(), (96, 96)),
        ('Home.webp', home(), (96, 96)),
        ('anchor.webp', anchor(), (16, 16)),
        ('tumblr.png', megaphone(), (96, 96)),
        ('fairy_kelvo.webp', mascot(SKY, 'fairy'), (256, 256)),
        ('relax_kelvo.webp', mascot(SKY, 'relax'), (288, 288)),
        ('vpnDays.webp', calendar(), (32, 32)),
        ('fdd.webp', floppy(), (80, 80)),
    ]
    for name, img, size in pics:
        save(img, out, name, size)
    # The tray icon: the logo at the sizes a tray asks for.
    logo().resize((48, 48), Image.NEAREST).save(out / 'app_icon.ico', sizes=[(16, 16), (32, 32), (48, 48)])


if __name__ == '__main__':
    main()
