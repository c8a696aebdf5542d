// Record set with update flags on a real embedded store, and as an in-memory list.

#include "db/record_set.h"
#include "db/record_set_model.h"
#include "support/test_store.h"

#include <gtest/gtest.h>

using namespace cf;
using cf::test::TestStore;

namespace {

// The carcass statement of the station: a join whose lot columns cannot be written.
const QString kRegistroSql = QStringLiteral(
    "SELECT /*PRG#7796*/ R.ID_REGISTRO_ABATE, R.ID_LOTE_ABATE, L.NUMERO_LOTE, L.SEQUENCIA, R.SEQUENCIA_ABATE, "
    "R.DATA_ABATE, R.CRACHA, R.ID_ESPECIE, R.ID_TIPIFICACAO, R.ID_QUALIDADE, R.CLASSIFICADO, R.ID_TIPIFICACAO_CARCACA, "
    "R.SEQUENCIA_CLASSIFICACAO, R.ID_ENDERECO_ALMOXARIFADO, R.ID_CARCACA_PESAGEM, R.IMPRIMIU, R.ULTIMO_PONTO_ATUALIZADO "
    "FROM TORVA_PEC.REGISTRO_ABATE R, TORVA_PEC.LOTE_ABATE L "
    "WHERE R.DATA_ABATE = :DATA_ABATE AND R.ID_LOTE_ABATE = L.ID_LOTE_ABATE AND R.CRACHA = :CRACHA "
    "AND R.CODIGO_EMPRESA = :CODIGO_EMPRESA AND R.DATA_CLASSIFICACAO IS NULL");
// Tests pass this list to setFlagField() with empty flags, which keeps the fields out of both the
// SET and the WHERE part. It mixes columns read from the lot table with columns of the carcass row
// itself, such as CRACHA and DATA_ABATE.
const QStringList kLoteFields = {QStringLiteral("ID_LOTE_ABATE"), QStringLiteral("NUMERO_LOTE"), QStringLiteral("SEQUENCIA"),
                                 QStringLiteral("SEQUENCIA_ABATE"), QStringLiteral("DATA_ABATE"), QStringLiteral("CRACHA")};
const QString kTable = QStringLiteral("TORVA_PEC.REGISTRO_ABATE");

// Builds the badge from the number padded to four digits, the demo day and a letter, A for odd and
// B for even numbers: 7 gives 000720240916A and 10 gives 001020240916B. The demo rows must carry
// the same form, or openRegistro() finds nothing.
QString badge(int id)
{
    return QStringLiteral("%1%2%3").arg(id, 4, 10, QLatin1Char('0')).arg(cf::test::demoDay().toString(QStringLiteral("yyyyMMdd"))).arg(QChar(id % 2 ? u'A' : u'B'));
}

// Opens the record set on one carcass that is not yet classified. Handlers such as afterOpen must
// be set before this call. The ASSERT leaves only this helper when it fails, so the calling test
// goes on after it.
void openRegistro(RecordSet &rs, int id)
{
    rs.setCommandText(kRegistroSql);
    rs.setParamString(QStringLiteral("CRACHA"), badge(id));
    rs.setParamDate(QStringLiteral("DATA_ABATE"), cf::test::demoDay());
    rs.setParamFloat(QStringLiteral("CODIGO_EMPRESA"), 1);
    rs.open();
    ASSERT_EQ(rs.recordCount(), 1);
}

// Statements sent while fn runs, data-changing ones only.
QStringList writes(Database &db, const std::function<void()> &fn)
{
    QStringList out;
    // The check looks at the very start of the text and is case-sensitive, so reads and any
    // transaction statements are left out of the list.
    db.setStatementHook([&](const QString &sql) {
        if (sql.startsWith(QLatin1String("UPDATE")) || sql.startsWith(QLatin1String("INSERT")) || sql.startsWith(QLatin1String("DELETE")))
            out << sql;
    });
    fn();
    // The hook refers to the local list, so it must be gone before this function returns.
    db.setStatementHook({});
    return out;
}

// Makes the edits of a classification and posts them to the record set only; the store sees
// nothing until applyUpdates(). post() accepts the null DATA_ABATE because the caller has already
// cleared that field with setFlagField(), which also lifts its required mark.
void classify(RecordSet &rs)
{
    rs.edit();
    rs.setFloat(QStringLiteral("IMPRIMIU"), 1);
    rs.setString(QStringLiteral("ULTIMO_PONTO_ATUALIZADO"), QStringLiteral("FIN"));
    rs.setFloat(QStringLiteral("ID_TIPIFICACAO"), 3);
    // Not written once the lot fields lose their flags, however they change here.
    rs.setString(QStringLiteral("CRACHA"), QStringLiteral("OUTRO"));
    rs.setNull(QStringLiteral("DATA_ABATE"));
    rs.post();
}

} // namespace

