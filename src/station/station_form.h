#pragma once
// The classification station screen: widgets only; the logic lives in ClassificacaoFinal.

#include "station/classificacao_final.h"

#include <QDialog>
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
class QStandardItemModel;
class QTableView;
class QToolButton;
class QWidget;

namespace cf {

class Database;
class OperatorDialogs;

class TF_ClassificacaoFinalPesagem : public QDialog, public StationView {
    Q_OBJECT
public:
    TF_ClassificacaoFinalPesagem(Database &db, OperatorDialogs &dialogs, QWidget *parent = nullptr);
    ~TF_ClassificacaoFinalPesagem() override;

    ClassificacaoFinal &logic() { return *m_logic; }

    // Handlers (public so the screen's commands and tests reach them).
    void B_GravaClick();
    void B_SairClick();
    void B_PortaClick();
    void b_UltimaEtiquetaClick();
    void b_SegundaViaClick();
    void cmbPortaChange();
    // Key preview: true when the key was consumed.
    virtual bool FormKeyDown(QKeyEvent *event);
    virtual bool FormKeyPress(const QString &character);
    virtual void ExecutaComando(const QString &comando);
    bool EditCrachaKeyDown(QKeyEvent *event);
    void EditCrachaKeyPress();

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

    // Components.
    QToolButton *B_Sair = nullptr, *B_Grava = nullptr, *B_Porta = nullptr, *b_UltimaEtiqueta = nullptr, *b_SegundaVia = nullptr;
    QLabel *ComLed1 = nullptr;
    QWidget *pnlDados = nullptr, *pnlDireito = nullptr;
    QLabel *Label2 = nullptr, *lblPortasImpressora = nullptr, *Label1 = nullptr;
    QDateEdit *cxDateEditDataAbate = nullptr;
    QComboBox *cmbPorta1 = nullptr, *cmbPorta2 = nullptr;
    QCheckBox *CheckBoxEtiqueta = nullptr, *CheckBoxManual = nullptr;
    QLineEdit *EditCracha = nullptr;
    QGroupBox *grpLote = nullptr, *grpSequencialAbate = nullptr;
    QLabel *DBText1 = nullptr, *DBText2 = nullptr, *DBText3 = nullptr;
    QLabel *lblEtiquetas = nullptr;
    QProgressBar *Gauge1 = nullptr;
    QFrame *pnlUltimosRegistrosClassificados = nullptr;
    QTableView *DBGrid1 = nullptr;
    QFrame *pnlOcorrenciasQualidades = nullptr, *pnlOcorrenciasQualidadesTopo = nullptr, *pnlOcorrenciasQualidadesLateral = nullptr;
    QLabel *lbllOcorrenciaQualidade = nullptr, *lblBanda = nullptr, *lblOcorrencia = nullptr;
    QComboBox *cmbBanda = nullptr, *cmbOcorrencia = nullptr;
    QToolButton *btnAdicionarOcorrencia = nullptr, *btnExcluirOcorrencia = nullptr;
    QTableView *gridOcorrenciaQualidade = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildToolBar(QWidget *band);
    QWidget *buildDados();
    QWidget *buildDireito();
    void layoutRightPanel();

    Database &m_db;
    OperatorDialogs &m_dialogs;
    std::unique_ptr<ClassificacaoFinal> m_logic;
    QStandardItemModel *m_classificadas = nullptr;
    QStandardItemModel *m_ocorrencias = nullptr;
    bool m_started = false;
};

// The module-wide reference to the screen of the latest opening (null when none).
extern TF_ClassificacaoFinalPesagem *F_ClassificacaoFinalPesagem;

// Creates the station screen on the module's connection (the export shows it).
TF_ClassificacaoFinalPesagem *createStationScreen(Database &db, OperatorDialogs &dialogs, QWidget *parent = nullptr);

} // namespace cf
