// lumaroo-decode: reads one photo file for the editor, the import and the widget, in a
// process of its own (see platform::DecodeProcess).
#include "imaging/decodeprocess.h"

#include <unistd.h>

#ifdef LUMAROO_DECODE_TEST_FAULTS
#include <QByteArray>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A test build's decoder fails on purpose for a file that begins with
// "LUMAROO-TEST-FAULT " and a kind: "crash", "memory" (takes memory until the limit ends
// it) or "nonsense" (answers what is no answer). Other builds read such a file as what it
// is: not a photo.
void failOnPurpose(int fd)
{
    char head[64] = {};
    const ssize_t got = ::pread(fd, head, sizeof head - 1, 0);
    if (got <= 0)
        return;
    const QByteArray text(head, int(got));
    if (!text.startsWith("LUMAROO-TEST-FAULT "))
        return;
    const QByteArray kind = text.mid(19).trimmed();
    if (kind == "crash")
        std::abort();
    if (kind.startsWith("write ")) {
        const int out = ::open(kind.mid(6).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (out >= 0)
            (void)!::write(out, "taken over", 10);
        std::abort();
    }
    if (kind == "nonsense") {
        const char noise[] = "not an answer";
        (void)!::write(STDOUT_FILENO, noise, sizeof noise);
        std::exit(0);
    }
    if (kind == "memory") {
        std::vector<char *> held;
        for (int i = 0; i < 4096; ++i) { // 4 GB: far past any limit
            char *block = new char[1 << 20];
            std::memset(block, i, 1 << 20);
            held.push_back(block);
        }
        std::exit(0); // not stopped: the parent sees no answer
    }
}

} // namespace
#endif

int main(int argc, char **argv)
{
    // Ended at once: the answer is written, and nothing of the file's reading (a leak
    // check, destructors of what a reader left) should decide the exit code.
#ifdef LUMAROO_DECODE_TEST_FAULTS
    ::_exit(platform::runDecodeProgram(argc, argv, failOnPurpose));
#else
    ::_exit(platform::runDecodeProgram(argc, argv));
#endif
}
