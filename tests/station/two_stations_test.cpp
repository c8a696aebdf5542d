// Two stations at once: two processes (cf-station), each with its own connection, session and
// workstation name, in one terminal group, classify the carcasses of one lot at the same time.
// Some badges are offered to both, so the stations race for the same carcass and for the same
// weighing.

#include "support/test_store.h"

#include "db/query.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>

using namespace cf;
using namespace cf::test;

namespace {

constexpr int kLote = 300;
constexpr int kCarcasses = 240;
constexpr int kFirst = 3001;          // badge numbers and record ids kFirst..kFirst+kCarcasses-1
constexpr int kFirstWeighing = 30001; // complete weighings of the lot at the group-1 scale
constexpr int kWeighings = 250;
const QStringList kStations = {QStringLiteral("ESTACAO01"), QStringLiteral("ESTACAO02")};

QString badgeOf(int n)
{
    return QStringLiteral("%1%2%3").arg(n, 4, 10, QChar(u'0')).arg(demoDay().toString(QStringLiteral("yyyyMMdd"))).arg(QChar(n % 2 ? u'A' : u'B'));
}

// Occurrences of carcass n, as (side, code).
QList<QPair<QString, QString>> occurrencesOf(int n)
{
    switch (n % 5) {
    case 1: return {{QStringLiteral("A"), QStringLiteral("HEMATOMA")}};
    case 2: return {{QStringLiteral("B"), QStringLiteral("CONTUSAO")}, {QStringLiteral("B"), QStringLiteral("FRATURA")}};
    case 3: return {{QStringLiteral("AB"), QStringLiteral("ABSCESSO")}};
    case 4:
        return {{QStringLiteral("A"), QStringLiteral("HEMATOMA")}, {QStringLiteral("B"), QStringLiteral("HEMATOMA")},
                {QStringLiteral("A"), QStringLiteral("CONTAMINACAO")}};
    default: return {};
    }
}

// Every sixth carcass is offered to both stations; the others alternate between them, so that the
// shared ones stand at the same place in both lists.
bool offeredToBoth(int n) { return (n - kFirst) % 6 == 0; }
int ownerOf(int n)
{
    const int i = n - kFirst;
    return (i - i / 6 - 1) % 2;
}

void run(Database &db, const QString &sql, const QVariantMap &params = {})
{
    Query q(db, sql);
    for (auto it = params.begin(); it != params.end(); ++it) {
        if (it->typeId() == QMetaType::QDate) q.setDate(it.key(), it->toDate());
        else if (it->typeId() == QMetaType::QString) q.setString(it.key(), it->toString());
        else q.setFloat(it.key(), it->toDouble());
    }
    q.exec();
}

class TwoStations : public ::testing::Test {
protected:
    TestStore store;
    QTemporaryDir dir;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Database &db = store.db();
        Transaction tx(db);
        run(db, QStringLiteral("INSERT INTO TORVA_PEC.LOTE_ABATE (ID_LOTE_ABATE, ID_ORDEM_COMPRA_GADO, NUMERO_LOTE, SEQUENCIA, DATA_ABATE) "
                               "VALUES (:L, 10, 'L-0300', 3, :D)"),
            {{QStringLiteral("L"), kLote}, {QStringLiteral("D"), demoDay()}});
        for (int i = 0; i < kCarcasses; ++i) {
            const int n = kFirst + i;
            run(db,
                QStringLiteral("INSERT INTO TORVA_PEC.REGISTRO_ABATE (ID_REGISTRO_ABATE, ID_LOTE_ABATE, CODIGO_EMPRESA, DATA_ABATE, "
                               "SEQUENCIA_ABATE, CRACHA, CLASSIFICADO, IMPRIMIU, PROCEDENCIA_FINAL, PROCEDENCIA_FINAL_B) "
                               "VALUES (:ID, :L, 1, :D, :S, :C, 0, 0, 'SIF', 'SIF')"),
                {{QStringLiteral("ID"), n}, {QStringLiteral("L"), kLote}, {QStringLiteral("D"), demoDay()},
                 {QStringLiteral("S"), 200 + i + 1}, {QStringLiteral("C"), badgeOf(n)}});
        }
        const QString weighing = QStringLiteral(
            "INSERT INTO TORVA_PEC.CARCACA_PESAGEM (ID_CARCACA_PESAGEM, ID_LOTE_ABATE, NOME_TERMINAL, ID_ESPECIE_GADO, "
            "ID_TIPIFICACAO_GADO, ID_QUALIDADE_CARCACA, PESO1, PESO2, DATA_PESAGEM) VALUES (:ID, :L, :T, 1, 2, 1, 125, :P2, :D)");
        for (int i = 0; i < kWeighings; ++i)
            run(db, weighing,
                {{QStringLiteral("ID"), kFirstWeighing + i}, {QStringLiteral("L"), kLote}, {QStringLiteral("T"), QStringLiteral("BALANCA01")},
                 {QStringLiteral("P2"), 121}, {QStringLiteral("D"), demoDay()}});
        // Older than all of them and never to be paired: an incomplete weighing and one of the other group.
        run(db, QStringLiteral("INSERT INTO TORVA_PEC.CARCACA_PESAGEM (ID_CARCACA_PESAGEM, ID_LOTE_ABATE, NOME_TERMINAL, ID_ESPECIE_GADO, "
                               "PESO1, PESO2) VALUES (29001, :L, 'BALANCA01', 1, 125, NULL)"),
            {{QStringLiteral("L"), kLote}});
        run(db, QStringLiteral("INSERT INTO TORVA_PEC.CARCACA_PESAGEM (ID_CARCACA_PESAGEM, ID_LOTE_ABATE, NOME_TERMINAL, ID_ESPECIE_GADO, "
                               "PESO1, PESO2) VALUES (29002, :L, 'BALANCA02', 1, 125, 121)"),
            {{QStringLiteral("L"), kLote}});
        // The second station: same company, same terminal group as the first.
        run(db, QStringLiteral("INSERT INTO TORVA_PCP.PARAMETRO_BALANCA (ID_PARAMETRO_BALANCA, CODIGO_EMPRESA, ESTACAO, TERMINAL_DIF, "
                               "QTDE_IMPRESSORAS_ESTACAO, PORTA_IMPRESSORA_1, RESOLUCAO_IMPRESSORA_ZEBRA, TIPO_LEITOR, PORTA_LEITOR, "
                               "BITS_SEGUNDOS_LEITOR, BITS_DADOS_LEITOR, BITS_PARADA_LEITOR, PARIDADE_LEITOR, CONTROLE_FLUXO_LEITOR, "
                               "TERMINAL_SEM_PORTA_SERIAL) VALUES (6, 1, :E, 1, 1, 'LPT1', '1', 'S', 'COM1', 9600, 8, 1, 'NENHUM', "
                               "'NENHUM', 0)"),
            {{QStringLiteral("E"), kStations[1]}});
        tx.commit();
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    void writeBadges(int station)
    {
        QFile f(path(QStringLiteral("badges-%1.txt").arg(station)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        for (int n = kFirst; n < kFirst + kCarcasses; ++n) {
            if (!offeredToBoth(n) && ownerOf(n) != station) continue;
            QString line = badgeOf(n);
            for (const auto &[side, code] : occurrencesOf(n)) line += u' ' + side + u':' + code;
            f.write((line + u'\n').toUtf8());
        }
    }

    std::unique_ptr<QProcess> startStation(int station)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ClientName"), kStations[station]); // the workstation name of a terminal session
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("CF_ROLE_PASSWORD"), kRolePassword);
        env.remove(QStringLiteral("CF_MODULE_SETTINGS"));
        p->setProcessEnvironment(env);
        p->start(qEnvironmentVariable("CF_BUILD_DIR") + QStringLiteral("/tools/cf-station"),
                 {QStringLiteral("--server"), store.serverName(), QStringLiteral("--badges"), path(QStringLiteral("badges-%1.txt").arg(station)),
                  QStringLiteral("--out"), path(QStringLiteral("out-%1").arg(station)), QStringLiteral("--results"),
                  path(QStringLiteral("results-%1.txt").arg(station)), QStringLiteral("--day"), demoDay().toString(Qt::ISODate),
                  QStringLiteral("--ready"), path(QStringLiteral("ready-%1").arg(station)), QStringLiteral("--go"), path(QStringLiteral("go")),
                  QStringLiteral("--timeout"), QStringLiteral("20000")});
        return p;
    }

