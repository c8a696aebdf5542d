// A seeded random driver of the station's core, without its screen: badges from the serial reader,
// the keyboard-wedge scanner and typed by hand, questions open while badges arrive, F7, F8, F9,
// "Última Etiqueta", "Segunda Via", automatic printing switched, the slaughter date changed, the
// printer gone and back, the host store away and back (on PostgreSQL through a proxy that also loses
// a COMMIT's reply), another writer holding the store's lock, and the station stopped and started
// again. After every step the station's promise is checked against its journal, the host store and
// what the printer received:
//   - each badge read is waiting, in hand, held by a save's intent, or ended with exactly one outcome;
//   - each carcass classified has its labels printed or owed, as its own company, date and side;
//   - every label printed is accounted for by an event (a set, a reprint) - none printed twice unseen.
// A failing seed prints the steps that led to it; CF_MODEL_SEED and CF_MODEL_STEPS replay one.

#include "db/dialect.h"
#include "db/query.h"
#include "devices/port_map.h"
#include "shell/global_library.h"
#include "shell/server_routines.h"
#include "station/station_logic.h"
#include "support/scripted_dialogs.h"
#include "support/test_store.h"

#include "label_sink.h"
#include "pg_fault_proxy.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>

using namespace cf;
using namespace cf::test;

namespace {

constexpr int kLote = 400;
constexpr int kFirst = 4001; // badge numbers and record ids of the seeded carcasses
constexpr int kCarcasses = 80;

QString badgeOf(int n)
{
    return QStringLiteral("%1%2%3")
        .arg(n, 4, 10, QChar(u'0'))
        .arg(demoDay().toString(QStringLiteral("yyyyMMdd")))
        .arg(QChar(n % 2 ? u'A' : u'B'));
}

class NullSink final : public ProgressSink {
public:
    void setVisible(bool) override {}
};

// The screen as the core sees it: the badge field, the two switches, whether a dialog is open.
class FakeView final : public StationView {
public:
    QString badge;
    bool manual = false, manualOn = true, autoPrint = true, dialog = false;
    LineState line;
    QStringList commands;
    NullSink gauge, caption;

    QString badgeText() const override { return badge; }
    void setBadgeText(const QString &text) override { badge = text; }
    void focusBadge() override {}
    bool badgeIsActiveControl() const override { return true; }
    void applyBadgeLook(const BadgeFieldLook &look) override
    {
        if (look.setText) badge = look.text;
    }
    bool manualChecked() const override { return manual; }
    bool manualEnabled() const override { return manualOn; }
    void setManualEnabled(bool enabled) override { manualOn = enabled; }
    void setManualChecked(bool checked) override { manual = checked; }
    bool autoPrintChecked() const override { return autoPrint; }
    void setPortButtonEnabled(bool) override {}
    void setReaderLamp(bool, const QString &) override {}
    void setReaderLost(const QString &) override {}
    void setSlaughterDate(const QDate &) override {}
    void setPrinterCaption(const QString &) override {}
    void showStationRow() override {}
    void showRecord() override {}
    void showClassified() override {}
    void setOccurrencePanelVisible(bool) override {}
    void setRemovalModeLook(bool) override {}
    void showOccurrences() override {}
    QString bandaText() const override { return QStringLiteral("A"); }
    std::optional<double> selectedOccurrence() const override { return std::nullopt; }
    QString selectedOccurrenceText() const override { return {}; }
    QString printerPort(int which) const override { return which == 1 ? QStringLiteral("LPT1") : QString(); }
    ProgressSink *labelGauge() override { return &gauge; }
    ProgressSink *labelCaption() override { return &caption; }
    bool dialogOpen() const override { return dialog; }
    void runCommand(const QString &code) override { commands << code; }
    void showLineState(const LineState &state) override { line = state; }
};

// Scripted answers; while a question or a message is open, whatever the driver planned happens (badges
// arrive at the reader, timers run), as in a modal dialog's own event loop.
class ModelDialogs final : public ScriptedDialogs {
public:
    FakeView *view = nullptr;
    std::function<void()> whileOpen;

