// The station logic: the input queue kept in the journal, a lost host connection ridden through,
// the carcass that waits for F9 with automatic printing off, and the journal's alarm.
#include "station/station_logic.h"

#include "db/dialect.h"
#include "dialogs/operator_dialogs.h"
#include "shell/error_log.h"
#include "shell/server_routines.h"
#include "station/station_texts.h"

namespace cf {

namespace {

const QString kOrigemLeitor = QStringLiteral("leitor");
const QString kOrigemTeclado = QStringLiteral("teclado");

bool ehComando(const EntradaPendente &e)
{
    return e.origem == EntradaPendente::Origem::Teclado && (e.texto.startsWith(u'X') || e.texto.startsWith(u'x'));
}

} // namespace

// ---------------------------------------------------------------- input queue

void ClassificacaoFinal::enfileira(EntradaPendente::Origem origem, const QString &texto, bool digitado)
{
    EntradaPendente e{origem, texto};
    e.digitado = digitado;
    // Badges are written as they join the queue (commands are not carcasses).
    if (m_journal && !ehComando(e)) {
        try {
            e.diario = m_journal->enqueueInput(
                origem == EntradaPendente::Origem::Leitor ? kOrigemLeitor : kOrigemTeclado, texto);
        } catch (const Error &err) {
            falhaNoDiario(err.message());
        }
    }
    m_fila.push_back(e);
    agendaFila(0);
    mostraEstado();
}

bool ClassificacaoFinal::deveEsperar() const
{
    if (m_servidorIndisponivel || aguardaGravacao()) return true;
    return std::any_of(m_fila.begin(), m_fila.end(), [](const EntradaPendente &e) { return !ehComando(e); });
}

bool ClassificacaoFinal::aguardaGravacao() const { return m_emMaos && m_aguardaF9 && registroEmEdicao(); }

void ClassificacaoFinal::tomaEmMaos(const EntradaPendente &e)
{
    // A new badge ends the one before it, whatever became of it (a failed save left in edit is
    // replaced, as it always was, unless it waited for F9: then the queue kept this one back).
    concluiEmMaos();
    m_emMaos = e;
    m_aguardaF9 = false;
    m_chaveAoTomar = vCracha;
    VerificaDiario(false);
}

void ClassificacaoFinal::retiraDoDiario(qint64 id)
{
    if (!m_journal || !id) return;
    try {
        m_journal->removeInput(id);
    } catch (const Error &err) {
        falhaNoDiario(err.message());
    }
}

void ClassificacaoFinal::concluiEmMaos()
{
    if (!m_emMaos) return;
    retiraDoDiario(m_emMaos->diario);
    m_emMaos.reset();
    m_aguardaF9 = false;
}

void ClassificacaoFinal::fimDoTratamento()
{
    if (m_emMaos) {
        // Accepted and not saved with automatic printing off (or F9's save failed): it waits for
        // F9 or F8 and stays in the journal; anything else was its outcome.
        if (registroEmEdicao() && (m_aguardaF9 || !m_view.autoPrintChecked()))
            m_aguardaF9 = true;
        else
            concluiEmMaos();
    }
    mostraEstado();
}

void ClassificacaoFinal::retomaFilaDoDiario()
{
    if (!m_journal) return;
    std::vector<QueuedInput> lidos;
    try {
        lidos = m_journal->queuedInputs();
    } catch (const Error &err) {
        falhaNoDiario(err.message());
        return;
    }
    QStringList crachas;
    for (const QueuedInput &i : lidos) {
        // Already back (a start-up run again).
        if (std::any_of(m_fila.begin(), m_fila.end(), [&](const EntradaPendente &e) { return e.diario == i.id; }))
            continue;
        EntradaPendente e;
        e.origem = i.origin == kOrigemLeitor ? EntradaPendente::Origem::Leitor : EntradaPendente::Origem::Teclado;
        e.texto = i.text;
        e.diario = i.id;
        e.retomada = true;
        m_fila.push_back(e);
        crachas << i.text;
    }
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
    if (index < 0 || index >= int(m_fila.size())) return;
    const auto it = m_fila.begin() + index;
    const EntradaPendente e = *it;
    m_fila.erase(it);
    retiraDoDiario(e.diario);
    registraEvento(journal_kind::QueueRemoved, e.texto, QVariant(), QStringLiteral("retirado da fila"));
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
                   kDescartadaSemGravar + QStringLiteral(" · ") + como, QString(),
                   cracha.size() >= 13 ? cracha.mid(12, 1) : QString(), lote);
    concluiEmMaos();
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
    logError(QStringLiteral("Servidor indisponível"), detalhe, m_emMaos ? m_emMaos->texto : crachaAtual());
    // Saved before the connection went (its labels failed with it): an outcome the operator is told.
    const bool gravada = m_emMaos && vCracha != m_chaveAoTomar;
    // A save whose COMMIT met the loss: the journal's intent holds the carcass until the server says what
    // became of it (classified: its labels are owed; not: the operator reads the badge again).
    const bool incerta = m_emMaos && !gravada && m_intencoesAbertas;
    if (incerta) concluiEmMaos();
    if (m_emMaos && !gravada && !registroEmEdicao()) {
        // Its handling broke off with the connection: it is handled again, first, once the server is
        // back (its questions asked then).
        if (registroAberto()) FechaRegistro();
        m_fila.push_front(*m_emMaos);
        m_emMaos.reset();
        m_aguardaF9 = false;
        limpaCracha();
    }
    if (!m_servidorIndisponivel) {
        m_servidorIndisponivel = true;
        m_reconexaoServidor.start();
    }
    mostraEstado();
    return gravada || incerta;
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
    logError(QStringLiteral("Servidor restabelecido"), QStringLiteral("%1 crachás aguardando").arg(m_fila.size()));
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
    if (!m_journal) return; // the alarm was raised when it could not be opened
    const QString motivo = m_journal->checkWritable(probe);
    if (!motivo.isEmpty()) {
        falhaNoDiario(motivo);
    } else if (probe && diarioIndisponivel()) {
        logError(QStringLiteral("Diário restabelecido"), m_journal->filePath());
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
    for (const EntradaPendente &e : m_fila) {
        if (ehComando(e)) continue;
        s.waiting << e.texto;
        if (e.retomada) ++s.restored;
    }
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
