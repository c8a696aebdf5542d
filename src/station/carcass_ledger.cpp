/*
 * Moves each badge from the input queue into the hand and out again, and writes the steps to the
 * station journal. A badge is taken, its handler reports through the state setters and record, and
 * handlerEnded then keeps it or lets it go through endHand, which supplies a refusal if no outcome
 * was recorded. The row number kept with each input ties the memory state to the journal, and 0
 * means there is no row to remove. Journal errors are caught here, so the station goes on working
 * in memory without it.
 */
#include "station/carcass_ledger.h"

#include "db/errors.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

namespace cf {

namespace {

QString oneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    // simplified also trims the ends and collapses runs of blanks, so a message of several lines
    // becomes one line of single-spaced words.
    return text.simplified();
}

} // namespace

QString originName(CarcassLedger::Origin origin)
{
    switch (origin) {
    case CarcassLedger::Origin::Reader: return QStringLiteral("leitor");
    case CarcassLedger::Origin::Wedge: return QStringLiteral("teclado");
    case CarcassLedger::Origin::Typed: return QStringLiteral("digitado");
    }
    return {};
}

CarcassLedger::Origin originFrom(const QString &name)
{
    if (name == QLatin1String("leitor")) return CarcassLedger::Origin::Reader;
    if (name == QLatin1String("digitado")) return CarcassLedger::Origin::Typed;
    // Unknown names fall back to Wedge, the one origin whose text can count as a command.
    return CarcassLedger::Origin::Wedge;
}

void CarcassLedger::fault(const QString &why, bool now) const
{
    // Without a handler the failure is dropped silently.
    if (m_fault) m_fault(why, now);
}

// ---------------------------------------------------------------- events

bool CarcassLedger::isOutcome(const char *kind)
{
    // Steps on the way (a sequence accepted, a typed badge, a restored queue) are not outcomes.
    for (const char *k :
         {journal_kind::Classified, journal_kind::LabelFailed, journal_kind::Refused, journal_kind::AnsweredNo,
          journal_kind::SaveNotConfirmed, journal_kind::Discarded, journal_kind::QueueRemoved})
        if (std::strcmp(k, kind) == 0) return true;
    return false;
}

void CarcassLedger::record(const Event &e)
{
    // Runs before the journal test, so a badge also gets its end when there is no journal. Both
    // texts are trimmed by Badge, but the event must carry the bare badge: "A1/57" would not end a
    // hand holding "A1".
    if (m_hand && !m_ended && isOutcome(e.kind) && Badge(e.badge) == Badge(m_hand->text)) m_ended = true;
    if (!m_journal) return;
    JournalEvent j;
    j.company = e.company ? e.company : m_company;
    j.slaughterDate = e.date.isValid() ? e.date : m_date;
    j.kind = QString::fromLatin1(e.kind);
    j.badge = e.badge;
    j.sequence = e.sequence;
    j.lot = e.lot;
    j.side = e.side.isEmpty() ? Badge(e.badge).side() : e.side;
    j.user = e.user.isEmpty() ? m_user : e.user;
    j.detail = oneLine(e.detail);
    try {
        m_journal->record(j);
    } catch (const Error &err) {
        fault(err.message());
    }
}

// ---------------------------------------------------------------- input queue

void CarcassLedger::read(Origin origin, const QString &text)
{
    // Row starts at 0 and stays so if the journal write fails. The badge still joins the queue,
    // but a restart cannot bring it back.
    Input in{origin, text};
    // Badges are written as they join the queue (commands are not carcasses).
    if (m_journal && !in.isCommand()) {
        try {
            in.row = m_journal->enqueueInput(originName(origin), text);
        } catch (const Error &err) {
            fault(err.message());
        }
    }
    m_queue.push_back(in);
}

bool CarcassLedger::badgesWaiting() const
{
    return std::any_of(m_queue.begin(), m_queue.end(), [](const Input &i) { return !i.isCommand(); });
}

