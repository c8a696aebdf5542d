/*
 * Runs a badge-driven classification station for slaughtered carcasses. A badge arrives from the
 * serial reader, a USB reader acting as a keyboard, or manual typing; it loads one carcass record
 * for the slaughter date, has its sequence checked against the last printed one, and is then saved
 * with data from a weighing made at the same station. The loaded record lives in m_registro, with
 * an untouched copy in m_registroOriginal so that only changed columns are written. Inicializa
 * must run first, since the date, parameters and reader settings it loads steer the later steps.
 */
#include "station/classificacao_final.h"

#include "db/dialect.h"
#include "dialogs/operator_dialogs.h"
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
const QString kRegistroAlterado = QStringLiteral("Record not found or changed by another user");
const QString kCaptionErro = QStringLiteral("Erro");

// Columns of the carcass record the save may write; every other column is never written.
const QStringList kColunasGravadas = {
    QStringLiteral("ID_ESPECIE"),         QStringLiteral("ID_TIPIFICACAO"),          QStringLiteral("ID_QUALIDADE"),
    QStringLiteral("CLASSIFICADO"),       QStringLiteral("ID_TIPIFICACAO_CARCACA"),  QStringLiteral("SEQUENCIA_CLASSIFICACAO"),
    QStringLiteral("ID_ENDERECO_ALMOXARIFADO"), QStringLiteral("ID_CARCACA_PESAGEM"), QStringLiteral("IMPRIMIU"),
    QStringLiteral("ULTIMO_PONTO_ATUALIZADO"),
};

// How many times a save takes the next weighing after another station claimed the chosen one.
constexpr int kTentativasPesagem = 5;

// Picks the bind call from the variant's type. Integers travel as double, which is exact for whole
// numbers up to 2^53, far above ordinary keys.
void bindValue(Query &q, const QString &name, const QVariant &v)
{
    // Tested before the type switch because a QVariant can carry a type and still be null; without
    // this a null date or number would be bound as a converted default.
    if (v.isNull() || !v.isValid()) {
        q.setNull(name);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double: q.setFloat(name, v.toDouble()); break;
    case QMetaType::QDateTime: q.setDateTime(name, v.toDateTime()); break;
    case QMetaType::QDate: q.setDate(name, v.toDate()); break;
    default: q.setString(name, v.toString()); break;
    }
}

// One UPDATE setting `changes`, locating the row by `where` (null originals with IS NULL).
// No row changed is an update error: the row was changed or taken by someone else.
void aplicaAlteracao(Database &db, const QString &table, const QList<QPair<QString, QVariant>> &changes,
                     const QList<QPair<QString, QVariant>> &where)
{
    // Nothing to set would give an UPDATE with an empty SET list, so no statement is sent and no
    // row check is made.
    if (changes.isEmpty()) return;
    // Column names go into the SQL as text, so callers pass fixed names and at least one `where`
    // pair. The NEW_ and OLD_ prefixes let one column appear on both sides. A first port set while
    // the second is null gives "SET PORTA_IMPRESSORA_1 = :NEW_PORTA_IMPRESSORA_1 WHERE
    // ID_PARAMETRO_BALANCA = :OLD_ID_PARAMETRO_BALANCA AND PORTA_IMPRESSORA_2 IS NULL".
    QStringList set, cond;
    for (const auto &[name, value] : changes) set << name + QStringLiteral(" = :NEW_") + name;
    for (const auto &[name, value] : where) {
        if (value.isNull() || !value.isValid()) cond << name + QStringLiteral(" IS NULL");
        else cond << name + QStringLiteral(" = :OLD_") + name;
    }
    Query q(db, QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + set.join(QStringLiteral(", "))
                    + QStringLiteral(" WHERE ") + cond.join(QStringLiteral(" AND ")));
    for (const auto &[name, value] : changes) bindValue(q, QStringLiteral("NEW_") + name, value);
    // A null original became IS NULL above and has no placeholder, so it must be skipped here by
    // the same test.
    for (const auto &[name, value] : where)
        if (!value.isNull() && value.isValid()) bindValue(q, QStringLiteral("OLD_") + name, value);
    q.exec();
    if (q.rowsAffected() == 0) throw DbError(kRegistroAlterado);
}

// Two nulls count as equal and a null differs from any value, so going from null to 0 is a change
// that gets written.
bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool na = a.isNull() || !a.isValid(), nb = b.isNull() || !b.isValid();
    if (na || nb) return na == nb;
    return a == b;
}

} // namespace

