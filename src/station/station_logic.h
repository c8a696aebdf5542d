#pragma once
// The classification station without widgets: start-up, reader modes, badge acceptance,
// sequence check, save with weighing pairing, quality occurrences. The screen implements
// StationView and forwards its events here.

#include "db/database.h"
#include "db/errors.h"
#include "db/query.h"
#include "db/record_set.h"
#include "devices/com_port.h"
#include "devices/data_packet.h"
#include "devices/device_settings.h"
#include "devices/port_reconnect.h"
#include "labels/progress_sink.h"
#include "labels/record_layout_printer.h"
#include "station/badge.h"
#include "station/carcass_ledger.h"
#include "station/command_codes.h"
#include "station/station_journal.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace cf {

class OperatorDialogs;

// The workstation has no station row.
class TEstacaoNaoEncontrada : public Error {
public:
    using Error::Error;
};

// How the badge field looks and behaves in a reader mode.
struct BadgeFieldLook {
    bool buttonFace = true; // false: window colour (white)
    int fontSize = 35;
    bool redFont = false;
    int height = 73;
    bool readOnly = false;
    bool setText = true; // replace the field's text with `text`
    QString text;
    bool focus = false;
};

// The carcass saved last in this showing, as the panel of the screen shows it.
struct LastCarcass {
    bool valid = false;
    QString badge, side, lot, species;
    QVariant sequence, typification, weighing;
    QDateTime at;
    bool labelsOk = false;
    int labels = 0; // labels sent
    QString ports;  // where they went ("LPT1", "LPT1 + LPT2")
    QString reason; // why they were not all sent
    QDateTime labelsAt;
    bool possibleRepeat = false; // resumed after the station stopped: the label in flight may be printed twice
};

// What the screen shows above the badge field while it lasts.
struct LineState {
    QString journalFault; // not empty: the journal cannot be written (why)
    bool serverDown = false;
    QStringList waiting; // badges waiting in the input queue, in order
    int restored = 0;    // of those, read before the station started (taken back from the journal)
    bool autoPrintOff = false;
    QString awaitingSave; // the carcass accepted and waiting for F9 ("badge · Seq. N"); empty: none
    QString lockedLot;    // a save waits for another station's lock on this lot; empty: none
};

// What the screen offers the station logic.
class StationView {
public:
    virtual ~StationView() = default;
    virtual QString badgeText() const = 0;
    virtual void setBadgeText(const QString &text) = 0;
    virtual void focusBadge() = 0;                 // when the field can take the focus
    virtual bool badgeIsActiveControl() const = 0; // the screen's active control is the badge field
    virtual void applyBadgeLook(const BadgeFieldLook &look) = 0;
    virtual bool manualChecked() const = 0;
    virtual bool manualEnabled() const = 0;
    virtual void setManualEnabled(bool enabled) = 0;
    virtual void setManualChecked(bool checked) = 0; // a change runs the manual switch
    virtual bool autoPrintChecked() const = 0;
    virtual void setPortButtonEnabled(bool enabled) = 0;
    virtual void setReaderLamp(bool connected, const QString &hint) = 0;
    // The serial reader went away and is being reopened (hint), or is back (empty hint). Shown
    // without stopping the screen.
    virtual void setReaderLost(const QString &hint) = 0;
    virtual void setSlaughterDate(const QDate &date) = 0;
    virtual void setPrinterCaption(const QString &caption) = 0;
    virtual void showStationRow() = 0; // printer lists from the station row
    virtual void showRecord() = 0;     // the three large figures
    virtual void showClassified() = 0;
    virtual void setOccurrencePanelVisible(bool visible) = 0;
    virtual void setRemovalModeLook(bool on) = 0;
    virtual void showOccurrences() = 0;                           // catalogue and local list
    virtual QString bandaText() const = 0;                        // text of cmbBanda
    virtual std::optional<double> selectedOccurrence() const = 0; // key selected in cmbOcorrencia
    virtual QString selectedOccurrenceText() const = 0;
    virtual QString printerPort(int which) const = 0; // text of the first (1) or second (2) port list
    virtual ProgressSink *labelGauge() = 0;           // progress bar of the label printing
    virtual ProgressSink *labelCaption() = 0;         // its caption
    // The last carcass panel, the recent events and the pending labels counter (from the journal).
    virtual void showLastCarcass(const LastCarcass &last) { (void)last; }
    virtual void showJournal() {}
    // The slaughter date differs from the server's day.
    virtual void setSlaughterDateDiffers(bool differs) { (void)differs; }
    // A modal dialog is open over the screen: waiting input is taken after it closes.
    virtual bool dialogOpen() const { return false; }
    // Runs a scanned command code (upper case, leading X) as if it had been typed.
    virtual void runCommand(const QString &code) { Q_UNUSED(code); }
    // The line's standing states: journal alarm, server outage, waiting badges, automatic printing
    // off and the carcass that waits for F9.
    virtual void showLineState(const LineState &state) { Q_UNUSED(state); }
};

