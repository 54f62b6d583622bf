#!/usr/bin/env python3
"""Writes the Debian package's /usr/share/doc/zarn/copyright in Debian's machine-readable form (DEP-5)
from the source tree's THIRD-PARTY.md and licenses/, so that the package names what the archives name:

- ZARN's own files, GPL-3+;
- the shipped Linux binaries: ZARN's code and every component of THIRD-PARTY.md's table that the Linux
  binaries carry, with its version and licence;
- one License paragraph per licence: the GPL and LGPL by reference to /usr/share/common-licenses, as
  Debian does, the others with the components' notices from licenses/ (each notice once).

    python3 packaging/linux/make_copyright.py <source-tree> > copyright

Fails when the table has no Linux component, a licence it cannot name or a notice file that is missing.
"""

import re
import sys
from pathlib import Path

root = Path(sys.argv[1] if len(sys.argv) > 1 else '.')

BINARIES = ['usr/lib/vst3/ZARN.vst3/Contents/x86_64-linux/ZARN.so', 'usr/lib/clap/ZARN.clap',
            'usr/lib/lv2/ZARN.lv2/libZARN.so', 'usr/bin/zarn']

# DEP-5 short names for the licences as THIRD-PARTY.md writes them, most specific first.
LICENCES = [
    (r'GPL-3 with the GCC Runtime Library Exception', 'GPL-3+ with GCC-Runtime-Library-3.1 exception'),
    (r'LGPL-2\.1-or-later', 'LGPL-2.1+'),
    (r'GPL-3\.0-or-later', 'GPL-3+'),
    (r'GPL-2\.0-or-later', 'GPL-2+'),
    (r'\bGPL-3\b', 'GPL-3'),
    (r'BSD-3-Clause', 'BSD-3-clause'),
    (r'\bMIT\b', 'Expat'),
    (r'\bISC\b', 'ISC'),
    (r'libpng-2\.0', 'libpng-2.0'),
    (r'\bIJG\b', 'IJG'),
    (r'\bZlib\b', 'Zlib'),
    (r'\bFTL\b', 'FTL'),
    (r'BSL-1\.0', 'BSL-1.0'),
    (r'OFL-1\.1', 'OFL-1.1'),
]
# Licences whose text is in /usr/share/common-licenses: (file, the grant's words).
COMMON = {
    'GPL-3+': ('GPL-3', 'GNU General Public License', 'either version 3 of the License, or (at your option) '
               'any later version'),
    'GPL-3': ('GPL-3', 'GNU General Public License', 'version 3 of the License'),
    'GPL-2+': ('GPL-2', 'GNU General Public License', 'either version 2 of the License, or (at your option) '
               'any later version'),
    'LGPL-2.1+': ('LGPL-2.1', 'GNU Lesser General Public License', 'either version 2.1 of the License, or (at '
                  'your option) any later version'),
    'GPL-3+ with GCC-Runtime-Library-3.1 exception': ('GPL-3', 'GNU General Public License', 'either version 3 of the License, '
                                      'or (at your option) any later version, with the GCC Runtime Library '
                                      'Exception, version 3.1 (its text is in the notice below)'),
}
# Texts that stand for a common licence: not copied.
COMMON_TEXTS = {'LICENSE', 'licenses/GPL-2.0.txt', 'licenses/LGPL-2.1.txt'}


def plain(cell):
    """A table cell without its Markdown: links, code marks and emphasis."""
    cell = re.sub(r'\[([^]]*)\]\([^)]*\)', r'\1', cell)
    return re.sub(r'[`*]', '', cell).strip()


def components():
    lines = (root / 'THIRD-PARTY.md').read_text(encoding='utf-8').splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith('| Component |'))
    header = [plain(c) for c in lines[start].strip('|').split('|')]
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith('|'):
            break
        cells = dict(zip(header, (c.strip() for c in line.strip().strip('|').split('|'))))
        if 'Linux' not in cells['In'] or plain(cells['Component']) == 'ZARN':
            continue
        licence_cell = plain(cells['Licence'])
        names = []
        rest = licence_cell
        for pattern, name in LICENCES:
            if re.search(pattern, rest):
                names.append(name)
                rest = re.sub(pattern, '', rest)
        if not names:
            sys.exit(f'make_copyright.py: no licence name for "{licence_cell}" ({plain(cells["Component"])})')
        texts = [t for t in re.findall(r'`([^`]+)`', cells['Text']) if t == 'LICENSE' or t.startswith('licenses/')]
        for text in texts:
            if text not in COMMON_TEXTS and not (root / text).is_file():
                sys.exit(f'make_copyright.py: {text} (the notice of {plain(cells["Component"])}) is missing')
        # The Linux versions alone; the table's cross-references ("see below") point into it.
        version = re.sub(r'Linux: ', '', re.sub(r';\s*Windows:[^;)]*', '', plain(cells['Version'])))
        licence_text = re.sub(r';\s*see below', '', licence_cell)
        rows.append({'name': plain(cells['Component']), 'version': version,
                     'licence': licence_text, 'names': names,
                     'texts': [t for t in texts if t not in COMMON_TEXTS]})
    if not rows:
        sys.exit('make_copyright.py: THIRD-PARTY.md lists no component of the Linux binaries')
    return rows


