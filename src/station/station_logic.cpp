// The station logic: construction, state, start-up and the slaughter date.
#include "station/station_logic.h"

#include "db/dialect.h"
#include "devices/reader_port.h"
#include "dialogs/operator_dialogs.h"
#include "shell/clock_check.h"
#include "shell/error_log.h"
#include "shell/server_routines.h"
#include "shell/stage_trace.h"
#include "station/station_sql.h"
#include "station/station_texts.h"

#include <QStringList>

#include <algorithm>

namespace cf {

ClassificacaoFinal::ClassificacaoFinal(Database &db, OperatorDialogs &dialogs, StationView &view, QObject *parent)
    : QObject(parent), m_db(db), m_dialogs(dialogs), m_view(view), cdsParametroBalanca(db), m_classificadas(db),
      m_cdsOcorrencias(), cds_Registro(db), m_port(this), m_packet(this), m_reconexao(&m_port, this)
{
    // Carcass record: found by its key only; the joined lot columns are neither written nor required.
    cds_Registro.setUpdateMode(UpdateMode::KeyOnly);
    cds_Registro.afterOpen = [](RecordSet &rs) {
        rs.setFlagKey({QStringLiteral("ID_REGISTRO_ABATE")});
        rs.setFlagField({QStringLiteral("ID_LOTE_ABATE"), QStringLiteral("NUMERO_LOTE"), QStringLiteral("SEQUENCIA"),
                         QStringLiteral("SEQUENCIA_ABATE"), QStringLiteral("DATA_ABATE"), QStringLiteral("CRACHA")},
                        {});
    };
    cds_Registro.beforePost = [this](RecordSet &) { cds_RegistroBeforePost(); };

    // Station row: found by its key and the unchanged second port; a change is sent at once.
    cdsParametroBalanca.setUpdateMode(UpdateMode::WhereAll);
    cdsParametroBalanca.afterOpen = [](RecordSet &rs) {
        rs.setProviderFlags(QStringLiteral("ID_PARAMETRO_BALANCA"), pfInKey | pfInUpdate | pfInWhere);
        rs.setProviderFlags(QStringLiteral("PORTA_IMPRESSORA_1"), pfInUpdate);
        rs.setProviderFlags(QStringLiteral("QTDE_IMPRESSORAS_ESTACAO"), pfInUpdate);
    };
    cdsParametroBalanca.afterPost = [](RecordSet &rs) { rs.applyUpdates(station_sql::qryParametroBalancaTabela); };

    m_cdsOcorrencias.addField(QStringLiteral("ID_OCORRENCIA_QUALIDADE"), FieldKind::Float);
    m_cdsOcorrencias.addField(QStringLiteral("BANDA"), FieldKind::Text, 2);
    m_cdsOcorrencias.addField(QStringLiteral("CODIGO"), FieldKind::Text);
    m_cdsOcorrencias.createDataSet();

    // Reader: packets end at CR LF whatever the station row says; the lamp follows the port.
    connect(&m_port, &ComPort::beforeOpen, this, [this] { m_packet.setStopString(QStringLiteral("\r\n")); });
    connect(&m_port, &ComPort::afterOpen, this, [this] {
        m_port.clearBuffer(true, true);
        m_view.setReaderLamp(true, kLeitorAtivado);
        emit readerConnectionChanged(true);
    });
    connect(&m_port, &ComPort::afterClose, this, [this] {
        m_view.setReaderLamp(false, kLeitorDesativado);
        emit readerConnectionChanged(false);
    });
    // Unplugged: the lamp and the badge field say so and the port is reopened when the reader is back.
    connect(&m_reconexao, &PortReconnect::lost, this, [this](const QString &why) {
        m_view.setReaderLamp(false, why.isEmpty() ? kLeitorDesconectado
                                                  : kLeitorDesconectado + QStringLiteral(" (") + why + u')');
        m_view.setReaderLost(kLeitorDesconectado);
    });
    connect(&m_reconexao, &PortReconnect::restored, this, [this] { m_view.setReaderLost(QString()); });
    connect(&m_packet, &DataPacket::packet, this,
            [this](const QString &text) { guarded([&] { DataPacketLeitorPacket(text); }); });
    // Noise past the packet's limit is dropped by the splitter; the drop is told, never silent.
    connect(&m_packet, &DataPacket::overflow, this, [this](qsizetype bytes, const QString &excerpt) {
        const QString detalhe =
            QStringLiteral("%1 bytes sem fim de leitura descartados (\"%2\")").arg(bytes).arg(excerpt);
        logError(QStringLiteral("Leitor de crachá"), detalhe, QString());
        registraEvento(journal_kind::ReaderOverflow, QString(), QVariant(), detalhe);
    });
    m_filaTimer.setSingleShot(true);
    connect(&m_filaTimer, &QTimer::timeout, this, &ClassificacaoFinal::ProcessaFila);
    // A lost host connection is retried; the journal's file is checked while the screen is open.
    m_reconexaoServidor.setInterval(kReconexaoServidorMs);
    connect(&m_reconexaoServidor, &QTimer::timeout, this, [this] {
        if (m_profundidade == 0 && !m_view.dialogOpen()) TentaReconectar();
    });
    // A badge that met another station's lock is tried again after a pause (the screen answers meanwhile).
    m_esperaBloqueio.setSingleShot(true);
    m_esperaBloqueio.setInterval(kEsperaBloqueioMs);
    connect(&m_esperaBloqueio, &QTimer::timeout, this, [this] {
        m_loteBloqueado.clear();
        mostraEstado();
        agendaFila(0);
    });
    m_ledger.setFaultHandler([this](const QString &motivo, bool avisaJa) { falhaNoDiario(motivo, avisaJa); });
    m_verificacaoDiario.setInterval(kVerificaDiarioMs);
    connect(&m_verificacaoDiario, &QTimer::timeout, this, [this] {
        if (m_profundidade == 0 && !m_view.dialogOpen()) VerificaDiario(true);
    });
    m_timerUsb.setInterval(kTimerLeitorUsbMs);
    connect(&m_timerUsb, &QTimer::timeout, this, [this] { guarded([&] { TimerLeitorUSBTimer(); }); });
}

ClassificacaoFinal::~ClassificacaoFinal()
{
    disconnect(&m_port, nullptr, this, nullptr);
    if (m_port.connected()) m_port.close();
}

void ClassificacaoFinal::guarded(const std::function<void()> &fn)
{
    struct Profundidade {
        ClassificacaoFinal *self;
        explicit Profundidade(ClassificacaoFinal *s) : self(s) { ++self->m_profundidade; }
        ~Profundidade()
        {
            // The outermost handler is done: input that waited for it goes next.
            if (--self->m_profundidade == 0 && !self->m_ledger.queue().empty()) self->agendaFila(0);
        }
    } profundidade(this);
    // What the badge in hand ends with when the handler fails and nobody recorded why.
    QString falha;
    bool bloqueou = false;
    try {
        fn();
    } catch (const SilentAbort &) {
    } catch (const LockBusyError &e) {
        // Another station holds the lot: the badge waits at the front, the screen says so.
        aguardaBloqueio(e.detail());
        bloqueou = true;
    } catch (const Error &e) {
        // The host database cannot be reached: no driver text for the operator, the badge waits.
        if (!conexaoPerdida(e) || perdeuConexao(e.message())) {
            falha = textoDoErro(e);
            m_dialogs.showException(falha);
        }
    } catch (const std::exception &e) {
        logError(QStringLiteral("Internal failure"), QString::fromUtf8(e.what()), crachaParaLog());
        falha = kFalhaInterna;
        m_dialogs.showException(falha);
    }
    if (m_profundidade == 1) {
        if (!bloqueou && m_ledger.inHand()) restauraEsperaBloqueio();
        fimDoTratamento(falha);
    }
}

QString ClassificacaoFinal::textoDoErro(const Error &e)
{
    if (!dynamic_cast<const DbError *>(&e)) return e.message();
    if (conexaoPerdida(e)) return kConexaoCaiu; // the error log has it (perdeuConexao)
    logError(QStringLiteral("Statement refused"), e.message(), crachaParaLog());
    return kErroBanco;
}

QString ClassificacaoFinal::crachaParaLog() const
{
    if (m_ledger.inHand()) return m_ledger.inHand()->text;
    return crachaAtual();
}

double ClassificacaoFinal::empresaFloat() { return GetEmpresa(m_db).toDouble(); }

Field ClassificacaoFinal::parametro(const QString &column) const
{
    if (!m_parametros || m_parametros->isEmpty()) return {};
    return m_parametros->field(column);
}

QVariant ClassificacaoFinal::registro(const QString &column) const
{
    if (!cds_Registro.isActive() || cds_Registro.isEmpty()) return {};
    return cds_Registro.value(column);
}

QString ClassificacaoFinal::crachaAtual() const
{
    const QVariant registrado = registro(QStringLiteral("CRACHA"));
    if (!registrado.isNull()) return registrado.toString();
    const QString campo = trimBadge(m_view.badgeText());
    return campo == kSemPortaSerial ? QString() : campo;
}

void ClassificacaoFinal::setDataAbate(const QDateTime &dt)
{
    m_dataAbate = dt;
    m_ledger.setSlaughterDate(dt.date());
    m_view.setSlaughterDate(dt.date());
    m_view.setSlaughterDateDiffers(m_diaServidor.isValid() && dt.date() != m_diaServidor);
}

void ClassificacaoFinal::setPortaImpressora(int which, const QString &port)
{
    (which == 1 ? m_estacao.porta1 : m_estacao.porta2) = port;
}

// ---------------------------------------------------------------- start-up

void ClassificacaoFinal::Inicializa()
{
    // A connection that died since its last statement (the server restarted) is reopened by the
    // statement that finds it dead: the start-up then runs again on the new one.
    try {
        IniciaTela();
    } catch (const ConnectionError &) {
        if (!m_db.isOpen()) throw;
        IniciaTela();
    }
}

void ClassificacaoFinal::IniciaTela()
{
    const QDateTime servidor = GetDataServidor(m_db);
    m_diaServidor = servidor.date();
    setDataAbate(servidor);
    AbreDiario();
    RestauraUltimaCarcaca();
    // Badges read and never handled before this start come back first, in their order.
    retomaFilaDoDiario();
    m_verificacaoDiario.start();
    const QVariant tipo = GetConfiguracao(m_db, QStringLiteral("TIPO_SEQUENCIA_ABATE"));
    vTipoSequenciaAbate = tipo.isNull() ? QString() : tipo.toString();
    AbreParametros();
    AbreEstacao();
    // Without a carcass of this station's own on the date, the last one the host classified that day.
    if (!m_ultima.valid) UltimoCrachaClassificado();
    LeitorUsb = false;
    TParametrizacaoPeriferico p;
    CarregarParametrizacaoPeriferico(m_db, GetEmpresa(m_db).toInt(), GetNomeEstacao(), p);
    parametroPeriferico = p;
    if (parametroPeriferico.TerminalSemPortaSerial == 0) {
        m_view.setPortButtonEnabled(true);
        AbreLeitorSerial();
    } else {
        m_view.setPortButtonEnabled(false);
    }
    ConfiguraLeitor();
    AtualizaClassificadas();
    ConfiguraPainelOcorrencias();
    vImpressaoEtq = std::make_unique<TImprimeEtqClass>(m_db);
    ConfiguraImpressao();
    // What a stopped station left: saves not settled, labels being sent.
    m_intencoesAbertas = true;
    ResolvePendencias(QStringLiteral("Retomada"), true);
}

void ClassificacaoFinal::Finaliza()
{
    // The carcass waiting for F9 is left by the operator (recorded); badges never taken stay in the
    // journal and come back at the next showing.
    if (aguardaGravacao()) DescartaCarcaca(QStringLiteral("tela fechada"));
    // A badge whose save failed leaves with its refusal (its reason); a carcass saved owes its labels.
    if (m_ledger.inHand() && m_ledger.hand() == CarcassLedger::Hand::Taken) {
        if (registroEmEdicao()) cds_Registro.cancel();
        m_ledger.endHand();
    }
    m_ledger.forgetQueue();
    m_servidorIndisponivel = false;
    m_loteBloqueado.clear();
    m_esperaBloqueio.stop();
    m_reconexaoServidor.stop();
    m_verificacaoDiario.stop();
    m_filaTimer.stop();
    vImpressaoEtq.reset();
    m_timerUsb.stop();
    ParaReconexaoLeitor();
    FecharPorta(&m_port);
}

void ClassificacaoFinal::ParaReconexaoLeitor()
{
    m_reconexao.stop();
    m_view.setReaderLost(QString());
    if (!m_port.connected()) m_view.setReaderLamp(false, kLeitorDesativado);
}

void ClassificacaoFinal::RestauraUltimaCarcaca()
{
    // After a restart the panel shows the last carcass this station saved on the date, as its
    // journal tells it.
    if (m_ultima.valid || !journal()) return;
    try {
        const std::vector<JournalEvent> recentes = journal()->recent(200);
        const auto salva = std::find_if(recentes.begin(), recentes.end(), [&](const JournalEvent &e) {
            return e.slaughterDate == dataAbate() && !e.sequence.isNull() &&
                   (e.kind == QLatin1String(journal_kind::Classified) ||
                    e.kind == QLatin1String(journal_kind::LabelFailed));
        });
        if (salva == recentes.end()) return;
        LastCarcass c;
        c.valid = true;
        c.badge = salva->badge;
        c.side = salva->side;
        c.lot = salva->lot;
        c.sequence = salva->sequence;
        c.at = salva->at;
        // Its labels: the newest word on them (sent, failed, printed later).
        for (const JournalEvent &e : recentes) {
            if (e.badge != c.badge || e.sequence != c.sequence) continue;
            const bool enviadas = e.kind == QLatin1String(journal_kind::Classified) ||
                                  e.kind == QLatin1String(journal_kind::LabelsPrintedLater);
            if (!enviadas && e.kind != QLatin1String(journal_kind::LabelFailed)) continue;
            c.labelsOk = enviadas;
            c.labelsAt = e.at;
            // "N etiquetas · PORTS", after "how · " for labels printed later.
            const QStringList partes = e.detail.split(QStringLiteral(" · "));
            if (enviadas && partes.size() >= 2) {
                c.labels = partes.at(partes.size() - 2).section(u' ', 0, 0).toInt();
                c.ports = partes.last();
            } else if (!enviadas) {
                c.reason = e.detail;
            }
            break;
        }
        m_ultima = c;
        // "Última Etiqueta" prints this carcass, the one the panel shows, with its own side.
        vCracha = LabelKey(Badge(c.badge), c.sequence).text();
        vBanda = c.side;
        m_view.showLastCarcass(m_ultima);
    } catch (const Error &) {
        // The panel only informs.
    }
}

void ClassificacaoFinal::AbreParametros()
{
    m_parametros = std::make_unique<Query>(m_db, station_sql::Q_Parametros);
    m_parametros->setString(QStringLiteral("EMPRESA"), GetEmpresa(m_db).toString());
    m_parametros->open();
    const Field f = parametro(QStringLiteral("SOLICITA_SENHA_CLASS_FINAL"));
    solicita_senha_class_final = f.isNull() ? 1 : int(f.asInteger());
}

void ClassificacaoFinal::AbreEstacao()
{
    auto leLinha = [this] {
        m_estacao = {};
        if (!cdsParametroBalanca.isActive() || cdsParametroBalanca.isEmpty()) return;
        m_estacao.open = true;
        m_estacao.id = cdsParametroBalanca.value(QStringLiteral("ID_PARAMETRO_BALANCA"));
        m_estacao.qtde = cdsParametroBalanca.value(QStringLiteral("QTDE_IMPRESSORAS_ESTACAO"));
        m_estacao.porta1 = cdsParametroBalanca.value(QStringLiteral("PORTA_IMPRESSORA_1"));
        m_estacao.porta2 = cdsParametroBalanca.value(QStringLiteral("PORTA_IMPRESSORA_2"));
    };
    try {
        struct Finally {
            ClassificacaoFinal *self;
            std::function<void()> leLinha;
            ~Finally()
            {
                leLinha();
                self->m_view.showStationRow();
            }
        } finally{this, leLinha};
        cdsParametroBalanca.close();
        cdsParametroBalanca.setCommandText(station_sql::qryParametroBalanca);
        cdsParametroBalanca.setParamString(QStringLiteral("ESTACAO"), GetNomeEstacao().toUpper());
        cdsParametroBalanca.setParamFloat(QStringLiteral("CODIGO_EMPRESA"), empresaFloat());
        cdsParametroBalanca.open();
        m_view.setPrinterCaption(QStringLiteral("Impressora"));
        if (cdsParametroBalanca.isEmpty()) throw TEstacaoNaoEncontrada(kEstacaoNaoCadastrada);
        if (cdsParametroBalanca.field(QStringLiteral("PORTA_IMPRESSORA_1")).isNull()) {
            const QString porta = m_dialogs.choosePort(kSelecionePorta);
            cdsParametroBalanca.edit();
            cdsParametroBalanca.setString(QStringLiteral("PORTA_IMPRESSORA_1"), porta);
            if (cdsParametroBalanca.field(QStringLiteral("QTDE_IMPRESSORAS_ESTACAO")).isNull())
                cdsParametroBalanca.setInteger(QStringLiteral("QTDE_IMPRESSORAS_ESTACAO"), 1);
            try {
                cdsParametroBalanca.post();
            } catch (...) {
                // The change never reached the database: the screen goes on from the row as read.
                if (cdsParametroBalanca.isEditing()) cdsParametroBalanca.cancel();
                cdsParametroBalanca.cancelUpdates();
                throw;
            }
        }
    } catch (const TEstacaoNaoEncontrada &e) {
        m_dialogs.message(MessageKind::Error, e.message());
    }
}

void ClassificacaoFinal::UltimoCrachaClassificado()
{
    const bool porEmpresa = vTipoSequenciaAbate == QLatin1String("E");
    Query q(m_db, station_sql::Q_UltimoCracha(porEmpresa));
    q.setDate(QStringLiteral("DATA_ABATE"), dataAbate());
    if (porEmpresa) q.setFloat(QStringLiteral("CODIGO_EMPRESA"), empresaFloat());
    q.open();
    if (q.isEmpty()) return;
    vCracha = q.field(QStringLiteral("ULTIMO_CRACHA")).asString();
    // The side goes with the badge: "Última Etiqueta" prints that side only, as after a save.
    vBanda = Badge(vCracha).side();
}

void ClassificacaoFinal::AtualizaClassificadas()
{
    m_classificadas.close();
    m_classificadas.setCommandText(station_sql::Q_CarcacasClassificadas);
    m_classificadas.setParamDate(QStringLiteral("data_abate"), dataAbate());
    m_classificadas.setParamFloat(QStringLiteral("codigo_empresa"), empresaFloat());
    m_classificadas.open();
    m_classificadasData = dataAbate();
    m_classificadasEmpresa = empresaFloat();
    m_classificadasDesde = QDateTime();
    m_view.showClassified();
}

namespace {
// A save's stamp is written a moment before it commits (other stations on the same lot wait for the
// commit under the lot's lock): rows stamped this long before this station's last save are read again
// and skipped when shown.
constexpr int kMargemClassificadasSegundos = 3;
} // namespace

bool ClassificacaoFinal::InsereClassificada(const Query &q)
{
    // The list is newest sequence first; a sequence it already shows is skipped.
    const double sequencia = q.field(QStringLiteral("SEQUENCIA_ABATE")).asFloat();
    const int coluna = m_classificadas.fieldIndex(QStringLiteral("SEQUENCIA_ABATE"));
    int lo = 0;
    int hi = m_classificadas.recordCount();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (m_classificadas.fieldAt(mid, coluna).asFloat() > sequencia)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < m_classificadas.recordCount() && m_classificadas.fieldAt(lo, coluna).asFloat() == sequencia) return false;
    m_classificadas.insertFetched(lo, q);
    return true;
}

