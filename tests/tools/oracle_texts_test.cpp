// Every statement text the module sends to the plant's server parses with an Oracle PL/SQL grammar
// (tools/oracle-grammar, run with node). The texts: every text each unit lists for the Oracle dialect
// (tests/support/module_statements.h), and the texts as sent, captured from a run of the shell, the
// station, the labels and the lookups on the embedded store (the shared ones as written, before any
// translation; with them the statements built from the host's configuration and the record sets').
// Nothing here runs Oracle, so a typo in a text only the Oracle path sends would otherwise first fail
// at a plant.

#include "station/station_fixture.h"

#include "db/dialect.h"
#include "dialogs/lookup_fixture.h"
#include "dialogs/lookup_form.h"
#include "dialogs/multi_select_lookup.h"
#include "labels/record_layout_printer.h"
#include "labels/reprint_dialog.h"
#include "shell/global_library.h"
#include "station/station_sql.h"
#include "support/modal.h"
#include "support/module_statements.h"

#include <QComboBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QToolButton>

#include <iostream>
#include <map>

using namespace cf;
using namespace cf::test;

namespace {

// SET ROLE is not in the grammar: its one form is pinned here instead.
bool isSetRole(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(R"(^SET ROLE TORVA_USER IDENTIFIED BY "[^"\x00]*"$)"));
    return form.match(text).hasMatch();
}

// Statement texts by text, each with where it was first seen.
class Texts {
public:
    void add(const QString &text, const QString &origin)
    {
        if (m_skip.contains(text)) return;
        if (!m_texts.count(text)) m_texts.emplace(text, origin);
    }
    // Texts of the embedded store's own dialect, the transaction words (the driver's calls on
    // Oracle) and the savepoint release Oracle has not (the record set sends it elsewhere only).
    void skip(const QString &text) { m_skip.insert(text); }
    std::function<void(const QString &)> hook(const QString &origin)
    {
        return [this, origin](const QString &sql) {
            add(sql, origin);
            m_captured << sql;
        };
    }
    const std::map<QString, QString> &all() const { return m_texts; }
    // Every text the run sent, skipped and listed ones too.
    const QStringList &captured() const { return m_captured; }

private:
    std::map<QString, QString> m_texts;
    QSet<QString> m_skip;
    QStringList m_captured;
};

class OracleTexts : public StationFixture {
protected:
    Texts texts;

    void SetUp() override
    {
        StationFixture::SetUp();
        const auto own = Dialect::create(Backend::SQLite);
        for (const QString &t : {own->setEmpresa(), own->layoutStamp(), own->insertOccurrence(), own->saveLock(),
                                 station_sql::Q_RegistroLivre(own->rowLock()), QStringLiteral("BEGIN"), QStringLiteral("COMMIT"),
                                 QStringLiteral("ROLLBACK"), QStringLiteral("RELEASE SAVEPOINT CF_APPLY")})
            texts.skip(t);
        for (const QString &t : own->secondCopy()) texts.skip(t);
    }

    void runShell()
    {
        TGlobal_Library lib;
        Database &db = lib.DBXConnection;
        db.copySettingsFrom(store.db());
        db.setParam(QStringLiteral("DEFAULT COMPANY"), QStringLiteral("1"));
        db.setStatementHook(texts.hook(QStringLiteral("shell")));
        db.open();
        lib.SetEmpresa(1);
        GetUsuario(db);
        GetConfiguracao(db, QStringLiteral("TIPO_SEQUENCIA_ABATE"));
        GetEmpresa(db);
        GetDataServidor(db);
    }

    void runStation()
    {
        markPrintedUpTo(2);
        store.db().setStatementHook(texts.hook(QStringLiteral("station")));
        auto &f = open();
        typeBadge(badge(3, u'A')); // automatic save and labels
        f.CheckBoxEtiqueta->setChecked(false);
        typeBadge(badge(4, u'B'));
        form->cmbBanda->setCurrentText(QStringLiteral("B"));
        form->cmbOcorrencia->setCurrentIndex(form->cmbOcorrencia->findText(QStringLiteral("HEMATOMA")));
        form->btnAdicionarOcorrencia->click();
        QTest::keyClick(f.EditCracha, Qt::Key_F9);
        dialogs.questionAnswers = {RespostaSim};
        typeBadge(badge(9, u'A')); // out of sequence
        QTest::keyClick(f.EditCracha, Qt::Key_F9);
        f.b_UltimaEtiqueta->click();
        whenModal([&](QWidget *w) {
            auto *dlg = qobject_cast<TF_ClassificacaoFinalSegundaVia *>(w);
            if (!dlg) return;
            dlg->EditCracha->setFocus();
            QTest::keyClicks(dlg->EditCracha, badge(3, u'A'));
            dlg->B_Imprime->click();
        });
        f.b_SegundaVia->click();
        // Manual entry with a login of an employee allowed to type badges.
        f.CheckBoxManual->setEnabled(true);
        dialogs.loginAnswers = {QStringLiteral("OPERADOR")};
        f.CheckBoxManual->setChecked(true);
        dialogs.inputAnswers = {QStringLiteral("15/09/2024")};
        QTest::keyClick(f.EditCracha, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        form->close();
        form.reset();
        store.db().setStatementHook({});
    }

    void runRecordLayout()
    {
        setEmpresa(store.db(), 2);
        store.db().setStatementHook(texts.hook(QStringLiteral("labels")));
        TImprimeEtqClass etq(store.db());
        etq.IDLayout = 2;
        etq.DataAbate = demoDay();
        etq.QtdeEtiqueta = 1;
        etq.ExecLayoutImpressaoDataUtilizacao = true;
        etq.Pausa = [](int) {};
        etq.Config[0] = {0, QStringLiteral("LPT1"), QStringLiteral("1,2,3")};
        etq.ExecRegistraImpressao = true; // the printing mark, then the second copy's
        etq.imprimirEtiquetas(nullptr, nullptr, QStringLiteral("500120240916A"), false, 0, {}, {});
        etq.imprimirEtiquetas(nullptr, nullptr, QStringLiteral("500120240916A"), false, 1, {}, {});
        store.db().setStatementHook({});
        setEmpresa(store.db(), 1);
    }

    void runLookups()
    {
        LookupStore data;
        data.db().setStatementHook(texts.hook(QStringLiteral("lookups")));
        {
            TF_PesquisaGlobal7 form(data.db());
            whileOpen(
                form,
                [&] {
                    form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(QStringLiteral("NOME")));
                    for (int how = 0; how < form.ComboBox2->count(); ++how) {
                        form.ComboBox2->setCurrentIndex(how);
                        for (QRadioButton *letterCase : {form.RadioIdentico, form.RadioMaiuscula, form.RadioMinuscula}) {
                            letterCase->setChecked(true);
                            form.Word_Search->setText(QStringLiteral("Pica"));
                            form.B_LocalizaClick();
                        }
                    }
                },
                [&] { return form.Open(QStringLiteral("SELECT CODIGO, NOME, ATIVO FROM TORVA.PESQ_PRODUTO"), 1, 2, 3, pgWordSearch, {}); });
        }
        {
            TF_PesquisaGlobal7Report form(data.db());
            ScriptedDialogs none;
            form.setDialogs(&none);
            form.Word_Search->setText(QStringLiteral("Alc"));
            form.parametrosPesquisa.Sql = QStringLiteral("SELECT CODIGO, NOME, ATIVO FROM TORVA.PESQ_PRODUTO ORDER BY CODIGO");
            form.ResultField = 1;
            whileOpen(form, [] {}, [&] { return form.Open(); });
        }
        data.db().setStatementHook({});
    }

    // Every text the units list for the plant's server, by name; SET ROLE apart (pinned below).
    void addListed()
    {
        const auto oracle = Dialect::create(Backend::Oracle);
        for (const auto &[name, text] : moduleStatements(*oracle)) {
            if (name == QLatin1String("Dialect::setRole")) {
                EXPECT_TRUE(isSetRole(text)) << text.toStdString();
                continue;
            }
            texts.add(text, name);
        }
        listed = int(texts.all().size());
    }
    int listed = 0;

    // Runs the checker on the named texts: name -> first syntax error, empty when the text parses.
    static std::map<QString, QString> check(const std::vector<std::pair<QString, QString>> &named, QString *problem)
    {
        std::map<QString, QString> out;
        const QString dir = qEnvironmentVariable("CF_BUILD_DIR") + QStringLiteral("/tools/oracle-grammar");
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty() || !QFileInfo::exists(dir + QStringLiteral("/node_modules/antlr4ts-sql/package.json"))) {
            *problem = QStringLiteral("the Oracle grammar checker is not installed in %1 (node and npm needed: "
                                      "scripts/oracle_grammar.sh %1)").arg(dir);
            return out;
        }
        QJsonArray list;
        for (const auto &[name, text] : named) list.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("text"), text}});
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("statements.json"));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) {
            *problem = QStringLiteral("cannot write %1").arg(file);
            return out;
        }
        f.write(QJsonDocument(list).toJson());
        f.close();
        QProcess p;
        p.start(node, {dir + QStringLiteral("/check.js"), file});
        if (!p.waitForFinished(240000)) {
            *problem = QStringLiteral("the checker did not finish: %1").arg(p.errorString());
            return out;
        }
        for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList cols = line.split(u'\t');
            if (cols.size() >= 2) out[cols[1]] = cols[0] == QLatin1String("ok") ? QString() : cols.value(2, QStringLiteral("error"));
        }
        if (out.size() != named.size())
            *problem = QStringLiteral("the checker answered for %1 of %2 texts: %3")
                           .arg(out.size())
                           .arg(named.size())
                           .arg(QString::fromUtf8(p.readAllStandardError()));
        return out;
    }
};

} // namespace