CarcassLedger::Input CarcassLedger::takeFront()
{
    // The queue must not be empty: front on an empty deque is undefined. A command is returned
    // without touching the badge in hand.
    Input in = m_queue.front();
    m_queue.pop_front();
    if (in.isCommand()) return in;
    // A new badge ends the one before it (only one that waited for F9 keeps the queue back).
    endHand();
    // Assigned only after endHand, which still needs the old badge's text, row and reason. The
    // resets that follow are needed too, because endHand returns at once when the hand is empty
    // and would leave an earlier reason in place.
    m_hand = in;
    m_state = Hand::Taken;
    m_ended = false;
    m_reason.clear();
    return in;
}

void CarcassLedger::takeDirect(Origin origin, const QString &text)
{
    Input in{origin, text};
    if (m_journal) {
        try {
            in.row = m_journal->enqueueInput(originName(origin), text);
        } catch (const Error &err) {
            fault(err.message());
        }
    }
    // The new badge is journaled before the old one is let go, so its row exists by the time the
    // hand changes.
    endHand();
    m_hand = in;
    m_state = Hand::Taken;
    m_ended = false;
    m_reason.clear();
}

void CarcassLedger::removeRow(qint64 row)
{
    if (!m_journal || !row) return;
    try {
        m_journal->removeInput(row);
    } catch (const Error &err) {
        fault(err.message());
    }
}

void CarcassLedger::removeAt(int index)
{
    if (index < 0 || index >= int(m_queue.size())) return;
    // Copied because erase destroys the element, while its row and text are still needed.
    const Input in = m_queue[size_t(index)];
    m_queue.erase(m_queue.begin() + index);
    removeRow(in.row);
    record({journal_kind::QueueRemoved, in.text, {}, QStringLiteral("retirado da fila")});
}

QStringList CarcassLedger::restore()
{
    if (!m_journal) return {};
    std::vector<QueuedInput> rows;
    try {
        rows = m_journal->queuedInputs();
    } catch (const Error &err) {
        fault(err.message());
        return {};
    }
    QStringList texts;
    for (const QueuedInput &r : rows) {
        // Already back (a start-up run again), or the badge in hand.
        const auto same = [&](const Input &i) { return i.row == r.id; };
        // Matching by row makes a second call harmless: rows already queued or in hand are
        // skipped, and only newly added texts are returned.
        if (std::any_of(m_queue.begin(), m_queue.end(), same) || (m_hand && m_hand->row == r.id)) continue;
        Input in{originFrom(r.origin), r.text, r.id, true};
        m_queue.push_back(in);
        texts << r.text;
    }
    return texts;
}

void CarcassLedger::forgetQueue()
{
    // Clears memory only. Going through endHand instead would record a refusal and delete the row
    // that the next start restores.
    m_queue.clear();
    m_hand.reset();
    m_state = Hand::None;
    m_ended = false;
    m_reason.clear();
}

// ---------------------------------------------------------------- the badge in hand

qint64 CarcassLedger::handRowForIntent()
{
    if (!m_hand) return 0;
    // Hands the row over once: a second call returns 0, and endHand then has no row to remove.
    return std::exchange(m_hand->row, 0);
}

void CarcassLedger::requeueHand()
{
    if (!m_hand) return;
    // The input keeps its row and no outcome is recorded, so the badge is still in the journal if
    // the station stops before it is taken again.
    m_queue.push_front(*m_hand);
    m_hand.reset();
    m_state = Hand::None;
    m_ended = false;
    m_reason.clear();
}

void CarcassLedger::handlerEnded(bool stays, bool waitsForF9, const QString &failureReason)
{
    if (!m_hand) return;
    // A request to stay is honoured only while the badge is still open. With a recorded outcome,
    // or once Saved or Uncertain, it leaves even if stays is true.
    if (stays && !m_ended && m_state != Hand::Saved && m_state != Hand::Uncertain) {
        if (waitsForF9) m_state = Hand::AwaitingF9;
        // An empty reason does not erase one set earlier through setHandReason.
        if (!failureReason.isEmpty()) m_reason = failureReason;
        return;
    }
    if (!failureReason.isEmpty()) m_reason = failureReason;
    endHand();
}

