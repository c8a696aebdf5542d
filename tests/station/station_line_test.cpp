// A seeded random shift at the line: serial badges in and out of order, repeats and unknown badges,
// occurrence scans and manual-mode switches typed at scanner pace (some ended with CR LF), questions
// and messages answered after random delays by Enter, a click or Esc, the label printer failing and
// coming back (its FIFO unread, or removed and made again), the reader absent when the screen opens
// and plugged in later, slaughter date changes, and the screen closed and opened again. The store,
// the journal and the printer output are checked afterwards. CF_LINE_SEED replays a run,
// CF_LINE_CARCASSES sets its length.

#include "line_fixture.h"

#include "station/station_journal.h"

#include <QComboBox>
#include <QFileInfo>
#include <QInputDialog>
#include <random>
#include <set>

using namespace cf;
using namespace cf::test;

namespace {

constexpr int kBase = 150; // carcasses of the demo store

struct Take {
    QString badge;
    QStringList dialogs; // kind:text of each dialog shown while it was the carcass in hand
    bool doLeitor = true;
};

class StationLine : public LineFixture {
protected:
    void addCarcasses(int total)
    {
        // Lot 102: one complete weighing per carcass at the station's scale group.
        store.exec(QStringLiteral("INSERT INTO TORVA_PEC.LOTE_ABATE VALUES (102, 10, 'L-0102', 3, '2024-09-16 00:00:00')"));
        store.exec(QStringLiteral(
            "WITH RECURSIVE N(I) AS (SELECT %1 UNION ALL SELECT I + 1 FROM N WHERE I < %2) "
            "INSERT INTO TORVA_PEC.REGISTRO_ABATE (ID_REGISTRO_ABATE, ID_LOTE_ABATE, CODIGO_EMPRESA, DATA_ABATE, SEQUENCIA_ABATE, CRACHA, "
            "CLASSIFICADO, IMPRIMIU, PROCEDENCIA_FINAL, PROCEDENCIA_FINAL_B) "
            "SELECT I, 102, 1, '2024-09-16 00:00:00', I, SUBSTR(CAST(10000 + I AS VARCHAR(5)), 2, 4) || '20240916' || "
            "CASE WHEN I % 2 = 1 THEN 'A' ELSE 'B' END, 0, 0, 'SIF', 'SIF' FROM N")
                       .arg(kBase + 1)
                       .arg(total));
        store.exec(QStringLiteral(
            "WITH RECURSIVE N(I) AS (SELECT %1 UNION ALL SELECT I + 1 FROM N WHERE I < %2) "
            "INSERT INTO TORVA_PEC.CARCACA_PESAGEM (ID_CARCACA_PESAGEM, ID_LOTE_ABATE, NOME_TERMINAL, ID_ESPECIE_GADO, "
            "ID_TIPIFICACAO_GADO, ID_QUALIDADE_CARCACA, PESO1, PESO2, DATA_PESAGEM) "
            "SELECT 30000 + I, 102, 'BALANCA01', 1, 1, 1, 130.5, 128.25, '2024-09-16 00:00:00' FROM N")
                       .arg(kBase + 1)
                       .arg(total));
    }
};

} // namespace

