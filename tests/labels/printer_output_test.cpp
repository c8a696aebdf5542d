// Printer ports: code pages, the port map, CUPS queues and the system spooler.

#include "labels/zpl_template.h"
#include "labels/printing_gui.h"
#include "labels/label_fixture.h"

#include <QPrinter>
#include <QTemporaryDir>
#include <QProgressBar>
#include <QLabel>

#ifdef CF_HAVE_CUPS
#include "labels/cups_scheduler.h"

#include <cups/cups.h>
#endif

using namespace cf;
using namespace cf::test;

TEST(EncodeText, CodePages)
{
    // In windows-1252, ç is E7, € is 80 and the en dash is 96. Ł and Ā have no place there and
    // become one question mark each, while U+0081 passes through as byte 81. The expected literals
    // are split after an escape because a following "a" or "5" would be read as another hex digit.
    struct Case { const char *codePage; QString text; QByteArray expected; };
    const Case cases[] = {
        {"windows-1252", QStringLiteral("Peça €5 – ok"), QByteArray("Pe\xe7" "a \x80" "5 \x96 ok")},
        {"windows-1252", QStringLiteral("ŁĀ"), QByteArray("??")},
        {"windows-1252", QString(QChar(0x81)), QByteArray("\x81")},
        {"UTF-8", QStringLiteral("Maçã"), QByteArray("Ma\xc3\xa7\xc3\xa3")},
    };
    for (const auto &c : cases) EXPECT_EQ(encodeText(c.text, QLatin1String(c.codePage)), c.expected) << c.codePage;
    // An unknown code page is an error; there is no fallback to another one.
    EXPECT_THROW(encodeText(QStringLiteral("x"), QStringLiteral("no-such-code-page")), Error);
    // toAnsi gives text back rather than bytes: a character the ANSI page lacks turns into "?",
    // and the euro sign stays.
    EXPECT_EQ(toAnsi(QStringLiteral("4D00 Ł €")), QStringLiteral("4D00 ? €"));
}

class PortTest : public LabelTest {};

// A record-layout code page other than the default is honoured; an unknown one fails before opening.
TEST_F(PortTest, CodePageIsASetting)
{
    // The file holds "<missing>" until the port opens, so the exact comparison below also shows
    // that opening emptied it.
    const QString out = mapFile(QStringLiteral("LPT1"));
    auto port = attachPrinterPort(QStringLiteral("LPT1"), QStringLiteral("UTF-8"));
    port->open();
    port->write(QStringLiteral("Peça\r\n"));
    port->close();
    EXPECT_EQ(contents(out), QByteArray("Pe\xc3\xa7" "a\r\n"));
    // The exception comes from attaching, before there is a port to open, so the target is not
    // touched.
    EXPECT_THROW(attachPrinterPort(QStringLiteral("LPT1"), QStringLiteral("no-such-code-page")), Error);
}

#ifdef CF_HAVE_CUPS
// A CUPS queue that cannot take the job: a clear open failure, within the configured wait.
TEST_F(PortTest, CupsQueueThatCannotBeReached)
{
    // For a CUPS target the device path stays empty and the third member names the queue.
    portMap().set(QStringLiteral("PRN"), {PortTarget::Kind::Cups, {}, QStringLiteral("no_such_queue_for_tests")});
    // Limits the wait to two seconds for this test; the fixture's destructor puts the earlier
    // setting back.
    labelOutputSettings().writeTimeoutMs = 2000;
    try {
        auto port = attachPrinterPort(QStringLiteral("PRN"), kUtf8);
        port->open();
        FAIL() << "a raw job was accepted by a queue that does not exist";
    } catch (const PortError &e) {
        // Whatever CUPS reports, the failure has to be put down to opening, and the message has to
        // name the queue so that the mapping can be corrected.
        EXPECT_EQ(e.stage(), PortError::Stage::Open);
        EXPECT_TRUE(e.message().contains(QLatin1String("no_such_queue_for_tests"))) << e.message().toStdString();
    }
    try {
        EnviaImpressora(QStringLiteral("^XA^XZ"), QStringLiteral("PRN"));
        FAIL();
    } catch (const Error &e) {
        // Through EnviaImpressora the same failure reads differently: the message names the port,
        // PRN, and not the queue behind it.
        EXPECT_EQ(e.message(), QStringLiteral("Problemas ao abrir a porta PRN da impressora !"));
    }
}

