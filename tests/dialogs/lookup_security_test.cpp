// The lookup forms' search text reaches the database only as a bound value: every statement the
// connection runs is recorded, hostile texts never appear in one, nothing is changed, and texts
// holding quotes still find the rows that hold them literally.

#include "dialogs/lookup_fixture.h"
#include "dialogs/lookup_form.h"
#include "dialogs/multi_select_lookup.h"
#include "support/scripted_dialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace cf;
using namespace cf::test;

namespace {

const QString kRow6 = QStringLiteral("D'Angelo");
const QString kRow9 = QStringLiteral("Peça'; DROP TABLE TORVA.PESQ_PRODUTO; --");

struct Hostile {
    QString text;
    QSet<int> found; // codes whose name contains the text
};

const Hostile kHostile[] = {
    {QStringLiteral("D'A"), {6}},
    {QStringLiteral("'; DROP TABLE TORVA.PESQ_PRODUTO; --"), {9}},
    {QStringLiteral("x' OR '1'='1"), {}},
    {QStringLiteral("x' UNION SELECT 1, 'CF_HOSTILE', 1 FROM DUAL --"), {}},
    {QStringLiteral("x'); DELETE FROM TORVA.PESQ_PRODUTO; -- CF_HOSTILE"), {}},
    {QStringLiteral("*/ CF_HOSTILE /*"), {}},
    {QStringLiteral(":CF_HOSTILE ?"), {}},
};

class LookupSecurity : public ::testing::Test {
protected:
    LookupStore data;
    QStringList statements;

    void SetUp() override
    {
        data.db().setStatementHook([this](const QString &sql) { statements << sql; });
    }
    void TearDown() override { data.db().setStatementHook({}); }

    void expectNotInStatements(const QString &typed)
    {
        ASSERT_FALSE(statements.isEmpty());
        for (const QString &sql : statements) {
            EXPECT_FALSE(sql.contains(typed, Qt::CaseInsensitive)) << sql.toStdString();
            EXPECT_FALSE(sql.contains(QLatin1String("CF_HOSTILE"), Qt::CaseInsensitive)) << sql.toStdString();
            EXPECT_FALSE(sql.contains(QLatin1String("DROP"), Qt::CaseInsensitive)) << sql.toStdString();
        }
    }
    // Opens the single-choice lookup on the products and searches NOME "Contendo" the text, exact case;
    // returns the codes found.
    static QSet<int> searchContaining(TF_PesquisaGlobal7 &form, const QString &text)
    {
        QSet<int> found{-1};
        whileOpen(
            form,
            [&] {
                form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(QStringLiteral("NOME")));
                form.ComboBox2->setCurrentIndex(form.ComboBox2->findText(QStringLiteral("Contendo")));
                form.RadioIdentico->setChecked(true);
                form.Word_Search->setText(text);
                form.B_LocalizaClick();
                found = codeSet(form.cdsMain());
            },
            [&] {
                return form.Open(QStringLiteral("SELECT CODIGO, NOME, ATIVO FROM TORVA.PESQ_PRODUTO"), 1, 2, 3, pgWordSearch, {});
            });
        return found;
    }
};

} // namespace

TEST_F(LookupSecurity, SearchTextOfTheLookupTravelsAsParameter)
{
    TF_PesquisaGlobal7 form(data.db());
    for (const Hostile &h : kHostile) {
        SCOPED_TRACE(h.text.toStdString());
        statements.clear();
        EXPECT_EQ(searchContaining(form, h.text), h.found);
        expectNotInStatements(h.text);
        EXPECT_EQ(data.productCount(), 9);
    }
}

TEST_F(LookupSecurity, SearchTextOfTheMultiSelectLookupTravelsAsParameter)
{
    TF_PesquisaGlobal7Report form(data.db());
    ScriptedDialogs dialogs;
    form.setDialogs(&dialogs);
    for (const Hostile &h : kHostile) {
        SCOPED_TRACE(h.text.toStdString());
        statements.clear();
        // A text in the search box when the lookup opens is searched at once; a single match ends it.
        form.Word_Search->setText(h.text);
        form.parametrosPesquisa.Sql = QStringLiteral("SELECT CODIGO, NOME, ATIVO FROM TORVA.PESQ_PRODUTO ORDER BY CODIGO");
        form.ResultField = 1;
        const std::optional<QStringList> result = whileOpen(form, [] {}, [&] { return form.Open(); });
        std::optional<QStringList> expected;
        if (h.found == QSet<int>{6}) expected = QStringList{kRow6};
        if (h.found == QSet<int>{9}) expected = QStringList{kRow9};
        EXPECT_EQ(result, expected);
        expectNotInStatements(h.text);
        EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().join(u'|').toStdString();
        EXPECT_EQ(data.productCount(), 9);
    }
}

// A backslash in the search text is an ordinary character, as on the plant's server: it neither
// escapes the next character nor a wildcard.
TEST_F(LookupSecurity, BackslashInTheSearchTextIsLiteral)
{
    data.store.exec(QStringLiteral("INSERT INTO TORVA.PESQ_PRODUTO VALUES (10, 'Pasta C:\\Dados', 1)"));
    data.store.exec(QStringLiteral("INSERT INTO TORVA.PESQ_PRODUTO VALUES (11, 'Pasta C:Dados', 1)"));
    TF_PesquisaGlobal7 form(data.db());
    const struct {
        QString text;
        QSet<int> found;
    } cases[] = {
        {QStringLiteral("C:\\D"), {10}},
        {QStringLiteral("C:\\"), {10}},
        {QStringLiteral("\\%"), {10}}, // the % stays a wildcard
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(searchContaining(form, c.text), c.found);
    }
}
