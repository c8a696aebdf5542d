// Multi-select lookup on a real store with real widgets: parameter record and its reset,
// check-box column, select all/none/invert, double-click, active/inactive filter and colours,
// the result list rules and silent failures.

#include "dialogs/lookup_fixture.h"
#include "dialogs/multi_select_lookup.h"
#include "support/scripted_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace cf;
using namespace cf::test;

namespace {

// The leading constant column SEL backs the check boxes and shifts the data columns by one.
// ResultField does not count it: 0 means CODIGO and 1 means NOME with this statement as with
// kSingle.
const QString kMulti = QStringLiteral("SELECT 0 SEL, CODIGO, NOME, ATIVO FROM TORVA.PESQ_PRODUTO ORDER BY CODIGO");
const QString kSingle = QStringLiteral("SELECT CODIGO, NOME, ATIVO FROM TORVA.PESQ_PRODUTO ORDER BY CODIGO");

// One form serves all the lookups of a test, so its search text lasts from one opening to the
// next, while its parameter record is reset when a lookup ends. The form is built on data's
// connection, so data must stay declared before it.
class ReportTest : public ::testing::Test {
public:
    LookupStore data;
    TF_PesquisaGlobal7Report form{data.db()};
    ScriptedDialogs dialogs;

    void SetUp() override { form.setDialogs(&dialogs); }

    // Fills in the statement, the mode and the result field, then opens the lookup and runs body
    // while it is open. Other parameters, such as DefaultField or nomeCampoAtivo, keep what the
    // caller set just before. The result is empty (nullopt) when the lookup ends without a choice,
    // and body is skipped when it ends on opening.
    std::optional<QStringList> open(const QString &sql, bool multi, int resultField, const std::function<void()> &body)
    {
        form.parametrosPesquisa.Sql = sql;
        form.parametrosPesquisa.utilizaMultiplasSelecao = multi;
        form.ResultField = resultField;
        return whileOpen(form, body, [&] { return form.Open(); });
    }

    // Marks the grid's check box of the row showing `codigo`.
    void check(int codigo, bool on = true)
    {
        // Works through the view's model, where column 0 holds the check box and column 1 the code
        // in multi-select mode. A code that is not shown changes nothing.
        QAbstractItemModel *m = form.cxGrid1->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 1).data().toInt() == codigo)
                m->setData(m->index(r, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }

    // Returns the codes in the order of the grid's rows, whatever order they were checked in.
    QList<int> checkedCodes() const
    {
        QList<int> out;
        QAbstractItemModel *m = form.cxGrid1->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked) out << m->index(r, 1).data().toInt();
        return out;
    }

    // Gives the point in viewport coordinates, which is why the mouse events in the tests go to
    // the grid's viewport and not to the grid.
    QPoint cellCentre(int viewRow, int column) const
    {
        return form.cxGrid1->visualRect(form.cxGrid1->model()->index(viewRow, column)).center();
    }

    // Compares the whole record with a newly made one, so a single parameter left over from the
    // last lookup is enough to fail.
    bool parametersAtDefaults() const { return form.parametrosPesquisa == TParametrosPesquisa{}; }
};

} // namespace

