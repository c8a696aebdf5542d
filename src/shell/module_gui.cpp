#include "shell/module.h"

#include "db/errors.h"
#include "dialogs/standard_captions.h"
#include "integration/field_maps.h"
#include "shell/clock_check.h"
#include "shell/global_library.h"
#include "shell/module_settings.h"
#include "shell/module_steps.h"
#include "shell/platform.h"
#include "shell/server_routines.h"
#include "shell/settings_text.h"
#include "shell/shell_dialogs.h"
#include "shell/station_hook.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>
#endif
#include <vector>

namespace cf::shell {

namespace {

QApplication *g_ownApp = nullptr;
QStringList g_problems;
QString g_settingsError;
bool g_libExit = false;
std::vector<QPointer<QDialog>> g_screens; // every station screen created, until it is destroyed

const QString kCompanyParam = QStringLiteral("DEFAULT COMPANY");

void recordProblem(const QString &name, const QString &message)
{
    g_problems << QStringLiteral("%1: %2").arg(name, message);
}

TGlobal_Library &library()
{
    if (!Global_Library)
        throw Error(QStringLiteral("The module has been released (LibExit was called); load the library again"));
    return *Global_Library;
}

void runPendingLoadSteps() { runLoadSteps(ensureApplication(), recordProblem); }

} // namespace

bool displayAvailable()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (!wayland.isEmpty()) {
        if (QDir::isAbsolutePath(wayland)) return QFileInfo::exists(wayland);
        return QFileInfo::exists(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(wayland));
    }
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) return false;
    // A local display ":N[.S]" or "unix:N[.S]" needs its socket; a remote one is taken on trust.
    static const QRegularExpression local(QStringLiteral(R"(^(?:unix)?:(\d+)(?:\.\d+)?$)"));
    const auto m = local.match(display);
    if (m.hasMatch()) return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + m.captured(1));
    return true;
}

bool ensureApplication()
{
    if (QCoreApplication *app = QCoreApplication::instance()) {
        if (!qobject_cast<QApplication *>(app)) return false;
        installQtTranslations(); // the standard buttons in Portuguese
        return true;
    }
    if (!displayAvailable()) return false;
    static int argc = 1;
    static char name[] = "ClassificacaoFinal";
    static char *argv[] = {name, nullptr};
    g_ownApp = new QApplication(argc, argv);
    g_ownApp->setQuitOnLastWindowClosed(false);
    installQtTranslations();
    return true;
}

bool moduleOwnsApplication() { return g_ownApp != nullptr; }

void loadModule()
{
    g_problems.clear();
    g_settingsError.clear();
    g_libExit = false;
    platform::prepare();
    buildFieldMaps();
    try {
        const ModuleSettings s = loadModuleSettings();
        applyModuleSettings(s);
        g_problems << s.warnings;
    } catch (const std::exception &e) {
        g_settingsError = QString::fromUtf8(e.what());
        g_problems << g_settingsError;
    }
    if (!Global_Library) Global_Library = new TGlobal_Library;
    runPendingLoadSteps();
    setShortDateFormat(QStringLiteral("dd/MM/yyyy"));
}

QStringList loadProblems() { return g_problems; }

QString withoutSecrets(const QString &text)
{
    // Secrets of one or two characters would mangle every message; they are not looked for.
    // A login password equal to its user name hides nothing that the user name does not show, and
    // masking it would turn the user name into "***" in every message: it is left alone.
    QString out = text;
    QString login;
    if (Global_Library && Global_Library->DBXConnection.password().compare(Global_Library->DBXConnection.userName(),
                                                                           Qt::CaseInsensitive) != 0)
        login = Global_Library->DBXConnection.password();
    for (const QString &secret : {login, moduleSettings().rolePassword})
        if (secret.size() >= 3) out = withoutSecret(out, secret);
    return out;
}

