// The line's standing states on the real screen: a journal that cannot be written (an alarm, and
// no label failure called pending while it lasts), badges read before a restart taken back from
// the journal, and automatic printing off (a carcass waiting for F9 is never replaced by the next
// badge; F8 or XF8 drops it with a journal event).

#include "station_fixture.h"

#include "shell/error_log.h"
#include "station/last_carcass_panel_gui.h"
#include "station/line_state_gui.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QToolButton>

#include <cstdio>
#include <cstring>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace cf;
using namespace cf::test;

namespace {

const QString kDiario = QStringLiteral("Diário indisponível: falhas de etiqueta não serão lembradas");
const QString kPendentes = QStringLiteral("ficaram pendentes");
const QString kReimprima = QStringLiteral("Reimprima agora");

bool chattr(const QString &flag, const QString &path)
{
    return QProcess::execute(QStringLiteral("chattr"), {flag, path}) == 0;
}

// The system log's socket, bound by the test when the machine has none: what the module sends there.
class SyslogSink {
public:
    SyslogSink()
    {
        if (::access("/dev/log", F_OK) == 0) return;
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, "/dev/log");
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            if (m_fd >= 0) ::close(m_fd);
            m_fd = -1;
        }
    }
    ~SyslogSink()
    {
        if (m_fd < 0) return;
        ::close(m_fd);
        ::unlink("/dev/log");
    }
    bool ok() const { return m_fd >= 0; }
    QByteArray received()
    {
        QByteArray all;
        char buf[4096];
        for (ssize_t n; (n = ::recv(m_fd, buf, sizeof buf, 0)) > 0;) all.append(buf, n).append('\n');
        return all;
    }

private:
    int m_fd = -1;
};

class StationLineState : public StationFixture {
protected:
    QStringList immutable; // paths made immutable, undone at the end
    QString mounted;       // a small file system mounted by the test

    void TearDown() override
    {
        if (form) form->close();
        form.reset();
        for (const QString &p : immutable) chattr(QStringLiteral("-i"), p);
        if (!mounted.isEmpty()) ::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH);
        StationFixture::TearDown();
    }
    QString journalPath() const
    {
        return QDir(qEnvironmentVariable("CF_MODULE_DATA")).filePath(QStringLiteral("journal-ESTACAO01.sqlite"));
    }
    // Label printers that cannot be opened: every carcass's labels fail.
    void printersGone()
    {
        for (const QString &port :
             {QStringLiteral("PRN"), QStringLiteral("LPT1"), QStringLiteral("LPT2"), QStringLiteral("LPT3")})
            portMap().set(port, {PortTarget::Kind::Device, printers.filePath(QStringLiteral("gone/") + port), {}});
    }
    LineStateBanner &banner() { return *form->pnlEstadoLinha; }
    int pending() { return logic().etiquetasPendentes(); }
};

} // namespace

