// What the operator sees of each carcass on the real screen: the last carcass panel, the recent
// events, the classified list's marks, and the labels owed when the printer fails (kept in the
// station journal across a closed screen and a killed process, printed with F7 or XALTP).

#include "station_fixture.h"

#include "db/role_set_up.h"
#include "labels/printer_output.h"
#include "station/classified_list_gui.h"
#include "station/last_carcass_panel_gui.h"
#include "support/screenshot.h"

#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMutex>
#include <QProcess>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QToolButton>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cf;
using namespace cf::test;

namespace {

const QString kPendentesAviso = QStringLiteral("\rA carcaça foi gravada; as etiquetas ficaram pendentes (F7 / XALTP).");

// A label printer behind a FIFO: a reader that keeps its end open and collects what arrives.
// Without its reader the port cannot be opened, as with a printer switched off or unplugged.
class FifoPrinter {
public:
    explicit FifoPrinter(const QString &path) : m_path(path) {}
    ~FifoPrinter() { stop(); }
    bool start()
    {
        ::unlink(QFile::encodeName(m_path).constData());
        if (::mkfifo(QFile::encodeName(m_path).constData(), 0600) != 0) return false;
        // Read and write: the end stays open between jobs, so each job's open finds a reader.
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) return false;
        m_run = true;
        m_thread = std::thread([this] {
            char buf[4096];
            while (m_run) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                const ssize_t n = ::read(m_fd, buf, sizeof buf);
                if (n > 0) {
                    QMutexLocker lock(&m_mutex);
                    m_data.append(buf, n);
                }
            }
        });
        return true;
    }
    void stop()
    {
        m_run = false;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    // The printer taken away: nobody reads the FIFO any more, so a job cannot even open the port.
    void remove() { stop(); }
    QByteArray data()
    {
        QMutexLocker lock(&m_mutex);
        return m_data;
    }

private:
    QString m_path;
    int m_fd = -1;
    std::atomic<bool> m_run{false};
    std::thread m_thread;
    QMutex m_mutex;
    QByteArray m_data;
};

// Slaughter sequences of the text labels in a printer's output, one per label.
QList<int> sequences(const QByteArray &out)
{
    QList<int> s;
    for (const QByteArray &line : out.split('\n')) {
        const int at = line.indexOf("SEQ: ");
        if (at >= 0) s << line.mid(at + 5, 4).toInt();
    }
    return s;
}

class StationJournalScreen : public StationFixture {
protected:
    void SetUp() override
    {
        StationFixture::SetUp();
        // The text layout: one label per part, three per carcass.
        store.exec(QStringLiteral("UPDATE TORVA_PEC.PARAMETROS SET LAYOUT_ETIQUETA_CLASSIFICACAO = 2 WHERE CODIGO_EMPRESA = 1"));
    }
    void printerAt(const QString &path) { portMap().set(QStringLiteral("LPT1"), {PortTarget::Kind::Device, path, {}}); }
    QString fifoPath() const { return printers.filePath(QStringLiteral("lpt1.fifo")); }
    QStringList events() const
    {
        QStringList out;
        for (int i = 0; i < form->pnlEventos->lstEventos->count(); ++i) out << form->pnlEventos->lstEventos->item(i)->text();
        return out;
    }
    void scan(const QString &code)
    {
        QWidget *w = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        QTest::keyClicks(w, code);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(), Qt::Key_Return);
    }
    int pendentes() { return logic().etiquetasPendentes(); }
    QString pendentesText() const { return form->pnlEventos->lblPendentes->isVisible() ? form->pnlEventos->lblPendentes->text() : QString(); }
    // Five carcasses saved while the printer is away, then it is back.
    void fiveWithoutPrinter(FifoPrinter &printer, int first)
    {
        printer.remove();
        for (int n = first; n < first + 5; ++n) typeBadge(badge(n, n % 2 ? u'A' : u'B'));
        for (int n = first; n < first + 5; ++n) EXPECT_EQ(registro(n, QStringLiteral("CLASSIFICADO")).toInt(), 1) << n;
        EXPECT_EQ(pendentes(), 5);
        EXPECT_EQ(pendentesText(), QStringLiteral("Etiquetas pendentes: 5"));
        const QStringList errors = dialogs.texts(QStringLiteral("exception"));
        ASSERT_EQ(errors.size(), 5);
        for (const QString &e : errors) EXPECT_TRUE(e.endsWith(kPendentesAviso)) << e.toStdString();
        ASSERT_TRUE(printer.start());
    }
    QList<int> expected(int first) const
    {
        QList<int> s;
        for (int n = first; n < first + 5; ++n) s << n << n << n;
        return s;
    }
};

} // namespace

