// The host database out of reach while the line goes on: badges from the serial reader wait in the
// station's journaled input queue ("Servidor indisponível — N carcaças aguardando"), nothing is
// refused with the driver's text, and when the server is back every badge is classified with its
// labels, in order, once. The same when the station is killed during the outage and started again.
//
// On PostgreSQL the test cluster's server is stopped and started (pg_ctl, scripts/pg_cluster.sh);
// on the embedded store the store's folder is moved away under a closed connection. The outage is
// held for kOutageMs rather than a minute: the station does the same every second of it (one retry
// a second, the badges held in the queue).

#include "line_fixture.h"

#include "db/role_set_up.h"
#include "shell/global_library.h"
#include "station/line_state_gui.h"
#include "station/station_journal.h"
#include "support/scripted_dialogs.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QSqlDatabase>

#include <csignal>

using namespace cf;
using namespace cf::test;

namespace {

constexpr int kBadges = 20;
constexpr int kPaceMs = 150; // one badge at the reader every kPaceMs
constexpr int kOutageMs = 8000;

class StationOutage : public LineFixture {
protected:
    QString away; // the embedded store's folder while it is away

    // The module's own connection: its session (host role, company) is set up again when it reopens.
    TGlobal_Library lib;

    void SetUp() override
    {
        LineFixture::SetUp();
        Database &db = lib.DBXConnection;
        db.copySettingsFrom(store.db());
        db.setParam(QStringLiteral("DEFAULT COMPANY"), QStringLiteral("1"));
        db.setServerClock([] { return QDateTime(demoDay(), QTime(8, 30)); });
        db.open();
        lib.SetEmpresa(1);
    }
    TF_ClassificacaoFinalPesagem &open()
    {
        form.reset(createClassificacaoFinal(lib.DBXConnection));
        form->show();
        form->activateWindow();
        (void)QTest::qWaitForWindowActive(form.get(), 3000);
        return *form;
    }
    void TearDown() override
    {
        serverUp();
        LineFixture::TearDown();
    }

    static bool pgServer(const QString &verb)
    {
        const QString dir = qEnvironmentVariable("CF_TEST_PG_DIR");
        if (dir.isEmpty()) {
            ADD_FAILURE() << "CF_TEST_PG_DIR is not set: the test cluster's server cannot be stopped";
            return false;
        }
        return QProcess::execute(QStringLiteral("bash"), {QStringLiteral(CF_SOURCE_DIR "/scripts/pg_cluster.sh"),
                                                          QStringLiteral("server-") + verb, dir}) == 0;
    }
    void serverDown()
    {
        if (store.backend() == Backend::PostgreSQL) {
            ASSERT_TRUE(pgServer(QStringLiteral("stop")));
            return;
        }
        QSqlDatabase::database(lib.DBXConnection.connectionName(), false).close();
        away = store.folder() + QStringLiteral(".away");
        ASSERT_TRUE(QDir().rename(store.folder(), away));
    }
    void serverUp()
    {
        if (store.backend() == Backend::PostgreSQL) {
            // Started again only when stopped (pg_ctl start fails on a running server).
            if (!QFile::exists(qEnvironmentVariable("CF_TEST_PG_DIR") + QStringLiteral("/data/postmaster.pid"))) {
                EXPECT_TRUE(pgServer(QStringLiteral("start")));
            }
            return;
        }
        if (!away.isEmpty()) {
            EXPECT_TRUE(QDir().rename(away, store.folder()));
        }
        away.clear();
    }
    void sendBadges()
    {
        for (int n = 1; n <= kBadges; ++n) {
            sendSerial(lineBadge(n));
            QTest::qWait(kPaceMs);
        }
    }
    // A connection of the test's own, opened after the outage (the store's was ended by the server).
    std::unique_ptr<Database> check;
    int checked(const QString &sql)
    {
        if (!check) check = store.connect();
        Query q(*check, sql);
        q.open();
        return q.isEmpty() ? 0 : int(q.field(0).asInteger());
    }
    bool isClassified(int id)
    {
        return checked(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = %1 "
                                      "AND CLASSIFICADO = 1 AND DATA_CLASSIFICACAO IS NOT NULL").arg(id)) == 1;
    }
    // Every carcass classified, once, with its labels, in the order of the badges.
    void expectAllClassifiedInOrder()
    {
        QStringList missing;
        const bool done = QTest::qWaitFor(
            [&] {
                missing.clear();
                for (int n = 1; n <= kBadges; ++n)
                    if (!isClassified(n)) missing << QString::number(n);
                return missing.isEmpty();
            },
            60000);
        EXPECT_TRUE(done) << "not classified: " << missing.join(u',').toStdString() << " | "
                          << form->logic().filaEntrada().size() << " waiting, server "
                          << (form->logic().servidorIndisponivel() ? "down" : "up")
                          << (modal() ? " | dialog: " + textOf(modal()).toStdString() : std::string());
        QTest::qWait(300);
        const auto labels = labelsBySequence();
        ASSERT_EQ(int(labels.size()), kBadges);
        const int each = labels.begin()->second;
        EXPECT_GT(each, 0);
        for (const auto &[seq, count] : labels) EXPECT_EQ(count, each) << "sequence " << seq;
        // In order: each carcass's labels before the next one's.
        QList<int> order;
        static const QRegularExpression re(QStringLiteral("CARCACA (\\d+) - BANDA"));
        for (auto it = re.globalMatch(QString::fromUtf8(out)); it.hasNext();) {
            const int s = it.next().captured(1).toInt();
            if (order.isEmpty() || order.back() != s) order << s;
        }
        QList<int> expected;
        for (int n = 1; n <= kBadges; ++n) expected << n;
        EXPECT_EQ(order, expected);
        for (int n = 1; n <= kBadges; ++n)
            EXPECT_EQ(checked(QStringLiteral("SELECT ID_CARCACA_PESAGEM FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = %1").arg(n)), 10000 + n) << n;
    }
    QString journalPath() const { return QDir(moduleData.path()).filePath(QStringLiteral("journal-ESTACAO01.sqlite")); }
};

} // namespace

