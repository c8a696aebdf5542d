// What happened to each carcass: the station journal's events, the last carcass panel and the
// labels still owed (written before they are sent, cleared after).

#include "station/station_logic.h"

#include "dialogs/operator_dialogs.h"
#include "shell/server_routines.h"

#include <QDebug>
#include <QStringList>

namespace cf {

namespace {

const QString kPendentesAviso = QStringLiteral("\rA carcaça foi gravada; as etiquetas ficaram pendentes (F7 / XALTP).");
// A label failure while the journal cannot hold it: nothing is pending, the operator reprints now.
const QString kReimprimaAgora =
    QStringLiteral("\rDiário indisponível: as etiquetas NÃO foram guardadas. Reimprima agora (Última Etiqueta).");
const QString kNenhumaEtiqueta =
    QStringLiteral("Nenhuma etiqueta foi impressa para o crachá %1! Verifique o layout e a impressora.");

// Counts the labels the printing reports while passing them on to the screen's progress bar.
class CountingSink final : public ProgressSink {
public:
    explicit CountingSink(ProgressSink *inner) : m_inner(inner) {}
    void setVisible(bool visible) override
    {
        if (m_inner) m_inner->setVisible(visible);
    }
    void setMaximum(int maximum) override
    {
        if (m_inner) m_inner->setMaximum(maximum);
    }
    void setPosition(int position) override
    {
        if (m_inner) m_inner->setPosition(position);
    }
    void advance(int step) override
    {
        m_count += step;
        if (m_inner) m_inner->advance(step);
    }
    int count() const { return m_count; }

private:
    ProgressSink *m_inner;
    int m_count = 0;
};

QString oneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text.simplified();
}

// The label key of a saved carcass: its badge, "/" and its slaughter sequence.
QString chaveEtiqueta(const QString &badge, const QVariant &sequence)
{
    return sequence.isNull() ? badge : badge + u'/' + formatGeneral(sequence.toDouble());
}

QString detalheEnvio(int labels, const QString &ports)
{
    return QStringLiteral("%1 %2 · %3")
        .arg(labels)
        .arg(labels == 1 ? QStringLiteral("etiqueta") : QStringLiteral("etiquetas"), ports);
}

} // namespace

void ClassificacaoFinal::AbreDiario()
{
    m_journal.reset();
    ++m_aberturasDiario;
    // Read once per showing: the journal adds no statement to a carcass's save.
    try {
        m_usuarioSessao = GetUsuario(m_db);
        m_empresaDiario = GetEmpresa(m_db).toInt();
    } catch (const Error &) {
        m_usuarioSessao.clear();
    }
    m_especies.clear();
    try {
        Query q(m_db, QStringLiteral("SELECT ID_ESPECIE_GADO, DESCRICAO FROM TORVA_PEC.ESPECIE_GADO"));
        q.open();
        for (q.first(); !q.eof(); q.next()) m_especies.insert(q.field(0).asInteger(), q.field(1).asString());
    } catch (const Error &) {
        // Species names only decorate the panel.
    }
    try {
        m_journal = std::make_unique<StationJournal>(StationJournal::pathFor(GetNomeEstacao()));
        m_journal->setWorkstation(GetNomeEstacao());
    } catch (const Error &e) {
        // The station works without its journal; the alarm stands all the showing.
        m_falhaDiario.clear();
        falhaNoDiario(e.message());
    }
    if (m_journal) {
        m_falhaDiario.clear();
        VerificaDiario(true);
    }
    atualizaDiario();
}

void ClassificacaoFinal::atualizaDiario()
{
    m_view.showLastCarcass(m_ultima);
    m_view.showJournal();
}

int ClassificacaoFinal::etiquetasPendentes() const
{
    if (!m_journal) return 0;
    try {
        return m_journal->pendingCount();
    } catch (const Error &e) {
        qWarning() << e.message();
        return 0;
    }
}

std::vector<JournalEvent> ClassificacaoFinal::eventosRecentes(int n) const
{
    if (!m_journal) return {};
    try {
        return m_journal->recent(n);
    } catch (const Error &e) {
        qWarning() << e.message();
        return {};
    }
}

void ClassificacaoFinal::registraEvento(const char *kind, const QString &badge, const QVariant &sequence,
                                        const QString &detail, const QString &user, const QString &side,
                                        const QString &lot)
{
    if (!m_journal) return;
    JournalEvent e;
    e.company = m_empresaDiario;
    e.slaughterDate = dataAbate();
    e.kind = QString::fromLatin1(kind);
    e.badge = badge;
    e.sequence = sequence;
    e.lot = lot;
    e.side = side;
    e.user = user.isEmpty() ? m_usuarioSessao : user;
    e.detail = oneLine(detail);
    try {
        m_journal->record(e);
    } catch (const Error &err) {
        falhaNoDiario(err.message());
    }
    m_view.showJournal();
}

