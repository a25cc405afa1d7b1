#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

extern char **environ;

namespace {

std::map<std::string, std::string> environment()
{
    std::map<std::string, std::string> vars;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto eq = text.find('=');
        vars[text.substr(0, eq)] = eq == std::string::npos ? std::string() : text.substr(eq + 1);
    }
    // libvips records its own install folder here the first time the decoder loads it.
    vars.erase("VIPSHOME");
    return vars;
}

// A test that changes the process environment (a bus address, the store's root) and leaves it
// changed makes every later test in the program run somewhere else: fail it, and put the
// environment back so the next test starts clean.
class EnvironmentGuard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { m_before = environment(); }

    void OnTestEnd(const ::testing::TestInfo &) override
    {
        const auto after = environment();
        for (const auto &[name, value] : m_before) {
            const auto now = after.find(name);
            if (now == after.end()) {
                ADD_FAILURE() << "the test removed " << name << " and did not restore it";
                setenv(name.c_str(), value.c_str(), 1);
            } else if (now->second != value) {
                ADD_FAILURE() << "the test changed " << name << " to \"" << now->second
                              << "\" and did not restore it";
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        for (const auto &[name, value] : after) {
            if (!m_before.count(name)) {
                ADD_FAILURE() << "the test set " << name << " and did not remove it";
                unsetenv(name.c_str());
            }
        }
    }

    std::map<std::string, std::string> m_before;
};

} // namespace

// Every test binary runs with a real QApplication on the offscreen platform, whatever the
// shell it starts from says: a test run from a desktop terminal must not put windows on that
// desktop. A run that wants a real display names its platform in LUMAROO_TEST_PLATFORM.
int main(int argc, char **argv)
{
    const char *wanted = std::getenv("LUMAROO_TEST_PLATFORM");
    setenv("QT_QPA_PLATFORM", wanted && *wanted ? wanted : "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new EnvironmentGuard);
    return RUN_ALL_TESTS();
}