// A scheduler that is not running and a queue it does not have need different remedies, and say so.
TEST_F(PortTest, CupsSchedulerMissingAndQueueMissingReadDifferently)
{
    portMap().set(QStringLiteral("PRN"), {PortTarget::Kind::Cups, {}, QStringLiteral("no_such_queue_for_tests")});
    // The folder exists but holds no cups.sock, so nothing can answer at that path.
    const QTemporaryDir none;
    const QByteArray socket = QFile::encodeName(none.filePath(QStringLiteral("cups.sock")));
    cupsSetServer(socket.constData());
    const QString down = printerPortProblem(QStringLiteral("PRN"));
    // The server setting belongs to the CUPS client and not to the fixture, so it goes back to the
    // default here, before the checks and before the second half looks for a real scheduler.
    cupsSetServer(nullptr);
    EXPECT_EQ(down, QStringLiteral("cups:no_such_queue_for_tests: the CUPS scheduler at %1 is not running (as root: "
                                   "systemctl start cups)")
                        .arg(QString::fromLocal8Bit(socket)));

    // The second half needs the machine's own scheduler. Without one the test is reported as
    // skipped, though the checks above have already run.
    http_t *http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 2000, nullptr);
    if (!http) GTEST_SKIP() << "no CUPS scheduler runs here to tell of a missing queue";
    httpClose(http);
    EXPECT_TRUE(printerPortProblem(QStringLiteral("PRN"))
                    .startsWith(QLatin1String("cups:no_such_queue_for_tests: the CUPS scheduler has no queue named "
                                              "no_such_queue_for_tests (lpstat -p lists its queues)")));
}

// A queue on a scheduler of the test's own, stopped and closed with the CUPS commands.
class CupsQueueTest : public LabelTest {
protected:
    void SetUp() override
    {
        const QString why = cups.start();
        // start() returns an empty string on success and otherwise the reason, which becomes the
        // skip message. Skipping in SetUp keeps the test body from running.
        if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
        ASSERT_EQ(cups.addQueue(QStringLiteral("etiquetas")), QString());
        portMap().set(QStringLiteral("LPT1"), {PortTarget::Kind::Cups, {}, QStringLiteral("etiquetas")});
    }
    // Its destructor stops the scheduler and points the CUPS client back at the default server. As
    // a member of the derived class it goes before the base fixture restores the port map.
    CupsScheduler cups;
};

