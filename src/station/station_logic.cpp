#include "station/station_logic.h"

#include "db/dialect.h"
#include "devices/reader_port.h"
#include "dialogs/operator_dialogs.h"
#include "shell/clock_check.h"
#include "shell/server_routines.h"
#include "station/station_sql.h"

#include <QStringList>

namespace cf {

namespace {

const QString kCrachaInexistente = QStringLiteral("Crachá inexistente ou Já foi Lido ! ");
const QString kSemPesagem = QStringLiteral("Não existe pesagem para relacionar o crachá! ");
const QString kEstacaoNaoCadastrada = QStringLiteral("Estação de trabalho não cadastrada.");
const QString kSelecionePorta = QStringLiteral("Selecione a porta da Impressora                 ");
const QString kSemPortaSerial = QStringLiteral("Terminal sem porta Serial. Permitido apenas Leitura Manual.");
const QString kCaptionErro = QStringLiteral("Erro");
const QString kCaptionAviso = QStringLiteral("Aviso");
const QString kLeitorAtivado = QStringLiteral("Leitor Ativado");
const QString kLeitorDesativado = QStringLiteral("Leitor Desativado");
const QString kLeitorDesconectado = QStringLiteral("Leitor desconectado. Reconectando...");
const QString kNenhumaEtiqueta = QStringLiteral("Nenhuma etiqueta foi impressa para o crachá %1! Verifique o layout e a impressora.");
const QString kSemCarcacaClassificada = QStringLiteral("Nenhuma carcaça classificada em %1 para imprimir a última etiqueta! ");

// While a handler runs or a dialog is open, waiting input is looked at again after this time.
constexpr int kEsperaFilaMs = 50;

// How many times a save takes the next weighing after another station claimed the chosen one.
constexpr int kTentativasPesagem = 5;

// Part codes of the printer flags: hindquarter, plate, forequarter.
QString pecas(const Field &traseiro, const Field &pontaAgulha, const Field &dianteiro)
{
    QStringList p;
    if (traseiro.asFloat() > 0) p << QStringLiteral("1");
    if (pontaAgulha.asFloat() > 0) p << QStringLiteral("2");
    if (dianteiro.asFloat() > 0) p << QStringLiteral("3");
    return p.join(u',');
}

} // namespace

QString trimBadge(const QString &text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && text[from].unicode() <= 0x20) ++from;
    while (to > from && text[to - 1].unicode() <= 0x20) --to;
    return text.mid(from, to - from);
}

ClassificacaoFinal::ClassificacaoFinal(Database &db, OperatorDialogs &dialogs, StationView &view, QObject *parent)
    : QObject(parent), m_db(db), m_dialogs(dialogs), m_view(view), cdsParametroBalanca(db), m_classificadas(db),
      m_cdsOcorrencias(), cds_Registro(db), m_port(this), m_packet(this),
      m_reconexao(&m_port, this)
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
    cdsParametroBalanca.afterPost = [](RecordSet &rs) { rs.applyUpdates(station_sql::tabelaParametroBalanca); };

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
        m_view.setReaderLamp(false, why.isEmpty() ? kLeitorDesconectado : kLeitorDesconectado + QStringLiteral(" (") + why + u')');
        m_view.setReaderLost(kLeitorDesconectado);
    });
    connect(&m_reconexao, &PortReconnect::restored, this, [this] { m_view.setReaderLost(QString()); });
    connect(&m_packet, &DataPacket::packet, this, [this](const QString &text) { guarded([&] { DataPacketLeitorPacket(text); }); });
    m_filaTimer.setSingleShot(true);
    connect(&m_filaTimer, &QTimer::timeout, this, &ClassificacaoFinal::ProcessaFila);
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
            if (--self->m_profundidade == 0 && !self->m_fila.empty()) self->agendaFila(0);
        }
    } profundidade(this);
    try {
        fn();
    } catch (const SilentAbort &) {
    } catch (const Error &e) {
        m_dialogs.showException(e.message());
    } catch (const std::exception &e) {
        m_dialogs.showException(QString::fromUtf8(e.what()));
    }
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
    const QDateTime servidor = GetDataServidor(m_db);
    m_diaServidor = servidor.date();
    setDataAbate(servidor);
    AbreDiario();
    const QVariant tipo = GetConfiguracao(m_db, QStringLiteral("TIPO_SEQUENCIA_ABATE"));
    vTipoSequenciaAbate = tipo.isNull() ? QString() : tipo.toString();
    AbreParametros();
    AbreEstacao();
    UltimoCrachaClassificado();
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
}

