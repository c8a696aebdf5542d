/*
 * Builds a notice box of fixed size whose buttons each store a code in resposta and then close it.
 * The caller sets the text, hides the buttons it does not want, runs the dialog and then reads
 * resposta. Showing the box puts the focus on a button that was left visible, and Esc is turned
 * into a click on btnNao.
 */
#include "dialogs/question_dialog.h"

#include "dialogs/standard_captions.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace cf {

TF_Aviso::TF_Aviso(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_Aviso"));
    setWindowTitle(QString());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(605, 222);

    // The size is fixed, so the children can use absolute positions. The label ends at y 175 (8 +
    // 167) and the buttons start at 183. Each button is 138 wide with a gap of 21: 86 + 138 = 224,
    // and the next starts at 245.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pnlAviso = new QFrame(this);
    pnlAviso->setObjectName(QStringLiteral("pnlAviso"));
    pnlAviso->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    QPalette pal = pnlAviso->palette();
    pal.setColor(QPalette::Window, QColor(240, 240, 240));
    pal.setColor(QPalette::WindowText, QColor(191, 0, 0));
    pnlAviso->setPalette(pal);
    pnlAviso->setAutoFillBackground(true);
    QFont big(QStringLiteral("Microsoft Sans Serif"));
    big.setPixelSize(27);
    big.setBold(true);
    pnlAviso->setFont(big);
    layout->addWidget(pnlAviso);

    lblAviso = new QLabel(QStringLiteral("Aviso"), pnlAviso);
    lblAviso->setObjectName(QStringLiteral("lblAviso"));
    lblAviso->setAlignment(Qt::AlignCenter);
    lblAviso->setWordWrap(true);
    lblAviso->setGeometry(8, 8, 589, 167);

    QFont buttonFont(QStringLiteral("Times New Roman"));
    buttonFont.setPixelSize(19);
    auto makeButton = [&](const char *name, const QString &caption, QStyle::StandardPixmap icon, int x) {
        auto *b = new QPushButton(style()->standardIcon(icon), caption, pnlAviso);
        b->setObjectName(QLatin1String(name));
        b->setFont(buttonFont);
        QPalette bp = b->palette();
        bp.setColor(QPalette::ButtonText, Qt::black);
        b->setPalette(bp);
        b->setGeometry(x, 183, 138, 28);
        return b;
    };
    // Qt's own captions, in the application's language.
    btnSim = makeButton("btnSim", standardCaption(QDialogButtonBox::Yes), QStyle::SP_DialogYesButton, 86);
    btnOk = makeButton("btnOk", standardCaption(QDialogButtonBox::Ok), QStyle::SP_DialogOkButton, 245);
    btnNao = makeButton("btnNao", standardCaption(QDialogButtonBox::No), QStyle::SP_DialogNoButton, 404);
    btnSim->setDefault(true);
    connect(btnSim, &QPushButton::clicked, this, &TF_Aviso::btnSimClick);
    connect(btnOk, &QPushButton::clicked, this, &TF_Aviso::btnOkClick);
    connect(btnNao, &QPushButton::clicked, this, &TF_Aviso::btnNaoClick);
}

void TF_Aviso::setQuestion(const QString &text)
{
    // The pair is replaced before the lone carriage return; in the other order "\r\n" would become
    // two line breaks. "a\r\nb\rc" gives three lines.
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    lblAviso->setText(t);
}

void TF_Aviso::btnOkClick()
{
    resposta = RespostaOk;
    // close() ends exec() as a rejection whichever button was used, so callers must read resposta
    // and not the result of exec().
    close();
}

void TF_Aviso::btnSimClick()
{
    resposta = RespostaSim;
    close();
}

void TF_Aviso::btnNaoClick()
{
    resposta = RespostaNao;
    close();
}

void TF_Aviso::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The first visible button has the focus, so Enter answers through it.
    for (QPushButton *b : {btnSim, btnOk, btnNao})
        if (!b->isHidden()) {
            b->setFocus();
            break;
        }
    QApplication::processEvents();
}

void TF_Aviso::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // With btnNao hidden or disabled, Esc is swallowed and the dialog stays open. Passing it
        // to QDialog would close the box with resposta still 0.
        if (!btnNao->isHidden() && btnNao->isEnabled()) btnNao->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace cf
