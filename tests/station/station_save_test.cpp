// Badge acceptance, sequence check, save with weighing pairing, quality occurrences.

#include "station_fixture.h"

#include <QComboBox>
#include <QTableView>
#include <QToolButton>

using namespace cf;
using namespace cf::test;

namespace {

// These tests drive the station form the way an operator does, by badge text, key and button, then
// read the carcass rows back from the store to see what was written. With the label box checked,
// as a test finds it unless it unchecks it, an accepted badge is saved at once. With the box
// unchecked, the badge just opens the record for editing, and F9 or the save button writes it.
// Quality occurrences wait in a list held by the form's logic until a save turns them into rows,
// so tests compare that list with the table. Dialogs are scripted: answers are queued before the
// input that needs them, and the texts shown are checked afterwards.
class StationSave : public StationFixture {
protected:
    // Counts what reached the table for one carcass, whatever the side or code. listed() gives the
    // other half of the picture: what is still waiting in memory.
    int occurrenceRows(int idRegistro)
    {
        return store.scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE_OCORRENCIA WHERE ID_REGISTRO_ABATE = %1")
                                .arg(idRegistro))
            .toInt();
    }
    // Goes through the widgets, so the form must be open with its catalogue loaded. A code not in
    // the catalogue makes findText return -1, which leaves nothing chosen, and the click then adds
    // nothing. The click is also ignored while the button is disabled, as it is in removal mode.
    void addOccurrence(const QString &banda, const QString &codigo)
    {
        form->cmbBanda->setCurrentText(banda);
        form->cmbOcorrencia->setCurrentIndex(form->cmbOcorrencia->findText(codigo));
        form->btnAdicionarOcorrencia->click();
    }
    // Gives the pending occurrences as side:code, such as A:HEMATOMA, in the order the logic holds
    // them; the comparisons below depend on that order.
    QStringList listed() const
    {
        QStringList out;
        for (const auto &o : form->logic().ocorrencias()) out << o.banda + u':' + o.codigo;
        return out;
    }
};

// Compared whole, trailing space included. The same text answers an unknown badge, one already
// classified, an empty badge field on F9, and a save that finds the carcass classified by another
// station.
const QString kSemRegistro = QStringLiteral("Crachá inexistente ou Já foi Lido ! ");
const QString kSemPesagem = QStringLiteral("Não existe pesagem para relacionar o crachá! ");

} // namespace

TEST_F(StationSave, AutomaticSavePairsTheOldestWeighingAndListsTheCarcass)
{
    // Two complete candidates of lot 100 at a group-1 scale below the demo ones: 9500 (lower) and 9600.
    // 9500 is of a single-weighing species with only PESO1 and empty classification columns.
    store.exec(QStringLiteral("INSERT INTO TORVA_PEC.CARCACA_PESAGEM (ID_CARCACA_PESAGEM, ID_LOTE_ABATE, NOME_TERMINAL, ID_ESPECIE_GADO, "
                              "PESO1, PESO2) VALUES (9600, 100, 'BALANCA01', 1, 120, 118)"));
    // Inserted after 9600 although its id is lower, so pairing by order of insertion would give
    // the wrong weighing. The NULL in PESO2 does not make it incomplete, because its species 3 is
    // weighed once.
    store.exec(QStringLiteral("INSERT INTO TORVA_PEC.CARCACA_PESAGEM (ID_CARCACA_PESAGEM, ID_LOTE_ABATE, NOME_TERMINAL, ID_ESPECIE_GADO, "
                              "PESO1, PESO2) VALUES (9500, 100, 'BALANCA01', 3, 121, NULL)"));
    auto &f = open();
    typeBadge(badge(1, u'A'));
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(registro(1, QStringLiteral("ID_CARCACA_PESAGEM")).toInt(), 9500);
    EXPECT_EQ(registro(1, QStringLiteral("IMPRIMIU")).toInt(), 1);
    EXPECT_EQ(registro(1, QStringLiteral("CLASSIFICADO")).toInt(), 1);
    EXPECT_EQ(registro(1, QStringLiteral("ULTIMO_PONTO_ATUALIZADO")).toString(), QStringLiteral("FIN"));
    // The species is the one of weighing 9500, copied to the carcass by the save.
    EXPECT_EQ(registro(1, QStringLiteral("ID_ESPECIE")).toInt(), 3);
    // Floating-point copies turn empty into 0; the two others stay empty.
    EXPECT_EQ(registro(1, QStringLiteral("ID_TIPIFICACAO")).toInt(), 0);
    EXPECT_EQ(registro(1, QStringLiteral("ID_QUALIDADE")).toInt(), 0);
    EXPECT_TRUE(registro(1, QStringLiteral("ID_TIPIFICACAO_CARCACA")).isNull());
    EXPECT_TRUE(registro(1, QStringLiteral("ID_ENDERECO_ALMOXARIFADO")).isNull());
    EXPECT_EQ(registro(1, QStringLiteral("USUARIO_CLASSIFICACAO")).toString(), QStringLiteral("TORVA"));
    EXPECT_FALSE(registro(1, QStringLiteral("DATA_CLASSIFICACAO")).isNull());
    EXPECT_EQ(logic().vCracha, badge(1, u'A') + QStringLiteral("/1"));
    EXPECT_EQ(logic().vBanda, QStringLiteral("A"));
    // A finished save empties the badge field and closes the record, ready for the next badge. A
    // save that fails to pair leaves both as they were.
    EXPECT_TRUE(f.EditCracha->text().isEmpty());
    EXPECT_FALSE(logic().registroAberto());

    // 9500 now belongs to carcass 1 and is no longer free, so the next carcass of the lot gets
    // 9600.
    typeBadge(badge(2, u'B'));
    EXPECT_EQ(registro(2, QStringLiteral("ID_CARCACA_PESAGEM")).toInt(), 9600);
    auto *model = f.DBGrid1->model();
    ASSERT_EQ(model->rowCount(), 2);
    // The highest sequence is on top: carcass 2 was saved last and stands in row 0, above carcass
    // 1.
    EXPECT_EQ(model->index(0, ClassifiedListModel::ColumnSequence).data().toString(), QStringLiteral("2"));
    EXPECT_EQ(model->index(1, ClassifiedListModel::ColumnSequence).data().toString(), QStringLiteral("1"));
    EXPECT_EQ(model->index(0, ClassifiedListModel::ColumnTime).data().toString(), QStringLiteral("08:30:00"));
    EXPECT_EQ(model->index(0, ClassifiedListModel::ColumnUser).data().toString(), QStringLiteral("TORVA"));

    // Classified now: the badge no longer answers.
    typeBadge(badge(1, u'A'));
    EXPECT_EQ(dialogs.texts(), QStringList{kSemRegistro});
}