void ClassificacaoFinal::Finaliza()
{
    m_fila.clear();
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
        m_dialogs.message(e.message());
    } catch (const SilentAbort &) {
        throw;
    } catch (const Error &e) {
        throw Error(e.message());
    }
}

void ClassificacaoFinal::UltimoCrachaClassificado()
{
    const bool porEmpresa = vTipoSequenciaAbate == QLatin1String("E");
    Query q(m_db, station_sql::ultimoCracha(porEmpresa));
    q.setDate(QStringLiteral("DATA_ABATE"), dataAbate());
    if (porEmpresa) q.setFloat(QStringLiteral("CODIGO_EMPRESA"), empresaFloat());
    q.open();
    if (!q.isEmpty()) vCracha = q.field(QStringLiteral("ULTIMO_CRACHA")).asString();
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
    m_view.showClassified();
}

void ClassificacaoFinal::AcrescentaClassificada(double idRegistro)
{
    const double empresa = empresaFloat();
    if (!m_classificadas.isActive() || m_classificadasData != dataAbate() || m_classificadasEmpresa != empresa) {
        AtualizaClassificadas();
        return;
    }
    Query q(m_db, station_sql::Q_CarcacaClassificada);
    q.setFloat(QStringLiteral("id_registro_abate"), idRegistro);
    q.setDate(QStringLiteral("data_abate"), dataAbate());
    q.setFloat(QStringLiteral("codigo_empresa"), empresa);
    q.open();
    if (q.isEmpty()) return; // not a row of this list (another company's lot)
    // Newest sequence first, as the list is read.
    const double sequencia = q.field(QStringLiteral("SEQUENCIA_ABATE")).asFloat();
    const int coluna = m_classificadas.fieldIndex(QStringLiteral("SEQUENCIA_ABATE"));
    int pos = 0;
    while (pos < m_classificadas.recordCount() && m_classificadas.fieldAt(pos, coluna).asFloat() >= sequencia) ++pos;
    m_classificadas.insertFetched(pos, q);
    m_classificadas.first();
    m_view.showClassified();
}

// ---------------------------------------------------------------- badge capture

void ClassificacaoFinal::ConfiguraLeitor()
{
    // The field starts over: no clearing window of an earlier code stays behind.
    m_timerUsb.stop();
    m_codigoEncerrado = false;
    m_view.setManualEnabled(true);
    LeitorUsb = false;
    m_view.setPortButtonEnabled(false);
    BadgeFieldLook look;
    look.height = 0;
    const bool manual = m_view.manualChecked();
    if (parametroPeriferico.TerminalSemPortaSerial == 1 && !manual) {
        look.fontSize = 20;
        look.redFont = true;
        look.height = 62;
        look.text = kSemPortaSerial;
    } else if (manual) {
        look.buttonFace = false;
    } else if (parametroPeriferico.TipoLeitor == QLatin1String("S")) {
        look.readOnly = true;
        look.focus = true;
        m_view.setPortButtonEnabled(true);
    } else {
        look.focus = true;
        LeitorUsb = true;
    }
    m_view.applyBadgeLook(look);
}

void ClassificacaoFinal::AbreLeitorSerial()
{
    if (parametroPeriferico.TipoLeitor == QLatin1String("S"))
        ConfigurarPortaLeitor(&m_port, &m_packet, parametroPeriferico, m_dialogs);
    ConfiguraLeitor();
}

