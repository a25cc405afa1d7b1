#pragma once

#include <QLibrary>
#include <QMutex>

#include <memory>
#include <type_traits>

namespace platform {

// Resolves symbols of an open library into function pointers; `ok` stays true only while
// every one is found.
struct SymbolResolver {
    QLibrary &library;
    bool ok = true;
    template <typename Fn>
    void operator()(Fn &fn, const char *name)
    {
        fn = reinterpret_cast<Fn>(library.resolve(name));
        ok = ok && fn;
    }
};

// A decoder library that is opened on first use, not linked: a machine without it still
// runs, and a start that reads no such file never loads it. `fill(resolve, table)` takes
// the table's symbols through `resolve` and may do the library's own set-up; the table is
// kept, for the process (the library is never unloaded), when it returns true. Null when
// the library, a symbol or the set-up is missing. The first call decides; any thread.
template <typename Table, typename Fill>
const Table *loadOptionalLibrary(const char *name, int majorVersion, Fill fill)
{
    static QMutex mutex;
    static std::unique_ptr<Table> loaded;
    static bool tried = false;
    QMutexLocker lock(&mutex);
    if (tried)
        return loaded.get();
    tried = true;
    QLibrary library(QString::fromLatin1(name), majorVersion);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load())
        return nullptr;
    auto table = std::make_unique<Table>();
    SymbolResolver resolve{library};
    if (fill(resolve, *table) && resolve.ok)
        loaded = std::move(table);
    return loaded.get();
}

} // namespace platform
