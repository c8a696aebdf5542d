// Operator-typed values reach the database only as bound parameters; stored port names only name
// ports of the port map.

#include "station_fixture.h"

#include <QFileInfo>

using namespace cf;
using namespace cf::test;

namespace {

// Collects the text of the statements run through the store, so that a test can search them for
// what was typed.
class StationSecurity : public StationFixture {
protected:
    QStringList statements;
    void record()
    {
        // The hook holds a pointer to this fixture, so the test removes it once the typed values
        // are done.
        store.db().setStatementHook([this](const QString &sql) { statements << sql; });
    }
    // No statement text holds the typed value or a piece of it that could change the statement.
    void expectNotInStatements(const QString &typed)
    {
        for (const QString &sql : statements) {
            // Ignores case because badge letters may be turned to upper case before use.
            EXPECT_FALSE(sql.contains(typed, Qt::CaseInsensitive)) << sql.toStdString();
            // The marker is found even when only part of the typed value, or a changed form of it,
            // ends up in a statement.
            EXPECT_FALSE(sql.contains(QLatin1String("CF_HOSTILE"), Qt::CaseInsensitive)) << sql.toStdString();
        }
    }
};

} // namespace

TEST_F(StationSecurity, TypedBadgesTravelAsParameters)
{
    // The values try to close a string literal, add a second statement, start a comment, add a
    // UNION and pass as a parameter marker.
    const QString hostile[] = {
        QStringLiteral("0001' OR '1'='1"),
        QStringLiteral("1'; DELETE FROM TORVA_PEC.REGISTRO_ABATE; -- CF_HOSTILE"),
        QStringLiteral("X' UNION SELECT CF_HOSTILE FROM DUAL --"),
        QStringLiteral(":CF_HOSTILE /* */ ?"),
    };
    open();
    form->CheckBoxEtiqueta->setChecked(false);
    const int before = store.scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE")).toInt();
    // Started after open() and the count, so their statements are not collected.
    record();
    for (const QString &typed : hostile) {
        SCOPED_TRACE(typed.toStdString());
        statements.clear();
        dialogs.clear();
        // Answers No to up to two questions that a value might raise.
        dialogs.questionAnswers = {RespostaNao, RespostaNao};
        typeBadge(typed);
        // If a value did bring up a carcass, F9 saves it so that the saving statements are checked
        // as well.
        if (logic().registroEmEdicao()) QTest::keyClick(form->EditCracha, Qt::Key_F9);
        expectNotInStatements(typed);
        // Emptied so that a failure below points to the reprint and not to the typed badge.
        statements.clear();
        // Passes the value straight to the reprint, without going through the badge field.
        logic().guarded([&] { logic().SegundaVia(typed, QStringLiteral("PRN"), QStringLiteral("A")); });
        expectNotInStatements(typed);
        form->EditCracha->clear();
    }
    // Removed before the closing counts, which are the test's own statements.
    store.db().setStatementHook({});
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE")).toInt(), before);
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE WHERE CLASSIFICADO = 1")).toInt(), 0);
}

TEST_F(StationSecurity, StoredPortNameOutsideTheMapIsNeverOpened)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("x"));
    // A stored name that reads as a path, and one that walks out of a folder.
    for (const QString &stored : {target, QStringLiteral("../x"), QStringLiteral("PRN/../x")}) {
        SCOPED_TRACE(stored.toStdString());
        Query q(store.db(), QStringLiteral("UPDATE TORVA_PCP.PARAMETRO_BALANCA SET PORTA_IMPRESSORA_1 = :p WHERE ESTACAO = 'ESTACAO01'"));
        // On PostgreSQL the value is cut to 10 characters. That shortens only the temporary path:
        // "PRN/../x" has 8 characters and "../x" has 4.
        q.setString(QStringLiteral("p"), stored.left(store.backend() == Backend::PostgreSQL ? 10 : 200));
        q.exec();
        dialogs.clear();
        open();
        // Saving a carcass with automatic printing on makes the station use the stored port name.
        typeBadge(badge(1, u'A'));
        form->close();
        form.reset();
        EXPECT_FALSE(QFileInfo::exists(target));
        // Relative names resolve against the working directory, where "PRN/../x" would end up as
        // "x".
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("x")));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("../x")));
        // Puts carcass 1 back to unclassified, or its badge would be refused on the next pass and
        // nothing would be printed.
        store.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET CLASSIFICADO = 0, IMPRIMIU = 0, ID_CARCACA_PESAGEM = NULL, "
                                  "DATA_CLASSIFICACAO = NULL WHERE ID_REGISTRO_ABATE = 1"));
    }
}