void ClassificacaoFinal::DataPacketLeitorPacket(const QString &text)
{
    const QString t = trimBadge(text);
    if (t.isEmpty()) return;
    m_fila.push_back({EntradaPendente::Origem::Leitor, t});
    agendaFila(0);
}

void ClassificacaoFinal::EnfileiraTeclado(const QString &text)
{
    const QString t = trimBadge(text);
    if (t.isEmpty()) return;
    m_fila.push_back({EntradaPendente::Origem::Teclado, t});
    agendaFila(0);
}

void ClassificacaoFinal::agendaFila(int ms)
{
    if (m_filaTimer.isActive() && m_filaTimer.remainingTime() <= ms) return;
    m_filaTimer.start(ms);
}

void ClassificacaoFinal::ProcessaFila()
{
    while (!m_fila.empty()) {
        const EntradaPendente e = m_fila.front();
        if (e.origem == EntradaPendente::Origem::Leitor && m_view.offerBadgeToDialog(e.texto)) {
            m_fila.pop_front();
            continue;
        }
        if (m_profundidade > 0 || m_view.dialogOpen()) {
            agendaFila(kEsperaFilaMs);
            return;
        }
        m_fila.pop_front();
        guarded([&] { processaEntrada(e); });
    }
}

void ClassificacaoFinal::processaEntrada(const EntradaPendente &e)
{
    if (e.origem == EntradaPendente::Origem::Teclado && (e.texto.startsWith(u'X') || e.texto.startsWith(u'x'))) {
        m_view.runCommand(e.texto.toUpper());
        return;
    }
    // A badge is always taken: the field gets the focus back wherever the operator left it.
    m_view.focusBadge();
    m_view.setBadgeText(e.texto);
    emit crachaTomado(e.texto, e.origem == EntradaPendente::Origem::Leitor);
    if (e.origem == EntradaPendente::Origem::Leitor) AceitaCracha(e.texto);
    else EditCrachaEnter();
}

bool ClassificacaoFinal::PermiteDigitacaoManual(const QString &usuario)
{
    Query q(m_db, station_sql::Q_Funcionario);
    q.setString(QStringLiteral("USUARIO"), usuario);
    q.open();
    return q.field(QStringLiteral("PERMITE_DIGIT_MANUAL_CRACHA")).asInteger() == 1;
}

QString ClassificacaoFinal::mensagemSemPermissao() const
{
    return QStringLiteral("\rUsuário sem permissão para digitação manual de Crachá! \r"
                          "Verifique as permissões no cadastro de funcionário!");
}

void ClassificacaoFinal::CheckBoxManualClick()
{
    if (!m_view.manualEnabled()) return;
    if (m_view.manualChecked() && solicita_senha_class_final == 1) {
        const std::optional<QString> usuario = m_dialogs.login(m_db);
        if (usuario) {
            if (PermiteDigitacaoManual(*usuario)) {
                m_usuarioManual = *usuario;
                ConfiguraLeitor();
            } else {
                try {
                    m_dialogs.message(mensagemSemPermissao(), kTimer2Ms);
                } catch (...) {
                }
                m_view.setManualChecked(false);
            }
        } else {
            m_view.setManualChecked(false);
        }
    } else {
        ConfiguraLeitor();
    }
    m_view.focusBadge();
}

bool ClassificacaoFinal::EnterAceitaCracha() const
{
    return parametroPeriferico.TerminalSemPortaSerial == 0 || m_view.manualChecked();
}

void ClassificacaoFinal::EditCrachaEnter()
{
    encerraCodigo();
    if (EnterAceitaCracha()) {
        const QString cracha = trimBadge(m_view.badgeText());
        if (m_view.manualChecked() && !cracha.isEmpty()) registraManual(cracha);
        AceitaCracha(cracha);
    }
    m_view.focusBadge();
}