    int question(const QString &text) override
    {
        open();
        return ScriptedDialogs::question(text);
    }
    void message(MessageKind kind, const QString &text, int ms) override
    {
        open();
        ScriptedDialogs::message(kind, text, ms);
    }

private:
    void open()
    {
        if (!whileOpen) return;
        const auto run = std::exchange(whileOpen, nullptr);
        view->dialog = true;
        run();
        QCoreApplication::processEvents();
        view->dialog = false;
    }
};

bool isBadgeOutcome(const JournalEvent &e)
{
    static const QStringList kinds = {QString::fromLatin1(journal_kind::Classified),
                                      QString::fromLatin1(journal_kind::LabelFailed),
                                      QString::fromLatin1(journal_kind::Refused),
                                      QString::fromLatin1(journal_kind::AnsweredNo),
                                      QString::fromLatin1(journal_kind::SaveNotConfirmed),
                                      QString::fromLatin1(journal_kind::Discarded),
                                      QString::fromLatin1(journal_kind::QueueRemoved)};
    if (!kinds.contains(e.kind)) return false;
    // A failure of owed labels printed later (F7, a resume) belongs to the debt, not to a badge read.
    if (e.kind == QLatin1String(journal_kind::LabelFailed)) {
        for (const char *how : {"F7 · ", "XALTP · ", "Retomada · ", "Conexão restabelecida · "})
            if (e.detail.startsWith(QString::fromUtf8(how))) return false;
    }
    return true;
}

int labelsIn(const QString &detail)
{
    static const QRegularExpression n(QStringLiteral(R"((\d+) etiquetas?\b)"));
    const auto m = n.match(detail);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

class LedgerFixture : public ::testing::Test {
protected:
    TestStore store;
    QTemporaryDir dir;
    WorkstationSource savedSource = workstationSource();
    PortMap savedPorts = portMap();
    QByteArray savedData = qgetenv("CF_MODULE_DATA");
    std::unique_ptr<TGlobal_Library> lib;
    std::unique_ptr<PgFaultProxy> proxy;
    FakeView view;
    ModelDialogs dialogs;
    std::unique_ptr<ClassificacaoFinal> logic;
    std::unique_ptr<Database> locker; // another writer
    std::mt19937 rng;
    QStringList steps;
    std::map<QString, int> reads;     // badge -> times read
    std::map<int, int> printedLabels; // badge number -> labels received by the printer
    bool printerUp = true;
    bool storeAway = false;
    QString away;
    QDate date = demoDay();

    // The label printer is a FIFO read by a thread of the test (each label filed apart); "gone" maps the
    // port to a path that does not exist.
    std::unique_ptr<tools::LabelSink> sink;
    std::atomic<bool> stopSink{false};
    std::thread sinkThread;
    QString printerFile() const { return dir.filePath(QStringLiteral("lpt1.fifo")); }
    QString labelsDir() const { return dir.filePath(QStringLiteral("labels")); }
    void setPrinter(bool up)
    {
        printerUp = up;
        portMap().set(QStringLiteral("LPT1"),
                      {PortTarget::Kind::Device, up ? printerFile() : dir.filePath(QStringLiteral("gone/lpt1")), {}});
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(dir.filePath(QStringLiteral("data")));
        qputenv("CF_MODULE_DATA", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        sink = std::make_unique<tools::LabelSink>(QFile::encodeName(printerFile()).toStdString(),
                                                  QFile::encodeName(labelsDir()).toStdString());
        std::string e;
        ASSERT_TRUE(sink->open(&e)) << e;
        sinkThread = std::thread([this] { sink->run(stopSink, 10); });
        setPrinter(true);
        workstationSource().env = [](const char *name) -> std::optional<QString> {
            if (qstrcmp(name, "ClientName") == 0) return kStation;
            return std::nullopt;
        };
        store.exec(QStringLiteral(
            "UPDATE TORVA_PCP.PARAMETRO_BALANCA SET TERMINAL_SEM_PORTA_SERIAL = 0 WHERE ESTACAO = 'ESTACAO01'"));
        store.exec(QStringLiteral("UPDATE TORVA_PEC.PARAMETROS SET UTILIZA_APONTAMENTO_OCORRENCIA = 0"));
        seed();
        dialogs.view = &view;
        if (store.backend() == Backend::PostgreSQL) {
            const QUrl url(store.serverName());
            proxy = std::make_unique<PgFaultProxy>(
                (QUrlQuery(url).queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded) +
                 QStringLiteral("/.s.PGSQL.%1").arg(url.port(5432)))
                    .toStdString());
        }
        openLibrary();
    }
    void TearDown() override
    {
        logic.reset();
        locker.reset();
        if (storeAway) QDir().rename(away, store.folder());
        if (proxy) proxy->start();
        lib.reset();
        stopSink = true;
        if (sinkThread.joinable()) sinkThread.join();
        workstationSource() = savedSource;
        portMap() = savedPorts;
        qputenv("CF_MODULE_DATA", savedData);
    }

    // The module's connection (its session set up again whenever it reopens); on PostgreSQL through the proxy.
    void openLibrary()
    {
        lib = std::make_unique<TGlobal_Library>();
        Database &db = lib->DBXConnection;
        db.copySettingsFrom(store.db());
        if (proxy) {
            QUrl url(store.serverName());
            url.setHost(QStringLiteral("127.0.0.1"));
            url.setPort(proxy->port());
            url.setQuery(QString());
            db.setDatabase(url.toString());
        }
        db.setParam(QStringLiteral("DEFAULT COMPANY"), QStringLiteral("1"));
        db.setServerClock([] { return QDateTime(demoDay(), QTime(8, 30)); });
        db.setLockWaitMs(150);
        db.open();
        lib->SetEmpresa(1);
    }

    void seed()
    {
        Database &db = store.db();
        Transaction tx(db);
        Query lot(db, QStringLiteral("INSERT INTO TORVA_PEC.LOTE_ABATE (ID_LOTE_ABATE, ID_ORDEM_COMPRA_GADO, "
                                     "NUMERO_LOTE, SEQUENCIA, DATA_ABATE) VALUES (:L, 10, 'L-0400', 4, :D)"));
        lot.setFloat(QStringLiteral("L"), kLote);
        lot.setDate(QStringLiteral("D"), demoDay());
        lot.exec();
        for (int i = 0; i < kCarcasses; ++i) {
            Query r(db, QStringLiteral("INSERT INTO TORVA_PEC.REGISTRO_ABATE (ID_REGISTRO_ABATE, ID_LOTE_ABATE, "
                                       "CODIGO_EMPRESA, DATA_ABATE, SEQUENCIA_ABATE, CRACHA, CLASSIFICADO, IMPRIMIU, "
                                       "PROCEDENCIA_FINAL, PROCEDENCIA_FINAL_B) VALUES (:ID, :L, 1, :D, :S, :C, 0, 0, "
                                       "'SIF', 'SIF')"));
            r.setFloat(QStringLiteral("ID"), kFirst + i);
            r.setFloat(QStringLiteral("L"), kLote);
            r.setDate(QStringLiteral("D"), demoDay());
            r.setFloat(QStringLiteral("S"), 5000 + i);
            r.setString(QStringLiteral("C"), badgeOf(kFirst + i));
            r.exec();
            Query w(db, QStringLiteral("INSERT INTO TORVA_PEC.CARCACA_PESAGEM (ID_CARCACA_PESAGEM, ID_LOTE_ABATE, "
                                       "NOME_TERMINAL, ID_ESPECIE_GADO, ID_TIPIFICACAO_GADO, ID_QUALIDADE_CARCACA, PESO1, "
                                       "PESO2, DATA_PESAGEM) VALUES (:ID, :L, 'BALANCA01', 1, 2, 1, 125, 121, :D)"));
            w.setFloat(QStringLiteral("ID"), 40001 + i);
            w.setFloat(QStringLiteral("L"), kLote);
            w.setDate(QStringLiteral("D"), demoDay());
            w.exec();
        }
        tx.commit();
    }

    // ---- the station

    // A start needs the store (a start that cannot reach it is the screen's own failure to open).
    void start()
    {
        storeUp();
        logic = std::make_unique<ClassificacaoFinal>(lib->DBXConnection, dialogs, view);
        logic->guarded([&] { logic->Inicializa(); });
        settle();
    }
    // The process ends where it stands (only the journal and the host store remain).
    void kill()
    {
        logic.reset();
        view = FakeView{};
        view.autoPrint = true;
        date = demoDay();
    }
    // Lets the station's timers and queue run until nothing more happens now.
    void settle()
    {
        for (int i = 0; i < 40; ++i) {
            QCoreApplication::processEvents();
            if (!logic || logic->filaEntrada().empty() || logic->servidorIndisponivel() || logic->aguardaGravacao())
                break;
            QTest::qWait(5);
        }
        drainPrinter();
    }

    // Counts the labels the printer received since the last call, by the badge number each carries.
    void drainPrinter()
    {
        long last = -1;
        for (int i = 0; i < 50 && sink->bytes.load() != last; ++i) {
            last = sink->bytes.load();
            QThread::msleep(15);
        }
        static const QRegularExpression code(QStringLiteral(R"((\d{4})\d{8}[AB])"));
        const QDir labels(labelsDir());
        for (const QString &name : labels.entryList({QStringLiteral("label-*")}, QDir::Files, QDir::Name)) {
            QFile f(labels.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) continue;
            const auto m = code.match(QString::fromLatin1(f.readAll()));
            ++printedLabels[m.hasMatch() ? m.captured(1).toInt() : -1];
            f.close();
            f.remove();
        }
    }

    // ---- the inputs

    QString someBadge()
    {
        std::uniform_int_distribution<int> pick(0, 99);
        const int p = pick(rng);
        if (p < 4) return QStringLiteral("9999%1A").arg(demoDay().toString(QStringLiteral("yyyyMMdd"))); // no such carcass
        // Mostly the carcasses in line, sometimes one read before.
        std::uniform_int_distribution<int> any(0, kCarcasses - 1);
        return badgeOf(kFirst + any(rng));
    }
    void readerBadge(const QString &b)
    {
        ++reads[b];
        logic->DataPacketLeitorPacket(b + QStringLiteral("\r\n"));
    }
    void wedgeBadge(const QString &b)
    {
        ++reads[b];
        logic->EnfileiraTeclado(b);
    }
    void typedBadge(const QString &b)
    {
        ++reads[b];
        view.manual = true;
        view.badge = b;
        logic->guarded([&] { logic->EditCrachaEnter(); });
        view.manual = false;
    }

    void storeDown()
    {
        if (storeAway) return;
        if (proxy) {
            proxy->arm(PgFaultProxy::Fault::None);
            proxy->stop();
        } else {
            QSqlDatabase::database(lib->DBXConnection.connectionName(), false).close();
            away = store.folder() + QStringLiteral(".away");
            ASSERT_TRUE(QDir().rename(store.folder(), away));
        }
        storeAway = true;
    }
    void storeUp()
    {
        if (!storeAway) return;
        if (proxy)
            proxy->start();
        else
            ASSERT_TRUE(QDir().rename(away, store.folder()));
        storeAway = false;
        // The station's retry finds it within a second.
        (void)QTest::qWaitFor([&] { return !logic || !logic->servidorIndisponivel(); }, 3000);
        settle();
    }
    void lockStore(bool on)
    {
        if (!on) {
            if (locker) locker->rollback();
            locker.reset();
            return;
        }
        if (locker || storeAway) return;
        locker = store.connect();
        locker->beginTransaction();
        if (store.backend() == Backend::PostgreSQL) {
            Query q(*locker, QStringLiteral("SELECT ID_LOTE_ABATE FROM TORVA_PEC.LOTE_ABATE WHERE ID_LOTE_ABATE = 400 "
                                            "FOR UPDATE"));
            q.open();
        } else {
            // The embedded store's write lock: a pending write in an open transaction.
            Query q(*locker, QStringLiteral("UPDATE TORVA_PEC.LOTE_ABATE SET SEQUENCIA = SEQUENCIA WHERE "
                                            "ID_LOTE_ABATE = 400"));
            q.exec();
        }
    }

    // The stored code of a carcass of the lot classified so far, at random (empty: none).
    QString classifiedCode()
    {
        QStringList codes;
        try {
            auto check = store.connect();
            Query q(*check, QStringLiteral("SELECT CRACHA FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_LOTE_ABATE = 400 AND "
                                           "CLASSIFICADO = 1"));
            q.open();
            for (q.first(); !q.eof(); q.next()) codes << q.field(0).asString();
        } catch (const Error &) {
        }
        if (codes.isEmpty()) return {};
        std::uniform_int_distribution<int> pick(0, int(codes.size()) - 1);
        return codes.at(pick(rng));
    }

    // One random step; its name goes to the trace.
    void step()
    {
        std::uniform_int_distribution<int> pick(0, 99);
        const int p = pick(rng);
        const QString b = someBadge();
        QString what;
        if (!logic) {
            what = QStringLiteral("start");
            start();
        } else if (p < 30) {
            what = QStringLiteral("reader ") + b;
            readerBadge(b);
        } else if (p < 38) {
            what = QStringLiteral("wedge ") + b;
            wedgeBadge(b);
        } else if (p < 43) {
            what = QStringLiteral("typed ") + b;
            typedBadge(b);
        } else if (p < 50) {
            // A question or message open while badges arrive at the reader.
            const QString b2 = someBadge();
            what = QStringLiteral("dialog open, reader %1 %2").arg(b, b2);
            dialogs.questionAnswers.push_back(pick(rng) < 80 ? RespostaSim : RespostaNao);
            dialogs.whileOpen = [this, b, b2] {
                readerBadge(b);
                readerBadge(b2);
            };
            // The next step that asks or tells opens it; a badge read now may ask.
            readerBadge(someBadge());
            what += QStringLiteral(" (and one more)");
        } else if (p < 54) {
            what = QStringLiteral("F9");
            logic->guarded([&] {
                if (logic->aguardaGravacao()) logic->B_GravaClick();
            });
        } else if (p < 57) {
            what = QStringLiteral("F8");
            logic->guarded([&] { logic->DescartaCarcaca(QStringLiteral("F8")); });
        } else if (p < 62) {
            what = QStringLiteral("F7");
            logic->guarded([&] { logic->ImprimePendentes(QStringLiteral("F7")); });
        } else if (p < 66) {
            view.autoPrint = !view.autoPrint;
            what = QStringLiteral("automatic printing ") + (view.autoPrint ? QStringLiteral("on") : QStringLiteral("off"));
        } else if (p < 70) {
            setPrinter(!printerUp);
            what = QStringLiteral("printer ") + (printerUp ? QStringLiteral("back") : QStringLiteral("gone"));
        } else if (p < 73) {
            what = QStringLiteral("Última Etiqueta");
            logic->guarded([&] { logic->b_UltimaEtiquetaClick(); });
        } else if (p < 75) {
            // The dialog hands over a classified carcass's stored code.
            const QString stored = storeAway ? QString() : classifiedCode();
            what = QStringLiteral("Segunda Via ") + stored;
            if (!stored.isEmpty()) logic->guarded([&] { logic->SegundaVia(stored, QString(), QString()); });
        } else if (p < 78) {
            date = date == demoDay() ? demoDay().addDays(-1) : demoDay();
            what = QStringLiteral("slaughter date ") + date.toString(Qt::ISODate);
            dialogs.inputAnswers.push_back(date.toString(QStringLiteral("dd/MM/yyyy")));
            logic->guarded([&] { logic->AlteraDataAbate(); });
        } else if (p < 82) {
            what = storeAway ? QStringLiteral("store back") : QStringLiteral("store away");
            if (storeAway)
                storeUp();
            else
                storeDown();
        } else if (p < 84 && proxy && !storeAway) {
            what = QStringLiteral("next COMMIT's reply lost");
            proxy->arm(PgFaultProxy::Fault::DropCommitReply);
        } else if (p < 88) {
            what = locker ? QStringLiteral("other writer lets go") : QStringLiteral("other writer holds the lot");
            lockStore(!locker);
        } else if (p < 93) {
            what = QStringLiteral("station killed");
            kill();
        } else if (p < 96) {
            what = QStringLiteral("station closed");
            logic->guarded([&] { logic->Finaliza(); });
            kill();
        } else {
            what = QStringLiteral("wait a second");
            QTest::qWait(1100);
        }
        steps << what;
        if (logic) settle();
    }

    // ---- the promise

    QStringList violations()
    {
        QStringList out;
        if (!logic) return out;
        StationJournal *j = logic->journal();
        if (!j) return {QStringLiteral("no journal")};
        // Badges: waiting, in hand, held by an intent, or ended with one outcome.
        std::map<QString, int> accounted;
        for (const auto &in : logic->filaEntrada())
            if (!in.isCommand()) ++accounted[in.text];
        if (logic->ledger().inHand()) ++accounted[logic->ledger().inHand()->text];
        for (const PendingCarcass &p : j->intents()) ++accounted[p.badge];
        std::vector<JournalEvent> events;
        for (const QDate &d : {demoDay(), demoDay().addDays(-1)})
            for (const JournalEvent &e : j->events(d)) events.push_back(e);
        for (const JournalEvent &e : events)
            if (isBadgeOutcome(e)) ++accounted[e.badge];
        for (const auto &[badge, n] : reads)
            if (accounted[badge] != n)
                out << QStringLiteral("badge %1: read %2 times, accounted %3").arg(badge).arg(n).arg(accounted[badge]);
        for (const auto &[badge, n] : accounted)
            if (!reads.count(badge) && n > 0) out << QStringLiteral("badge %1: never read, accounted %2").arg(badge).arg(n);

        // Labels: every label printed is one an event accounts for.
        std::map<int, int> told;
        bool maybeTwice = false;
        for (const JournalEvent &e : events) {
            const bool sent = e.kind == QLatin1String(journal_kind::Classified) ||
                              e.kind == QLatin1String(journal_kind::LabelsPrintedLater) ||
                              e.kind == QLatin1String(journal_kind::Reprinted);
            if (!sent) continue;
            // A reprint that settled a debt is told twice: as the reprint, and as the debt's labels.
            if (e.kind == QLatin1String(journal_kind::LabelsPrintedLater) &&
                (e.detail.startsWith(QStringLiteral("Segunda Via · ")) ||
                 e.detail.startsWith(QStringLiteral("Última Etiqueta · "))))
                continue;
            if (e.detail.contains(QStringLiteral("possível etiqueta repetida"))) maybeTwice = true;
            told[e.badge.left(4).toInt()] += labelsIn(e.detail);
        }
        auto history = [&](int n) {
            QStringList h;
            for (const JournalEvent &e : events)
                if (e.badge.left(4).toInt() == n) h << e.kind + QStringLiteral(": ") + e.detail;
            return h.join(QStringLiteral("; "));
        };
        for (const auto &[n, labels] : printedLabels)
            if (labels != told[n] && !(maybeTwice && labels > told[n]))
                out << QStringLiteral("badge number %1: %2 labels printed, %3 told (%4)")
                           .arg(n)
                           .arg(labels)
                           .arg(told[n])
                           .arg(history(n));
        for (const auto &[n, labels] : told)
            if (labels && !printedLabels.count(n))
                out << QStringLiteral("badge number %1: %2 labels told, none printed").arg(n).arg(labels);

        // Carcasses: classified ones have their labels sent or owed, as their own company, date and side.
        if (storeAway) return out;
        std::map<int, PendingCarcass> owed;
        for (const PendingCarcass &p : j->pending()) owed[p.badge.left(4).toInt()] = p;
        for (const PendingCarcass &p : j->intents()) owed[p.badge.left(4).toInt()] = p;
        std::unique_ptr<Database> check;
        try {
            check = store.connect();
        } catch (const Error &) {
            return out;
        }
        Query q(*check, QStringLiteral("SELECT ID_REGISTRO_ABATE, CRACHA, SEQUENCIA_ABATE, CLASSIFICADO FROM "
                                       "TORVA_PEC.REGISTRO_ABATE WHERE ID_LOTE_ABATE = 400"));
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            const int n = int(q.field(0).asInteger());
            const bool classified = q.field(3).asInteger() == 1;
            const Badge badge(q.field(1).asString().section(u'/', 0, 0));
            const auto o = owed.find(n);
            if (!classified) {
                if (o != owed.end() && o->second.state == PendingCarcass::State::Owed)
                    out << QStringLiteral("carcass %1: not classified, labels owed").arg(n);
                if (printedLabels.count(n)) out << QStringLiteral("carcass %1: not classified, labels printed").arg(n);
                continue;
            }
            if (o != owed.end()) {
                const PendingCarcass &p = o->second;
                if (p.company != 1 || p.slaughterDate != demoDay() || p.side != badge.side() ||
                    p.sequence.toLongLong() != qint64(q.field(2).asFloat()))
                    out << QStringLiteral("carcass %1: owed as company %2, %3, side %4, sequence %5")
                               .arg(n)
                               .arg(p.company)
                               .arg(p.slaughterDate.toString(Qt::ISODate), p.side, p.sequence.toString());
                continue;
            }
            if (!told.count(n) || told[n] == 0) out << QStringLiteral("carcass %1: classified, no label sent or owed").arg(n);
        }
        return out;
    }

    void run(unsigned seed, int count)
    {
        rng.seed(seed);
        start();
        for (int i = 0; i < count; ++i) {
            step();
            const QStringList v = violations();
            if (!v.isEmpty()) {
                ADD_FAILURE() << "seed " << seed << ", step " << i + 1 << ":\n  " << v.join(QStringLiteral("\n  ")).toStdString()
                              << "\nsteps:\n  " << steps.join(QStringLiteral("\n  ")).toStdString();
                return;
            }
        }
        // The line ends: the store back, the lock let go, the printer back, everything printed.
        lockStore(false);
        storeUp();
        setPrinter(true);
        if (!logic) start();
        view.autoPrint = true;
        QTest::qWait(1100);
        settle();
        logic->guarded([&] { logic->DescartaCarcaca(QStringLiteral("F8")); });
        logic->guarded([&] { logic->ImprimePendentes(QStringLiteral("F7")); });
        settle();
        const QStringList v = violations();
        EXPECT_TRUE(v.isEmpty()) << "seed " << seed << " at the end:\n  " << v.join(QStringLiteral("\n  ")).toStdString()
                                 << "\nsteps:\n  " << steps.join(QStringLiteral("\n  ")).toStdString();
        EXPECT_EQ(logic->etiquetasPendentes(), 0) << "seed " << seed;
    }
};

class LedgerModel : public LedgerFixture, public ::testing::WithParamInterface<unsigned> {};

} // namespace

