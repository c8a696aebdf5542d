// Printer ports: code pages, the port map, CUPS queues and the system spooler.

#include "labels/zpl_template.h"
#include "labels/printing_gui.h"
#include "labels/label_fixture.h"

#include <QPrinter>
#include <QTemporaryDir>
#include <QProgressBar>
#include <QLabel>

#ifdef CF_HAVE_CUPS
#include <cups/cups.h>
#endif

using namespace cf;
using namespace cf::test;

TEST(EncodeText, CodePages)
{
    struct Case { const char *codePage; QString text; QByteArray expected; };
    const Case cases[] = {
        {"windows-1252", QStringLiteral("Peça €5 – ok"), QByteArray("Pe\xe7" "a \x80" "5 \x96 ok")},
        {"windows-1252", QStringLiteral("ŁĀ"), QByteArray("??")},
        {"windows-1252", QString(QChar(0x81)), QByteArray("\x81")},
        {"UTF-8", QStringLiteral("Maçã"), QByteArray("Ma\xc3\xa7\xc3\xa3")},
    };
    for (const auto &c : cases) EXPECT_EQ(encodeText(c.text, QLatin1String(c.codePage)), c.expected) << c.codePage;
    EXPECT_THROW(encodeText(QStringLiteral("x"), QStringLiteral("no-such-code-page")), Error);
    EXPECT_EQ(toAnsi(QStringLiteral("4D00 Ł €")), QStringLiteral("4D00 ? €"));
}

class PortTest : public LabelTest {};

// A record-layout code page other than the default is honoured; an unknown one fails before opening.
TEST_F(PortTest, CodePageIsASetting)
{
    const QString out = mapFile(QStringLiteral("LPT1"));
    auto port = attachPrinterPort(QStringLiteral("LPT1"), QStringLiteral("UTF-8"));
    port->open();
    port->write(QStringLiteral("Peça\r\n"));
    port->close();
    EXPECT_EQ(contents(out), QByteArray("Pe\xc3\xa7" "a\r\n"));
    EXPECT_THROW(attachPrinterPort(QStringLiteral("LPT1"), QStringLiteral("no-such-code-page")), Error);
}

#ifdef CF_HAVE_CUPS
// A CUPS queue that cannot take the job: a clear open failure, within the configured wait.
TEST_F(PortTest, CupsQueueThatCannotBeReached)
{
    portMap().set(QStringLiteral("PRN"), {PortTarget::Kind::Cups, {}, QStringLiteral("no_such_queue_for_tests")});
    labelOutputSettings().writeTimeoutMs = 2000;
    try {
        auto port = attachPrinterPort(QStringLiteral("PRN"), kUtf8);
        port->open();
        FAIL() << "a raw job was accepted by a queue that does not exist";
    } catch (const PortError &e) {
        EXPECT_EQ(e.stage(), PortError::Stage::Open);
        EXPECT_TRUE(e.message().contains(QLatin1String("no_such_queue_for_tests"))) << e.message().toStdString();
    }
    try {
        EnviaImpressora(QStringLiteral("^XA^XZ"), QStringLiteral("PRN"));
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Problemas ao abrir a porta PRN da impressora !"));
    }
}

// A scheduler that is not running and a queue it does not have need different remedies, and say so.
TEST_F(PortTest, CupsSchedulerMissingAndQueueMissingReadDifferently)
{
    portMap().set(QStringLiteral("PRN"), {PortTarget::Kind::Cups, {}, QStringLiteral("no_such_queue_for_tests")});
    const QTemporaryDir none;
    const QByteArray socket = QFile::encodeName(none.filePath(QStringLiteral("cups.sock")));
    cupsSetServer(socket.constData());
    const QString down = printerPortProblem(QStringLiteral("PRN"));
    cupsSetServer(nullptr);
    EXPECT_EQ(down, QStringLiteral("cups:no_such_queue_for_tests: the CUPS scheduler at %1 is not running or cannot be "
                                   "reached (start it: sudo systemctl start cups)")
                        .arg(QString::fromLocal8Bit(socket)));

    http_t *http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 2000, nullptr);
    if (!http) GTEST_SKIP() << "no CUPS scheduler runs here to tell of a missing queue";
    httpClose(http);
    EXPECT_TRUE(printerPortProblem(QStringLiteral("PRN"))
                    .startsWith(QLatin1String("cups:no_such_queue_for_tests: the CUPS scheduler has no queue named "
                                              "no_such_queue_for_tests (lpstat -p lists its queues)")));
}
#endif

// The real spooler writer, with the document sent to a PDF file instead of a printer.
TEST_F(PortTest, SystemSpoolerPrintsTheDocument)
{
    const QString pdf = dir.filePath(QStringLiteral("etiqueta.pdf"));
    installSystemSpooler([pdf](QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
    });
    QString many;
    for (int i = 0; i < 200; ++i) many += QStringLiteral("linha %1\n").arg(i); // more than one page
    EnviaImpressora(many, QStringLiteral("TSPRN"));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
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
    g.advance();
    g.advance();
    EXPECT_EQ(bar.value(), 2);
    EXPECT_EQ(bar.maximum(), 3);
    EXPECT_FALSE(bar.isHidden());
    EXPECT_FALSE(label.isHidden());
    g.setVisible(false);
    l.setVisible(false);
    EXPECT_TRUE(bar.isHidden() && label.isHidden());
}