void DBSyncXE(const QByteArray &settingsText)
{
    runPendingLoadSteps();
    if (!g_settingsError.isEmpty()) throw Error(g_settingsError);
    TGlobal_Library &lib = library();
    const SettingsText settings = parseSettingsText(settingsText, moduleSettings().ansiCodePage);
    Database &db = lib.DBXConnection;
    db.close();
    db.setDatabase(settings.serverName());
    db.setUserName(settings.userName());
    db.setPassword(settings.password());
    db.setParam(kCompanyParam, settings.defaultCompany());
    db.setLockWaitMs(moduleSettings().lockWaitMs);
    lib.forgetEmpresa(); // new settings: their company until the host sets another
    try {
        db.open();
    } catch (const ConnectionError &e) {
        throw ConnectionError(withoutSecrets(e.message()));
    } catch (const Error &e) {
        throw DbError(withoutSecrets(e.message()));
    }
}

void SetEmpresa(double codigo_empresa)
{
    try {
        library().SetEmpresa(codigo_empresa);
    } catch (const Error &e) {
        throw DbError(withoutSecrets(e.message()));
    }
}

void Ex_F_ClassificacaoFinalPesagem(bool modal)
{
    TGlobal_Library &lib = library();
    if (!ensureApplication())
        throw Error(QStringLiteral(
            "No display is available (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset or unreachable): "
            "the station screen cannot be shown"));
    runPendingLoadSteps();

    QDialog *screen = createStationScreen();
    std::erase_if(g_screens, [](const QPointer<QDialog> &s) { return s.isNull(); });
    g_screens.emplace_back(screen);
    F_ClassificacaoFinalPesagem = screen;

    const QDateTime server = GetDataServidor(lib.DBXConnection);
    const QDateTime local = localNow();
    if (!modal) {
        screen->show();
        return;
    }
    if (clocksAgree(server, local))
        screen->exec();
    else
        operatorDialogs().warning(QStringLiteral("Aviso"), kClockMismatchMessage);
    delete screen;
}

void LibExit()
{
    runUnloadSteps(recordProblem);
    TGlobal_Library *lib = Global_Library;
    Global_Library = nullptr;
    delete lib;
    g_libExit = true;
}

bool libExitCalled() { return g_libExit; }

namespace {

#ifdef Q_OS_UNIX
// While the host waits for the screens: a stop request (SIGTERM or SIGINT) closes them as the
// operator's Sair does, so that the host goes on to LibExit. Only for a host that keeps both
// signals blocked in every thread (classificacao-host --non-modal does); the requests are read
// from a signal descriptor, so one sent before the wait began is not lost.
class StopOnSignal {
public:
    StopOnSignal()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        sigset_t blocked;
        if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 || !sigismember(&blocked, SIGTERM) ||
            !sigismember(&blocked, SIGINT))
            return;
        m_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
        if (m_fd < 0) return;
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [fd = m_fd] {
            signalfd_siginfo info;
            while (::read(fd, &info, sizeof info) == ssize_t(sizeof info)) {}
            for (const auto &s : g_screens)
                if (s && s->isVisible()) s->close();
        });
    }
    ~StopOnSignal()
    {
        m_notifier.reset();
        if (m_fd >= 0) ::close(m_fd);
    }
    StopOnSignal(const StopOnSignal &) = delete;
    StopOnSignal &operator=(const StopOnSignal &) = delete;

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
#else
// A Windows host ends the wait by closing the screens (WM_CLOSE), which needs nothing here.
struct StopOnSignal {};
#endif

} // namespace

void runEventLoop()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return;
    [[maybe_unused]] StopOnSignal stop;
    auto anyVisible = [] {
        for (const auto &s : g_screens)
            if (s && s->isVisible()) return true;
        return false;
    };
    while (anyVisible()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void unloadModule(bool processExiting)
{
    releaseFieldMaps();
    if (!g_libExit || processExiting) return;
    for (auto &s : g_screens) delete s.data();
    g_screens.clear();
    if (g_ownApp) {
        delete g_ownApp;
        g_ownApp = nullptr;
    }
}

} // namespace cf::shell