// Each fault is shown at once (the large message, then the standing red state); a label failure
// while it lasts says to reprint now, never that the labels are pending; the station keeps
// classifying.
TEST_F(StationLineState, JournalThatCannotBeWrittenIsAnAlarm)
{
    enum class Fault { Immutable, FullDisk, FolderRemoved, DamagedAtStart };
    const struct {
        Fault fault;
        const char *name;
    } cases[] = {{Fault::Immutable, "immutable file"},
                 {Fault::FullDisk, "full disk"},
                 {Fault::FolderRemoved, "folder removed"},
                 {Fault::DamagedAtStart, "damaged at start"}};
    int n = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir data;
        qputenv("CF_MODULE_DATA", data.path().toUtf8());
        if (c.fault == Fault::FullDisk) {
            // A small file system of its own: the journal and the error log share it.
            if (::mount("tmpfs", QFile::encodeName(data.path()).constData(), "tmpfs", 0, "size=1m") != 0) {
                std::printf(
                    "note: no small file system can be mounted here (needs root): the full disk is not tried\n");
                continue;
            }
            mounted = data.path();
        }
        if (c.fault == Fault::DamagedAtStart) {
            QFile f(journalPath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, '\x5a'));
        }
        dialogs.clear();
        open();
        if (c.fault != Fault::DamagedAtStart) {
            EXPECT_FALSE(banner().lblDiario->isVisible());
            typeBadge(badge(n, n % 2 ? u'A' : u'B'));
            ASSERT_EQ(registro(n, QStringLiteral("CLASSIFICADO")).toInt(), 1);
            ++n;
            EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
        }
        SyslogSink syslogSink;
        switch (c.fault) {
        case Fault::Immutable: {
            const QString log = errorLogFolder();
            QDir().mkpath(log);
            for (const QString &p : {journalPath(), journalPath() + QStringLiteral("-wal"), log}) {
                if (!chattr(QStringLiteral("+i"), p)) break;
                immutable << p;
            }
            break;
        }
        case Fault::FullDisk: {
            QFile filler(QDir(data.path()).filePath(QStringLiteral("filler")));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {}
            break;
        }
        case Fault::FolderRemoved: ASSERT_TRUE(QDir(data.path()).removeRecursively()); break;
        case Fault::DamagedAtStart: break;
        }
        if (c.fault == Fault::Immutable && immutable.size() < 3) {
            std::printf(
                "note: chattr +i is not possible here (needs CAP_LINUX_IMMUTABLE): the immutable file is not tried\n");
            form->close();
            form.reset();
            for (const QString &p : immutable) chattr(QStringLiteral("-i"), p);
            immutable.clear();
            continue;
        }
        printersGone();
        typeBadge(badge(n, n % 2 ? u'A' : u'B'));
        // Still classifying.
        EXPECT_EQ(registro(n, QStringLiteral("CLASSIFICADO")).toInt(), 1);
        ++n;
        // At once: the large message first, then the label failure that says to reprint now.
        const QStringList shown = dialogs.texts();
        ASSERT_GE(shown.size(), 2) << shown.join(u'|').toStdString();
        EXPECT_EQ(shown.first(), kDiario);
        EXPECT_EQ(dialogs.texts(QStringLiteral("message")).count(kDiario), 1);
        const QStringList failures = dialogs.texts(QStringLiteral("exception"));
        ASSERT_EQ(failures.size(), 1) << shown.join(u'|').toStdString();
        EXPECT_TRUE(failures[0].contains(kReimprima)) << failures[0].toStdString();
        EXPECT_FALSE(failures[0].contains(kPendentes)) << failures[0].toStdString();
        EXPECT_TRUE(banner().lblDiario->isVisible());
        EXPECT_EQ(banner().lblDiario->text(), kDiario);
        // Nothing pending that the journal does not hold.
        EXPECT_FALSE(form->pnlEventos->lblPendentes->isVisible())
            << form->pnlEventos->lblPendentes->text().toStdString();
        if (c.fault == Fault::Immutable && syslogSink.ok()) {
            // The error log could not be written: its entries went to the system log.
            const QByteArray got = syslogSink.received();
            EXPECT_TRUE(got.contains("ClassificacaoFinal")) << got.constData();
            EXPECT_TRUE(got.contains(QStringLiteral("Diário indisponível").toUtf8())) << got.constData();
        }
        // One more carcass: still classified, the alarm is not repeated as a message.
        dialogs.clear();
        typeBadge(badge(n, n % 2 ? u'A' : u'B'));
        EXPECT_EQ(registro(n, QStringLiteral("CLASSIFICADO")).toInt(), 1);
        ++n;
        EXPECT_EQ(dialogs.texts(QStringLiteral("message")).count(kDiario), 0);
        EXPECT_TRUE(dialogs.texts(QStringLiteral("exception")).value(0).contains(kReimprima));
        form->close();
        form.reset();
        for (const QString &p : immutable) chattr(QStringLiteral("-i"), p);
        immutable.clear();
        if (!mounted.isEmpty()) ::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH);
        mounted.clear();
        for (const QString &port :
             {QStringLiteral("PRN"), QStringLiteral("LPT1"), QStringLiteral("LPT2"), QStringLiteral("LPT3")})
            portMap().set(port, {PortTarget::Kind::Device, printerFile(port), {}});
    }
    qputenv("CF_MODULE_DATA", moduleData.path().toUtf8());
}

