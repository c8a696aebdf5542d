// The host program: a real process that loads the library and calls the entry points.

#include "support/test_store.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using cf::test::TestStore;

namespace {

struct HostRun {
    int exitCode = -1;
    QString out, err;
};

HostRun runHost(const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CF_MODULE_SETTINGS"), QStringLiteral("/nonexistent/module.ini"));
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("CF_BUILD_DIR") + QStringLiteral("/host/classificacao-host"), args);
    if (!p.waitForStarted(10000)) return {};
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(HostProgram, ConnectsSetsTheCompanyAndReportsErrors)
{
    TestStore store;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.txt"));
    const QByteArray good = QStringLiteral("SERVER NAME=%1\r\nUSER NAME=TORVA\r\nPASSWORD=torva\r\n").arg(store.serverName()).toLatin1();
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(good);
    }
    const QByteArray wrong = QStringLiteral("SERVER NAME=%1\r\nUSER NAME=TORVA\r\nPASSWORD=wrong-secret-pw\r\n").arg(store.serverName()).toLatin1();

    const struct {
        const char *name;
        QStringList args;
        QByteArray input;
        int exitCode;
        const char *stderrHas;
    } cases[] = {
        {"from a file", {QStringLiteral("--no-screen"), QStringLiteral("--company"), QStringLiteral("12"), file}, {}, 0, nullptr},
        {"from standard input", {QStringLiteral("--no-screen"), QStringLiteral("--company"), QStringLiteral("1")}, good, 0, nullptr},
        {"wrong password", {QStringLiteral("--no-screen"), QStringLiteral("-")}, wrong, 1, "DBSyncXE failed: "},
        {"no = lines", {QStringLiteral("--no-screen")}, "SERVER NAME\n", 1, "DBSyncXE failed: SERVER NAME is empty"},
        {"company not a number", {QStringLiteral("--company"), QStringLiteral("abc"), file}, {}, 2, "--company needs a number"},
        {"missing settings file", {dir.filePath(QStringLiteral("none.txt"))}, {}, 2, "cannot read the settings file"},
        {"missing library", {QStringLiteral("--library"), dir.filePath(QStringLiteral("none.so")), file}, {}, 3, "cannot load the module"},
    };
    for (const auto &c : cases) {
        const HostRun r = runHost(c.args, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << qPrintable(r.err);
        if (c.stderrHas) {
            EXPECT_TRUE(r.err.contains(QLatin1String(c.stderrHas))) << c.name << "\n" << qPrintable(r.err);
        }
        EXPECT_FALSE(r.err.contains(QLatin1String("wrong-secret-pw"))) << c.name;
        // Printed once, by the host.
        EXPECT_EQ(r.err.count(cf::test::refusedLoginText()), c.exitCode == 1 && QByteArray(c.name) == "wrong password" ? 1 : 0) << c.name;
    }
}

TEST(HostProgram, WithoutADisplayTheScreenIsRefusedAndTheHostLives)
{
    TestStore store;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QLatin1String(v));
    env.insert(QStringLiteral("CF_MODULE_SETTINGS"), QStringLiteral("/nonexistent/module.ini"));
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("CF_BUILD_DIR") + QStringLiteral("/host/classificacao-host"), {QStringLiteral("--company"), QStringLiteral("1")});
    ASSERT_TRUE(p.waitForStarted(10000));
    p.write(QStringLiteral("SERVER NAME=%1\nUSER NAME=TORVA\nPASSWORD=torva\n").arg(store.serverName()).toLatin1());
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QLatin1String("Ex_F_ClassificacaoFinalPesagem failed: No display")));
}

// The host opens the station on the store of this run (on the PostgreSQL run, SERVER NAME is the
// server's postgresql:// address) without a display, and a stop request closes the screen: the
// host releases the module and ends normally.
TEST(HostProgram, OpensTheStationHeadlessAndEndsOnAStopRequest)
{
    TestStore store;
    if (cf::test::testBackend() == cf::Backend::PostgreSQL) {
        ASSERT_TRUE(store.serverName().startsWith(QLatin1String("postgresql://")));
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ClientName"), cf::test::kStation);
    env.insert(QStringLiteral("CF_ROLE_PASSWORD"), cf::test::kRolePassword);
    env.insert(QStringLiteral("CF_MODULE_SETTINGS"), QStringLiteral("/nonexistent/module.ini"));
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("CF_BUILD_DIR") + QStringLiteral("/host/classificacao-host"),
            {QStringLiteral("--non-modal"), QStringLiteral("--company"), QStringLiteral("1")});
    ASSERT_TRUE(p.waitForStarted(10000));
    p.write(QStringLiteral("SERVER NAME=%1\r\nUSER NAME=TORVA\r\nPASSWORD=torva\r\nDEFAULT COMPANY=1\r\n").arg(store.serverName()).toLatin1());
    p.closeWriteChannel();
    QByteArray out;
    for (int i = 0; i < 600 && !out.contains("station screen open") && p.state() == QProcess::Running; ++i) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("classificacao-host: station screen open")) << p.readAllStandardError().toStdString();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    EXPECT_FALSE(err.contains(QLatin1String("failed"))) << err.toStdString();
}