struct OccurrenceItem {
    double id = 0;
    QString banda;
    QString codigo;
};

struct CatalogItem {
    double id = 0;
    QString codigo;
};

// The station's printer-port row (a copy the screen edits; the port choice at start-up is written back).
struct StationRow {
    bool open = false;
    QVariant id, qtde, porta1, porta2;
};

// The station logic behind the screen.
class ClassificacaoFinal : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimerLeitorUsbMs = 620;
    static constexpr int kTimer2Ms = 2800;

    ClassificacaoFinal(Database &db, OperatorDialogs &dialogs, StationView &view, QObject *parent = nullptr);
    ~ClassificacaoFinal() override;

    Database &db() { return m_db; }
    OperatorDialogs &dialogs() { return m_dialogs; }

    // Runs an event handler: a silent abort ends it quietly, any other error is shown.
    void guarded(const std::function<void()> &fn);

    // Start-up, each showing (steps run in order; an unhandled error stops the rest).
    void Inicializa();
    // Closing: release the printing instance and close the reader port.
    void Finaliza();

    // Badge capture.
    void ConfiguraLeitor();
    void AbreLeitorSerial();
    // A serial packet: its badge joins the input queue (never handled inside the port's handler).
    void DataPacketLeitorPacket(const QString &text);
    // A keyboard-wedge scan kept from a dialog (the Enter not included) joins the input queue.
    void EnfileiraTeclado(const QString &text);
    // Takes the waiting input, in order, while the screen can: no handler running, no dialog open
    // (badges read while a dialog is open wait for it, listed on screen). Runs from the event loop.
    void ProcessaFila();
    const std::deque<CarcassLedger::Input> &filaEntrada() const { return m_ledger.queue(); }
    const CarcassLedger &ledger() const { return m_ledger; }
    bool PermiteDigitacaoManual(const QString &usuario);
    void CheckBoxManualClick();
    // Enter in the badge field: true when the rule lets the field's text through.
    bool EnterAceitaCracha() const;
    void EditCrachaEnter();
    void EditCrachaKeyPress();
    // The keys typed were a scanned command, not a badge.
    void teclasDeComando() { m_teclasSemEfeito = 0; }
    void TimerLeitorUSBTimer();
    ComPort &ComPortLeitor() { return m_port; }
    // Reopens the serial reader after it went away (unplugged); stopped when the port is closed on purpose.
    PortReconnect &ReconexaoLeitor() { return m_reconexao; }
    // Stops reopening the reader (closed on purpose or set up by hand); the lamp shows the port as it is.
    void ParaReconexaoLeitor();
    DataPacket &DataPacketLeitor() { return m_packet; }
    QTimer &TimerLeitorUSB() { return m_timerUsb; }

    // Record, sequence check, save.
    void AceitaCracha(const QString &cracha);
    double UltimaSequenciaImpressa();
    bool ValidaSequencia(double sequencia);
    void B_GravaClick();
    bool registroEmEdicao() const
    {
        return cds_Registro.isActive() && !cds_Registro.isEmpty() && cds_Registro.isEditing();
    }
    bool registroAberto() const { return cds_Registro.isActive(); }
    // Current value of a record column (null when no record).
    QVariant registro(const QString &column) const;
    RecordSet &registroAbate() { return cds_Registro; }

    // Occurrences: the catalogue and the carcass's local list (ID_OCORRENCIA_QUALIDADE, BANDA, CODIGO).
    void ConfiguraPainelOcorrencias();
    void AlternaModoExclusao(bool on);
    void btnAdicionarOcorrenciaClick();
    void btnExcluirOcorrenciaClick(int row);
    std::vector<OccurrenceItem> ocorrencias() const;
    RecordSet &cdsOcorrencias() { return m_cdsOcorrencias; }
    const std::vector<CatalogItem> &catalogo() const { return m_catalogo; }
    bool painelOcorrenciasVisivel() const { return m_painelOcorrencias; }

    // Label printing. ConfiguraImpressao sets up vImpressaoEtq from the parameters, the port
    // lists and the slaughter date; ValidaLayoutEtiqueta warns and aborts silently without a
    // usable layout. The three printing occasions: after a save, the last label again (port
    // empty: every printer) and a second copy.
    void ConfiguraImpressao();
    void ValidaLayoutEtiqueta();
    void ImprimeEtiquetasGravacao();
    void UltimaEtiqueta(const QString &porta);
    // "Última Etiqueta": asks for the port when two printers share the labels, then prints.
    void b_UltimaEtiquetaClick();
    void SegundaVia(const QString &pCodigo_Barra, const QString &pPorta, const QString &pBanda);
    TImprimeEtqClass *impressaoEtq() const { return vImpressaoEtq.get(); }
    // Ports offered by the reprint dialogs: both printers with simultaneous printing, else none.
    QStringList portasSimultaneas() const;

    // Pending labels (F7 / XALTP): prints every pending carcass in order of saving, each with its
    // whole set; stops at the first failure, which stays pending with its reason.
    void ImprimePendentes(const QString &como);
    // Settles the saves whose outcome was not known (reading each carcass's row) and prints the labels
    // of those that did classify; retomaInterrompidas: also the carcasses whose labels were being sent
    // when the station stopped (start-up), only the labels not recorded as sent. Tells the operator.
    void ResolvePendencias(const QString &como, bool retomaInterrompidas);
    // The same when saves are still unsettled (the connection came back): before each badge.
    void ResolveIntencoes();
    bool intencoesAbertas() const { return m_intencoesAbertas; }
    // A save met another station's lock: the badge waits at the front of the queue (lot).
    bool aguardaOutraEstacao() const { return !m_loteBloqueado.isEmpty(); }
    // Another process holds this workstation: the screen closes.
    bool recusada() const { return m_recusada; }
    StationJournal *journal() const { return m_ledger.journal(); }
    int aberturasDiario() const { return m_aberturasDiario; } // changes each time the journal is opened
    int etiquetasPendentes() const;
    const LastCarcass &ultimaCarcaca() const { return m_ultima; }
    // Recent events of the journal, newest first.
    std::vector<JournalEvent> eventosRecentes(int n) const;

    // Ctrl+Shift+D: asks for a new slaughter date.
    void AlteraDataAbate();

    // The badge being handled, for the error log: the open record's badge, else the badge field's
    // text (empty when the field holds the no-serial-port notice).
    QString crachaAtual() const;

    // Data read by the screen.
    QDate dataAbate() const { return m_dataAbate.date(); }
    QDateTime dataAbateHora() const { return m_dataAbate; }
    void setDataAbate(const QDateTime &dt);
    const StationRow &estacao() const { return m_estacao; }
    void setPortaImpressora(int which, const QString &port); // screen's copy only
    RecordSet &CDS_CarcacasClassificadas() { return m_classificadas; }
    Field parametro(const QString &column) const; // Q_Parametros column (null without a row)
    void AtualizaClassificadas();
    // The list after a save: the rows classified since it was last read (the carcass just saved and
    // other stations') added in place when the list holds that date and company, otherwise the list
    // read again.
    void AcrescentaClassificada(double idRegistro);

    // Screen state.
    QString vTipoSequenciaAbate;
    int solicita_senha_class_final = 1;
    TParametrizacaoPeriferico parametroPeriferico;
    bool LeitorUsb = false;
    QString vCracha;
    QString vBanda;
    QString banda;
    ComandoBuffer vCodigoBarraUSB; // scanned command being read
    bool ModoExclusaoOcorrenciaAtivo = false;

    // ---- Input queue in the journal, server outage, carcass waiting for F9, journal alarm
    // (station_queue.cpp).
    static constexpr int kReconexaoServidorMs = 1000; // retries of a lost host connection
    static constexpr int kEsperaBloqueioMs = 1000;    // retries of a badge that met another station's lock
    static constexpr int kTentativaBloqueioMs = 250;  // each of those tries waits for the lock this long
    static constexpr int kVerificaDiarioMs = 2000;    // checks of the journal's file
    bool servidorIndisponivel() const { return m_servidorIndisponivel; }
    bool diarioIndisponivel() const { return !m_falhaDiario.isEmpty(); }
    const QString &falhaDiario() const { return m_falhaDiario; }
    // A carcass accepted with automatic printing off (or whose save failed) waits for F9 or F8;
    // badges that arrive meanwhile wait in the input queue.
    bool aguardaGravacao() const;
    // F8 / XF8: the carcass waiting for F9 is dropped without saving ("descartada sem gravar").
    void DescartaCarcaca(const QString &como);
    // Removes the badge at index of filaEntrada() from the queue (and the journal).
    void RetiraDaFila(int index);
    // The host connection is back: work that waited for the server resumes, then the waiting badges
    // are handled in order. Called by the retry timer; the one place to chain such work.
    void ConexaoRestabelecida();
    // Retries a lost host connection (the timer's work); true when it is back.
    bool TentaReconectar();
    // Checks that the journal can still be written (probe: with a real write); raises the alarm.
    void VerificaDiario(bool probe);
    LineState estadoLinha() const;