void CarcassLedger::endHand()
{
    if (!m_hand) return;
    // Saved: the labels' outcome was recorded; uncertain: the intent holds it until the server answers.
    if (!m_ended && m_state != Hand::Uncertain && m_state != Hand::Saved)
        record({journal_kind::Refused,
                m_hand->text,
                {},
                m_reason.isEmpty() ? QStringLiteral("tratamento interrompido") : m_reason});
    // Removed after the outcome is recorded, so a stop between the two leaves the badge to be
    // restored instead of losing it without a trace.
    removeRow(m_hand->row);
    m_hand.reset();
    m_state = Hand::None;
    m_ended = false;
    m_reason.clear();
}

// ---------------------------------------------------------------- carcasses owing labels

qint64 CarcassLedger::addIntent(PendingCarcass p)
{
    if (!m_journal) return 0;
    p.state = PendingCarcass::State::Intent;
    // The row is zeroed only after the journal call succeeds. On failure the hand keeps it, and
    // endHand removes it later.
    const qint64 row = m_hand ? m_hand->row : 0;
    try {
        const qint64 id = m_journal->addIntent(p, row);
        if (m_hand) m_hand->row = 0;
        return id;
    } catch (const Error &e) {
        fault(e.message(), false);
        // The 0 serves as "no entry": the calls below that take an id ignore it, so callers can
        // pass it on without a test.
        return 0;
    }
}

void CarcassLedger::markOwed(qint64 id, bool sending)
{
    if (id) write([&](StationJournal &j) { j.markOwed(id, sending); });
}

qint64 CarcassLedger::addOwed(const PendingCarcass &p)
{
    if (!m_journal) return 0;
    try {
        // The entry must exist first, as beginSending works on the id that addPending returns.
        const qint64 id = m_journal->addPending(p);
        m_journal->beginSending(id, false);
        return id;
    } catch (const Error &e) {
        fault(e.message(), false);
        return 0;
    }
}

void CarcassLedger::beginSending(qint64 id, bool possibleRepeat)
{
    if (id) write([&](StationJournal &j) { j.beginSending(id, possibleRepeat); });
}

void CarcassLedger::labelsSent(qint64 id, int n)
{
    if (id) write([&](StationJournal &j) { j.recordLabelsSent(id, n); });
}

void CarcassLedger::hold(qint64 id, const QString &reason)
{
    if (id) write([&](StationJournal &j) { j.updatePendingReason(id, oneLine(reason)); });
}

void CarcassLedger::close(qint64 id)
{
    if (id) write([&](StationJournal &j) { j.removePending(id); });
}

std::vector<PendingCarcass> CarcassLedger::owed() const
{
    if (!m_journal) return {};
    try {
        return m_journal->pending();
    } catch (const Error &e) {
        // Read failures are only logged, not passed to the fault handler, so an empty list can
        // mean no debts or an unreadable journal. The three queries below behave the same way.
        qWarning() << e.message();
        return {};
    }
}

std::vector<PendingCarcass> CarcassLedger::intents() const
{
    if (!m_journal) return {};
    try {
        return m_journal->intents();
    } catch (const Error &e) {
        qWarning() << e.message();
        return {};
    }
}

int CarcassLedger::owedCount() const
{
    if (!m_journal) return 0;
    try {
        return m_journal->pendingCount();
    } catch (const Error &e) {
        qWarning() << e.message();
        return 0;
    }
}

int CarcassLedger::intentCount() const
{
    if (!m_journal) return 0;
    try {
        return m_journal->intentCount();
    } catch (const Error &e) {
        qWarning() << e.message();
        return 0;
    }
}

} // namespace cf