TEST_F(StationSave, SpeciesEnteredEarlierIsKeptWhenTheParameterSaysSo)
{
    // Both records get a species before the station sees them. The first is saved with the
    // parameter at 1 and the second with it at 0, so the same starting value meets both settings.
    store.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET ID_ESPECIE = 2 WHERE ID_REGISTRO_ABATE IN (1, 2)"));
    store.exec(QStringLiteral("UPDATE TORVA_PEC.PARAMETROS SET INFORMA_GENERO_PRIMEIRO_PONTO = 1 WHERE CODIGO_EMPRESA = 1"));
    open();
    typeBadge(badge(1, u'A'));
    EXPECT_EQ(registro(1, QStringLiteral("ID_ESPECIE")).toInt(), 2);
    store.exec(QStringLiteral("UPDATE TORVA_PEC.PARAMETROS SET INFORMA_GENERO_PRIMEIRO_PONTO = 0 WHERE CODIGO_EMPRESA = 1"));
    // The parameter was changed under an open form, so the form is closed and shown again before
    // the next badge is typed.
    form->close();
    form->show();
    typeBadge(badge(2, u'B'));
    // With the parameter at 0, the 2 entered earlier is overwritten by the species of the
    // weighing.
    EXPECT_EQ(registro(2, QStringLiteral("ID_ESPECIE")).toInt(), 3); // weighing 10002: species 1 + 2 % 3
}

TEST_F(StationSave, WeighingOfAnotherTerminalGroupIsNeverPaired)
{
    // Lot 100 keeps only the incomplete weighing 9001 and the group-2 weighing 9002.
    store.exec(QStringLiteral("DELETE FROM TORVA_PEC.CARCACA_PESAGEM WHERE ID_LOTE_ABATE = 100 AND ID_CARCACA_PESAGEM > 9002"));
    auto &f = open();
    typeBadge(badge(1, u'A'));
    // Neither weighing left can serve: 9001 lacks its second weight and 9002 belongs to the other
    // group. The save must then leave the row as it was, with no weighing, no classified mark and
    // no printed mark.
    EXPECT_EQ(dialogs.texts(), QStringList{kSemPesagem});
    EXPECT_EQ(registro(1, QStringLiteral("CLASSIFICADO")).toInt(), 0);
    EXPECT_TRUE(registro(1, QStringLiteral("ID_CARCACA_PESAGEM")).isNull());
    EXPECT_EQ(registro(1, QStringLiteral("IMPRIMIU")).toInt(), 0);
    // The record stays in edit and the badge stays in its field, which is what lets F9 below
    // repeat the save without a new reading.
    EXPECT_TRUE(logic().registroEmEdicao());
    EXPECT_EQ(f.EditCracha->text(), badge(1, u'A'));

    // Once a weighing of the group exists, F9 saves the record still in edit.
    store.exec(QStringLiteral("UPDATE TORVA_PEC.CARCACA_PESAGEM SET PESO2 = 128 WHERE ID_CARCACA_PESAGEM = 9001"));
    QTest::keyClick(f.EditCracha, Qt::Key_F9);
    EXPECT_EQ(registro(1, QStringLiteral("ID_CARCACA_PESAGEM")).toInt(), 9001);
    EXPECT_EQ(registro(1, QStringLiteral("CLASSIFICADO")).toInt(), 1);
}