TEST(RecordSet, UpdateWritesChangedFlaggedFieldsAndFindsRowByFlaggedFields)
{
    // setKey tells whether the key is flagged after opening, and expected is the exact statement
    // text that must be sent.
    struct Case {
        const char *name;
        UpdateMode mode;
        bool setKey;
        const char *expected;
    };
    // The first two rows expect the same text in different modes: setFlagKey() takes the other
    // fields out of the search, so where-all has just the key left. In the last row ID_TIPIFICACAO
    // appears twice, with its new value in SET and its value as read, null, in WHERE.
    const Case cases[] = {
        {"key-only after SetFlagKey", UpdateMode::KeyOnly, true,
         "UPDATE TORVA_PEC.REGISTRO_ABATE SET ID_TIPIFICACAO = :NEW_ID_TIPIFICACAO, IMPRIMIU = :NEW_IMPRIMIU, "
         "ULTIMO_PONTO_ATUALIZADO = :NEW_ULTIMO_PONTO_ATUALIZADO WHERE ID_REGISTRO_ABATE = :OLD_ID_REGISTRO_ABATE"},
        {"where-all after SetFlagKey", UpdateMode::WhereAll, true,
         "UPDATE TORVA_PEC.REGISTRO_ABATE SET ID_TIPIFICACAO = :NEW_ID_TIPIFICACAO, IMPRIMIU = :NEW_IMPRIMIU, "
         "ULTIMO_PONTO_ATUALIZADO = :NEW_ULTIMO_PONTO_ATUALIZADO WHERE ID_REGISTRO_ABATE = :OLD_ID_REGISTRO_ABATE"},
        // Without a key every other field locates the row, by its value as read or IS NULL.
        {"where-all, lot fields unflagged only", UpdateMode::WhereAll, false,
         "UPDATE TORVA_PEC.REGISTRO_ABATE SET ID_TIPIFICACAO = :NEW_ID_TIPIFICACAO, IMPRIMIU = :NEW_IMPRIMIU, "
         "ULTIMO_PONTO_ATUALIZADO = :NEW_ULTIMO_PONTO_ATUALIZADO WHERE ID_REGISTRO_ABATE = :OLD_ID_REGISTRO_ABATE "
         "AND ID_ESPECIE IS NULL AND ID_TIPIFICACAO IS NULL AND ID_QUALIDADE IS NULL AND CLASSIFICADO = :OLD_CLASSIFICADO "
         "AND ID_TIPIFICACAO_CARCACA IS NULL AND SEQUENCIA_CLASSIFICACAO IS NULL AND ID_ENDERECO_ALMOXARIFADO IS NULL "
         "AND ID_CARCACA_PESAGEM IS NULL AND IMPRIMIU = :OLD_IMPRIMIU AND ULTIMO_PONTO_ATUALIZADO IS NULL"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestStore store;
        RecordSet rs(store.db());
        rs.setUpdateMode(c.mode);
        // The flags belong to fields that exist once the set is open, so they are set from the
        // handler that runs within open().
        rs.afterOpen = [&](RecordSet &r) {
            if (c.setKey) r.setFlagKey({QStringLiteral("ID_REGISTRO_ABATE")});
            r.setFlagField(kLoteFields, {});
        };
        openRegistro(rs, 7);
        classify(rs);
        // applyUpdates() returns the number of refused records, so 0 means the update went
        // through.
        const QStringList sent = writes(store.db(), [&] { EXPECT_EQ(rs.applyUpdates(kTable), 0); });
        // Comparing the whole list also proves that a single data-changing statement was sent.
        EXPECT_EQ(sent, QStringList{QString::fromLatin1(c.expected)});
        EXPECT_EQ(rs.changeCount(), 0);
        // One text shows both sides: 1, FIN and 3 are the values written, while the badge and the
        // date are still the stored ones, although classify() changed both in the record set.
        EXPECT_EQ(store.scalar(QStringLiteral("SELECT IMPRIMIU || ULTIMO_PONTO_ATUALIZADO || ID_TIPIFICACAO || CRACHA || "
                                              "DATA_ABATE FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = 7"))
                      .toString(),
                  QStringLiteral("1FIN3") + badge(7) + QStringLiteral("2024-09-16 00:00:00"));
    }
}

TEST(RecordSet, EveryFieldLocatesTheRowWithItsTypedValueAsRead)
{
    // Date, text, integer and null originals must all match the stored row for the update to land.
    TestStore store;
    // Gives the row a number and a text where it might otherwise hold null, so that the search has
    // to compare real values of both types.
    store.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET ID_TIPIFICACAO_CARCACA = 4, ULTIMO_PONTO_ATUALIZADO = 'ABC' "
                              "WHERE ID_REGISTRO_ABATE = 8"));
    RecordSet rs(store.db());
    // No key is set and no flag is cleared, so every selected column helps to find the row. One
    // value that does not compare equal to what is stored would make the update miss and
    // applyUpdates() return 1.
    rs.setCommandText(QStringLiteral("SELECT * FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = :ID"));
    rs.setParamFloat(QStringLiteral("ID"), 8);
    rs.open();
    rs.edit();
    rs.setFloat(QStringLiteral("ID_QUALIDADE"), 2.0);
    rs.post();
    EXPECT_EQ(rs.applyUpdates(kTable), 0);
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT ID_QUALIDADE FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = 8")).toInt(), 2);
}