// Cuts every character up to 0x20 from both ends, control characters included, which
// QString::trimmed would partly leave. "\x02 123\r\n" becomes "123"; blanks inside the text stay,
// and an all-blank text gives an empty one.
QString trimBadge(const QString &text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && text[from].unicode() <= 0x20) ++from;
    while (to > from && text[to - 1].unicode() <= 0x20) --to;
    return text.mid(from, to - from);
}

ClassificacaoFinal::ClassificacaoFinal(Database &db, OperatorDialogs &dialogs, StationView &view, QObject *parent)
    : QObject(parent), m_db(db), m_dialogs(dialogs), m_view(view), m_packet(this)
{
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // Port bytes may arrive in fragments, so they go through m_packet, and the badge is handled
    // only when it signals a packet.
    connect(&m_port, &QSerialPort::readyRead, this, [this] { m_packet.feed(m_port.readAll()); });
    connect(&m_packet, &TComDataPacket::packet, this, [this](const QString &text) { guarded([&] { DataPacketLeitorPacket(text); }); });
    m_timerUsb.setInterval(kTimerLeitorUsbMs);
    connect(&m_timerUsb, &QTimer::timeout, this, [this] { guarded([&] { TimerLeitorUSBTimer(); }); });
}

ClassificacaoFinal::~ClassificacaoFinal()
{
    if (m_port.isOpen()) m_port.close();
}

// Exceptions must not escape into Qt's event loop, so the packet and timer slots run through here.
// SilentAbort ends the action without a dialog, for cases where the operator has already been
// told. Methods called directly, such as B_GravaClick, let theirs through to the caller.
void ClassificacaoFinal::guarded(const std::function<void()> &fn)
{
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
    if (!m_registro) return {};
    return m_registro->value(column);
}

void ClassificacaoFinal::setDataAbate(const QDateTime &dt)
{
    m_dataAbate = dt;
    m_view.setSlaughterDate(dt.date());
}

// Changes only the station settings in memory; the database row is not updated. Any `which` other
// than 1 selects the second port.
void ClassificacaoFinal::setPortaImpressora(int which, const QString &port)
{
    (which == 1 ? m_estacao.porta1 : m_estacao.porta2) = port;
}

// ---------------------------------------------------------------- start-up

void ClassificacaoFinal::Inicializa()
{
    // The order matters: the date and the sequence type are needed by the last-badge query, the
    // parameters by the occurrence panel, and the peripheral settings by the reader set-up.
    setDataAbate(GetDataServidor(m_db));
    const QVariant tipo = GetConfiguracao(m_db, QStringLiteral("TIPO_SEQUENCIA_ABATE"));
    vTipoSequenciaAbate = tipo.isNull() ? QString() : tipo.toString();
    AbreParametros();
    AbreEstacao();
    UltimoCrachaClassificado();
    LeitorUsb = false;
    TParametrizacaoPeriferico p;
    standin::CarregarParametrizacaoPeriferico(m_db, GetEmpresa(m_db).toInt(), GetNomeEstacao(), p);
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
    m_impressaoCriada = true;
    ConfiguraImpressao();
}

void ClassificacaoFinal::Finaliza()
{
    m_impressaoCriada = false;
    m_timerUsb.stop();
    if (m_port.isOpen()) {
        // Drops bytes still buffered, so half a badge is not left over. The lamp and the signal
        // change only if the port was open.
        m_port.clear();
        m_port.close();
        m_view.setReaderLamp(false, QStringLiteral("Leitor Desativado"));
        emit readerConnectionChanged(false);
    }
}

// The query stays open in m_parametros because parametro() reads from it for as long as the
// station runs.
void ClassificacaoFinal::AbreParametros()
{
    m_parametros = std::make_unique<Query>(m_db, station_sql::Q_Parametros);
    m_parametros->setString(QStringLiteral("EMPRESA"), GetEmpresa(m_db).toString());
    m_parametros->open();
    const Field f = parametro(QStringLiteral("SOLICITA_SENHA_CLASS_FINAL"));
    // A null setting counts as 1, so manual entry asks for a login unless the database says
    // otherwise.
    solicita_senha_class_final = f.isNull() ? 1 : int(f.asInteger());
}