// Interleaves two stations in one thread. The first station's BEGIN is intercepted and the second
// station's whole save runs inside that moment, so the first must choose its weighing after its
// transaction has begun, or it would take one that is already gone.
TEST_F(StationSave, TwoStationsNeverPairTheSameWeighing)
{
    // The second station needs a connection of its own, with its own company and clock. The
    // connection and its dialogs are declared before the form that uses them, so they are
    // destroyed after it.
    auto other = store.connect();
    setEmpresa(*other, 1);
    other->setServerClock([] { return QDateTime(demoDay(), QTime(8, 31)); });
    ScriptedDialogs otherDialogs;
    TF_ClassificacaoFinalPesagem second(*other, otherDialogs);
    second.show();
    second.CheckBoxEtiqueta->setChecked(false);
    // typeBadge() works on the fixture's form, so the second station gets its badge directly: the
    // text goes into the field and the logic is asked to accept it.
    second.EditCracha->setText(badge(3, u'A'));
    second.logic().AceitaCracha(badge(3, u'A'));
    ASSERT_TRUE(second.logic().registroEmEdicao());

    // The other station saves just as this one starts its save.
    bool fired = false;
    // The hook sits on the first station's connection alone, so the second station's own BEGIN
    // does not set it off. The flag is raised before the click, which limits the second save to
    // the first BEGIN seen.
    store.db().setStatementHook([&](const QString &sql) {
        if (sql == QLatin1String("BEGIN") && !fired) {
            fired = true;
            second.B_Grava->click();
        }
    });
    auto &f = open();
    f.CheckBoxEtiqueta->setChecked(false);
    typeBadge(badge(1, u'A'));
    f.B_Grava->click();
    // The hook refers to local variables of this test, so it has to be removed before they go out
    // of scope.
    store.db().setStatementHook({});
    EXPECT_TRUE(fired);
    // The station that finished first holds the lowest free weighing, 10001, and the one that
    // began first but chose later gets 10002.
    EXPECT_EQ(registro(3, QStringLiteral("ID_CARCACA_PESAGEM")).toInt(), 10001);
    EXPECT_EQ(registro(1, QStringLiteral("ID_CARCACA_PESAGEM")).toInt(), 10002);
    EXPECT_TRUE(otherDialogs.texts(QStringLiteral("exception")).isEmpty());
    second.close();
}

// Both stations read the same badge; the second save finds the carcass classified and writes
// nothing: the first weighing stays paired, no second weighing is taken, no occurrence of the
// second station is written (nor kept for its next carcass) and it prints no label.
TEST_F(StationSave, ACarcassSavedByAnotherStationIsNotSavedAgain)
{
    auto other = store.connect();
    setEmpresa(*other, 1);
    // One minute apart from the first station's time, so a second write of the classification
    // would show up as a changed DATA_CLASSIFICACAO.
    other->setServerClock([] { return QDateTime(demoDay(), QTime(8, 31)); });
    ScriptedDialogs otherDialogs;
    TF_ClassificacaoFinalPesagem second(*other, otherDialogs);
    second.show();
    second.CheckBoxEtiqueta->setChecked(false);
    second.EditCracha->setText(badge(1, u'A'));
    second.logic().AceitaCracha(badge(1, u'A'));
    ASSERT_TRUE(second.logic().registroEmEdicao());
    // The first command chooses side B and the second adds FRATURA for it. The first station adds
    // side A below, so the side found in the table tells whose occurrence was written.
    second.ExecutaComando(QStringLiteral("XF12-B"));
    second.ExecutaComando(QStringLiteral("XALT+F12-FRATURA"));
    ASSERT_EQ(second.logic().ocorrencias().size(), 1u);

    auto &f = open();
    f.CheckBoxEtiqueta->setChecked(false);
    typeBadge(badge(1, u'A'));
    addOccurrence(QStringLiteral("A"), QStringLiteral("HEMATOMA"));
    f.B_Grava->click();
    ASSERT_EQ(registro(1, QStringLiteral("ID_CARCACA_PESAGEM")).toInt(), 10001);
    // Kept to be compared after the second station's attempt; an equal value shows that the row
    // was not stamped again.
    const QVariant quando = registro(1, QStringLiteral("DATA_CLASSIFICACAO"));
    // Reading the printer here also sets the mark for the later check on LPT1, which expects
    // nothing new after this point.
    EXPECT_FALSE(printed(QStringLiteral("LPT1")).isEmpty());

    second.B_Grava->click();
    EXPECT_EQ(otherDialogs.texts(), QStringList{kSemRegistro});
    EXPECT_FALSE(second.logic().registroAberto());
    EXPECT_TRUE(second.logic().ocorrencias().empty());
    EXPECT_EQ(registro(1, QStringLiteral("ID_CARCACA_PESAGEM")).toInt(), 10001);
    EXPECT_EQ(registro(1, QStringLiteral("DATA_CLASSIFICACAO")), quando);
    // 10002 is the weighing the second station would have used up. It has to stay free, and the
    // carcass read next by that station receives it.
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_CARCACA_PESAGEM = 10002")).toInt(), 0);
    EXPECT_EQ(occurrenceRows(1), 1);
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT BANDA FROM TORVA_PEC.REGISTRO_ABATE_OCORRENCIA WHERE ID_REGISTRO_ABATE = 1")).toString(),
              QStringLiteral("A"));
    EXPECT_TRUE(printed(QStringLiteral("LPT1")).isEmpty());

    // The second station goes on with its next carcass, which takes the next weighing.
    otherDialogs.clear();
    second.EditCracha->setText(badge(2, u'B'));
    second.logic().AceitaCracha(badge(2, u'B'));
    second.B_Grava->click();
    EXPECT_EQ(registro(2, QStringLiteral("ID_CARCACA_PESAGEM")).toInt(), 10002);
    // The FRATURA noted for the carcass that was refused must not turn up on the following one.
    EXPECT_EQ(occurrenceRows(2), 0);
    second.close();
}

