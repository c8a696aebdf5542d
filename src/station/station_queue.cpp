// The station logic: the input queue kept in the journal, a lost host connection ridden through,
// the carcass that waits for F9 with automatic printing off, and the journal's alarm.
#include "station/station_logic.h"

#include "db/dialect.h"
#include "dialogs/operator_dialogs.h"
#include "shell/error_log.h"
#include "shell/server_routines.h"
#include "station/station_texts.h"

#include <algorithm>

namespace cf {

// ---------------------------------------------------------------- input queue

void ClassificacaoFinal::enfileira(CarcassLedger::Origin origem, const QString &texto)
{
    m_ledger.read(origem, texto);
    agendaFila(0);
    mostraEstado();
}

bool ClassificacaoFinal::deveEsperar() const
{
    return m_servidorIndisponivel || aguardaOutraEstacao() || aguardaGravacao() || m_ledger.badgesWaiting();
}

bool ClassificacaoFinal::aguardaGravacao() const
{
    return m_ledger.hand() == CarcassLedger::Hand::AwaitingF9 && registroEmEdicao();
}

void ClassificacaoFinal::tomaFrente()
{
    // A new badge ends the one before it, whatever became of it.
    if (m_ledger.inHand() && registroAberto() && m_ledger.hand() != CarcassLedger::Hand::AwaitingF9) {
        if (registroEmEdicao()) cds_Registro.cancel();
        FechaRegistro();
    }
    m_ledger.takeFront();
    // The badge in hand is no longer listed as waiting (a dialog about it may stay open a while).
    mostraEstado();
    VerificaDiario(false);
}

void ClassificacaoFinal::fimDoTratamento(const QString &falha)
{
    if (m_ledger.inHand()) {
        // A record still in hand stays with its badge: accepted with automatic printing off (or F9's save
        // failed) it waits for F9 or F8 and keeps the queue back; a save that failed with automatic printing
        // on can be tried again with F9 until the next badge takes its place (then refused for that
        // failure). Any other badge leaves with its outcome, or refused with what the operator was shown.
        const bool fica = registroEmEdicao() && !m_ledger.outcomeRecorded();
        const bool aguardaF9 =
            fica && (m_ledger.hand() == CarcassLedger::Hand::AwaitingF9 || !m_view.autoPrintChecked());
        m_ledger.handlerEnded(fica, aguardaF9, falha);
        // A badge that ended has no record in hand: the next badge or F9 never saves it by mistake.
        if (!m_ledger.inHand() && registroEmEdicao()) {
            cds_Registro.cancel();
            FechaRegistro();
        }
    }
    mostraEstado();
}

void ClassificacaoFinal::retomaFilaDoDiario()
{
    const QStringList crachas = m_ledger.restore();
    if (crachas.isEmpty()) return;
    registraEvento(journal_kind::QueueRestored, QString(), QVariant(),
                   QStringLiteral("%1 %2 de volta à fila: %3")
                       .arg(crachas.size())
                       .arg(crachas.size() == 1 ? QStringLiteral("crachá lido e não processado")
                                                : QStringLiteral("crachás lidos e não processados"),
                            crachas.join(QStringLiteral(", "))));
    agendaFila(0);
    mostraEstado();
}

void ClassificacaoFinal::RetiraDaFila(int index)
{
    m_ledger.removeAt(index);
    m_view.showJournal();
    mostraEstado();
}

void ClassificacaoFinal::DescartaCarcaca(const QString &como)
{
    if (!registroEmEdicao()) return;
    const QString cracha = trimBadge(registro(QStringLiteral("CRACHA")).toString());
    const QVariant seq = registro(QStringLiteral("SEQUENCIA_ABATE"));
    const QString lote = registro(QStringLiteral("NUMERO_LOTE")).toString();
    cds_Registro.cancel();
    FechaRegistro();
    // The occurrences noted for it go with it.
    if (m_painelOcorrencias) {
        m_cdsOcorrencias.close();
        m_cdsOcorrencias.createDataSet();
        m_view.showOccurrences();
    }
    registraEvento(journal_kind::Discarded, cracha, seq.isNull() ? QVariant() : QVariant(qint64(seq.toDouble())),
                   kDescartadaSemGravar + QStringLiteral(" · ") + como, QString(), QString(), lote);
    m_ledger.endHand();
    limpaCracha();
    m_view.focusBadge();
    mostraEstado();
    agendaFila(0);
}

// ---------------------------------------------------------------- server outage

bool ClassificacaoFinal::conexaoPerdida(const Error &e) const
{
    return dynamic_cast<const ConnectionError *>(&e) != nullptr || !m_db.isOpen();
}

bool ClassificacaoFinal::perdeuConexao(const QString &detalhe)
{
    // The driver's words go to the error log; the operator sees the standing state.
    logError(QStringLiteral("Servidor indisponível"), detalhe,
             m_ledger.inHand() ? m_ledger.inHand()->text : crachaAtual());
    using Hand = CarcassLedger::Hand;
    // Saved before the connection went (its labels failed with it), or its COMMIT met the loss (the
    // journal's intent holds it until the server says): an outcome the operator is told.
    const bool contada = m_ledger.hand() == Hand::Saved || m_ledger.hand() == Hand::Uncertain;
    if (m_ledger.inHand() && !contada && !aguardaGravacao()) {
        // Its handling broke off with the connection: it is handled again, first, once the server is
        // back (its questions asked then).
        if (registroEmEdicao()) cds_Registro.cancel();
        if (registroAberto()) FechaRegistro();
        m_ledger.requeueHand();
        limpaCracha();
    }
    if (!m_servidorIndisponivel) {
        m_servidorIndisponivel = true;
        m_reconexaoServidor.start();
    }
    mostraEstado();
    return contada;
}

void ClassificacaoFinal::aguardaBloqueio(const QString &detalhe)
{
    const QString lote = registro(QStringLiteral("NUMERO_LOTE")).toString();
    logError(QStringLiteral("Aguardando outra estação"), detalhe,
             m_ledger.inHand() ? m_ledger.inHand()->text : crachaAtual());
    if (m_ledger.inHand() && m_ledger.hand() != CarcassLedger::Hand::Saved &&
        m_ledger.hand() != CarcassLedger::Hand::Uncertain && !aguardaGravacao()) {
        if (registroEmEdicao()) cds_Registro.cancel();
        if (registroAberto()) FechaRegistro();
        m_ledger.requeueHand();
        limpaCracha();
    }
    m_loteBloqueado = lote.isEmpty() ? QStringLiteral("?") : lote;
    // While it waits, each try is short: the screen answers between them.
    if (!m_esperaOriginalMs) {
        m_esperaOriginalMs = m_db.lockWaitMs();
        try {
            m_db.setLockWaitMs(std::min(m_esperaOriginalMs, kTentativaBloqueioMs));
        } catch (const Error &) {
            // The next try fails the same way and says so.
        }
    }
    m_esperaBloqueio.start();
    mostraEstado();
}

void ClassificacaoFinal::restauraEsperaBloqueio()
{
    if (!m_esperaOriginalMs) return;
    const int original = std::exchange(m_esperaOriginalMs, 0);
    try {
        m_db.setLockWaitMs(original);
    } catch (const Error &) {
        // A reopened connection takes the bound again.
    }
}

bool ClassificacaoFinal::TentaReconectar()
{
    if (!m_servidorIndisponivel) return true;
    try {
        if (m_db.isOpen()) {
            if (!m_db.ping()) m_db.recoverConnection();
        } else if (!m_db.recoverConnection()) {
            return false; // closed on purpose
        }
        Query q(m_db, sql::alive);
        q.open();
    } catch (const Error &) {
        return false;
    }
    ConexaoRestabelecida();
    return true;
}

void ClassificacaoFinal::ConexaoRestabelecida()
{
    m_servidorIndisponivel = false;
    m_reconexaoServidor.stop();
    logError(QStringLiteral("Servidor restabelecido"),
             QStringLiteral("%1 crachás aguardando").arg(m_ledger.queue().size()));
    // Saves whose outcome the lost connection hid are settled before the waiting badges.
    guarded([this] { ResolveIntencoes(); });
    emit conexaoRestabelecida();
    mostraEstado();
    agendaFila(0);
}

// ---------------------------------------------------------------- journal alarm

void ClassificacaoFinal::falhaNoDiario(const QString &motivo, bool avisaJa)
{
    const bool nova = m_falhaDiario.isEmpty();
    m_falhaDiario = motivo.isEmpty() ? kDiarioIndisponivel : motivo;
    if (!nova) return;
    logError(kDiarioIndisponivel, m_falhaDiario, crachaAtual());
    mostraEstado();
    if (!avisaJa) {
        // Inside a save's transaction or a label job: the message waits for the event loop.
        QTimer::singleShot(0, this, [this] {
            try {
                m_dialogs.message(MessageKind::Error, kDiarioIndisponivel);
            } catch (...) {}
        });
        return;
    }
    // At once, in the large style; then the standing red state.
    try {
        m_dialogs.message(MessageKind::Error, kDiarioIndisponivel);
    } catch (...) {}
}

void ClassificacaoFinal::VerificaDiario(bool probe)
{
    if (!journal()) return; // the alarm was raised when it could not be opened
    const QString motivo = journal()->checkWritable(probe);
    if (!motivo.isEmpty()) {
        falhaNoDiario(motivo);
    } else if (probe && diarioIndisponivel()) {
        logError(QStringLiteral("Diário restabelecido"), journal()->filePath());
        m_falhaDiario.clear();
        mostraEstado();
    }
}

// ---------------------------------------------------------------- screen

LineState ClassificacaoFinal::estadoLinha() const
{
    LineState s;
    s.journalFault = m_falhaDiario;
    s.serverDown = m_servidorIndisponivel;
    for (const CarcassLedger::Input &e : m_ledger.queue()) {
        if (e.isCommand()) continue;
        s.waiting << e.text;
        if (e.restored) ++s.restored;
    }
    s.lockedLot = m_loteBloqueado;
    s.autoPrintOff = !m_view.autoPrintChecked();
    if (aguardaGravacao()) {
        const QVariant seq = registro(QStringLiteral("SEQUENCIA_ABATE"));
        s.awaitingSave = trimBadge(registro(QStringLiteral("CRACHA")).toString());
        if (!seq.isNull()) s.awaitingSave += QStringLiteral(" · Seq. ") + formatGeneral(seq.toDouble());
    }
    return s;
}

void ClassificacaoFinal::mostraEstado() { m_view.showLineState(estadoLinha()); }

} // namespace cf