TEST_P(LedgerModel, EveryBadgeEndsOnceAndEveryCarcassHasItsLabels)
{
    const unsigned seed = qEnvironmentVariableIsSet("CF_MODEL_SEED") ? qEnvironmentVariable("CF_MODEL_SEED").toUInt() : GetParam();
    const int count = qEnvironmentVariableIsSet("CF_MODEL_STEPS") ? qEnvironmentVariableIntValue("CF_MODEL_STEPS") : 1000;
    run(seed, count);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LedgerModel, ::testing::Values(20261218u, 7u, 1234567u));

// ---- The paths that used to leak, each on its own.

namespace {

class LedgerPaths : public LedgerFixture {
protected:
    int classified(int n)
    {
        auto check = store.connect();
        Query q(*check, QStringLiteral("SELECT CLASSIFICADO FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = %1").arg(n));
        q.open();
        return int(q.field(0).asInteger());
    }
    std::vector<JournalEvent> events(const QDate &d = demoDay()) { return logic->journal()->events(d); }
    std::vector<JournalEvent> eventsOf(const QString &badge, const char *kind, const QDate &d = demoDay())
    {
        std::vector<JournalEvent> out;
        for (const JournalEvent &e : events(d))
            if (e.badge == badge && e.kind == QLatin1String(kind)) out.push_back(e);
        return out;
    }
    void printerGone() { setPrinter(false); }
    void printerBack() { setPrinter(true); }
    void expectPromise()
    {
        const QStringList v = violations();
        EXPECT_TRUE(v.isEmpty()) << v.join(QStringLiteral("\n")).toStdString();
    }
};

} // namespace

