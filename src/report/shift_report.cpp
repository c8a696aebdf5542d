/*
 * Gathers one day's figures in memory and writes the resulting tables as CSV. Journals are read
 * first, because the company-and-badge map made from them names the station of the carcasses the
 * database then returns. Lots, unpaired weighings and occurrences follow, and a pass over the
 * time-sorted journal events fills the exception tables. The summary counts rows of those tables,
 * so it is built before they are moved into the report at the end. Badges from both sources are
 * cut to the same scanned form, which lets a journal event and a database row meet as one carcass.
 */
#include "report/shift_report.h"

#include "db/errors.h"
#include "db/query.h"
#include "report/report_sql.h"
#include "station/station_journal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <set>

namespace cf {

namespace {

// In the order of the columns "Lado A", "Lado B" and "Lados A e B" of both occurrence tables;
// changing one without the other puts counts under the wrong heading.
const QString kSides[] = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("AB")};

// The badge as scanned: the host appends "/<sequence>" when it classifies.
QString scannedBadge(const QString &badge)
{
    // " 1234/56 " gives "1234"; a badge without a slash comes back whole, so applying this twice
    // does no harm.
    const QString t = badge.trimmed();
    const qsizetype slash = t.indexOf(u'/');
    return slash < 0 ? t : t.left(slash);
}

// Identifies a carcass within the day: company 1 with badge "1234/56" gives "1|1234". The company
// is part of it because two companies may use the same badge number.
QString key(qint64 company, const QString &badge) { return QString::number(company) + u'|' + scannedBadge(badge); }

// An invalid time becomes an empty cell, which is how a station with no dated carcass shows its
// first and last time.
QString hhmm(const QDateTime &t) { return t.isValid() ? t.toString(QStringLiteral("HH:mm:ss")) : QString(); }
QString num(qint64 n) { return QString::number(n); }
QString seqText(const QVariant &v)
{
    // Null stays empty instead of turning into "0". Numbers pass through double so that a decimal
    // column's 12.0 prints as "12"; text that is no number is kept as it came.
    if (v.isNull() || !v.isValid()) return {};
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? QString::number(qint64(d)) : v.toString();
}

// One row of the classified query. The time may be invalid, and the series is the name under which
// the carcass is counted per hour and checked for stops.
struct Carcass {
    qint64 company = 0;
    QString badge, sequence, lot, user, series;
    QDateTime at;
};

struct Journals {
    QStringList files;
    std::vector<JournalEvent> events;                       // every journal, oldest first
    std::map<QString, std::vector<PendingCarcass>> pending; // per workstation
};

// A folder without journals, or one that doesn't exist, gives empty lists rather than an error;
// the report is then built from the database alone.
Journals readJournals(const QString &folder, const QDate &date)
{
    Journals j;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("journal-*.sqlite")}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        StationJournal journal(path, true);
        j.files << path;
        for (JournalEvent &e : journal.events(date)) j.events.push_back(std::move(e));
        // Pending carcasses of other slaughter dates are dropped here, so later lookups by company
        // and badge can't match a badge reused on another day.
        for (PendingCarcass &p : journal.pending())
            if (p.slaughterDate == date) j.pending[p.workstation].push_back(std::move(p));
    }
    // Later code relies on this order: the first save found for a badge is the earliest, and so is
    // the first later print. The sort is stable, so events of equal time keep the order of file
    // names and the result doesn't vary between runs.
    std::stable_sort(j.events.begin(), j.events.end(),
                     [](const JournalEvent &a, const JournalEvent &b) { return a.at < b.at; });
    return j;
}

} // namespace

const ReportTable *ShiftReport::table(const QString &name) const
{
    // The pointer refers into the tables vector, so it holds only as long as the report lives and
    // no table is added or removed. An unknown name gives null.
    for (const ReportTable &t : tables)
        if (t.name == name) return &t;
    return nullptr;
}