TEST_F(StationJournalScreen, PanelEventsAndListAfterACarcass)
{
    markPrintedUpTo(9);
    auto &f = open();
    EXPECT_TRUE(events().isEmpty());
    EXPECT_FALSE(f.pnlEventos->lblPendentes->isVisible());

    typeBadge(badge(10, u'B'));
    ASSERT_EQ(registro(10, QStringLiteral("CLASSIFICADO")).toInt(), 1);
    const QString b10 = badge(10, u'B');
    EXPECT_EQ(f.pnlUltimaCarcaca->lblCracha->text(), b10 + QStringLiteral("   Banda B"));
    EXPECT_TRUE(f.pnlUltimaCarcaca->lblDados->text().startsWith(QStringLiteral("Seq. 10 · Lote "))) << f.pnlUltimaCarcaca->lblDados->text().toStdString();
    EXPECT_TRUE(f.pnlUltimaCarcaca->lblPesagem->text().startsWith(QStringLiteral("Pesagem %1 ·").arg(registro(10, QStringLiteral("ID_CARCACA_PESAGEM")).toInt())))
        << f.pnlUltimaCarcaca->lblPesagem->text().toStdString();
    const QString etiquetas = f.pnlUltimaCarcaca->lblEtiquetas->text();
    EXPECT_TRUE(etiquetas.startsWith(QStringLiteral("3 etiquetas · LPT1 · "))) << etiquetas.toStdString();
    EXPECT_EQ(f.pnlUltimaCarcaca->lblEtiquetas->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    saveScreenshot(&f, QStringLiteral("station_after_carcass"));

    // Refused badge, a sequence answered No, one accepted out of order: each leaves a line, newest first.
    typeBadge(QStringLiteral("999920240916A"));
    dialogs.questionAnswers = {RespostaNao, RespostaSim};
    typeBadge(badge(13, u'A'));
    typeBadge(badge(14, u'B'));
    EXPECT_EQ(registro(13, QStringLiteral("CLASSIFICADO")).toInt(), 0);
    EXPECT_EQ(registro(14, QStringLiteral("CLASSIFICADO")).toInt(), 1);
    const QStringList lines = events();
    ASSERT_GE(lines.size(), 5) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[0].contains(badge(14, u'B') + QStringLiteral("  classificada · 3 etiquetas · LPT1"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(badge(14, u'B') + QStringLiteral("  sequência 14 fora de ordem aceita"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(badge(13, u'A') + QStringLiteral("  sequência 13 · respondido Não"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].contains(QStringLiteral("999920240916A  recusado · Crachá inexistente ou Já foi Lido !"))) << lines[3].toStdString();
    EXPECT_TRUE(lines[4].contains(b10 + QStringLiteral("  classificada"))) << lines[4].toStdString();
    // The journal keeps the session user for the accepted sequence.
    const auto recent = logic().journal()->recent(2);
    EXPECT_EQ(recent[1].kind, QStringLiteral("sequence_accepted"));
    EXPECT_EQ(recent[1].user, QStringLiteral("TORVA"));

    // The list: every column in the panel without scrolling sideways, the side and the labels mark.
    QTableView *g = f.DBGrid1;
    QTRY_VERIFY(g->isVisible());
    EXPECT_FALSE(g->horizontalScrollBar()->isVisible());
    const auto *model = g->model();
    ASSERT_EQ(model->columnCount(), 6);
    int row10 = -1;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, ClassifiedListModel::ColumnSequence).data().toString() == QStringLiteral("10")) row10 = r;
    ASSERT_GE(row10, 0);
    EXPECT_EQ(model->index(row10, ClassifiedListModel::ColumnSide).data().toString(), QStringLiteral("B"));
    EXPECT_EQ(model->index(row10, ClassifiedListModel::ColumnLabels).data().toString(), QStringLiteral("✓"));
    EXPECT_EQ(g->horizontalHeader()->visualIndex(ClassifiedListModel::ColumnSide), ClassifiedListModel::ColumnLot + 1);
    for (int c = 0; c < model->columnCount(); ++c) {
        const int needed = g->fontMetrics().horizontalAdvance(model->index(0, c).data().toString());
        EXPECT_GE(g->columnWidth(c), needed) << c;
        EXPECT_GE(g->font().pixelSize(), 20);
    }
}

TEST_F(StationJournalScreen, ManualEntryRecordsTheEmployeeWhoLoggedIn)
{
    markPrintedUpTo(9);
    dialogs.loginAnswers = {QStringLiteral("OPERADOR")};
    auto &f = open();
    QTest::keyClick(f.EditCracha, Qt::Key_F2);
    ASSERT_TRUE(f.CheckBoxManual->isChecked());
    typeBadge(badge(10, u'B'));
    const auto recent = logic().journal()->recent(3);
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[1].kind, QStringLiteral("manual_entry"));
    EXPECT_EQ(recent[1].user, QStringLiteral("OPERADOR"));
    EXPECT_EQ(recent[1].badge, badge(10, u'B'));
    EXPECT_EQ(recent[0].kind, QStringLiteral("classified"));
}

TEST_F(StationJournalScreen, PendingLabelsPrintedWithF7InOrderAndAcrossAClosedScreen)
{
    markPrintedUpTo(9);
    FifoPrinter printer(fifoPath());
    ASSERT_TRUE(printer.start());
    printerAt(fifoPath());
    auto &f = open();

    fiveWithoutPrinter(printer, 10);
    EXPECT_EQ(f.pnlUltimaCarcaca->lblEtiquetas->text(), QStringLiteral("SEM ETIQUETA"));
    EXPECT_TRUE(f.pnlUltimaCarcaca->lblMotivo->toolTip().contains(QStringLiteral("LPT1"))) << f.pnlUltimaCarcaca->lblMotivo->toolTip().toStdString();
    EXPECT_EQ(f.pnlUltimaCarcaca->lblEtiquetas->palette().color(QPalette::WindowText), QColor(200, 0, 0));
    const auto *model = f.DBGrid1->model();
    EXPECT_EQ(model->index(0, ClassifiedListModel::ColumnLabels).data().toString(), QStringLiteral("✗"));
    EXPECT_TRUE(events().first().contains(QStringLiteral("SEM ETIQUETA"))) << events().first().toStdString();
    saveScreenshot(&f, QStringLiteral("station_pending_labels"));

    dialogs.clear();
    QTest::keyClick(f.EditCracha, Qt::Key_F7);
    QTRY_COMPARE_WITH_TIMEOUT(sequences(printer.data()), expected(10), 10000);
    EXPECT_EQ(pendentes(), 0);
    EXPECT_TRUE(pendentesText().isEmpty());
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(model->index(0, ClassifiedListModel::ColumnLabels).data().toString(), QStringLiteral("✓"));
    EXPECT_TRUE(f.pnlUltimaCarcaca->lblEtiquetas->text().startsWith(QStringLiteral("3 etiquetas · LPT1")));
    EXPECT_TRUE(f.pnlUltimaCarcaca->lblMotivo->isHidden());
    EXPECT_TRUE(events().first().contains(QStringLiteral("etiquetas impressas · F7 · 3 etiquetas · LPT1"))) << events().first().toStdString();

    // Again, with the screen closed and opened again in between; the scanned command this time.
    dialogs.clear();
    fiveWithoutPrinter(printer, 15);
    f.close();
    form.reset();
    auto &g = open();
    EXPECT_EQ(pendentes(), 5);
    EXPECT_EQ(pendentesText(), QStringLiteral("Etiquetas pendentes: 5"));
    const qsizetype before = printer.data().size();
    scan(QStringLiteral("XALTP"));
    QTRY_COMPARE_WITH_TIMEOUT(sequences(printer.data().mid(before)), expected(15), 10000);
    EXPECT_EQ(pendentes(), 0);
    EXPECT_TRUE(g.EditCracha->hasFocus());
}

TEST_F(StationJournalScreen, FailedRetryKeepsTheRestInOrderAndLastLabelClearsItsCarcass)
{
    markPrintedUpTo(9);
    FifoPrinter printer(fifoPath());
    ASSERT_TRUE(printer.start());
    printerAt(fifoPath());
    auto &f = open();
    fiveWithoutPrinter(printer, 10);
    printer.remove();

    // Still no printer: nothing leaves the journal; the first one says why, the message the count.
    dialogs.clear();
    QTest::keyClick(f.EditCracha, Qt::Key_F7);
    EXPECT_EQ(pendentes(), 5);
    ASSERT_EQ(dialogs.texts(QStringLiteral("exception")).size(), 1);
    EXPECT_TRUE(dialogs.texts(QStringLiteral("exception"))[0].endsWith(QStringLiteral("Etiquetas pendentes: 5")));
    const auto pend = logic().journal()->pending();
    EXPECT_TRUE(pend[0].reason.contains(QStringLiteral("LPT1"))) << pend[0].reason.toStdString();
    EXPECT_EQ(pend[1].reason, pend[2].reason); // not tried: still the reason of their own save
    EXPECT_EQ(pend[0].badge, badge(10, u'B'));
    EXPECT_EQ(pend[4].badge, badge(14, u'B'));

    // "Última Etiqueta" of the last carcass prints it and clears it alone.
    ASSERT_TRUE(printer.start());
    f.b_UltimaEtiqueta->click();
    QTRY_COMPARE_WITH_TIMEOUT(sequences(printer.data()), (QList<int>{14, 14, 14}), 10000);
    EXPECT_EQ(pendentes(), 4);
    EXPECT_EQ(logic().journal()->pending().back().badge, badge(13, u'A'));
    EXPECT_EQ(logic().journal()->recent(1)[0].kind, QStringLiteral("labels_printed_later"));
}

TEST_F(StationJournalScreen, MissingLayoutKeepsTheCarcassPendingWithTheReason)
{
    markPrintedUpTo(9);
    store.exec(QStringLiteral("UPDATE TORVA_PEC.PARAMETROS SET LAYOUT_ETIQUETA_CLASSIFICACAO = 3 WHERE CODIGO_EMPRESA = 1"));
    auto &f = open();
    typeBadge(badge(10, u'B'));
    EXPECT_EQ(dialogs.texts(QStringLiteral("warning")).size(), 1);
    ASSERT_EQ(pendentes(), 1);
    EXPECT_EQ(logic().journal()->pending()[0].reason, QStringLiteral("Layout de etiqueta inativo"));
    EXPECT_EQ(f.pnlUltimaCarcaca->lblEtiquetas->text(), QStringLiteral("SEM ETIQUETA"));
    EXPECT_EQ(f.pnlUltimaCarcaca->lblMotivo->text(), QStringLiteral("Layout de etiqueta inativo"));
}

TEST_F(StationJournalScreen, SlaughterDateOtherThanTheServersDayStandsOut)
{
    auto &f = open();
    const QString normal = f.cxDateEditDataAbate->styleSheet();
    EXPECT_FALSE(normal.contains(QStringLiteral("#d00000")));
    dialogs.inputAnswers = {QStringLiteral("15/09/2024")};
    QTest::keyClick(f.EditCracha, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.cxDateEditDataAbate->date(), QDate(2024, 9, 15));
    EXPECT_TRUE(f.cxDateEditDataAbate->styleSheet().contains(QStringLiteral("#d00000")));
    dialogs.inputAnswers = {QStringLiteral("16/09/2024")};
    QTest::keyClick(f.EditCracha, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.cxDateEditDataAbate->styleSheet(), normal);
    // No serial reader open: the lamp is grey, not a dark green.
    EXPECT_TRUE(f.ComLed1->styleSheet().contains(QStringLiteral("#9a9a9a"))) << f.ComLed1->styleSheet().toStdString();
}

// The process is killed after the journal was written and before the labels reached the printer:
// the next start of the station finds the carcass pending and prints it.
TEST_F(StationJournalScreen, PendingSurvivesAProcessKilledWhileSending)
{
    markPrintedUpTo(9);
    // A printer that takes nothing: its FIFO's buffer is full, so the label write blocks.
    const QString fifo = fifoPath();
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int filler = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    const QByteArray junk(4096, 'x');
    while (::write(filler, junk.constData(), junk.size()) > 0) {
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CF_MODULE_DATA"), moduleData.path());
    env.insert(QStringLiteral("CF_CHILD_SERVER"), store.serverName());
    env.insert(QStringLiteral("CF_CHILD_PRINTER"), fifo);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=StationJournalChild.DISABLED_SavesOneCarcass")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const QString journal = QDir(moduleData.path()).filePath(QStringLiteral("journal-ESTACAO01.sqlite"));
    auto pendingInFile = [&] {
        if (!QFile::exists(journal)) return 0;
        try {
            return StationJournal(journal, true).pendingCount();
        } catch (const Error &) {
            return 0;
        }
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return pendingInFile() == 1 || child.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(child.state(), QProcess::Running) << "the child ended before it was killed";
    EXPECT_EQ(registro(10, QStringLiteral("CLASSIFICADO")).toInt(), 1);
    child.kill();
    child.waitForFinished(10000);
    ::close(filler);
    ::close(reader);
    ::unlink(QFile::encodeName(fifo).constData());

    // The station starts again with its printer back (the fixture's file): its start-up takes up the
    // carcass whose labels were being sent, the whole set (none was recorded as sent), and says that
    // the label in flight at the kill may come out twice.
    auto &f = open();
    EXPECT_EQ(pendentes(), 0);
    EXPECT_TRUE(pendentesText().isEmpty());
    EXPECT_EQ(sequences(printed(QStringLiteral("LPT1"))), (QList<int>{10, 10, 10}));
    EXPECT_EQ(f.pnlUltimaCarcaca->lblMotivo->text(), QStringLiteral("possível etiqueta repetida"));
    const QStringList shown = dialogs.texts(QStringLiteral("message"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("etiquetas impressas (possível etiqueta repetida)"))) << shown[0].toStdString();
    EXPECT_EQ(dialogs.levelOf(shown[0]), MessageKind::Warning);
}

// Run only as the child process of the test above.
TEST(StationJournalChild, DISABLED_SavesOneCarcass)
{
    const QString server = qEnvironmentVariable("CF_CHILD_SERVER");
    ASSERT_FALSE(server.isEmpty());
    Database db;
    db.setDatabase(server);
    db.setUserName(QStringLiteral("TORVA"));
    db.setPassword(QStringLiteral("torva"));
    db.open();
    {
        Query q(db);
        enableRole(q, kRolePassword);
    }
    db.setServerClock([] { return QDateTime(demoDay(), QTime(8, 30)); });
    {
        Query q(db, db.dialect().setEmpresa());
        q.setFloat(QStringLiteral("empresa"), 1);
        q.exec();
    }
    workstationSource().env = [](const char *name) -> std::optional<QString> {
        if (qstrcmp(name, "ClientName") == 0) return kStation;
        return std::nullopt;
    };
    portMap().set(QStringLiteral("LPT1"), {PortTarget::Kind::Device, qEnvironmentVariable("CF_CHILD_PRINTER"), {}});
    labelOutputSettings().writeTimeoutMs = 600000;
    ScriptedDialogs dialogs;
    TF_ClassificacaoFinalPesagem form(db, dialogs);
    form.show();
    form.EditCracha->setFocus();
    QTest::keyClicks(form.EditCracha, badge(10, u'B'));
    QTest::keyClick(form.EditCracha, Qt::Key_Return);
    FAIL() << "the labels were sent: " << dialogs.texts().join(u'|').toStdString();
}

// A pending carcass that fails on its own (no label comes out for it: here its entry lost its badge,
// as a mode switch between reading and F9 once caused) blocks none after it; once its carcass is no
// longer classified, a login with the permission discards it, and the journal says who.
TEST_F(StationJournalScreen, APendingCarcassFailingOnItsOwnBlocksNoOther)
{
    markPrintedUpTo(9);
    FifoPrinter printer(fifoPath());
    ASSERT_TRUE(printer.start());
    printerAt(fifoPath());
    open();
    fiveWithoutPrinter(printer, 10);
    const QString journal = logic().journal()->filePath();
    {
        QSqlDatabase j = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("edit-journal"));
        j.setDatabaseName(journal);
        ASSERT_TRUE(j.open());
        QSqlQuery q(j);
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE pending_labels SET badge = '' WHERE sequence = 11")));
        j.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("edit-journal"));
    store.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET CLASSIFICADO = 0, DATA_CLASSIFICACAO = NULL, "
                              "ID_CARCACA_PESAGEM = NULL WHERE ID_REGISTRO_ABATE = 11"));

    // F7: the others print in order; the failing one keeps its reason; asked to discard, No.
    dialogs.shown.clear();
    dialogs.questionAnswers = {RespostaNao};
    QTest::keyClick(form->EditCracha, Qt::Key_F7);
    EXPECT_EQ(sequences(printer.data()), (QList<int>{10, 10, 10, 12, 12, 12, 13, 13, 13, 14, 14, 14}));
    ASSERT_EQ(pendentes(), 1);
    EXPECT_EQ(logic().journal()->pending()[0].sequence.toInt(), 11);
    EXPECT_TRUE(logic().journal()->pending()[0].reason.startsWith(QStringLiteral("Nenhuma etiqueta foi impressa")));
    const QStringList asked = dialogs.texts(QStringLiteral("question"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("A carcaça do crachá /11 não está mais classificada."))) << asked[0].toStdString();
    const QStringList errors = dialogs.texts(QStringLiteral("exception"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral("\rEtiquetas pendentes: 1"))) << errors[0].toStdString();

    // Again, Yes: the login of an employee allowed to discards it.
    dialogs.questionAnswers = {RespostaSim};
    dialogs.loginAnswers = {QStringLiteral("OPERADOR")};
    QTest::keyClick(form->EditCracha, Qt::Key_F7);
    EXPECT_EQ(pendentes(), 0);
    const auto last = logic().journal()->recent(1);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].kind, QStringLiteral("pending_discarded"));
    EXPECT_EQ(last[0].user, QStringLiteral("OPERADOR"));
    EXPECT_EQ(last[0].sequence.toInt(), 11);
}
