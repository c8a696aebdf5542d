// The station logic: the carcass record and its save.
#include "station/station_logic.h"

#include "db/dialect.h"
#include "devices/reader_port.h"
#include "dialogs/operator_dialogs.h"
#include "shell/clock_check.h"
#include "shell/error_log.h"
#include "shell/server_routines.h"
#include "shell/stage_trace.h"
#include "station/save_points.h"
#include "station/station_sql.h"
#include "station/station_texts.h"

#include <QStringList>

namespace cf {

namespace {

// How many times a save takes the next weighing after another station claimed the chosen one.
constexpr int kTentativasPesagem = 5;

} // namespace

SavePointHook &savePointHook()
{
    static SavePointHook hook = nullptr;
    return hook;
}

// ---------------------------------------------------------------- record and save

bool ClassificacaoFinal::CarregaRegistro(const QString &cracha)
{
    CF_STAGE(Lookup);
    cds_Registro.close();
    cds_Registro.setCommandText(station_sql::Q_Registro);
    cds_Registro.setParamString(QStringLiteral("CRACHA"), cracha);
    cds_Registro.setParamDate(QStringLiteral("DATA_ABATE"), dataAbate());
    cds_Registro.setParamFloat(QStringLiteral("CODIGO_EMPRESA"), empresaFloat());
    cds_Registro.open();
    m_view.showRecord();
    if (cds_Registro.isEmpty()) {
        // An Enter on an empty field refuses no badge: the message only.
        if (!cracha.isEmpty()) registraRecusa(cracha, kCrachaInexistente);
        m_dialogs.message(MessageKind::Error, mensagemCrachaInexistente(cracha));
        m_view.focusBadge();
        return false;
    }
    return true;
}

QString ClassificacaoFinal::mensagemCrachaInexistente(const QString &cracha) const
{
    // A badge made for another slaughter date than the screen's: the operator is told how to change it.
    const QDate dia = Badge(cracha).date();
    if (!dia.isValid() || dia == dataAbate()) return kCrachaInexistente;
    const QString formato = QStringLiteral("dd/MM/yyyy");
    return kCrachaInexistente + kOutraDataAbate.arg(dia.toString(formato), dataAbate().toString(formato));
}

void ClassificacaoFinal::FechaRegistro()
{
    cds_Registro.close();
    m_view.showRecord();
}

void ClassificacaoFinal::AceitaCracha(const QString &cracha)
{
    ResolveIntencoes();
    if (!CarregaRegistro(cracha)) return;
    if (ValidaSequencia(registro(QStringLiteral("SEQUENCIA_ABATE")).toDouble())) {
        cds_Registro.edit();
        if (m_view.autoPrintChecked()) B_GravaClick();
    } else {
        FechaRegistro();
        limpaCracha();
    }
}

double ClassificacaoFinal::UltimaSequenciaImpressa()
{
    Query q(m_db, station_sql::Q_UltimaSeq);
    q.setDate(QStringLiteral("DATA_ABATE"), dataAbate());
    q.setFloat(QStringLiteral("CODIGO_EMPRESA"), vTipoSequenciaAbate == QLatin1String("E") ? empresaFloat() : 0.0);
    q.open();
    const double m = q.field(QStringLiteral("SEQUENCIA_ABATE")).asFloat();
    q.close();
    return m;
}

bool ClassificacaoFinal::ValidaSequencia(double sequencia)
{
    CF_STAGE(Sequence);
    const double m = UltimaSequenciaImpressa();
    const QString continuar = QStringLiteral("\rDeseja realmente continuar?");
    QString pergunta;
    if (sequencia < m)
        pergunta = QStringLiteral("Existe a sequência ") + formatGeneral(m) +
                   QStringLiteral(" posterior já impressa.") + continuar;
    else if (sequencia == m)
        pergunta =
            QStringLiteral("A sequência ") + formatGeneral(sequencia) + QStringLiteral(" já foi impressa.") + continuar;
    else if (sequencia > m + 1)
        pergunta = QStringLiteral("Existe sequência anterior a ") + formatGeneral(sequencia) +
                   QStringLiteral(" não impressa.") + continuar;
    else
        return true;
    // Yes changes the pairing order: say what the carcass takes.
    const QString lote = registro(QStringLiteral("NUMERO_LOTE")).toString();
    if (!lote.isEmpty())
        pergunta.insert(pergunta.size() - continuar.size(),
                        QStringLiteral("\rSim: a carcaça recebe a pesagem livre mais antiga do lote ") + lote + u'.');
    const int resposta = m_dialogs.question(pergunta);
    registraEvento(resposta == RespostaNao ? journal_kind::AnsweredNo : journal_kind::SequenceAccepted,
                   crachaRegistro(), QVariant(qint64(sequencia)), pergunta, QString(), QString(),
                   registro(QStringLiteral("NUMERO_LOTE")).toString());
    m_view.focusBadge();
    return resposta != RespostaNao;
}

void ClassificacaoFinal::B_GravaClick()
{
    encerraCodigo();
    ResolveIntencoes();
    if (!registroEmEdicao()) {
        const QString campo = trimBadge(m_view.badgeText());
        // A badge saved straight from the field is in hand like any other.
        if (!m_ledger.inHand() && !campo.isEmpty()) m_ledger.takeDirect(CarcassLedger::Origin::Typed, campo);
        if (!CarregaRegistro(campo)) throw SilentAbort();
        cds_Registro.edit();
    }
    // The badge of the record being saved, whatever the field shows by now (a mode switch empties it).
    const Badge badge(registro(QStringLiteral("CRACHA")).toString());
    const QString &cracha = badge.code();
    const LabelKey chave(badge, registro(QStringLiteral("SEQUENCIA_ABATE")));
    m_avisoGravacao.clear();
    GravaRegistro();
    m_ledger.saved();
    // Classified: from now on the last label is this carcass's.
    vCracha = chave.text();
    vBanda = badge.side();
    // Saved: the screen is ready for the next carcass even when its labels fail (they can be
    // printed again with "Última Etiqueta"). The classified list is brought up to date only once
    // the labels were sent (or failed): nothing that can fail stands between the COMMIT and them.
    const QVariant id = m_idGravando;
    auto proximaCarcaca = [this, id, cracha] {
        if (!id.isNull()) {
            try {
                AcrescentaClassificada(id.toDouble());
            } catch (const DbError &e) {
                // The list only shows the day; the server's words go to the error log and the next
                // save reads the list again.
                logError(QStringLiteral("Classified list"), e.message(), cracha);
            }
        }
        if (m_view.manualChecked() && solicita_senha_class_final == 1) {
            m_view.setManualChecked(false);
            CheckBoxManualClick();
        }
        limpaCracha();
        m_view.focusBadge();
        // Saved, but its labels are still owed.
        if (!m_avisoGravacao.isEmpty())
            m_dialogs.message(MessageKind::Warning, std::exchange(m_avisoGravacao, QString()));
    };
    try {
        ImprimeEtiquetasGravacao();
    } catch (...) {
        guarded(proximaCarcaca);
        throw;
    }
    proximaCarcaca();
}

// Whether the carcass is still unclassified, inside the save's transaction: on a server the lot's
// save lock and the carcass row lock are taken here, before the weighing is chosen.
bool ClassificacaoFinal::RegistroAindaLivre()
{
    CF_STAGE(SaveLock);
    const QString lock = m_db.dialect().saveLock();
    if (!lock.isEmpty()) {
        Query l(m_db, lock);
        l.setFloat(QStringLiteral("ID_LOTE_ABATE"), registro(QStringLiteral("ID_LOTE_ABATE")).toDouble());
        l.open();
    }
    Query q(m_db, station_sql::Q_RegistroLivre(m_db.dialect().rowLock()));
    q.setFloat(QStringLiteral("ID_REGISTRO_ABATE"), registro(QStringLiteral("ID_REGISTRO_ABATE")).toDouble());
    q.open();
    return !q.isEmpty();
}

// The carcass update and its occurrence rows are one transaction; the write lock is taken before
// the weighing is chosen, and a weighing claimed meanwhile by another station is skipped. A save
// that fails leaves the record as it was read, in edit, ready for another try. A carcass that
// another station classified since it was read is not saved again: the operator is told as for
// a badge already read, and the record and the occurrences noted for it are dropped.
void ClassificacaoFinal::GravaRegistro()
{
    CF_STAGE(Save);
    enum class Fim { Gravado, OutraPesagem, JaClassificado };
    auto reabre = [this] {
        try {
            if (cds_Registro.isEditing()) cds_Registro.cancel();
            cds_Registro.close();
            cds_Registro.open();
            if (!cds_Registro.isEmpty()) cds_Registro.edit();
        } catch (...) {
            cds_Registro.close();
        }
    };
    const QString crachaSalvo = crachaRegistro();
    // A save that failed: the record back in edit as read; without a weighing the operator is told.
    auto desfaz = [&] {
        reabre();
        if (m_semPesagem) {
            // Still in hand for F9 once a weighing exists; refused for this if another badge takes its place.
            m_ledger.setHandReason(kSemPesagem);
            m_dialogs.message(MessageKind::Error, kSemPesagem);
            m_view.focusBadge();
        }
    };
    Fim fim = Fim::Gravado;
    m_intencao = 0;
    for (int tentativa = 1;; ++tentativa) {
        m_semPesagem = false;
        fim = Fim::Gravado;
        bool commitIncerto = false;
        try {
            savePoint("before-begin");
            Transaction tx(m_db);
            if (!RegistroAindaLivre()) {
                fim = Fim::JaClassificado;
                break; // rolls back: nothing was written
            }
            cds_Registro.post();
            try {
                cds_Registro.applyUpdates(station_sql::Q_RegistroTabela);
            } catch (const DbError &e) {
                Query q(m_db, station_sql::Q_PesagemOcupada);
                q.setFloat(QStringLiteral("ID_CARCACA_PESAGEM"),
                           registro(QStringLiteral("ID_CARCACA_PESAGEM")).toDouble());
                q.setFloat(QStringLiteral("ID_REGISTRO_ABATE"),
                           registro(QStringLiteral("ID_REGISTRO_ABATE")).toDouble());
                q.open();
                if (q.field(QStringLiteral("QTDE")).asInteger() > 0 && tentativa < kTentativasPesagem)
                    fim = Fim::OutraPesagem;
                else
                    throw;
            }
            if (fim == Fim::Gravado) {
                if (m_painelOcorrencias) GravaOcorrencias(registro(QStringLiteral("ID_REGISTRO_ABATE")).toDouble());
                savePoint("before-intent");
                EscreveIntencao();
                savePoint("before-commit");
                const quint64 perdas = m_db.connectionLosses();
                try {
                    tx.commit();
                } catch (const Error &) {
                    // A COMMIT that met a lost connection may have been carried out by the server.
                    commitIncerto = m_db.connectionLosses() != perdas;
                    throw;
                }
                savePoint("after-commit");
            }
        } catch (const Error &e) {
            const qint64 intencao = std::exchange(m_intencao, 0);
            if (intencao && commitIncerto) {
                // The outcome is not known: the carcass's row says it (when the server answers).
                logError(QStringLiteral("Save outcome unknown"), e.message(), crachaSalvo);
                switch (ResolveIntencao(intencao, false)) {
                case Desfecho::Classificada:
                    m_intencao = intencao;
                    m_avisoGravacao = kGravacaoConfirmada.arg(crachaSalvo);
                    break;
                case Desfecho::NaoClassificada: reabre(); throw Error(kGravacaoNaoConfirmada.arg(crachaSalvo));
                case Desfecho::Desconhecido:
                    m_intencoesAbertas = true; // settled before the next badge, at F7 or at the next start
                    m_ledger.uncertain();
                    if (cds_Registro.isEditing()) cds_Registro.cancel();
                    FechaRegistro();
                    throw Error(kGravacaoIncerta.arg(crachaSalvo));
                }
                break; // saved after all: its labels are owed
            }
            if (intencao) fechaIntencao(intencao); // the COMMIT failed: nothing was stored
            desfaz();
            throw;
        } catch (...) {
            if (const qint64 intencao = std::exchange(m_intencao, 0)) fechaIntencao(intencao);
            desfaz();
            throw;
        }
        if (fim == Fim::Gravado) break;
        reabre();
    }
    if (fim == Fim::JaClassificado) {
        if (cds_Registro.isEditing()) cds_Registro.cancel();
        FechaRegistro();
        if (m_painelOcorrencias) {
            m_cdsOcorrencias.close();
            m_cdsOcorrencias.createDataSet();
            m_view.showOccurrences();
        }
        registraRecusa(crachaSalvo, kCrachaInexistente);
        m_dialogs.message(MessageKind::Error, mensagemCrachaInexistente(crachaSalvo));
        m_view.focusBadge();
        throw SilentAbort();
    }
    // Committed: the listed occurrences belonged to this carcass; the record is closed.
    if (m_painelOcorrencias) {
        m_cdsOcorrencias.close();
        m_cdsOcorrencias.createDataSet();
        m_view.showOccurrences();
    }
    FechaRegistro();
}

void ClassificacaoFinal::cds_RegistroBeforePost()
{
    CF_STAGE(Weighing);
    RecordSet &r = cds_Registro;
    Query q(m_db, station_sql::Q_Pesagem);
    q.setFloat(QStringLiteral("ID_LOTE_ABATE"), r.value(QStringLiteral("ID_LOTE_ABATE")).toDouble());
    q.setString(QStringLiteral("NOME_COMPUTADOR"), GetNomeEstacao());
    q.setFloat(QStringLiteral("CODIGO_EMPRESA"), empresaFloat());
    q.open();
    q.first();
    if (q.isEmpty()) {
        m_semPesagem = true;
        throw SilentAbort();
    }
    r.setInteger(QStringLiteral("IMPRIMIU"), 1);
    r.setString(QStringLiteral("ULTIMO_PONTO_ATUALIZADO"), QStringLiteral("FIN"));
    const bool mantemEspecie = parametro(QStringLiteral("INFORMA_GENERO_PRIMEIRO_PONTO")).asInteger() == 1 &&
                               r.field(QStringLiteral("ID_ESPECIE")).asFloat() > 0;
    if (!mantemEspecie) r.setFloat(QStringLiteral("ID_ESPECIE"), q.field(QStringLiteral("ID_ESPECIE_GADO")).asFloat());
    r.setFloat(QStringLiteral("ID_TIPIFICACAO"), q.field(QStringLiteral("ID_TIPIFICACAO_GADO")).asFloat());
    r.setValue(QStringLiteral("ID_TIPIFICACAO_CARCACA"), q.field(QStringLiteral("ID_TIPIFICACAO_CARCACA")).value());
    r.setFloat(QStringLiteral("ID_QUALIDADE"), q.field(QStringLiteral("ID_QUALIDADE_CARCACA")).asFloat());
    r.setValue(QStringLiteral("ID_ENDERECO_ALMOXARIFADO"), q.field(QStringLiteral("ID_ENDERECO_ALMOXARIFADO")).value());
    r.setFloat(QStringLiteral("ID_CARCACA_PESAGEM"), q.field(QStringLiteral("ID_CARCACA_PESAGEM")).asFloat());
    r.setInteger(QStringLiteral("CLASSIFICADO"), 1);
    capturaGravacao();
}

} // namespace cf
