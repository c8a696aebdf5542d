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
#include <utility>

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
    } else if (parametroPeriferico.leitorSerial()) {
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
    if (parametroPeriferico.leitorSerial() &&
        !ConfigurarPortaLeitor(&m_port, &m_packet, parametroPeriferico, m_dialogs))
        m_reconexao.start(problemaPorta(m_port.port()));
    ConfiguraLeitor();
}

void ClassificacaoFinal::DataPacketLeitorPacket(const QString &text)
{
    CF_MARK(Queued);
    const QString t = trimBadge(text);
    if (t.isEmpty()) return;
    enfileira(CarcassLedger::Origin::Reader, t);
}

void ClassificacaoFinal::EnfileiraTeclado(const QString &text)
{
    const QString t = trimBadge(text);
    if (t.isEmpty()) return;
    enfileira(CarcassLedger::Origin::Wedge, t);
}

void ClassificacaoFinal::agendaFila(int ms)
{
    if (m_filaTimer.isActive() && m_filaTimer.remainingTime() <= ms) return;
    m_filaTimer.start(ms);
}

void ClassificacaoFinal::ProcessaFila()
{
    while (!m_ledger.queue().empty()) {
        // Dialogs never take a badge: the queue waits for them, listed on screen.
        if (m_profundidade > 0 || m_view.dialogOpen()) {
            agendaFila(kEsperaFilaMs);
            mostraEstado();
            return;
        }
        const CarcassLedger::Input &e = m_ledger.queue().front();
        // A badge waits while the server cannot be reached, another station holds its lot or a carcass
        // waits for F9.
        if (!e.isCommand() && (m_servidorIndisponivel || aguardaOutraEstacao() || aguardaGravacao())) {
            mostraEstado();
            return;
        }
        if (e.isCommand()) {
            const CarcassLedger::Input c = m_ledger.takeFront();
            guarded([&] { processaEntrada(c); });
            continue;
        }
        guarded([&] {
            tomaFrente();
            processaEntrada(*m_ledger.inHand());
        });
    }
    mostraEstado();
}

void ClassificacaoFinal::processaEntrada(const CarcassLedger::Input &e)
{
    CF_MARK(Taken);
    if (e.isCommand()) {
        m_view.runCommand(e.text.toUpper());
        return;
    }
    const QString texto = e.text;
    // A badge is always taken: the field gets the focus back wherever the operator left it.
    m_view.focusBadge();
    m_view.setBadgeText(texto);
    emit crachaTomado(texto, e.origin == CarcassLedger::Origin::Reader);
    if (e.origin == CarcassLedger::Origin::Reader) {
        AceitaCracha(texto);
    } else if (e.origin == CarcassLedger::Origin::Typed) {
        // Let through when it was typed (manual mode may have ended since, or the station restarted).
        encerraCodigo();
        AceitaCracha(texto);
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
                    m_dialogs.message(MessageKind::Error, kSemPermissaoDigitacao, kTimer2Ms);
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
    // Keys typed into the field of a station that reads its badges from the serial reader went nowhere.
    if (std::exchange(m_teclasSemEfeito, 0) > 0 && !m_view.manualChecked() && parametroPeriferico.leitorSerial()) {
        m_dialogs.message(MessageKind::Error, kDigitadoComLeitorSerial);
        m_view.focusBadge();
        return;
    }
    if (EnterAceitaCracha() && !cracha.isEmpty()) {
        if (deveEsperar()) {
            // Badges ahead of it, the server away or a carcass waiting for F9: it waits its turn.
            if (m_view.manualChecked()) registraManual(cracha);
            enfileira(CarcassLedger::Origin::Typed, cracha);
            m_view.setBadgeText(aguardaGravacao() ? m_ledger.inHand()->text : QString());
            m_view.focusBadge();
            return;
        }
        if (m_ledger.inHand() && registroEmEdicao()) cds_Registro.cancel();
        if (m_ledger.inHand() && registroAberto()) FechaRegistro();
        m_ledger.takeDirect(CarcassLedger::Origin::Typed, cracha);
        VerificaDiario(false);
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
    if (!m_view.manualChecked() && parametroPeriferico.leitorSerial()) ++m_teclasSemEfeito;
    if (m_view.manualChecked() || m_timerUsb.isActive()) return;
    // First key of a new code: what the last handled code left in the field (a refused badge) goes.
    if (m_codigoEncerrado && !parametroPeriferico.leitorSerial()) m_view.setBadgeText(QString());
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
    if (!m_view.manualChecked() && !parametroPeriferico.leitorSerial()) {
        m_view.setBadgeText(QString());
        m_timerUsb.stop();
    }
}

} // namespace cf