// A healthy journal's label failure is pending, as before.
TEST_F(StationLineState, LabelFailureWithAHealthyJournalIsPending)
{
    open();
    printersGone();
    typeBadge(badge(1, u'A'));
    const QStringList failures = dialogs.texts(QStringLiteral("exception"));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(kPendentes));
    EXPECT_FALSE(banner().lblDiario->isVisible());
    EXPECT_EQ(pending(), 1);
}

// Badges read and never handled before a crash come back from the journal at the next start, in
// their order, and the screen says so.
TEST_F(StationLineState, BadgesReadBeforeARestartComeBackInOrder)
{
    {
        StationJournal j(StationJournal::pathFor(kStation));
        for (int n : {3, 1, 2}) j.enqueueInput(QStringLiteral("leitor"), badge(n, n % 2 ? u'A' : u'B'));
    }
    auto &f = open();
    QTRY_COMPARE_WITH_TIMEOUT(registro(2, QStringLiteral("CLASSIFICADO")).toInt(), 1, 10000);
    for (int n : {1, 2, 3}) EXPECT_EQ(registro(n, QStringLiteral("CLASSIFICADO")).toInt(), 1) << n;
    // In their order: 3 first (so the question about an earlier sequence), then 1 and 2 (each after 3).
    const QStringList questions = dialogs.texts(QStringLiteral("question"));
    ASSERT_EQ(questions.size(), 3) << questions.join(u'|').toStdString();
    EXPECT_TRUE(questions[0].contains(QStringLiteral("anterior a 3"))) << questions[0].toStdString();
    EXPECT_TRUE(questions[1].contains(QStringLiteral("posterior já impressa"))) << questions[1].toStdString();
    EXPECT_TRUE(questions[2].contains(QStringLiteral("posterior já impressa"))) << questions[2].toStdString();
    EXPECT_TRUE(logic().journal()->queuedInputs().empty());
    EXPECT_FALSE(f.pnlEstadoLinha->lblFila->isVisible());
    QStringList lines;
    for (int i = 0; i < f.pnlEventos->lstEventos->count(); ++i) lines << f.pnlEventos->lstEventos->item(i)->text();
    EXPECT_TRUE(lines.filter(QStringLiteral("3 crachás lidos e não processados de volta à fila")).size() == 1)
        << lines.join(u'|').toStdString();
}