void ClassificacaoFinal::AcrescentaClassificada(double idRegistro)
{
    CF_STAGE(ClassifiedList);
    const double empresa = empresaFloat();
    if (!m_classificadas.isActive() || m_classificadasData != dataAbate() || m_classificadasEmpresa != empresa) {
        AtualizaClassificadas();
        return;
    }
    // Rows classified since the last read: this save's and other stations'.
    Query q(m_db, station_sql::Q_CarcacasClassificadasDesde);
    q.setDate(QStringLiteral("data_abate"), dataAbate());
    q.setFloat(QStringLiteral("codigo_empresa"), empresa);
    q.setDateTime(QStringLiteral("desde"),
                  m_classificadasDesde.isValid() ? m_classificadasDesde : QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
    q.open();
    bool salvaLida = false;
    bool mudou = false;
    for (; !q.eof(); q.next()) {
        if (q.field(QStringLiteral("ID_REGISTRO_ABATE")).asFloat() == idRegistro) {
            salvaLida = true;
            // The server's stamp of this save moves the moment on.
            const QDateTime carimbo = q.field(QStringLiteral("DATA_CLASSIFICACAO")).asDateTime();
            if (carimbo.isValid()) m_classificadasDesde = carimbo.addSecs(-kMargemClassificadasSegundos);
        }
        mudou = InsereClassificada(q) || mudou;
    }
    if (!salvaLida) {
        // Not a row of this list (another company's lot), or stamped before the moment read (the
        // server's clock set back): read by its key; in the second case the next save reads the
        // whole day's rows again.
        Query r(m_db, station_sql::Q_CarcacaClassificada);
        r.setFloat(QStringLiteral("id_registro_abate"), idRegistro);
        r.setDate(QStringLiteral("data_abate"), dataAbate());
        r.setFloat(QStringLiteral("codigo_empresa"), empresa);
        r.open();
        if (!r.isEmpty()) {
            m_classificadasDesde = QDateTime();
            mudou = InsereClassificada(r) || mudou;
        }
    }
    if (!mudou) return;
    m_classificadas.first();
    m_view.showClassified();
}

void ClassificacaoFinal::AlteraDataAbate()
{
    // A carcass in hand was read for the date on screen: saved under another date its labels would
    // find nothing (and stay owed for good). It is saved, or another badge read, first.
    if (cds_Registro.isActive() && !cds_Registro.isEmpty()) {
        m_dialogs.warning(kCaptionAviso,
                          QStringLiteral("A carcaça do crachá %1 está em mãos.\rGrave-a ou leia outro crachá antes de "
                                         "mudar a data do abate.")
                              .arg(trimBadge(registro(QStringLiteral("CRACHA")).toString())));
        m_view.focusBadge();
        return;
    }
    const std::optional<QString> resposta =
        m_dialogs.input(QStringLiteral("Alteração Data Abate"), QStringLiteral("Data Abate:"), QString());
    const QString texto = resposta ? resposta->trimmed() : QString();
    if (texto.isEmpty()) return;
    const QDate data = parseShortDate(texto);
    if (data.isValid())
        setDataAbate(data.startOfDay());
    else
        setDataAbate(GetDataServidor(m_db));
    ConfiguraImpressao();
    // The list shows the date's carcasses at once, with their side and labels marks.
    AtualizaClassificadas();
    m_view.showJournal();
}

} // namespace cf
