/*
 * Keeps one process-wide table of factories, which registration fills and every Storyboard object
 * reads when it builds a controller.
 */
#include "platform/storyboard.h"

#include <QHash>

#include "platform/viewcontroller.h"

namespace platform {

namespace {
QHash<QString, Storyboard::Factory> &scenes()
{
    static QHash<QString, Storyboard::Factory> all;
    return all;
}
QString sceneKey(const QString &storyboard, const QString &identifier)
{
    // The newline keeps the parts distinct: without it "Ma" with "inList" and "Main" with "List"
    // would share a key.
    return storyboard + QLatin1Char('\n') + identifier;
}
} // namespace

void Storyboard::registerScene(const QString &storyboard, const QString &identifier,
                               Factory factory)
{
    // Registering a pair again replaces its earlier factory.
    scenes().insert(sceneKey(storyboard, identifier), std::move(factory));
}

ViewController *Storyboard::instantiateViewControllerWithIdentifier(const QString &identifier) const
{
    const auto it = scenes().constFind(sceneKey(m_name, identifier));
    if (it == scenes().constEnd())
        return nullptr;
    ViewController *vc = (*it)();
    if (vc)
        vc->setObjectName(identifier);
    return vc;
}

} // namespace platform
