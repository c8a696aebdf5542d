// cf-crash-station: a station process for the crash tests. It runs the station as the host does,
// with a serial reader on a pseudo-terminal of its own and the label printer on a FIFO that the
// test reads (it outlives this process), and takes commands on its standard input:
//
//   scan BADGE   the reader sends BADGE; "scanned BADGE" is printed at once, "done BADGE" once the
//                station handled it (its labels sent, or a message shown)
//   f7           presses F7 (pending labels); "done f7" afterwards
//   quit         closes the station and ends
//
// "ready" is printed once the station screen is open (its start-up, the resume of what a stopped
// station left, included). Every dialog shown is echoed on the error output as "[kind] text".
// CF_CRASH_POINT names a point of the save where the process kills itself (SIGKILL): this program
// installs the module's save-point hook; the module alone never stops anywhere.
//
//   cf-crash-station --server SERVER_NAME --out FOLDER --printer FIFO [--day YYYY-MM-DD] [--reader DEVICE]
//
// --reader: the badge reader is a device served by another process (badge-feeder); "scan" is then
// not used.

#include "station_harness.h"

#include "station/save_points.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QThread>

#include <csignal>
#include <cstring>
#include <iostream>

namespace {

const char *g_point = nullptr;

void crashAt(const char *point)
{
    if (g_point && std::strcmp(point, g_point) == 0) ::raise(SIGKILL);
}

void say(const QString &line)
{
    std::cout << qPrintable(line) << std::endl;
}

void pressKey(QWidget *screen, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = screen->focusWidget() ? screen->focusWidget() : screen;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::usleep(200);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    cf::tools::HarnessOptions o;
    QDate day;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const QString v = QString::fromLocal8Bit(argv[i + 1]);
        if (a == "--server") o.serverName = v;
        else if (a == "--out") o.outDir = QFileInfo(v).absoluteFilePath();
        else if (a == "--printer") o.externalPrinter = QFileInfo(v).absoluteFilePath();
        else if (a == "--day") day = QDate::fromString(v, Qt::ISODate);
        else if (a == "--reader") o.externalReader = v;
        else {
            std::cerr << "cf-crash-station: unexpected argument " << a << "\n";
            return 2;
        }
    }
    if (o.serverName.isEmpty() || o.outDir.isEmpty() || o.externalPrinter.isEmpty()) {
        std::cerr << "usage: cf-crash-station --server SERVER_NAME --out FOLDER --printer FIFO [--day YYYY-MM-DD]\n";
        return 2;
    }
    static QByteArray point = qgetenv("CF_CRASH_POINT");
    if (!point.isEmpty()) {
        g_point = point.constData();
        cf::savePointHook() = &crashAt;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    cf::tools::StationHarness h(o);
    QString error;
    if (!h.start(&error)) {
        std::cerr << "cf-crash-station: " << qPrintable(error) << "\n";
        return 1;
    }
    h.openStation();
    waitFor([] { return false; }, 30); // a refused screen closes itself
    auto *screen = qobject_cast<cf::TF_ClassificacaoFinalPesagem *>(cf::F_ClassificacaoFinalPesagem.data());
    if (!screen || !screen->isVisible()) {
        // Refused (another process holds the workstation) or not opened: the messages said why.
        std::cerr << "cf-crash-station: the station screen did not open\n";
        return 3;
    }
    cf::ClassificacaoFinal &logic = screen->logic();
    if (day.isValid() && logic.dataAbate() != day) {
        h.dialogs.inputAnswer = day.toString(QStringLiteral("dd/MM/yyyy"));
        pressKey(screen, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        h.dialogs.inputAnswer.reset();
    }
    say(QStringLiteral("ready"));

    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return 1;
    for (;;) {
        // Commands arrive one at a time; the station's events run while none is waiting.
        QSocketNotifier notifier(0, QSocketNotifier::Read);
        bool readable = false;
        QObject::connect(&notifier, &QSocketNotifier::activated, [&] { readable = true; });
        waitFor([&] { return readable; }, 24 * 3600 * 1000);
        const QString line = QString::fromUtf8(in.readLine()).trimmed();
        if (line.isEmpty() || line == QLatin1String("quit")) break;
        const std::size_t shown0 = h.dialogs.shown.size();
        if (line.startsWith(QLatin1String("scan "))) {
            const QString badge = line.mid(5).trimmed();
            h.pty.write(cf::tools::frameBadge(badge.toStdString()));
            say(QStringLiteral("scanned ") + badge);
            waitFor(
                [&] {
                    const cf::LastCarcass &u = logic.ultimaCarcaca();
                    return (u.valid && u.badge == badge && u.labelsAt.isValid()) ||
                           h.dialogs.shown.size() > shown0;
                },
                20000);
            // What the save shows after its labels.
            waitFor([&] { return false; }, 50);
            say(QStringLiteral("done ") + badge);
        } else if (line == QLatin1String("f7")) {
            pressKey(screen, Qt::Key_F7);
            waitFor([&] { return false; }, 50);
            say(QStringLiteral("done f7"));
        } else {
            std::cerr << "cf-crash-station: unknown command " << qPrintable(line) << "\n";
        }
    }
    h.stop();
    return 0;
}