signals:
    void readerConnectionChanged(bool connected);
    // The host connection came back after an outage.
    void conexaoRestabelecida();
    // A badge (from the reader or typed) leaves the input queue and becomes the carcass in hand.
    void crachaTomado(const QString &cracha, bool doLeitor);

private:
    bool InsereClassificada(const Query &row); // false: the list already shows its sequence
    void IniciaTela();                         // the start-up's steps
    bool CarregaRegistro(const QString &cracha);
    void agendaFila(int ms);
    void processaEntrada(const CarcassLedger::Input &e);
    // Input queue in the journal, outage, waiting carcass, journal alarm (station_queue.cpp).
    void enfileira(CarcassLedger::Origin origem, const QString &texto);
    bool deveEsperar() const;                   // a badge arriving now waits in the queue
    void tomaFrente();                          // the front of the queue becomes the badge in hand
    void fimDoTratamento(const QString &falha); // the outermost handler ended (falha: what it showed)
    void aceitaDoCampo();
    bool perdeuConexao(const QString &detalhe); // true: the error belongs to a saved carcass (shown)
    // Another station's lock held the save past its bound: the badge waits at the front of the queue.
    void aguardaBloqueio(const QString &detalhe);
    void restauraEsperaBloqueio(); // a handler went through: the lock wait is the setting's again
    bool conexaoPerdida(const Error &e) const;
    // The journal cannot be written: the alarm stands; the operator is told at once, or from the event
    // loop when avisaJa is false (inside a save or a label job).
    void falhaNoDiario(const QString &motivo, bool avisaJa = true);
    void retomaFilaDoDiario();
    void mostraEstado();
    // The badge (a stored code, "/sequence" allowed) names a carcass classified on the slaughter date.
    bool carcacaClassificada(const QString &codigo);
    void FechaRegistro();
    void AbreParametros();
    void AbreEstacao();
    void UltimoCrachaClassificado();
    void RestauraUltimaCarcaca();
    void GravaRegistro();
    bool RegistroAindaLivre();
    void cds_RegistroBeforePost();
    void GravaOcorrencias(double idRegistro);
    double empresaFloat();
    // "Crachá inexistente", and when the badge was made for another slaughter date, which and how to change.
    QString mensagemCrachaInexistente(const QString &cracha) const;
    // What the operator reads of an error that ended a handler: the station's own words; a driver's or
    // the system's go to the error log.
    QString textoDoErro(const Error &e);
