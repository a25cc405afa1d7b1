#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "platform/lifecycle/singleinstance.h"
#include "tests/support/sandbox.h"

using platform::SingleInstance;
using testing_support::waitUntil;

namespace {

// A raw connection that writes `bytes` as given and closes: what any sender may do.
bool sendRaw(const QString &path, const QByteArray &bytes)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool ok =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
        ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

struct Listening {
    testing_support::Sandbox sandbox;
    SingleInstance holder{QStringLiteral("widget-test")};
    QList<QByteArray> received;
    Listening()
    {
        EXPECT_TRUE(holder.acquire());
        QObject::connect(&holder, &SingleInstance::messageReceived,
                         [this](const QByteArray &message) { received << message; });
    }
};

TEST(SingleInstanceTest, OneHolderPerNameAndTheLaterStartReachesIt)
{
    Listening first;
    ASSERT_TRUE(first.holder.listen());
    EXPECT_EQ(QFileInfo(first.holder.socketPath()).permissions() & 0x0077, 0)
        << "the socket is its owner's alone";

    SingleInstance second(QStringLiteral("widget-test"));
    EXPECT_FALSE(second.acquire());
    EXPECT_EQ(second.runningPid(), QCoreApplication::applicationPid());
    EXPECT_FALSE(second.listen()) << "only the holder listens";
    EXPECT_EQ(second.socketPath(), first.holder.socketPath());

    ASSERT_TRUE(second.send("page 4"));
    ASSERT_TRUE(second.send("close"));
    ASSERT_TRUE(waitUntil([&] { return first.received.size() == 2; }));
    EXPECT_EQ(first.received, (QList<QByteArray>{"page 4", "close"}));

    // Another name is another instance, with a socket of its own.
    SingleInstance other(QStringLiteral("widget-other"));
    EXPECT_TRUE(other.acquire());
    EXPECT_NE(other.socketPath(), first.holder.socketPath());
}

TEST(SingleInstanceTest, LinesAreMessagesWhateverTheSenderSplitsThem)
{
    const struct {
        const char *sent;
        QList<QByteArray> expected;
    } cases[] = {
        {"raise\n", {"raise"}},
        {"page 2\nclose\n", {"page 2", "close"}},
        {"  page 7 \r\n\n\n", {"page 7"}},     // trimmed; empty lines are nothing
        {"raise", {}},                          // a line never finished is not a message
        {"close\npage 9", {"close"}},
    };
    for (const auto &c : cases) {
        Listening side;
        ASSERT_TRUE(side.holder.listen());
        ASSERT_TRUE(sendRaw(side.holder.socketPath(), c.sent));
        // A finished message after it shows everything before it has been read.
        ASSERT_TRUE(sendRaw(side.holder.socketPath(), "end\n"));
        ASSERT_TRUE(waitUntil([&] { return side.received.contains("end"); })) << c.sent;
        side.received.removeAll("end");
        EXPECT_EQ(side.received, c.expected) << c.sent;
    }

    // A line longer than any message is dropped whole; the next one still arrives.
    Listening side;
    ASSERT_TRUE(side.holder.listen());
    const QByteArray overlong(SingleInstance::kMaxMessage + 1, 'x');
    ASSERT_TRUE(sendRaw(side.holder.socketPath(), overlong + "\nclose\n"));
    ASSERT_TRUE(waitUntil([&] { return !side.received.isEmpty(); }));
    EXPECT_EQ(side.received, (QList<QByteArray>{"close"}));
    // At the limit it is still a message.
    const QByteArray longest(SingleInstance::kMaxMessage, 'y');
    ASSERT_TRUE(sendRaw(side.holder.socketPath(), longest + "\n"));
    ASSERT_TRUE(waitUntil([&] { return side.received.size() == 2; }));
    EXPECT_EQ(side.received.last(), longest);
}

TEST(SingleInstanceTest, ALeftoverAtTheSocketPathIsReplacedAndTheSocketGoesWithItsHolder)
{
    Listening side;
    // What a process that was killed leaves: a file where the socket goes.
    {
        QFile leftover(side.holder.socketPath());
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write("stale");
    }
    ASSERT_TRUE(side.holder.listen());
    SingleInstance later(QStringLiteral("widget-test"));
    ASSERT_TRUE(later.send("close"));
    ASSERT_TRUE(waitUntil([&] { return side.received == QList<QByteArray>{"close"}; }));

    // Its holder gone, the socket goes with it and a later start finds nobody to reach.
    const QString path = side.holder.socketPath();
    auto gone = std::make_unique<SingleInstance>(QStringLiteral("widget-gone"));
    ASSERT_TRUE(gone->acquire());
    ASSERT_TRUE(gone->listen());
    const QString goneSocket = gone->socketPath();
    ASSERT_TRUE(QFileInfo::exists(goneSocket));
    gone.reset();
    EXPECT_FALSE(QFileInfo::exists(goneSocket));
    EXPECT_FALSE(SingleInstance(QStringLiteral("widget-gone")).send("close"));
    EXPECT_TRUE(QFileInfo::exists(path)) << "another holder's socket is left alone";
}

// QLocalSocket given the socket's path speaks the same lines.
TEST(SingleInstanceTest, TalksToQtLocalSockets)
{
    Listening side;
    ASSERT_TRUE(side.holder.listen());
    QLocalSocket client;
    client.connectToServer(side.holder.socketPath());
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write("page 3\n");
    client.flush();
    ASSERT_TRUE(waitUntil([&] { return side.received == QList<QByteArray>{"page 3"}; }));
    client.disconnectFromServer();
}

// Sets an environment variable (or unsets it, for a null value) for one scope.
struct ScopedEnv {
    const char *name;
    QByteArray saved;
    bool had;
    ScopedEnv(const char *n, const QByteArray &value) : name(n), saved(qgetenv(n)), had(qEnvironmentVariableIsSet(n))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (had)
            qputenv(name, saved);
        else
            qunsetenv(name);
    }
};

