/*
 * Lets the operator choose between both printers and a single port: a group of two radio buttons
 * with a port list, and a small modal dialog around it. Checking a radio button runs the form's
 * handler, which calls back into the group to clear or preselect the list. The caller fills the
 * list, runs the dialog and reads the chosen port afterwards. Every result passes through done(),
 * where a flag raised by the exit button decides between No and Cancel.
 */
#include "labels/printer_ports_dialog.h"

#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QToolButton>

namespace cf {

void PortasGroup::build(TCF_Global_Form7 *form, QWidget *parent, const QRect &geometry,
                        std::function<void()> todasClick, std::function<void()> portaClick)
{
    grpbPortas = new QGroupBox(QStringLiteral("Imprimir"), parent);
    grpbPortas->setObjectName(QStringLiteral("grpbPortas"));
    grpbPortas->setGeometry(geometry);

    rdbTodas = new QRadioButton(QStringLiteral("Ambas as Portas"), grpbPortas);
    rdbTodas->setObjectName(QStringLiteral("rdbTodas"));
    rdbTodas->setGeometry(16, 26, 200, 21);
    rdbPorta = new QRadioButton(QStringLiteral("Porta"), grpbPortas);
    rdbPorta->setObjectName(QStringLiteral("rdbPorta"));
    rdbPorta->setGeometry(16, 60, 70, 21);
    cmbPortas = new QComboBox(grpbPortas);
    cmbPortas->setObjectName(QStringLiteral("cmbPortas"));
    cmbPortas->setEditable(false);
    cmbPortas->setGeometry(90, 58, std::max(120, geometry.width() - 110), 24);

    // A switch makes both buttons emit toggled, the one losing its check with on = false; the test
    // runs just the handler of the button now checked.
    QObject::connect(rdbTodas, &QRadioButton::toggled, form, [form, todasClick](bool on) {
        if (on) form->guarded(todasClick);
    });
    QObject::connect(rdbPorta, &QRadioButton::toggled, form, [form, portaClick](bool on) {
        if (on) form->guarded(portaClick);
    });
}

void PortasGroup::todas()
{
    cmbPortas->setCurrentIndex(-1);
    cmbPortas->setEnabled(false);
}

void PortasGroup::porta()
{
    // An empty list stays without a selection, and portaEscolhida() then returns an empty text,
    // the same answer as for both printers.
    if (cmbPortas->count() > 0) cmbPortas->setCurrentIndex(0);
    cmbPortas->setEnabled(true);
}

QString PortasGroup::portaEscolhida() const { return rdbPorta->isChecked() ? cmbPortas->currentText() : QString(); }

TF_ClassificacaoFinalPortasImpressoras::TF_ClassificacaoFinalPortasImpressoras(QWidget *parent)
    : TCF_Single_Form7(parent)
{
    setObjectName(QStringLiteral("F_ClassificacaoFinalPortasImpressoras"));
    setWindowTitle(QStringLiteral("Classificação Final Portas Impressoras"));
    setClientSize(384, 198);

    B_Imprime = addSpeedButton(QStringLiteral("B_Imprime"), QStringLiteral("<F9> &Imprime"), QSize(90, 26));
    connect(B_Imprime, &QToolButton::clicked, this, [this] { guarded([this] { B_ImprimeClick(); }); });

    m_portas.build(
        this, ClientArea, QRect(16, 14, 352, 120), [this] { rdbTodasClick(); }, [this] { rdbPortaClick(); });
    // The group box and its children belong to their Qt parent; these members are plain copies of
    // the pointers.
    grpbPortas = m_portas.grpbPortas;
    rdbTodas = m_portas.rdbTodas;
    rdbPorta = m_portas.rdbPorta;
    cmbPortas = m_portas.cmbPortas;
}

void TF_ClassificacaoFinalPortasImpressoras::B_ImprimeClick() { done(Ok); }

void TF_ClassificacaoFinalPortasImpressoras::B_SairClick()
{
    // The close below ends the modal display with No instead of Cancel.
    m_sair = true;
    TCF_Single_Form7::B_SairClick();
    // done() clears the flag too; this line covers a base call that returns without having reached
    // done().
    m_sair = false;
}

void TF_ClassificacaoFinalPortasImpressoras::rdbTodasClick() { m_portas.todas(); }

void TF_ClassificacaoFinalPortasImpressoras::rdbPortaClick() { m_portas.porta(); }

void TF_ClassificacaoFinalPortasImpressoras::FormKeyDown(QObject *, int &Key, Qt::KeyboardModifiers)
{
    if (Key == Qt::Key_F9) B_Imprime->click();
}

void TF_ClassificacaoFinalPortasImpressoras::done(int result)
{
    // Only a rejection is changed: 0 becomes 7 after the exit button, while OK passes through as
    // it is.
    if (m_sair && result == QDialog::Rejected) result = No;
    m_sair = false;
    TCF_Single_Form7::done(result);
}

} // namespace cf