TEST_F(OracleTexts, EveryTextParsesAsOracleSql)
{
    if (store.backend() != Backend::SQLite) GTEST_SKIP() << "the texts as written are captured on the embedded store";
    addListed();
    runShell();
    runStation();
    runRecordLayout();
    runLookups();

    // The run reached every part: station saves, occurrences, labels, second copy, lookups.
    const QString sent = texts.captured().join(u'\n');
    for (const char *part : {"REGISTRO_ABATE_OCORRENCIA", "LAYOUT_EXP", "FUNCIONARIO", "PESQ_PRODUTO", "CARCACA_PESAGEM", "SEGUNDA_VIA"})
        EXPECT_TRUE(sent.contains(QLatin1String(part), Qt::CaseInsensitive)) << part;

    // Texts broken on purpose must be caught, each by its name.
    const auto oracle = Dialect::create(Backend::Oracle);
    std::vector<std::pair<QString, QString>> named;
    const std::vector<std::pair<QString, QString>> broken = {
        {QStringLiteral("broken: SELEC"), QStringLiteral("SELEC ID_LOTE_ABATE FROM TORVA_PEC.LOTE_ABATE")},
        {QStringLiteral("broken: block without END IF"), QString(oracle->secondCopy().front()).remove(QStringLiteral("END IF;"))},
        {QStringLiteral("broken: call without semicolon"), QStringLiteral("BEGIN TORVA.SET_NLS_PARAMETERS END;")},
        {QStringLiteral("broken: lock without its table"), QStringLiteral("SELECT ID_LOTE_ABATE FROM WHERE ID_LOTE_ABATE = :ID_LOTE_ABATE FOR UPDATE")},
    };
    named.insert(named.end(), broken.begin(), broken.end());
    std::map<QString, QString> textOf;
    int n = 0;
    for (const auto &[text, origin] : texts.all()) {
        const QString name = QStringLiteral("%1 #%2").arg(origin).arg(++n);
        named.emplace_back(name, text);
        textOf[name] = text;
    }

    QString problem;
    const std::map<QString, QString> result = check(named, &problem);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    for (const auto &[name, text] : broken) {
        ASSERT_TRUE(result.count(name)) << name.toStdString();
        EXPECT_FALSE(result.at(name).isEmpty()) << "not caught: " << name.toStdString();
    }
    int parsed = 0;
    for (const auto &[name, text] : textOf) {
        ASSERT_TRUE(result.count(name)) << name.toStdString();
        EXPECT_TRUE(result.at(name).isEmpty()) << name.toStdString() << ": " << result.at(name).toStdString() << "\n" << text.toStdString();
        ++parsed;
    }
    std::cout << parsed << " statement texts parsed as Oracle SQL: " << listed << " listed by the units, "
              << parsed - listed << " more captured from the run\n";
}