TEST_F(StationOutage, BadgesWaitForTheServerAndAreClassifiedInOrder)
{
    auto &f = open();
    // One carcass before the outage: the connection is known to work.
    sendSerial(lineBadge(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return classified(1); }, 10000));
    serverDown();
    QElapsedTimer outage;
    outage.start();
    for (int n = 2; n <= kBadges; ++n) {
        sendSerial(lineBadge(n));
        QTest::qWait(kPaceMs);
        ASSERT_EQ(modal(), nullptr) << textOf(modal()).toStdString();
    }
    const QString waiting = LineStateBanner::serverText(kBadges - 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.pnlEstadoLinha->lblServidor->isVisible() && f.pnlEstadoLinha->lblServidor->text() == waiting; }, 5000))
        << f.pnlEstadoLinha->lblServidor->text().toStdString();
    EXPECT_EQ(waiting, QStringLiteral("Servidor indisponível — 19 carcaças aguardando"));
    while (outage.elapsed() < kOutageMs) {
        QTest::qWait(200);
        ASSERT_EQ(modal(), nullptr) << textOf(modal()).toStdString();
    }
    // The journal holds them all, in order.
    {
        StationJournal j(journalPath(), true);
        const auto queued = j.queuedInputs();
        ASSERT_EQ(int(queued.size()), kBadges - 1);
        for (int n = 2; n <= kBadges; ++n) EXPECT_EQ(queued[size_t(n - 2)].text, lineBadge(n));
    }
    serverUp();
    expectAllClassifiedInOrder();
    EXPECT_EQ(modal(), nullptr) << textOf(modal()).toStdString();
    EXPECT_FALSE(f.pnlEstadoLinha->lblServidor->isVisible());
    EXPECT_TRUE(f.logic().journal()->queuedInputs().empty());
    // No badge refused: every outcome of the journal is a classified carcass.
    for (const JournalEvent &e : f.logic().journal()->events(demoDay()))
        EXPECT_EQ(e.kind, QStringLiteral("classified")) << e.badge.toStdString() << " " << e.detail.toStdString();
}