TEST(RecordSet, SetFlagKeyMatchesExactCaseAndKeepsOtherFlags)
{
    TestStore store;
    RecordSet rs(store.db());
    rs.setUpdateMode(UpdateMode::KeyOnly);
    openRegistro(rs, 9);
    // Flags IMPRIMIU as a key by hand, to show below what setFlagKey() does to a field that is not
    // in its list.
    rs.setProviderFlags(QStringLiteral("IMPRIMIU"), ProviderFlags(pfInUpdate | pfInWhere | pfInKey));
    // Neither name matches, the first because of its case, and neither raises an error. The call
    // still takes pfInWhere from the fields it does not list: the real key drops to pfInUpdate,
    // while IMPRIMIU loses pfInWhere but keeps its pfInKey.
    rs.setFlagKey({QStringLiteral("id_registro_abate"), QStringLiteral("NAO_EXISTE")});
    EXPECT_EQ(rs.providerFlags(QStringLiteral("ID_REGISTRO_ABATE")), ProviderFlags(pfInUpdate));
    EXPECT_EQ(rs.providerFlags(QStringLiteral("IMPRIMIU")), ProviderFlags(pfInUpdate | pfInKey));

    // The row would then be found by IMPRIMIU alone, which matches many rows: refused, nothing written.
    rs.edit();
    rs.setFloat(QStringLiteral("ID_QUALIDADE"), 5);
    rs.post();
    // There is no reconcile handler here, so the refusal is thrown. The posted change stays
    // pending and is tried again by the calls below.
    EXPECT_THROW(rs.applyUpdates(kTable), DbError);
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_QUALIDADE = 5")).toInt(), 0);

    // With no key at all the update is refused before anything is sent.
    rs.setProviderFlags(QStringLiteral("IMPRIMIU"), ProviderFlags(pfInUpdate));
    EXPECT_THROW(rs.applyUpdates(kTable), DbError);

    // With the exact name the field gets back pfInWhere along with pfInKey, whatever it had lost
    // before.
    rs.setFlagKey({QStringLiteral("ID_REGISTRO_ABATE")});
    EXPECT_EQ(rs.providerFlags(QStringLiteral("ID_REGISTRO_ABATE")), ProviderFlags(pfInUpdate | pfInWhere | pfInKey));
    // This sends the edit made before the two refusals; no new edit() or post() is needed. The
    // count of 1 shows that it reached a single row.
    EXPECT_EQ(rs.applyUpdates(kTable), 0);
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_QUALIDADE = 5")).toInt(), 1);
}

