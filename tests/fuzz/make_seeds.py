#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora: small files of every format the decoder reads
(grids, rotated, mirrored, 10-bit, alpha, progressive, interlaced, animated), drawing
requests, drop lists and store values, made with the encoders the tests use.

    make_seeds.py CORPUS_DIR

Files already there are kept (regression inputs live beside the seeds).
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GRID = os.path.join(HERE, '..', 'support', 'heif_grid.py')


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def images(out, tmp):
    """Every format, a few pixels each, into out/images, out/heif and out/webp."""
    def t(name):
        return os.path.join(tmp, name)
    # Four quadrants (a crop off by a block mixes them up), with and without alpha.
    run('convert', '-size', '24x16', 'xc:red', '-fill', 'lime', '-draw', 'rectangle 12,0 23,7',
        '-fill', 'blue', '-draw', 'rectangle 0,8 11,15', t('q.png'))
    run('convert', t('q.png'), '-alpha', 'set', '-channel', 'A', '-evaluate', 'set', '50%', t('qa.png'))
    run('convert', t('q.png'), '-depth', '16', t('q16.png'))
    imgs = os.path.join(out, 'images')
    jpeg = [('baseline.jpg', []), ('progressive.jpg', ['-interlace', 'JPEG']),
            ('rotated.jpg', ['-orient', 'RightTop']), ('cmyk.jpg', ['-colorspace', 'CMYK']),
            ('grey.jpg', ['-colorspace', 'Gray'])]
    for name, opts in jpeg:
        run('convert', t('q.png'), *opts, '-quality', '80', t(name))
        write(imgs, name, read(t(name)))
    pngs = [('rgb.png', t('q.png'), []), ('alpha.png', t('qa.png'), []),
            ('interlaced.png', t('q.png'), ['-interlace', 'PNG']), ('16bit.png', t('q16.png'), []),
            ('palette.png', t('q.png'), ['-type', 'Palette']), ('grey.png', t('q.png'), ['-colorspace', 'Gray'])]
    for name, src, opts in pngs:
        run('convert', src, *opts, t(name))
        write(imgs, name, read(t(name)))
    run('convert', '-delay', '10', t('q.png'), t('qa.png'), t('animated.gif'))
    write(imgs, 'animated.gif', read(t('animated.gif')))
    run('convert', t('q.png'), '-compress', 'lzw', t('lzw.tif'))
    write(imgs, 'lzw.tif', read(t('lzw.tif')))

    webp = os.path.join(out, 'webp')
    for name, opts, src in [('lossy.webp', ['-q', '60'], 'q.png'), ('lossless.webp', ['-lossless'], 'q.png'),
                            ('alpha.webp', ['-q', '60'], 'qa.png'),
                            ('lossless-alpha.webp', ['-lossless'], 'qa.png'),
                            ('exif.webp', ['-q', '60', '-metadata', 'all'], 'rotated.jpg')]:
        run('cwebp', *opts, t(src), '-o', t(name))
        write(webp, name, read(t(name)))
    run('convert', '-delay', '10', t('q.png'), t('qa.png'), t('animated.webp'))
    write(webp, 'animated.webp', read(t('animated.webp')))

    heif = os.path.join(out, 'heif')
    avif = [('plain.avif', []), ('10bit.avif', ['-d', '10']), ('mirrored.avif', ['--imir', '0']),
            ('mirrored-10bit.avif', ['-d', '10', '--imir', '0']), ('rotated.avif', ['--irot', '1']),
            ('yuv444.avif', ['-y', '444']), ('mono.avif', ['-y', '400'])]
    for name, opts in avif:
        run('avifenc', *opts, t('q.png'), t(name))
        write(heif, name, read(t(name)))
    # avifenc's grids take tiles of 64 x 64 pixels or more.
    run('convert', t('q.png'), '-scale', '128x128!', t('q128.png'))
    run('avifenc', '--grid', '2x2', t('q128.png'), t('grid.avif'))
    write(heif, 'grid.avif', read(t('grid.avif')))
    run('avifenc', t('qa.png'), t('alpha.avif'))
    write(heif, 'alpha.avif', read(t('alpha.avif')))
    run('heif-enc', '-q', '50', t('q.png'), '-o', t('plain.heic'))
    write(heif, 'plain.heic', read(t('plain.heic')))
    run('heif-enc', '-q', '50', t('qa.png'), '-o', t('alpha.heic'))
    write(heif, 'alpha.heic', read(t('alpha.heic')))
    run('heif-enc', '-q', '50', '-b', '10', t('q.png'), '-o', t('10bit.heic'))
    write(heif, '10bit.heic', read(t('10bit.heic')))
    # heif-enc puts a picture of a few pixels in the meta box, where cameras put no tile.
    run('convert', t('q128.png'), '-crop', '64x64+0+0', '+repage', t('tile.png'))
    run('heif-enc', '-q', '30', t('tile.png'), '-o', t('tile.heic'))
    run('python3', GRID, '128', '128', '2', '2', t('grid.heic'), t('tile.heic'))
    write(heif, 'grid.heic', read(t('grid.heic')))
    run('convert', t('q.png'), '-crop', '12x8+0+0', '+repage', t('small-tile.png'))
    run('avifenc', t('small-tile.png'), t('tile.avif'))
    run('python3', GRID, '48', '16', '4', '2', t('narrow-grid.avif'), t('tile.avif'))
    write(heif, 'narrow-grid.avif', read(t('narrow-grid.avif')))


