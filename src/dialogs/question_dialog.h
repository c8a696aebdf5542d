#pragma once
// Notice dialog: a question answered by OK, Yes or No; the answer is read from resposta.

#include "dialogs/operator_dialogs.h"

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace cf {

// The question (notice) dialog.
class TF_Aviso : public QDialog {
    Q_OBJECT
public:
    explicit TF_Aviso(QWidget *parent = nullptr);

    QFrame *pnlAviso = nullptr;
    QLabel *lblAviso = nullptr;
    QPushButton *btnSim = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnNao = nullptr;

    // 0 none (closed otherwise), 1 OK, 6 Yes, 7 No.
    int resposta = RespostaNenhuma;

    // The question; carriage returns break lines.
    void setQuestion(const QString &text);

    void btnOkClick();
    void btnSimClick();
    void btnNaoClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace cf
