// HEIC and AVIF containers: the ISO base media boxes that say where the primary picture's
// coded data, size, rotation and colour are (imaging/heifreader.h).
#include "imaging/heifreader.h"

#include <QHash>

#include <algorithm>
#include <list>

#include "imaging/heiffields.h"

namespace platform::heif {

namespace {

// ---- the container (ISO base media boxes) ----

struct Box {
    QByteArray type;
    qsizetype start = 0; // of the content
    qsizetype end = 0;
};

// The boxes inside [at, end), in order; false when one runs past the end.
bool children(const QByteArray &data, qsizetype at, qsizetype end, std::vector<Box> *boxes)
{
    while (at + 8 <= end) {
        Fields f{data, at, end};
        quint64 size = f.u32();
        const QByteArray type = f.fourcc();
        if (size == 1)
            size = f.read(8);
        else if (size == 0)
            size = quint64(end - at);
        const qsizetype header = f.at - at;
        if (!f.ok || size < quint64(header) || size > quint64(end - at))
            return false;
        boxes->push_back({type, at + header, at + qsizetype(size)});
        at += qsizetype(size);
    }
    return true;
}

struct Extent {
    quint64 offset = 0;
    quint64 length = 0;
};

struct Item {
    QByteArray type;
    int constructionMethod = 0;
    std::vector<Extent> extents;
    std::vector<std::pair<int, bool>> properties; // ipco index (1-based), essential
};

struct Boxes {
    quint32 primary = 0;
    QHash<quint32, Item> items;
    QHash<quint32, QHash<QByteArray, std::vector<quint32>>> references; // from -> type -> to
    std::vector<Box> properties;                                        // ipco's, in order
    Box idat;
    bool impossible = false; // more than the file can hold: no reader should try it
};

bool readIinf(const QByteArray &d, const Box &b, Boxes &m)
{
    Fields f{d, b.start, b.end};
    const int version = int(f.u8());
    f.read(3);
    f.read(version == 0 ? 2 : 4); // entry count: the boxes themselves say
    std::vector<Box> entries;
    if (!f.ok || !children(d, f.at, b.end, &entries))
        return false;
    for (const Box &e : entries) {
        if (e.type != "infe")
            continue;
        Fields g{d, e.start, e.end};
        const int v = int(g.u8());
        g.read(3);
        if (v < 2)
            continue; // no item type before version 2
        const quint32 id = v == 2 ? g.u16() : g.u32();
        g.u16(); // protection index
        const QByteArray type = g.fourcc();
        if (!g.ok)
            return false;
        m.items[id].type = type;
    }
    return true;
}

bool readIloc(const QByteArray &d, const Box &b, Boxes &m)
{
    // Offsets and lengths may be 0 bytes wide, so an extent can cost nothing in the box:
    // a file holds no more pieces than it has bytes.
    quint64 allExtents = 0;
    Fields f{d, b.start, b.end};
    const int version = int(f.u8());
    f.read(3);
    const quint32 sizes = f.u16();
    const int offsetSize = int(sizes >> 12), lengthSize = int(sizes >> 8 & 15),
              baseSize = int(sizes >> 4 & 15), indexSize = version >= 1 ? int(sizes & 15) : 0;
    const quint32 count = version < 2 ? f.u16() : f.u32();
    for (quint32 i = 0; i < count && f.ok; ++i) {
        const quint32 id = version < 2 ? f.u16() : f.u32();
        Item &item = m.items[id];
        if (version >= 1)
            item.constructionMethod = int(f.u16() & 15);
        f.u16(); // data reference: this file
        const quint64 base = f.read(baseSize);
        const quint32 extents = f.u16();
        allExtents += extents;
        if (allExtents > quint64(d.size())) {
            m.impossible = true;
            return false;
        }
        for (quint32 e = 0; e < extents && f.ok; ++e) {
            f.read(indexSize);
            const quint64 offset = f.read(offsetSize);
            const quint64 length = f.read(lengthSize);
            item.extents.push_back({base + offset, length});
        }
    }
    return f.ok;
}

bool readIref(const QByteArray &d, const Box &b, Boxes &m)
{
    Fields f{d, b.start, b.end};
    const int version = int(f.u8());
    f.read(3);
    std::vector<Box> refs;
    if (!f.ok || !children(d, f.at, b.end, &refs))
        return false;
    const int idSize = version == 0 ? 2 : 4;
    for (const Box &r : refs) {
        Fields g{d, r.start, r.end};
        const quint32 from = quint32(g.read(idSize));
        const quint32 count = g.u16();
        std::vector<quint32> &to = m.references[from][r.type];
        for (quint32 i = 0; i < count && g.ok; ++i)
            to.push_back(quint32(g.read(idSize)));
        if (!g.ok)
            return false;
    }
    return true;
}

bool readIprp(const QByteArray &d, const Box &b, Boxes &m)
{
    std::vector<Box> parts;
    if (!children(d, b.start, b.end, &parts))
        return false;
    for (const Box &p : parts) {
        if (p.type == "ipco") {
            if (!children(d, p.start, p.end, &m.properties))
                return false;
        } else if (p.type == "ipma") {
            Fields f{d, p.start, p.end};
            const int version = int(f.u8());
            const quint32 flags = quint32(f.read(3));
            const quint32 count = f.u32();
            for (quint32 i = 0; i < count && f.ok; ++i) {
                const quint32 id = version < 1 ? f.u16() : f.u32();
                const quint32 n = f.u8();
                for (quint32 k = 0; k < n && f.ok; ++k) {
                    const quint32 v = (flags & 1) ? f.u16() : f.u8();
                    const int bits = (flags & 1) ? 15 : 7;
                    m.items[id].properties.push_back({int(v & ((1u << bits) - 1)), bool(v >> bits)});
                }
            }
            if (!f.ok)
                return false;
        }
    }
    return true;
}

bool readMeta(const QByteArray &d, const Box &meta, Boxes &m)
{
    std::vector<Box> boxes;
    if (meta.start + 4 > meta.end || !children(d, meta.start + 4, meta.end, &boxes))
        return false;
    for (const Box &b : boxes) {
        bool ok = true;
        if (b.type == "pitm") {
            Fields f{d, b.start, b.end};
            const int version = int(f.u8());
            f.read(3);
            m.primary = version == 0 ? f.u16() : f.u32();
            ok = f.ok;
        } else if (b.type == "iinf") {
            ok = readIinf(d, b, m);
        } else if (b.type == "iloc") {
            ok = readIloc(d, b, m);
        } else if (b.type == "iref") {
            ok = readIref(d, b, m);
        } else if (b.type == "iprp") {
            ok = readIprp(d, b, m);
        } else if (b.type == "idat") {
            m.idat = b;
        }
        if (!ok)
            return false;
    }
    return m.primary != 0 && m.items.contains(m.primary);
}

// An item's data: a view into the file when it lies in one piece there, else its
// extents joined into a buffer kept in `joined`; empty when they lie outside the file.
// What is joined is taken from `*joinable` (at most the file's size for all items: pieces
// "to the end of the file" would otherwise copy the file over and over); empty and
// `*joinable` -1 when an item asks for more.
QByteArrayView itemData(const QByteArray &d, const Boxes &m, const Item &item,
                        std::list<QByteArray> &joined, qint64 *joinable)
{
    if (item.extents.size() == 1 && item.constructionMethod == 0) {
        const Extent &e = item.extents.front();
        const quint64 limit = quint64(d.size());
        const quint64 length = e.length ? e.length : limit - std::min(limit, e.offset);
        if (e.offset > limit || length > limit - e.offset)
            return {};
        return QByteArrayView(d.constData() + e.offset, qsizetype(length));
    }
    qint64 total = 0;
    for (int pass = 0; pass < 2; ++pass) {
        QByteArray data;
        if (pass == 1) {
            *joinable -= total;
            data.reserve(qsizetype(total));
        }
        for (const Extent &e : item.extents) {
            quint64 from = e.offset, limit = quint64(d.size());
            if (item.constructionMethod == 1) {
                from += quint64(m.idat.start);
                limit = quint64(m.idat.end);
            } else if (item.constructionMethod != 0) {
                return {};
            }
            // A length of 0 runs to the end of the file.
            const quint64 length = e.length ? e.length : limit - std::min(limit, from);
            if (from > limit || length > limit - from)
                return {};
            if (pass == 0) {
                total += qint64(length);
                if (total > *joinable) {
                    *joinable = -1;
                    return {};
                }
            } else {
                data += d.sliced(qsizetype(from), qsizetype(length));
            }
        }
        if (pass == 1)
            return joined.emplace_back(std::move(data));
    }
    return {};
}

const Box *property(const Boxes &m, const Item &item, const char *type)
{
    for (const auto &[index, essential] : item.properties) {
        Q_UNUSED(essential);
        if (index >= 1 && size_t(index) <= m.properties.size() && m.properties[index - 1].type == type)
            return &m.properties[index - 1];
    }
    return nullptr;
}

// The properties this reader knows what to do with; an essential one beyond them (or a
// transformation it does not make) sends the file to libvips.
bool onlyKnownProperties(const Boxes &m, const Item &item)
{
    static const QByteArray known[] = {"hvcC", "av1C", "ispe", "irot", "colr", "pixi", "pasp",
                                       "a1op", "lsel", "auxC"};
    for (const auto &[index, essential] : item.properties) {
        if (index < 1 || size_t(index) > m.properties.size())
            continue;
        const QByteArray &type = m.properties[index - 1].type;
        if (type == "imir" || type == "clap" || type == "a1lx")
            return false;
        if (essential && std::find(std::begin(known), std::end(known), type) == std::end(known))
            return false;
    }
    return true;
}

void readColour(const QByteArray &d, const Boxes &m, const Item &item, Picture *p)
{
    for (const auto &[index, essential] : item.properties) {
        Q_UNUSED(essential);
        if (index < 1 || size_t(index) > m.properties.size() || m.properties[index - 1].type != "colr")
            continue;
        const Box &b = m.properties[index - 1];
        Fields f{d, b.start, b.end};
        const QByteArray kind = f.fourcc();
        if (kind == "nclx") {
            f.u16(); // primaries
            f.u16(); // transfer
            const int matrix = int(f.u16());
            const int full = int(f.u8() >> 7);
            if (f.ok) {
                p->matrix = matrix;
                p->fullRange = full;
            }
        } else if ((kind == "prof" || kind == "rICC") && p->icc.isEmpty()) {
            p->icc = d.mid(f.at, b.end - f.at);
        }
    }
}

QSize ispeOf(const QByteArray &d, const Boxes &m, const Item &item)
{
    const Box *b = property(m, item, "ispe");
    if (!b)
        return {};
    Fields f{d, b->start + 4, b->end};
    const quint32 w = f.u32(), h = f.u32();
    if (!f.ok || w == 0 || h == 0 || w > 1u << 20 || h > 1u << 20)
        return {};
    return QSize(int(w), int(h));
}

bool hasAlpha(const QByteArray &d, const Boxes &m)
{
    for (auto from = m.references.cbegin(); from != m.references.cend(); ++from) {
        const auto aux = from.value().constFind("auxl");
        if (aux == from.value().cend() ||
            std::find(aux->begin(), aux->end(), m.primary) == aux->end())
            continue;
        const auto item = m.items.constFind(from.key());
        if (item == m.items.cend())
            continue;
        const Box *auxC = property(m, *item, "auxC");
        if (auxC && d.mid(auxC->start, auxC->end - auxC->start).contains("alpha"))
            return true;
    }
    return false;
}

} // namespace

Container readContainer(const QByteArray &file, Picture *p)
{
    std::vector<Box> top;
    children(file, 0, file.size(), &top); // a cut file keeps the boxes before the cut
    if (top.empty() || top.front().type != "ftyp")
        return Container::NotHeif;
    const auto meta = std::find_if(top.begin(), top.end(), [](const Box &b) { return b.type == "meta"; });
    Boxes m;
    if (meta == top.end() || !readMeta(file, *meta, m))
        return m.impossible ? Container::Damaged : Container::LeftToLibvips;
    const Item &primary = m.items[m.primary];
    qint64 joinable = file.size();
    std::vector<quint32> tiles;
    if (primary.type == "grid") {
        std::list<QByteArray> joined;
        const QByteArrayView view = itemData(file, m, primary, joined, &joinable);
        if (joinable < 0)
            return Container::Damaged;
        Fields f{view, 0, view.size()};
        f.u8(); // version
        const quint32 flags = f.u8();
        p->rows = int(f.u8()) + 1;
        p->columns = int(f.u8()) + 1;
        const int fieldSize = (flags & 1) ? 4 : 2;
        const quint64 width = f.read(fieldSize), height = f.read(fieldSize);
        const auto refs = m.references.value(m.primary).value("dimg");
        if (!f.ok || width == 0 || height == 0 || width > 1u << 20 || height > 1u << 20 ||
            refs.size() != size_t(p->rows) * size_t(p->columns))
            return Container::LeftToLibvips;
        p->size = QSize(int(width), int(height));
        tiles = refs;
        // The size the grid declares is what a decoder allocates, and what the grid's own
        // `ispe` says is what the budget is checked against: tiles of one size, covering
        // it, and both sizes the same, or no reader is handed the file.
        const auto firstTile = m.items.constFind(tiles.front());
        const QSize tileSize = firstTile == m.items.cend() ? QSize() : ispeOf(file, m, *firstTile);
        const QSize said = ispeOf(file, m, primary);
        if (tileSize.isEmpty() || qint64(tileSize.width()) * p->columns < p->size.width() ||
            qint64(tileSize.height()) * p->rows < p->size.height() ||
            (!said.isEmpty() && said != p->size))
            return Container::Damaged;
        for (const quint32 id : tiles) {
            const auto item = m.items.constFind(id);
            if (item == m.items.cend() || ispeOf(file, m, *item) != tileSize)
                return Container::Damaged;
        }
    } else if (primary.type == "hvc1" || primary.type == "av01") {
        p->size = ispeOf(file, m, primary);
        tiles = {m.primary};
    } else {
        return Container::LeftToLibvips;
    }
    if (!onlyKnownProperties(m, primary) || hasAlpha(file, m))
        return Container::LeftToLibvips;
    const Item &first = m.items[tiles.front()];
    p->codec = first.type == "av01" ? Picture::Codec::Av1 : Picture::Codec::Hevc;
    const Box *config = property(m, first, p->codec == Picture::Codec::Av1 ? "av1C" : "hvcC");
    p->tileSize = tiles.size() == 1 ? p->size : ispeOf(file, m, first);
    if ((first.type != "hvc1" && first.type != "av01") || !config || p->size.isEmpty() ||
        p->tileSize.isEmpty())
        return Container::LeftToLibvips;
    p->config = file.mid(config->start, config->end - config->start);
    p->file = file;
    for (const quint32 id : tiles) {
        const auto item = m.items.constFind(id);
        if (item == m.items.cend() || item->type != first.type || !onlyKnownProperties(m, *item))
            return Container::LeftToLibvips;
        // Empty when cut short: decode() refuses a region that needs it as damaged.
        p->tiles.push_back(itemData(p->file, m, *item, p->joined, &joinable));
        if (joinable < 0)
            return Container::Damaged;
    }
    readColour(file, m, primary, p);
    if (tiles.front() != m.primary)
        readColour(file, m, first, p);
    if (const Box *irot = property(m, primary, "irot"); irot && irot->end > irot->start)
        p->quarterTurns = int(std::uint8_t(file[irot->start]) & 3);
    return Container::Read;
}

} // namespace platform::heif