TEST_F(StationSave, SequenceCheckAsksTheStatedQuestions)
{
    // Yes pairs the carcass with its lot's oldest free weighing: the question says so.
    auto continuar = [](const char *lote) {
        return QStringLiteral("\rSim: a carcaça recebe a pesagem livre mais antiga do lote %1.\rDeseja realmente continuar?")
            .arg(QLatin1String(lote));
    };
    // One starting state and one badge. labelledUpTo is the last sequence marked as printed before
    // the badge is typed, with 0 for none.
    struct Case {
        int labelledUpTo, sequence;
        QString question; // empty: accepted silently
    };
    // The rule is that the badge should be the last printed sequence plus one. After 125, 126
    // passes silently, 125 was already printed, 124 comes before a printed one, and 128 skips 127.
    // With nothing printed, 1 passes and 2 is questioned. The lot named is the badge's own: L-0100
    // for sequence 2, L-0101 for 124 to 128.
    const Case cases[] = {
        {0, 1, {}},
        {0, 2, QStringLiteral("Existe sequência anterior a 2 não impressa.") + continuar("L-0100")},
        {125, 126, {}},
        {125, 125, QStringLiteral("A sequência 125 já foi impressa.") + continuar("L-0101")},
        {125, 124, QStringLiteral("Existe a sequência 125 posterior já impressa.") + continuar("L-0101")},
        {125, 128, QStringLiteral("Existe sequência anterior a 128 não impressa.") + continuar("L-0101")},
    };
    for (const Case &c : cases) {
        for (int resposta : {int(RespostaNao), int(RespostaSim), int(RespostaNenhuma)}) {
            // Where no question is expected the answer cannot matter, so one run is enough.
            if (c.question.isEmpty() && resposta != RespostaSim) continue;
            SCOPED_TRACE(testing::Message() << c.labelledUpTo << " " << c.sequence << " answer " << resposta);
            // The marks of the previous round are wiped first; otherwise a case starting from 0
            // would still see 125 as printed.
            store.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET IMPRIMIU = 0"));
            markPrintedUpTo(c.labelledUpTo);
            dialogs.clear();
            dialogs.questionAnswers = {resposta};
            auto &f = open();
            f.CheckBoxEtiqueta->setChecked(false);
            typeBadge(badge(c.sequence, c.sequence % 2 ? u'A' : u'B'));
            EXPECT_EQ(dialogs.texts(QStringLiteral("question")), c.question.isEmpty() ? QStringList{} : QStringList{c.question});
            // Only an explicit No refuses the badge. A question closed without an answer counts as
            // going on, the same as Yes.
            const bool accepted = c.question.isEmpty() || resposta != RespostaNao;
            EXPECT_EQ(logic().registroEmEdicao(), accepted);
            // A refused sequence clears the field, unlike an unknown badge, whose text stays. An
            // accepted one keeps its text because the record is still waiting to be saved.
            EXPECT_EQ(f.EditCracha->text().isEmpty(), !accepted);
            EXPECT_EQ(registro(c.sequence, QStringLiteral("CLASSIFICADO")).toInt(), 0);
            f.close();
            // The form is destroyed so that the next round starts from a newly built one with no
            // record open.
            form.reset();
        }
    }
}