// Badges read while a dialog is open wait for it (listed), and are handled after it, each once.
TEST_F(LedgerPaths, BadgesReadWhileADialogIsOpenWaitForIt)
{
    start();
    view.dialog = true;
    readerBadge(badgeOf(kFirst));
    readerBadge(badgeOf(kFirst + 1));
    settle();
    EXPECT_EQ(view.line.waiting, (QStringList{badgeOf(kFirst), badgeOf(kFirst + 1)}));
    EXPECT_EQ(classified(kFirst), 0);
    view.dialog = false;
    (void)QTest::qWaitFor([&] { return logic->filaEntrada().empty(); }, 2000);
    settle();
    EXPECT_EQ(classified(kFirst), 1);
    EXPECT_EQ(classified(kFirst + 1), 1);
    expectPromise();
}

// Owed labels of another company's carcass are held with their reason while the station is open for
// another company, and print as their own once it is opened for theirs.
TEST_F(LedgerPaths, OwedLabelsOfAnotherCompanyAreHeldNotPrintedAsTheSessions)
{
    start();
    printerGone();
    readerBadge(badgeOf(kFirst));
    settle();
    ASSERT_EQ(classified(kFirst), 1);
    ASSERT_EQ(logic->etiquetasPendentes(), 1);
    kill();
    // The same workstation opened for company 2, whose lot has a carcass under the same badge.
    store.exec(QStringLiteral("INSERT INTO TORVA_PEC.REGISTRO_ABATE (ID_REGISTRO_ABATE, ID_LOTE_ABATE, CODIGO_EMPRESA, "
                              "DATA_ABATE, SEQUENCIA_ABATE, CRACHA, CLASSIFICADO, IMPRIMIU, PROCEDENCIA_FINAL, "
                              "PROCEDENCIA_FINAL_B) SELECT 9900, 200, 2, DATA_ABATE, 5000, CRACHA, 1, 1, 'SIF', 'SIF' "
                              "FROM TORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = %1").arg(kFirst));
    lib->SetEmpresa(2);
    printerBack();
    start();
    logic->guarded([&] { logic->ImprimePendentes(QStringLiteral("F7")); });
    drainPrinter();
    EXPECT_TRUE(printedLabels.empty());
    ASSERT_EQ(logic->etiquetasPendentes(), 1);
    EXPECT_TRUE(logic->journal()->pending().front().reason.contains(QStringLiteral("empresa 1")));
    kill();
    lib->SetEmpresa(1);
    start();
    logic->guarded([&] { logic->ImprimePendentes(QStringLiteral("F7")); });
    drainPrinter();
    EXPECT_EQ(logic->etiquetasPendentes(), 0);
    EXPECT_EQ(printedLabels[kFirst], 3);
}

