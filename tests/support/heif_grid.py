#!/usr/bin/env python3
"""Puts HEIC tiles together into one grid HEIC, as phone cameras write them.

Debian's heif-enc writes no grids, so the tiles are encoded one by one and this script
joins them: a 'grid' item of the whole size, one hidden 'hvc1' item per tile (row by row),
and the first tile's decoder configuration shared by all, as cameras share it.

    heif_grid.py WIDTH HEIGHT COLUMNS ROWS OUT.heic TILE.heic...

With one tile for a grid of many, every position shows that tile (its coded data stored
once). AVIF tiles (av1C) make an AVIF grid.
"""
import struct
import sys


def boxes(data, start, end):
    """(type, payload start, box end) of each box in data[start:end]."""
    out = []
    while start + 8 <= end:
        size, kind = struct.unpack('>I4s', data[start:start + 8])
        header = 8
        if size == 1:
            size = struct.unpack('>Q', data[start + 8:start + 16])[0]
            header = 16
        elif size == 0:
            size = end - start
        if size < header or start + size > end:
            raise ValueError('a box runs past its parent')
        out.append((kind, start + header, start + size))
        start += size
    return out


def child(data, parent, kind, skip=0):
    for k, s, e in boxes(data, parent[1] + skip, parent[2]):
        if k == kind:
            return (k, s, e)
    raise ValueError('no %s box' % kind.decode())


def read_tile(path):
    """The coded picture of a single-picture HEIC and its properties, as box bytes."""
    data = open(path, 'rb').read()
    meta = next(b for b in boxes(data, 0, len(data)) if b[0] == b'meta')
    pitm = child(data, meta, b'pitm', 4)
    primary = struct.unpack('>H', data[pitm[1] + 4:pitm[1] + 6])[0]

    iloc = child(data, meta, b'iloc', 4)
    at = iloc[1]
    version = data[at]
    sizes = struct.unpack('>H', data[at + 4:at + 6])[0]
    offset_size, length_size = sizes >> 12, (sizes >> 8) & 15
    base_size, index_size = (sizes >> 4) & 15, sizes & 15 if version in (1, 2) else 0
    at += 6

    def field(n):
        nonlocal at
        value = int.from_bytes(data[at:at + n], 'big') if n else 0
        at += n
        return value

    extents = None
    for _ in range(field(4 if version == 2 else 2)):
        item = field(4 if version == 2 else 2)
        if version in (1, 2):
            if field(2) & 15:
                raise ValueError('tile data not in the file')
        field(2)  # data reference
        base = field(base_size)
        parts = []
        for _ in range(field(2)):
            field(index_size)
            offset = field(offset_size)
            parts.append((base + offset, field(length_size)))
        if item == primary:
            extents = parts
    coded = b''.join(data[o:o + n] for o, n in extents)

    iprp = child(data, meta, b'iprp', 4)
    ipco = child(data, iprp, b'ipco')
    properties = [data[s - 8:e] for _, s, e in boxes(data, ipco[1], ipco[2])]
    ipma = child(data, iprp, b'ipma')
    at = ipma[1]
    version, flags = data[at], int.from_bytes(data[at + 1:at + 4], 'big')
    at += 4
    mine = []
    for _ in range(field(4)):
        item = field(4 if version >= 1 else 2)
        for _ in range(field(1)):
            value = field(2 if flags & 1 else 1)
            index = value & (0x7fff if flags & 1 else 0x7f)
            if item == primary:
                mine.append(properties[index - 1])
    return coded, mine


def box(kind, payload):
    return struct.pack('>I4s', 8 + len(payload), kind) + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack('>I', version << 24 | flags) + payload)


