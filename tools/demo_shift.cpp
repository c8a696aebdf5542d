// cf-shift: a scripted shift on the station without a person or hardware. Badges go in through
// the simulated serial reader, the station saves each carcass and prints its labels on the
// simulated printer (one file per label), and a summary is printed at the end.
//
//   cf-shift --store FOLDER | --server SERVER_NAME  [--shift N] [--company N] [--out FOLDER]
//            [--user U] [--labels-per-badge N] [--screenshot PNG]
//
// The user's password comes from the environment variable CF_DEMO_PASSWORD, never from the command
// line (where other users of the machine can read it).
//
// Runs headless on Qt's offscreen platform when there is no display. Exit code 0 when every
// badge ended classified with its labels and nothing was shown to the operator.

#include "station_harness.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace {

const char *const kUsage =
    "usage: cf-shift --store FOLDER | --server SERVER_NAME [--shift N] [--company N] [--out FOLDER]\n"
    "                [--user U] [--labels-per-badge N] [--screenshot PNG]\n"
    "the user's password is read from CF_DEMO_PASSWORD\n";

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = std::size_t(std::clamp(p * double(v.size() - 1) + 0.5, 0.0, double(v.size() - 1)));
    return v[i];
}

} // namespace

int main(int argc, char **argv)
{
    cf::tools::HarnessOptions o;
    o.outDir = QStringLiteral("demo/out");
    int shift = 100;
    QString screenshot; // a picture of the station at the end of the shift
    bool prepareOnly = false; // only set the station row to the serial reader
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> QString {
            if (i + 1 >= argc) {
                std::cerr << kUsage;
                std::exit(2);
            }
            return QString::fromLocal8Bit(argv[++i]);
        };
        if (a == "--store") o.serverName = QStringLiteral("sqlite:") + QFileInfo(next()).absoluteFilePath();
        else if (a == "--server") o.serverName = next();
        else if (a == "--shift") shift = next().toInt();
        else if (a == "--company") o.company = next().toDouble();
        else if (a == "--out") o.outDir = next();
        else if (a == "--user") o.user = next();
        else if (a == "--labels-per-badge") o.labelsPerBadge = next().toInt();
        else if (a == "--screenshot") screenshot = next();
        else if (a == "--prepare-only") prepareOnly = true;
        else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (o.serverName.isEmpty() || shift <= 0) {
        std::cerr << kUsage;
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (const QByteArray pw = qgetenv("CF_DEMO_PASSWORD"); !pw.isEmpty()) o.password = QString::fromLocal8Bit(pw);
    o.outDir = QFileInfo(o.outDir).absoluteFilePath();

    QApplication app(argc, argv);
    // Labels of this shift only.
    QDir labels(QDir(o.outDir).filePath(QStringLiteral("labels")));
    if (labels.exists())
        for (const QString &f : labels.entryList({QStringLiteral("label-*")}, QDir::Files)) labels.remove(f);

    cf::tools::StationHarness h(o);
    QString error;
    if (!h.start(&error)) {
        std::cerr << "cf-shift: " << qPrintable(error) << "\n";
        return 1;
    }
    if (prepareOnly) return 0;
    const QStringList badges = h.badges(shift);
    const long before = h.classified();
    std::cout << "Reader on " << h.pty.slavePath() << ", printer LPT1 on " << qPrintable(h.printerFifo()) << "\n";
    const double startup = h.openStation();
    if (!cf::F_ClassificacaoFinalPesagem) {
        std::cerr << "cf-shift: the station screen did not open\n";
        return 1;
    }
    std::cout << "Station open in " << startup << " ms; " << badges.size() << " badge(s) to scan\n";
    if (badges.size() < shift)
        std::cout << "Only " << badges.size() << " unclassified carcass(es) of today in the store (asked for " << shift
                  << "); run ./run.sh --new-store for a fresh demo store\n";

    std::vector<double> ms;
    int failed = 0, silentInARow = 0;
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < badges.size(); ++i) {
        const auto r = h.scan(badges[i]);
        silentInARow = r.done || r.shown ? 0 : silentInARow + 1;
        if (r.done) ms.push_back(r.ms);
        else {
            ++failed;
            std::cout << "  badge " << qPrintable(badges[i]) << ": " << r.labels << " label(s), "
                      << (r.shown ? "a dialog was shown" : "no answer in time") << "\n";
        }
        if (silentInARow == 3) {
            std::cout << "  the station answers no badge: stopping the shift\n";
            break;
        }
        if ((i + 1) % 25 == 0) std::cout << "  " << (i + 1) << " badge(s) scanned\n";
    }
    const double seconds = double(total.elapsed()) / 1000.0;
    if (!screenshot.isEmpty() && cf::F_ClassificacaoFinalPesagem) {
        QCoreApplication::processEvents();
        if (!cf::F_ClassificacaoFinalPesagem->grab().save(screenshot)) std::cerr << "cf-shift: cannot save " << qPrintable(screenshot) << "\n";
    }
    const long classified = h.classified() - before;
    h.stop();

    long files = 0, bytes = 0;
    for (QDirIterator it(h.labelsDir(), {QStringLiteral("label-*")}, QDir::Files); it.hasNext();) {
        ++files;
        bytes += QFileInfo(it.next()).size();
    }
    std::cout << "\nShift summary\n"
              << "  badges scanned        " << badges.size() << "\n"
              << "  carcasses classified  " << classified << "\n"
              << "  label files           " << files << " (" << bytes << " bytes) in " << qPrintable(h.labelsDir()) << "\n"
              << "  errors                " << h.dialogs.shown.size() << " dialog(s) shown, " << failed
              << " badge(s) without their labels\n"
              << "  scan to last label    median " << percentile(ms, 0.5) << " ms, p99 " << percentile(ms, 0.99) << " ms\n"
              << "  elapsed               " << seconds << " s\n";
    const bool ok = badges.size() == shift && classified == shift && failed == 0 && h.dialogs.shown.empty();
    return ok ? 0 : 1;
}