// After a restart "Última Etiqueta" prints the carcass the panel shows (this station's last), not the
// highest badge another station classified since.
TEST_F(LedgerPaths, LastLabelAfterARestartIsThisStationsLastCarcass)
{
    start();
    readerBadge(badgeOf(kFirst + 2));
    settle();
    ASSERT_EQ(printedLabels[kFirst + 2], 3);
    kill();
    store.exec(QStringLiteral("UPDATE TORVA_PEC.REGISTRO_ABATE SET CLASSIFICADO = 1, IMPRIMIU = 1 WHERE "
                              "ID_REGISTRO_ABATE = %1").arg(kFirst + 9));
    start();
    logic->guarded([&] { logic->b_UltimaEtiquetaClick(); });
    drainPrinter();
    EXPECT_EQ(printedLabels[kFirst + 2], 6);
    EXPECT_EQ(printedLabels.count(kFirst + 9), 0u);
}

// A record layout printing two copies: "Última Etiqueta" (one copy) leaves the owed carcass owed; F7 pays it.
TEST_F(LedgerPaths, ADebtIsClearedOnlyWhenEveryCopyOwedWasSent)
{
    store.exec(QStringLiteral("UPDATE TORVA_PEC.PARAMETROS SET LAYOUT_ETIQUETA_CLASSIFICACAO = 2, "
                              "QUANTIDADE_ETIQUETAS = 2 WHERE CODIGO_EMPRESA = 1"));
    start();
    printerGone();
    readerBadge(badgeOf(kFirst));
    settle();
    ASSERT_EQ(logic->etiquetasPendentes(), 1);
    printerBack();
    logic->guarded([&] { logic->b_UltimaEtiquetaClick(); });
    EXPECT_EQ(logic->etiquetasPendentes(), 1);
    logic->guarded([&] { logic->ImprimePendentes(QStringLiteral("F7")); });
    EXPECT_EQ(logic->etiquetasPendentes(), 0);
}

