#pragma once
// The classification station screen: widgets only; the logic lives in ClassificacaoFinal.

#include "forms/base/single_form.h"
#include "labels/printing_gui.h"
#include "station/classified_list_gui.h"
#include "station/command_codes.h"
#include "station/station_logic.h"

#include <QElapsedTimer>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTableView;
class QToolButton;
class QWidget;

namespace cf {

class Database;
class OperatorDialogs;
class RecordSetModel;
class LastCarcassPanel;
class LineStateBanner;
class StationEvents;

class TF_ClassificacaoFinalPesagem : public TCF_Single_Form7, public StationView {
    Q_OBJECT
public:
    TF_ClassificacaoFinalPesagem(Database &db, OperatorDialogs &dialogs, QWidget *parent = nullptr);
    ~TF_ClassificacaoFinalPesagem() override;

    ClassificacaoFinal &logic() { return *m_logic; }

    // Handlers (public so the screen's commands and tests reach them).
    void B_GravaClick();
    void B_SairClick() override;
    void B_PortaClick();
    void b_UltimaEtiquetaClick();
    void b_SegundaViaClick();
    void cmbPortaChange();
    // F7 / XALTP: prints every pending label.
    void ImprimePendentesClick(const QString &como);
    // F8 / XF8: drops the carcass waiting for F9 without saving it.
    void DescartaClick(const QString &como);
    // Prints a second copy of a classified carcass (both sides); the second-copy dialog calls it.
    void SegundaVia(const QString &pCodigo_Barra, const QString &pPorta, const QString &pBanda);
    // Key preview: F2, F9, Ctrl+Shift+D; the scanned command buffer.
    void FormKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift) override;
    void FormKeyPress(QObject *Sender, QChar &Key) override;
    // Runs a complete scanned code (upper case, leading X).
    virtual void ExecutaComando(const QString &comando);
    bool EditCrachaKeyDown(QKeyEvent *event);
    void EditCrachaKeyPress();
    // Ctrl+P: the command sheet of the company; Ctrl+R and XALTR: the report of the slaughter
    // date on screen. Written to the module's data folder and opened.
    void ImprimeFolhaComandos();
    void RelatorioDoDia();

    // StationView
    QString badgeText() const override;
    void setBadgeText(const QString &text) override;
    void focusBadge() override;
    bool badgeIsActiveControl() const override;
    void applyBadgeLook(const BadgeFieldLook &look) override;
    bool manualChecked() const override;
    bool manualEnabled() const override;
    void setManualEnabled(bool enabled) override;
    void setManualChecked(bool checked) override;
    bool autoPrintChecked() const override;
    void setPortButtonEnabled(bool enabled) override;
    void setReaderLamp(bool connected, const QString &hint) override;
    void setReaderLost(const QString &hint) override;
    void setSlaughterDate(const QDate &date) override;
    void setPrinterCaption(const QString &caption) override;
    void showStationRow() override;
    void showRecord() override;
    void showClassified() override;
    void setOccurrencePanelVisible(bool visible) override;
    void setRemovalModeLook(bool on) override;
    void showOccurrences() override;
    QString bandaText() const override;
    std::optional<double> selectedOccurrence() const override;
    QString selectedOccurrenceText() const override;
    QString printerPort(int which) const override;
    ProgressSink *labelGauge() override { return m_gaugeSink.get(); }
    ProgressSink *labelCaption() override { return m_captionSink.get(); }
    void showLastCarcass(const LastCarcass &last) override;
    void showJournal() override;
    void setSlaughterDateDiffers(bool differs) override;
    bool dialogOpen() const override;
    void runCommand(const QString &code) override { ExecutaComando(code); }
    void showLineState(const LineState &state) override;