// An empty list and no list are different outcomes: OK with nothing checked gives an empty list,
// while Cancel or closing the window gives nullopt, even with rows checked.
TEST_F(ReportTest, ResultListRulesAndParametersResetAfterEveryOutcome)
{
    struct Row {
        const char *name;
        bool multi;
        int resultField;
        std::function<void(ReportTest &)> body;
        std::optional<QStringList> expected;
    };
    const Row rows[] = {
        {"checked rows in data set order", true, 0,
         [](ReportTest &t) {
             // Code 7 is checked before code 2 on purpose: the result must follow the data set's
             // order, 2 and then 7.
             t.check(7);
             t.check(2);
             t.form.B_OKClick();
         },
         QStringList{QStringLiteral("2"), QStringLiteral("7")}},
        {"none checked gives an empty list", true, 0, [](ReportTest &t) { t.form.B_OKClick(); }, QStringList{}},
        {"cancel gives nothing", true, 0,
         [](ReportTest &t) {
             t.check(2);
             t.form.B_CancelaClick();
         },
         std::nullopt},
        {"closing the window gives nothing", true, 0, [](ReportTest &t) { t.form.close(); }, std::nullopt},
        {"single mode gives the current row", false, 1,
         [](ReportTest &t) {
             // Down moves from the first row to the second, code 2, whose NOME is Alcatra.
             QTest::keyClick(t.form.cxGrid1, Qt::Key_Down);
             t.form.OK1Click();
         },
         QStringList{QStringLiteral("Alcatra")}},
        {"one row after a search, unchecked", true, 1,
         [](ReportTest &t) {
             // No OK is pressed in this case. The search leaves a single row, which ends the
             // lookup and returns that row although its box was never checked.
             t.form.Word_Search->setText(QStringLiteral("angelo"));
             t.form.B_LocalizaClick();
         },
         QStringList{QStringLiteral("D'Angelo")}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // A text left in the box would be searched on the next opening, and a single match would
        // end the lookup before the body ran.
        form.Word_Search->clear();
        const auto result = open(r.multi ? kMulti : kSingle, r.multi, r.resultField, [&] { r.body(*this); });
        EXPECT_EQ(result, r.expected);
        EXPECT_TRUE(parametersAtDefaults());
        // The data set must also be closed after each outcome, so nothing can be read from it once
        // the lookup has ended.
        EXPECT_FALSE(form.cdsMain().isActive());
    }
}

// With a text already in the box, the search runs on opening. One match is then the answer, and
// the operator never gets to act on the form.
TEST_F(ReportTest, FirstSearchWithOneRowEndsTheLookupAtOnce)
{
    form.Word_Search->setText(QStringLiteral("alcatra"));
    bool bodyRan = false;
    const auto result = open(kMulti, true, 1, [&] { bodyRan = true; });
    EXPECT_FALSE(bodyRan);
    EXPECT_EQ(result, QStringList{QStringLiteral("Alcatra")});
    EXPECT_TRUE(parametersAtDefaults());
}

// In multi-select mode grid column g shows data column g, up to column 3. In single mode grid
// column 0 stays unbound (-1) and the rest shift, so grid column 1 shows data column 0. Grid
// column 10 is bound to ATIVO in both modes, data column 3 or 2, and stays hidden. SEL and ATIVO
// are left out of the column list.
TEST_F(ReportTest, GridColumnsFollowTheStatementAndMode)
{
    struct Row {
        bool multi;
        QString sql;
        QList<int> shown;  // visible grid columns
        QList<int> bound;  // data column of grid columns 0..10
        QStringList items; // column list
    };
    const Row rows[] = {
        {true,
         kMulti,
         {0, 1, 2},
         {0, 1, 2, 3, -1, -1, -1, -1, -1, -1, 3},
         {QStringLiteral("CODIGO"), QStringLiteral("NOME")}},
        {false,
         kSingle,
         {1, 2},
         {-1, 0, 1, 2, -1, -1, -1, -1, -1, -1, 2},
         {QStringLiteral("CODIGO"), QStringLiteral("NOME")}},
    };
    for (const Row &r : rows) {
        QList<int> shown, bound;
        QStringList items;
        // Starts as a question mark so that the empty caption expected below must really have been
        // read from the grid.
        QString checkCaption = QStringLiteral("?");
        bool multiPanel = false, activePanel = false;
        open(r.sql, r.multi, 0, [&] {
            for (int g = 0; g < TF_PesquisaGlobal7Report::GridColumns; ++g) {
                if (!form.cxGrid1->isColumnHidden(g)) shown << g;
                bound << form.boundColumn(g);
            }
            for (int i = 0; i < form.ComboBox1->count(); ++i) items << form.ComboBox1->itemText(i);
            checkCaption = form.cxGrid1->model()->headerData(0, Qt::Horizontal).toString();
            multiPanel = form.pnlMultiplasSelecao->isVisible();
            activePanel = form.pnlAtivo->isVisible();
        });
        EXPECT_EQ(shown, r.shown);
        EXPECT_EQ(bound, r.bound);
        EXPECT_EQ(items, r.items);
        EXPECT_EQ(multiPanel, r.multi);
        EXPECT_TRUE(activePanel);
        // The check-box column is hidden in single mode, so its caption matters only here.
        if (r.multi) {
            EXPECT_EQ(checkCaption, QString());
        }
    }
}

TEST_F(ReportTest, SelectAllNoneInvertAndDoubleClick)
{
    QList<int> all, none, inverted, back;
    const auto result = open(kMulti, true, 0, [&] {
        form.b_SelecionarTodos->click();
        all = checkedCodes();
        form.b_DesmarcarTodos->click();
        none = checkedCodes();
        check(1);
        check(6);
        // Makes the row of code 3 current, so that the check after the two inversions shows that
        // they leave the current row where it was.
        form.cxGrid1->setCurrentIndex(form.cxGrid1->model()->index(2, 1));
        form.b_InverterSelecao->click();
        inverted = checkedCodes();
        form.b_InverterSelecao->click();
        back = checkedCodes();
        EXPECT_EQ(form.currentRow(), 2);
        // A double-click on the row of code 9 checks it and accepts.
        QTest::mouseClick(form.cxGrid1->viewport(), Qt::LeftButton, {}, cellCentre(5, 2));
        // The double-click adds code 9 to the checks on 1 and 6 and accepts, so the result is 1,
        // 6, 9 without a click on OK.
        QTest::mouseDClick(form.cxGrid1->viewport(), Qt::LeftButton, {}, cellCentre(5, 2));
    });
    // Only the active products are listed by default, so selecting all does not reach the inactive
    // codes 4, 5 and 8.
    EXPECT_EQ(all, (QList<int>{1, 2, 3, 6, 7, 9}));
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(inverted, (QList<int>{2, 3, 7, 9}));
    EXPECT_EQ(back, (QList<int>{1, 6}));
    EXPECT_EQ(result, (QStringList{QStringLiteral("1"), QStringLiteral("6"), QStringLiteral("9")}));
    // The table still holds its nine rows after all the checking and unchecking.
    EXPECT_EQ(data.store.scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA.PESQ_PRODUTO")).toInt(), 9);
}

// The lookup opens with only the active rows. Checking the inactive box adds the others, and
// clearing the active box then leaves the inactive ones alone.
TEST_F(ReportTest, ActiveFilterAndRowColours)
{
    QList<int> active, inactive, both;
    std::vector<TF_PesquisaGlobal7Report::CellColors> inactiveColours, activeColours;
    open(kSingle, false, 0, [&] {
        active = codes(form.cdsMain());
        for (int r = 0; r < 2; ++r) activeColours.push_back(form.cxGrid1DBTableView1CustomDrawCell(r));
        form.chkInativos->click();
        both = codes(form.cdsMain());
        // This box can be cleared only because the inactive one was checked first; with neither
        // checked, the form shows a message and keeps its rows.
        form.chkAtivos->click();
        inactive = codes(form.cdsMain());
        for (int r = 0; r < 2; ++r) inactiveColours.push_back(form.cxGrid1DBTableView1CustomDrawCell(r));
    });
    EXPECT_EQ(active, (QList<int>{1, 2, 3, 6, 7, 9}));
    EXPECT_EQ(both, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(inactive, (QList<int>{4, 5, 8}));
    // Row 0 is the focused row and takes this background whether it is active or not. Row 1 shows
    // the plain colours: black text for an active product, red for an inactive one.
    const QColor focusedBg(10, 36, 106);
    EXPECT_EQ(activeColours[0].text, QColor(Qt::white));
    EXPECT_EQ(activeColours[0].background, focusedBg);
    EXPECT_EQ(activeColours[1].text, QColor(Qt::black));
    EXPECT_EQ(inactiveColours[0].background, focusedBg);
    EXPECT_EQ(inactiveColours[1].text, QColor(255, 0, 0));

    // A change of the filter never ends the lookup, even when it leaves one row.
    form.Word_Search->setText(QStringLiteral("cupim"));
    QList<int> one;
    bool stillOpen = false;
    open(kSingle, false, 0, [&] {
        // The only match, code 8, is inactive, so the opening search finds no row and the lookup
        // stays open. This click brings in the single row, which would have ended the lookup had a
        // search found it.
        form.chkInativos->click();
        one = codes(form.cdsMain());
        stillOpen = form.isVisible();
    });
    EXPECT_EQ(one, QList<int>{8});
    EXPECT_TRUE(stillOpen);
}

TEST_F(ReportTest, BothFilterBoxesClearedShowTheMessageAndChangeNothing)
{
    QStringList messages;
    QList<int> before, after;
    // Starts at a value the expectation rejects, so the zero below must have been measured.
    quint64 statements = 99;
    open(kSingle, false, 0, [&] {
        before = codes(form.cdsMain());
        // The click below blocks in the message box's own event loop, so the answer has to be
        // queued beforehand. If no box appears, the list of messages stays empty and the test
        // fails.
        QTimer::singleShot(0, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                messages << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        // The difference between the two counts is the number of statements the click caused. None
        // may run, since the rows on screen are to stay as they are.
        const quint64 start = data.db().statementCount();
        form.chkAtivos->click(); // leaves neither box checked
        statements = data.db().statementCount() - start;
        after = codes(form.cdsMain());
    });
    EXPECT_EQ(messages, QStringList{QStringLiteral("Informe uma das situações, \"Ativo\" ou \"Inativo\" !")});
    EXPECT_EQ(statements, 0u);
    EXPECT_EQ(after, before);
}

TEST_F(ReportTest, ActiveFlagColumnNaming)
{
    // ATIVO only inside another word: the filter names a missing column and the lookup ends silently.
    form.parametrosPesquisa.DefaultField = 1;
    bool bodyRan = false;
    auto result = open(QStringLiteral("SELECT CODIGO, NOME AS NOME_INATIVO FROM TORVA.PESQ_PRODUTO"), false, 0,
                       [&] { bodyRan = true; });
    EXPECT_FALSE(result.has_value());
    EXPECT_FALSE(bodyRan);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(parametersAtDefaults());

    // Given in small letters: the flag column stays in the column list; the filter still applies.
    form.parametrosPesquisa.nomeCampoAtivo = QStringLiteral("ativo");
    QStringList items;
    QList<int> rows;
    // Each opening resets the parameters, so the flag's name has to be set again before this one.
    // As the item list shows, leaving the flag out of the list depends on the case of its name,
    // while filtering does not.
    result = open(kSingle, false, 0, [&] {
        for (int i = 0; i < form.ComboBox1->count(); ++i) items << form.ComboBox1->itemText(i);
        rows = codes(form.cdsMain());
    });
    EXPECT_EQ(items, (QStringList{QStringLiteral("CODIGO"), QStringLiteral("NOME"), QStringLiteral("ATIVO")}));
    EXPECT_EQ(rows, (QList<int>{1, 2, 3, 6, 7, 9}));

    // Another name for the flag column.
    form.parametrosPesquisa.nomeCampoAtivo = QStringLiteral("SITUACAO");
    rows.clear();
    // The alias renames ATIVO in the result, so the filter has to use the name given in the
    // parameters. The two clicks leave only the inactive box checked, hence codes 4, 5 and 8.
    open(QStringLiteral("SELECT CODIGO, NOME, ATIVO SITUACAO FROM TORVA.PESQ_PRODUTO ORDER BY CODIGO"), false, 0, [&] {
        form.chkInativos->click();
        form.chkAtivos->click();
        rows = codes(form.cdsMain());
    });
    EXPECT_EQ(rows, (QList<int>{4, 5, 8}));
}

// The result list stops at the first null value; it does not skip it.
TEST_F(ReportTest, NullValueEndsTheList)
{
    // DECODE turns the name of code 3 into null and leaves the other names as they are.
    const QString sql = QStringLiteral(
        "SELECT 0 SEL, CODIGO, DECODE(CODIGO, 3, NULL, NOME) NOME, ATIVO FROM TORVA.PESQ_PRODUTO ORDER BY CODIGO");
    form.parametrosPesquisa.DefaultField = 1;
    auto result = open(sql, true, 1, [&] {
        form.b_SelecionarTodos->click();
        form.B_OKClick();
    });
    // All six active rows are checked, but collecting stops at code 3, so the names of 6, 7 and 9
    // are lost as well.
    EXPECT_EQ(result, (QStringList{QStringLiteral("Picanha"), QStringLiteral("Alcatra")}));
    EXPECT_TRUE(parametersAtDefaults());

    form.parametrosPesquisa.DefaultField = 1;
    // Cuts off the start of the statement including the SEL column and puts SELECT back, which
    // gives the same query in the form that single mode expects.
    result = open(sql.mid(QStringLiteral("SELECT 0 SEL, ").size()).prepend(QStringLiteral("SELECT ")), false, 1, [&] {
        // View row 2 is code 3, the row with the null name.
        form.cxGrid1->setCurrentIndex(form.cxGrid1->model()->index(2, 1));
        form.B_OKClick();
    });
    // The lookup was accepted, so the result is an empty list and not nullopt, which would mean a
    // cancelled lookup.
    EXPECT_EQ(result, QStringList{});
}