// A queue that would keep or refuse the job is a port failure before any job is made; one that takes
// jobs gets the label whole.
TEST_F(CupsQueueTest, StoppedOrRefusingQueueFailsToOpen)
{
    // The shared beginning of the refusal texts; each case adds the state of the queue and, where
    // one was given, the reason in brackets.
    const QString fila = QStringLiteral("Fila de impressão LPT1 (cups:etiquetas) ");
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, QStringList>> commands;
        QString message; // the port's reason; empty: the label goes out
        const char *problem;
    };
    const QStringList queue{QStringLiteral("etiquetas")};
    // The two texts differ on purpose in the cases: message repeats the reason given to the
    // command, while problem names the command that mends the queue and leaves the reason out. For
    // a queue both stopped and refusing, message tells of both states and problem only of the
    // refusal.
    const Case cases[] = {
        {"taking jobs", {}, QString(), ""},
        {"stopped", {{"cupsdisable", queue}}, fila + QStringLiteral("parada: os trabalhos não saem"),
         "cups:etiquetas: the queue is stopped and would hold the labels (cupsenable etiquetas starts it)"},
        {"stopped with a reason", {{"cupsdisable", QStringList{QStringLiteral("-r"), QStringLiteral("sem papel")} + queue}},
         fila + QStringLiteral("parada: os trabalhos não saem (sem papel)"),
         "cups:etiquetas: the queue is stopped and would hold the labels (cupsenable etiquetas starts it)"},
        {"refusing jobs", {{"cupsreject", queue}}, fila + QStringLiteral("recusa trabalhos"),
         "cups:etiquetas: the queue does not accept jobs (cupsaccept etiquetas opens it)"},
        {"refusing jobs with a reason", {{"cupsreject", QStringList{QStringLiteral("-r"), QStringLiteral("manutenção")} + queue}},
         fila + QStringLiteral("recusa trabalhos (manutenção)"),
         "cups:etiquetas: the queue does not accept jobs (cupsaccept etiquetas opens it)"},
        {"stopped and refusing", {{"cupsdisable", queue}, {"cupsreject", queue}}, fila + QStringLiteral("parada e recusa trabalhos"),
         "cups:etiquetas: the queue does not accept jobs (cupsaccept etiquetas opens it)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The scheduler keeps a queue's state from one case to the next, so each case first starts
        // and opens it and then applies its own commands.
        ASSERT_EQ(cups.admin("cupsenable", queue), QString());
        ASSERT_EQ(cups.admin("cupsaccept", queue), QString());
        for (const auto &[command, args] : c.commands) ASSERT_EQ(cups.admin(command, args), QString());
        // Finished and cancelled jobs stay in the list, so each case is measured against the count
        // it starts with. Taken before the two checks below, it also shows that asking about a
        // queue makes no job.
        const size_t jobs = cups.jobs(QStringLiteral("etiquetas")).size();

        EXPECT_EQ(printerPortProblem(QStringLiteral("LPT1")), QLatin1String(c.problem));
        EXPECT_EQ(cupsQueueRefusal(QStringLiteral("LPT1"), QStringLiteral("etiquetas")), c.message);
        try {
            EnviaImpressora(QStringLiteral("^XA^FDetiqueta^FS^XZ"), QStringLiteral("LPT1"));
            // Reached only when nothing was thrown, which is right just for the case without a
            // message.
            EXPECT_TRUE(c.message.isEmpty());
        } catch (const LabelPortError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Problemas ao abrir a porta LPT1 da impressora !"));
            // The message shown is the general one about the port; the queue's own reason travels
            // in detail().
            EXPECT_EQ(e.detail(), c.message);
        }
        try {
            // Opens the port directly, to see the PortError that EnviaImpressora reports as a
            // LabelPortError. Where the queue takes jobs, the port is destroyed at the end of the
            // try block without close().
            auto port = attachPrinterPort(QStringLiteral("LPT1"), kUtf8);
            port->open();
            EXPECT_TRUE(c.message.isEmpty());
        } catch (const PortError &e) {
            EXPECT_EQ(e.stage(), PortError::Stage::Open);
            EXPECT_EQ(e.message(), c.message);
        }
        const std::vector<int> after = cups.jobs(QStringLiteral("etiquetas"));
        if (c.message.isEmpty()) {
            // The label, then a port opened and dropped without closing: its job is cancelled.
            ASSERT_EQ(after.size(), jobs + 2);
            // Ids are sorted oldest first, so index jobs is the first new one: with 4 jobs before,
            // the label is at 4 and the dropped port's job at 5. The document is the label text
            // with a line end added.
            EXPECT_EQ(cups.document(after.at(jobs)), QByteArray("^XA^FDetiqueta^FS^XZ\r\n"));
        } else {
            EXPECT_EQ(after.size(), jobs); // nothing waits in the queue to come out later
        }
    }
}

// A running scheduler without the queue says so, where the check and the job look.
TEST_F(CupsQueueTest, QueueTheSchedulerDoesNotHave)
{
    portMap().set(QStringLiteral("PRN"), {PortTarget::Kind::Cups, {}, QStringLiteral("no_such_queue_for_tests")});
    EXPECT_TRUE(printerPortProblem(QStringLiteral("PRN"))
                    .startsWith(QLatin1String("cups:no_such_queue_for_tests: the CUPS scheduler has no queue named "
                                              "no_such_queue_for_tests (lpstat -p lists its queues)")));
    // An empty answer means only that no stopped or refusing state was found. A missing queue
    // gives it too, and the failure then comes from open() below.
    EXPECT_EQ(cupsQueueRefusal(QStringLiteral("PRN"), QStringLiteral("no_such_queue_for_tests")), QString());
    try {
        auto port = attachPrinterPort(QStringLiteral("PRN"), kUtf8);
        port->open();
        ADD_FAILURE() << "a queue that does not exist took a job";
    } catch (const PortError &e) {
        EXPECT_EQ(e.stage(), PortError::Stage::Open);
        // Only the beginning is compared, with the port and the queue; the rest of the text is
        // left open.
        EXPECT_TRUE(e.message().startsWith(QLatin1String("Erro de E/S na porta PRN (fila no_such_queue_for_tests): ")))
            << e.message().toStdString();
    }
}

