// The day's report: a day with known numbers in the host store and two station journals, the report
// written by the host program, its CSV files checked number by number and its PDF page by page.

#include "report/report_support.h"
#include "report/shift_report.h"
#include "station/station_journal.h"
#include "support/test_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Readable failures.
void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace cf;
using cf::test::TestStore;

namespace {

// Gives a time on the demo day. The text needs two-digit hours and minutes, as in "08:05": QTime
// returns an invalid time for anything it cannot parse, and QDateTime turns that into midnight
// without an error.
QDateTime at(const char *hhmm) { return QDateTime(test::demoDay(), QTime::fromString(QLatin1String(hhmm), QStringLiteral("HH:mm"))); }

// The badge is the number padded to four digits, the slaughter day and a side letter, A for odd
// numbers and B for even ones. With the demo day 16/09/2024, badge(7) is 000720240916A and
// badge(110) is 011020240916B.
QString badge(int id)
{
    return QStringLiteral("%1%2%3").arg(id, 4, 10, QLatin1Char('0')).arg(test::demoDay().toString(QStringLiteral("yyyyMMdd")), id % 2 ? QStringLiteral("A") : QStringLiteral("B"));
}

// Carcass id classified at time by user, paired with weighing.
void classify(TestStore &s, int id, int weighing, const QDateTime &when, const char *user)
{
    // The update also appends "/" and the slaughter sequence to the stored badge, while the
    // journal events carry the plain text of badge(). Call it once per carcass, because a second
    // run would append the suffix again.
    s.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET CLASSIFICADO = 1, IMPRIMIU = 1, ID_CARCACA_PESAGEM = %1, "
                          "DATA_CLASSIFICACAO = '%2', USUARIO_CLASSIFICACAO = '%3', CRACHA = CRACHA || '/' || SEQUENCIA_ABATE "
                          "WHERE ID_REGISTRO_ABATE = %4")
               .arg(weighing)
               .arg(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QLatin1String(user))
               .arg(id));
}

// The code is the numeric key of the catalogue. In the expected tables key 1 comes out as
// HEMATOMA, 3 as ABSCESSO and 4 as FRATURA. Side "AB" is a value of its own with its own column
// and adds nothing to the columns of A or B.
void occurrence(TestStore &s, int id, int code, const char *side)
{
    s.exec(QStringLiteral("INSERT INTO TORVA_PEC.REGISTRO_ABATE_OCORRENCIA (ID_REGISTRO_ABATE, ID_OCORRENCIA_QUALIDADE, BANDA) VALUES (%1, %2, '%3')")
               .arg(id)
               .arg(code)
               .arg(QLatin1String(side)));
}

// Builds an event of the demo day. The slaughter date is fixed here whatever the time says, so an
// event of another day must overwrite it afterwards. The station is not set here either: makeDay
// names it on the journal. A sequence left out stays a null QVariant, as for a badge that matched
// no carcass.
JournalEvent event(const char *kind, const QDateTime &when, int company, const QString &badgeText, const QVariant &seq = {},
                   const QString &user = {}, const QString &detail = {})
{
    JournalEvent e;
    e.at = when;
    e.company = company;
    e.slaughterDate = test::demoDay();
    e.kind = QLatin1String(kind);
    e.badge = badgeText;
    e.sequence = seq;
    e.user = user;
    e.detail = detail;
    return e;
}

