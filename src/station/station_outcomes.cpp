// What happened to each carcass: the station journal's events, the last carcass panel and the
// labels still owed (written before they are sent, cleared after).

#include "station/station_logic.h"

#include "dialogs/operator_dialogs.h"
#include "labels/printer_output.h"
#include "shell/error_log.h"
#include "shell/server_routines.h"
#include "station/save_points.h"
#include "station/station_sql.h"
#include "station/station_texts.h"

#include <QDebug>
#include <QStringList>

namespace cf {

namespace {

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

QString chaveEtiqueta(const PendingCarcass &p) { return LabelKey(Badge(p.badge), p.sequence).text(); }

QString detalheEnvio(int labels, const QString &ports)
{
    return QStringLiteral("%1 %2 · %3")
        .arg(labels)
        .arg(labels == 1 ? QStringLiteral("etiqueta") : QStringLiteral("etiquetas"), ports);
}

// The printer or the server failed, not the carcass: the carcasses after it would fail the same way.
bool falhaDaImpressora(const Error &e)
{
    return dynamic_cast<const PortError *>(&e) || dynamic_cast<const LabelPortError *>(&e) ||
           dynamic_cast<const DbError *>(&e);
}

// At most this many lines of a summary; the rest is in the station's events.
constexpr int kLinhasResumo = 4;

QString resumo(const QStringList &linhas)
{
    if (linhas.size() <= kLinhasResumo) return linhas.join(u'\r');
    return (linhas.mid(0, kLinhasResumo - 1) << kMaisNoDiario.arg(linhas.size() - kLinhasResumo + 1)).join(u'\r');
}

} // namespace

void ClassificacaoFinal::AbreDiario()
{
    m_ledger.setJournal(nullptr);
    ++m_aberturasDiario;
    // Read once per showing: the journal adds no statement to a carcass's save.
    try {
        m_usuarioSessao = GetUsuario(m_db);
        m_empresaDiario = GetEmpresa(m_db).toInt();
    } catch (const Error &) {
        m_usuarioSessao.clear();
    }
    m_ledger.setSession(m_empresaDiario, m_usuarioSessao);
    m_ledger.setSlaughterDate(dataAbate());
    m_especies.clear();
    try {
        Query q(m_db, station_sql::Q_Especies);
        q.open();
        for (q.first(); !q.eof(); q.next()) m_especies.insert(q.field(0).asInteger(), q.field(1).asString());
    } catch (const Error &) {
        // Species names only decorate the panel.
    }
    // One station per workstation: a second process would print the same owed labels.
    QString caminho;
    try {
        caminho = StationJournal::pathFor(GetNomeEstacao());
    } catch (const Error &) {}
    if (!caminho.isEmpty()) {
        try {
            StationJournal::lockWorkstation(caminho);
        } catch (const Error &e) {
            m_recusada = true;
            throw Error(e.message());
        }
    }
    try {
        auto journal = std::make_unique<StationJournal>(StationJournal::pathFor(GetNomeEstacao()));
        journal->setWorkstation(GetNomeEstacao());
        m_ledger.setJournal(std::move(journal));
    } catch (const Error &e) {
        // The station works without its journal; the alarm stands all the showing.
        m_falhaDiario.clear();
        falhaNoDiario(e.message());
    }
    if (journal()) {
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

int ClassificacaoFinal::etiquetasPendentes() const { return m_ledger.owedCount(); }

std::vector<JournalEvent> ClassificacaoFinal::eventosRecentes(int n) const
{
    if (!journal()) return {};
    try {
        return journal()->recent(n);
    } catch (const Error &e) {
        qWarning() << e.message();
        return {};
    }
}

void ClassificacaoFinal::registraEvento(const char *kind, const QString &badge, const QVariant &sequence,
                                        const QString &detail, const QString &user, const QString &side,
                                        const QString &lot)
{
    m_ledger.record({kind, badge, sequence, detail, user, side, lot});
    m_view.showJournal();
}

void ClassificacaoFinal::registraEventoDe(const char *kind, const PendingCarcass &p, const QString &detail,
                                          const QString &user)
{
    m_ledger.record({kind, p.badge, p.sequence, detail, user, p.side, p.lot, p.slaughterDate, p.company});
    m_view.showJournal();
}

void ClassificacaoFinal::registraRecusa(const QString &badge, const QString &mensagem)
{
    const QVariant seq = registro(QStringLiteral("SEQUENCIA_ABATE"));
    registraEvento(journal_kind::Refused, badge, seq.isNull() ? QVariant() : QVariant(qint64(seq.toDouble())),
                   mensagem);
}

QString ClassificacaoFinal::crachaRegistro() const { return trimBadge(registro(QStringLiteral("CRACHA")).toString()); }

void ClassificacaoFinal::registraManual(const QString &badge)
{
    const QString usuario =
        solicita_senha_class_final == 1 && !m_usuarioManual.isEmpty() ? m_usuarioManual : m_usuarioSessao;
    registraEvento(journal_kind::ManualEntry, badge, QVariant(), QStringLiteral("digitado"), usuario);
}

void ClassificacaoFinal::capturaGravacao()
{
    LastCarcass c;
    // The record's own badge: the field may have been emptied since it was read.
    c.badge = crachaRegistro();
    c.side = Badge(c.badge).side();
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
                                                              const QString &banda, const QDate &dia, qint64 pendente,
                                                              int pular, Envio *parcial)
{
    TImprimeEtqClass &etq = impressao();
    Envio e;
    QStringList portas;
    for (const TLayoutEtq &cfg : etq.Config) {
        const bool imprime = porta.isEmpty() ? !cfg.Porta.isEmpty() : porta == cfg.Porta;
        if (imprime && !cfg.Pecas.isEmpty() && !portas.contains(cfg.Porta)) portas << cfg.Porta;
    }
    e.ports = portas.join(QStringLiteral(" + "));
    CountingSink gauge(m_view.labelGauge());
    // A carcass of another slaughter date (pending since then) prints with its own date.
    const QDate antes = etq.DataAbate;
    if (dia.isValid()) etq.DataAbate = dia;
    struct Restaura {
        TImprimeEtqClass &etq;
        QDate data;
        Envio *parcial;
        const Envio &envio;
        const CountingSink &gauge;
        ~Restaura()
        {
            etq.DataAbate = data;
            etq.EtiquetasPular = 0;
            etq.EtiquetaEnviada = nullptr;
            if (parcial) {
                *parcial = envio;
                parcial->labels = gauge.count();
            }
        }
    } restaura{etq, antes, parcial, e, gauge};
    if (pendente && journal()) {
        // Each label sent is recorded, so that a resume sends only the rest.
        etq.EtiquetasPular = pular;
        etq.EtiquetaEnviada = [this, pendente](int enviadas) {
            m_ledger.labelsSent(pendente, enviadas);
            if (savePointHook()) savePoint(QByteArray("after-label-" + QByteArray::number(enviadas)).constData());
        };
    }
    etq.imprimirEtiquetas(&gauge, m_view.labelCaption(), cracha, ultima, 0, porta, banda);
    e.labels = gauge.count();
    return e;
}

PendingCarcass ClassificacaoFinal::entradaDoDiario(const LastCarcass &c, const QString &motivo) const
{
    PendingCarcass p;
    p.company = m_empresaDiario;
    p.slaughterDate = dataAbate();
    p.badge = c.badge;
    p.side = c.side;
    p.sequence = c.sequence;
    p.lot = c.lot;
    p.idRegistro = m_idGravando;
    p.idPesagem = c.weighing;
    p.reason = motivo;
    p.layout = parametro(QStringLiteral("LAYOUT_ETIQUETA_CLASSIFICACAO")).value();
    p.copies = int(parametro(QStringLiteral("QUANTIDADE_ETIQUETAS")).asInteger());
    p.bootId = currentBootId();
    return p;
}

void ClassificacaoFinal::EscreveIntencao()
{
    // While the journal's alarm stands nothing is held there (the operator is told to reprint).
    m_intencao = diarioIndisponivel() ? 0 : m_ledger.addIntent(entradaDoDiario(m_gravando, QStringLiteral("gravando")));
}

void ClassificacaoFinal::fechaIntencao(qint64 id) { m_ledger.close(id); }

ClassificacaoFinal::Desfecho ClassificacaoFinal::ResolveIntencao(qint64 id, bool informa)
{
    if (!journal()) return Desfecho::Desconhecido;
    std::optional<PendingCarcass> intencao;
    try {
        for (const PendingCarcass &p : journal()->intents())
            if (p.id == id) intencao = p;
    } catch (const Error &e) {
        qWarning() << e.message();
        return Desfecho::Desconhecido;
    }
    if (!intencao) return Desfecho::NaoClassificada;
    return ResolveIntencao(*intencao, informa);
}

ClassificacaoFinal::Desfecho ClassificacaoFinal::ResolveIntencao(const PendingCarcass &p, bool informa)
{
    bool classificada = false;
    try {
        Query q(m_db, station_sql::Q_DesfechoGravacao);
        q.setFloat(QStringLiteral("ID_REGISTRO_ABATE"), p.idRegistro.toDouble());
        q.open();
        // Classified by this save: by another (a later read of the badge, another station) it
        // paired another weighing.
        classificada = !q.isEmpty() && q.field(QStringLiteral("CLASSIFICADO")).asInteger() == 1 &&
                       !q.field(QStringLiteral("DATA_CLASSIFICACAO")).isNull() &&
                       (p.idPesagem.isNull() ||
                        qint64(q.field(QStringLiteral("ID_CARCACA_PESAGEM")).asFloat()) == p.idPesagem.toLongLong());
    } catch (const Error &e) {
        logError(QStringLiteral("Save outcome still unknown"), e.message(), p.badge);
        return Desfecho::Desconhecido;
    }
    if (classificada) {
        m_ledger.markOwed(p.id, false);
        if (informa)
            registraEventoDe(journal_kind::LabelFailed, p,
                             QStringLiteral("gravação confirmada depois da queda da conexão"));
        return Desfecho::Classificada;
    }
    m_ledger.close(p.id);
    registraEventoDe(journal_kind::SaveNotConfirmed, p,
                     QStringLiteral("carcaça não classificada; crachá liberado para nova leitura"));
    return Desfecho::NaoClassificada;
}

void ClassificacaoFinal::ResolvePendencias(const QString &como, bool retomaInterrompidas)
{
    if (!journal()) return;
    if (!retomaInterrompidas && !m_intencoesAbertas) return;
    if (m_imprimindoPendentes) return;
    m_imprimindoPendentes = true;
    struct Fim {
        bool &flag;
        ~Fim() { flag = false; }
    } fim{m_imprimindoPendentes};
    QStringList avisos;
    // The summary is a notice when everything came out right, a warning for a possibly repeated label,
    // an error when a save did not happen or labels are still owed.
    MessageKind tipo = MessageKind::Notice;
    QSet<qint64> confirmadas;
    // Confirmed at a start after the machine itself stopped: the commit that said the labels were going
    // out was not synced and may be lost, so a label may already have printed.
    QSet<qint64> talvezEnviadas;
    const QString boot = currentBootId();
    bool abertas = false;
    try {
        for (const PendingCarcass &p : journal()->intents()) {
            switch (ResolveIntencao(p)) {
            case Desfecho::Classificada:
                confirmadas.insert(p.id);
                if (retomaInterrompidas && (boot.isEmpty() || p.bootId != boot)) talvezEnviadas.insert(p.id);
                avisos << (retomaInterrompidas ? kGravacaoConfirmadaInicio : kGravacaoConfirmada).arg(p.badge);
                break;
            case Desfecho::NaoClassificada:
                avisos << (retomaInterrompidas ? kGravacaoNaoConfirmadaInicio : kGravacaoNaoConfirmada).arg(p.badge);
                tipo = MessageKind::Error;
                break;
            case Desfecho::Desconhecido: abertas = true; break;
            }
            if (abertas) break; // the server does not answer: the rest waits too
        }
        m_intencoesAbertas = abertas;
        std::vector<PendingCarcass> imprimir;
        for (PendingCarcass p : journal()->pending()) {
            if (talvezEnviadas.contains(p.id)) p.possibleRepeat = true;
            if (confirmadas.contains(p.id) || (retomaInterrompidas && p.sending)) imprimir.push_back(p);
        }
        if (!imprimir.empty()) {
            m_motivoLayout.clear();
            bool layout = true;
            try {
                ValidaLayoutEtiqueta();
            } catch (const SilentAbort &) {
                layout = false;
                tipo = MessageKind::Error;
                for (const PendingCarcass &p : imprimir) m_ledger.hold(p.id, m_motivoLayout);
            }
            for (const PendingCarcass &p : imprimir) {
                if (!layout) break;
                QString motivo;
                const QString chave = chaveEtiqueta(p);
                const ResultadoPendente r = ImprimePendente(p, como, &motivo);
                if (r == ResultadoPendente::Impressa) {
                    avisos << kEtiquetasImpressasCracha.arg(
                        chave, m_ultimaRepetida ? QStringLiteral(" (") + kEtiquetaRepetida + u')' : QString());
                    if (m_ultimaRepetida && tipo == MessageKind::Notice) tipo = MessageKind::Warning;
                } else {
                    avisos << kEtiquetasPendentesCracha.arg(chave, motivo);
                    tipo = MessageKind::Error;
                }
                if (r == ResultadoPendente::FalhaImpressora) break;
            }
        }
    } catch (const Error &e) {
        qWarning() << e.message();
    }
    atualizaDiario();
    if (!avisos.isEmpty()) m_dialogs.message(tipo, resumo(avisos));
}

void ClassificacaoFinal::ResolveIntencoes() { ResolvePendencias(QStringLiteral("Conexão restabelecida"), false); }

void ClassificacaoFinal::concluiEtiquetas(qint64 pendente, const Envio &envio)
{
    if (pendente) {
        savePoint("before-leave");
        m_ledger.close(pendente);
    }
    savePoint("after");
    m_ultima.labelsOk = true;
    m_ultima.labels = envio.labels;
    m_ultima.ports = envio.ports;
    m_ultima.labelsAt = QDateTime::currentDateTime();
    registraEvento(journal_kind::Classified, m_ultima.badge, m_ultima.sequence, detalheEnvio(envio.labels, envio.ports),
                   QString(), m_ultima.side, m_ultima.lot);
    atualizaDiario();
}

void ClassificacaoFinal::ImprimeEtiquetasGravacao()
{
    // The carcass is saved: it shows in the panel and owes its labels until they were sent.
    m_ultima = m_gravando;
    m_ultima.valid = true;
    m_ultima.at = QDateTime::currentDateTime();
    m_ultima.labelsOk = false;
    m_ultima.possibleRepeat = false;
    qint64 pendente = std::exchange(m_intencao, 0);
    // A journal that cannot be written (or no longer lies where it was opened) holds nothing owed.
    if (journal() && !diarioIndisponivel()) {
        if (pendente)
            m_ledger.markOwed(pendente, true);
        else
            pendente = m_ledger.addOwed(entradaDoDiario(m_ultima, QStringLiteral("enviando")));
    } else if (pendente) {
        // The alarm rose after the intent: it is closed, so that nothing claims these labels are kept.
        m_ledger.close(pendente);
        pendente = 0;
    }
    savePoint("after-owed");
    // Owed only while the journal holds the carcass; otherwise the operator reprints now.
    auto guardadas = [&] { return pendente && !diarioIndisponivel(); };
    auto falhou = [&](const QString &motivo) {
        m_ultima.reason = oneLine(motivo);
        m_ultima.labelsAt = QDateTime::currentDateTime();
        if (pendente) m_ledger.hold(pendente, m_ultima.reason);
        registraEvento(journal_kind::LabelFailed, m_ultima.badge, m_ultima.sequence, motivo, QString(), m_ultima.side,
                       m_ultima.lot);
        atualizaDiario();
    };
    Envio envio;
    try {
        m_motivoLayout.clear();
        ValidaLayoutEtiqueta();
        const quint64 perdas = m_db.connectionLosses();
        try {
            imprimeContando(vCracha, false, QString(), vBanda, dataAbate(), pendente, 0, &envio);
        } catch (const DbError &e) {
            // The connection dropped after the COMMIT and is back: the labels go now, the rest of the set.
            if (m_db.connectionLosses() == perdas || !m_db.isOpen()) throw;
            logError(QStringLiteral("Labels after a lost connection"), e.message(), m_ultima.badge);
            const int antes = envio.labels;
            imprimeContando(vCracha, false, QString(), vBanda, dataAbate(), pendente, antes, &envio);
            envio.labels += antes;
        }
        if (envio.labels == 0) throw Error(kNenhumaEtiqueta.arg(vCracha));
    } catch (const SilentAbort &) {
        falhou(m_motivoLayout.isEmpty() ? QStringLiteral("Etiquetas não enviadas") : m_motivoLayout);
        throw;
    } catch (const Error &e) {
        if (envio.labels > 0 && vImpressaoEtq && vImpressaoEtq->EtiquetasConcluidas) {
            // Every label went out; what failed after them (a usage stamp, a port's close, the server
            // going) owes none and is no label failure: the error log has it, the screen shows the save.
            concluiEtiquetas(pendente, envio);
            if (conexaoPerdida(e)) perdeuConexao(e.message());
            return;
        }
        if (dynamic_cast<const DbError *>(&e)) {
            // The server's own words go to the error log; the operator reads ours.
            const bool semServidor = conexaoPerdida(e);
            logError(semServidor ? QStringLiteral("Labels without the server")
                                 : QStringLiteral("Label statement refused"),
                     e.message(), m_ultima.badge);
            const QString texto = semServidor ? kSemServidorEtiquetas : kErroBancoEtiquetas;
            falhou(texto);
            throw Error(texto + (guardadas() ? kPendentesAviso : kReimprimaAgora));
        }
        falhou(e.message());
        throw Error(e.message() + (guardadas() ? kPendentesAviso : kReimprimaAgora));
    } catch (...) {
        falhou(QStringLiteral("Falha desconhecida na impressão"));
        throw;
    }
    concluiEtiquetas(pendente, envio);
}

void ClassificacaoFinal::pendenteImpresso(const PendingCarcass &p, const QString &como, const Envio &envio)
{
    // A label may repeat only when the set was taken up again after a stop and a label went out now.
    const bool repetida = (p.sending || p.possibleRepeat) && envio.labels > 0;
    savePoint("before-leave");
    m_ledger.close(p.id);
    savePoint("after");
    QString detalhe = como + QStringLiteral(" · ") + detalheEnvio(envio.labels, envio.ports);
    if (p.labelsSent > 0) detalhe += QStringLiteral(" · %1 já enviadas antes").arg(p.labelsSent);
    if (repetida) detalhe += QStringLiteral(" · ") + kEtiquetaRepetida;
    registraEventoDe(journal_kind::LabelsPrintedLater, p, detalhe);
    m_ultimaRepetida = repetida;
    if (m_ultima.valid && m_ultima.badge == p.badge && m_ultima.sequence == p.sequence) {
        m_ultima.labelsOk = true;
        m_ultima.labels = envio.labels + p.labelsSent;
        m_ultima.ports = envio.ports;
        m_ultima.reason.clear();
        m_ultima.possibleRepeat = repetida;
        m_ultima.labelsAt = QDateTime::currentDateTime();
    } else if (repetida) {
        // Resumed after the station stopped: the panel shows this carcass and the possible repeat.
        m_ultima = LastCarcass{};
        m_ultima.valid = true;
        m_ultima.badge = p.badge;
        m_ultima.side = p.side;
        m_ultima.sequence = p.sequence;
        m_ultima.lot = p.lot;
        m_ultima.at = p.savedAt;
        m_ultima.labelsOk = true;
        m_ultima.labels = envio.labels + p.labelsSent;
        m_ultima.ports = envio.ports;
        m_ultima.possibleRepeat = true;
        m_ultima.labelsAt = QDateTime::currentDateTime();
        vCracha = chaveEtiqueta(p);
        vBanda = p.side;
    }
}

void ClassificacaoFinal::limpaPendente(const QString &cracha, const QString &como, const Envio &envio)
{
    if (!journal() || envio.labels == 0) return;
    // Only a reprint that sent the whole set (every part, every copy) settles a debt.
    if (!vImpressaoEtq || !vImpressaoEtq->ConjuntoCompleto) return;
    const LabelKey alvo = LabelKey::parse(cracha);
    for (PendingCarcass p : m_ledger.owed()) {
        if (!LabelKey(Badge(p.badge), p.sequence).names(alvo.text())) continue;
        if (p.company && p.company != m_empresaDiario) continue;
        if (p.copies > vImpressaoEtq->CopiasImpressas) continue;
        p.sending = p.possibleRepeat = false; // a whole set was printed again
        p.labelsSent = 0;
        pendenteImpresso(p, como, envio);
    }
    atualizaDiario();
}

ClassificacaoFinal::ResultadoPendente ClassificacaoFinal::ImprimePendente(const PendingCarcass &p, const QString &como,
                                                                          QString *motivo)
{
    const QString chave = chaveEtiqueta(p);
    auto retida = [&](const QString &texto) {
        if (motivo) *motivo = oneLine(texto);
        m_ledger.hold(p.id, texto);
        registraEventoDe(journal_kind::LabelFailed, p, como + QStringLiteral(" · ") + texto);
    };
    // Another company's carcass prints with that company's layout and data only: held until the station
    // is opened for it, never printed as the session's.
    if (p.company && m_empresaDiario && p.company != m_empresaDiario) {
        retida(kOutraEmpresa.arg(p.company));
        return ResultadoPendente::FalhaPropria;
    }
    TImprimeEtqClass &etq = impressao();
    // The layout and copies it was saved under.
    struct Restaura {
        TImprimeEtqClass &etq;
        int layout, copias;
        ~Restaura()
        {
            etq.IDLayout = layout;
            etq.QtdeEtiqueta = copias;
        }
    } restaura{etq, etq.IDLayout, etq.QtdeEtiqueta};
    if (!p.layout.isNull()) etq.IDLayout = int(p.layout.toLongLong());
    if (p.copies > 0) etq.QtdeEtiqueta = p.copies;
    Envio envio;
    try {
        m_ledger.beginSending(p.id, p.sending || p.possibleRepeat);
        imprimeContando(chave, false, QString(), p.side, p.slaughterDate, p.id, p.labelsSent, &envio);
        if (envio.labels == 0 && p.labelsSent == 0) throw Error(kNenhumaEtiqueta.arg(chave));
    } catch (const SilentAbort &) {
        throw;
    } catch (const Error &e) {
        if (vImpressaoEtq && vImpressaoEtq->EtiquetasConcluidas && envio.labels + p.labelsSent > 0) {
            logError(QStringLiteral("After the labels"), e.message(), p.badge);
            pendenteImpresso(p, como, envio);
            return ResultadoPendente::Impressa;
        }
        const bool servidor = dynamic_cast<const DbError *>(&e) != nullptr;
        const bool semServidor = servidor && conexaoPerdida(e);
        if (servidor)
            logError(semServidor ? QStringLiteral("Pending labels without the server")
                                 : QStringLiteral("Pending labels: statement refused"),
                     e.message(), p.badge);
        retida(!servidor ? e.message() : semServidor ? kSemServidorEtiquetas : kErroBancoEtiquetas);
        return falhaDaImpressora(e) ? ResultadoPendente::FalhaImpressora : ResultadoPendente::FalhaPropria;
    }
    pendenteImpresso(p, como, envio);
    return ResultadoPendente::Impressa;
}

bool ClassificacaoFinal::carcacaAindaClassificada(const PendingCarcass &p)
{
    if (p.idRegistro.isNull()) return true;
    Query q(m_db, station_sql::Q_DesfechoGravacao);
    q.setFloat(QStringLiteral("ID_REGISTRO_ABATE"), p.idRegistro.toDouble());
    q.open();
    return !q.isEmpty() && q.field(QStringLiteral("CLASSIFICADO")).asInteger() == 1 &&
           !q.field(QStringLiteral("DATA_CLASSIFICACAO")).isNull();
}

void ClassificacaoFinal::OfereceDescarte(const PendingCarcass &p)
{
    const QString chave = chaveEtiqueta(p);
    const int resposta = m_dialogs.question(kDescartarPendentes.arg(chave));
    if (resposta != RespostaSim) return;
    const std::optional<QString> usuario = m_dialogs.login(m_db);
    if (!usuario) return;
    if (!PermiteDigitacaoManual(*usuario)) {
        m_dialogs.message(MessageKind::Error, kSemPermissaoDescarte, kTimer2Ms);
        return;
    }
    m_ledger.close(p.id);
    registraEventoDe(journal_kind::PendingDiscarded, p,
                     QStringLiteral("descartada: a carcaça não está mais classificada · ") + p.reason, *usuario);
}

void ClassificacaoFinal::ImprimePendentes(const QString &como)
{
    if (!journal() || m_imprimindoPendentes) return;
    if (m_intencoesAbertas || m_ledger.intentCount() > 0) {
        m_intencoesAbertas = true;
        ResolvePendencias(como, false);
    }
    m_imprimindoPendentes = true;
    struct Fim {
        bool &flag;
        ~Fim() { flag = false; }
    } fim{m_imprimindoPendentes};
    const std::vector<PendingCarcass> pendentes = m_ledger.owed();
    if (pendentes.empty()) return;
    m_motivoLayout.clear();
    try {
        ValidaLayoutEtiqueta();
    } catch (const SilentAbort &) {
        for (const PendingCarcass &p : pendentes) m_ledger.hold(p.id, m_motivoLayout);
        atualizaDiario();
        throw;
    }
    QStringList falhas;
    for (const PendingCarcass &p : pendentes) {
        QString motivo;
        const ResultadoPendente r = ImprimePendente(p, como, &motivo);
        atualizaDiario();
        if (r == ResultadoPendente::Impressa) continue;
        if (r == ResultadoPendente::FalhaImpressora) {
            // The printer is down: the rest waits in order, this one says why.
            throw Error(motivo + kPendentesTotal.arg(m_ledger.owedCount()));
        }
        // This carcass alone: it keeps its reason and the others go on.
        falhas << QStringLiteral("%1: %2").arg(chaveEtiqueta(p), motivo);
        if (p.company && m_empresaDiario && p.company != m_empresaDiario) continue;
        bool classificada = true;
        try {
            classificada = carcacaAindaClassificada(p);
        } catch (const Error &e) {
            qWarning() << e.message();
        }
        if (!classificada) OfereceDescarte(p);
        atualizaDiario();
    }
    if (!falhas.isEmpty()) throw Error(resumo(falhas) + kPendentesTotal.arg(m_ledger.owedCount()));
}

} // namespace cf