// Never a folder another user may write to (as /tmp): another user could take the name
// first. The user's runtime folder when it is theirs alone, else the store's run folder.
TEST(SingleInstanceTest, TheSocketLivesInAFolderOnlyItsUserCanEnter)
{
    testing_support::Sandbox sandbox;
    const QString own = sandbox.path(QStringLiteral("runtime"));
    const QString open = sandbox.path(QStringLiteral("open"));
    const QString readable = sandbox.path(QStringLiteral("readable"));
    ASSERT_TRUE(QDir().mkpath(own) && QDir().mkpath(open) && QDir().mkpath(readable));
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(readable).constData(), 0755), 0);
    ASSERT_TRUE(QFile::link(own, sandbox.path(QStringLiteral("link"))));
    const QString run = QDir::cleanPath(sandbox.root()) + QStringLiteral("/run");
    const struct {
        const char *what;
        QByteArray runtime;
        QString folder;
    } cases[] = {
        {"a runtime folder of our own", QFile::encodeName(own), own},
        {"no runtime folder", QByteArray(), run},
        {"one anyone may write to", QFile::encodeName(open), run},
        {"one others may enter", QFile::encodeName(readable), run},
        {"a link to one", QFile::encodeName(sandbox.path(QStringLiteral("link"))), run},
        {"a relative one", QByteArray("runtime"), run},
    };
    for (const auto &c : cases) {
        ScopedEnv env("XDG_RUNTIME_DIR", c.runtime);
        SingleInstance holder(QStringLiteral("editor"));
        ASSERT_TRUE(holder.acquire()) << c.what;
        ASSERT_TRUE(holder.listen()) << c.what;
        EXPECT_EQ(QFileInfo(holder.socketPath()).absolutePath(), c.folder) << c.what;
        QList<QByteArray> received;
        QObject::connect(&holder, &SingleInstance::messageReceived,
                         [&received](const QByteArray &message) { received << message; });
        EXPECT_TRUE(SingleInstance(QStringLiteral("editor")).send("raise")) << c.what;
        EXPECT_TRUE(waitUntil([&] { return !received.isEmpty(); })) << c.what;
    }

    // A store root too long for a socket path still has its socket.
    ScopedEnv env("XDG_RUNTIME_DIR", QByteArray());
    const QString deep = sandbox.path(QString(60, QLatin1Char('d')) + QLatin1Char('/') + QString(60, QLatin1Char('e')));
    ScopedEnv home("LUMAROO_HOME", QFile::encodeName(deep));
    SingleInstance holder(QStringLiteral("editor"));
    ASSERT_TRUE(holder.acquire());
    ASSERT_GT(QFile::encodeName(holder.socketPath()).size(), 108);
    ASSERT_TRUE(holder.listen());
    QList<QByteArray> received;
    QObject::connect(&holder, &SingleInstance::messageReceived,
                     [&received](const QByteArray &message) { received << message; });
    EXPECT_TRUE(SingleInstance(QStringLiteral("editor")).send("page 2"));
    EXPECT_TRUE(waitUntil([&] { return received == QList<QByteArray>{"page 2"}; }));
}

} // namespace