# The FSF's postal address in a licence grant ("if not, write to the Free Software Foundation, Inc., 51
# Franklin St, ..."): an address it has left, which lintian reports (old-fsf-address-in-copyright-file).
FSF_ADDRESS = re.compile(r'write\s+to\s+the\s+Free\s+Software\s+Foundation,\s+Inc\.,\s+'
                         r'(?:51\s+Franklin\s+St(?:reet)?,\s+Fifth\s+Floor|59\s+Temple\s+Place,\s+Suite\s+330|'
                         r'675\s+Mass\s+Ave),\s+(?:Boston|Cambridge),\s+MA\s+0\d{4}(?:-\d{4})?,?\s+USA')


def with_common_licences(text):
    """The notice with each grant's "write to" the FSF's address replaced by the licence's file in
    /usr/share/common-licenses, as Debian's copyright files give it: the licence the grant names, read from
    the grant's own words just before it ("GNU Lesser General Public License ... version 2.1")."""
    def reference(match):
        grant = text[max(0, match.start() - 1200):match.start()]
        grant = grant[grant.rfind('free software'):] if 'free software' in grant else grant
        version = re.findall(r'version\s+(\d(?:\.\d)?)\s+of\s+the\s+License', grant)
        if not version:
            sys.exit('make_copyright.py: a grant with the FSF\'s address names no version of its licence')
        kind = 'GPL'
        if re.search(r'GNU\s+Lesser\s+General', grant):
            kind = 'LGPL'
        elif re.search(r'GNU\s+Library\s+General', grant):
            kind = 'LGPL'
        name = f'{kind}-{version[-1]}'
        if name not in ('GPL-2', 'GPL-3', 'LGPL-2', 'LGPL-2.1', 'LGPL-3'):  # the GNU licences Debian carries
            sys.exit(f'make_copyright.py: no common licence {name}')
        return f'see /usr/share/common-licenses/{name}'
    return FSF_ADDRESS.sub(reference, text)


def field_lines(text):
    """Text as the continuation lines of a DEP-5 field: one space in front, '.' for an empty line."""
    return [' ' + line.rstrip() if line.strip() else ' .' for line in text.strip('\n').splitlines()]


rows = components()
used = []
for row in rows:
    for name in row['names']:
        if name not in used:
            used.append(name)

out = ['Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/',
       'Upstream-Name: ZARN',
       'Upstream-Contact: Veltrix <zarn@veltrix.com>',
       'Source: https://veltrix.com/plugins/zarn',
       'Comment: The binaries of this package are built from the ZARN source tree with the',
       ' components below linked in statically, so that they run on any current',
       ' distribution. The source tree\'s THIRD-PARTY.md says how the list is read from',
       ' the links.',
       '',
       'Files: *',
       'Copyright: 2026 Veltrix',
       'License: GPL-3+',
       '',
       'Files: ' + ' '.join(BINARIES),
       'Copyright: 2026 Veltrix',
       ' and the holders named in the notices of the components below',
       'License: GPL-3+ and ' + ' and '.join(f'({n})' if ' ' in n else n for n in used if n != 'GPL-3+'),
       'Comment: ZARN\'s own code (GPL-3+) and the components linked into these binaries:']
for row in rows:
    out += field_lines(f'{row["name"]} {row["version"]}: {row["licence"]}')
out.append('')

placed = {}
for name in ['GPL-3+'] + [n for n in used if n != 'GPL-3+']:
    body = []
    if name in COMMON:
        file, title, words = COMMON[name]
        body.append(f'This program is free software: you can redistribute it and/or modify it under the '
                    f'terms of the {title} as published by the Free Software Foundation, {words}.\n\n'
                    f'On Debian systems, the complete text of the {title} can be found in '
                    f'"/usr/share/common-licenses/{file}".')
    holders = [row for row in rows if name in row['names']]
    for row in holders:
        for text in row['texts']:
            if text in placed:
                body.append(f'{row["name"]}: its notice ({text}) is given under License: {placed[text]} above.')
                continue
            placed[text] = name
            body.append(f'{row["name"]} {row["version"]}, from {text}:\n\n'
                        + with_common_licences((root / text).read_text(encoding='utf-8', errors='replace')))
    if not body:
        sys.exit(f'make_copyright.py: no text for the licence {name}')
    out.append(f'License: {name}')
    out += field_lines('\n\n'.join(body))
    out.append('')

text = '\n'.join(out)
# lintian (2.122, Debian 13) warns at the FSF's postal codes as it matches them; a notice worded otherwise
# than the grants above would keep one.
left = re.search(r'Free\s*Software\s*Foundation.*02139|02111-1307|02110-1301', text, re.S)
if left:
    sys.exit(f'make_copyright.py: the FSF\'s postal address is left in a notice: '
             f'"{text[max(left.start(), left.end() - 160):left.end()]}"')
sys.stdout.write(text)
