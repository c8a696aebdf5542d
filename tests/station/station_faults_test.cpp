// Fault injection across a whole carcass: every statement of badge, save, occurrences, label and
// second copy is failed in turn. Nothing is half saved, the operator is told, and the station
// takes the next badge.

#include "db/statement_faults.h"
#include "shell/error_log.h"
#include "station_fixture.h"
#include <cstdio>

#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QToolButton>

using namespace cf;
using namespace cf::test;

namespace {

class StationFaults : public StationFixture {
protected:
    void addOccurrence(const QString &banda, const QString &codigo)
    {
        form->cmbBanda->setCurrentText(banda);
        form->cmbOcorrencia->setCurrentIndex(form->cmbOcorrencia->findText(codigo));
        form->btnAdicionarOcorrencia->click();
    }
    // Badge with occurrences, automatic save with its label, then a second copy.
    void carcass(int n)
    {
        addOccurrence(QStringLiteral("A"), QStringLiteral("HEMATOMA"));
        addOccurrence(QStringLiteral("B"), QStringLiteral("FRATURA"));
        // Typed at once, whatever the badge before it left behind (its clearing window closed with it).
        typeBadge(badge(n, n % 2 ? u'A' : u'B')); // the demo's sides alternate
        if (logic().registroEmEdicao()) QTest::keyClick(form->EditCracha, Qt::Key_F9);
        const QString copia = logic().vCracha;
        logic().guarded([&] { logic().SegundaVia(copia, QString(), QStringLiteral("A")); });
    }
    int count(const QString &sql) { return store.scalar(sql).toInt(); }
    static QString errorLogText()
    {
        QFile f(errorLogFile(errorLogFolder(), QDate::currentDate()));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    void expectConsistent()
    {
        // Classified means paired and stamped; paired means classified.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE WHERE CLASSIFICADO = 1 AND "
                                       "(ID_CARCACA_PESAGEM IS NULL OR DATA_CLASSIFICACAO IS NULL)")),
                  0);
        EXPECT_EQ(count(QStringLiteral(
                      "SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_CARCACA_PESAGEM IS NOT NULL AND "
                      "NVL(CLASSIFICADO, 0) <> 1")),
                  0);
        // A weighing belongs to one carcass at most.
        EXPECT_EQ(
            count(QStringLiteral("SELECT COUNT(*) FROM (SELECT ID_CARCACA_PESAGEM FROM TORVA_PEC.REGISTRO_ABATE WHERE "
                                 "ID_CARCACA_PESAGEM IS NOT NULL GROUP BY ID_CARCACA_PESAGEM HAVING COUNT(*) > 1) X")),
            0);
        // No occurrence without its classified carcass.
        EXPECT_EQ(
            count(QStringLiteral(
                "SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE_OCORRENCIA O WHERE NOT EXISTS (SELECT 1 FROM "
                "TORVA_PEC.REGISTRO_ABATE R WHERE R.ID_REGISTRO_ABATE = O.ID_REGISTRO_ABATE AND R.CLASSIFICADO = 1)")),
            0);
    }
};

} // namespace

TEST_F(StationFaults, EveryStatementOfACarcassFailedInTurn)
{
    open();
    ASSERT_TRUE(form->pnlOcorrenciasQualidades->isVisible());
    expectConsistent();

    // A clean run counts the statements of one carcass.
    quint64 total = 0;
    {
        StatementFaults faults(store.db());
        faults.failAt(0);
        carcass(1);
        total = faults.seen();
    }
    std::fprintf(stderr, "one carcass: %llu statements\n", static_cast<unsigned long long>(total));
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'|').toStdString();
    ASSERT_EQ(registro(1, QStringLiteral("CLASSIFICADO")).toInt(), 1);
    ASSERT_GT(total, 5u);
    printed(QStringLiteral("PRN"));

    // Badges 2, 3, ... each meet one failure; the next badge then goes through cleanly.
    int next = 2;
    qsizetype listaAntes = errorLogText().count(QStringLiteral("Classified list"));
    for (quint64 n = 1; n <= total; ++n) {
        SCOPED_TRACE(QStringLiteral("statement %1 of %2").arg(n).arg(total).toStdString());
        const int faulty = next++;
        dialogs.clear();
        bool fired = false;
        QString failedStatement;
        {
            StatementFaults faults(store.db());
            faults.failAt(n);
            carcass(faulty);
            fired = faults.fired();
            EXPECT_TRUE(fired) << "the carcass ran only " << faults.seen() << " statements";
            if (fired) failedStatement = faults.statements().at(int(n) - 1);
        }
        EXPECT_FALSE(store.db().inTransaction());
        expectConsistent();
        // The operator is told, except of the classified list's refresh after the labels: the carcass is
        // saved and labelled, the list is read again at the next save, the error log has the failure.
        // Labels all sent and then a statement failed (the layout's usage stamp): the carcass is whole, the
        // error log has it. The driver's words reach the error log only, never a dialog.
        if (fired) {
            const QString log = errorLogText();
            const bool refrescoDaLista = log.count(QStringLiteral("Classified list")) > listaAntes;
            listaAntes = log.count(QStringLiteral("Classified list"));
            const QString falha = QStringLiteral("Injected fault at statement %1").arg(n);
            const bool depoisDasEtiquetas =
                log.split(u'\n').filter(QStringLiteral("After the labels")).filter(falha).size() > 0;
            EXPECT_TRUE(!dialogs.shown.empty() || refrescoDaLista || depoisDasEtiquetas)
                << failedStatement.toStdString();
            EXPECT_FALSE(dialogs.texts().join(u'|').contains(QStringLiteral("Injected fault")))
                << dialogs.texts().join(u'|').toStdString();
            EXPECT_TRUE(log.contains(falha)) << failedStatement.toStdString();
        }

        // Whatever happened, the station takes the next badge.
        dialogs.clear();
        if (logic().registroEmEdicao()) QTest::keyClick(form->EditCracha, Qt::Key_F9); // finishes the interrupted one
        const int clean = next++;
        {
            StatementFaults none(store.db());
            carcass(clean);
        }
        EXPECT_TRUE(dialogs.texts(QStringLiteral("exception")).isEmpty()) << dialogs.texts().join(u'|').toStdString();
        EXPECT_EQ(registro(clean, QStringLiteral("CLASSIFICADO")).toInt(), 1)
            << failedStatement.toStdString() << " | " << dialogs.texts().join(u'|').toStdString();
        expectConsistent();
        printed(QStringLiteral("PRN"));
    }
}
