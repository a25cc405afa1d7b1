#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace platform {
class Window;
}

namespace testing_support {

// A fresh LUMAROO_HOME for one test, and XDG_CONFIG_HOME in it (so no test writes into the
// desktop's real autostart folder), both restored afterwards. Also forgets every process-wide
// copy of a setting, every in-process observer, remote values and a test's browser, so each
// test starts like a new process; the network reads as a wired link until the test says
// otherwise.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    QString root() const { return m_dir.path(); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString sharedSuitePath() const;
    QString standardStorePath() const;

private:
    static void resetProcessState();

    QTemporaryDir m_dir;
    QByteArray m_previousHome;
    bool m_hadHome = false;
    QByteArray m_previousConfig;
    bool m_hadConfig = false;
};

// Spins the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000);

// A shown 400x300 key window with a plain root screen, made the active window: what
// presenting "on top of the app" starts from.
std::unique_ptr<platform::Window> showKeyWindow();

// Bytes of a file in tests/data.
QByteArray testData(const QString &name);
QString testDataPath(const QString &name);

} // namespace testing_support