namespace {
// Runs `work` in a child process as the user "nobody"; its exit status, or -1.
template <typename Work>
int asNobody(Work work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(99);
        ::_exit(work());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
} // namespace

// The socket's name can be worked out by anyone: another user cannot listen there first,
// and one that reaches our socket is not listened to.
TEST(SingleInstanceTest, OnlyProcessesOfTheSameUserAreToldOrHeard)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a process as another user";
    testing_support::Sandbox sandbox;
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", QByteArray()); // the socket goes into <root>/run
    SingleInstance ours(QStringLiteral("widget-peer"));
    const QByteArray path = QFile::encodeName(ours.socketPath());
    ::unlink(path.constData());

    // Another user listens where our socket would be; the pipe tells what it heard.
    int heard[2];
    ASSERT_EQ(::pipe(heard), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t listener = ::fork();
    if (listener == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(99);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(fd, 4) != 0)
            ::_exit(98);
        (void)!::write(ready[1], "r", 1);
        const int peer = ::accept(fd, nullptr, nullptr);
        char buffer[64];
        const ssize_t got = peer >= 0 ? ::read(peer, buffer, sizeof buffer) : -1;
        (void)!::write(heard[1], buffer, got > 0 ? size_t(got) : 0);
        ::unlink(address.sun_path);
        ::_exit(0);
    }
    ASSERT_GT(listener, 0);
    ::close(ready[1]); // a child that failed before listening ends the wait below
    ::close(heard[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 0) << "another user listens where our socket goes";
    EXPECT_FALSE(ours.send("page 2"));
    char buffer[64];
    EXPECT_EQ(::read(heard[0], buffer, sizeof buffer), 0) << "another user heard a message";
    int status = 0;
    ::waitpid(listener, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 98) << "it could bind our path";
    ::close(heard[0]);
    ::close(ready[0]);

    // Our socket and its folders, opened to all for the test, are reached by another user:
    // not listened to.
    QList<QByteArray> received;
    QObject::connect(&ours, &SingleInstance::messageReceived,
                     [&received](const QByteArray &message) { received << message; });
    ASSERT_TRUE(ours.acquire());
    ASSERT_TRUE(ours.listen());
    ASSERT_EQ(::chmod(path.constData(), 0777), 0);
    for (const QString &folder : {sandbox.root(), QFileInfo(ours.socketPath()).absolutePath()})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0711), 0);
    const QString socket = ours.socketPath();
    EXPECT_EQ(asNobody([&socket] { return sendRaw(socket, "close\n") ? 0 : 1; }), 0);
    ASSERT_TRUE(sendRaw(socket, "page 3\n"));
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(received, QList<QByteArray>{"page 3"});
}