    // badge -> outcome at one station.
    std::map<QString, QString> results(int station) const
    {
        std::map<QString, QString> out;
        QFile f(path(QStringLiteral("results-%1.txt").arg(station)));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
        while (!f.atEnd()) {
            const QStringList cols = QString::fromUtf8(f.readLine()).trimmed().split(u'\t');
            if (cols.size() >= 2) out[cols[0]] = cols[1];
        }
        return out;
    }

    // Badge numbers on the labels a station printed, with the number of labels of each.
    std::map<int, int> labelled(int station) const
    {
        std::map<int, int> out;
        static const QRegularExpression code(QStringLiteral(R"(\^FD(\d{4})\d{8}[AB])"));
        const QDir labels(path(QStringLiteral("out-%1/labels").arg(station)));
        for (const QString &name : labels.entryList({QStringLiteral("label-*")}, QDir::Files)) {
            QFile f(labels.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) continue;
            const auto m = code.match(QString::fromLatin1(f.readAll()));
            ++out[m.hasMatch() ? m.captured(1).toInt() : -1];
        }
        return out;
    }

    // The unique index on the weighing column is the host's business, not something the module
    // may count on: without it the save lock alone must keep every weighing paired once.
    void dropUniqueWeighingIndex()
    {
        if (store.backend() == Backend::SQLite) store.exec(QStringLiteral("DROP INDEX TORVA_PEC.UX_REGISTRO_ABATE_PESAGEM"));
        else store.execAsOwner(QStringLiteral("DROP INDEX torva_pec.ux_registro_abate_pesagem"));
        // Two rows on one weighing are accepted now.
        Transaction tx(store.db());
        store.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET ID_CARCACA_PESAGEM = 29002 WHERE ID_REGISTRO_ABATE IN (%1, %2)")
                       .arg(kFirst)
                       .arg(kFirst + 1));
    }