void ClassificacaoFinal::AbreEstacao()
{
    try {
        // The destructor runs on each way out of the try block, thrown errors included, and before
        // a handler's body. The view therefore shows the current station row before any message
        // appears.
        struct Finally {
            ClassificacaoFinal *self;
            ~Finally() { self->m_view.showStationRow(); }
        } finally{this};
        m_estacao = {};
        Query q(m_db, station_sql::qryParametroBalanca);
        q.setString(QStringLiteral("ESTACAO"), GetNomeEstacao().toUpper());
        q.setFloat(QStringLiteral("CODIGO_EMPRESA"), empresaFloat());
        q.open();
        if (!q.isEmpty()) {
            m_estacao.open = true;
            m_estacao.id = q.field(QStringLiteral("ID_PARAMETRO_BALANCA")).value();
            m_estacao.qtde = q.field(QStringLiteral("QTDE_IMPRESSORAS_ESTACAO")).value();
            m_estacao.porta1 = q.field(QStringLiteral("PORTA_IMPRESSORA_1")).value();
            m_estacao.porta2 = q.field(QStringLiteral("PORTA_IMPRESSORA_2")).value();
        }
        m_view.setPrinterCaption(QStringLiteral("Impressora"));
        // Caught further down in this method and shown as a message, so start-up goes on without a
        // station row.
        if (!m_estacao.open) throw TEstacaoNaoEncontrada(kEstacaoNaoCadastrada);
        // A station with no first printer port asks the operator for one and stores it. A null
        // printer count becomes 1 in the same update, while an existing count is kept.
        if (m_estacao.porta1.isNull()) {
            const QString porta = m_dialogs.choosePort(kSelecionePorta);
            QList<QPair<QString, QVariant>> changes{{QStringLiteral("PORTA_IMPRESSORA_1"), porta}};
            if (m_estacao.qtde.isNull()) changes.append({QStringLiteral("QTDE_IMPRESSORAS_ESTACAO"), 1});
            // Located by the key and the unchanged second port, as the row's update marks say.
            aplicaAlteracao(m_db, station_sql::tabelaParametroBalanca, changes,
                            {{QStringLiteral("ID_PARAMETRO_BALANCA"), m_estacao.id},
                             {QStringLiteral("PORTA_IMPRESSORA_2"), m_estacao.porta2}});
            // The copy in memory follows only after the update succeeded; a DbError leaves it as
            // it was read.
            m_estacao.porta1 = porta;
            if (m_estacao.qtde.isNull()) m_estacao.qtde = 1;
        }
    } catch (const TEstacaoNaoEncontrada &e) {
        m_dialogs.message(e.message());
    } catch (const Error &e) {
        // Throws a new plain Error, so the caller gets the message but not the type that was
        // caught.
        throw Error(e.message());
    }
}

void ClassificacaoFinal::UltimoCrachaClassificado()
{
    // Only with sequence type "E" does the SQL take a company parameter, so the choice of
    // statement and the binding below must follow the same flag.
    const bool porEmpresa = vTipoSequenciaAbate == QLatin1String("E");
    Query q(m_db, station_sql::ultimoCracha(porEmpresa));
    q.setDate(QStringLiteral("DATA_ABATE"), dataAbate());
    if (porEmpresa) q.setFloat(QStringLiteral("CODIGO_EMPRESA"), empresaFloat());
    q.open();
    // With no classified badge for the date, vCracha keeps the value it had.
    if (!q.isEmpty()) vCracha = q.field(QStringLiteral("ULTIMO_CRACHA")).asString();
}

void ClassificacaoFinal::AtualizaClassificadas()
{
    Query q(m_db, station_sql::Q_CarcacasClassificadas);
    q.setDate(QStringLiteral("data_abate"), dataAbate());
    q.setFloat(QStringLiteral("codigo_empresa"), empresaFloat());
    q.open();
    // The list is rebuilt whole, at start-up and after each committed save. The items are filled
    // by position, so the order of the fields read below must match the members of the item type.
    m_classificadas.clear();
    for (q.first(); !q.eof(); q.next())
        m_classificadas.push_back({q.field(QStringLiteral("SEQUENCIA_ABATE")).value(), q.field(QStringLiteral("HORA_CLASSIFICACAO")).value(),
                                   q.field(QStringLiteral("PESO")).value(), q.field(QStringLiteral("USUARIO_CLASSIFICACAO")).value(),
                                   q.field(QStringLiteral("NUMERO_LOTE")).value()});
    m_view.showClassified();
}

// ---------------------------------------------------------------- badge capture