TEST(RecordSet, RowFoundByNonUniqueFieldsIsNotUpdatedTwice)
{
    TestStore store;
    RecordSet rs(store.db());
    rs.setUpdateMode(UpdateMode::KeyOnly);
    openRegistro(rs, 10);
    rs.setFlagKey({QStringLiteral("CLASSIFICADO")}); // 0 for every demo carcass
    rs.edit();
    rs.setFloat(QStringLiteral("ID_QUALIDADE"), 6);
    rs.post();
    QString message;
    // With a handler in place the refusal is reported here and counted in the result instead of
    // being thrown.
    rs.onReconcileError = [&](RecordSet &, const ReconcileError &e) { message = e.message; };
    EXPECT_EQ(rs.applyUpdates(kTable), 1);
    EXPECT_FALSE(message.isEmpty());
    // Many rows match CLASSIFICADO = 0, and none of them may keep the new value once the update is
    // refused.
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_QUALIDADE = 6")).toInt(), 0);
}

TEST(RecordSet, SetFlagFieldIgnoresCaseAndStopsAtAnUnknownName)
{
    TestStore store;
    RecordSet rs(store.db());
    openRegistro(rs, 11);
    // DATA_ABATE starts out required because its column is declared NOT NULL.
    EXPECT_TRUE(rs.required(QStringLiteral("DATA_ABATE")));
    try {
        // The names are handled one by one. cracha matches despite its case and loses its flags,
        // NAO_EXISTE throws, and DATA_ABATE after it is never reached. What was done before the
        // error stays done, so a caller that catches it has a partly changed set.
        rs.setFlagField({QStringLiteral("cracha"), QStringLiteral("NAO_EXISTE"), QStringLiteral("DATA_ABATE")}, {});
        FAIL() << "no error";
    } catch (const DbError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Field 'NAO_EXISTE' not found"));
    }
    EXPECT_EQ(rs.providerFlags(QStringLiteral("CRACHA")), ProviderFlags());
    EXPECT_EQ(rs.providerFlags(QStringLiteral("DATA_ABATE")), ProviderFlags(pfInUpdate | pfInWhere));
    EXPECT_TRUE(rs.required(QStringLiteral("DATA_ABATE")));
}

TEST(RecordSet, RequiredFieldsFollowNotNullUntilUnflagged)
{
    TestStore store;
    RecordSet rs(store.db());
    openRegistro(rs, 12);
    rs.edit();
    // Both fields are required and both are emptied, but the error names the first in field order:
    // ID_LOTE_ABATE comes before DATA_ABATE in the statement.
    rs.setNull(QStringLiteral("ID_LOTE_ABATE"));
    rs.setNull(QStringLiteral("DATA_ABATE"));
    try {
        rs.post();
        FAIL() << "no error";
    } catch (const DbError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Field 'ID_LOTE_ABATE' must have a value"));
    }
    // A refused post() keeps the record open with its values, so the same edit can be posted
    // again.
    EXPECT_EQ(rs.state(), RecordState::Edit);
    // Clearing the flags also drops the required marks, so the two nulls that were refused above
    // now pass.
    rs.setFlagField(kLoteFields, {});
    EXPECT_NO_THROW(rs.post());
    EXPECT_EQ(rs.state(), RecordState::Browse);
}

TEST(RecordSet, BeforePostAbortLeavesTheRecordInEdit)
{
    TestStore store;
    RecordSet rs(store.db());
    openRegistro(rs, 13);
    bool weighingExists = false;
    // The handler may still change the record, as it runs before the values are taken over. It
    // reads weighingExists by reference, so the second post() sees the new value.
    rs.beforePost = [&](RecordSet &r) {
        r.setFloat(QStringLiteral("IMPRIMIU"), 1);
        if (!weighingExists) throw SilentAbort();
        r.setFloat(QStringLiteral("CLASSIFICADO"), 1);
    };
    rs.edit();
    EXPECT_THROW(rs.post(), SilentAbort);
    EXPECT_EQ(rs.state(), RecordState::Edit);
    // The abort comes after IMPRIMIU was set, yet nothing counts as a change until post()
    // completes.
    EXPECT_EQ(rs.changeCount(), 0);

    weighingExists = true;
    // The record is still in edit, so no second edit() is needed; the handler runs again and this
    // time reaches CLASSIFICADO.
    rs.post();
    EXPECT_EQ(rs.changeCount(), 1);
    EXPECT_EQ(rs.field(QStringLiteral("CLASSIFICADO")).asInteger(), 1);
    // oldValue() keeps returning the value as read after the post, which is what an update needs
    // to find the row.
    EXPECT_EQ(rs.oldValue(QStringLiteral("CLASSIFICADO")).toInt(), 0);
}