// The station is killed (SIGKILL) while the badges wait for the server; started again with the
// server back, it takes them from its journal and classifies them all, in order.
TEST_F(StationOutage, BadgesWaitingSurviveAKilledStation)
{
    if (store.backend() != Backend::PostgreSQL)
        GTEST_SKIP() << "the embedded store lives in the station's own process: there is no server to lose";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CF_MODULE_DATA"), moduleData.path());
    env.insert(QStringLiteral("CF_CHILD_SERVER"), store.serverName());
    env.insert(QStringLiteral("CF_CHILD_READER"), reader.slave());
    env.insert(QStringLiteral("CF_CHILD_PRINTER"), dir.filePath(QStringLiteral("lpt1.fifo")));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=StationOutageChild.DISABLED_Station")});
    ASSERT_TRUE(child.waitForStarted(10000));
    auto queuedInFile = [&]() -> int {
        if (!QFile::exists(journalPath())) return -1;
        try {
            return int(StationJournal(journalPath(), true).queuedInputs().size());
        } catch (const Error &) {
            return -1;
        }
    };
    // The child has its screen open once its journal exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return queuedInFile() == 0 || child.state() == QProcess::NotRunning; }, 30000));
    QTest::qWait(1000);
    ASSERT_EQ(child.state(), QProcess::Running);
    serverDown();
    sendBadges();
    EXPECT_TRUE(QTest::qWaitFor([&] { return queuedInFile() == kBadges; }, 10000)) << queuedInFile();
    ASSERT_EQ(child.state(), QProcess::Running) << "the child ended before it was killed";
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    serverUp();
    for (int n = 1; n <= kBadges; ++n) ASSERT_FALSE(isClassified(n)) << n;

    // The station starts again on the same printer; the reader on a fresh terminal (the killed
    // process's exclusive hold of the old one is another matter).
    PtyReader fresh;
    ASSERT_TRUE(fresh.ok());
    portMap().set(QStringLiteral("COM1"), {PortTarget::Kind::Device, fresh.slave(), {}});
    auto &f = open();
    expectAllClassifiedInOrder();
    EXPECT_TRUE(f.logic().journal()->queuedInputs().empty());
    int restored = 0;
    for (const JournalEvent &e : f.logic().journal()->events(demoDay())) {
        if (e.kind == QLatin1String(journal_kind::QueueRestored)) {
            ++restored;
            EXPECT_TRUE(e.detail.startsWith(QStringLiteral("20 crachás lidos e não processados de volta à fila")))
                << e.detail.toStdString();
        } else {
            EXPECT_EQ(e.kind, QStringLiteral("classified")) << e.badge.toStdString() << " " << e.detail.toStdString();
        }
    }
    EXPECT_EQ(restored, 1);
}

// Run only as the child process of the test above: the station with the serial reader, until killed.
TEST(StationOutageChild, DISABLED_Station)
{
    const QString server = qEnvironmentVariable("CF_CHILD_SERVER");
    ASSERT_FALSE(server.isEmpty());
    Database db;
    db.setDatabase(server);
    db.setUserName(QStringLiteral("TORVA"));
    db.setPassword(QStringLiteral("torva"));
    db.open();
    db.addAfterConnect([](Database &d) {
        Query q(d);
        enableRole(q, kRolePassword);
    });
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
    portMap().set(QStringLiteral("COM1"), {PortTarget::Kind::Device, qEnvironmentVariable("CF_CHILD_READER"), {}});
    portMap().set(QStringLiteral("LPT1"), {PortTarget::Kind::Device, qEnvironmentVariable("CF_CHILD_PRINTER"), {}});
    ScriptedDialogs dialogs;
    TF_ClassificacaoFinalPesagem form(db, dialogs);
    form.show();
    QTest::qWait(600000);
    FAIL() << "not killed: " << dialogs.texts().join(u'|').toStdString();
}

// Automatic printing off with the serial reader and the FIFO printer: a second badge waits behind
// the carcass waiting for F9 (never replaces it); F9 saves the first and its labels come out, then
// the second is taken; F8 drops it without saving, with its journal event.
TEST_F(StationOutage, PrintingOffSecondBadgeWaitsForF9)
{
    auto &f = open();
    f.CheckBoxEtiqueta->click();
    ASSERT_FALSE(f.CheckBoxEtiqueta->isChecked());
    EXPECT_TRUE(f.pnlEstadoLinha->lblImpressao->isVisible());
    sendSerial(lineBadge(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.logic().aguardaGravacao(); }, 5000));
    sendSerial(lineBadge(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.logic().filaEntrada().size() == 1; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(f.logic().registro(QStringLiteral("CRACHA")).toString(), lineBadge(1));
    EXPECT_EQ(f.pnlEstadoLinha->lblAguardando->text(), QStringLiteral("Aguardando F9: %1 · Seq. 1 (F8 descarta)").arg(lineBadge(1)));
    EXPECT_FALSE(classified(1));
    EXPECT_EQ(modal(), nullptr) << textOf(modal()).toStdString();

    QTest::keyClick(f.EditCracha, Qt::Key_F9);
    EXPECT_TRUE(classified(1));
    EXPECT_GT(labelsBySequence()[1], 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.logic().aguardaGravacao() && f.logic().registro(QStringLiteral("CRACHA")).toString() == lineBadge(2); }, 5000));
    EXPECT_FALSE(classified(2));

    QTest::keyClick(f.EditCracha, Qt::Key_F8);
    EXPECT_FALSE(f.logic().aguardaGravacao());
    EXPECT_FALSE(classified(2));
    EXPECT_EQ(labelsBySequence().count(2), 0u);
    const auto last = f.logic().journal()->recent(1);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].kind, QStringLiteral("discarded"));
    EXPECT_EQ(last[0].badge, lineBadge(2));
    EXPECT_EQ(last[0].detail, QStringLiteral("descartada sem gravar · F8"));
    EXPECT_TRUE(f.logic().journal()->queuedInputs().empty());
}
