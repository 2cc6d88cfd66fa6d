#!/usr/bin/python3
"""Renders the 86 circular location flags into assets/flags_circle/ as small lossless WebP files.

Source: the npm package circle-flags (MIT), unpacked into NODE_MODULES (any throwaway folder).
Needs rsvg-convert (Debian package librsvg2-bin) and Pillow (python3-pil).

    /usr/bin/python3 scripts/assets/make_flags.py /path/to/node_modules assets/flags_circle
"""
import io
import subprocess
import sys
from pathlib import Path

from PIL import Image

# File name (the location's display name without spaces) -> ISO 3166 code of the flag drawing.
FLAGS = {
    'Russia': 'ru', 'Turkey': 'tr', 'USA': 'us', 'Netherlands': 'nl', 'Austria': 'at', 'France': 'fr',
    'Germany': 'de', 'Armenia': 'am', 'Finland': 'fi', 'Sweden': 'se', 'India': 'in', 'Poland': 'pl',
    'Ukraine': 'ua', 'Japan': 'jp', 'Switzerland': 'ch', 'Estonia': 'ee', 'Italy': 'it',
    'Kazakhstan': 'kz', 'Latvia': 'lv', 'Argentina': 'ar', 'Norway': 'no', 'Spain': 'es', 'Brazil': 'br',
    'Israel': 'il', 'Singapore': 'sg', 'UnitedKingdom': 'gb', 'Canada': 'ca', 'HongKong': 'hk',
    'Bulgaria': 'bg', 'Albania': 'al', 'Belgium': 'be', 'Lithuania': 'lt', 'Afghanistan': 'af',
    'Algeria': 'dz', 'Andorra': 'ad', 'Angola': 'ao', 'Australia': 'au', 'Azerbaijan': 'az',
    'Bangladesh': 'bd', 'Belarus': 'by', 'Denmark': 'dk', 'Georgia': 'ge', 'Greece': 'gr',
    'Kyrgyzstan': 'kg', 'Mexico': 'mx', 'Moldova': 'md', 'Romania': 'ro', 'Serbia': 'rs', 'Croatia': 'hr',
    'SouthKorea': 'kr', 'Thailand': 'th', 'UAE': 'ae', 'Slovakia': 'sk', 'Slovenia': 'si',
    'Luxembourg': 'lu', 'Portugal': 'pt', 'Ireland': 'ie', 'SouthAfrica': 'za', 'Belize': 'bz',
    'Chile': 'cl', 'China': 'cn', 'Colombia': 'co', 'Cyprus': 'cy', 'Czech': 'cz', 'Ecuador': 'ec',
    'Hungary': 'hu', 'Iceland': 'is', 'Indonesia': 'id', 'Liechtenstein': 'li', 'Malaysia': 'my',
    'MaltaFix': 'mt', 'Monaco': 'mc', 'Montenegro': 'me', 'NewZealand': 'nz', 'Pakistan': 'pk',
    'Panama': 'pa', 'Peru': 'pe', 'Philippines': 'ph', 'Qatar': 'qa', 'SanMarino': 'sm',
    'Tajikistan': 'tj', 'Uzbekistan': 'uz', 'Vietnam': 'vn', 'BosniaandHerzegovina': 'ba',
    'Egypt': 'eg', 'Nigeria': 'ng',
}

SIZE = 72  # drawn 36 across; twice that stays sharp on high-density screens


def main() -> None:
    src = Path(sys.argv[1]) / 'circle-flags' / 'flags'
    out = Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    assert len(FLAGS) == 86, len(FLAGS)
    for name, code in FLAGS.items():
        png = subprocess.run(['rsvg-convert', '-w', str(SIZE), '-h', str(SIZE), str(src / f'{code}.svg')],
                             check=True, capture_output=True).stdout
        Image.open(io.BytesIO(png)).convert('RGBA').save(out / f'{name}.webp', 'WEBP', quality=88, method=6)


if __name__ == '__main__':
    main()