// The known day: ESTACAO01 classifies carcasses 1-15 at 08:00-08:09 and 08:30-08:34 (one stop of
// 21 minutes) and company 2's carcass 1001 at 08:38; ESTACAO02 carcasses 101-110 at 09:00-09:09; a
// carcass no journal knows (16) at 10:00. Occurrences on lots L-0100 and L-0101; two manual entries,
// one out-of-order acceptance, a label failure printed later and one still pending, a refused badge.
void makeDay(TestStore &s, const QString &journals)
{
    // The remainder restarts the minutes at the second block: carcass 10 falls at 08:09, 11 at
    // 08:30 and 13 at 08:32. The gap from 08:09 to 08:30 is the 21-minute stop that the report
    // must find.
    for (int i = 1; i <= 15; ++i) classify(s, i, 10000 + i, at(i <= 10 ? "08:00" : "08:30").addSecs(60 * ((i - 1) % 10)), "TORVA");
    // Four minutes after carcass 15 at 08:34, so this gap stays under the five-minute limit and
    // adds no second stop. It also makes 08:38 the last time of ESTACAO01.
    classify(s, 1001, 20001, at("08:38"), "TORVA");
    for (int i = 101; i <= 110; ++i) classify(s, i, 10000 + i, at("09:00").addSecs(60 * (i - 101)), "OPERADOR");
    // No journal event names this carcass, so it must appear under "(sem diário)", in the hourly
    // column of its user, and as the one carcass classified without a journal record.
    classify(s, 16, 10016, at("10:00"), "OUTRO");
    occurrence(s, 1, 1, "A");
    occurrence(s, 2, 1, "B");
    occurrence(s, 3, 1, "AB");
    // A second occurrence on carcass 3: the summary expects six occurrences although only five
    // carcasses have one.
    occurrence(s, 3, 4, "A");
    occurrence(s, 101, 1, "A");
    occurrence(s, 102, 3, "B");

    StationJournal one(QDir(journals).filePath(QStringLiteral("journal-ESTACAO01.sqlite")));
    one.setWorkstation(QStringLiteral("ESTACAO01"));
    for (int i = 1; i <= 15; ++i) {
        // The same formula as in the store loop above. Change both together, or the journal and
        // the store describe different days.
        const QDateTime when = at(i <= 10 ? "08:00" : "08:30").addSecs(60 * ((i - 1) % 10));
        // The manual entry is an extra event before the classification of the same carcass, so
        // carcasses 7 and 12 each leave two events and must still count once.
        if (i == 7 || i == 12) one.record(event(journal_kind::ManualEntry, when, 1, badge(i), i, i == 7 ? QStringLiteral("OPERADOR") : QStringLiteral("SUPERVISOR")));
        if (i == 13) one.record(event(journal_kind::SequenceAccepted, when, 1, badge(i), 13, QStringLiteral("TORVA")));
        // The failed label replaces the Classified event. Carcass 5 is classified in the store all
        // the same and must still count for this station, which is how ESTACAO01 reaches 16:
        // carcasses 1 to 15 and 1001.
        if (i == 5) one.record(event(journal_kind::LabelFailed, when, 1, badge(i), 5, QStringLiteral("TORVA"), QStringLiteral("LPT1: sem resposta")));
        else one.record(event(journal_kind::Classified, when, 1, badge(i), i, QStringLiteral("TORVA"), QStringLiteral("3 etiquetas · LPT1")));
    }
    // F7 failed once more before the printer came back: still one failure.
    one.record(event(journal_kind::LabelFailed, at("08:12"), 1, badge(5), 5, QStringLiteral("TORVA"), QStringLiteral("F7 · LPT1: sem resposta")));
    // Its time and detail become the "Sim, 08:20:00 (F7)" of the failure's row, and the failure no
    // longer counts as pending.
    one.record(event(journal_kind::LabelsPrintedLater, at("08:20"), 1, badge(5), 5, QStringLiteral("TORVA"), QStringLiteral("F7")));
    // Company 2 has its own sequence 1, a number that carcass 1 of company 1 also uses, so the
    // sequence alone does not identify a carcass.
    one.record(event(journal_kind::Classified, at("08:38"), 2, QStringLiteral("5001%1A").arg(test::demoDay().toString(QStringLiteral("yyyyMMdd"))), 1));
    one.record(event(journal_kind::Refused, at("08:15"), 1, QStringLiteral("=9999"), {}, {}, QStringLiteral("Crachá inexistente ou Já foi Lido ! ")));
    // An Enter on an empty field (an older journal may hold it) refused no badge.
    one.record(event(journal_kind::Refused, at("08:16"), 1, QString(), {}, {}, QStringLiteral("Crachá inexistente ou Já foi Lido ! ")));
    // Answered Yes, then the save stopped for want of a weighing: not accepted out of order.
    one.record(event(journal_kind::SequenceAccepted, at("08:17"), 1, badge(30), 30, QStringLiteral("TORVA")));
    // This refusal of the same badge in the same minute cancels the acceptance above. Badge 30 is
    // therefore expected among the refused badges and not among those accepted out of order.
    one.record(event(journal_kind::Refused, at("08:17"), 1, badge(30), 30, {}, QStringLiteral("Não existe pesagem para relacionar o crachá! ")));
    // A reprint of the last label.
    {
        JournalEvent r = event(journal_kind::Reprinted, at("08:18"), 1, badge(4), 4, QStringLiteral("TORVA"),
                               QStringLiteral("Última Etiqueta · 3 etiquetas · LPT1"));
        // event() has no parameter for the side, which fills the "Lado" column of the reprints.
        r.side = QStringLiteral("B");
        one.record(r);
    }
    // Another day of the same station counts nowhere.
    JournalEvent other = event(journal_kind::ManualEntry, at("08:00").addDays(-1), 1, badge(20), 20, QStringLiteral("OPERADOR"));
    // Without this the event would keep the demo day as its slaughter date, and only its time
    // would belong to the day before.
    other.slaughterDate = test::demoDay().addDays(-1);
    one.record(other);

    StationJournal two(QDir(journals).filePath(QStringLiteral("journal-ESTACAO02.sqlite")));
    two.setWorkstation(QStringLiteral("ESTACAO02"));
    // Stops at 109 because carcass 110 gets a failed label in place of its Classified event, as
    // carcass 5 did.
    for (int i = 101; i <= 109; ++i)
        two.record(event(journal_kind::Classified, at("09:00").addSecs(60 * (i - 101)), 1, badge(i), i, QStringLiteral("OPERADOR")));
    two.record(event(journal_kind::LabelFailed, at("09:09"), 1, badge(110), 110, QStringLiteral("OPERADOR"), QStringLiteral("LPT2: fila cheia")));
    // The pending entry matches the failure just recorded for carcass 110. No later print follows,
    // so the report must show "Não: pendente" and count one label still pending.
    PendingCarcass p;
    p.workstation = QStringLiteral("ESTACAO02");
    p.company = 1;
    p.slaughterDate = test::demoDay();
    p.badge = badge(110);
    p.sequence = 110;
    p.idRegistro = 110;
    p.reason = QStringLiteral("LPT2: fila cheia");
    two.addPending(p);
}