    void classifyOneLotAtTheSameTime();
};

} // namespace

TEST_F(TwoStations, ClassifyOneLotAtTheSameTime)
{
    classifyOneLotAtTheSameTime();
}

TEST_F(TwoStations, ClassifyOneLotAtTheSameTimeWithoutAUniqueWeighingIndex)
{
    dropUniqueWeighingIndex();
    classifyOneLotAtTheSameTime();
}

void TwoStations::classifyOneLotAtTheSameTime()
{
    writeBadges(0);
    writeBadges(1);
    std::unique_ptr<QProcess> stations[] = {startStation(0), startStation(1)};
    for (auto &p : stations) ASSERT_TRUE(p->waitForStarted(10000));
    // Both stations open, then both start on the lot at once.
    const auto ready = [&] {
        return QFile::exists(path(QStringLiteral("ready-0"))) && QFile::exists(path(QStringLiteral("ready-1")));
    };
    const auto running = [&] { return stations[0]->state() == QProcess::Running && stations[1]->state() == QProcess::Running; };
    for (int i = 0; i < 1200 && !ready() && running(); ++i) QThread::msleep(50);
    ASSERT_TRUE(ready()) << stations[0]->readAllStandardError().toStdString() << stations[1]->readAllStandardError().toStdString();
    QFile(path(QStringLiteral("go"))).open(QIODevice::WriteOnly);
    for (int s = 0; s < 2; ++s) {
        QProcess &p = *stations[s];
        ASSERT_TRUE(p.waitForFinished(240000)) << kStations[s].toStdString();
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << kStations[s].toStdString();
        EXPECT_EQ(p.exitCode(), 0) << kStations[s].toStdString() << "\n" << out.toStdString() << p.readAllStandardError().toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("Station %1 summary").arg(kStations[s]))) << out.toStdString();
        std::cout << out.toStdString();
    }

    // Each carcass saved by exactly one station: its own, or one of the two when offered to both;
    // the other one was told the badge was already read.
    const std::map<QString, QString> r[] = {results(0), results(1)};
    int raced = 0;
    for (int n = kFirst; n < kFirst + kCarcasses; ++n) {
        SCOPED_TRACE(badgeOf(n).toStdString());
        const QString b = badgeOf(n);
        if (offeredToBoth(n)) {
            ASSERT_TRUE(r[0].count(b) && r[1].count(b));
            const QSet<QString> outcomes{r[0].at(b), r[1].at(b)};
            EXPECT_EQ(outcomes, (QSet<QString>{QStringLiteral("saved"), QStringLiteral("refused")}));
            ++raced;
        } else {
            const int owner = ownerOf(n);
            ASSERT_TRUE(r[owner].count(b));
            EXPECT_EQ(r[owner].at(b), QStringLiteral("saved"));
            EXPECT_EQ(r[1 - owner].count(b), 0u);
        }
    }
    EXPECT_EQ(raced, kCarcasses / 6);

    // Every carcass of the lot classified once, each with a weighing of its own: the oldest
    // complete ones of the group, in order; the incomplete and the other group's never.
    Database &db = store.db();
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT COUNT(*) FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_LOTE_ABATE = %1 AND CLASSIFICADO = 1 "
                                          "AND IMPRIMIU = 1 AND DATA_CLASSIFICACAO IS NOT NULL AND ID_CARCACA_PESAGEM IS NOT NULL")
                               .arg(kLote))
                  .toInt(),
              kCarcasses);
    EXPECT_EQ(store.scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT ID_CARCACA_PESAGEM FROM TORVA_PEC.REGISTRO_ABATE "
                                          "WHERE ID_CARCACA_PESAGEM IS NOT NULL GROUP BY ID_CARCACA_PESAGEM HAVING COUNT(*) > 1) X"))
                  .toInt(),
              0);
    {
        Query q(db, QStringLiteral("SELECT ID_CARCACA_PESAGEM FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_LOTE_ABATE = :L ORDER BY ID_CARCACA_PESAGEM"));
        q.setFloat(QStringLiteral("L"), kLote);
        q.open();
        std::vector<int> paired;
        for (q.first(); !q.eof(); q.next()) paired.push_back(int(q.field(0).asInteger()));
        std::vector<int> expected;
        for (int i = 0; i < kCarcasses; ++i) expected.push_back(kFirstWeighing + i);
        EXPECT_EQ(paired, expected);
    }

    // Each saved carcass has exactly its occurrences, once; no carcass has any other.
    std::map<int, std::multiset<QString>> found;
    {
        Query q(db, QStringLiteral("SELECT O.ID_REGISTRO_ABATE, O.BANDA, C.CODIGO FROM TORVA_PEC.REGISTRO_ABATE_OCORRENCIA O, "
                                   "TORVA_PEC.OCORRENCIA_QUALIDADE C WHERE C.ID_OCORRENCIA_QUALIDADE = O.ID_OCORRENCIA_QUALIDADE"));
        q.open();
        for (q.first(); !q.eof(); q.next())
            found[int(q.field(0).asInteger())].insert(q.field(1).asString() + u':' + q.field(2).asString());
    }
    std::map<int, std::multiset<QString>> expected;
    for (int n = kFirst; n < kFirst + kCarcasses; ++n)
        for (const auto &[side, code] : occurrencesOf(n)) expected[n].insert(side + u':' + code);
    EXPECT_EQ(found, expected);

    // Labels: three per carcass, on the printer of the station that saved it.
    for (int s = 0; s < 2; ++s) {
        std::map<int, int> want;
        for (const auto &[b, outcome] : r[s])
            if (outcome == QLatin1String("saved")) want[b.left(4).toInt()] = 3;
        EXPECT_EQ(labelled(s), want) << kStations[s].toStdString();
    }
}