TEST(RecordSet, RefusedUpdatesReachTheReconcileHandlerAfterTheAfterApplyStep)
{
    // meanwhile runs between the read and the update, and messagePart is a piece of the error text
    // expected for it.
    struct Case {
        const char *name;
        std::function<void(TestStore &)> meanwhile; // what another session does after the read
        const char *messagePart;
    };
    // The first two cases make the search miss: ID_ESPECIE still helps to find the row because it
    // is not one of the lot fields, and a deleted row matches nothing. In the third the row is
    // found, but carcass 15 already holds weighing 77 and the unique constraint refuses it a
    // second time.
    const Case cases[] = {
        {"row changed by another station",
         [](TestStore &s) { s.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET ID_ESPECIE = 9 WHERE ID_REGISTRO_ABATE = 14")); },
         "Record not found or changed by another user"},
        {"row taken away",
         [](TestStore &s) { s.exec(QStringLiteral("DELETE FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = 14")); },
         "Record not found or changed by another user"},
        {"weighing already paired",
         [](TestStore &s) { s.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET ID_CARCACA_PESAGEM = 77 WHERE ID_REGISTRO_ABATE = 15")); },
         "UNIQUE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestStore store;
        RecordSet rs(store.db());
        openRegistro(rs, 14);
        rs.setFlagField(kLoteFields, {});
        // This has to come after openRegistro(), so that the record set holds values which are no
        // longer the stored ones.
        c.meanwhile(store);
        rs.edit();
        rs.setFloat(QStringLiteral("ID_CARCACA_PESAGEM"), 77);
        rs.post();
        QStringList events;
        // Both handlers write to one list, which fixes their order: the after-apply step runs even
        // though the record was refused, and before the reconcile handler is called.
        rs.afterApplyUpdates = [&](RecordSet &) { events << QStringLiteral("after"); };
        rs.onReconcileError = [&](RecordSet &, const ReconcileError &e) {
            events << QStringLiteral("reconcile");
            // An exception thrown by the handler leaves applyUpdates(), so the caller receives the
            // handler's own error.
            throw Error(e.message);
        };
        try {
            rs.applyUpdates(kTable);
            FAIL() << "no error";
        } catch (const Error &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.messagePart), Qt::CaseInsensitive)) << e.what();
        }
        EXPECT_EQ(events, (QStringList{QStringLiteral("after"), QStringLiteral("reconcile")}));
        EXPECT_EQ(rs.changeCount(), 1); // the refused change is kept
        // The transaction must be closed even when the handler throws, or the connection would
        // stay inside it.
        EXPECT_FALSE(store.db().inTransaction());
    }
}

TEST(RecordSet, WithoutReconcileHandlerTheErrorIsRaised)
{
    TestStore store;
    RecordSet rs(store.db());
    openRegistro(rs, 16);
    rs.setFlagField(kLoteFields, {});
    // IMPRIMIU is part of the search, so changing it after the read leaves the update without a
    // matching row.
    store.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET IMPRIMIU = 1 WHERE ID_REGISTRO_ABATE = 16"));
    rs.edit();
    rs.setFloat(QStringLiteral("ID_QUALIDADE"), 1);
    rs.post();
    try {
        rs.applyUpdates(kTable);
        FAIL() << "no error";
    } catch (const DbError &e) {
        // A missed row gives a fixed message that callers can compare with recordChangedMessage().
        EXPECT_EQ(e.message(), RecordSet::recordChangedMessage());
    }
}

