#!/usr/bin/env python3
"""Writes the Debian package's /usr/share/doc/zarn/copyright in Debian's machine-readable form (DEP-5):
ZARN's own files under GPL-3+, the shipped binaries with every component linked into them, and one
License paragraph per licence. The GPL texts are referred to in /usr/share/common-licenses, as Debian
does; every other licence text is copied from the source tree's licenses/ folder, so the package says
what the archives say.

    python3 packaging/linux/make_copyright.py <source-tree> > copyright

The versions of the components that come from Debian's packages are read from the build machine's
package database (the archives the link took), the others from third_party/README.md.
"""

import re
import subprocess
import sys
from pathlib import Path

root = Path(sys.argv[1] if len(sys.argv) > 1 else '.')

BINARIES = ['usr/lib/vst3/ZARN.vst3/Contents/x86_64-linux/ZARN.so', 'usr/lib/clap/ZARN.clap',
            'usr/lib/lv2/ZARN.lv2/libZARN.so', 'usr/bin/zarn']

# Component, where its version comes from (a Debian package or a third_party/ folder), its copyright
# holders, its licence (DEP-5 short names).
COMPONENTS = [
    ('JUCE framework (modules, VST3, LV2 and standalone wrappers)', 'deb:juce-modules-source',
     '2015-2023 Raw Material Software Ltd', 'GPL-3'),
    ('JUCE core, events, audio basics and audio devices modules', 'deb:juce-modules-source',
     '2015-2023 Raw Material Software Ltd', 'ISC'),
    ('VST3 SDK (in the framework)', 'deb:juce-modules-source', '2018-2021 Steinberg Media Technologies GmbH',
     'GPL-3'),
    ('VST3 SDK base (in the framework)', 'deb:juce-modules-source',
     '2018-2021 Steinberg Media Technologies GmbH', 'BSD-3-clause'),
    ('LV2 headers (in the framework)', 'deb:juce-modules-source', '2006-2022 Steve Harris, David Robillard',
     'ISC'),
    ('CLAP', 'third_party:clap', '2021 Alexandre Bique', 'MIT'),
    ('clap-helpers', 'third_party:clap-helpers', '2021 Alexandre Bique', 'MIT'),
    ('clap-juce-extensions', 'third_party:clap-juce-extensions', '2021-2023 Surge Synth Team', 'MIT'),
    ('FFTW', 'deb:libfftw3-dev', '2003, 2007-2014 Matteo Frigo, Massachusetts Institute of Technology',
     'GPL-2+'),
    ('FLAC', 'deb:libflac-dev', '2000-2009 Josh Coalson, 2011-2022 Xiph.Org Foundation', 'BSD-3-clause'),
    ('Ogg', 'deb:libogg-dev', '1994-2019 Xiph.Org Foundation', 'BSD-3-clause'),
    ('Vorbis', 'deb:libvorbis-dev', '1994-2020 Xiph.Org Foundation', 'BSD-3-clause'),
    ('libpng', 'deb:libpng-dev', '1995-2022 The PNG Reference Library Authors', 'libpng-2.0'),
    ('libjpeg-turbo', 'deb:libjpeg62-turbo-dev',
     '1991-2020 Thomas G. Lane, Guido Vollbeding, D. R. Commander and others', 'IJG and BSD-3-clause'),
    ('zlib', 'deb:zlib1g-dev', '1995-2022 Jean-loup Gailly and Mark Adler', 'Zlib'),
    ('FreeType', 'deb:libfreetype-dev', '1996-2022 David Turner, Robert Wilhelm, Werner Lemberg',
     'FTL or GPL-2+'),
    ('Brotli decoder (for FreeType)', 'deb:libbrotli-dev', '2009-2016 The Brotli Authors', 'MIT'),
    ('bzip2 (for FreeType)', 'deb:libbz2-dev', '1996-2019 Julian R Seward', 'bzip2-1.0.6'),
    ('Boost (PCHIP interpolation, headers)', 'deb:libboost-dev', '1998-2020 Boost contributors', 'BSL-1.0'),
    ('GNU Typewriter typeface (embedded font)', 'deb:fonts-gnutypewriter', '2012 Lukas Sommer', 'OFL-1.1'),
    ('GCC runtime: libstdc++ and libgcc', 'deb:libstdc++-12-dev', '1986-2022 Free Software Foundation, Inc.',
     'GPL-3+ with GCC-exception-3.1'),
]

