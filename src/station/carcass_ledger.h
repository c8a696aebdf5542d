#pragma once
// The life of every badge read at this station and of every carcass that owes labels, as one state
// machine beside the station journal. Nothing else writes the journal: each transition below is
// journaled here, and each path of the screen (reader, scanner, typing, dialogs, F7, F8, F9, timers)
// asks this unit what becomes of a badge or a debt.
//
//   badge:   read -> queued -> taken -> [awaiting F9] -> saving -> saved -> (labels: owed carcass)
//                      ^         |                          |
//                      +- requeued (server away, store busy) +- uncertain (COMMIT reply lost: the intent holds it)
//            and from taken or awaiting F9: ended with exactly one recorded outcome (refused, answered No,
//            discarded, removed from the queue, classified, labels failed...).
//   carcass: intent (synced before the host COMMIT) -> owed -> sending -> sent (leaves) | held (reason)

#include "db/errors.h"
#include "station/badge.h"
#include "station/station_journal.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace cf {

class CarcassLedger {
public:
    // How a badge reached the station: the serial reader, a keyboard-wedge scan kept from a dialog (its
    // Enter rule still to apply), or entered in the badge field and let through by the Enter rule then
    // (typed or scanned; it stays let through after a restart).
    enum class Origin { Reader, Wedge, Typed };
    struct Input {
        Origin origin = Origin::Reader;
        QString text;
        qint64 row = 0;        // its row in the journal's input queue (0: not written)
        bool restored = false; // read before this start of the station
        bool isCommand() const { return origin == Origin::Wedge && isCommandCode(text); }
    };
    enum class Hand {
        None,
        Taken,      // being handled
        AwaitingF9, // accepted with automatic printing off: waits for F9 or F8
        Saved,      // committed in this handling: its labels decide the rest
        Uncertain,  // its COMMIT met a lost connection: the journal's intent holds it until the server says
    };
    // Who a handler's failure leaves the badge to.
    enum class Failure { None, ServerLost, StoreBusy, Other };

    CarcassLedger() = default;
    CarcassLedger(const CarcassLedger &) = delete;
    CarcassLedger &operator=(const CarcassLedger &) = delete;

    // ---- context
    void setJournal(std::unique_ptr<StationJournal> journal) { m_journal = std::move(journal); }
    StationJournal *journal() const { return m_journal.get(); }
    // Called when a journal write fails (why; false: inside a save or a label job, tell from the event loop).
    void setFaultHandler(std::function<void(const QString &, bool)> handler) { m_fault = std::move(handler); }
    // What an event is filed under unless it says otherwise.
    void setSession(int company, const QString &user)
    {
        m_company = company;
        m_user = user;
    }
    void setSlaughterDate(const QDate &date) { m_date = date; }
    int company() const { return m_company; }
    const QString &user() const { return m_user; }

    // ---- events: the outcomes (and the steps worth telling) of each badge
    struct Event {
        Event(const char *kind, QString badge, QVariant sequence, QString detail, QString user = {}, QString side = {},
              QString lot = {}, QDate date = {}, int company = 0)
            : kind(kind), badge(std::move(badge)), sequence(std::move(sequence)), detail(std::move(detail)),
              user(std::move(user)), side(std::move(side)), lot(std::move(lot)), date(date), company(company)
        {}
        const char *kind;
        QString badge;
        QVariant sequence;
        QString detail;
        QString user; // empty: the session's
        QString side; // empty: the badge's
        QString lot;
        QDate date;      // invalid: the screen's slaughter date
        int company = 0; // 0: the session's
    };
    // Records an event; one that is an outcome of the badge in hand ends it.
    void record(const Event &e);
    static bool isOutcome(const char *kind);

    // ---- the input queue
    const std::deque<Input> &queue() const { return m_queue; }
    // A badge or command read: it joins the end of the queue (a badge is journaled as it arrives).
    void read(Origin origin, const QString &text);
    bool badgesWaiting() const;
    // The front of the queue leaves it; a badge becomes the badge in hand (the one before ends first).
    Input takeFront();
    // A badge typed into the field and handled at once: journaled and in hand without waiting.
    void takeDirect(Origin origin, const QString &text);
    // Removes the waiting badge at index (the operator's choice): its outcome.
    void removeAt(int index);
    // Badges read before this start (still in the journal) join the queue; their texts.
    QStringList restore();

    // ---- the badge in hand
    const std::optional<Input> &inHand() const { return m_hand; }
    Hand hand() const { return m_hand ? m_state : Hand::None; }
    bool outcomeRecorded() const { return m_hand && m_ended; }
    void awaitF9() { m_state = Hand::AwaitingF9; }
    void saved() { m_state = Hand::Saved; }
    void uncertain() { m_state = Hand::Uncertain; }
    // The journal row of the badge in hand moves into the save's intent (one commit).
    qint64 handRowForIntent();
    // Back to the front of the queue, to be handled again (its questions asked again).
    void requeueHand();
    // The handler that took it ended. stays: its record is still in hand (accepted and not saved, or its
    // save failed and can be tried again with F9); waitsForF9: the queue waits for it. Otherwise the badge
    // leaves: one whose handling failed and that has no outcome gets its refusal (failureReason).
    void handlerEnded(bool stays, bool waitsForF9, const QString &failureReason);
    // Why the badge in hand would be refused if it left now without another outcome (its save failed).
    void setHandReason(const QString &reason) { m_reason = reason; }
    // The badge in hand leaves: with its outcome recorded by the caller, or, after a failed save, refused
    // for that failure's reason.
    void endHand();
    // The station closes: the queue is let go (its rows stay in the journal for the next start).
    void forgetQueue();

    // ---- carcasses owing labels
    // The save's intent, synced, with the badge in hand's input row in the same commit.
    qint64 addIntent(PendingCarcass p);
    // The COMMIT returned (or the row showed this save's classification): owed; sending: labels go now.
    void markOwed(qint64 id, bool sending);
    // A carcass saved without an intent (the journal was unavailable at the intent and came back).
    qint64 addOwed(const PendingCarcass &p);
    // Labels are about to go out (F7, resume): synced, so that a power cut cannot hide it.
    void beginSending(qint64 id, bool possibleRepeat);
    void labelsSent(qint64 id, int n);
    // Sending stopped or the entry is held: why.
    void hold(qint64 id, const QString &reason);
    // Every copy owed was sent, the intent closed, or the debt discarded: the entry leaves.
    void close(qint64 id);
    std::vector<PendingCarcass> owed() const;
    std::vector<PendingCarcass> intents() const;
    int owedCount() const;
    int intentCount() const;

private:
    void fault(const QString &why, bool now = true) const;
    // Runs a journal write; a failure raises the alarm (told from the event loop: inside a save or a label job).
    template <typename Write>
    void write(Write &&w)
    {
        if (!m_journal) return;
        try {
            w(*m_journal);
        } catch (const Error &e) {
            fault(e.message(), false);
        }
    }
    void removeRow(qint64 row);

    std::unique_ptr<StationJournal> m_journal;
    std::function<void(const QString &, bool)> m_fault;
    int m_company = 0;
    QString m_user;
    QDate m_date;
    std::deque<Input> m_queue;
    std::optional<Input> m_hand;
    Hand m_state = Hand::None;
    bool m_ended = false; // the badge in hand has its outcome
    QString m_reason;     // its refusal if it leaves without one
};

// Journal names of the origins.
QString originName(CarcassLedger::Origin origin);
CarcassLedger::Origin originFrom(const QString &name);

} // namespace cf