void ClassificacaoFinal::registraRecusa(const QString &badge, const QString &mensagem)
{
    registraEvento(journal_kind::Refused, badge, registro(QStringLiteral("SEQUENCIA_ABATE")), mensagem);
}

void ClassificacaoFinal::registraManual(const QString &badge)
{
    const QString usuario =
        solicita_senha_class_final == 1 && !m_usuarioManual.isEmpty() ? m_usuarioManual : m_usuarioSessao;
    registraEvento(journal_kind::ManualEntry, badge, QVariant(), QStringLiteral("digitado"), usuario);
}

void ClassificacaoFinal::capturaGravacao()
{
    LastCarcass c;
    c.badge = trimBadge(m_view.badgeText());
    c.side = c.badge.size() >= 13 ? c.badge.mid(12, 1) : QString();
    const QVariant seq = registro(QStringLiteral("SEQUENCIA_ABATE"));
    c.sequence = seq.isNull() ? QVariant() : QVariant(qint64(seq.toDouble()));
    const QVariant lote = registro(QStringLiteral("NUMERO_LOTE"));
    c.lot = lote.isNull() ? QString()
                          : (lote.typeId() == QMetaType::Double ? formatGeneral(lote.toDouble()) : lote.toString());
    const QVariant especie = registro(QStringLiteral("ID_ESPECIE"));
    c.species =
        especie.isNull() ? QString() : m_especies.value(qint64(especie.toDouble()), formatGeneral(especie.toDouble()));
    const QVariant tip = registro(QStringLiteral("ID_TIPIFICACAO"));
    c.typification = tip.isNull() ? QVariant() : QVariant(qint64(tip.toDouble()));
    const QVariant pes = registro(QStringLiteral("ID_CARCACA_PESAGEM"));
    c.weighing = pes.isNull() ? QVariant() : QVariant(qint64(pes.toDouble()));
    m_gravando = c;
    const QVariant id = registro(QStringLiteral("ID_REGISTRO_ABATE"));
    m_idGravando = id.isNull() ? QVariant() : QVariant(qint64(id.toDouble()));
}

ClassificacaoFinal::Envio ClassificacaoFinal::imprimeContando(const QString &cracha, bool ultima, const QString &porta,
                                                              const QString &banda, const QDate &dia)
{
    TImprimeEtqClass &etq = impressao();
    CountingSink gauge(m_view.labelGauge());
    // A carcass of another slaughter date (pending since then) prints with its own date.
    const QDate antes = etq.DataAbate;
    if (dia.isValid()) etq.DataAbate = dia;
    struct Restaura {
        TImprimeEtqClass &etq;
        QDate data;
        ~Restaura() { etq.DataAbate = data; }
    } restaura{etq, antes};
    etq.imprimirEtiquetas(&gauge, m_view.labelCaption(), cracha, ultima, 0, porta, banda);
    Envio e;
    e.labels = gauge.count();
    QStringList portas;
    for (const TLayoutEtq &cfg : etq.Config) {
        const bool imprime = porta.isEmpty() ? !cfg.Porta.isEmpty() : porta == cfg.Porta;
        if (imprime && !cfg.Pecas.isEmpty() && !portas.contains(cfg.Porta)) portas << cfg.Porta;
    }
    e.ports = portas.join(QStringLiteral(" + "));
    return e;
}