// Rows of a CSV file written by the report (BOM, ';', CRLF; quoted cells unquoted).
std::vector<QStringList> readCsv(const QString &path)
{
    // A small state machine over the characters. Inside quotes, separators and line breaks belong
    // to the cell; outside them they end a cell or a row.
    QFile f(path);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns rows.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "a spreadsheet needs the mark to read UTF-8: " << qPrintable(path);
    const QString text = QString::fromUtf8(bytes.mid(3));
    std::vector<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote inside a quoted cell stands for one quote, and the extra step of i
            // skips its second half. A single quote closes the cell.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') cell += c, ++i;
            else if (c == u'"') quoted = false;
            else cell += c;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u';') {
            row << cell, cell.clear();
        } else if (c == u'\r') {
        } else if (c == u'\n') {
            // A line feed ends the last cell as well as the row. The carriage return before it was
            // dropped by the empty branch above.
            row << cell, cell.clear();
            rows.push_back(row), row.clear();
        } else {
            cell += c;
        }
    }
    // A row is stored only at its line feed, so a last line without one is left out and the
    // comparison shows it as a missing row.
    return rows;
}

} // namespace

TEST(ShiftReport, AKnownDayOnBothBackends)
{
    TestStore store;
    QTemporaryDir dir;
    const QString journals = dir.filePath(QStringLiteral("data"));
    // The folder must exist before makeDay opens the SQLite journals in it, because SQLite creates
    // a missing file but not a missing folder.
    ASSERT_TRUE(QDir().mkpath(journals));
    makeDay(store, journals);

    const QString pdf = dir.filePath(QStringLiteral("dia.pdf"));
    // The host gets the journals folder as its data folder and runs as a separate process, after
    // makeDay has returned and its two journal objects are gone.
    const auto run = test::runHostOn(store, dir.path(),
                                     {QStringLiteral("--report"), QStringLiteral("--date"), test::demoDay().toString(Qt::ISODate), QStringLiteral("--out"), pdf},
                                     journals);
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    // Each table is a file beside the PDF, named after it: dia.pdf gives dia-resumo.csv,
    // dia-por_hora.csv and so on.
    auto csv = [&](const char *name) { return readCsv(dir.filePath(QStringLiteral("dia-%1.csv").arg(QLatin1String(name)))); };

    using Rows = std::vector<QStringList>;
    // The totals must agree with makeDay. Classified: 15 + 1 + 10 + 1 = 27, for carcasses 1 to 15,
    // 1001, 101 to 110 and 16. The lots hold 100 + 50 + 20 = 170 carcasses, which leaves 143
    // unclassified. Unpaired weighings are 86 + 40 + 19 = 145. A change to the day usually touches
    // several tables.
    const struct {
        const char *table;
        Rows rows; // header first
    } expected[] = {
        {"resumo",
         {{"Item", "Quantidade"},
          {"Carcaças classificadas", "27"},
          {"Carcaças ainda não classificadas", "143"},
          {"Pesagens sem par", "145"},
          {"Paradas de mais de 5 minutos", "1"},
          {"Ocorrências de qualidade", "6"},
          {"Aceitas fora de ordem", "1"},
          {"Crachás digitados à mão", "2"},
          {"Falhas de etiqueta", "2"},
          {"Etiquetas ainda pendentes", "1"},
          {"Crachás recusados", "2"},
          {"Reimpressões", "1"},
          {"Classificadas sem registro no diário", "1"}}},
        {"por_estacao",
         {{"Estação", "Carcaças", "Primeira", "Última", "Paradas"},
          {"(sem diário)", "1", "10:00:00", "10:00:00", "0"},
          {"ESTACAO01", "16", "08:00:00", "08:38:00", "1"},
          {"ESTACAO02", "10", "09:00:00", "09:09:00", "0"}}},
        {"por_usuario", {{"Usuário", "Carcaças"}, {"OPERADOR", "10"}, {"OUTRO", "1"}, {"TORVA", "16"}}},
        {"por_empresa", {{"Empresa", "Classificadas", "Não classificadas"}, {"1", "26", "124"}, {"2", "1", "19"}}},
        {"por_lote",
         {{"Empresa", "Lote", "Carcaças", "Classificadas", "Não classificadas", "Pesagens sem par"},
          {"1", "L-0100", "100", "16", "84", "86"},
          {"1", "L-0101", "50", "10", "40", "40"},
          {"2", "L-0200", "20", "1", "19", "19"}}},
        {"por_hora",
         {{"Hora", "ESTACAO01", "ESTACAO02", "Usuário OUTRO", "Total"},
          {"08:00", "16", "0", "0", "16"},
          {"09:00", "0", "10", "0", "10"},
          {"10:00", "0", "0", "1", "1"}}},
        {"paradas", {{"Estação", "De", "Até", "Minutos"}, {"ESTACAO01", "08:09:00", "08:30:00", "21"}}},
        {"ocorrencias",
         {{"Ocorrência", "Descrição", "Lado A", "Lado B", "Lados A e B", "Total"},
          {"ABSCESSO", "Abscesso", "0", "1", "0", "1"},
          {"FRATURA", "Fratura", "1", "0", "0", "1"},
          {"HEMATOMA", "Hematoma", "2", "1", "1", "4"}}},
        {"ocorrencias_por_lote",
         {{"Empresa", "Lote", "Ocorrência", "Descrição", "Lado A", "Lado B", "Lados A e B", "Total", "Carcaças do lote"},
          {"1", "L-0100", "FRATURA", "Fratura", "1", "0", "0", "1", "100"},
          {"1", "L-0100", "HEMATOMA", "Hematoma", "1", "1", "1", "3", "100"},
          {"1", "L-0101", "ABSCESSO", "Abscesso", "0", "1", "0", "1", "50"},
          {"1", "L-0101", "HEMATOMA", "Hematoma", "1", "0", "0", "1", "50"}}},
        {"fora_de_ordem",
         {{"Hora", "Estação", "Crachá", "Sequência", "Lote", "Quem respondeu"}, {"08:32:00", "ESTACAO01", badge(13), "13", "", "TORVA"}}},
        {"digitacao_manual",
         {{"Hora", "Estação", "Crachá", "Funcionário"},
          {"08:06:00", "ESTACAO01", badge(7), "OPERADOR"},
          {"08:31:00", "ESTACAO01", badge(12), "SUPERVISOR"}}},
        {"falhas_etiqueta",
         {{"Hora", "Estação", "Crachá", "Sequência", "Motivo", "Impressa depois"},
          {"08:04:00", "ESTACAO01", badge(5), "5", "LPT1: sem resposta", "Sim, 08:20:00 (F7)"},
          {"09:09:00", "ESTACAO02", badge(110), "110", "LPT2: fila cheia", "Não: pendente"}}},
        // A badge that looks like a formula reaches the spreadsheet as text.
        {"recusados",
         {{"Hora", "Estação", "Crachá", "Motivo"},
          {"08:15:00", "ESTACAO01", "'=9999", "Crachá inexistente ou Já foi Lido ! "},
          {"08:17:00", "ESTACAO01", badge(30), "Não existe pesagem para relacionar o crachá! "}}},
        {"reimpressoes",
         {{"Hora", "Estação", "Crachá", "Sequência", "Lado", "Impressão"},
          {"08:18:00", "ESTACAO01", badge(4), "4", "B", "Última Etiqueta · 3 etiquetas · LPT1"}}},
    };
    // Whole tables are compared, header and row order included. A mismatch does not stop the loop,
    // so one run shows every table that differs.
    for (const auto &e : expected) {
        const Rows got = csv(e.table);
        EXPECT_EQ(got, e.rows) << e.table;
    }

    const QStringList pages = test::pdfPages(pdf);
    // Fatal, because the checks below index the first four pages.
    ASSERT_GE(pages.size(), 4);
    // The date is written out here while the rest of the test uses demoDay(), so moving the demo
    // day means changing this title too.
    const char *titles[] = {"Resumo do dia 16/09/2024", "Carcaças classificadas por hora", "Ocorrências de qualidade", "Exceções do dia"};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(pages[i].contains(QString::fromUtf8(titles[i]))) << "page " << i + 1 << "\n" << qPrintable(pages[i]);
    EXPECT_TRUE(pages[1].contains(QStringLiteral("ESTACAO02"))) << "the chart's legend names the stations";
    EXPECT_TRUE(pages[2].contains(QStringLiteral("L-0101")));
    // Searched on all pages, since the exceptions may run past the fourth.
    EXPECT_TRUE(pages.join(u'\n').contains(QStringLiteral("Não: pendente")));
}