TEST(RecordSet, OneRefusedRowDoesNotUndoTheOthers)
{
    TestStore store;
    RecordSet rs(store.db());
    rs.setCommandText(QStringLiteral("SELECT ID_REGISTRO_ABATE, ID_CARCACA_PESAGEM FROM TORVA_PEC.REGISTRO_ABATE "
                                     "WHERE ID_REGISTRO_ABATE IN (20, 21, 22) ORDER BY ID_REGISTRO_ABATE"));
    rs.open();
    // With the key alone finding each row, a failure can come only from the weighing that is
    // written, not from other columns.
    rs.setFlagKey({QStringLiteral("ID_REGISTRO_ABATE")});
    rs.setUpdateMode(UpdateMode::KeyOnly);
    const int pairs[] = {501, 501, 503}; // the second row repeats the first row's weighing
    // post() stays on the record just changed, so next() is needed to reach the following one. All
    // three changes wait together for one applyUpdates().
    for (int p : pairs) {
        rs.edit();
        rs.setFloat(QStringLiteral("ID_CARCACA_PESAGEM"), p);
        rs.post();
        rs.next();
    }
    int errors = 0;
    rs.onReconcileError = [&](RecordSet &, const ReconcileError &) { ++errors; };
    // Row 20 takes weighing 501, row 21 is refused for repeating it, and row 22 still gets 503.
    // The result counts the one refusal, and the handler is called once.
    EXPECT_EQ(rs.applyUpdates(kTable), 1);
    EXPECT_EQ(errors, 1);
    // Reads every paired carcass and not just the three, so a pairing written to a wrong row would
    // show up too.
    Query paired(store.db(), QStringLiteral("SELECT ID_REGISTRO_ABATE, ID_CARCACA_PESAGEM FROM TORVA_PEC.REGISTRO_ABATE "
                                            "WHERE ID_CARCACA_PESAGEM IS NOT NULL ORDER BY ID_REGISTRO_ABATE"));
    paired.open();
    QStringList pairsSaved;
    for (; !paired.eof(); paired.next())
        pairsSaved << QStringLiteral("%1:%2").arg(paired.field(0).asInteger()).arg(paired.field(1).asInteger());
    EXPECT_EQ(pairsSaved.join(u','), QStringLiteral("20:501,22:503"));
    // Only the change of row 21 is still pending; the two accepted ones have left the change list.
    EXPECT_EQ(rs.changeCount(), 1);
}

TEST(RecordSet, AppendedAndDeletedRowsAreInsertedAndDeleted)
{
    TestStore store;
    RecordSet rs(store.db());
    rs.setCommandText(QStringLiteral("SELECT ID_OCORRENCIA_QUALIDADE, CODIGO FROM TORVA_PEC.OCORRENCIA_QUALIDADE ORDER BY 1"));
    rs.open();
    ASSERT_GT(rs.recordCount(), 1);
    // The id is taken now because value() reads the current record, which is gone after
    // deleteRecord().
    const QVariant firstId = rs.value(QStringLiteral("ID_OCORRENCIA_QUALIDADE"));
    rs.deleteRecord();
    rs.append();
    rs.setFloat(QStringLiteral("ID_OCORRENCIA_QUALIDADE"), 9001);
    rs.setString(QStringLiteral("CODIGO"), QStringLiteral("NOVA"));
    rs.post();
    const QStringList sent = writes(store.db(), [&] { EXPECT_EQ(rs.applyUpdates(QStringLiteral("TORVA_PEC.OCORRENCIA_QUALIDADE")), 0); });
    // Without a key the delete finds its row by both columns as read, through OLD_ parameters,
    // while the insert takes NEW_ values. The order is checked too: the delete goes first, as it
    // was made first.
    EXPECT_EQ(sent, (QStringList{
                        QStringLiteral("DELETE FROM TORVA_PEC.OCORRENCIA_QUALIDADE WHERE ID_OCORRENCIA_QUALIDADE = "
                                       ":OLD_ID_OCORRENCIA_QUALIDADE AND CODIGO = :OLD_CODIGO"),
                        QStringLiteral("INSERT INTO TORVA_PEC.OCORRENCIA_QUALIDADE (ID_OCORRENCIA_QUALIDADE, CODIGO) "
                                       "VALUES (:NEW_ID_OCORRENCIA_QUALIDADE, :NEW_CODIGO)")}));
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT CODIGO FROM TORVA_PEC.OCORRENCIA_QUALIDADE WHERE ID_OCORRENCIA_QUALIDADE = 9001")).toString(),
              QStringLiteral("NOVA"));
    Query q(store.db(), QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.OCORRENCIA_QUALIDADE WHERE ID_OCORRENCIA_QUALIDADE = :ID"));
    // The saved id is bound as a number, whatever type the variant holds, to match the id column.
    q.bind(QStringLiteral("ID"), firstId, DataType::Float);
    q.open();
    EXPECT_EQ(q.field(0).asInteger(), 0);
}

