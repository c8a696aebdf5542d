// Lookup form on a real store with real widgets: search operators and case options, bound
// values, filter and order lines, single match, keys, hidden ROWID, failures.

#include "dialogs/lookup_forms.h"
#include "dialogs/lookup_form.h"
#include "dialogs/lookup_fixture.h"
#include "support/scripted_dialogs.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace cf;
using namespace cf::test;

namespace {

// Runs TF_PesquisaGlobal7 against the nine-row product table and checks the rows found, the SQL
// built and the value returned. A test hands a body to open(), which runs it through whileOpen
// inside the form's modal loop; the body searches, sorts or presses keys, the form changes its
// statement and reloads cdsMain, and closing the form makes Open() return the chosen value or an
// invalid QVariant. What a test needs from the data set is copied out inside the body, since the
// set is no longer active after an accepted lookup.
const QString kProdutos = QStringLiteral("SELECT CODIGO, NOME, ATIVO FROM TORVA.PESQ_PRODUTO");

class LookupTest : public ::testing::Test {
protected:
    // Must stay above form: members are built in this order and destroyed in reverse, and the form
    // is constructed on this store's database.
    LookupStore data;
    TF_PesquisaGlobal7 form{data.db()};

    // resultField and defaultField count from 1 in the SELECT list: with kProdutos, result field 1
    // returns CODIGO and 2 returns NOME, while default field 2 preselects NOME for searching. A
    // body that leaves the form open gets it cancelled, so the result is then invalid.
    QVariant open(const std::function<void()> &body, pgStyle style = pgWordSearch, const QString &order = {},
                  const QString &sql = kProdutos, int resultField = 1, int defaultField = 2)
    {
        return whileOpen(form, body, [&] { return form.Open(sql, resultField, defaultField, 3, style, order); });
    }

    // Sets all four inputs, so nothing from an earlier search carries over, then calls the handler
    // directly instead of clicking the button. When exactly one row matches, the form accepts it
    // within this call and no OK is needed.
    void search(const QString &column, const QString &op, QRadioButton *caseOption, const QString &text)
    {
        form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(column));
        form.ComboBox2->setCurrentIndex(form.ComboBox2->findText(op));
        caseOption->setChecked(true);
        form.Word_Search->setText(text);
        form.B_LocalizaClick();
    }

    int countLines(const QString &needle) const { return int(form.sqlText().count(needle)); }
};

} // namespace

TEST_F(LookupTest, SearchFindsTheRowsOfEachOperatorAndCaseOption)
{
    // Mai, Min and Ide select RadioMaiuscula, RadioMinuscula and RadioIdentico: compare in upper
    // case, in lower case, or exactly as typed.
    enum Case { Mai, Min, Ide };
    struct Row {
        const char *column;
        const char *op;
        Case caseOption;
        const char *text;
        QSet<int> expected;
    };
    // "nh" under Mai is compared as NH and finds Picanha, Fraldinha, Maminha and picanha fatiada.
    // ">= Maminha" under Ide returns 1, 5, 7 and 9: the row itself, the names in P, and "picanha
    // fatiada", because lower-case letters sort after capitals. Rows with ATIVO 0, such as 4 and
    // 5, are found like the others.
    const Row rows[] = {
        {"NOME", "Contendo", Mai, "nh", {1, 4, 5, 7}},
        {"NOME", "Contendo", Mai, "  nh  ", {1, 4, 5, 7}}, // blanks trimmed
        {"NOME", "Contendo", Min, "PICANHA", {1, 7}},
        {"NOME", "Contendo", Ide, "icanha", {1, 7}},
        {"NOME", "Contendo", Ide, "ICANHA", {}},
        {"NOME", "Contendo", Mai, "filé", {3}}, // accented letters change case on both sides
        {"NOME", "Iniciado", Mai, "pic", {1, 7}},
        {"NOME", "Iniciado", Ide, "pic", {7}},
        {"NOME", "Iniciado", Ide, "_icanha", {1, 7}}, // "_" keeps its pattern meaning
        {"NOME", "Finalizado", Mai, "ha", {1, 4, 5}},
        {"NOME", "Finalizado", Ide, "HA", {}},
        {"NOME", "=", Ide, "Alcatra", {2}},
        {"NOME", ">=", Ide, "Maminha", {1, 5, 7, 9}},
        {"NOME", "<>", Mai, "cupim", {1, 2, 3, 4, 5, 6, 7, 9}},
        {"CODIGO", "<", Ide, "3", {1, 2}},
        {"CODIGO", ">", Ide, "7", {8, 9}},
        {"CODIGO", "<=", Ide, "1", {1}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.op) + " " + r.text);
        QSet<int> found;
        open([&] {
            QRadioButton *c = r.caseOption == Mai   ? form.RadioMaiuscula
                              : r.caseOption == Min ? form.RadioMinuscula
                                                    : form.RadioIdentico;
            search(QString::fromUtf8(r.column), QString::fromUtf8(r.op), c, QString::fromUtf8(r.text));
            // Read inside the body even when a single match, such as "filé", has already accepted
            // the form: the rows are still there at this point.
            found = codeSet(form.cdsMain());
        });
        EXPECT_EQ(found, r.expected);
    }
}