// Automatic printing off: a large state; a second badge waits behind the carcass waiting for F9; F9
// saves the first and the second is taken; F8 (and the scanned XF8) drop a waiting carcass with a
// journal event, and the next waiting badge is taken.
TEST_F(StationLineState, PrintingOffNeverReplacesTheCarcassWaitingForF9)
{
    auto &f = open();
    EXPECT_FALSE(f.pnlEstadoLinha->lblImpressao->isVisible());
    QTest::mouseClick(f.CheckBoxEtiqueta, Qt::LeftButton, {}, QPoint(5, f.CheckBoxEtiqueta->height() / 2));
    ASSERT_FALSE(f.CheckBoxEtiqueta->isChecked());
    EXPECT_TRUE(f.pnlEstadoLinha->lblImpressao->isVisible());
    EXPECT_TRUE(f.pnlEstadoLinha->lblImpressao->text().startsWith(QStringLiteral("IMPRESSÃO AUTOMÁTICA DESLIGADA")));

    const QString b1 = badge(1, u'A'), b2 = badge(2, u'B'), b3 = badge(3, u'A'), b4 = badge(4, u'B');
    typeBadge(b1);
    EXPECT_EQ(registro(1, QStringLiteral("CLASSIFICADO")).toInt(), 0);
    EXPECT_EQ(f.pnlEstadoLinha->lblAguardando->text(),
              QStringLiteral("Aguardando F9: %1 · Seq. 1 (F8 descarta)").arg(b1));
    EXPECT_TRUE(f.pnlEstadoLinha->lblAguardando->isVisible());
    typeBadge(b2);
    QTest::qWait(100);
    // The second waits: the first is still the carcass in hand.
    EXPECT_EQ(logic().registro(QStringLiteral("CRACHA")).toString(), b1);
    EXPECT_EQ(f.EditCracha->text(), b1);
    EXPECT_EQ(f.pnlEstadoLinha->lstFila->count(), 1);
    EXPECT_EQ(f.pnlEstadoLinha->lstFila->item(0)->text(), b2);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(logic().journal()->queuedInputs().size(), 2u);

    QTest::keyClick(f.EditCracha, Qt::Key_F9);
    EXPECT_EQ(registro(1, QStringLiteral("CLASSIFICADO")).toInt(), 1);
    EXPECT_FALSE(printed(QStringLiteral("LPT1")).isEmpty());
    QTRY_COMPARE(logic().registro(QStringLiteral("CRACHA")).toString(), b2);
    EXPECT_EQ(registro(2, QStringLiteral("CLASSIFICADO")).toInt(), 0);
    EXPECT_TRUE(logic().aguardaGravacao());

    // Two more wait; F8 drops the second, XF8 the third; the fourth is taken and saved with XF9.
    typeBadge(b3);
    typeBadge(b4);
    QTest::qWait(100);
    EXPECT_EQ(f.pnlEstadoLinha->lstFila->count(), 2);
    QTest::keyClick(f.EditCracha, Qt::Key_F8);
    EXPECT_EQ(registro(2, QStringLiteral("CLASSIFICADO")).toInt(), 0);
    QTRY_COMPARE(logic().registro(QStringLiteral("CRACHA")).toString(), b3);
    // Question for sequence 3 after 1 was answered Yes by the script.
    QTest::keyClicks(f.EditCracha, QStringLiteral("XF8"));
    QTest::keyClick(f.EditCracha, Qt::Key_Return);
    EXPECT_EQ(registro(3, QStringLiteral("CLASSIFICADO")).toInt(), 0);
    QTRY_COMPARE(logic().registro(QStringLiteral("CRACHA")).toString(), b4);
    QTest::keyClicks(f.EditCracha, QStringLiteral("XF9"));
    QTest::keyClick(f.EditCracha, Qt::Key_Return);
    EXPECT_EQ(registro(4, QStringLiteral("CLASSIFICADO")).toInt(), 1);
    EXPECT_FALSE(logic().aguardaGravacao());
    EXPECT_FALSE(f.pnlEstadoLinha->lblAguardando->isVisible());
    EXPECT_TRUE(logic().journal()->queuedInputs().empty());

    int discarded = 0;
    for (const JournalEvent &e : logic().journal()->events(demoDay())) {
        if (e.kind != QLatin1String(journal_kind::Discarded)) continue;
        ++discarded;
        EXPECT_TRUE(e.detail.startsWith(QStringLiteral("descartada sem gravar"))) << e.detail.toStdString();
        EXPECT_TRUE(e.badge == b2 || e.badge == b3) << e.badge.toStdString();
    }
    EXPECT_EQ(discarded, 2);
    QStringList lines;
    for (int i = 0; i < f.pnlEventos->lstEventos->count(); ++i) lines << f.pnlEventos->lstEventos->item(i)->text();
    EXPECT_EQ(lines.filter(QStringLiteral("descartada sem gravar")).size(), 2) << lines.join(u'|').toStdString();
}

// A badge waiting in the queue can be removed by the operator (it leaves the journal with an event).
TEST_F(StationLineState, WaitingBadgeRemovedByTheOperator)
{
    auto &f = open();
    f.CheckBoxEtiqueta->click();
    typeBadge(badge(1, u'A'));
    typeBadge(badge(2, u'B'));
    typeBadge(badge(3, u'A'));
    QTest::qWait(50);
    ASSERT_EQ(f.pnlEstadoLinha->lstFila->count(), 2);
    f.pnlEstadoLinha->lstFila->setCurrentRow(0);
    f.pnlEstadoLinha->btnRetirar->click();
    ASSERT_EQ(f.pnlEstadoLinha->lstFila->count(), 1);
    EXPECT_EQ(f.pnlEstadoLinha->lstFila->item(0)->text(), badge(3, u'A'));
    const auto queued = logic().journal()->queuedInputs();
    ASSERT_EQ(queued.size(), 2u); // the carcass waiting for F9 and the one left in the queue
    EXPECT_EQ(queued[1].text, badge(3, u'A'));
    EXPECT_EQ(logic().journal()->recent(1)[0].kind, QStringLiteral("queue_removed"));
    EXPECT_EQ(logic().journal()->recent(1)[0].badge, badge(2, u'B'));
}