// The system spooler's printer is a CUPS queue too: stopped, it fails like a raw queue; started, the
// document reaches it.
TEST_F(CupsQueueTest, SpoolerOnAStoppedQueue)
{
    // Makes the queue the scheduler's default. The spooler is installed below without naming a
    // queue, so this is how its document finds etiquetas.
    ASSERT_EQ(cups.admin("lpadmin", {QStringLiteral("-d"), QStringLiteral("etiquetas")}), QString());
    ASSERT_EQ(cups.admin("cupsdisable", {QStringLiteral("etiquetas")}), QString());
    installSystemSpooler();
    try {
        EnviaImpressora(QStringLiteral("LOTE L-0100"), kSpoolerPort);
        ADD_FAILURE() << "a stopped queue took the document";
    } catch (const LabelPortError &e) {
        // The text has the same form as for a raw queue, with the spooler's port name TSPRN in
        // place of LPT1.
        EXPECT_EQ(e.detail(), QStringLiteral("Fila de impressão TSPRN (cups:etiquetas) parada: os trabalhos não saem"));
    }
    // The refusal came before any job was made, so enabling the queue below does not let an old
    // document out.
    EXPECT_TRUE(cups.jobs(QStringLiteral("etiquetas")).empty());

    ASSERT_EQ(cups.admin("cupsenable", {QStringLiteral("etiquetas")}), QString());
    EnviaImpressora(QStringLiteral("LOTE L-0100"), kSpoolerPort);
    const std::vector<int> jobs = cups.jobs(QStringLiteral("etiquetas"));
    // Fatal, because front() needs an element. One job in all also shows that the refused attempt
    // left nothing behind.
    ASSERT_EQ(jobs.size(), 1u);
    // Unlike a raw port, which passes the label text on as it is, the spooler sends a rendered PDF
    // document.
    EXPECT_TRUE(cups.document(jobs.front()).startsWith("%PDF"));
}
#endif

// The real spooler writer, with the document sent to a PDF file instead of a printer.
TEST_F(PortTest, SystemSpoolerPrintsTheDocument)
{
    const QString pdf = dir.filePath(QStringLiteral("etiqueta.pdf"));
    // The callback adjusts the printer before the document is drawn. It holds the path by value,
    // since it is kept and called later.
    installSystemSpooler([pdf](QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
    });
    QString many;
    // Long enough to need a page break, so that text running past the first page is checked too.
    for (int i = 0; i < 200; ++i) many += QStringLiteral("linha %1\n").arg(i); // more than one page
    EnviaImpressora(many, QStringLiteral("TSPRN"));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // The name is searched for with a line end or a space after it, so that the "/Type /Pages"
    // node of the PDF is not counted as a page.
    EXPECT_GE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "), 2);
}

TEST(ProgressAdapters, DriveTheWidgets)
{
    QProgressBar bar;
    QLabel label(QStringLiteral("Gerando Etiquetas"));
    ProgressBarSink g(&bar);
    LabelSink l(&label);
    g.setVisible(true);
    l.setVisible(true);
    g.setMaximum(3);
    g.setPosition(0);
    // Called without a step, advance() moves by one: from position 0, two calls reach 2 of 3.
    g.advance();
    g.advance();
    EXPECT_EQ(bar.value(), 2);
    EXPECT_EQ(bar.maximum(), 3);
    // isHidden() reads the widget's own shown or hidden state, which is what the sinks set.
    EXPECT_FALSE(bar.isHidden());
    EXPECT_FALSE(label.isHidden());
    g.setVisible(false);
    l.setVisible(false);
    EXPECT_TRUE(bar.isHidden() && label.isHidden());
}
