#pragma once

// What the fuzz targets share: the application object the readers expect, and a way to
// stop at once on a broken promise (so libFuzzer keeps the input).
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline QByteArray bytesOf(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A broken promise of the code under test: reported and the process stopped.
[[noreturn]] inline void broken(const char *what)
{
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

inline QCoreApplication *g_application = nullptr;

// One application for the process, on the offscreen platform when it needs a GUI.
template <typename App>
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "lumaroo-fuzz";
    static char *argv[] = {name, nullptr};
    // Kept for the whole process and never destroyed: Qt's own teardown after other
    // static objects are gone is not what is being fuzzed.
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        g_application = new App(argc, argv);
    }
}

} // namespace fuzz