void ClassificacaoFinal::ImprimeEtiquetasGravacao()
{
    // The carcass is saved: it shows in the panel and owes its labels until they were sent.
    m_ultima = m_gravando;
    m_ultima.valid = true;
    m_ultima.at = QDateTime::currentDateTime();
    m_ultima.labelsOk = false;
    qint64 pendente = 0;
    // A journal that cannot be written (or no longer lies where it was opened) holds nothing owed.
    if (m_journal && !diarioIndisponivel()) {
        PendingCarcass p;
        p.company = m_empresaDiario;
        p.slaughterDate = dataAbate();
        p.badge = m_ultima.badge;
        p.side = m_ultima.side;
        p.sequence = m_ultima.sequence;
        p.lot = m_ultima.lot;
        p.idRegistro = m_idGravando;
        p.reason = QStringLiteral("enviando");
        try {
            pendente = m_journal->addPending(p);
        } catch (const Error &e) {
            falhaNoDiario(e.message());
        }
    }
    auto falhou = [&](const QString &motivo) {
        m_ultima.reason = oneLine(motivo);
        m_ultima.labelsAt = QDateTime::currentDateTime();
        if (m_journal && pendente) {
            try {
                m_journal->updatePendingReason(pendente, m_ultima.reason);
            } catch (const Error &e) {
                falhaNoDiario(e.message());
            }
        }
        registraEvento(journal_kind::LabelFailed, m_ultima.badge, m_ultima.sequence, motivo, QString(), m_ultima.side,
                       m_ultima.lot);
        atualizaDiario();
    };
    Envio envio;
    try {
        m_motivoLayout.clear();
        ValidaLayoutEtiqueta();
        envio = imprimeContando(vCracha, false, QString(), vBanda, dataAbate());
        if (envio.labels == 0) throw Error(kNenhumaEtiqueta.arg(vCracha));
    } catch (const SilentAbort &) {
        falhou(m_motivoLayout.isEmpty() ? QStringLiteral("Etiquetas não enviadas") : m_motivoLayout);
        throw;
    } catch (const Error &e) {
        falhou(e.message());
        // Pending only when the journal holds the carcass; otherwise the operator reprints now.
        throw Error(e.message() + (pendente && !diarioIndisponivel() ? kPendentesAviso : kReimprimaAgora));
    } catch (...) {
        falhou(QStringLiteral("Falha desconhecida na impressão"));
        throw;
    }
    if (m_journal && pendente) {
        try {
            m_journal->removePending(pendente);
        } catch (const Error &e) {
            falhaNoDiario(e.message());
        }
    }
    m_ultima.labelsOk = true;
    m_ultima.labels = envio.labels;
    m_ultima.ports = envio.ports;
    m_ultima.labelsAt = QDateTime::currentDateTime();
    registraEvento(journal_kind::Classified, m_ultima.badge, m_ultima.sequence, detalheEnvio(envio.labels, envio.ports),
                   QString(), m_ultima.side, m_ultima.lot);
    atualizaDiario();
}

void ClassificacaoFinal::pendenteImpresso(const PendingCarcass &p, const QString &como, const Envio &envio)
{
    m_journal->removePending(p.id);
    registraEvento(journal_kind::LabelsPrintedLater, p.badge, p.sequence,
                   como + QStringLiteral(" · ") + detalheEnvio(envio.labels, envio.ports), QString(), p.side, p.lot);
    if (m_ultima.valid && m_ultima.badge == p.badge && m_ultima.sequence == p.sequence) {
        m_ultima.labelsOk = true;
        m_ultima.labels = envio.labels;
        m_ultima.ports = envio.ports;
        m_ultima.reason.clear();
        m_ultima.labelsAt = QDateTime::currentDateTime();
    }
}

void ClassificacaoFinal::limpaPendente(const QString &cracha, const QString &como, const Envio &envio)
{
    if (!m_journal || envio.labels == 0) return;
    const QString alvo = cracha.trimmed();
    try {
        for (const PendingCarcass &p : m_journal->pending()) {
            if (alvo != p.badge && alvo != chaveEtiqueta(p.badge, p.sequence)) continue;
            pendenteImpresso(p, como, envio);
        }
    } catch (const Error &e) {
        qWarning() << e.message();
    }
    atualizaDiario();
}

void ClassificacaoFinal::ImprimePendentes(const QString &como)
{
    if (!m_journal) return;
    const std::vector<PendingCarcass> pendentes = m_journal->pending();
    if (pendentes.empty()) return;
    m_motivoLayout.clear();
    try {
        ValidaLayoutEtiqueta();
    } catch (const SilentAbort &) {
        for (const PendingCarcass &p : pendentes) m_journal->updatePendingReason(p.id, m_motivoLayout);
        atualizaDiario();
        throw;
    }
    for (const PendingCarcass &p : pendentes) {
        Envio envio;
        try {
            envio = imprimeContando(chaveEtiqueta(p.badge, p.sequence), false, QString(), p.side, p.slaughterDate);
            if (envio.labels == 0) throw Error(kNenhumaEtiqueta.arg(chaveEtiqueta(p.badge, p.sequence)));
        } catch (const Error &e) {
            // The printer is still down: the rest waits in order, this one says why.
            m_journal->updatePendingReason(p.id, oneLine(e.message()));
            registraEvento(journal_kind::LabelFailed, p.badge, p.sequence, como + QStringLiteral(" · ") + e.message(),
                           QString(), p.side, p.lot);
            atualizaDiario();
            throw Error(e.message() + QStringLiteral("\rEtiquetas pendentes: %1").arg(m_journal->pendingCount()));
        }
        pendenteImpresso(p, como, envio);
        atualizaDiario();
    }
}

} // namespace cf