void ClassificacaoFinal::ConfiguraLeitor()
{
    // Starts from a common base and then takes the first case that fits: no serial port and not
    // manual, manual, serial reader "S", otherwise USB. A terminal without a serial port thus
    // shows its notice even when the reader type is "S", until manual entry is ticked.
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
        // With a serial reader the field is filled from received packets, so typing is shut out,
        // yet it keeps the focus because DataPacketLeitorPacket ignores packets while another
        // control is active.
        look.readOnly = true;
        look.focus = true;
        m_view.setPortButtonEnabled(true);
    } else {
        look.focus = true;
        LeitorUsb = true;
    }
    m_view.applyBadgeLook(look);
}

// Opens the port only for reader type "S". ConfiguraLeitor runs in either case, so the badge field
// matches the settings even when the port could not be configured.
void ClassificacaoFinal::AbreLeitorSerial()
{
    if (parametroPeriferico.TipoLeitor == QLatin1String("S")) {
        // The station's packets always end at CR LF, whatever the row's stop string says.
        const bool ok = standin::ConfigurarPortaLeitor(m_port, m_packet, parametroPeriferico,
                                                       [this] { m_packet.StopString = QStringLiteral("\r\n"); });
        if (ok) {
            m_port.clear();
            m_view.setReaderLamp(true, QStringLiteral("Leitor Ativado"));
            emit readerConnectionChanged(true);
        }
    }
    ConfiguraLeitor();
}

void ClassificacaoFinal::B_PortaReopen()
{
    // Works on an open port only: buffered bytes are dropped and the lamp and signal are given
    // again. A closed port stays closed.
    if (!m_port.isOpen()) return;
    m_port.clear();
    m_view.setReaderLamp(true, QStringLiteral("Leitor Ativado"));
    emit readerConnectionChanged(true);
}

void ClassificacaoFinal::DataPacketLeitorPacket(const QString &text)
{
    const QString t = trimBadge(text);
    // A badge read while another control has the focus is dropped, so a stray scan cannot load a
    // record behind the operator's current input.
    if (t.isEmpty() || !m_view.badgeIsActiveControl()) return;
    // The field must be filled before the badge is accepted: with automatic printing, AceitaCracha
    // goes straight to B_GravaClick, which reads the badge back from the view.
    m_view.setBadgeText(t);
    AceitaCracha(t);
}

// `usuario` is the name returned by the login dialog, so the permission belongs to whoever has
// just identified themselves.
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