def box(kind, payload):
    return struct.pack('>I4s', 8 + len(payload), kind) + payload


def full_box(kind, version, payload):
    return box(kind, struct.pack('>I', version << 24) + payload)


def hostile(out, tmp):
    """The files that once took far more memory than their size (kept as regression inputs)."""
    def placed_by(iloc):
        infe = full_box(b'infe', 2, struct.pack('>HH4s', 1, 0, b'grid') + b'\0')
        meta = full_box(b'hdlr', 0, struct.pack('>I4s13x', 0, b'pict')) + \
            full_box(b'pitm', 0, struct.pack('>H', 1)) + \
            full_box(b'iinf', 0, struct.pack('>H', 1) + infe) + iloc
        return box(b'ftyp', b'heic\0\0\0\0mif1heic') + full_box(b'meta', 0, meta)
    heif = os.path.join(out, 'heif')
    # Offsets and lengths 0 bytes wide: 2,000 entries of 65,535 extents that cost nothing.
    free = struct.pack('>HH', 0, 2000) + struct.pack('>HHHH', 1, 0, 0, 65535) * 2000
    write(heif, 'free-extents.heic', placed_by(full_box(b'iloc', 1, free)))
    # 15,000 extents "to the end of the file".
    whole = struct.pack('>HHHHHH', 0x0100, 1, 1, 0, 0, 15000) + bytes(15000)
    write(heif, 'whole-file-extents.heic', placed_by(full_box(b'iloc', 1, whole)))
    # A valid grid declaring a size its tiles do not cover.
    grid = bytearray(read(os.path.join(heif, 'grid.heic')))
    at = grid.find(struct.pack('>BBBBHH', 0, 0, 1, 1, 128, 128))
    grid[at + 4:at + 8] = struct.pack('>HH', 11565, 16064)
    write(heif, 'undeclared-grid.heic', bytes(grid))
    # An HEVC picture of 64 x 64 declaring 8 x 8.
    single = bytearray(read(os.path.join(tmp, 'tile.heic')))
    at = single.find(b'ispe')
    single[at + 8:at + 16] = struct.pack('>II', 8, 8)
    write(heif, 'said-smaller.heic', bytes(single))
    # 38 bytes of lossless WebP declaring 16,383 x 16,383.
    bits = 16382 | 16382 << 14
    vp8l = b'\x2f' + struct.pack('<I', bits) + bytes(13)
    chunk = b'VP8L' + struct.pack('<I', len(vp8l)) + vp8l
    write(os.path.join(out, 'webp'), 'huge-lossless.webp', b'RIFF' + struct.pack('<I', 4 + len(chunk)) + b'WEBP' + chunk)


def qstring(text):
    data = text.encode('utf-16-be')
    return struct.pack('>I', len(data)) + data


def qbytes(data):
    return struct.pack('>I', len(data)) + data


def entry(photo, text, alignment, form=1):
    return struct.pack('>IIB', 0x4c4d454e, 1, form) + qbytes(photo) + qstring(text) + \
        struct.pack('>i', alignment)


def request(family, width, height, scale, entry_bytes):
    return struct.pack('>IIiddd', 0x4c4d5251, 1, family, width, height, scale) + qbytes(entry_bytes)


def others(out):
    photo = read(os.path.join(out, 'images', 'rgb.png'))
    draw = os.path.join(out, 'drawrequest')
    write(draw, 'small.bin', request(0, 170, 170, 1, entry(photo, 'A caption', 0)))
    write(draw, 'medium-2x.bin', request(1, 364, 170, 2, entry(photo, 'Two\nlines', 4)))
    write(draw, 'default-image.bin', request(2, 364, 382, 1, entry(b'', '', 1, form=2)))
    write(draw, 'no-photo.bin', request(0, 170, 170, 1.5, entry(b'', 'x' * 300, 3, form=0)))
    write(draw, 'accents.bin', request(0, 170, 170, 1, entry(photo, 'e' + '\u0301' * 2000, 2)))

    uris = os.path.join(out, 'urilist')
    write(uris, 'files.txt', b'file:///tmp/a.jpg\r\nfile:///tmp/b%20c.png\r\n')
    write(uris, 'mixed.txt', b'# a comment\r\nhttps://example.org/x.jpg\r\nfile://host/share/y.heic\r\n'
          b'file:///tmp/%E2%82%AC.webp\r\n')
    write(uris, 'odd.txt', b'file:///tmp/with%00nul.jpg\nfile:relative\n\n:\nfile:///%zz\n')

    store = os.path.join(out, 'storevalues')
    sep = b'\n--\n'
    write(store, 'plain.bin', photo + sep + b'A caption' + sep + b'UL' + sep + b'\x01\x00\x00')
    write(store, 'random-corner.bin', photo + sep + 'Ünïcode'.encode() + sep + b'RP' + sep + b'\x01\x00\x00')
    write(store, 'text-as-data.bin', photo + sep + b'\xff\xfe bytes' + sep + b'??' + sep + b'\x01\x01\x01')
    write(store, 'no-photo.bin', b'' + sep + b'' + sep + b'' + sep + b'\x00\x00\x00')


def main():
    out = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        images(out, tmp)
        hostile(out, tmp)
    others(out)


if __name__ == '__main__':
    main()
