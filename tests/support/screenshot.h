#pragma once
// Saves a picture of a widget under the build folder's screenshots/, so a test run leaves the
// look of each window for a person to check. Does nothing outside CTest (no CF_BUILD_DIR).

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace cf::test {

inline QString saveScreenshot(QWidget *w, const QString &name)
{
    const QString build = qEnvironmentVariable("CF_BUILD_DIR");
    if (build.isEmpty() || !w) return {};
    QDir dir(build);
    dir.mkpath(QStringLiteral("screenshots"));
    const QString path = dir.filePath(QStringLiteral("screenshots/%1.png").arg(name));
    return w->grab().save(path) ? path : QString();
}

} // namespace cf::test