ShiftReport buildShiftReport(Database &db, const QDate &date, const QString &journalFolder)
{
    ShiftReport r;
    r.date = date;
    r.generatedAt = QDateTime::currentDateTime();
    QElapsedTimer clock;
    clock.start();
    // Stores the time since the previous lap in milliseconds and restarts the clock, so each entry
    // covers its own part and not the running total. What follows the "occurrences" lap is not
    // timed.
    auto lap = [&](const char *what) {
        r.timings.emplace_back(QLatin1String(what), clock.nsecsElapsed() / 1e6), clock.restart();
    };
    const Journals j = readJournals(journalFolder.isEmpty() ? moduleDataFolder() : journalFolder, date);
    r.journals = j.files;
    lap("journals");

    // The workstation that saved each carcass, from the journals.
    std::map<QString, QString> stationOf;
    // A failed label also proves a save, so both kinds name the station. try_emplace keeps the
    // first entry: a carcass recorded at two stations belongs to the one with the earlier event.
    for (const JournalEvent &e : j.events)
        if (e.kind == QLatin1String(journal_kind::Classified) || e.kind == QLatin1String(journal_kind::LabelFailed))
            stationOf.try_emplace(key(e.company, e.badge), e.workstation);

    std::vector<Carcass> carcasses;
    {
        Query q(db, report_sql::Q_Classificadas);
        q.setDate(QStringLiteral("DATA_ABATE"), date);
        q.open();
        for (; !q.eof(); q.next()) {
            Carcass c;
            c.company = q.field(QStringLiteral("CODIGO_EMPRESA")).asInteger();
            // Stored without the sequence suffix, the same form the journal map's keys have.
            c.badge = scannedBadge(q.field(QStringLiteral("CRACHA")).asString());
            c.sequence = seqText(q.field(QStringLiteral("SEQUENCIA_ABATE")).value());
            c.lot = q.field(QStringLiteral("NUMERO_LOTE")).asString();
            c.user = q.field(QStringLiteral("USUARIO_CLASSIFICACAO")).asString();
            c.at = q.field(QStringLiteral("DATA_CLASSIFICACAO")).asDateTime();
            const auto it = stationOf.find(key(c.company, c.badge));
            // Carcasses missing from the journals are split by user here, so their hourly counts
            // and stops still follow one person's work instead of one mixed series.
            c.series = it != stationOf.end() ? it->second : QStringLiteral("Usuário %1").arg(c.user);
            carcasses.push_back(std::move(c));
        }
    }

    lap("classified carcasses");
    struct Lot {
        qint64 company = 0;
        QString number;
        qint64 total = 0, classified = 0, unpaired = 0;
    };
    // Rows with the same id are added together: 0 and then 40 carcasses give a total of 40. The
    // map sorts by id, while lotOrder remembers the order in which the query returned the lots,
    // which the table per lot then follows.
    std::map<qint64, Lot> lots; // by ID_LOTE_ABATE
    std::vector<qint64> lotOrder;
    {
        Query q(db, report_sql::Q_Lotes);
        q.setDate(QStringLiteral("DATA_ABATE"), date);
        q.open();
        for (; !q.eof(); q.next()) {
            const qint64 id = q.field(QStringLiteral("ID_LOTE_ABATE")).asInteger();
            Lot &l = lots[id];
            if (l.total == 0) lotOrder.push_back(id);
            l.company = q.field(QStringLiteral("CODIGO_EMPRESA")).asInteger();
            l.number = q.field(QStringLiteral("NUMERO_LOTE")).asString();
            l.total += q.field(QStringLiteral("TOTAL")).asInteger();
            l.classified += q.field(QStringLiteral("CLASSIFICADAS")).asInteger();
        }
    }
    lap("lots");
    qint64 unpairedTotal = 0;
    // Runs one query per lot, so the time of this part grows with the number of lots. The result
    // is kept in the lot for its own table and summed for the summary.
    for (qint64 id : lotOrder) {
        Query q(db, report_sql::Q_PesagensSemPar);
        q.setInteger(QStringLiteral("ID_LOTE_ABATE"), id);
        q.open();
        const qint64 n = q.field(QStringLiteral("QTDE")).asInteger();
        lots[id].unpaired = n;
        unpairedTotal += n;
    }
    lap("unpaired weighings");
    // Occurrences per code and side, and per lot.
    struct LotOccurrence {
        // One line of the table per lot. The sides map holds whatever side texts the query
        // returned, not just the three that have a column.
        QString company, lot, code, description;
        std::map<QString, int> sides;
    };
    std::vector<LotOccurrence> lotOccurrences;
    std::map<QString, QString> descriptions;
    std::map<QString, qint64> lotSize; // "company|lot" -> carcasses
    // Occurrence rows carry company and lot number but no lot id, so sizes are summed under those
    // two. Two ids of company 1 that share number 205, with 30 and 20 carcasses, give "1|205" =
    // 50.
    for (const auto &[id, l] : lots) lotSize[num(l.company) + u'|' + l.number] += l.total;
    qint64 occurrenceTotal = 0;
    {
        Query q(db, report_sql::Q_Ocorrencias);
        q.setDate(QStringLiteral("DATA_ABATE"), date);
        q.open();
        for (; !q.eof(); q.next()) {
            const QString company = num(q.field(QStringLiteral("CODIGO_EMPRESA")).asInteger());
            const QString lot = q.field(QStringLiteral("NUMERO_LOTE")).asString();
            const QString code = q.field(QStringLiteral("CODIGO")).asString().trimmed();
            const QString side = q.field(QStringLiteral("BANDA")).asString().trimmed();
            const int n = int(q.field(QStringLiteral("QTDE")).asInteger());
            // The last description read for a code is the one shown in the table per code; a line
            // of the table per lot keeps the one from its first row.
            descriptions[code] = q.field(QStringLiteral("DESCRICAO")).asString();
            r.occurrences[code][side] += n;
            occurrenceTotal += n;
            // Only the latest entry is compared, so rows of the same company, lot and code must
            // arrive one after another to share a line. Grouping therefore depends on the row
            // order of the query, and a change to its sorting could split a line in two.
            if (lotOccurrences.empty() || lotOccurrences.back().company != company ||
                lotOccurrences.back().lot != lot || lotOccurrences.back().code != code)
                lotOccurrences.push_back({company, lot, code, descriptions[code], {}});
            lotOccurrences.back().sides[side] += n;
        }
    }

    lap("occurrences");
    // Hourly counts and stops per series.
    std::map<QString, std::vector<QDateTime>> timesOf;
    for (const Carcass &c : carcasses) {
        auto &counts = r.perHour[c.series];
        // Done even for a carcass without a time, because the loops over the hours read 24 entries
        // of every series without checking the size.
        counts.resize(24);
        // A carcass without a valid time still counts in the summary and per station, but not in
        // an hour or in the search for stops. The hourly total can therefore be lower than the
        // number of classified carcasses.
        if (c.at.isValid()) {
            ++counts[c.at.time().hour()];
            timesOf[c.series].push_back(c.at);
        }
    }
    for (auto &[series, times] : timesOf) {
        // Gaps are taken between neighbours, so the times must be in order first. The limit is
        // exclusive: with 5 minutes, 300 seconds between two carcasses is no stop and 301 is. A
        // series with one carcass has no gap to measure, and time before the first or after the
        // last carcass is not counted.
        std::sort(times.begin(), times.end());
        for (std::size_t i = 1; i < times.size(); ++i)
            if (times[i - 1].secsTo(times[i]) > kStopMinutes * 60) r.stops.push_back({series, times[i - 1], times[i]});
    }

    // Journal exceptions.
    ReportTable foraDeOrdem{QStringLiteral("fora_de_ordem"),
                            QStringLiteral("Aceitas fora de ordem"),
                            {QStringLiteral("Hora"), QStringLiteral("Estação"), QStringLiteral("Crachá"),
                             QStringLiteral("Sequência"), QStringLiteral("Lote"), QStringLiteral("Quem respondeu")},
                            {}};
    ReportTable manuais{
        QStringLiteral("digitacao_manual"),
        QStringLiteral("Crachás digitados à mão"),
        {QStringLiteral("Hora"), QStringLiteral("Estação"), QStringLiteral("Crachá"), QStringLiteral("Funcionário")},
        {}};
    ReportTable falhas{QStringLiteral("falhas_etiqueta"),
                       QStringLiteral("Falhas de etiqueta"),
                       {QStringLiteral("Hora"), QStringLiteral("Estação"), QStringLiteral("Crachá"),
                        QStringLiteral("Sequência"), QStringLiteral("Motivo"), QStringLiteral("Impressa depois")},
                       {}};
    ReportTable recusados{
        QStringLiteral("recusados"),
        QStringLiteral("Crachás recusados"),
        {QStringLiteral("Hora"), QStringLiteral("Estação"), QStringLiteral("Crachá"), QStringLiteral("Motivo")},
        {}};
    ReportTable naoRespondidas{QStringLiteral("respondidas_nao"),
                               QStringLiteral("Sequência fora de ordem respondida Não"),
                               {QStringLiteral("Hora"), QStringLiteral("Estação"), QStringLiteral("Crachá"),
                                QStringLiteral("Sequência"), QStringLiteral("Usuário")},
                               {}};
    ReportTable reimpressoes{QStringLiteral("reimpressoes"),
                             QStringLiteral("Reimpressões"),
                             {QStringLiteral("Hora"), QStringLiteral("Estação"), QStringLiteral("Crachá"),
                              QStringLiteral("Sequência"), QStringLiteral("Lado"), QStringLiteral("Impressão")},
                             {}};
    // Counts failed carcasses from the table of label failures that are still in a pending list,
    // not the length of those lists.
    int stillPending = 0;
    std::set<QString> failed; // a carcass whose retry failed again is one failure
    // Events come oldest first, so the rows of each exception table are in time order without
    // sorting them again.
    for (const JournalEvent &e : j.events) {
        const QString badge = scannedBadge(e.badge);
        // The save must come from the same station at or after the acceptance. Accepted at
        // 08:00:10 and saved at 08:00:12 makes a row; a carcass whose only save was at 07:59:00
        // does not.
        if (e.kind == QLatin1String(journal_kind::SequenceAccepted)) {
            // Accepted out of order counts once the carcass was saved (not when the save then
            // stopped, for instance for want of a weighing).
            const bool salva = std::any_of(j.events.begin(), j.events.end(), [&](const JournalEvent &s) {
                return (s.kind == QLatin1String(journal_kind::Classified) ||
                        s.kind == QLatin1String(journal_kind::LabelFailed)) &&
                       s.at >= e.at && s.workstation == e.workstation && s.company == e.company &&
                       scannedBadge(s.badge) == badge;
            });
            if (salva)
                foraDeOrdem.rows.push_back({hhmm(e.at), e.workstation, badge, seqText(e.sequence), e.lot, e.user});
        } else if (e.kind == QLatin1String(journal_kind::Reprinted)) {
            reimpressoes.rows.push_back({hhmm(e.at), e.workstation, badge, seqText(e.sequence), e.side, e.detail});
        } else if (e.kind == QLatin1String(journal_kind::ManualEntry)) {
            manuais.rows.push_back({hhmm(e.at), e.workstation, badge, e.user});
        } else if (e.kind == QLatin1String(journal_kind::Refused)) {
            // An Enter on an empty field refused no badge.
            if (badge.isEmpty()) continue;
            recusados.rows.push_back({hhmm(e.at), e.workstation, badge, e.detail});
        } else if (e.kind == QLatin1String(journal_kind::AnsweredNo)) {
            naoRespondidas.rows.push_back({hhmm(e.at), e.workstation, badge, seqText(e.sequence), e.user});
        } else if (e.kind == QLatin1String(journal_kind::LabelFailed)) {
            // The station is part of the key, so a carcass that failed at two stations gets two
            // rows. As events are in time order, the row kept shows the time and reason of the
            // first failure.
            if (!failed.insert(e.workstation + u'|' + key(e.company, badge)).second) continue;
            QString later;
            // Any station may have printed the labels later, so the workstation is not compared.
            // The first match is the earliest print after the failure.
            for (const JournalEvent &p : j.events)
                if (p.kind == QLatin1String(journal_kind::LabelsPrintedLater) && p.at >= e.at &&
                    p.company == e.company && scannedBadge(p.badge) == badge) {
                    // Both values go in with one arg call, so a "%1" inside the detail text would
                    // not be replaced by mistake.
                    later = QStringLiteral("Sim, %1 (%2)").arg(hhmm(p.at), p.detail);
                    break;
                }
            // Without a later print, the failing station's own pending list decides between the
            // two kinds of "Não".
            if (later.isEmpty()) {
                bool pending = false;
                if (const auto it = j.pending.find(e.workstation); it != j.pending.end())
                    pending = std::any_of(it->second.begin(), it->second.end(), [&](const PendingCarcass &p) {
                        return p.company == e.company && scannedBadge(p.badge) == badge;
                    });
                later = pending ? QStringLiteral("Não: pendente") : QStringLiteral("Não");
                if (pending) ++stillPending;
            }
            falhas.rows.push_back({hhmm(e.at), e.workstation, badge, seqText(e.sequence), e.detail, later});
        }
    }

    // Tables, in the report's order.
    std::map<QString, qint64> perStation, perUser, perCompanyClassified, perCompanyOpen;
    // Earliest and latest valid time per station. Both start out invalid, and the first dated
    // carcass sets them.
    std::map<QString, std::pair<QDateTime, QDateTime>> span;
    qint64 withoutJournal = 0;
    for (const Carcass &c : carcasses) {
        const auto it = stationOf.find(key(c.company, c.badge));
        // Here carcasses without a journal share a single row, unlike the hourly series, which
        // separates them by user.
        const QString station = it != stationOf.end() ? it->second : QStringLiteral("(sem diário)");
        if (it == stationOf.end()) ++withoutJournal;
        ++perStation[station];
        // These are references into the map, so the assignments below update the stored pair.
        // Carcasses are not assumed to come in time order, hence a comparison on both ends.
        auto &[first, last] = span[station];
        if (c.at.isValid() && (!first.isValid() || c.at < first)) first = c.at;
        if (c.at.isValid() && (!last.isValid() || c.at > last)) last = c.at;
        ++perUser[c.user];
    }
    qint64 unclassified = 0;
    // Company figures come from the lots, not from the carcass list, since only the lots know what
    // is still open: a lot of 120 with 113 classified adds 7. Both company maps get the same keys
    // here, which the table per company relies on.
    for (const auto &[id, l] : lots) {
        perCompanyClassified[num(l.company)] += l.classified;
        perCompanyOpen[num(l.company)] += l.total - l.classified;
        unclassified += l.total - l.classified;
    }

    ReportTable resumo{QStringLiteral("resumo"),
                       QStringLiteral("Resumo do dia"),
                       {QStringLiteral("Item"), QStringLiteral("Quantidade")},
                       {}};
    // The row counts of the exception tables must be taken now; once those tables are moved into
    // the report, their local copies can no longer be counted.
    resumo.rows = {
        {QStringLiteral("Carcaças classificadas"), num(qint64(carcasses.size()))},
        {QStringLiteral("Carcaças ainda não classificadas"), num(unclassified)},
        {QStringLiteral("Pesagens sem par"), num(unpairedTotal)},
        {QStringLiteral("Paradas de mais de %1 minutos").arg(kStopMinutes), num(qint64(r.stops.size()))},
        {QStringLiteral("Ocorrências de qualidade"), num(occurrenceTotal)},
        {QStringLiteral("Aceitas fora de ordem"), num(qint64(foraDeOrdem.rows.size()))},
        {QStringLiteral("Crachás digitados à mão"), num(qint64(manuais.rows.size()))},
        {QStringLiteral("Falhas de etiqueta"), num(qint64(falhas.rows.size()))},
        {QStringLiteral("Etiquetas ainda pendentes"), num(stillPending)},
        {QStringLiteral("Crachás recusados"), num(qint64(recusados.rows.size()))},
        {QStringLiteral("Reimpressões"), num(qint64(reimpressoes.rows.size()))},
        {QStringLiteral("Classificadas sem registro no diário"), num(withoutJournal)},
    };
    r.tables.push_back(std::move(resumo));

    ReportTable estacoes{QStringLiteral("por_estacao"),
                         QStringLiteral("Por estação"),
                         {QStringLiteral("Estação"), QStringLiteral("Carcaças"), QStringLiteral("Primeira"),
                          QStringLiteral("Última"), QStringLiteral("Paradas")},
                         {}};
    for (const auto &[station, n] : perStation) {
        // The name is bound again in the capture because lambdas could not capture a structured
        // binding directly before C++20. Stops match by series name, which is the workstation for
        // carcasses known to a journal.
        const auto stops = std::count_if(r.stops.begin(), r.stops.end(),
                                         [&name = station](const ReportStop &s) { return s.station == name; });
        estacoes.rows.push_back({station, num(n), hhmm(span[station].first), hhmm(span[station].second), num(stops)});
    }
    r.tables.push_back(std::move(estacoes));

    ReportTable usuarios{QStringLiteral("por_usuario"),
                         QStringLiteral("Por usuário"),
                         {QStringLiteral("Usuário"), QStringLiteral("Carcaças")},
                         {}};
    for (const auto &[user, n] : perUser) usuarios.rows.push_back({user, num(n)});
    r.tables.push_back(std::move(usuarios));

    ReportTable empresas{
        QStringLiteral("por_empresa"),
        QStringLiteral("Por empresa"),
        {QStringLiteral("Empresa"), QStringLiteral("Classificadas"), QStringLiteral("Não classificadas")},
        {}};
    for (const auto &[company, n] : perCompanyClassified)
        empresas.rows.push_back({company, num(n), num(perCompanyOpen[company])});
    r.tables.push_back(std::move(empresas));

    ReportTable lotesT{QStringLiteral("por_lote"),
                       QStringLiteral("Por lote"),
                       {QStringLiteral("Empresa"), QStringLiteral("Lote"), QStringLiteral("Carcaças"),
                        QStringLiteral("Classificadas"), QStringLiteral("Não classificadas"),
                        QStringLiteral("Pesagens sem par")},
                       {}};
    for (qint64 id : lotOrder) {
        const Lot &l = lots[id];
        lotesT.rows.push_back(
            {num(l.company), l.number, num(l.total), num(l.classified), num(l.total - l.classified), num(l.unpaired)});
    }
    r.tables.push_back(std::move(lotesT));

    ReportTable porHora{
        QStringLiteral("por_hora"), QStringLiteral("Carcaças classificadas por hora"), {QStringLiteral("Hora")}, {}};
    // These start values make the row loop below run zero times when no carcass has a time,
    // leaving a table with headings only.
    int firstHour = 24, lastHour = -1;
    for (const auto &[series, counts] : r.perHour) {
        // One column per series in map order; the rows below walk the same map, so cells and
        // headings line up as long as both loops do.
        porHora.columns << series;
        for (int h = 0; h < 24; ++h)
            if (counts[h] > 0) firstHour = std::min(firstHour, h), lastHour = std::max(lastHour, h);
    }
    porHora.columns << QStringLiteral("Total");
    // Hours without carcasses between the first and last busy hour get a row too: work at 06 and
    // 09 only gives four rows, with zeros at 07 and 08.
    for (int h = firstHour; h <= lastHour; ++h) {
        QStringList row{QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0'))};
        int total = 0;
        for (const auto &[series, counts] : r.perHour) {
            row << num(counts[h]);
            total += counts[h];
        }
        row << num(total);
        porHora.rows.push_back(row);
    }
    r.tables.push_back(std::move(porHora));

    ReportTable paradas{
        QStringLiteral("paradas"),
        QStringLiteral("Paradas de mais de %1 minutos").arg(kStopMinutes),
        {QStringLiteral("Estação"), QStringLiteral("De"), QStringLiteral("Até"), QStringLiteral("Minutos")},
        {}};
    // Whole minutes, rounded down: a gap of 419 seconds shows as 6.
    for (const ReportStop &s : r.stops)
        paradas.rows.push_back({s.station, hhmm(s.from), hhmm(s.to), num(s.from.secsTo(s.to) / 60)});
    r.tables.push_back(std::move(paradas));

    ReportTable porCodigo{QStringLiteral("ocorrencias"),
                          QStringLiteral("Ocorrências por código e lado"),
                          {QStringLiteral("Ocorrência"), QStringLiteral("Descrição"), QStringLiteral("Lado A"),
                           QStringLiteral("Lado B"), QStringLiteral("Lados A e B"), QStringLiteral("Total")},
                          {}};
    for (const auto &[code, sides] : r.occurrences) {
        QStringList row{code, descriptions[code]};
        int total = 0;
        for (const QString &s : kSides) {
            const auto it = sides.find(s);
            row << num(it == sides.end() ? 0 : it->second);
        }
        // Sums over every side found, not just the three columns, so nothing is lost from the
        // total. With A 3, B 1 and 2 under a blank side, the row reads 3, 1, 0 and total 6.
        for (const auto &[s, n] : sides) total += n;
        row << num(total);
        porCodigo.rows.push_back(row);
    }
    r.tables.push_back(std::move(porCodigo));

    ReportTable porLote{QStringLiteral("ocorrencias_por_lote"),
                        QStringLiteral("Ocorrências por lote"),
                        {QStringLiteral("Empresa"), QStringLiteral("Lote"), QStringLiteral("Ocorrência"),
                         QStringLiteral("Descrição"), QStringLiteral("Lado A"), QStringLiteral("Lado B"),
                         QStringLiteral("Lados A e B"), QStringLiteral("Total"), QStringLiteral("Carcaças do lote")},
                        {}};
    for (const LotOccurrence &o : lotOccurrences) {
        QStringList row{o.company, o.lot, o.code, o.description};
        int total = 0;
        for (const QString &s : kSides) {
            const auto it = o.sides.find(s);
            row << num(it == o.sides.end() ? 0 : it->second);
        }
        for (const auto &[s, n] : o.sides) total += n;
        // A lot number absent from the lots query shows a size of 0.
        row << num(total) << num(lotSize[o.company + u'|' + o.lot]);
        porLote.rows.push_back(row);
    }
    r.tables.push_back(std::move(porLote));

    r.tables.push_back(std::move(foraDeOrdem));
    r.tables.push_back(std::move(manuais));
    r.tables.push_back(std::move(falhas));
    r.tables.push_back(std::move(recusados));
    r.tables.push_back(std::move(naoRespondidas));
    r.tables.push_back(std::move(reimpressoes));
    return r;
}

QString csvCell(const QString &value)
{
    QString v = value;
    // The apostrophe makes spreadsheets read the cell as text. It applies to any leading sign, so
    // "-5" also turns into text; a new table with negative numbers would be affected.
    if (!v.isEmpty() && (v[0] == u'=' || v[0] == u'+' || v[0] == u'-' || v[0] == u'@')) v.prepend(u'\'');
    // Quotes inside are doubled, as CSV readers expect: a"b is written as "a""b". Cells that start
    // with an apostrophe are quoted too, whether it was added above or was already there.
    if (v.contains(u';') || v.contains(u'"') || v.contains(u'\n') || v.contains(u'\r') || v.startsWith(u'\''))
        return u'"' + v.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
    return v;
}

QStringList writeReportCsv(const ShiftReport &report, const QString &pdfPath)
{
    const QFileInfo pdf(pdfPath);
    // Only the last suffix is removed: "dia.v2.pdf" leads to "dia.v2-resumo.csv". Files of the
    // same name are replaced.
    const QString base = pdf.dir().filePath(pdf.completeBaseName());
    QStringList written;
    for (const ReportTable &t : report.tables) {
        const QString path = base + u'-' + t.name + QStringLiteral(".csv");
        // QSaveFile writes to a temporary file and puts it in place on commit, so a failure leaves
        // an existing CSV as it was. Tables written before the failing one stay on disk.
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            throw Error(QStringLiteral("Não foi possível gravar \"%1\": %2").arg(path, f.errorString()));
        // The byte order mark tells spreadsheets that the text is UTF-8; without it accented
        // letters may be shown wrongly.
        QString out = QStringLiteral("\uFEFF");
        auto line = [&](const QStringList &cells) {
            QStringList c;
            for (const QString &s : cells) c << csvCell(s);
            out += c.join(u';') + QStringLiteral("\r\n");
        };
        line(t.columns);
        for (const QStringList &row : t.rows) line(row);
        f.write(out.toUtf8());
        // commit also fails if an earlier write did, so this one check covers the write above.
        if (!f.commit()) throw Error(QStringLiteral("Não foi possível gravar \"%1\": %2").arg(path, f.errorString()));
        written << path;
    }
    return written;
}

} // namespace cf