// Labels owed for one slaughter date and printed with F7 after the screen moved to another are filed
// under their own date.
TEST_F(LedgerPaths, LabelsPrintedLaterAreFiledUnderTheCarcasssOwnDate)
{
    start();
    printerGone();
    readerBadge(badgeOf(kFirst));
    settle();
    ASSERT_EQ(logic->etiquetasPendentes(), 1);
    printerBack();
    dialogs.inputAnswers.push_back(demoDay().addDays(-1).toString(QStringLiteral("dd/MM/yyyy")));
    logic->guarded([&] { logic->AlteraDataAbate(); });
    ASSERT_EQ(logic->dataAbate(), demoDay().addDays(-1));
    logic->guarded([&] { logic->ImprimePendentes(QStringLiteral("F7")); });
    EXPECT_EQ(eventsOf(badgeOf(kFirst), journal_kind::LabelsPrintedLater).size(), 1u);
    EXPECT_TRUE(eventsOf(badgeOf(kFirst), journal_kind::LabelsPrintedLater, demoDay().addDays(-1)).empty());
}

// The store goes away and comes back while the sequence question is open; Sim then meets the dead
// connection: the badge waits and is asked again, never ends unheard.
TEST_F(LedgerPaths, AConnectionLostUnderTheSequenceQuestionKeepsTheBadge)
{
    start();
    dialogs.questionAnswers = {RespostaSim, RespostaSim};
    dialogs.whileOpen = [this] {
        if (proxy) {
            proxy->stop();
            QTest::qWait(300);
            proxy->start();
        } else {
            storeDown();
            storeUp();
        }
    };
    // An earlier sequence not labelled yet: the question.
    readerBadge(badgeOf(kFirst + 4));
    (void)QTest::qWaitFor([&] { return classified(kFirst + 4) == 1; }, 4000);
    settle();
    EXPECT_EQ(classified(kFirst + 4), 1);
    EXPECT_EQ(eventsOf(badgeOf(kFirst + 4), journal_kind::Classified).size(), 1u);
    expectPromise();
}

