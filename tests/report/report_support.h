#pragma once
// The documents' tests: the host program as a real process, and the PDF read back with poppler's tools.

#include "support/test_store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

namespace cf::test {

struct ProcessRun {
    int exitCode = -1;
    QString out, err;
};

inline ProcessRun runProcess(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                             const QString &workDir = {})
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    p.start(program, args);
    if (!p.waitForStarted(10000)) return {-3, {}, QStringLiteral("cannot start %1").arg(program)};
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The host program with a settings file for store; dataFolder: the module's data folder.
inline ProcessRun runHostOn(TestStore &store, const QString &folder, const QStringList &args, const QString &dataFolder = {})
{
    const QString settings = QDir(folder).filePath(QStringLiteral("settings.txt"));
    QFile f(settings);
    if (f.open(QIODevice::WriteOnly))
        f.write(QStringLiteral("SERVER NAME=%1\r\nUSER NAME=TORVA\r\nPASSWORD=torva\r\n").arg(store.serverName()).toLatin1());
    f.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CF_MODULE_SETTINGS"), QStringLiteral("/nonexistent/module.ini"));
    env.insert(QStringLiteral("CF_MODULE_DATA"), dataFolder.isEmpty() ? QDir(folder).filePath(QStringLiteral("data")) : dataFolder);
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the host draws documents without a display
    env.remove(QStringLiteral("DISPLAY"));
    return runProcess(qEnvironmentVariable("CF_BUILD_DIR") + QStringLiteral("/host/classificacao-host"), QStringList(args) << settings, env, folder);
}

// Text of each page (pdftotext -layout), in order.
inline QStringList pdfPages(const QString &pdf)
{
    const ProcessRun r = runProcess(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QStringList pages = r.out.split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    return pages;
}

} // namespace cf::test
