// The station logic: badge capture and reader modes.
#include "station/station_logic.h"

#include "db/dialect.h"
#include "devices/reader_port.h"
#include "dialogs/operator_dialogs.h"
#include "shell/clock_check.h"
#include "shell/server_routines.h"
#include "shell/stage_trace.h"
#include "station/station_sql.h"
#include "station/station_texts.h"

#include <QStringList>

namespace cf {

namespace {

// While a handler runs or a dialog is open, waiting input is looked at again after this time.
constexpr int kEsperaFilaMs = 50;

} // namespace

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
    // A reader absent or held now is opened as soon as it is there, as one unplugged later.
    if (parametroPeriferico.TipoLeitor == QLatin1String("S") &&
        !ConfigurarPortaLeitor(&m_port, &m_packet, parametroPeriferico, m_dialogs))
        m_reconexao.start(problemaPorta(m_port.port()));
    ConfiguraLeitor();
}

void ClassificacaoFinal::DataPacketLeitorPacket(const QString &text)
{
    CF_MARK(Queued);
    const QString t = trimBadge(text);
    if (t.isEmpty()) return;
    enfileira(EntradaPendente::Origem::Leitor, t);
}

void ClassificacaoFinal::EnfileiraTeclado(const QString &text)
{
    const QString t = trimBadge(text);
    if (t.isEmpty()) return;
    enfileira(EntradaPendente::Origem::Teclado, t);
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
            // Its outcome is the dialog's; the carcass in hand (waiting for F9, maybe) stays.
            m_fila.pop_front();
            retiraDoDiario(e.diario);
            continue;
        }
        if (m_profundidade > 0 || m_view.dialogOpen()) {
            agendaFila(kEsperaFilaMs);
            return;
        }
        // A badge waits while the server cannot be reached or a carcass waits for F9.
        const bool comando =
            e.origem == EntradaPendente::Origem::Teclado && (e.texto.startsWith(u'X') || e.texto.startsWith(u'x'));
        if (!comando && (m_servidorIndisponivel || aguardaGravacao())) {
            mostraEstado();
            return;
        }
        m_fila.pop_front();
        guarded([&] { processaEntrada(e); });
    }
    mostraEstado();
}

void ClassificacaoFinal::processaEntrada(const EntradaPendente &e)
{
    CF_MARK(Taken);
    if (e.origem == EntradaPendente::Origem::Teclado && (e.texto.startsWith(u'X') || e.texto.startsWith(u'x'))) {
        m_view.runCommand(e.texto.toUpper());
        return;
    }
    // A badge is always taken: the field gets the focus back wherever the operator left it.
    m_view.focusBadge();
    m_view.setBadgeText(e.texto);
    tomaEmMaos(e);
    emit crachaTomado(e.texto, e.origem == EntradaPendente::Origem::Leitor);
    if (e.origem == EntradaPendente::Origem::Leitor) {
        AceitaCracha(e.texto);
    } else if (e.digitado) {
        // Let through when it was typed (manual mode may have ended since).
        encerraCodigo();
        AceitaCracha(e.texto);
        m_view.focusBadge();
    } else {
        encerraCodigo();
        aceitaDoCampo();
        m_view.focusBadge();
    }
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
                    m_dialogs.message(MessageKind::Error, mensagemSemPermissao(), kTimer2Ms);
                } catch (...) {}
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
    const QString cracha = trimBadge(m_view.badgeText());
    if (EnterAceitaCracha() && !cracha.isEmpty()) {
        if (deveEsperar()) {
            // Badges ahead of it, the server away or a carcass waiting for F9: it waits its turn.
            if (m_view.manualChecked()) registraManual(cracha);
            enfileira(EntradaPendente::Origem::Teclado, cracha, true);
            m_view.setBadgeText(m_emMaos && aguardaGravacao() ? m_emMaos->texto : QString());
            m_view.focusBadge();
            return;
        }
        enfileira(EntradaPendente::Origem::Teclado, cracha);
        tomaEmMaos(m_fila.back());
        m_fila.pop_back();
    }
    aceitaDoCampo();
    m_view.focusBadge();
}

void ClassificacaoFinal::aceitaDoCampo()
{
    if (!EnterAceitaCracha()) return;
    const QString cracha = trimBadge(m_view.badgeText());
    if (m_view.manualChecked() && !cracha.isEmpty()) registraManual(cracha);
    AceitaCracha(cracha);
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

} // namespace cf