def main():
    width, height, columns, rows = map(int, sys.argv[1:5])
    out, tile_paths = sys.argv[5], sys.argv[6:]
    count = columns * rows
    if len(tile_paths) not in (1, count):
        sys.exit('heif_grid.py: %d tiles for a %dx%d grid' % (len(tile_paths), columns, rows))
    coded_tiles = [read_tile(p) for p in tile_paths]
    tiles = coded_tiles * count if len(coded_tiles) == 1 else coded_tiles
    shared = tiles[0][1]  # hvcC, ispe and the rest, as the first tile has them
    av1 = any(p[4:8] == b'av1C' for p in shared)
    coding = b'av01' if av1 else b'hvc1'
    grid_id = len(tiles) + 1
    wide = grid_id > 0xffff

    ispe_whole = full_box(b'ispe', 0, 0, struct.pack('>II', width, height))
    ipco = box(b'ipco', b''.join(shared) + ispe_whole)
    essential = [p[4:8] in (b'hvcC', b'av1C') for p in shared]
    ident = '>I' if wide else '>H'
    entries = b''
    for item in range(1, len(tiles) + 1):
        entries += struct.pack(ident + 'B', item, len(shared))
        entries += bytes((0x80 if e else 0) | (i + 1) for i, e in enumerate(essential))
    entries += struct.pack(ident + 'BB', grid_id, 1, len(shared) + 1)
    ipma = full_box(b'ipma', 1 if wide else 0, 0, struct.pack('>I', grid_id) + entries)
    iprp = box(b'iprp', ipco + ipma)

    infe_version = 3 if wide else 2
    infe = [full_box(b'infe', infe_version, 1, struct.pack(ident + 'H4s', i, 0, coding) + b'\0')
            for i in range(1, len(tiles) + 1)]
    infe.append(full_box(b'infe', infe_version, 0,
                         struct.pack(ident + 'H4s', grid_id, 0, b'grid') + b'\0'))
    iinf = full_box(b'iinf', 1 if wide else 0, 0,
                    struct.pack('>I' if wide else '>H', len(infe)) + b''.join(infe))
    dimg = box(b'dimg', struct.pack(ident + 'H', grid_id, len(tiles)) +
               b''.join(struct.pack(ident, i) for i in range(1, len(tiles) + 1)))
    iref = full_box(b'iref', 1 if wide else 0, 0, dimg)
    hdlr = full_box(b'hdlr', 0, 0, struct.pack('>I4s12x', 0, b'pict') + b'\0')
    pitm = full_box(b'pitm', 1 if wide else 0, 0, struct.pack(ident, grid_id))
    grid = struct.pack('>BBBBHH', 0, 0, rows - 1, columns - 1, width, height)
    brand = b'avif' if av1 else b'heic'
    ftyp = box(b'ftyp', brand + struct.pack('>I', 0) + b'mif1' + brand)

    def meta(at):
        """The meta box with the item data placed from file offset `at` on."""
        # The grid first: a file cut short loses its last tile, as a camera's would.
        version = 2 if wide else 0

        def location(item, offset, length):
            if wide:  # construction method, data reference, one extent
                return struct.pack('>IHHHII', item, 0, 0, 1, offset, length)
            return struct.pack('>HHHII', item, 0, 1, offset, length)
        locations = location(grid_id, at, len(grid))
        at += len(grid)
        stored = {}
        for item, (coded, _) in enumerate(tiles, start=1):
            key = id(coded)
            if key not in stored:
                stored[key] = at
                at += len(coded)
            locations += location(item, stored[key], len(coded))
        count = struct.pack('>I' if wide else '>H', len(tiles) + 1)
        iloc = full_box(b'iloc', version, 0, struct.pack('>BB', 0x44, 0x00) + count + locations)
        return full_box(b'meta', 0, 0, hdlr + pitm + iloc + iinf + iref + iprp)

    start = len(ftyp) + len(meta(0)) + 8
    payload = grid + b''.join(coded for coded, _ in coded_tiles)
    with open(out, 'wb') as f:
        f.write(ftyp + meta(start) + box(b'mdat', payload))


if __name__ == '__main__':
    main()