TEST_F(LookupTest, SearchValueTravelsAsParameterAndFindsOnlyLiteralMatches)
{
    QString sql;
    QVariant v = open([&] {
        search(QStringLiteral("NOME"), QStringLiteral("Contendo"), form.RadioMaiuscula, QStringLiteral("abc"));
        sql = form.sqlText();
        // The case option turns abc into ABC and "Contendo" puts % on both sides; the finished
        // pattern is the parameter's value and never part of the statement.
        EXPECT_EQ(form.cdsMain().paramValue().value_or(QString()), QStringLiteral("%ABC%"));
    });
    EXPECT_TRUE(sql.contains(QStringLiteral("WHERE UPPER(\"NOME\") LIKE :PESQUISA")));
    EXPECT_FALSE(sql.contains(QStringLiteral("ABC")));

    v = open([&] {
        search(QStringLiteral("NOME"), QStringLiteral("Contendo"), form.RadioMaiuscula, QStringLiteral("D'A"));
    });
    // D'A matches only D'Angelo, so the single match is accepted and its CODIGO returned. The
    // apostrophe needs no doubling in a bound value.
    EXPECT_EQ(v.toInt(), 6);

    // Row 9 holds this very text in its name, so the search must find it as plain characters.
    v = open([&] {
        search(QStringLiteral("NOME"), QStringLiteral("Contendo"), form.RadioIdentico, QStringLiteral("'; DROP TABLE"));
        sql = form.sqlText();
    });
    EXPECT_EQ(v.toInt(), 9);
    EXPECT_FALSE(sql.contains(QStringLiteral("DROP")));

    // Starts with a code that no row has, so an empty set at the end proves that the body ran and
    // the search found nothing.
    QSet<int> found{-1};
    open([&] {
        search(QStringLiteral("NOME"), QStringLiteral("="), form.RadioIdentico,
               QStringLiteral("x'; DROP TABLE TORVA.PESQ_PRODUTO; --"));
        found = codeSet(form.cdsMain());
    });
    EXPECT_TRUE(found.isEmpty());
    // All nine rows are still there, so none of the searched texts was executed as SQL.
    EXPECT_EQ(data.productCount(), 9);
}

TEST_F(LookupTest, SearchesKeepOneFilterLineAndTitleClicksReplaceTheOrder)
{
    QList<int> initial, filtered, byCode, byName;
    QString afterSearches, afterClicks;
    open(
        [&] {
            initial = codes(form.cdsMain());
            // Two searches in a row, to see that the second filter replaces the first. The rows
            // alone could not show it, because every name containing "nh" here also contains "a".
            search(QStringLiteral("NOME"), QStringLiteral("Contendo"), form.RadioMaiuscula, QStringLiteral("a"));
            search(QStringLiteral("NOME"), QStringLiteral("Contendo"), form.RadioMaiuscula, QStringLiteral("nh"));
            afterSearches = form.sqlText();
            filtered = codes(form.cdsMain());

            // A real click on the CODIGO title.
            QHeaderView *header = form.DBGrid1->horizontalHeader();
            // A point 5 pixels inside the left edge of section 0, which is CODIGO.
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(0) + 5, 5));
            byCode = codes(form.cdsMain());
            // Title indexes count from 0, unlike the field numbers given to Open(), so 1 is NOME.
            form.DBGrid1TitleClick(1);
            byName = codes(form.cdsMain());
            afterClicks = form.sqlText();
        },
        pgWordSearch, QStringLiteral(" NOME "));

    // The order was passed as " NOME " with blanks around it and still applies. Capitals sort
    // before lower case, so Peça (9) and Picanha (1) come before "picanha fatiada" (7).
    EXPECT_EQ(initial, (QList<int>{2, 3, 8, 6, 4, 5, 9, 1, 7}));
    EXPECT_EQ(afterSearches.count(QStringLiteral("/* Clausula WHERE */")), 1);
    EXPECT_EQ(afterSearches.count(QStringLiteral("WHERE UPPER")), 1);
    EXPECT_EQ(filtered, (QList<int>{4, 5, 1, 7}));
    EXPECT_EQ(byCode, (QList<int>{1, 4, 5, 7}));
    EXPECT_EQ(byName, (QList<int>{4, 5, 1, 7}));
    // The quote in the searched text matters: the marker comment also contains ORDER BY, but
    // without a quote after it, so only real order clauses are counted.
    EXPECT_EQ(afterClicks.count(QStringLiteral("ORDER BY \"")), 1);
    EXPECT_TRUE(afterClicks.endsWith(QStringLiteral("/* Clausula ORDER BY */\nORDER BY \"NOME\" ASC")));
    // Sorting rewrites the order line and leaves the filter in place, which is why byCode and
    // byName still hold just the four filtered rows.
    EXPECT_EQ(afterClicks.count(QStringLiteral("WHERE UPPER(\"NOME\") LIKE :PESQUISA")), 1);
}