public:
    // The badge an error-log line is about: the one in hand, else the record's or the field's.
    QString crachaParaLog() const;

private:
    TImprimeEtqClass &impressao();
    // A badge is being handled: the keyboard-wedge clearing window of its code ends.
    void encerraCodigo();
    // Empties the badge field for the next carcass.
    void limpaCracha();

    // Journal (station_outcomes.cpp): opened at start-up, never fatal to the screen.
    void AbreDiario();
    void registraEvento(const char *kind, const QString &badge, const QVariant &sequence, const QString &detail,
                        const QString &user = QString(), const QString &side = QString(),
                        const QString &lot = QString());
    // An event of an owed carcass: filed under its own company and slaughter date.
    void registraEventoDe(const char *kind, const PendingCarcass &p, const QString &detail,
                          const QString &user = QString());
    void registraRecusa(const QString &badge, const QString &mensagem);
    void registraManual(const QString &badge);
    void capturaGravacao();
    // Prints through the printing instance, counting the labels sent (dia: the slaughter date to print with).
    struct Envio {
        int labels = 0;
        QString ports;
    };
    // "Última Etiqueta" or "Segunda Via" of a label key: the labels sent are told, also when it fails after
    // some; a whole set settles the carcass's debt.
    void reimprime(const QString &como, const QString &chave, bool ultima, const QString &porta, const QString &banda);
    // A reprint printed: in the journal (and so in the recent events and the report).
    void registraReimpressao(const QString &como, const QString &chave, const QString &banda, const Envio &envio);
    // pendente: the journal entry whose labels these are (each label sent is recorded; the first
    // `pular` are left out); parcial: what was sent, also when the printing fails.
    Envio imprimeContando(const QString &cracha, bool ultima, const QString &porta, const QString &banda,
                          const QDate &dia, qint64 pendente = 0, int pular = 0, Envio *parcial = nullptr);
    // The save's intent, written and synced before the COMMIT (m_intencao; 0 without a journal).
    void EscreveIntencao();
    // The journal entry of the carcass being saved (record and weighing of this save).
    PendingCarcass entradaDoDiario(const LastCarcass &c, const QString &motivo) const;
    void fechaIntencao(qint64 id);
    enum class Desfecho { Classificada, NaoClassificada, Desconhecido };
    // Reads the carcass's row: classified by this save (its labels become owed), not classified (the
    // intent closes), or the server does not answer (the intent stays).
    // informa: record the confirmed save as labels owed (false: the save goes on to print them now).
    Desfecho ResolveIntencao(qint64 id, bool informa = true);
    Desfecho ResolveIntencao(const PendingCarcass &p, bool informa = true);
    void concluiEtiquetas(qint64 pendente, const Envio &envio);
    enum class ResultadoPendente { Impressa, FalhaPropria, FalhaImpressora };
    ResultadoPendente ImprimePendente(const PendingCarcass &p, const QString &como, QString *motivo);
    bool carcacaAindaClassificada(const PendingCarcass &p);
    // A login allowed to may drop the owed labels of a carcass that is no longer classified.
    void OfereceDescarte(const PendingCarcass &p);
    QString crachaRegistro() const;
    // After a print that may have served a pending carcass (label key or badge): clears it.
    void limpaPendente(const QString &cracha, const QString &como, const Envio &envio);
    // A pending carcass whose labels were sent: out of the journal, its event, the panel.
    void pendenteImpresso(const PendingCarcass &p, const QString &como, const Envio &envio);
    void atualizaDiario();

    Database &m_db;
    OperatorDialogs &m_dialogs;
    StationView &m_view;
    QDateTime m_dataAbate;
    std::unique_ptr<Query> m_parametros;
    RecordSet cdsParametroBalanca;
    StationRow m_estacao;
    RecordSet m_classificadas;
    QDate m_classificadasData; // date and company the list was read for
    double m_classificadasEmpresa = -1;
    QDateTime m_classificadasDesde; // rows classified from here on are read after a save; invalid: the whole day
    RecordSet m_cdsOcorrencias;
    std::vector<CatalogItem> m_catalogo;
    bool m_painelOcorrencias = false;
    bool m_semPesagem = false; // set by the before-post step when no weighing is left

    // Carcass record: open and in edit from an accepted badge until the save.
    RecordSet cds_Registro;

    ComPort m_port;
    DataPacket m_packet;
    QTimer m_timerUsb;
    bool m_codigoEncerrado = false; // the field holds a code already handled (keyboard wedge)
    int m_teclasSemEfeito = 0;      // keys typed into the read-only field of a serial-reader station
    PortReconnect m_reconexao;
    std::unique_ptr<TImprimeEtqClass> vImpressaoEtq;

    CarcassLedger m_ledger; // the badges read and the carcasses owing labels, with the journal
    QString m_usuarioSessao;
    int m_empresaDiario = 0;
    int m_aberturasDiario = 0;
    QString m_usuarioManual; // the employee who logged in for manual entry
    QDate m_diaServidor;
    QMap<qint64, QString> m_especies;
    LastCarcass m_gravando; // the carcass being saved (before-post)
    LastCarcass m_ultima;
    QVariant m_idGravando;
    QString m_motivoLayout;          // the warning of the last layout check that stopped a print
    qint64 m_intencao = 0;           // the journal entry of the save in progress
    QString m_avisoGravacao;         // told once the labels of a save settled after a lost connection went
    bool m_intencoesAbertas = false; // saves whose outcome the server has not told yet
    bool m_imprimindoPendentes = false;
    bool m_ultimaRepetida = false; // the last pending carcass printed may have a label twice
    bool m_recusada = false;
    QTimer m_filaTimer;
    QString m_loteBloqueado; // the lot whose lock another station holds (the badge in front waits)
    QTimer m_esperaBloqueio;
    int m_esperaOriginalMs = 0; // the lock wait while short tries stand in (0: none)
    bool m_servidorIndisponivel = false;
    QTimer m_reconexaoServidor;
    QString m_falhaDiario;
    QTimer m_verificacaoDiario;
    int m_profundidade = 0; // handlers running (nested through dialogs)
};

} // namespace cf
