"""The PNG form of an RGBA picture, written the same way every time (no time stamp, no extra chunk), for
the scripts that make the project's pictures."""

import struct
import zlib


def png_bytes(pixels):
    """An 8-bit RGBA PNG of `pixels`, a height x width x 4 array of uint8."""
    raw = b''.join(b'\x00' + pixels[y].tobytes() for y in range(pixels.shape[0]))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    header = struct.pack('>IIBBBBB', pixels.shape[1], pixels.shape[0], 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9))
            + chunk(b'IEND', b''))
