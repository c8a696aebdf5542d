// A seeded random shift at the line: serial badges in and out of order, repeats and unknown badges,
// occurrence scans and manual-mode switches typed at scanner pace, questions and messages answered
// after random delays by Enter, a click or Esc, and the label printer failing and coming back. The
// store and the printer output are checked afterwards. CF_LINE_SEED replays a run, CF_LINE_CARCASSES
// sets its length.

#include "line_fixture.h"

#include <QComboBox>
#include <random>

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

    open();
    ASSERT_TRUE(form->pnlOcorrenciasQualidades->isVisible());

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
    bool printerDown = false;
    QTimer lineTick;
    lineTick.setSingleShot(true);
    std::function<void()> feed = [&] {
        if (sent >= offered.size()) return;
        // Keep the line a little ahead of the station, not a whole shift ahead.
        if (form->logic().filaEntrada().size() < 4) {
            // A scan is typed whole, as a scanner types it: only while no badge of the reader can
            // interrupt it (this loop types it key by key and would otherwise pause halfway).
            if (fromReader == size_t(sent) && form->logic().filaEntrada().empty() && !modal()) {
                if (chance(3)) scan(QStringLiteral("XALT+F12-") + (chance(50) ? QStringLiteral("HEMATOMA") : QStringLiteral("FRATURA")));
                if (chance(1)) scan(QStringLiteral("XF2"));
            }
            ASSERT_TRUE(reader.send(offered[sent++].toLatin1() + "\r\n"));
            if (!printerDown && chance(2)) {
                printerDown = true;
                printerOff();
            } else if (printerDown && chance(25)) {
                printerDown = false;
                printerOn();
            }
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
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT ID_CARCACA_PESAGEM FROM TORVA_PEC.REGISTRO_ABATE WHERE "
                                    "ID_CARCACA_PESAGEM IS NOT NULL GROUP BY ID_CARCACA_PESAGEM HAVING COUNT(*) > 1) X")),
              0);
    std::printf("line: %lld offered, %zu saved (%d with the label failure shown), %d refused\n", qlonglong(offered.size()),
                savedTakes.size(), failedLabels, refused);
    if (HasFailure()) std::printf("replay with CF_LINE_SEED=%u CF_LINE_CARCASSES=%d\n", seed, total);
}