void ClassificacaoFinal::EditCrachaKeyPress()
{
    if (m_view.manualChecked() || m_timerUsb.isActive()) return;
    // First key of a new code: what the last handled code left in the field (a refused badge) goes.
    if (m_codigoEncerrado && parametroPeriferico.TipoLeitor != QLatin1String("S")) m_view.setBadgeText(QString());
    m_codigoEncerrado = false;
    m_timerUsb.start();
}

void ClassificacaoFinal::encerraCodigo()
{
    // Left running, the window of this code would wipe the next code while it is typed, or this
    // one while a question about it is open.
    m_timerUsb.stop();
    m_codigoEncerrado = true;
}

void ClassificacaoFinal::limpaCracha()
{
    m_timerUsb.stop();
    m_codigoEncerrado = false;
    m_view.setBadgeText(QString());
}

void ClassificacaoFinal::TimerLeitorUSBTimer()
{
    if (!m_view.manualChecked() && parametroPeriferico.TipoLeitor != QLatin1String("S")) {
        m_view.setBadgeText(QString());
        m_timerUsb.stop();
    }
}

// ---------------------------------------------------------------- record and save

bool ClassificacaoFinal::CarregaRegistro(const QString &cracha)
{
    cds_Registro.close();
    cds_Registro.setCommandText(station_sql::Q_Registro);
    cds_Registro.setParamString(QStringLiteral("CRACHA"), cracha);
    cds_Registro.setParamDate(QStringLiteral("DATA_ABATE"), dataAbate());
    cds_Registro.setParamFloat(QStringLiteral("CODIGO_EMPRESA"), empresaFloat());
    cds_Registro.open();
    m_view.showRecord();
    if (cds_Registro.isEmpty()) {
        registraRecusa(cracha, kCrachaInexistente);
        m_dialogs.message(kCrachaInexistente);
        m_view.focusBadge();
        return false;
    }
    return true;
}

void ClassificacaoFinal::FechaRegistro()
{
    cds_Registro.close();
    m_view.showRecord();
}

void ClassificacaoFinal::AceitaCracha(const QString &cracha)
{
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
    const double m = UltimaSequenciaImpressa();
    const QString continuar = QStringLiteral("\rDeseja realmente continuar?");
    QString pergunta;
    if (sequencia < m)
        pergunta = QStringLiteral("Existe a sequência ") + formatGeneral(m) + QStringLiteral(" posterior já impressa.") + continuar;
    else if (sequencia == m)
        pergunta = QStringLiteral("A sequência ") + formatGeneral(sequencia) + QStringLiteral(" já foi impressa.") + continuar;
    else if (sequencia > m + 1)
        pergunta = QStringLiteral("Existe sequência anterior a ") + formatGeneral(sequencia) + QStringLiteral(" não impressa.") + continuar;
    else
        return true;
    // Yes changes the pairing order: say what the carcass takes.
    const QString lote = registro(QStringLiteral("NUMERO_LOTE")).toString();
    if (!lote.isEmpty())
        pergunta.insert(pergunta.size() - continuar.size(),
                        QStringLiteral("\rSim: a carcaça recebe a pesagem livre mais antiga do lote ") + lote + u'.');
    const int resposta = m_dialogs.question(pergunta);
    registraEvento(resposta == RespostaNao ? journal_kind::AnsweredNo : journal_kind::SequenceAccepted, trimBadge(m_view.badgeText()),
                   QVariant(qint64(sequencia)), pergunta, QString(), QString(), registro(QStringLiteral("NUMERO_LOTE")).toString());
    m_view.focusBadge();
    return resposta != RespostaNao;
}

