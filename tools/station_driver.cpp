// cf-station: one station run headless from a list of badges, as an operator with a serial badge
// reader and a scanner sheet would run it. Several of these processes on one store are several
// stations: each has its own connection and session, and its workstation name comes from the
// environment as on a plant's terminal (ClientName, else the computer name).
//
//   cf-station --store FOLDER | --server SERVER_NAME  --badges FILE [--out FOLDER] [--results FILE]
//              [--day YYYY-MM-DD] [--company N] [--user U] [--ready FILE --go FILE] [--timeout MS]
//              [--interval MS [--lockstep]]
//
// The user's password comes from CF_DEMO_PASSWORD (default: the demo login's), never from the
// command line.
//
// Badge file: one carcass per line, the badge and then its quality occurrences as SIDE:CODE
// ("0001202409 16A A:HEMATOMA B:FRATURA" without the blank in the badge). For each badge the
// station reads it from the reader, the occurrences are scanned (side and occurrence codes), F9
// saves, and the labels come out on the printer LPT1 (a FIFO; each label kept as a file under
// OUT/labels). Sequence questions are answered Yes.
//
// Results file: "BADGE<TAB>saved|refused|failed<TAB>detail<TAB>MS<TAB>LOCK_MS" per badge; refused
// means the station said the badge was already read (another station classified it). MS is the time
// from the badge sent by the reader to the last label byte at the printer (saved badges), LOCK_MS
// the time the save waited from its BEGIN to the carcass's row check (the save lock of the lot on
// a server, the store's write lock on the embedded store). --interval offers one badge every MS
// milliseconds (the line's pace) instead of one after the other, at a random instant of each
// interval (stations of a line are not in step; --lockstep offers at the interval's start). --day sets the slaughter date
// through Ctrl+Shift+D when the server's date differs. --ready is written once the station is
// open; the badges start when --go exists. Exit code 0 when no badge failed and the station
// showed nothing but questions and already-read refusals.

#include "station_harness.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QThread>

#include <cstdlib>
#include <iostream>

namespace {

const char *const kUsage =
    "usage: cf-station --store FOLDER | --server SERVER_NAME --badges FILE [--out FOLDER] [--results FILE]\n"
    "                  [--day YYYY-MM-DD] [--company N] [--user U] [--ready FILE --go FILE] [--timeout MS]\n"
    "                  [--interval MS [--lockstep]]\n"
    "the user's password is read from CF_DEMO_PASSWORD\n";

const QString kJaLido = QStringLiteral("Crachá inexistente ou Já foi Lido ! ");

struct Carcass {
    QString badge;
    QList<QPair<QString, QString>> occurrences; // side, code
};

bool readBadges(const QString &path, QList<Carcass> *out, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read ") + path;
        return false;
    }
    int line = 0;
    while (!f.atEnd()) {
        ++line;
        const QStringList words = QString::fromUtf8(f.readLine()).split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty() || words.first().trimmed().isEmpty()) continue;
        Carcass c;
        c.badge = words.first().trimmed();
        for (int i = 1; i < words.size(); ++i) {
            const QString w = words[i].trimmed();
            const qsizetype colon = w.indexOf(u':');
            if (colon <= 0 || colon == w.size() - 1) {
                *error = QStringLiteral("%1:%2: \"%3\" is not SIDE:CODE").arg(path).arg(line).arg(w);
                return false;
            }
            c.occurrences.append({w.left(colon), w.mid(colon + 1)});
        }
        out->append(c);
    }
    return true;
}

// Keys as a keyboard-wedge scanner types them, to the control that has the focus.
void typeKeys(QWidget *screen, const QString &text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    for (const QChar c : text) {
        QWidget *target = screen->focusWidget() ? screen->focusWidget() : screen;
        const int key = c == u'\r' ? int(Qt::Key_Return) : int(c.toUpper().unicode());
        QKeyEvent press(QEvent::KeyPress, key, modifiers, modifiers ? QString() : QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, modifiers ? QString() : QString(c));
        QApplication::sendEvent(target, &release);
    }
}

void pressKey(QWidget *screen, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = screen->focusWidget() ? screen->focusWidget() : screen;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
}