# Licences whose text Debian keeps in /usr/share/common-licenses.
COMMON = {
    'GPL-2+': ('GPL-2', 'either version 2 of the License, or (at your option) any later version'),
    'GPL-3': ('GPL-3', 'version 3 of the License'),
    'GPL-3+': ('GPL-3', 'either version 3 of the License, or (at your option) any later version'),
}


def version_of(source):
    kind, name = source.split(':', 1)
    if kind == 'deb':
        return subprocess.run(['dpkg-query', '-W', '-f=${Version}', name], check=True, capture_output=True,
                              text=True).stdout.strip()
    readme = (root / 'third_party/README.md').read_text()
    row = next(line for line in readme.splitlines() if line.startswith(f'| `{name}/`'))
    commit = re.search(r'\b[0-9a-f]{40}\b', row).group(0)
    return f'commit {commit}'


def licence_names(expression):
    return [n for n in re.split(r'\s+(?:and|or)\s+', expression.replace(' with GCC-exception-3.1', ''))]


def licence_text(name):
    """The text of a licence from licenses/: a file named after the licence's short name."""
    folder = root / 'licenses'
    candidates = [p for p in sorted(folder.rglob('*')) if p.is_file()
                  and p.stem.lower() in (name.lower(), name.lower().replace('-', '_'))]
    if not candidates:
        sys.exit(f'make_copyright.py: no text of the licence {name} in {folder}')
    return candidates[0].read_text(encoding='utf-8')


def dep5_text(text):
    """Licence text as the continuation lines of a DEP-5 field: one space in front, '.' for a blank line."""
    return '\n'.join(' ' + line.rstrip() if line.strip() else ' .' for line in text.strip('\n').splitlines())


out = ['Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/',
       'Upstream-Name: ZARN',
       'Upstream-Contact: Veltrix <zarn@veltrix.com>',
       'Source: https://veltrix.com/plugins/zarn',
       'Comment: The binaries of this package are built from the ZARN source tree with the',
       ' components below linked in statically, so that they run on any current',
       ' distribution; LICENSE and THIRD-PARTY.md in the source tree say the same.',
       '',
       'Files: *',
       'Copyright: 2026 Veltrix',
       'License: GPL-3+',
       '']

holders = []
comment = []
expression = []
for name, source, copyright, licence in COMPONENTS:
    holders.append(f'{copyright} ({name})')
    comment.append(f'{name} {version_of(source)}: {licence}')
    for n in licence_names(licence):
        if n not in expression:
            expression.append(n)
out.append('Files: ' + ' '.join(BINARIES))
out.append('Copyright: 2026 Veltrix (ZARN)')
out += [' ' + h for h in holders]
out.append('License: GPL-3+ and ' + ' and '.join(n for n in expression if n != 'GPL-3+'))
out.append('Comment: ZARN\'s own code (GPL-3+) and the components linked into it, with their versions:')
out += [' ' + c for c in comment]
out.append('')

for name in ['GPL-3+'] + [n for n in expression if n != 'GPL-3+']:
    out.append(f'License: {name}')
    if name in COMMON:
        file, words = COMMON[name]
        out.append(dep5_text(
            'This program is free software: you can redistribute it and/or modify it under the terms of the '
            f'GNU General Public License as published by the Free Software Foundation, {words}.\n\n'
            'On Debian systems, the complete text of the GNU General Public License version '
            f'{file[-1]} can be found in "/usr/share/common-licenses/{file}".'))
    else:
        out.append(dep5_text(licence_text(name)))
    out.append('')

sys.stdout.write('\n'.join(out))