// The printed marks are put on company 2 while the station works for company 1. With the sequence
// type as loaded they are not counted and the last printed sequence is 0; with the type set to "e"
// they are, and it becomes 10.
TEST_F(StationSave, SequencesOfOtherCompaniesCountUnlessPerCompany)
{
    store.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET IMPRIMIU = 1 WHERE CODIGO_EMPRESA = 2 AND SEQUENCIA_ABATE <= 10"));
    open();
    EXPECT_EQ(logic().UltimaSequenciaImpressa(), 0.0);
    logic().vTipoSequenciaAbate = QStringLiteral("e");
    EXPECT_EQ(logic().UltimaSequenciaImpressa(), 10.0);
}

TEST_F(StationSave, BadInputWritesNothing)
{
    auto &f = open();
    struct Case {
        QString typed;
        QStringList shown;
    };
    const Case cases[] = {
        {QStringLiteral("9999202409160"), {kSemRegistro}},   // matches nothing
        {QStringLiteral("000120240916"), {kSemRegistro}},    // 12 characters: not the stored badge
        {QStringLiteral("0001"), {kSemRegistro}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        dialogs.clear();
        f.EditCracha->clear();
        typeBadge(c.typed);
        EXPECT_EQ(dialogs.texts(), c.shown);
        EXPECT_FALSE(logic().registroEmEdicao());
        EXPECT_EQ(f.EditCracha->text(), c.typed); // the field keeps its text
    }
    // F9 with an empty badge field.
    dialogs.clear();
    f.EditCracha->clear();
    QTest::keyClick(f.EditCracha, Qt::Key_F9);
    EXPECT_EQ(dialogs.texts(), QStringList{kSemRegistro});
    // Counts over the whole table, other companies included, so it also depends on the demo data
    // starting with no carcass classified or printed.
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE WHERE CLASSIFICADO = 1 OR IMPRIMIU = 1")).toInt(), 0);
}

TEST_F(StationSave, ShortBadgeSavedWithF9HasNoSide)
{
    // A badge of 12 characters stored as such: F9 loads and saves it without the sequence check.
    store.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET CRACHA = '000520240916' WHERE ID_REGISTRO_ABATE = 5"));
    // The badge is put in the field without being entered, so F9 does the loading as well as the
    // saving. Sequence 5 with nothing printed before it would bring up the question if the badge
    // were typed.
    auto &f = open();
    f.CheckBoxEtiqueta->setChecked(false);
    f.EditCracha->setText(QStringLiteral("000520240916"));
    QTest::keyClick(f.EditCracha, Qt::Key_F9);
    EXPECT_TRUE(dialogs.texts(QStringLiteral("question")).isEmpty());
    EXPECT_EQ(registro(5, QStringLiteral("CLASSIFICADO")).toInt(), 1);
    // The side is the 13th character, after four digits of sequence and eight of date, so a badge
    // of 12 characters leaves it empty.
    EXPECT_TRUE(logic().vBanda.isEmpty());
    EXPECT_EQ(logic().vCracha, QStringLiteral("000520240916/5"));
}

TEST_F(StationSave, OccurrenceListRules)
{
    auto &f = open();
    ASSERT_TRUE(f.pnlOcorrenciasQualidades->isVisible());
    ASSERT_EQ(f.cmbOcorrencia->count(), 5);
    const QString jaAdicionado = QStringLiteral("Operação não permitida! Já adicionado a ocorrência HEMATOMA para a banda A. Por favor verifique. ");
    const QString naoLocalizado =
        QStringLiteral("Operação não permitida! Não localizado a Ocorrência HEMATOMA para a banda B. Por favor verifique. ");

    addOccurrence(QStringLiteral("A"), QStringLiteral("HEMATOMA"));
    addOccurrence(QStringLiteral("A"), QStringLiteral("HEMATOMA"));
    EXPECT_EQ(dialogs.texts(QStringLiteral("error")), QStringList{jaAdicionado});
    // A duplicate is the same code with the same side. AB is a side value of its own, so HEMATOMA
    // for AB is accepted beside HEMATOMA for A.
    addOccurrence(QStringLiteral("AB"), QStringLiteral("HEMATOMA"));
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("A:HEMATOMA"), QStringLiteral("AB:HEMATOMA")}));
    EXPECT_EQ(f.gridOcorrenciaQualidade->model()->rowCount(), 2);

    // Removal mode: one attempt, with its colours; "+" disabled meanwhile but callable.
    dialogs.clear();
    logic().AlternaModoExclusao(true);
    EXPECT_FALSE(f.btnAdicionarOcorrencia->isEnabled());
    EXPECT_EQ(f.gridOcorrenciaQualidade->palette().color(QPalette::Base), QColor(255, 128, 128));
    // Just the side is changed: the code box still holds HEMATOMA from the last addition, so the
    // removal looks for B:HEMATOMA and finds none.
    f.cmbBanda->setCurrentText(QStringLiteral("B"));
    // Called on the logic because a click on a disabled button does nothing.
    logic().btnAdicionarOcorrenciaClick();
    EXPECT_EQ(dialogs.texts(QStringLiteral("error")), QStringList{naoLocalizado});
    // The mode ends even when the attempt removed nothing, so another removal has to switch it on
    // again.
    EXPECT_FALSE(logic().ModoExclusaoOcorrenciaAtivo);
    EXPECT_TRUE(f.btnAdicionarOcorrencia->isEnabled());
    EXPECT_EQ(listed().size(), 2);

    logic().AlternaModoExclusao(true);
    f.cmbBanda->setCurrentText(QStringLiteral("AB"));
    logic().btnAdicionarOcorrenciaClick();
    // The side must match exactly: removing AB leaves the entry for A alone.
    EXPECT_EQ(listed(), QStringList{QStringLiteral("A:HEMATOMA")});
    EXPECT_FALSE(logic().ModoExclusaoOcorrenciaAtivo);

    // "-" removes the current row; nothing chosen in the catalogue adds nothing.
    f.gridOcorrenciaQualidade->setCurrentIndex(f.gridOcorrenciaQualidade->model()->index(0, 0));
    f.btnExcluirOcorrencia->click();
    EXPECT_TRUE(listed().isEmpty());
    f.cmbOcorrencia->setCurrentIndex(-1);
    f.btnAdicionarOcorrencia->click();
    EXPECT_TRUE(listed().isEmpty());

    // With no row chosen in the grid, "-" removes the row just added.
    addOccurrence(QStringLiteral("A"), QStringLiteral("HEMATOMA"));
    addOccurrence(QStringLiteral("B"), QStringLiteral("FRATURA"));
    addOccurrence(QStringLiteral("A"), QStringLiteral("FRATURA"));
    f.gridOcorrenciaQualidade->clearSelection();
    f.btnExcluirOcorrencia->click();
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("A:HEMATOMA"), QStringLiteral("B:FRATURA")}));
}