void ClassificacaoFinal::B_GravaClick()
{
    encerraCodigo();
    if (!registroEmEdicao()) {
        if (!CarregaRegistro(trimBadge(m_view.badgeText()))) throw SilentAbort();
        cds_Registro.edit();
    }
    // The badge of the record being saved, whatever the field shows by now (a mode switch empties it).
    const QString cracha = trimBadge(registro(QStringLiteral("CRACHA")).toString());
    const QString chave = cracha + u'/' + formatGeneral(registro(QStringLiteral("SEQUENCIA_ABATE")).toDouble());
    const QString bandaGravada = cracha.size() >= 13 ? cracha.mid(12, 1) : QString();
    GravaRegistro();
    // Classified: from now on the last label is this carcass's.
    vCracha = chave;
    vBanda = bandaGravada;
    // Saved: the screen is ready for the next carcass even when its labels fail (they can be
    // printed again with "Última Etiqueta").
    auto proximaCarcaca = [this] {
        if (m_view.manualChecked() && solicita_senha_class_final == 1) {
            m_view.setManualChecked(false);
            CheckBoxManualClick();
        }
        limpaCracha();
        m_view.focusBadge();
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
    const QString lock = m_db.dialect().saveLock();
    if (!lock.isEmpty()) {
        Query l(m_db, lock);
        l.setFloat(QStringLiteral("ID_LOTE_ABATE"), registro(QStringLiteral("ID_LOTE_ABATE")).toDouble());
        l.open();
    }
    Query q(m_db, station_sql::registroLivre(m_db.dialect().rowLock()));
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
    Fim fim = Fim::Gravado;
    for (int tentativa = 1;; ++tentativa) {
        m_semPesagem = false;
        fim = Fim::Gravado;
        try {
            Transaction tx(m_db);
            if (!RegistroAindaLivre()) {
                fim = Fim::JaClassificado;
                break; // rolls back: nothing was written
            }
            cds_Registro.post();
            try {
                cds_Registro.applyUpdates(station_sql::tabelaRegistroAbate);
            } catch (const DbError &e) {
                Query q(m_db, station_sql::pesagemOcupada);
                q.setFloat(QStringLiteral("ID_CARCACA_PESAGEM"), registro(QStringLiteral("ID_CARCACA_PESAGEM")).toDouble());
                q.setFloat(QStringLiteral("ID_REGISTRO_ABATE"), registro(QStringLiteral("ID_REGISTRO_ABATE")).toDouble());
                q.open();
                if (q.field(QStringLiteral("QTDE")).asInteger() > 0 && tentativa < kTentativasPesagem) fim = Fim::OutraPesagem;
                else throw Error(e.message());
            }
            if (fim == Fim::Gravado) {
                if (m_painelOcorrencias) GravaOcorrencias(registro(QStringLiteral("ID_REGISTRO_ABATE")).toDouble());
                tx.commit();
            }
        } catch (...) {
            reabre();
            if (m_semPesagem) {
                registraRecusa(trimBadge(m_view.badgeText()), kSemPesagem);
                m_dialogs.message(kSemPesagem);
                m_view.focusBadge();
            }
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
        registraRecusa(trimBadge(m_view.badgeText()), kCrachaInexistente);
        m_dialogs.message(kCrachaInexistente);
        m_view.focusBadge();
        throw SilentAbort();
    }
    // Committed: the listed occurrences belonged to this carcass; the record is closed.
    if (m_painelOcorrencias) {
        m_cdsOcorrencias.close();
        m_cdsOcorrencias.createDataSet();
        m_view.showOccurrences();
    }
    AcrescentaClassificada(registro(QStringLiteral("ID_REGISTRO_ABATE")).toDouble());
    FechaRegistro();
}

void ClassificacaoFinal::cds_RegistroBeforePost()
{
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
    const bool mantemEspecie = parametro(QStringLiteral("INFORMA_GENERO_PRIMEIRO_PONTO")).asInteger() == 1
        && r.field(QStringLiteral("ID_ESPECIE")).asFloat() > 0;
    if (!mantemEspecie) r.setFloat(QStringLiteral("ID_ESPECIE"), q.field(QStringLiteral("ID_ESPECIE_GADO")).asFloat());
    r.setFloat(QStringLiteral("ID_TIPIFICACAO"), q.field(QStringLiteral("ID_TIPIFICACAO_GADO")).asFloat());
    r.setValue(QStringLiteral("ID_TIPIFICACAO_CARCACA"), q.field(QStringLiteral("ID_TIPIFICACAO_CARCACA")).value());
    r.setFloat(QStringLiteral("ID_QUALIDADE"), q.field(QStringLiteral("ID_QUALIDADE_CARCACA")).asFloat());
    r.setValue(QStringLiteral("ID_ENDERECO_ALMOXARIFADO"), q.field(QStringLiteral("ID_ENDERECO_ALMOXARIFADO")).value());
    r.setFloat(QStringLiteral("ID_CARCACA_PESAGEM"), q.field(QStringLiteral("ID_CARCACA_PESAGEM")).asFloat());
    r.setInteger(QStringLiteral("CLASSIFICADO"), 1);
    capturaGravacao();
}

// ---------------------------------------------------------------- occurrences

std::vector<OccurrenceItem> ClassificacaoFinal::ocorrencias() const
{
    std::vector<OccurrenceItem> out;
    for (int i = 0; i < m_cdsOcorrencias.recordCount(); ++i)
        out.push_back({m_cdsOcorrencias.fieldAt(i, 0).asFloat(), m_cdsOcorrencias.fieldAt(i, 1).asString(),
                       m_cdsOcorrencias.fieldAt(i, 2).asString()});
    return out;
}

void ClassificacaoFinal::ConfiguraPainelOcorrencias()
{
    m_painelOcorrencias = parametro(QStringLiteral("UTILIZA_APONTAMENTO_OCORRENCIA")).asInteger() == 1;
    m_view.setOccurrencePanelVisible(m_painelOcorrencias);
    if (!m_painelOcorrencias) return;
    AlternaModoExclusao(false);
    banda = m_view.bandaText();
    Query q(m_db, station_sql::Q_Ocorrencia);
    q.open();
    m_catalogo.clear();
    for (q.first(); !q.eof(); q.next())
        m_catalogo.push_back({q.field(QStringLiteral("ID_OCORRENCIA_QUALIDADE")).asFloat(), q.field(QStringLiteral("CODIGO")).asString()});
    m_view.showOccurrences();
}

void ClassificacaoFinal::AlternaModoExclusao(bool on)
{
    ModoExclusaoOcorrenciaAtivo = on;
    m_view.setRemovalModeLook(on);
}

void ClassificacaoFinal::btnAdicionarOcorrenciaClick()
{
    banda = m_view.bandaText();
    const std::optional<double> chave = m_view.selectedOccurrence();
    if (!chave) { // nothing chosen in the catalogue list: nothing to add or remove
        m_view.focusBadge();
        return;
    }
    const QString codigo = m_view.selectedOccurrenceText();
    const bool existe = m_cdsOcorrencias.locate({QStringLiteral("BANDA"), QStringLiteral("ID_OCORRENCIA_QUALIDADE")}, {banda, *chave});
    if (ModoExclusaoOcorrenciaAtivo) {
        if (existe) {
            m_cdsOcorrencias.deleteRecord();
        } else {
            m_dialogs.error(kCaptionErro, QStringLiteral("Operação não permitida! Não localizado a Ocorrência ") + codigo
                                              + QStringLiteral(" para a banda ") + banda + QStringLiteral(". Por favor verifique. "));
        }
        AlternaModoExclusao(false);
    } else if (existe) {
        m_dialogs.error(kCaptionErro, QStringLiteral("Operação não permitida! Já adicionado a ocorrência ") + codigo
                                          + QStringLiteral(" para a banda ") + banda + QStringLiteral(". Por favor verifique. "));
    } else {
        m_cdsOcorrencias.append();
        m_cdsOcorrencias.setFloat(QStringLiteral("ID_OCORRENCIA_QUALIDADE"), *chave);
        m_cdsOcorrencias.setString(QStringLiteral("BANDA"), banda);
        m_cdsOcorrencias.setString(QStringLiteral("CODIGO"), codigo);
        m_cdsOcorrencias.post();
    }
    m_view.showOccurrences();
    m_view.focusBadge();
}

void ClassificacaoFinal::btnExcluirOcorrenciaClick(int row)
{
    if (row < 0 || row >= m_cdsOcorrencias.recordCount()) return;
    m_cdsOcorrencias.moveTo(row);
    m_cdsOcorrencias.deleteRecord();
    m_view.showOccurrences();
}

void ClassificacaoFinal::GravaOcorrencias(double idRegistro)
{
    for (const OccurrenceItem &o : ocorrencias()) {
        Query q(m_db, m_db.dialect().insertOccurrence());
        q.setFloat(QStringLiteral("ID_REGISTRO_ABATE"), idRegistro);
        q.setFloat(QStringLiteral("ID_OCORRENCIA_QUALIDADE"), o.id);
        q.setString(QStringLiteral("BANDA"), o.banda);
        q.exec();
    }
}

// ---------------------------------------------------------------- printing

TImprimeEtqClass &ClassificacaoFinal::impressao()
{
    // The instance exists from the end of a complete start-up until the screen closes.
    if (!vImpressaoEtq) throw Error(QStringLiteral("A impressão de etiquetas não foi configurada nesta abertura da tela."));
    return *vImpressaoEtq;
}

void ClassificacaoFinal::ConfiguraImpressao()
{
    if (!vImpressaoEtq) return;
    TImprimeEtqClass &etq = *vImpressaoEtq;
    etq.ExecLayoutImpressaoDataUtilizacao = true;
    etq.ExecRegistraImpressao = false;
    etq.IDLayout = int(parametro(QStringLiteral("LAYOUT_ETIQUETA_CLASSIFICACAO")).asInteger());
    etq.DataAbate = dataAbate();
    etq.QtdeEtiqueta = int(parametro(QStringLiteral("QUANTIDADE_ETIQUETAS")).asInteger());
    if (etq.Config.size() < 2) etq.Config.resize(2);
    etq.Config[0].Porta = m_view.printerPort(1);
    etq.Config[1].Porta = m_view.printerPort(2);
    etq.ImpressaoSimultanea = parametro(QStringLiteral("UTILIZA_ETIQUETAS_SIMULTANEAS")).asInteger() == 1 && !etq.Config[1].Porta.isEmpty();
    if (etq.ImpressaoSimultanea) {
        etq.Config[0].Pecas = pecas(parametro(QStringLiteral("IMPRIMIR_P1_TRASEIRO")), parametro(QStringLiteral("IMPRIMIR_P1_PONTA_AGULHA")),
                                    parametro(QStringLiteral("IMPRIMIR_P1_DIANTEIRO")));
        etq.Config[1].Pecas = pecas(parametro(QStringLiteral("IMPRIMIR_P2_TRASEIRO")), parametro(QStringLiteral("IMPRIMIR_P2_PONTA_AGULHA")),
                                    parametro(QStringLiteral("IMPRIMIR_P2_DIANTEIRO")));
    } else {
        etq.Config[0].Pecas = QStringLiteral("1,2,3");
        // The second printer receives nothing.
        etq.Config[1].Pecas.clear();
    }
}

void ClassificacaoFinal::ValidaLayoutEtiqueta()
{
    if (parametro(QStringLiteral("LAYOUT_ETIQUETA_CLASSIFICACAO")).isNull()) {
        m_motivoLayout = QStringLiteral("Layout de etiqueta não informado");
        m_dialogs.warning(kCaptionAviso, QStringLiteral("É necessário informar o layout e quantidade de etiquetas\r"
                                                        " a ser impressa no programa \"Parâmetros Compra de Gado\" !"));
        throw SilentAbort();
    }
    const Field ativo = parametro(QStringLiteral("LAYOUT_ATIVO"));
    if (ativo.asFloat() != 0) return;
    m_motivoLayout = QStringLiteral("Layout de etiqueta inativo");
    m_dialogs.warning(kCaptionAviso, QStringLiteral("O Layout (") + ativo.asString()
                                         + QStringLiteral(") parametrizado nos Parâmetros de Compra Gado, encontrasse \"Inativo\", "
                                                          "alterar o Layout no cadastro de Parâmetros de Compra Gado!"));
    throw SilentAbort();
}

bool ClassificacaoFinal::carcacaClassificada(const QString &codigo)
{
    const QString cracha = codigo.section(u'/', 0, 0).trimmed();
    if (cracha.isEmpty()) return false;
    Query q(m_db, station_sql::crachaClassificado);
    q.setDate(QStringLiteral("DATA_ABATE"), dataAbate());
    q.setFloat(QStringLiteral("CODIGO_EMPRESA"), empresaFloat());
    q.setString(QStringLiteral("CRACHA"), cracha);
    q.open();
    return q.field(QStringLiteral("QTDE")).asInteger() > 0;
}

void ClassificacaoFinal::UltimaEtiqueta(const QString &porta)
{
    ValidaLayoutEtiqueta();
    // Only a classified carcass of the slaughter date: never one whose save failed, nor another
    // company's record that shares the last sequence.
    if (!carcacaClassificada(vCracha)) {
        m_dialogs.message(kSemCarcacaClassificada.arg(dataAbate().toString(QStringLiteral("dd/MM/yyyy"))));
        m_view.focusBadge();
        throw SilentAbort();
    }
    const Envio envio = imprimeContando(vCracha, true, porta, vBanda, QDate());
    if (envio.labels == 0) throw Error(kNenhumaEtiqueta.arg(vCracha));
    if (porta.isEmpty() || portasSimultaneas().isEmpty()) limpaPendente(vCracha, QStringLiteral("Última Etiqueta"), envio);
}

QStringList ClassificacaoFinal::portasSimultaneas() const
{
    if (!vImpressaoEtq || !vImpressaoEtq->ImpressaoSimultanea || vImpressaoEtq->Config.size() < 2) return {};
    return {vImpressaoEtq->Config[0].Porta, vImpressaoEtq->Config[1].Porta};
}

void ClassificacaoFinal::b_UltimaEtiquetaClick()
{
    QString porta;
    if (!carcacaClassificada(vCracha)) {
        m_dialogs.message(kSemCarcacaClassificada.arg(dataAbate().toString(QStringLiteral("dd/MM/yyyy"))));
        m_view.focusBadge();
        return;
    }
    const QStringList portas = portasSimultaneas();
    if (!portas.isEmpty()) {
        const std::optional<QString> escolha = m_dialogs.choosePrinter(portas);
        if (!escolha) return;
        porta = *escolha;
    }
    UltimaEtiqueta(porta);
}

void ClassificacaoFinal::SegundaVia(const QString &pCodigo_Barra, const QString &pPorta, const QString &pBanda)
{
    Q_UNUSED(pBanda); // a second copy always carries both sides
    ValidaLayoutEtiqueta();
    const Envio envio = imprimeContando(pCodigo_Barra, false, pPorta, QStringLiteral("AB"), QDate());
    if (pPorta.isEmpty() || portasSimultaneas().isEmpty()) limpaPendente(pCodigo_Barra, QStringLiteral("Segunda Via"), envio);
}

void ClassificacaoFinal::AlteraDataAbate()
{
    const std::optional<QString> resposta = m_dialogs.input(QStringLiteral("Alteração Data Abate"), QStringLiteral("Data Abate:"), QString());
    const QString texto = resposta ? resposta->trimmed() : QString();
    if (texto.isEmpty()) return;
    const QDate data = parseShortDate(texto);
    if (data.isValid()) setDataAbate(data.startOfDay());
    else setDataAbate(GetDataServidor(m_db));
    ConfiguraImpressao();
}

} // namespace cf
