#!/usr/bin/python3
"""Builds the two font families of the window from their openly licensed sources.

"kelvo" is Pixelify Sans (SIL OFL 1.1), "robotoMono" is Roboto Mono (SIL OFL 1.1 / Apache 2.0).
The npm packages @expo-google-fonts/pixelify-sans and @expo-google-fonts/roboto-mono are unpacked into
NODE_MODULES (any throwaway folder); this script keeps only the characters the window needs (Latin,
Cyrillic, common punctuation) and renames the family so QML can ask for it by its role name.

    python3 scripts/assets/make_fonts.py /path/to/node_modules assets/fonts
"""
import sys
from pathlib import Path

from fontTools.subset import Options, Subsetter
from fontTools.ttLib import TTFont

UNICODES = (list(range(0x20, 0x7F)) + list(range(0xA0, 0x180)) + list(range(0x400, 0x460))
            + [0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x201E, 0x2026, 0x2116, 0x20BD])


def subset(font: TTFont) -> TTFont:
    opts = Options()
    # Kerning only: the ligatures would draw "fi" as one glyph (the pixel font's "fi" reads "A").
    opts.layout_features = ['kern']
    opts.name_IDs = ['*']
    opts.notdef_outline = True
    s = Subsetter(opts)
    s.populate(unicodes=UNICODES)
    s.subset(font)
    return font


def rename(font: TTFont, family: str, style: str, weight: int) -> None:
    name = font['name']
    full = f'{family} {style}'
    ps = f'{family}-{style.replace(" ", "")}'
    for rec in list(name.names):
        if rec.nameID in (16, 17, 21, 22):
            name.removeNames(nameID=rec.nameID)
    for nid, value in ((1, family), (2, 'Regular'), (3, ps), (4, full), (6, ps)):
        name.setName(value, nid, 3, 1, 0x409)
        name.setName(value, nid, 1, 0, 0)
    # Typographic family/subfamily so weights group under one family.
    name.setName(family, 16, 3, 1, 0x409)
    name.setName(style, 17, 3, 1, 0x409)
    font['OS/2'].usWeightClass = weight


def main() -> None:
    nm = Path(sys.argv[1])
    out = Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)

    for folder, style, weight in (('400Regular', 'Regular', 400), ('500Medium', 'Medium', 500),
                                  ('700Bold', 'Bold', 700)):
        f = TTFont(nm / f'@expo-google-fonts/pixelify-sans/{folder}/PixelifySans_{folder}.ttf')
        subset(f)
        rename(f, 'kelvo', style, weight)
        f.save(out / f'kelvo-{style}.ttf')

    for weight, folder, style in ((400, '400Regular', 'Regular'), (600, '600SemiBold', 'SemiBold')):
        f = TTFont(nm / f'@expo-google-fonts/roboto-mono/{folder}/RobotoMono_{folder}.ttf')
        subset(f)
        rename(f, 'robotoMono', style, weight)
        f.save(out / f'robotoMono-{style}.ttf')


if __name__ == '__main__':
    main()
