#pragma once
// Port choice before reprinting the last label on a station with two printers: both printers
// ("Ambas as Portas") or one port of the list.

#include "forms/base/single_form.h"

class QComboBox;
class QGroupBox;
class QRadioButton;
class QToolButton;

namespace cf {

// The "Imprimir" group of the reprint dialogs: both ports, or the one chosen in cmbPortas.
struct PortasGroup {
    QGroupBox *grpbPortas = nullptr;
    QRadioButton *rdbTodas = nullptr;
    QRadioButton *rdbPorta = nullptr;
    QComboBox *cmbPortas = nullptr;

    // Builds the group in parent at the given place; the radio buttons run the handlers when
    // they become checked (also when checked from code), through form's error display.
    void build(TCF_Global_Form7 *form, QWidget *parent, const QRect &geometry, std::function<void()> todasClick,
               std::function<void()> portaClick);
    // The list loses its selection and is disabled.
    void todas();
    // The list selects its first item and is enabled.
    void porta();
    // The chosen port: the list's text when rdbPorta is checked, else "" (both printers).
    QString portaEscolhida() const;
};

// The port choice dialog before reprinting the last label.
class TF_ClassificacaoFinalPortasImpressoras : public TCF_Single_Form7 {
    Q_OBJECT
public:
    // Results of exec(): OK only through B_Imprime (or F9), No through B_Sair, Cancel otherwise.
    enum Result { Cancel = QDialog::Rejected, Ok = QDialog::Accepted, No = 7 };

    explicit TF_ClassificacaoFinalPortasImpressoras(QWidget *parent = nullptr);

    QToolButton *B_Imprime = nullptr;
    QGroupBox *grpbPortas = nullptr;
    QRadioButton *rdbTodas = nullptr;
    QRadioButton *rdbPorta = nullptr;
    QComboBox *cmbPortas = nullptr;

    void B_ImprimeClick();
    void B_SairClick() override;
    void rdbTodasClick();
    void rdbPortaClick();
    void FormKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift) override;

    // The port the caller prints on after OK: cmbPortas' text when rdbPorta is checked, else "".
    QString portaEscolhida() const { return m_portas.portaEscolhida(); }

    void done(int result) override;

private:
    PortasGroup m_portas;
    bool m_sair = false;
};

} // namespace cf
