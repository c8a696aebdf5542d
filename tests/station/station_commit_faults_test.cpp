// A save's COMMIT whose outcome the station does not see, on PostgreSQL through a proxy on
// loopback: the connection cut once the COMMIT was answered, the COMMIT's answer lost (the server
// committed), the server gone right after the COMMIT. Each carcass ends classified with its labels
// printed or owed, or unclassified and readable again, and the operator reads which, in Portuguese.

#include "crash_fixture.h"
#include "pg_fault_proxy.h"

#include <QUrl>
#include <QUrlQuery>

#include <iostream>

using namespace cf;
using namespace cf::test;

namespace {

class CommitFaults : public CrashFixture {
protected:
    // The store's address through the proxy: TCP on loopback instead of the server's socket.
    QString throughProxy(int port) const
    {
        QUrl url(store.serverName());
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(port);
        url.setQuery(QString());
        return url.toString();
    }
    std::string serverSocket() const
    {
        const QUrl url(store.serverName());
        return (QUrlQuery(url).queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded) +
                QStringLiteral("/.s.PGSQL.%1").arg(url.port(5432)))
            .toStdString();
    }
};

struct Case {
    const char *name;
    PgFaultProxy::Fault fault;
    bool classified;
    const char *shown; // what the operator reads about the carcass
};

} // namespace

TEST_F(CommitFaults, EachEndsClassifiedAndOwedOrUnclassifiedAndReadable)
{
    if (store.backend() != Backend::PostgreSQL) GTEST_SKIP() << "a server's connection faults";
    const Case cases[] = {
        // The COMMIT never arrived: the row says the carcass is not classified; it is read again.
        {"connection cut before COMMIT arrives", PgFaultProxy::Fault::CutBeforeCommit, false,
         "a gravação não se confirmou depois da queda da conexão; a carcaça não foi classificada"},
        // Answered, then cut: the labels go once the connection is back.
        {"connection cut after COMMIT", PgFaultProxy::Fault::CutAfterCommit, true, nullptr},
        // The server committed, its answer never came: the row says the carcass was classified.
        {"COMMIT reply dropped", PgFaultProxy::Fault::DropCommitReply, true,
         "a gravação se confirmou depois da queda da conexão"},
        // Answered, then the server is gone: the labels are owed until it is back (F7).
        {"server stopped after COMMIT", PgFaultProxy::Fault::StopAfterCommit, true,
         "Sem conexão com o servidor para imprimir as etiquetas."},
    };
    seed(int(std::size(cases)));
    PgFaultProxy proxy(serverSocket());
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const int carcass = kFirst + i;
        StationProcess station(throughProxy(proxy.port()), dir.path());
        ASSERT_FALSE(station.waitLine(QStringLiteral("ready")).isEmpty()) << station.errors().toStdString();
        const qsizetype shown0 = station.errors().size();
        proxy.arm(c.fault);
        station.send(QStringLiteral("scan ") + badgeOf(carcass));
        ASSERT_FALSE(station.waitLine(QStringLiteral("done")).isEmpty()) << station.errors().toStdString();
        EXPECT_TRUE(proxy.fired());
        // What the operator was shown: the dialogs' lines (the driver's own warnings go to the error output too).
        QStringList dialogsShown;
        for (const QString &line : station.errors().mid(shown0).split(u'\n'))
            if (line.trimmed().startsWith(u'[')) dialogsShown << line.trimmed();
        const QString shown = dialogsShown.join(u'\n');
        EXPECT_EQ(isClassified(carcass), c.classified) << shown.toStdString();
        if (c.shown) {
            EXPECT_TRUE(shown.contains(QString::fromUtf8(c.shown))) << shown.toStdString();
        }
        // No driver text reaches the operator.
        for (const char *driver : {"server closed the connection", "could not connect", "Connection refused",
                                   "no connection to the server", "QPSQL"})
            EXPECT_FALSE(shown.contains(QString::fromLatin1(driver))) << shown.toStdString();
        EXPECT_NONE(violations(i + 1, false));
        if (proxy.stopped()) {
            proxy.start();
            station.send(QStringLiteral("f7"));
            ASSERT_FALSE(station.waitLine(QStringLiteral("done f7")).isEmpty());
        }
        if (!c.classified) {
            // Readable again.
            station.send(QStringLiteral("scan ") + badgeOf(carcass));
            ASSERT_FALSE(station.waitLine(QStringLiteral("done")).isEmpty());
            EXPECT_TRUE(isClassified(carcass));
        }
        EXPECT_NONE(violations(i + 1, true));
        EXPECT_EQ(printed()[carcass].distinct.size(), 3);
        EXPECT_EQ(station.finish(), 0);
        std::cout << c.name << ": " << QString(shown).replace(u'\n', u' ').simplified().toStdString() << "\n";
    }
}

// The COMMIT's answer lost and the server gone with it: the outcome stays unknown and the operator is
// told so; once the server is back, the next badge first settles it (classified: its labels print).
TEST_F(CommitFaults, AnOutcomeNotKnownIsSettledWhenTheServerIsBack)
{
    if (store.backend() != Backend::PostgreSQL) GTEST_SKIP() << "a server's connection faults";
    seed(2);
    PgFaultProxy proxy(serverSocket());
    StationProcess station(throughProxy(proxy.port()), dir.path());
    ASSERT_FALSE(station.waitLine(QStringLiteral("ready")).isEmpty()) << station.errors().toStdString();
    proxy.arm(PgFaultProxy::Fault::DropReplyAndStop);
    station.send(QStringLiteral("scan ") + badgeOf(kFirst));
    ASSERT_FALSE(station.waitLine(QStringLiteral("done")).isEmpty()) << station.errors().toStdString();
    EXPECT_TRUE(isClassified(kFirst));
    EXPECT_TRUE(station.errors().contains(QStringLiteral("A estação confere se a carcaça foi classificada")))
        << station.errors().toStdString();
    {
        StationJournal j(journalPath(), true);
        EXPECT_EQ(j.intents().size(), 1u);
    }
    EXPECT_NONE(violations(1, false));

    proxy.start();
    const qsizetype before = station.errors().size();
    station.send(QStringLiteral("scan ") + badgeOf(kFirst + 1));
    ASSERT_FALSE(station.waitLine(QStringLiteral("done")).isEmpty()) << station.errors().toStdString();
    const QString shown = station.errors().mid(before);
    EXPECT_TRUE(shown.contains(QStringLiteral("a gravação se confirmou depois da queda da conexão")))
        << shown.toStdString();
    EXPECT_TRUE(isClassified(kFirst + 1));
    EXPECT_EQ(station.finish(), 0);
    EXPECT_NONE(violations(2, true));
    EXPECT_EQ(printed()[kFirst].distinct.size(), 3);
    EXPECT_EQ(printed()[kFirst + 1].distinct.size(), 3);
}
