#pragma once
// Second copy of a carcass's labels: the operator types the badge of a carcass classified on the
// slaughter day, optionally chooses the port, and the station prints it again.

#include "forms/base/single_form.h"
#include "labels/printer_ports_dialog.h"

#include <QDate>
#include <QStringList>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace cf {

class Database;
class OperatorDialogs;

// The station's printing of a second copy: badge code as stored, port ("" for both printers), side letter.
using SegundaViaFn = std::function<void(const QString &codigo, const QString &porta, const QString &banda)>;

// The reprint (second copy) dialog.
class TF_ClassificacaoFinalSegundaVia : public TCF_Single_Form7 {
    Q_OBJECT
public:
    explicit TF_ClassificacaoFinalSegundaVia(Database &db, QWidget *parent = nullptr);

    QToolButton *B_Imprime = nullptr;
    QWidget *pnlCracha = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *EditCracha = nullptr;
    QWidget *pnlPortas = nullptr;
    QGroupBox *grpbPortas = nullptr;
    QRadioButton *rdbTodas = nullptr;
    QRadioButton *rdbPorta = nullptr;
    QComboBox *cmbPortas = nullptr;

    // Name of the calling screen.
    QString Form;
    // The calling screen's slaughter date and its second-copy printing.
    QDate DataAbate;
    SegundaViaFn SegundaVia;

    // Statement lines of the badge check.
    static QStringList Q_ValidaCrachaSql();

    void B_ImprimeClick();
    void rdbTodasClick();
    void rdbPortaClick();
    void FormKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift) override;
    // Lets through digits, backspace, A, B and Ctrl+C/X/V; any other character becomes 0.
    void EditCrachaKeyPress(QObject *Sender, QChar &Key);

    void setVisible(bool visible) override;

private:
    Database &m_db;
    PortasGroup m_portas;
};

// Opens the second-copy dialog for the station screen and returns its modal result. portas: the
// two printers' ports when the station prints on both (empty otherwise), offered in the dialog.
int showSegundaVia(Database &db, OperatorDialogs &dialogs, const QDate &dataAbate, const QStringList &portas,
                   std::function<void(const QString &codigo, const QString &porta, const QString &banda)> segundaVia,
                   QWidget *parent);

} // namespace cf