// Another writer holds the lot past the lock's bound: the badge waits at the front, the screen says
// "Aguardando outra estação", no driver text; it is classified once the lock is let go.
TEST_F(LedgerPaths, AStoreBusyWithAnotherWriterKeepsTheBadgeWaitingVisibly)
{
    start();
    lockStore(true);
    readerBadge(badgeOf(kFirst));
    settle();
    EXPECT_EQ(classified(kFirst), 0);
    EXPECT_EQ(view.line.lockedLot, QStringLiteral("L-0400"));
    EXPECT_EQ(logic->filaEntrada().size(), 1u);
    EXPECT_TRUE(dialogs.texts(QStringLiteral("exception")).isEmpty()) << dialogs.texts().join(u'|').toStdString();
    expectPromise();
    lockStore(false);
    (void)QTest::qWaitFor([&] { return classified(kFirst) == 1; }, 4000);
    settle();
    EXPECT_EQ(classified(kFirst), 1);
    EXPECT_TRUE(view.line.lockedLot.isEmpty());
    expectPromise();
}

// One save's outcome unknown (its COMMIT's reply lost, the server gone): the next badge waits in the
// queue (it is not ended by the other save's open intent); both end classified once the server is back.
TEST_F(LedgerPaths, AnOpenIntentDoesNotEndTheNextBadge)
{
    if (!proxy) GTEST_SKIP() << "a COMMIT's reply is lost on a server's connection";
    start();
    proxy->arm(PgFaultProxy::Fault::DropReplyAndStop);
    readerBadge(badgeOf(kFirst));
    settle();
    ASSERT_TRUE(logic->intencoesAbertas());
    readerBadge(badgeOf(kFirst + 1));
    settle();
    EXPECT_EQ(logic->filaEntrada().size(), 1u);
    expectPromise();
    proxy->start();
    (void)QTest::qWaitFor([&] { return classified(kFirst + 1) == 1; }, 5000);
    settle();
    EXPECT_EQ(classified(kFirst), 1);
    EXPECT_EQ(classified(kFirst + 1), 1);
    expectPromise();
}

