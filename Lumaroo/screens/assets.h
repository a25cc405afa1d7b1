#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// The app's image assets ("DefaultImage" and the ten position icons), compiled in.
// Loads the resources on first use (they live in a static library); any thread.
void initLumarooAssets();

// The asset of that exact name from /images or /icons; a null image when there is none.
QImage imageNamed(const QString &name);
QIcon iconNamed(const QString &name);