// Runs the event loop until done() or the time runs out.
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
    o.outDir = QStringLiteral("station-out");
    QString badgesFile, resultsFile, readyFile, goFile;
    QDate day;
    int intervalMs = 0;
    bool lockstep = false;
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
        else if (a == "--badges") badgesFile = next();
        else if (a == "--out") o.outDir = next();
        else if (a == "--results") resultsFile = next();
        else if (a == "--day") day = QDate::fromString(next(), Qt::ISODate);
        else if (a == "--company") o.company = next().toDouble();
        else if (a == "--user") o.user = next();
        else if (a == "--ready") readyFile = next();
        else if (a == "--go") goFile = next();
        else if (a == "--timeout") o.timeoutMs = next().toInt();
        else if (a == "--interval") intervalMs = next().toInt();
        else if (a == "--lockstep") lockstep = true;
        else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (o.serverName.isEmpty() || badgesFile.isEmpty() || o.timeoutMs <= 0) {
        std::cerr << kUsage;
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (const QByteArray pw = qgetenv("CF_DEMO_PASSWORD"); !pw.isEmpty()) o.password = QString::fromLocal8Bit(pw);
    o.outDir = QFileInfo(o.outDir).absoluteFilePath();
    if (resultsFile.isEmpty()) resultsFile = QDir(o.outDir).filePath(QStringLiteral("results.txt"));

    QApplication app(argc, argv);
    QList<Carcass> carcasses;
    QString error;
    if (!readBadges(badgesFile, &carcasses, &error)) {
        std::cerr << "cf-station: " << qPrintable(error) << "\n";
        return 2;
    }
    QDir labels(QDir(o.outDir).filePath(QStringLiteral("labels")));
    if (labels.exists())
        for (const QString &f : labels.entryList({QStringLiteral("label-*")}, QDir::Files)) labels.remove(f);

    // The save's wait for its lock: from BEGIN to the statement that follows the lock.
    std::int64_t beginNs = 0, lockNs = 0;
    o.beforeConnect = [&](cf::Database &db) {
        db.setStatementHook([&](const QString &sql) {
            if (sql == QLatin1String("BEGIN")) beginNs = cf::tools::LabelSink::now();
            else if (beginNs && sql.startsWith(QLatin1String("SELECT ID_REGISTRO_ABATE FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE"))) {
                lockNs += cf::tools::LabelSink::now() - beginNs;
                beginNs = 0;
            }
        });
    };
    cf::tools::StationHarness h(o);
    h.dialogs.echo = false;
    if (!h.start(&error)) {
        std::cerr << "cf-station: " << qPrintable(error) << "\n";
        return 1;
    }
    const QString station = cf::GetNomeEstacao();
    h.openStation();
    auto *screen = qobject_cast<cf::TF_ClassificacaoFinalPesagem *>(cf::F_ClassificacaoFinalPesagem.data());
    if (!screen || !h.dialogs.shown.empty()) {
        std::cerr << "cf-station: the station screen of " << qPrintable(station) << " did not open cleanly\n";
        for (const auto &d : h.dialogs.shown) std::cerr << "  [" << qPrintable(d.kind) << "] " << qPrintable(d.text) << "\n";
        return 1;
    }
    cf::ClassificacaoFinal &logic = screen->logic();
    if (day.isValid() && logic.dataAbate() != day) {
        h.dialogs.inputAnswer = day.toString(QStringLiteral("dd/MM/yyyy"));
        pressKey(screen, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        h.dialogs.inputAnswer.reset();
        if (logic.dataAbate() != day) {
            std::cerr << "cf-station: the slaughter date stayed " << qPrintable(logic.dataAbate().toString(Qt::ISODate)) << "\n";
            return 1;
        }
    }
    // The operator saves with F9 after scanning the occurrences.
    if (screen->autoPrintChecked()) typeKeys(screen, QStringLiteral("XF4\r"));
    h.dialogs.shown.clear(); // the date prompt

    if (!readyFile.isEmpty()) {
        QFile r(readyFile);
        if (!r.open(QIODevice::WriteOnly)) {
            std::cerr << "cf-station: cannot write " << qPrintable(readyFile) << "\n";
            return 1;
        }
    }
    if (!goFile.isEmpty() && !waitFor([&] { return QFileInfo::exists(goFile); }, 120000)) {
        std::cerr << "cf-station: " << qPrintable(goFile) << " never appeared\n";
        return 1;
    }

    QFile results(resultsFile);
    if (!results.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::cerr << "cf-station: cannot write " << qPrintable(resultsFile) << "\n";
        return 1;
    }
    QTextStream out(&results);
    int saved = 0, refused = 0, refusedAtSave = 0, failed = 0, questions = 0;
    QStringList problems;
    QElapsedTimer total;
    total.start();
    int offered = 0;
    for (const Carcass &c : carcasses) {
        if (intervalMs > 0) {
            // The same instants on every run of the same station.
            static QRandomGenerator arrivals(quint32(qHash(qEnvironmentVariable("ClientName"))));
            const qint64 slot = qint64(offered) * intervalMs + (lockstep ? 0 : arrivals.bounded(intervalMs));
            waitFor([&] { return total.elapsed() >= slot; }, intervalMs * 2 + 60000);
        }
        ++offered;
        lockNs = 0;
        beginNs = 0;
        const std::size_t shown0 = h.dialogs.shown.size();
        auto since = [&](const QString &kind) {
            QStringList texts;
            for (std::size_t i = shown0; i < h.dialogs.shown.size(); ++i)
                if (h.dialogs.shown[i].kind == kind) texts << h.dialogs.shown[i].text;
            return texts;
        };
        auto unexpected = [&] {
            QStringList texts;
            for (std::size_t i = shown0; i < h.dialogs.shown.size(); ++i) {
                const auto &d = h.dialogs.shown[i];
                if (d.kind == QLatin1String("question") || (d.kind == QLatin1String("message") && d.text == kJaLido)) continue;
                texts << d.kind + QStringLiteral(": ") + QString(d.text).replace(u'\r', u' ').trimmed();
            }
            return texts;
        };
        const long labels0 = h.sink->labels.load();
        QString outcome, detail;

        // The reader sends the badge; the station loads the carcass (or says it was already read).
        const std::int64_t t0 = cf::tools::LabelSink::now();
        h.pty.write(cf::tools::frameBadge(c.badge.toStdString()));
        const bool read = waitFor(
            [&] {
                return (logic.registroEmEdicao() && logic.registro(QStringLiteral("CRACHA")).toString() == c.badge)
                    || h.dialogs.shown.size() > shown0 + since(QStringLiteral("question")).size();
            },
            o.timeoutMs);
        if (!read) {
            outcome = QStringLiteral("failed");
            detail = QStringLiteral("the station did not read the badge");
        } else if (!since(QStringLiteral("message")).isEmpty() && unexpected().isEmpty()) {
            outcome = QStringLiteral("refused");
            detail = QStringLiteral("at reading");
        } else if (!unexpected().isEmpty()) {
            outcome = QStringLiteral("failed");
        } else {
            // Occurrences by scanned codes, the badge field again, then F9.
            for (const auto &[side, code] : c.occurrences) {
                typeKeys(screen, QStringLiteral("XF12-") + side + u'\r');
                typeKeys(screen, QStringLiteral("XALT+F12-") + code + u'\r');
            }
            typeKeys(screen, QStringLiteral("XF3\r"));
            if (unexpected().isEmpty()) pressKey(screen, Qt::Key_F9);
            if (!unexpected().isEmpty()) {
                outcome = QStringLiteral("failed");
            } else if (!since(QStringLiteral("message")).isEmpty()) {
                outcome = QStringLiteral("refused");
                detail = QStringLiteral("at saving");
            } else if (waitFor([&] { return h.sink->labels.load() - labels0 >= o.labelsPerBadge; }, o.timeoutMs)) {
                outcome = QStringLiteral("saved");
            } else {
                outcome = QStringLiteral("failed");
                detail = QStringLiteral("%1 label(s)").arg(h.sink->labels.load() - labels0);
            }
        }
        questions += int(since(QStringLiteral("question")).size());
        if (outcome == QLatin1String("failed")) {
            ++failed;
            if (detail.isEmpty()) detail = unexpected().join(QStringLiteral(" | "));
            problems << c.badge + QStringLiteral(": ") + detail;
        } else if (outcome == QLatin1String("refused")) {
            ++refused;
            if (detail == QLatin1String("at saving")) ++refusedAtSave;
        } else {
            ++saved;
        }
        const double ms = outcome == QLatin1String("saved") ? double(h.sink->lastLabelNs.load() - t0) / 1e6 : 0.0;
        out << c.badge << '\t' << outcome << '\t' << detail << '\t' << QString::number(ms, 'f', 3) << '\t'
            << QString::number(double(lockNs) / 1e6, 'f', 3) << '\n';
        out.flush();
    }
    const double seconds = double(total.elapsed()) / 1000.0;
    // Labels still on their way from the FIFO.
    waitFor([&] { return h.sink->labels.load() >= long(saved) * o.labelsPerBadge; }, 2000);
    h.stop();

    long files = 0;
    for (QDirIterator it(h.labelsDir(), {QStringLiteral("label-*")}, QDir::Files); it.hasNext(); it.next()) ++files;
    std::cout << "Station " << qPrintable(station) << " summary\n"
              << "  badges       " << carcasses.size() << "\n"
              << "  saved        " << saved << "\n"
              << "  refused      " << refused << " (already read; " << refusedAtSave << " of them when saving)\n"
              << "  failed       " << failed << "\n"
              << "  questions    " << questions << " (answered Yes)\n"
              << "  label files  " << files << " in " << qPrintable(h.labelsDir()) << "\n"
              << "  elapsed      " << seconds << " s\n";
    for (const QString &p : problems) std::cout << "  failed: " << qPrintable(p) << "\n";
    return failed == 0 ? 0 : 1;
}