// A badge typed (manual entry) and waiting behind a carcass that waits for F9 comes back after a
// restart as typed, and is handled.
TEST_F(LedgerPaths, ATypedBadgeWaitingSurvivesARestart)
{
    store.exec(QStringLiteral(
        "UPDATE TORVA_PCP.PARAMETRO_BALANCA SET TERMINAL_SEM_PORTA_SERIAL = 1 WHERE ESTACAO = 'ESTACAO01'"));
    start();
    view.autoPrint = false;
    typedBadge(badgeOf(kFirst));
    settle();
    ASSERT_TRUE(logic->aguardaGravacao());
    typedBadge(badgeOf(kFirst + 1));
    settle();
    ASSERT_EQ(logic->filaEntrada().size(), 1u);
    kill();
    start();
    (void)QTest::qWaitFor([&] { return classified(kFirst + 1) == 1; }, 3000);
    settle();
    EXPECT_EQ(classified(kFirst), 1);
    EXPECT_EQ(classified(kFirst + 1), 1);
    expectPromise();
}

// After a power cut only the synced intent survives: resumed at the next start of another boot, the
// set is marked "possível etiqueta repetida"; after a crash of the process alone (the same boot) the
// intent proves that no label went out.
TEST_F(LedgerPaths, APowerCutResumesWithThePossibleRepeatMark)
{
    for (const bool otherBoot : {true, false}) {
        SCOPED_TRACE(otherBoot ? "power cut" : "process crash");
        const int n = otherBoot ? kFirst : kFirst + 1;
        start();
        readerBadge(badgeOf(n));
        settle();
        ASSERT_EQ(classified(n), 1);
        kill();
        // What survived: the intent of the save, synced before the COMMIT.
        {
            StationJournal j(StationJournal::pathFor(kStation));
            PendingCarcass p;
            p.company = 1;
            p.slaughterDate = demoDay();
            p.badge = badgeOf(n);
            p.side = Badge(p.badge).side();
            p.sequence = qint64(5000 + n - kFirst);
            p.lot = QStringLiteral("L-0400");
            p.idRegistro = qint64(n);
            p.idPesagem = store.scalar(QStringLiteral("SELECT ID_CARCACA_PESAGEM FROM TORVA_PEC.REGISTRO_ABATE WHERE "
                                                      "ID_REGISTRO_ABATE = %1").arg(n));
            p.bootId = otherBoot ? QStringLiteral("another-boot") : currentBootId();
            j.addIntent(p);
        }
        // The events written after the intent were not synced either: gone with the cut.
        start();
        const auto later = eventsOf(badgeOf(n), journal_kind::LabelsPrintedLater);
        ASSERT_EQ(later.size(), 1u);
        EXPECT_EQ(later.front().detail.contains(QStringLiteral("possível etiqueta repetida")), otherBoot)
            << later.front().detail.toStdString();
        kill();
    }
}

// With the journal's alarm standing nothing is kept: a label failure says to reprint now, whether the
// printer or the server failed, and nothing prints a third time unmarked later.
TEST_F(LedgerPaths, WhileTheJournalCannotBeWrittenNothingClaimsToBeKept)
{
    start();
    const QString path = StationJournal::pathFor(kStation);
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    struct Undo {
        QString path;
        ~Undo() { QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path}); }
    } undo{path};
    logic->VerificaDiario(true);
    ASSERT_TRUE(logic->diarioIndisponivel());
    printerGone();
    dialogs.clear();
    readerBadge(badgeOf(kFirst));
    settle();
    ASSERT_EQ(classified(kFirst), 1);
    const QString shown = dialogs.texts().join(u'|');
    EXPECT_TRUE(shown.contains(QStringLiteral("Reimprima agora"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("ficaram pendentes"))) << shown.toStdString();
    printerBack();
    logic->guarded([&] { logic->b_UltimaEtiquetaClick(); });
    logic->guarded([&] { logic->ImprimePendentes(QStringLiteral("F7")); });
    drainPrinter();
    EXPECT_EQ(printedLabels[kFirst], 3);
}
