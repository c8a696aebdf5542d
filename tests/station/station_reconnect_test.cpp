// The station on the data module's connection when that connection is lost and reopened: the
// company the host set stays the session's company, so the next badge is looked up, paired and
// labelled for it.

#include "station_fixture.h"

#include "shell/global_library.h"
#include "shell/module_settings.h"

#include <QSqlDatabase>

using namespace cf;
using namespace cf::test;

namespace {

const QString kSemRegistro = QStringLiteral("Crachá inexistente ou Já foi Lido ! ");

// Badge of a company-2 carcass of the demo (records 1001..1020, badges 5001..5020, side A).
QString badgeEmpresa2(int n) { return badge(5000 + n, u'A'); }

class StationReconnect : public StationFixture {
protected:
    TGlobal_Library lib;

    void SetUp() override
    {
        StationFixture::SetUp();
        Database &db = lib.DBXConnection;
        db.copySettingsFrom(store.db());
        db.setParam(QStringLiteral("DEFAULT COMPANY"), QStringLiteral("1"));
        db.setServerClock([] { return QDateTime(demoDay(), QTime(8, 30)); });
        db.open();
        lib.SetEmpresa(2); // the host's company, after the connection's default
    }
    void TearDown() override
    {
        if (form) form->close();
        form.reset();
        StationFixture::TearDown();
    }

    void openOnLibrary()
    {
        form = std::make_unique<TF_ClassificacaoFinalPesagem>(lib.DBXConnection, dialogs);
        form->show();
        form->activateWindow();
        (void)QTest::qWaitForWindowActive(form.get(), 2000);
    }

    // The connection goes away under the station: the driver closes it, or the server ends the session.
    void dropConnection(bool byServer)
    {
        Database &db = lib.DBXConnection;
        if (!byServer) {
            QSqlDatabase::database(db.connectionName(), false).close();
            return;
        }
        Query pidQuery(db, QStringLiteral("SELECT pg_backend_pid()"));
        pidQuery.open();
        const int pid = int(pidQuery.field(0).asInteger());
        auto admin = store.login(QStringLiteral("TORVA"), QStringLiteral("torva"));
        Query kill(*admin, QStringLiteral("SELECT pg_terminate_backend(CAST(:pid AS INTEGER))"));
        kill.setInteger(QStringLiteral("pid"), pid);
        kill.open();
        // The next statement meets the dead session, fails, and the connection is opened again.
        try {
            Query(db, QStringLiteral("SELECT 1 FROM DUAL")).open();
        } catch (const DbError &) {
        }
    }
};

} // namespace

TEST_F(StationReconnect, CompanyOfTheHostSurvivesALostConnectionWhileTheStationIsOpen)
{
    std::vector<bool> ways{false};
    if (store.backend() == Backend::PostgreSQL) ways.push_back(true);
    openOnLibrary();
    int n = 1;
    for (const bool byServer : ways) {
        SCOPED_TRACE(byServer ? "session ended by the server" : "connection closed by the driver");
        dropConnection(byServer);
        EXPECT_EQ(GetEmpresa(lib.DBXConnection).toInt(), 2);
        typeBadge(badgeEmpresa2(n));
        EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'|').toStdString();
        const int id = 1000 + n;
        EXPECT_EQ(registro(id, QStringLiteral("CLASSIFICADO")).toInt(), 1);
        EXPECT_EQ(registro(id, QStringLiteral("ID_CARCACA_PESAGEM")).toInt(), 20000 + n);
        EXPECT_EQ(registro(id, QStringLiteral("CODIGO_EMPRESA")).toInt(), 2);
        // A badge of company 1 is not this company's.
        typeBadge(badge(1, u'A'));
        EXPECT_EQ(dialogs.texts(), QStringList{kSemRegistro});
        EXPECT_EQ(registro(1, QStringLiteral("CLASSIFICADO")).toInt(), 0);
        dialogs.shown.clear();
        ++n;
    }
}
