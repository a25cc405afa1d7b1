#pragma once

#include <QString>

#include <functional>

namespace platform {

class ViewController;

// Scenes by storyboard name and identifier ("Main"/"ViewController"). Each library registers
// the scenes it defines before the first instantiation (registration is idempotent).
class Storyboard {
public:
    using Factory = std::function<ViewController *()>;

    static void registerScene(const QString &storyboard, const QString &identifier,
                              Factory factory);

    explicit Storyboard(QString name) : m_name(std::move(name)) {}
    static Storyboard storyboardWithName(const QString &name) { return Storyboard(name); }

    // A new instance owned by the caller; null when no such scene is registered.
    ViewController *instantiateViewControllerWithIdentifier(const QString &identifier) const;

private:
    QString m_name;
};

} // namespace platform
