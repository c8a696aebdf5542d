// The built library as a host sees it: loaded with dlopen, entry points by name, errors
// through CF_LastError, never a crash.

#include "shell/plugin_api.h"
#include "support/test_store.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <dlfcn.h>

using cf::test::TestStore;

namespace {

const char *const kExports[] = {"DBSyncXE", "SetEmpresa", "Ex_F_ClassificacaoFinalPesagem", "LibExit"};

QString pluginPath()
{
    return qEnvironmentVariable("CF_PLUGIN");
}

// The library, loaded once for the whole file.
class PluginTest : public ::testing::Test {
protected:
    static void *handle;
    static CF_DBSyncXE_fn dbSync;
    static CF_SetEmpresa_fn setEmpresa;
    static CF_Ex_F_ClassificacaoFinalPesagem_fn open;
    static CF_LibExit_fn libExit;
    static CF_LastError_fn lastError;

    static void SetUpTestSuite()
    {
        qputenv("CF_MODULE_SETTINGS", "/nonexistent/module.ini");
        qputenv("CF_ERROR_ECHO", "0");
        handle = dlopen(pluginPath().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        dbSync = reinterpret_cast<CF_DBSyncXE_fn>(dlsym(handle, "DBSyncXE"));
        setEmpresa = reinterpret_cast<CF_SetEmpresa_fn>(dlsym(handle, "SetEmpresa"));
        open = reinterpret_cast<CF_Ex_F_ClassificacaoFinalPesagem_fn>(dlsym(handle, "Ex_F_ClassificacaoFinalPesagem"));
        libExit = reinterpret_cast<CF_LibExit_fn>(dlsym(handle, "LibExit"));
        lastError = reinterpret_cast<CF_LastError_fn>(dlsym(handle, "CF_LastError"));
    }

    static std::string error() { return lastError(); }
    static void sync(const QString &text) { dbSync(nullptr, nullptr, text.toLatin1().constData()); }
};

void *PluginTest::handle = nullptr;
CF_DBSyncXE_fn PluginTest::dbSync = nullptr;
CF_SetEmpresa_fn PluginTest::setEmpresa = nullptr;
CF_Ex_F_ClassificacaoFinalPesagem_fn PluginTest::open = nullptr;
CF_LibExit_fn PluginTest::libExit = nullptr;
CF_LastError_fn PluginTest::lastError = nullptr;

} // namespace

TEST_F(PluginTest, ExportsTheFourEntryPoints)
{
    for (const char *name : kExports) EXPECT_NE(dlsym(handle, name), nullptr) << name;
    ASSERT_NE(lastError, nullptr);

    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), pluginPath()});
    if (!nm.waitForFinished(30000) || nm.exitCode() != 0) GTEST_SKIP() << "nm is not available";
    const QString symbols = QString::fromLatin1(nm.readAllStandardOutput());
    for (const char *name : kExports) EXPECT_TRUE(symbols.contains(QStringLiteral(" T %1\n").arg(QLatin1String(name)))) << name;
    // The static libraries inside stay hidden.
    EXPECT_FALSE(symbols.contains(QLatin1String("GetNomeEstacao")));
}

TEST_F(PluginTest, HostSessionFromConnectToLibExit)
{
    TestStore store;
    const QString secret = QStringLiteral("wrong-secret-pw");
    const QString good = QStringLiteral("SERVER NAME=%1\r\nUSER NAME=TORVA\r\nPASSWORD=torva\r\n").arg(store.serverName());

    // Bad input: a clear error, no crash, no password in the text.
    const struct {
        const char *name;
        QString text;
        const char *expected;
    } bad[] = {
        {"no = lines", QStringLiteral("SERVER NAME\r\nUSER NAME\r\nPASSWORD\r\n"), "SERVER NAME"},
        {"wrong password", QStringLiteral("SERVER NAME=%1\r\nUSER NAME=TORVA\r\nPASSWORD=%2\r\n").arg(store.serverName(), secret),
         cf::test::refusedLoginText().data()},
        {"unreachable", QStringLiteral("SERVER NAME=sqlite:/nonexistent/x\r\nPASSWORD=%1\r\n").arg(secret), "does not exist"},
    };
    for (const auto &c : bad) {
        sync(c.text);
        const std::string e = error();
        EXPECT_NE(e.find(c.expected), std::string::npos) << c.name << ": " << e;
        EXPECT_EQ(e.find(secret.toStdString()), std::string::npos) << c.name;
    }
    dbSync(nullptr, nullptr, nullptr);
    EXPECT_FALSE(error().empty());
    setEmpresa(12);
    EXPECT_NE(error().find("not open"), std::string::npos) << error();

    sync(good);
    EXPECT_EQ(error(), "");
    setEmpresa(12);
    EXPECT_EQ(error(), "");

    // The operator answers whatever the screen's start-up shows (this workstation has no station
    // row for the company) and, when asked to, closes the modal screen.
    QString caption;
    bool closeScreen = true;
    QTimer operatorTimer;
    operatorTimer.setInterval(20);
    QObject::connect(&operatorTimer, &QTimer::timeout, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w) return;
        if (w->windowTitle() != QStringLiteral("Classificação Final")) {
            w->close();
        } else if (closeScreen) {
            caption = w->windowTitle();
            w->close();
        }
    });
    operatorTimer.start();

    // Modal: only the lowest byte of the flag counts; the screen closes when the operator closes it.
    open(nullptr, 0x101u);
    EXPECT_EQ(error(), "");
    EXPECT_EQ(caption, QStringLiteral("Classificação Final"));

    // Not modal: 0x100 has a zero lowest byte; the screen stays open after the call.
    closeScreen = false;
    open(nullptr, 0x100u);
    operatorTimer.stop();
    EXPECT_EQ(error(), "");
    QWidget *screen = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QStringLiteral("Classificação Final")) screen = w;
    ASSERT_NE(screen, nullptr);
    screen->close();

    libExit();
    EXPECT_EQ(error(), "");
    sync(good);
    EXPECT_NE(error().find("LibExit"), std::string::npos) << error();
}