TEST_F(LookupTest, ColumnNameWithDoubleQuoteIsQuotedInFilterAndOrder)
{
    // In SQL a doubled quote inside a quoted name stands for one quote, so the column is really
    // called Cód "A". The form lists it as CÓD A, and the statement must still use the real name
    // with its quotes doubled.
    const QString sql = QStringLiteral("SELECT CODIGO \"Cód \"\"A\"\"\", NOME FROM TORVA.PESQ_PRODUTO");
    QList<int> ordered, filtered;
    open(
        [&] {
            form.DBGrid1TitleClick(0);
            ordered = codes(form.cdsMain(), QStringLiteral("CÓD A"));
            // Filters by the displayed name while the sort from the title click is in force, so
            // both lines have to quote the column correctly in one statement.
            search(QStringLiteral("CÓD A"), QStringLiteral(">"), form.RadioIdentico, QStringLiteral("7"));
            filtered = codes(form.cdsMain(), QStringLiteral("CÓD A"));
        },
        pgWordSearch, QStringLiteral("NOME"), sql);
    EXPECT_EQ(ordered, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(filtered, (QList<int>{8, 9}));
}

TEST_F(LookupTest, OneMatchAcceptsAtOnceSeveralLeaveTheFirstCurrent)
{
    bool stillOpen = false;
    int current = -1;
    QVariant v = open(
        [&] {
            // Four rows match, so the form stays open on row 0. Ordered by CODIGO that is row 1,
            // and result field 2 makes OK return its name, Picanha.
            search(QStringLiteral("NOME"), QStringLiteral("Contendo"), form.RadioMaiuscula, QStringLiteral("nh"));
            stillOpen = form.isVisible();
            current = form.currentRow();
            form.B_OKClick();
        },
        pgWordSearch, QStringLiteral("CODIGO"), kProdutos, 2);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(v.toString(), QStringLiteral("Picanha"));

    // "alc" matches Alcatra alone: the search itself closes the form with mrOk, and the data set
    // is closed by the time open() returns.
    v = open(
        [&] { search(QStringLiteral("NOME"), QStringLiteral("Iniciado"), form.RadioMaiuscula, QStringLiteral("alc")); },
        pgWordSearch, {}, kProdutos, 2);
    EXPECT_EQ(form.modalResult(), mrOk);
    EXPECT_EQ(v.toString(), QStringLiteral("Alcatra"));
    EXPECT_FALSE(form.cdsMain().isActive());
}

TEST_F(LookupTest, CancelCloseAndOkOnEmptyListGiveNull)
{
    const std::function<void()> endings[] = {
        [&] { form.B_CancelaClick(); },
        [&] { form.close(); },
        [&] {
            // No name equals "nada", so OK is pressed with no current row and must give the same
            // invalid value as a cancel.
            search(QStringLiteral("NOME"), QStringLiteral("="), form.RadioIdentico, QStringLiteral("nada"));
            form.B_OKClick();
        },
    };
    // The endings run one after another on the same form, so a result left over from an earlier
    // round would show up here.
    for (const auto &ending : endings) {
        const QVariant v = open(ending);
        EXPECT_FALSE(v.isValid());
    }
}

TEST_F(LookupTest, KeysOfTheForm)
{
    // Enter in the search box searches once and moves to the grid; Enter there accepts.
    quint64 statements = 0;
    QWidget *focusAfter = nullptr;
    QVariant v = open(
        [&] {
            // Inside a lambda a failed ASSERT leaves only the lambda; whileOpen then cancels the
            // form, so the test does not hang.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
            EXPECT_EQ(QApplication::focusWidget(), form.Word_Search);
            QTest::keyClicks(form.Word_Search, QStringLiteral("nh"));
            // The counter is read just before and just after Return, so the difference is the
            // number of statements that key caused. It must be 1: a key handled both by the box
            // and by the form would search twice.
            const quint64 before = data.db().statementCount();
            QTest::keyClick(form.Word_Search, Qt::Key_Return);
            statements = data.db().statementCount() - before;
            focusAfter = QApplication::focusWidget();
            // Row 0 is CODIGO 1 and the filtered list runs 1, 4, 5, 7, so one step down and Return
            // give 4.
            QTest::keyClick(form.DBGrid1, Qt::Key_Down);
            QTest::keyClick(form.DBGrid1, Qt::Key_Return);
        },
        pgWordSearch, QStringLiteral("CODIGO"));
    EXPECT_EQ(statements, 1u);
    EXPECT_EQ(focusAfter, form.DBGrid1);
    EXPECT_EQ(v.toInt(), 4);

    // F3 searches even with the search box empty (its button disabled); Esc cancels.
    bool buttonEnabled = true;
    int rows = 0;
    v = open([&] {
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        form.Word_Search->clear();
        buttonEnabled = form.B_Localiza->isEnabled();
        // Index 0 is CODIGO. With "<" and "4" the search leaves codes 1, 2 and 3, which are the
        // three rows expected below; several matches also keep the form open for Esc.
        form.ComboBox1->setCurrentIndex(0);
        form.ComboBox2->setCurrentIndex(form.ComboBox2->findText(QStringLiteral("<")));
        form.RadioIdentico->setChecked(true);
        form.Word_Search->setText(QStringLiteral("4"));
        QTest::keyClick(form.DBGrid1, Qt::Key_F3);
        rows = form.cdsMain().recordCount();
        QTest::keyClick(form.DBGrid1, Qt::Key_Escape);
    });
    EXPECT_FALSE(buttonEnabled);
    EXPECT_EQ(rows, 3);
    EXPECT_FALSE(v.isValid());

    // Plain list: no search panel, F3 does nothing, Enter accepts the current row.
    bool panelShown = true, findShown = true;
    // Starts at a value the check rejects, so 0 can only come from the body having measured it.
    quint64 f3Statements = 99;
    v = open(
        [&] {
            ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
            panelShown = form.Panel1->isVisible();
            findShown = form.B_Localiza->isVisible();
            const quint64 before = data.db().statementCount();
            QTest::keyClick(form.DBGrid1, Qt::Key_F3);
            f3Statements = data.db().statementCount() - before;
            // Two steps down from row 0 in CODIGO order reach code 3. Key_Enter is the keypad key,
            // so it must accept just as Return does.
            QTest::keyClick(form.DBGrid1, Qt::Key_Down);
            QTest::keyClick(form.DBGrid1, Qt::Key_Down);
            QTest::keyClick(form.DBGrid1, Qt::Key_Enter);
        },
        pgSingle, QStringLiteral("CODIGO"));
    EXPECT_FALSE(panelShown);
    EXPECT_FALSE(findShown);
    EXPECT_EQ(f3Statements, 0u);
    EXPECT_EQ(form.tag(), 0);
    EXPECT_EQ(v.toInt(), 3);
}

TEST_F(LookupTest, RowidIsShownNeitherInGridNorInColumnList)
{
    const QString sql = QStringLiteral("SELECT ROWID, CODIGO, NOME FROM TORVA.PESQ_PRODUTO");
    struct Row {
        int defaultField;
        QString selected;
    };
    // ROWID counts as field 1 although it is hidden: field 3 preselects NOME, field 2 CODIGO, and
    // field 1 leaves the column list with nothing selected.
    const Row rows[] = {{3, QStringLiteral("NOME")}, {2, QStringLiteral("CODIGO")}, {1, QString()}};
    for (const Row &r : rows) {
        QStringList items;
        QString selected;
        bool hiddenAfterSearch = false;
        open(
            [&] {
                for (int i = 0; i < form.ComboBox1->count(); ++i) items << form.ComboBox1->itemText(i);
                selected = form.ComboBox1->currentText();
                // The grid keeps ROWID as column 0 and hides it, while the column list leaves it
                // out. Index 1 in the list is therefore NOME, but column 1 of the grid is CODIGO.
                EXPECT_TRUE(form.DBGrid1->isColumnHidden(0));
                form.ComboBox1->setCurrentIndex(1);
                form.Word_Search->setText(QStringLiteral("a"));
                form.B_LocalizaClick();
                // Checked again because the search reloads the data: ROWID must stay hidden and
                // its neighbour visible. The letter "a" matches several names, so the form is
                // still open here.
                hiddenAfterSearch = form.DBGrid1->isColumnHidden(0) && !form.DBGrid1->isColumnHidden(1);
            },
            pgWordSearch, {}, sql, 2, r.defaultField);
        EXPECT_EQ(items, (QStringList{QStringLiteral("CODIGO"), QStringLiteral("NOME")}));
        EXPECT_EQ(selected, r.selected);
        EXPECT_TRUE(hiddenAfterSearch);
    }
}

TEST_F(LookupTest, FailuresInOpenRaiseInSearchAndSortAreShownAndFormStaysOpen)
{
    // Called without whileOpen: the statement fails before any modal loop starts, the error
    // reaches the caller, and the form is never left on screen.
    EXPECT_THROW(form.Open(QStringLiteral("SELECT NADA FROM TORVA.NAO_EXISTE"), 1, 1, 3, pgWordSearch, {}), DbError);
    EXPECT_FALSE(form.isVisible());

    ScriptedDialogs dialogs;
    form.setDialogs(&dialogs);
    bool openAfterFailure = false, cursorRestored = false;
    QList<int> afterRetry;
    QString sql;
    open([&] {
        // Installed after the form has opened, so the first load is not affected. From here on a
        // sort or a "Contendo" search throws.
        data.db().setStatementHook([](const QString &s) {
            if (s.contains(QStringLiteral("LIKE")) || s.contains(QStringLiteral("ORDER BY")))
                throw DbError(QStringLiteral("ORA-00942: falhou"));
        });
        // Emits the header's signal directly, so the sort fails along the same route as a click by
        // the user.
        form.DBGrid1->horizontalHeader()->sectionClicked(1);
        form.Word_Search->setText(QStringLiteral("nh"));
        form.B_Localiza->click();
        openAfterFailure = form.isVisible();
        // The failed statement must not leave a wait cursor set for the whole application.
        cursorRestored = QApplication::overrideCursor() == nullptr;
        data.db().setStatementHook({});
        // The same search again, now without the hook. The rows come back in NOME order (4, 5, 1,
        // 7), so the sort asked for by the failed click was kept, and the failed search left no
        // second filter line behind.
        form.B_Localiza->click();
        afterRetry = codes(form.cdsMain());
        sql = form.sqlText();
        form.B_CancelaClick();
    });
    // Two entries, one for the failed sort and one for the failed search; both were shown as
    // dialogs instead of leaving the event loop as exceptions.
    EXPECT_EQ(dialogs.texts(QStringLiteral("exception")),
              (QStringList{QStringLiteral("ORA-00942: falhou"), QStringLiteral("ORA-00942: falhou")}));
    EXPECT_TRUE(openAfterFailure);
    EXPECT_TRUE(cursorRestored);
    EXPECT_EQ(afterRetry, (QList<int>{4, 5, 1, 7}));
    EXPECT_EQ(sql.count(QStringLiteral("LIKE")), 1);
    EXPECT_EQ(sql.count(QStringLiteral("ORDER BY \"NOME\"")), 1);
}

TEST(LookupForms, CreatedHiddenAndReleased)
{
    LookupStore data;
    // Fills both global pointers with forms that exist but are not shown. They use this store's
    // database, so they are destroyed below before data goes out of scope.
    createLookupForms(data.db());
    ASSERT_NE(F_PesquisaGlobal7, nullptr);
    ASSERT_NE(F_PesquisaGlobal7Report, nullptr);
    EXPECT_FALSE(F_PesquisaGlobal7->isVisible());
    EXPECT_FALSE(F_PesquisaGlobal7Report->isVisible());
    EXPECT_EQ(F_PesquisaGlobal7->windowTitle(), QStringLiteral("Pesquisa "));
    EXPECT_EQ(F_PesquisaGlobal7Report->windowTitle(), QStringLiteral("Pesquisa "));
    destroyLookupForms();
    // The globals are reset to null, so code that tests them can tell that the forms are gone.
    EXPECT_EQ(F_PesquisaGlobal7, nullptr);
    EXPECT_EQ(F_PesquisaGlobal7Report, nullptr);
}