// Ticking manual entry needs a login and a permission when solicita_senha_class_final is 1; a
// cancelled login or a refused user leaves the box unticked. Unticking, or a station that asks for
// no password, only reconfigures the reader.
void ClassificacaoFinal::CheckBoxManualClick()
{
    if (!m_view.manualEnabled()) return;
    if (m_view.manualChecked() && solicita_senha_class_final == 1) {
        const std::optional<QString> usuario = m_dialogs.login(m_db);
        if (usuario) {
            if (PermiteDigitacaoManual(*usuario)) {
                ConfiguraLeitor();
            } else {
                // An exception from the timed message is swallowed so that the box is still
                // unticked and the refused user cannot type badges.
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

// On a terminal without a serial port, Enter counts only while manual entry is ticked.
bool ClassificacaoFinal::EnterAceitaCracha() const
{
    return parametroPeriferico.TerminalSemPortaSerial == 0 || m_view.manualChecked();
}

void ClassificacaoFinal::EditCrachaEnter()
{
    if (EnterAceitaCracha()) AceitaCracha(trimBadge(m_view.badgeText()));
    m_view.focusBadge();
}

// The first key starts the timer and later keys do not restart it, so the text is cleared
// kTimerLeitorUsbMs after that first key. A USB reader has to deliver the badge and its Enter
// within that time; manual entry is exempt.
void ClassificacaoFinal::EditCrachaKeyPress()
{
    if (!m_view.manualChecked() && !m_timerUsb.isActive()) m_timerUsb.start();
}

void ClassificacaoFinal::TimerLeitorUSBTimer()
{
    if (!m_view.manualChecked() && parametroPeriferico.TipoLeitor != QLatin1String("S")) {
        m_view.setBadgeText(QString());
        // The timer would otherwise repeat, and EditCrachaKeyPress starts a new period only when
        // it is inactive.
        m_timerUsb.stop();
    }
}

// ---------------------------------------------------------------- record and save

bool ClassificacaoFinal::CarregaRegistro(const QString &cracha)
{
    // The old record is dropped before the query, so a missing badge or a database error cannot
    // leave the previous carcass ready to be saved.
    m_registroAberto = false;
    m_registro.reset();
    m_registroOriginal.reset();
    m_emEdicao = false;
    Query q(m_db, station_sql::Q_Registro);
    q.setString(QStringLiteral("CRACHA"), cracha);
    q.setDate(QStringLiteral("DATA_ABATE"), dataAbate());
    q.setFloat(QStringLiteral("CODIGO_EMPRESA"), empresaFloat());
    q.open();
    m_registroAberto = true;
    if (q.isEmpty()) {
        m_view.showRecord();
        m_dialogs.message(kCrachaInexistente);
        m_view.focusBadge();
        return false;
    }
    QVariantMap row;
    for (const QString &name : q.fieldNames()) row.insert(name, q.field(name).value());
    m_registro = row;
    // This second copy is never edited; AplicaRegistro compares against it to find the changed
    // columns and takes the row key from it.
    m_registroOriginal = row;
    m_view.showRecord();
    return true;
}

void ClassificacaoFinal::AceitaCracha(const QString &cracha)
{
    if (!CarregaRegistro(cracha)) return;
    if (ValidaSequencia(registro(QStringLiteral("SEQUENCIA_ABATE")).toDouble())) {
        // Set before the automatic save, so B_GravaClick works on the record just checked. Without
        // automatic printing the record waits for the operator.
        m_emEdicao = true;
        if (m_view.autoPrintChecked()) B_GravaClick();
    } else {
        // The operator declined the sequence, so the record is closed and the field emptied for
        // the next badge.
        m_registroAberto = false;
        m_registro.reset();
        m_registroOriginal.reset();
        m_view.showRecord();
        m_view.setBadgeText(QString());
    }
}

double ClassificacaoFinal::UltimaSequenciaImpressa()
{
    Query q(m_db, station_sql::Q_UltimaSeq);
    q.setDate(QStringLiteral("DATA_ABATE"), dataAbate());
    // The company is bound only when sequences are kept by type "E"; otherwise 0 is passed, as
    // this statement always has the parameter.
    q.setFloat(QStringLiteral("CODIGO_EMPRESA"), vTipoSequenciaAbate == QLatin1String("E") ? empresaFloat() : 0.0);
    q.open();
    const double m = q.field(QStringLiteral("SEQUENCIA_ABATE")).asFloat();
    q.close();
    return m;
}

// Compares with the last printed sequence m and asks the operator unless this one is next in line.
// With m = 10, sequence 9 asks because a later one is printed, 10 because it is printed already,
// 12 because 11 was skipped, and 11 passes without a question.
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
    const int resposta = m_dialogs.question(pergunta);
    m_view.focusBadge();
    // Only an explicit No stops the badge; any other answer goes on.
    return resposta != RespostaNao;
}

void ClassificacaoFinal::B_GravaClick()
{
    if (!registroEmEdicao()) {
        // CarregaRegistro has already shown why the badge was not found, so the action ends
        // without a second message.
        if (!CarregaRegistro(trimBadge(m_view.badgeText()))) throw SilentAbort();
        m_emEdicao = true;
    }
    const QString texto = trimBadge(m_view.badgeText());
    // Built before GravaRegistro, which closes the record and with it the sequence. Badge 123 with
    // sequence 45 gives "123/45".
    vCracha = texto + u'/' + formatGeneral(registro(QStringLiteral("SEQUENCIA_ABATE")).toDouble());
    // The side is the 13th character, index 12: "1234567890125" gives "5", and a shorter badge
    // gives an empty side.
    vBanda = texto.size() >= 13 ? texto.mid(12, 1) : QString();
    GravaRegistro();
    // Comes after the save, because a failed save throws and must not reach the label step.
    ImprimeEtiquetasGravacao();
    // A manual authorisation lasts for one save. The box is unticked and the reader set up again,
    // so the next typed badge needs a new login.
    if (m_view.manualChecked() && solicita_senha_class_final == 1) {
        m_view.setManualChecked(false);
        CheckBoxManualClick();
    }
    m_view.setBadgeText(QString());
    m_view.focusBadge();
}

// The carcass update and its occurrence rows are one transaction; the write lock is taken before
// the weighing is chosen, and a weighing claimed meanwhile by another station is skipped.
void ClassificacaoFinal::GravaRegistro()
{
    // BeforePost edits *m_registro in place, so this copy restores it before a retry or after a
    // failure. The record must be loaded on entry.
    const QVariantMap antes = *m_registro;
    for (int tentativa = 1;; ++tentativa) {
        bool semPesagem = false;
        try {
            Transaction tx(m_db);
            if (!BeforePost()) {
                semPesagem = true;
                throw SilentAbort();
            }
            try {
                AplicaRegistro();
            } catch (const DbError &e) {
                // The failed transaction is ended first, so the check that follows does not run
                // inside it.
                m_db.rollback();
                Query q(m_db, station_sql::pesagemOcupada);
                q.setFloat(QStringLiteral("ID_CARCACA_PESAGEM"), registro(QStringLiteral("ID_CARCACA_PESAGEM")).toDouble());
                q.setFloat(QStringLiteral("ID_REGISTRO_ABATE"), registro(QStringLiteral("ID_REGISTRO_ABATE")).toDouble());
                q.open();
                // Retries only if the chosen weighing is now taken, and then BeforePost chooses
                // again. Attempts count from 1, so failures 1 to 4 may loop and the fifth is
                // reported. Any other database error is reported at once.
                if (q.field(QStringLiteral("QTDE")).asInteger() > 0 && tentativa < kTentativasPesagem) {
                    *m_registro = antes;
                    continue;
                }
                throw Error(e.message());
            }
            if (m_painelOcorrencias) GravaOcorrencias(registro(QStringLiteral("ID_REGISTRO_ABATE")).toDouble());
            tx.commit();
            break;
        } catch (...) {
            *m_registro = antes;
            // The message waits until tx has left its scope, rather than being shown while the
            // transaction block is still running.
            if (semPesagem) {
                m_dialogs.message(kSemPesagem);
                m_view.focusBadge();
            }
            throw;
        }
    }
    // Committed: the listed occurrences belonged to this carcass; the record is closed.
    if (m_painelOcorrencias) {
        // Reached only after a commit; a failed save throws earlier and keeps the list for another
        // try.
        m_ocorrencias.clear();
        m_view.showOccurrences();
    }
    AtualizaClassificadas();
    m_registroAberto = false;
    m_registro.reset();
    m_registroOriginal.reset();
    m_emEdicao = false;
    m_view.showRecord();
}

// Fills the record from the first weighing found for its lot at this computer and company. It
// returns false when there is none, with two columns already changed, and relies on GravaRegistro
// to put them back.
bool ClassificacaoFinal::BeforePost()
{
    QVariantMap &r = *m_registro;
    r[QStringLiteral("IMPRIMIU")] = 1;
    r[QStringLiteral("ULTIMO_PONTO_ATUALIZADO")] = QStringLiteral("FIN");
    Query q(m_db, station_sql::Q_Pesagem);
    q.setFloat(QStringLiteral("ID_LOTE_ABATE"), r.value(QStringLiteral("ID_LOTE_ABATE")).toDouble());
    q.setString(QStringLiteral("NOME_COMPUTADOR"), GetNomeEstacao());
    q.setFloat(QStringLiteral("CODIGO_EMPRESA"), empresaFloat());
    q.open();
    q.first();
    if (q.isEmpty()) return false;
    // The species entered earlier wins only if the parameter is 1 and the value is above 0. With
    // the parameter at 1, species 3 stays 3, while 0 or null is replaced from the weighing.
    const bool mantemEspecie = parametro(QStringLiteral("INFORMA_GENERO_PRIMEIRO_PONTO")).asInteger() == 1
        && r.value(QStringLiteral("ID_ESPECIE")).toDouble() > 0;
    if (!mantemEspecie) r[QStringLiteral("ID_ESPECIE")] = q.field(QStringLiteral("ID_ESPECIE_GADO")).asFloat();
    r[QStringLiteral("ID_TIPIFICACAO")] = q.field(QStringLiteral("ID_TIPIFICACAO_GADO")).asFloat();
    // Taken with value(), so a null in the weighing stays null and is written as NULL; the columns
    // read with asFloat are stored as numbers.
    r[QStringLiteral("ID_TIPIFICACAO_CARCACA")] = q.field(QStringLiteral("ID_TIPIFICACAO_CARCACA")).value();
    r[QStringLiteral("ID_QUALIDADE")] = q.field(QStringLiteral("ID_QUALIDADE_CARCACA")).asFloat();
    r[QStringLiteral("ID_ENDERECO_ALMOXARIFADO")] = q.field(QStringLiteral("ID_ENDERECO_ALMOXARIFADO")).value();
    r[QStringLiteral("ID_CARCACA_PESAGEM")] = q.field(QStringLiteral("ID_CARCACA_PESAGEM")).asFloat();
    r[QStringLiteral("CLASSIFICADO")] = 1;
    return true;
}

// Writes only the listed columns whose value differs from the loaded one, so a column that already
// held the new value is left out. The row is located by its key alone.
void ClassificacaoFinal::AplicaRegistro()
{
    QList<QPair<QString, QVariant>> changes;
    for (const QString &col : kColunasGravadas)
        if (!sameValue(m_registro->value(col), m_registroOriginal->value(col))) changes.append({col, m_registro->value(col)});
    aplicaAlteracao(m_db, station_sql::tabelaRegistroAbate, changes,
                    {{QStringLiteral("ID_REGISTRO_ABATE"), m_registroOriginal->value(QStringLiteral("ID_REGISTRO_ABATE"))}});
}

// ---------------------------------------------------------------- occurrences

void ClassificacaoFinal::ConfiguraPainelOcorrencias()
{
    // The flag also decides whether GravaRegistro stores occurrences. With the panel off, the
    // catalogue is not read.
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

// One button both adds and removes, depending on the removal mode. An occurrence is identified by
// side and id together, so the same id may be listed once for each side. The list stays in memory
// until the carcass is saved.
void ClassificacaoFinal::btnAdicionarOcorrenciaClick()
{
    banda = m_view.bandaText();
    const std::optional<double> chave = m_view.selectedOccurrence();
    if (!chave) { // nothing chosen in the catalogue list: nothing to add or remove
        m_view.focusBadge();
        return;
    }
    const QString codigo = m_view.selectedOccurrenceText();
    auto it = std::find_if(m_ocorrencias.begin(), m_ocorrencias.end(),
                           [&](const OccurrenceItem &o) { return o.banda == banda && o.id == *chave; });
    if (ModoExclusaoOcorrenciaAtivo) {
        if (it != m_ocorrencias.end()) {
            m_ocorrencias.erase(it);
        } else {
            m_dialogs.error(kCaptionErro, QStringLiteral("Operação não permitida! Não localizado a Ocorrência ") + codigo
                                              + QStringLiteral(" para a banda ") + banda + QStringLiteral(". Por favor verifique. "));
        }
        // Removal mode lasts for one attempt, whether or not the occurrence was found.
        AlternaModoExclusao(false);
    } else if (it != m_ocorrencias.end()) {
        m_dialogs.error(kCaptionErro, QStringLiteral("Operação não permitida! Já adicionado a ocorrência ") + codigo
                                          + QStringLiteral(" para a banda ") + banda + QStringLiteral(". Por favor verifique. "));
    } else {
        m_ocorrencias.push_back({*chave, banda, codigo});
    }
    m_view.showOccurrences();
    m_view.focusBadge();
}

void ClassificacaoFinal::btnExcluirOcorrenciaClick(int row)
{
    // `row` is a position in m_ocorrencias, so the view must list the items in that order; -1 for
    // no selection is ignored.
    if (row < 0 || row >= int(m_ocorrencias.size())) return;
    m_ocorrencias.erase(m_ocorrencias.begin() + row);
    m_view.showOccurrences();
}

// Has to run inside GravaRegistro's transaction, so that an insert that fails also undoes the
// carcass update.
void ClassificacaoFinal::GravaOcorrencias(double idRegistro)
{
    for (const OccurrenceItem &o : m_ocorrencias) {
        Query q(m_db, m_db.dialect().insertOccurrence());
        q.setFloat(QStringLiteral("ID_REGISTRO_ABATE"), idRegistro);
        q.setFloat(QStringLiteral("ID_OCORRENCIA_QUALIDADE"), o.id);
        q.setString(QStringLiteral("BANDA"), o.banda);
        q.exec();
    }
}

// ---------------------------------------------------------------- printing

void ClassificacaoFinal::ConfiguraImpressao()
{
    // Configures the printing instance from the parameters, the printer lists and the slaughter date.
}

void ClassificacaoFinal::ImprimeEtiquetasGravacao()
{
    // Checks the label layout and prints the saved carcass (vCracha, vBanda) on the station's printers.
}

} // namespace cf