// Every showing reads the catalogue again: a code renamed, replaced or added meanwhile is listed.
TEST_F(StationSave, OccurrenceCatalogueIsReadAtEveryShowing)
{
    auto &f = open();
    // Sorted here, so these checks cover which codes are listed and not the order in which the box
    // shows them.
    auto codes = [&] {
        QStringList out;
        for (int i = 0; i < f.cmbOcorrencia->count(); ++i) out << f.cmbOcorrencia->itemText(i);
        out.sort();
        return out;
    };
    const QStringList demo{QStringLiteral("ABSCESSO"), QStringLiteral("CONTAMINACAO"), QStringLiteral("CONTUSAO"),
                           QStringLiteral("FRATURA"), QStringLiteral("HEMATOMA")};
    ASSERT_EQ(codes(), demo);
    // The changes add up, since the store is not reset between cases. The second replaces FRATURA,
    // id 4, while HEMATOMA-LEVE from the first is still there, and the third adds a sixth code to
    // those.
    const struct {
        const char *change;
        QStringList expected;
    } cases[] = {
        {"UPDATE TORVA_PEC.OCORRENCIA_QUALIDADE SET CODIGO = 'HEMATOMA-LEVE' WHERE ID_OCORRENCIA_QUALIDADE = 1",
         {QStringLiteral("ABSCESSO"), QStringLiteral("CONTAMINACAO"), QStringLiteral("CONTUSAO"), QStringLiteral("FRATURA"),
          QStringLiteral("HEMATOMA-LEVE")}},
        {"UPDATE TORVA_PEC.OCORRENCIA_QUALIDADE SET CODIGO = 'AAA' WHERE ID_OCORRENCIA_QUALIDADE = 4",
         {QStringLiteral("AAA"), QStringLiteral("ABSCESSO"), QStringLiteral("CONTAMINACAO"), QStringLiteral("CONTUSAO"),
          QStringLiteral("HEMATOMA-LEVE")}},
        {"INSERT INTO TORVA_PEC.OCORRENCIA_QUALIDADE (ID_OCORRENCIA_QUALIDADE, CODIGO) VALUES (6, 'BBB')",
         {QStringLiteral("AAA"), QStringLiteral("ABSCESSO"), QStringLiteral("BBB"), QStringLiteral("CONTAMINACAO"),
          QStringLiteral("CONTUSAO"), QStringLiteral("HEMATOMA-LEVE")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        store.exec(QLatin1String(c.change));
        f.close();
        f.show();
        EXPECT_EQ(codes(), c.expected);
        // The ids go with the codes: the renamed entry adds its own occurrence.
        f.cmbOcorrencia->setCurrentIndex(f.cmbOcorrencia->findText(QStringLiteral("HEMATOMA-LEVE")));
        EXPECT_EQ(f.cmbOcorrencia->currentData().toInt(), 1);
    }
}

TEST_F(StationSave, OccurrencesAreWrittenWithTheNextSavedCarcass)
{
    auto &f = open();
    f.CheckBoxEtiqueta->setChecked(false);
    addOccurrence(QStringLiteral("A"), QStringLiteral("HEMATOMA"));
    addOccurrence(QStringLiteral("B"), QStringLiteral("FRATURA"));
    // A rejected badge does not take the list with it.
    dialogs.questionAnswers = {RespostaNao};
    typeBadge(badge(9, u'A'));
    EXPECT_EQ(listed().size(), 2);
    typeBadge(badge(1, u'A'));
    QTest::keyClick(f.EditCracha, Qt::Key_F9);
    EXPECT_EQ(registro(1, QStringLiteral("CLASSIFICADO")).toInt(), 1);
    EXPECT_EQ(occurrenceRows(1), 2);
    // 4 is the id of FRATURA in the catalogue, the code added for side B; the row stores the id
    // and not the text.
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT ID_OCORRENCIA_QUALIDADE FROM TORVA_PEC.REGISTRO_ABATE_OCORRENCIA WHERE BANDA = 'B'")).toInt(), 4);
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(f.gridOcorrenciaQualidade->model()->rowCount(), 0);
}

TEST_F(StationSave, FailedOccurrenceInsertLeavesTheCarcassUnsavedAndTheListWhole)
{
    auto &f = open();
    f.CheckBoxEtiqueta->setChecked(false);
    addOccurrence(QStringLiteral("A"), QStringLiteral("HEMATOMA"));
    addOccurrence(QStringLiteral("B"), QStringLiteral("CONTUSAO"));
    addOccurrence(QStringLiteral("AB"), QStringLiteral("FRATURA"));
    typeBadge(badge(1, u'A'));
    int inserts = 0;
    store.db().setStatementHook([&](const QString &sql) {
        // Just the statements that name the occurrence table are counted. Failing on the second
        // means one occurrence has already been inserted in the transaction, so the zero rows
        // expected below require a rollback and not merely an early stop.
        if (sql.contains(QLatin1String("REGISTRO_ABATE_OCORRENCIA")) && ++inserts == 2)
            throw DbError(QStringLiteral("ORA-00001: unique constraint violated"));
    });
    QTest::keyClick(f.EditCracha, Qt::Key_F9);
    // The driver's words go to the error log; the operator reads the station's.
    EXPECT_EQ(dialogs.texts(QStringLiteral("exception")),
              QStringList{QStringLiteral("O banco de dados recusou a operação. O detalhe está no log de erros; chame o suporte.")});
    EXPECT_EQ(registro(1, QStringLiteral("CLASSIFICADO")).toInt(), 0);
    EXPECT_TRUE(registro(1, QStringLiteral("ID_CARCACA_PESAGEM")).isNull());
    EXPECT_EQ(occurrenceRows(1), 0);
    // The list may be emptied only once the save has succeeded. Dropping entries as they are
    // inserted would lose the first one here.
    EXPECT_EQ(listed().size(), 3);
    EXPECT_EQ(f.EditCracha->text(), badge(1, u'A'));
    EXPECT_FALSE(store.db().inTransaction());

    // The save can be repeated.
    store.db().setStatementHook({});
    QTest::keyClick(f.EditCracha, Qt::Key_F9);
    EXPECT_EQ(registro(1, QStringLiteral("CLASSIFICADO")).toInt(), 1);
    EXPECT_EQ(occurrenceRows(1), 3);
    EXPECT_TRUE(listed().isEmpty());
}

TEST_F(StationSave, HiddenOccurrencePanelWritesNothing)
{
    // Set before the form is opened, so the first showing already finds the panel switched off.
    store.exec(QStringLiteral("UPDATE TORVA_PEC.PARAMETROS SET UTILIZA_APONTAMENTO_OCORRENCIA = 0 WHERE CODIGO_EMPRESA = 1"));
    auto &f = open();
    EXPECT_FALSE(f.pnlOcorrenciasQualidades->isVisible());
    // With the occurrence panel hidden, the list of classified carcasses takes the full height of
    // the right side.
    EXPECT_EQ(f.pnlUltimosRegistrosClassificados->height(), f.pnlDireito->height());
    typeBadge(badge(1, u'A'));
    EXPECT_EQ(registro(1, QStringLiteral("CLASSIFICADO")).toInt(), 1);
    EXPECT_EQ(occurrenceRows(1), 0);
}

// The list takes each saved carcass at its place by sequence, and is read again for another day.
TEST_F(StationSave, ClassifiedListTakesEachSaveInSequenceOrderAndStartsOverOnAnotherDay)
{
    {
        // The badge carries the date of slaughter, so both columns are moved to the 15th together.
        // Carcass 7 becomes the one this test reads on the other day.
        Query q(store.db(), QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET DATA_ABATE = :D, CRACHA = :C WHERE ID_REGISTRO_ABATE = 7"));
        q.setDate(QStringLiteral("D"), QDate(2024, 9, 15));
        q.setString(QStringLiteral("C"), QStringLiteral("0007") + QStringLiteral("20240915A"));
        q.exec();
    }
    auto &f = open();
    auto *model = f.DBGrid1->model();
    auto sequences = [&] {
        QStringList out;
        for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, ClassifiedListModel::ColumnSequence).data().toString();
        return out;
    };
    struct Step {
        QString badge;
        QStringList listed;
    };
    const Step steps[] = {
        {badge(3, u'A'), {QStringLiteral("3")}},
        {badge(5, u'A'), {QStringLiteral("5"), QStringLiteral("3")}},
        {badge(1, u'A'), {QStringLiteral("5"), QStringLiteral("3"), QStringLiteral("1")}}, // below the others
        {badge(4, u'B'), {QStringLiteral("5"), QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("1")}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.badge.toStdString());
        typeBadge(s.badge);
        EXPECT_EQ(sequences(), s.listed);
    }
    // What the list shows is what the statement reads.
    logic().AtualizaClassificadas();
    EXPECT_EQ(sequences(), steps[3].listed);

    // The date has to be queued before the key is pressed, because Ctrl+Shift+D asks for it at
    // once. It is given as day/month/year.
    dialogs.inputAnswers = {QStringLiteral("15/09/2024")};
    f.EditCracha->setFocus();
    QTest::keyClick(f.EditCracha, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(logic().dataAbate(), QDate(2024, 9, 15));
    typeBadge(QStringLiteral("000720240915A"));
    // The four carcasses of the first day are gone: the list holds one day at a time.
    EXPECT_EQ(sequences(), QStringList{QStringLiteral("7")});
}

// After a save the list also takes what other stations classified since it was read (a row stamped
// seconds before this station's last save included), never twice, and this station's carcass even
// when the server's clock went back.
TEST_F(StationSave, ClassifiedListTakesOtherStationsSavesAtTheNextSave)
{
    auto &f = open();
    auto *model = f.DBGrid1->model();
    auto sequences = [&] {
        QStringList out;
        for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, ClassifiedListModel::ColumnSequence).data().toString();
        return out.join(u',');
    };
    // Plays the other station by writing the row directly, with a time of its own choosing and
    // without the form knowing. The weighings used, 10060 and 10061, lie well above those this
    // station takes next, so the two do not compete.
    auto elsewhere = [&](int id, int pesagem, const QTime &at) {
        Query q(store.db(), QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET CLASSIFICADO = 1, IMPRIMIU = 1, "
                                           "ID_CARCACA_PESAGEM = :P, DATA_CLASSIFICACAO = :T WHERE ID_REGISTRO_ABATE = :I"));
        q.setFloat(QStringLiteral("P"), pesagem);
        q.setDateTime(QStringLiteral("T"), QDateTime(demoDay(), at));
        q.setFloat(QStringLiteral("I"), id);
        q.exec();
    };
    struct Step {
        const char *what;
        std::function<void()> before;
        int badge;
        QString listed;
    };
    // The second step is the delicate one. Carcass 3 was saved at 08:30:00 and carcass 4 appears
    // afterwards stamped 08:29:58, so reading just what is later than the last save would miss it,
    // while reading further back must not list 3 or 2 again. In the last step carcass 7 is stamped
    // 07:00, earlier than everything already listed, and still has to appear.
    const Step steps[] = {
        {"first save reads the day", [&] { elsewhere(2, 10060, QTime(8, 10)); }, 3, QStringLiteral("3,2")},
        {"stamped before the last save, committed after it", [&] { elsewhere(4, 10061, QTime(8, 29, 58)); }, 5, QStringLiteral("5,4,3,2")},
        {"nothing new elsewhere: no repeats", [] {}, 6, QStringLiteral("6,5,4,3,2")},
        {"server clock set back", [&] { store.db().setServerClock([] { return QDateTime(demoDay(), QTime(7, 0)); }); }, 7,
         QStringLiteral("7,6,5,4,3,2")},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.before();
        typeBadge(badge(s.badge, s.badge % 2 == 1 ? u'A' : u'B'));
        // Stops the test if the save itself failed, with the dialogs shown as the reason; the list
        // comparison would mean nothing then.
        ASSERT_EQ(registro(s.badge, QStringLiteral("CLASSIFICADO")).toInt(), 1) << dialogs.texts().join(u'|').toStdString();
        EXPECT_EQ(sequences(), s.listed);
    }
    // What the list shows is what the statement reads.
    logic().AtualizaClassificadas();
    EXPECT_EQ(sequences(), steps[3].listed);
}
