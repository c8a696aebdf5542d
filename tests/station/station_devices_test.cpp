// Device faults at the station: the serial reader unplugged and plugged back (real
// pseudo-terminals behind a stable link), label printers that fail or block (a full device,
// FIFOs whose reader goes away, never reads or is not there), and keyboard-wedge badges typed
// right after a failure.

#include "db/statement_faults.h"
#include "labels/printer_output.h"
#include "station_fixture.h"
#include "support/pty_reader.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace cf;
using namespace cf::test;

namespace {

const QString kEnvio = QStringLiteral("Problemas ao enviar dados para a impressora !");
const QString kAbertura = QStringLiteral("Problemas ao abrir a porta LPT1 da impressora !");

using Reader = cf::test::PtyReader;

class StationDevices : public StationFixture {
protected:
    void TearDown() override
    {
        StationFixture::TearDown();
        labelOutputSettings() = m_savedOutput;
    }

    void addOccurrence(const QString &banda, const QString &codigo)
    {
        form->cmbBanda->setCurrentText(banda);
        form->cmbOcorrencia->setCurrentIndex(form->cmbOcorrencia->findText(codigo));
        form->btnAdicionarOcorrencia->click();
    }
    int count(const QString &sql) { return store.scalar(sql).toInt(); }
    int ocorrencias(int id)
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE_OCORRENCIA WHERE ID_REGISTRO_ABATE = %1").arg(id));
    }
    // Classified, paired with a weighing and stamped.
    bool salvo(int id)
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = %1 AND CLASSIFICADO = 1 "
                                    "AND IMPRIMIU = 1 AND ID_CARCACA_PESAGEM IS NOT NULL AND DATA_CLASSIFICACAO IS NOT NULL")
                         .arg(id))
            == 1;
    }
    void printerAt(const QString &path) { portMap().set(QStringLiteral("LPT1"), {PortTarget::Kind::Device, path, {}}); }
    void printerBack() { printerAt(printerFile(QStringLiteral("LPT1"))); }
    QString fifo()
    {
        const QString path = printers.filePath(QStringLiteral("lpt1.fifo"));
        if (!QFileInfo::exists(path)) {
            EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        return path;
    }
    // Labels far larger than a pipe holds, so a printer that stops reading is met in the middle of one.
    void bigLabels()
    {
        Query q(store.db(), QStringLiteral("UPDATE TORVA_VEN.LAYOUT_EXP SET LAYOUT_ETIQUETA = :F || LAYOUT_ETIQUETA, "
                                           "LAYOUT_ETIQUETA_300DPI = :F || LAYOUT_ETIQUETA_300DPI, "
                                           "LAYOUT_ETIQUETA_600DPI = :F || LAYOUT_ETIQUETA_600DPI WHERE ID_LAYOUT_EXP = 1"));
        q.setString(QStringLiteral("F"), QStringLiteral("^XA^FX") + QString(256 * 1024, u'x') + QStringLiteral("^FS^XZ\n"));
        q.exec();
    }

    LabelOutputSettings m_savedOutput = labelOutputSettings();
};

} // namespace

TEST_F(StationDevices, UnpluggedSerialReaderIsShownAndReopenedWhenBack)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("reader"));
    portMap().set(QStringLiteral("COM1"), {PortTarget::Kind::Device, link, {}});
    auto plug = [&](Reader &r) {
        QFile::remove(link);
        ASSERT_TRUE(r.ok());
        ASSERT_TRUE(QFile::link(r.slave(), link));
    };
    auto reader = std::make_unique<Reader>();
    plug(*reader);
    store.exec(QStringLiteral("UPDATE TORVA_PCP.PARAMETRO_BALANCA SET TIPO_LEITOR = 'S', PORTA_LEITOR = 'COM1', "
                              "STRING_INICIO_LEITOR = NULL, STRING_FIM_LEITOR = '#' WHERE ID_PARAMETRO_BALANCA = 1"));
    auto &f = open();
    ASSERT_TRUE(logic().ComPortLeitor().connected());
    logic().ReconexaoLeitor().setInterval(50);
    f.EditCracha->setFocus();
    ASSERT_TRUE(reader->send(badge(1, u'A').toLatin1() + "\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return salvo(1); }, 5000));
    printed(QStringLiteral("LPT1"));

    // Half a badge, then the cable is pulled: no dialog, the lamp and the badge field say so.
    ASSERT_TRUE(reader->send(badge(2, u'B').left(6).toLatin1()));
    QTest::qWait(20);
    QFile::remove(link); // the stable name goes with the device, as udev does
    reader->unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logic().ComPortLeitor().connected(); }, 5000));
    EXPECT_TRUE(f.ComLed1->toolTip().startsWith(QStringLiteral("Leitor desconectado. Reconectando...")))
        << f.ComLed1->toolTip().toStdString();
    EXPECT_EQ(f.EditCracha->placeholderText(), QStringLiteral("Leitor desconectado. Reconectando..."));
    EXPECT_TRUE(logic().ReconexaoLeitor().retrying());
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QTest::qWait(200); // retries meet no device
    EXPECT_FALSE(logic().ComPortLeitor().connected());

    // Plugged back (a new pseudo-terminal behind the same link): reopened, and the next badge is saved.
    reader = std::make_unique<Reader>();
    plug(*reader);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logic().ComPortLeitor().connected(); }, 5000));
    EXPECT_EQ(f.ComLed1->toolTip(), QStringLiteral("Leitor Ativado"));
    EXPECT_TRUE(f.EditCracha->placeholderText().isEmpty());
    EXPECT_FALSE(logic().ReconexaoLeitor().retrying());
    ASSERT_TRUE(reader->send(badge(2, u'B').toLatin1() + "\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return salvo(2); }, 5000));
    EXPECT_EQ(logic().vCracha, badge(2, u'B') + QStringLiteral("/2")); // the half badge from before is gone
    EXPECT_TRUE(printed(QStringLiteral("LPT1")).contains("^XA"));
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'|').toStdString();

    // Closing the screen while the reader is away ends the retries.
    reader->unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logic().ReconexaoLeitor().retrying(); }, 5000));
    f.close();
    EXPECT_FALSE(logic().ReconexaoLeitor().retrying());
    EXPECT_EQ(f.ComLed1->toolTip(), QStringLiteral("Leitor Desativado"));
    EXPECT_TRUE(f.EditCracha->placeholderText().isEmpty());
}