TEST_F(StationLine, RandomShiftLosesNoCarcass)
{
    const unsigned seed = qEnvironmentVariableIsSet("CF_LINE_SEED") ? qEnvironmentVariable("CF_LINE_SEED").toUInt()
                                                                     : std::random_device{}();
    const int total = qEnvironmentVariableIsSet("CF_LINE_CARCASSES") ? qEnvironmentVariable("CF_LINE_CARCASSES").toInt() : 320;
    SCOPED_TRACE(QStringLiteral("replay with CF_LINE_SEED=%1 CF_LINE_CARCASSES=%2").arg(seed).arg(total).toStdString());
    std::printf("line seed %u, %d carcasses\n", seed, total);
    std::mt19937 rng(seed);
    auto chance = [&](int percent) { return int(rng() % 100) < percent; };

    if (total > kBase) addCarcasses(total);
    store.exec(QStringLiteral("UPDATE TORVA_PEC.PARAMETROS SET UTILIZA_APONTAMENTO_OCORRENCIA = 1 WHERE CODIGO_EMPRESA = 1"));

    // What is offered: mostly the next carcass; sometimes the one after it first, a repeat, an unknown badge.
    QStringList offered;
    for (int next = 1; next <= total;) {
        if (next < total && chance(8)) {
            offered << lineBadge(next + 1) << lineBadge(next);
            next += 2;
        } else {
            offered << lineBadge(next++);
        }
        if (chance(4)) offered << lineBadge(1 + int(rng() % quint32(next - 1)));
        if (chance(3)) offered << QString::number(9000 + int(rng() % 999)) + QStringLiteral("202409160");
    }
    // Never the same badge twice in a row: the field would not tell the two apart.
    for (int i = 1; i < offered.size(); ++i)
        if (offered[i] == offered[i - 1]) offered.removeAt(i--);

    // The reader is not there when the screen opens: the warning, the lamp red, retries.
    const QString link = dir.filePath(QStringLiteral("reader"));
    portMap().set(QStringLiteral("COM1"), {PortTarget::Kind::Device, link, {}});
    QStringList atStart;
    {
        QTimer answer;
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (QWidget *m = modal()) {
                atStart << textOf(m);
                press(Qt::Key_Return);
            }
        });
        answer.start();
        open();
    }
    ASSERT_EQ(atStart.size(), 1) << atStart.join(u'|').toStdString();
    EXPECT_TRUE(atStart[0].contains(QStringLiteral("não existe ou está indisponível"))) << atStart[0].toStdString();
    ASSERT_TRUE(form->pnlOcorrenciasQualidades->isVisible());
    EXPECT_TRUE(form->logic().ReconexaoLeitor().retrying());
    EXPECT_TRUE(form->ComLed1->styleSheet().contains(QLatin1String("#d00000")));
    form->logic().ReconexaoLeitor().setInterval(50);
    // Plugged in: opened by the retries, its badges handled from then on.
    ASSERT_TRUE(QFile::link(reader.slave(), link));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->logic().ComPortLeitor().connected(); }, 5000));
    EXPECT_TRUE(form->ComLed1->styleSheet().contains(QLatin1String("#00d000")));

    bool dataOutra = false; // the screen is on another slaughter date
    // Each input the station takes as a badge, from its own queue (typed codes too: the dialogs they
    // cause are theirs); the dialogs shown while it is in hand belong to it.
    std::vector<Take> takes;
    size_t fromReader = 0;
    QObject::connect(&form->logic(), &ClassificacaoFinal::crachaTomado, form.get(), [&](const QString &t, bool doLeitor) {
        EXPECT_EQ(form->EditCracha->text(), t) << "the badge taken is not the one shown";
        EXPECT_TRUE(doLeitor) << "a scanned command taken as a badge: " << t.toStdString();
        takes.push_back({t, {}, doLeitor});
        if (doLeitor) ++fromReader;
    });
    // The operator: answers each dialog after a random delay.
    QPointer<QWidget> seen;
    int pendingAnswers = 0;
    QElapsedTimer answeredAt;
    QTimer operatorTick;
    operatorTick.setInterval(5);
    QObject::connect(&operatorTick, &QTimer::timeout, [&] {
        QWidget *m = modal();
        if (!m) return;
        if (m == seen) {
            // Still open well after its answer (a key taken as the end of a scan): answer again.
            if (pendingAnswers == 0 && answeredAt.isValid() && answeredAt.elapsed() > 700) {
                answeredAt.start();
                press(qobject_cast<TF_Aviso *>(m) ? Qt::Key_Escape : Qt::Key_Return);
            }
            return;
        }
        seen = m;
        if (qEnvironmentVariableIsSet("CF_LINE_DEBUG")) std::fprintf(stderr, "dialog %s: %s\n", m->metaObject()->className(), qPrintable(textOf(m)));
        if (auto *d = qobject_cast<QInputDialog *>(m)) {
            // The slaughter date asked (Ctrl+Shift+D): another day, or back to the day.
            dataOutra = !dataOutra;
            d->setTextValue(dataOutra ? QStringLiteral("15/09/2024") : QStringLiteral("16/09/2024"));
            QTimer::singleShot(int(rng() % 60), d, [d] { d->accept(); });
            return;
        }
        QString kind = QStringLiteral("other");
        int how = int(rng() % 100);
        if (qobject_cast<TF_Aviso *>(m)) kind = how < 40 ? QStringLiteral("question-enter") : how < 80 ? QStringLiteral("question-click")
                                                                                                      : QStringLiteral("question-esc");
        else if (qobject_cast<TF_Mensagem7 *>(m)) kind = QStringLiteral("message");
        else if (qobject_cast<QMessageBox *>(m)) kind = QStringLiteral("error");
        else if (m->objectName() == QLatin1String("F_VerificaSenha")) kind = QStringLiteral("login");
        if (!takes.empty()) takes.back().dialogs << kind + u':' + textOf(m);
        else if (kind != QLatin1String("login")) ADD_FAILURE() << "dialog before any badge: " << textOf(m).toStdString();
        ++pendingAnswers;
        QTimer::singleShot(int(rng() % 120), [&, m = QPointer<QWidget>(m), kind] {
            --pendingAnswers;
            answeredAt.start();
            if (!m || modal() != m) return;
            if (kind == QLatin1String("question-click")) clickYes();
            else if (kind == QLatin1String("question-esc") || kind == QLatin1String("login")) press(Qt::Key_Escape);
            else press(Qt::Key_Return);
        });
    });
    operatorTick.start();

    // The line: badges from the reader, scans typed now and then, the printer going off and on.
    int sent = 0;
    bool printerDown = false, printerGone = false;
    int reopened = 0, dateChanges = 0, crlfScans = 0, printerRemoved = 0;
    auto lineFeed = [&] {
        QWidget *w = modal() ? (modal()->focusWidget() ? modal()->focusWidget() : modal())
                             : QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier); // Ctrl first, as X sends it
        QKeyEvent lf(QEvent::KeyPress, Qt::Key_J, Qt::ControlModifier, QStringLiteral("\n"));
        QApplication::sendEvent(w, &ctrl);
        QApplication::sendEvent(w, &lf);
    };
    // A scan ended with CR, or with CR LF as some scanners are set.
    auto scanEnded = [&](const QString &code) {
        if (chance(50)) {
            scan(code);
            return;
        }
        ++crlfScans;
        scan(code, false);
        QWidget *w = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        // The LF follows at once, into whatever the CR opened.
        QTimer::singleShot(5, form.get(), lineFeed);
        QTest::keyClick(w, Qt::Key_Return);
    };
    QTimer lineTick;
    lineTick.setSingleShot(true);
    // Between carcasses the line pauses for a scan typed whole (as a scanner types it: no badge of
    // the reader interrupts it), a slaughter date change (and back soon), or the screen closed and
    // opened again; the pause waits until every badge sent was taken and nothing is open.
    enum class Pausa { Nenhuma, Ocorrencia, Manual, Data, Reabre };
    Pausa pausa = Pausa::Nenhuma;
    auto parada = [&] {
        // No dialog at all, not even one being shown (a question paints itself before it is modal).
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != form.get() && w->isVisible() && qobject_cast<QDialog *>(w)) return false;
        return !modal() && pendingAnswers == 0 && !form->logic().registroEmEdicao() && form->logic().filaEntrada().empty()
               && fromReader == size_t(sent) && typing == 0;
    };
    std::function<void()> feed = [&] {
        if (sent >= offered.size()) return;
        if (pausa != Pausa::Nenhuma) {
            if (!parada()) {
                lineTick.start(10);
                return;
            }
            const Pausa agora = pausa;
            pausa = Pausa::Nenhuma;
            // The screen active again after the last dialog (a window manager does it; offscreen nothing
            // does), the keys to its focused control.
            form->activateWindow();
            (void)QTest::qWaitForWindowActive(form.get(), 2000);
            QWidget *w = form->focusWidget() ? form->focusWidget() : form.get();
            switch (agora) {
            case Pausa::Ocorrencia:
                scanEnded(QStringLiteral("XALT+F12-") + (chance(50) ? QStringLiteral("HEMATOMA") : QStringLiteral("FRATURA")));
                break;
            case Pausa::Manual: scanEnded(QStringLiteral("XF2")); break;
            case Pausa::Data:
                ++dateChanges;
                QTest::keyClick(w, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
                break;
            case Pausa::Reabre:
                ++reopened;
                form->close();
                form->show();
                form->activateWindow();
                (void)QTest::qWaitForWindowActive(form.get(), 2000);
                if (!form->logic().ComPortLeitor().connected()) ADD_FAILURE() << "the reader did not open again";
                break;
            case Pausa::Nenhuma: break;
            }
            lineTick.start(int(rng() % 40));
            return;
        }
        // Keep the line a little ahead of the station, not a whole shift ahead.
        if (form->logic().filaEntrada().size() < 4) {
            ASSERT_TRUE(reader.send(offered[sent++].toLatin1() + "\r\n"));
            if (!printerDown && chance(2)) {
                printerDown = true;
                printerOff();
                // Not only unread: sometimes the FIFO itself goes away.
                printerGone = chance(50);
                if (printerGone) {
                    ++printerRemoved;
                    QFile::remove(dir.filePath(QStringLiteral("lpt1.fifo")));
                }
            } else if (printerDown && chance(25)) {
                printerDown = false;
                if (printerGone) ::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("lpt1.fifo"))).constData(), 0600);
                printerGone = false;
                printerOn();
            }
            const int r = int(rng() % 1000);
            if (dataOutra) pausa = r < 300 ? Pausa::Data : Pausa::Nenhuma; // back to the day soon
            else if (r < 60) pausa = Pausa::Ocorrencia;
            else if (r < 70) pausa = Pausa::Manual;
            else if (r < 90) pausa = Pausa::Data;
            else if (r < 102) pausa = Pausa::Reabre;
        }
        lineTick.start(int(rng() % 40));
    };
    QObject::connect(&lineTick, &QTimer::timeout, [&] { feed(); });
    lineTick.start(0);

    const bool done = QTest::qWaitFor([&] {
        return sent >= offered.size() && form->logic().filaEntrada().empty() && !modal() && pendingAnswers == 0
               && !form->logic().registroEmEdicao() && fromReader >= size_t(offered.size());
    }, 150000);
    lineTick.stop();
    if (printerGone) ::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("lpt1.fifo"))).constData(), 0600);
    if (printerDown) printerOn();
    QTest::qWait(300);
    operatorTick.stop();
    ASSERT_TRUE(done) << "the line stopped: " << sent << " sent, " << fromReader << " taken, "
                      << form->logic().filaEntrada().size() << " waiting, record in edit " << form->logic().registroEmEdicao()
                      << ", last taken " << (takes.empty() ? std::string() : takes.back().badge.toStdString())
                      << ", next offered " << (fromReader < size_t(offered.size()) ? offered[int(fromReader)].toStdString() : std::string()) << (modal() ? ", dialog: " + textOf(modal()).toStdString() : "");

    // Every badge taken once, in the order offered.
    QStringList taken;
    for (const Take &t : takes)
        if (t.doLeitor) taken << t.badge;
    ASSERT_EQ(taken, offered);

    // Each take has one visible outcome.
    const auto labels = labelsBySequence();
    std::map<int, int> savedTakes;
    int refused = 0, failedLabels = 0;
    for (const Take &t : takes) {
        if (!t.doLeitor) continue;
        const bool unknownOrRead = !t.dialogs.filter(QStringLiteral("Crachá inexistente ou Já foi Lido")).isEmpty();
        const bool answeredNo = !t.dialogs.filter(QStringLiteral("question-esc:")).isEmpty();
        // The label failure is told: an error box, or the message that the labels stay pending.
        const bool errorShown = !t.dialogs.filter(QStringLiteral("error:")).isEmpty()
                                || !t.dialogs.filter(QStringLiteral("as etiquetas ficaram pendentes")).isEmpty();
        SCOPED_TRACE((t.badge + QStringLiteral(" | ") + t.dialogs.join(QStringLiteral(" | "))).toStdString());
        if (unknownOrRead || answeredNo) {
            ++refused;
            continue;
        }
        const int seq = t.badge.left(4).toInt();
        EXPECT_LT(seq, 9000) << "an unknown badge was not refused";
        EXPECT_TRUE(classified(seq)) << "taken without an outcome";
        ++savedTakes[seq];
        if (errorShown) ++failedLabels;
        else EXPECT_EQ(labels.count(seq) ? labels.at(seq) : 0, 3) << "saved without its labels and without a message";
    }
    // Nothing saved twice; the store agrees with what the operator saw.
    for (const auto &[seq, n] : savedTakes) EXPECT_EQ(n, 1) << "sequence " << seq << " saved " << n << " times";
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE WHERE CODIGO_EMPRESA = 1 AND CLASSIFICADO = 1")),
              int(savedTakes.size()));
    for (const auto &[seq, n] : labels) {
        EXPECT_EQ(n, 3) << "sequence " << seq;
        EXPECT_TRUE(savedTakes.count(seq)) << "labels of sequence " << seq << " that was never saved";
    }
    // No label of a side other than the carcass's own.
    {
        drain();
        static const QRegularExpression side(QStringLiteral("CARCACA (\\d+) - BANDA ([AB])"));
        for (auto it = side.globalMatch(QString::fromUtf8(out)); it.hasNext();) {
            const auto m = it.next();
            const int seq = m.captured(1).toInt();
            EXPECT_EQ(m.captured(2), QString(QChar(seq % 2 ? u'A' : u'B'))) << "sequence " << seq;
        }
    }
    // No file ever took the printer's place.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("lpt1.fifo"))).exists());
    // Every carcass marked printed has its labels printed or pending; F7 then prints what is owed.
    {
        StationJournal journal(StationJournal::pathFor(kStation), true);
        std::set<int> pending;
        for (const PendingCarcass &p : journal.pending()) {
            pending.insert(p.sequence.toInt());
            if (qEnvironmentVariableIsSet("CF_LINE_DEBUG"))
                std::fprintf(stderr, "pending %s side %s seq %s date %s reason %s\n", qPrintable(p.badge), qPrintable(p.side),
                             qPrintable(p.sequence.toString()), qPrintable(p.slaughterDate.toString(Qt::ISODate)), qPrintable(p.reason));
        }
        if (qEnvironmentVariableIsSet("CF_LINE_DEBUG")) std::fprintf(stderr, "date at the end %s\n", qPrintable(form->logic().dataAbate().toString(Qt::ISODate)));
        if (qEnvironmentVariableIsSet("CF_LINE_DEBUG"))
            for (const JournalEvent &e : journal.events(demoDay()))
                if (pending.count(e.sequence.toInt()) || e.kind == QLatin1String(journal_kind::Refused))
                    std::fprintf(stderr, "event %s %s %s side %s: %s\n", qPrintable(e.at.toString(Qt::ISODateWithMs)), qPrintable(e.kind), qPrintable(e.badge), qPrintable(e.side), qPrintable(e.detail));
        Query q(store.db(), QStringLiteral("SELECT SEQUENCIA_ABATE FROM TORVA_PEC.REGISTRO_ABATE WHERE CODIGO_EMPRESA = 1 AND IMPRIMIU = 1"));
        q.open();
        for (; !q.eof(); q.next()) {
            const int seq = int(q.field(0).asInteger());
            EXPECT_TRUE((labels.count(seq) && labels.at(seq) == 3) || pending.count(seq)) << "sequence " << seq << " marked printed";
        }
        form->activateWindow();
        (void)QTest::qWaitForWindowActive(form.get(), 2000);
        // F7 with the printer on prints everything owed: any dialog it shows is a failure (and is closed).
        QStringList shown;
        QTimer closer;
        closer.setInterval(20);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget *m = modal()) {
                shown << textOf(m);
                press(Qt::Key_Return);
            }
        });
        closer.start();
        form->ImprimePendentesClick(QStringLiteral("F7"));
        closer.stop();
        EXPECT_TRUE(shown.isEmpty()) << "F7: " << shown.join(u'|').toStdString();
        EXPECT_EQ(form->logic().etiquetasPendentes(), 0);
        const auto after = labelsBySequence();
        for (const auto &[seq, n] : savedTakes) EXPECT_EQ(after.count(seq) ? after.at(seq) : 0, 3) << "sequence " << seq << " after F7";
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT ID_CARCACA_PESAGEM FROM TORVA_PEC.REGISTRO_ABATE WHERE "
                                    "ID_CARCACA_PESAGEM IS NOT NULL GROUP BY ID_CARCACA_PESAGEM HAVING COUNT(*) > 1) X")),
              0);
    std::printf("line: %lld offered, %zu saved (%d with the label failure shown), %d refused; %d scans ended CR LF, "
                "printer removed %d times, %d date changes, screen reopened %d times\n",
                qlonglong(offered.size()), savedTakes.size(), failedLabels, refused, crlfScans, printerRemoved, dateChanges,
                reopened);
    if (HasFailure()) std::printf("replay with CF_LINE_SEED=%u CF_LINE_CARCASSES=%d\n", seed, total);
}