    // Components (B_Sair comes from the base form). The names are the screen's own; each panel is built and
    // fed in a file of its own: station_toolbar_gui.cpp, station_data_panel_gui.cpp (pnlDados),
    // station_right_panel_gui.cpp (pnlDireito); documents in station_documents_gui.cpp.
    QToolButton *B_Grava = nullptr, *B_Porta = nullptr, *b_UltimaEtiqueta = nullptr, *b_SegundaVia = nullptr;
    QLabel *ComLed1 = nullptr;
    QWidget *pnlDados = nullptr, *pnlDireito = nullptr;
    QLabel *Label2 = nullptr; // "Data do Abate"
    QLabel *lblPortasImpressora = nullptr;
    QLabel *Label1 = nullptr; // "Crachá Identificador"
    QDateEdit *cxDateEditDataAbate = nullptr;
    QComboBox *cmbPorta1 = nullptr, *cmbPorta2 = nullptr;
    QCheckBox *CheckBoxEtiqueta = nullptr, *CheckBoxManual = nullptr;
    QLineEdit *EditCracha = nullptr;
    QGroupBox *grpLote = nullptr, *grpSequencialAbate = nullptr;
    QLabel *DBText1 = nullptr; // the carcass's lot sequence (SEQUENCIA)
    QLabel *DBText2 = nullptr; // its lot number (NUMERO_LOTE)
    QLabel *DBText3 = nullptr; // its slaughter sequence (SEQUENCIA_ABATE)
    QLabel *lblEtiquetas = nullptr;
    QProgressBar *Gauge1 = nullptr; // label printing progress, shown while labels are made
    QFrame *pnlUltimosRegistrosClassificados = nullptr;
    QTableView *DBGrid1 = nullptr; // the classified list (ClassifiedListModel)
    QFrame *pnlOcorrenciasQualidades = nullptr, *pnlOcorrenciasQualidadesTopo = nullptr,
           *pnlOcorrenciasQualidadesLateral = nullptr;
    QLabel *lbllOcorrenciaQualidade = nullptr, *lblBanda = nullptr, *lblOcorrencia = nullptr;
    QComboBox *cmbBanda = nullptr, *cmbOcorrencia = nullptr;
    QToolButton *btnAdicionarOcorrencia = nullptr, *btnExcluirOcorrencia = nullptr;
    QTableView *gridOcorrenciaQualidade = nullptr;
    LastCarcassPanel *pnlUltimaCarcaca = nullptr;
    QLabel *m_avisoCracha = nullptr; // notice over the empty badge field
    StationEvents *pnlEventos = nullptr;
    LineStateBanner *pnlEstadoLinha = nullptr;

    // Keeps a dialogs object alive as long as the screen (the module's screen owns its own).
    void adoptDialogs(std::unique_ptr<OperatorDialogs> dialogs);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // "Segunda Via": runs the second-copy dialog for the slaughter date (ports: both printers
    // with simultaneous printing, else none).
    virtual void AbreDialogoSegundaVia(const QStringList &portas);
    // Opens a written document with the desktop's viewer; false when none opened it.
    virtual bool AbreDocumento(const QString &path);

private:
    void buildToolBar();
    QWidget *buildDados();
    QWidget *buildDireito();
    void layoutRightPanel();
    // With labels pending, closing asks first; true: close.
    bool confirmaSaida();
    // Opens a written document, or says where it is.
    void MostraDocumento(const QString &path);
    // Selects the occurrence row the local list is on (the one just added).
    void selecionaOcorrenciaAtual();

    Database &m_db;
    OperatorDialogs &m_dialogs;
    std::unique_ptr<OperatorDialogs> m_ownDialogs;
    std::unique_ptr<ClassificacaoFinal> m_logic;
    ClassifiedListModel *m_classificadas = nullptr;
    RecordSetModel *m_ocorrencias = nullptr;
    std::unique_ptr<ProgressBarSink> m_gaugeSink;
    std::unique_ptr<LabelSink> m_captionSink;
    QObject *m_crachaKeys = nullptr;
    QDate m_marksDay;
    int m_marksShowing = -1;
    qint64 m_marksLastEvent = 0;
    QObject *m_capturaLeitura = nullptr; // scans typed while a question or message is open
    QElapsedTimer m_relogio;             // times the keys of a scanned command
};

// The station screen of the module: on db, with the module's own dialogs (not yet shown).
TF_ClassificacaoFinalPesagem *createClassificacaoFinal(Database &db, QWidget *parent = nullptr);

} // namespace cf