// A day without journals and without classified carcasses still gives every page and table.
TEST(ShiftReport, AnEmptyDayWithoutJournals)
{
    TestStore store;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("vazio.pdf"));
    // The store is the usual one, but the date has no slaughter in it. No data folder is passed,
    // so runHostOn names a "data" folder that this test never creates.
    const auto run = test::runHostOn(store, dir.path(),
                                     {QStringLiteral("--report"), QStringLiteral("--date"), QStringLiteral("2001-01-01"), QStringLiteral("--out"), pdf});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    // Exactly four here, where the full day only needs at least four.
    EXPECT_EQ(test::pdfPages(pdf).size(), 4);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("vazio-por_hora.csv"))));
}

TEST(ShiftReport, BadArguments)
{
    TestStore store;
    QTemporaryDir dir;
    // The expected codes differ by kind: 2 for an option that does not go with the chosen command,
    // 1 for a date that cannot be read or a file that cannot be written.
    const struct {
        QStringList args;
        int exitCode;
        const char *stderrHas;
    } cases[] = {
        {{QStringLiteral("--report"), QStringLiteral("--date"), QStringLiteral("16/09/2024")}, 1, "Invalid date \"16/09/2024\""},
        {{QStringLiteral("--command-sheet"), QStringLiteral("--date"), QStringLiteral("2024-09-16")}, 2, "--date goes with --report"},
        {{QStringLiteral("--report"), QStringLiteral("--out"), dir.filePath(QStringLiteral("no/such/folder/r.pdf"))}, 1, "r.pdf"},
    };
    for (const auto &c : cases) {
        const auto r = test::runHostOn(store, dir.path(), c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << qPrintable(c.args.join(u' ')) << "\n" << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.stderrHas))) << qPrintable(r.err);
    }
}

// Calls csvCell directly, without the host. A cell starting with =, +, - or @ gets an apostrophe
// and quotes, so that a spreadsheet takes it as text; separators, quotes and line breaks only need
// the quoting.
TEST(ShiftReport, CsvCells)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"L-0100", "L-0100"},          // a dash inside is no formula
        {"a;b", "\"a;b\""},            // the separator
        {"diz \"oi\"", "\"diz \"\"oi\"\"\""},
        {"linha\nnova", "\"linha\nnova\""},
        {"=HYPERLINK(1)", "\"'=HYPERLINK(1)\""},
        {"+1", "\"'+1\""},
        {"-1", "\"'-1\""},
        {"@x", "\"'@x\""},
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(csvCell(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}