TEST(RecordSet, TableAndColumnNamesAreCheckedBeforeAnythingIsSent)
{
    TestStore store;
    RecordSet rs(store.db());
    // The alias makes a field whose name contains a space. It can be edited like any other field,
    // but it cannot serve as a column name in an update.
    rs.setCommandText(QStringLiteral("SELECT ID_REGISTRO_ABATE, IMPRIMIU + 0 AS \"X Y\" FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = 1"));
    rs.open();
    rs.edit();
    rs.setFloat(QStringLiteral("X Y"), 3);
    rs.post();
    // Taken after the open, so that it counts what was sent up to the first attempt to apply.
    quint64 before = store.db().statementCount();
    // The first call is refused for the table name. The second has a valid table and is refused
    // for the field X Y, which was changed and would have to appear in SET.
    EXPECT_THROW(rs.applyUpdates(QStringLiteral("TORVA_PEC.REGISTRO_ABATE; DROP TABLE X")), DbError);
    EXPECT_THROW(rs.applyUpdates(kTable), DbError);
    EXPECT_EQ(store.db().statementCount(), before);
}

TEST(RecordSet, InMemoryOccurrenceList)
{
    // A record set made without a database holds its rows in memory only. The fields are added
    // first, and createDataSet() then opens the set, empty, for append().
    RecordSet list;
    list.addField(QStringLiteral("ID_OCORRENCIA_QUALIDADE"), FieldKind::Float);
    list.addField(QStringLiteral("BANDA"), FieldKind::Text, 2, true);
    list.addField(QStringLiteral("CODIGO"), FieldKind::Text, 30, true);
    list.createDataSet();
    // The model keeps to the list given by pointer, so the list must outlive it. The pairs choose
    // the columns and their order: BANDA is column 0, CODIGO column 1, and the id is not shown.
    RecordSetModel model(&list, {{QStringLiteral("BANDA"), QStringLiteral("Banda")}, {QStringLiteral("CODIGO"), QStringLiteral("Ocorrência")}});
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(list.eof());

    struct Row { double id; const char *banda; const char *codigo; };
    const Row rows[] = {{1, "A", "HEMATOMA"}, {1, "AB", "HEMATOMA"}, {2, "B", "CONTUSAO DE UM NOME BEM MAIS LONGO QUE TRINTA"}};
    for (const auto &r : rows) {
        list.append();
        list.setFloat(QStringLiteral("ID_OCORRENCIA_QUALIDADE"), r.id);
        list.setString(QStringLiteral("BANDA"), QString::fromLatin1(r.banda));
        list.setString(QStringLiteral("CODIGO"), QString::fromLatin1(r.codigo));
        list.post();
    }
    // The model was created while the list was empty and must follow the appended rows without
    // being told.
    EXPECT_EQ(model.rowCount(), 3);
    // CODIGO holds 30 characters, so the long text is cut right after the L of LONGO.
    EXPECT_EQ(model.data(model.index(2, 1)).toString(), QStringLiteral("CONTUSAO DE UM NOME BEM MAIS L"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Ocorrência"));

    struct Find { const char *banda; QVariant id; bool found; int row; };
    // Both fields must match in full. A finds row 0 and AB row 1, so a prefix is not enough; the
    // integer 1 matches the stored 1.0; B with id 1 fails because B belongs to id 2; and a
    // lower-case a finds nothing.
    const Find finds[] = {{"A", 1.0, true, 0}, {"AB", 1, true, 1}, {"B", 1.0, false, -1}, {"a", 1.0, false, -1}, {"B", 2.0, true, 2}};
    for (const auto &f : finds) {
        SCOPED_TRACE(f.banda);
        const QStringList fields = {QStringLiteral("BANDA"), QStringLiteral("ID_OCORRENCIA_QUALIDADE")};
        EXPECT_EQ(list.locate(fields, {QString::fromLatin1(f.banda), f.id}), f.found);
        if (f.found) {
            // recNo() counts from 0. It is checked only after a hit, since a failed search has no
            // row to compare.
            EXPECT_EQ(list.recNo(), f.row);
        }
    }

    // Writing out the list deletes each row as it goes, which moves to the next one.
    QStringList seen;
    list.first();
    // There is no next() in this loop: after A is deleted AB is already current, and a further
    // step would pass over it.
    while (!list.eof()) {
        seen << list.field(QStringLiteral("BANDA")).asString();
        list.deleteRecord();
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("A"), QStringLiteral("AB"), QStringLiteral("B")}));
    EXPECT_TRUE(list.isEmpty());
    // The model must follow deletions as well as additions.
    EXPECT_EQ(model.rowCount(), 0);
}