// A printer that fails or blocks while a carcass's labels go out: the carcass stays saved with its
// occurrences, the operator sees the label engine's message, the screen is ready for the next badge
// at once and the label can be printed again once the printer is back.
// Noise from the reader past a packet's limit (no CR LF in 5,000 bytes) is dropped with a trace in the
// error log and the recent events; the badge that follows it is classified.
TEST_F(StationDevices, ReaderNoiseOverThePacketLimitLeavesATraceAndTheNextBadgeIsRead)
{
    Reader reader;
    ASSERT_TRUE(reader.ok());
    portMap().set(QStringLiteral("COM1"), {PortTarget::Kind::Device, reader.slave(), {}});
    store.exec(QStringLiteral("UPDATE TORVA_PCP.PARAMETRO_BALANCA SET TIPO_LEITOR = 'S', PORTA_LEITOR = 'COM1', "
                              "STRING_INICIO_LEITOR = NULL, STRING_FIM_LEITOR = NULL WHERE ID_PARAMETRO_BALANCA = 1"));
    open();
    ASSERT_TRUE(logic().ComPortLeitor().connected());
    ASSERT_TRUE(reader.send(QByteArray(5000, 'Z') + "\r\n" + badge(1, u'A').toLatin1() + "\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return salvo(1); }, 5000));
    bool traced = false;
    for (const JournalEvent &e : logic().eventosRecentes(10))
        if (e.kind == QLatin1String(journal_kind::ReaderOverflow) && e.detail.contains(QStringLiteral("ZZZZ"))) traced = true;
    EXPECT_TRUE(traced);
}

TEST_F(StationDevices, PrinterFaultsLeaveTheCarcassSavedAndTheStationReady)
{
    labelOutputSettings().writeTimeoutMs = 300;
    bigLabels();
    struct Case {
        const char *name;
        QString message;
        std::function<void()> fault;  // points LPT1 at the faulty printer
        std::function<void()> after;  // once the badge has been handled
    };
    int leitor = -1;
    std::thread leitura;
    const Case cases[] = {
        {"device full", kEnvio, [&] { printerAt(QStringLiteral("/dev/full")); }, {}},
        {"printer switched off (nobody reads the FIFO)", kAbertura, [&] { printerAt(fifo()); }, {}},
        {"printer goes away in the middle of a label", kEnvio,
         [&] {
             printerAt(fifo());
             leitor = ::open(QFile::encodeName(fifo()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             ASSERT_GE(leitor, 0);
             leitura = std::thread([fd = leitor] {
                 char buf[1024];
                 size_t got = 0;
                 while (got < 4096) {
                     pollfd p{fd, POLLIN, 0};
                     if (::poll(&p, 1, 10000) <= 0) break;
                     const ssize_t n = ::read(fd, buf, sizeof buf);
                     if (n > 0) got += size_t(n);
                     else if (n == 0 || errno != EAGAIN) break;
                 }
                 ::close(fd);
             });
         },
         [&] {
             if (leitura.joinable()) leitura.join();
         }},
        {"printer that never reads", kEnvio,
         [&] {
             printerAt(fifo());
             leitor = ::open(QFile::encodeName(fifo()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             ASSERT_GE(leitor, 0);
         },
         [&] { ::close(leitor); }},
    };

    auto &f = open();
    ASSERT_TRUE(f.pnlOcorrenciasQualidades->isVisible());
    int n = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int id = n++;
        addOccurrence(QStringLiteral("A"), QStringLiteral("HEMATOMA"));
        addOccurrence(QStringLiteral("B"), QStringLiteral("FRATURA"));
        dialogs.clear();
        c.fault();
        typeBadge(badge(id, id % 2 ? u'A' : u'B'));
        if (c.after) c.after();

        // The message says the carcass was saved and its labels wait in the journal.
        const QString shown = c.message + QStringLiteral("\rA carcaça foi gravada; as etiquetas ficaram pendentes (F7 / XALTP).");
        EXPECT_EQ(dialogs.texts(), QStringList{shown});
        EXPECT_EQ(dialogs.texts(QStringLiteral("exception")), QStringList{shown});
        EXPECT_EQ(logic().etiquetasPendentes(), 1);
        EXPECT_TRUE(salvo(id));
        EXPECT_EQ(ocorrencias(id), 2);
        EXPECT_FALSE(store.db().inTransaction());
        EXPECT_FALSE(logic().registroEmEdicao());
        EXPECT_TRUE(logic().ocorrencias().empty());
        EXPECT_TRUE(f.EditCracha->text().isEmpty());

        // The printer back: the label again, and the next badge typed at once goes through.
        printerBack();
        printed(QStringLiteral("LPT1"));
        dialogs.clear();
        f.b_UltimaEtiqueta->click();
        EXPECT_TRUE(printed(QStringLiteral("LPT1")).contains(QStringLiteral("CARCACA %1 -").arg(id).toLatin1()));
        EXPECT_EQ(logic().etiquetasPendentes(), 0); // "Última Etiqueta" cleared it
        const int next = n++;
        typeBadge(badge(next, next % 2 ? u'A' : u'B'));
        EXPECT_TRUE(salvo(next));
        EXPECT_TRUE(printed(QStringLiteral("LPT1")).contains(QStringLiteral("CARCACA %1 -").arg(next).toLatin1()));
        EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'|').toStdString();
    }
}

// A keyboard-wedge code must arrive whole within 620 ms of its own first key. The clearing window
// of a badge that failed is closed with it, so it can neither cut the next badge nor leave the
// failed badge's text in front of it.
TEST_F(StationDevices, WedgeBadgeTypedRightAfterAFailureArrivesWhole)
{
    struct Case {
        const char *name;
        std::function<void(int id)> fail;
    };
    const Case cases[] = {
        {"unknown badge", [&](int) { typeBadge(QStringLiteral("999920240916A")); }},
        {"database failure while the badge is read",
         [&](int id) {
             StatementFaults faults(store.db());
             faults.failAt(1);
             typeBadge(badge(id, id % 2 ? u'A' : u'B'));
         }},
        {"label printer failure",
         [&](int id) {
             printerAt(QStringLiteral("/dev/full"));
             typeBadge(badge(id, id % 2 ? u'A' : u'B'));
             printerBack();
         }},
    };
    open();
    int n = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        c.fail(n);
        EXPECT_FALSE(dialogs.shown.empty());
        if (salvo(n)) ++n;
        // Within the failed badge's window, a badge typed as a reader types it (well within its own 620 ms).
        QTest::qWait(ClassificacaoFinal::kTimerLeitorUsbMs - 100);
        dialogs.clear();
        typeBadge(badge(n, n % 2 ? u'A' : u'B'), 10);
        EXPECT_TRUE(salvo(n)) << dialogs.texts().join(u'|').toStdString();
        EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'|').toStdString();
        ++n;
    }
}

// An operator who takes longer than the clearing window to answer a question about a wedge badge
// (the question's own event loop runs meanwhile, as a modal dialog's does).
class SlowOperator : public ScriptedDialogs {
public:
    int question(const QString &text) override
    {
        QTest::qWait(ClassificacaoFinal::kTimerLeitorUsbMs + 200);
        return ScriptedDialogs::question(text);
    }
};

TEST_F(StationDevices, WedgeBadgeIsKeptWhileTheOperatorAnswersTheSequenceQuestion)
{
    SlowOperator slow;
    form = std::make_unique<TF_ClassificacaoFinalPesagem>(store.db(), slow);
    form->show();
    form->activateWindow();
    (void)QTest::qWaitForWindowActive(form.get(), 2000);
    // Carcass 3 before 1 and 2: the sequence question, answered Yes after a while.
    typeBadge(badge(3, u'A'));
    EXPECT_EQ(slow.texts(QStringLiteral("question")).size(), 1);
    EXPECT_TRUE(salvo(3)) << slow.texts().join(u'|').toStdString();
    EXPECT_EQ(logic().vCracha, badge(3, u'A') + QStringLiteral("/3"));
    const QByteArray out = printed(QStringLiteral("LPT1"));
    EXPECT_TRUE(out.contains(badge(3, u'A').toLatin1())) << out.left(200).toStdString();
    EXPECT_TRUE(form->EditCracha->text().isEmpty());
    form->close();
    form.reset(); // before the dialogs it talks to
}
