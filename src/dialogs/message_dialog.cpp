/*
 * Builds a fixed-size message window whose controls serve three uses: text in the framed panel,
 * text in a larger label that takes the panel's place, or a prompt beside a list of ports. The
 * caller picks one use before showing the dialog. The first two go through fitText, which shrinks
 * the type and then grows the window. Each showing runs FormShow, which plays the sound, puts the
 * port list back on its first entry and places the buttons by whether Cancel is visible.
 */
#include "dialogs/message_dialog.h"

#include "dialogs/error_sound.h"
#include "dialogs/standard_captions.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#ifdef CF_HAVE_MULTIMEDIA
#include <QSoundEffect>
#include <QUrl>
#endif

namespace cf {

QPointer<TF_Mensagem7> F_Mensagem7;

namespace {

const QColor kDarkRed(191, 0, 0);
const QColor kMenuColour(240, 240, 240);

// Sizes are set in pixels, not points, so the type keeps its proportion to the window's fixed
// pixel layout whatever the screen's dots per inch.
QFont panelFont()
{
    QFont f(QStringLiteral("Microsoft Sans Serif"));
    f.setPixelSize(27);
    f.setBold(true);
    return f;
}

QFont buttonFont()
{
    QFont f(QStringLiteral("Times New Roman"));
    f.setPixelSize(19);
    return f;
}

// A label does not paint its own background by default; without the automatic fill the Window
// colour set here would not show.
void setColours(QWidget *w, const QColor &text, const QColor &background)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Window, background);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// The pair has to be replaced before the lone carriage return, or each "\r\n" would become two
// line breaks. "a\r\nb\rc" comes out as "a\nb\nc".
QString lineBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

TF_Mensagem7::TF_Mensagem7(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_Mensagem7"));
    setWindowTitle(QStringLiteral("Mensagem"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setFixedSize(766, 198);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pnlFundo = new QFrame(this);
    pnlFundo->setObjectName(QStringLiteral("pnlFundo"));
    pnlFundo->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    outer->addWidget(pnlFundo);
    auto *layout = new QVBoxLayout(pnlFundo);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(0);

    Panel1 = new QLabel(QStringLiteral("Text"), pnlFundo);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(110);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFont(panelFont());
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setMargin(4);
    setColours(Panel1, kDarkRed, kMenuColour);
    layout->addWidget(Panel1);

    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems({QStringLiteral("PRN"), QStringLiteral("TSPRN"), QStringLiteral("LPT1"), QStringLiteral("LPT2"),
                         QStringLiteral("LPT3"), QStringLiteral("COM1"), QStringLiteral("COM2"),
                         QStringLiteral("COM3")});
    QFont comboFont = ComboBox1->font();
    comboFont.setPixelSize(27);
    ComboBox1->setFont(comboFont);
    ComboBox1->setFixedWidth(159);
    ComboBox1->hide();

    lblMensagem = new QLabel(pnlFundo);
    lblMensagem->setObjectName(QStringLiteral("lblMensagem"));
    lblMensagem->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblMensagem->setFixedHeight(17);
    lblMensagem->setFont(QFont(QStringLiteral("Microsoft Sans Serif"), 8));
    setColours(lblMensagem, kDarkRed, kMenuColour);
    lblMensagem->hide();
    layout->addWidget(lblMensagem);

    pnlBottom = new QWidget(pnlFundo);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    layout->addWidget(pnlBottom, 1);

    SpeedButton1 = new QPushButton(standardCaption(QDialogButtonBox::Ok), pnlBottom);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setFont(buttonFont());
    SpeedButton1->setFixedSize(138, 28);
    SpeedButton1->setDefault(true);
    connect(SpeedButton1, &QPushButton::clicked, this, &TF_Mensagem7::SpeedButton1Click);

    btnCancelar = new QPushButton(standardCaption(QDialogButtonBox::Cancel), pnlBottom);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    btnCancelar->setFont(buttonFont());
    btnCancelar->setFixedSize(138, 28);
    // Without auto-default, Cancel does not take over the Enter key when it has the focus; Enter
    // still presses the default button, OK.
    btnCancelar->setAutoDefault(false);
    btnCancelar->hide();
    connect(btnCancelar, &QPushButton::clicked, this, &TF_Mensagem7::btnCancelarClick);

    PlayerErroFileName = errorSoundFile();
}

TF_Mensagem7::~TF_Mensagem7() = default;

int TF_Mensagem7::fitText(QLabel *label, const QString &text, int smallestPixels)
{
    const QString t = lineBreaks(text);
    // Both layouts are activated by hand because the dialog is usually not yet shown, and until
    // then the label's rectangle would not have its final width and height.
    layout()->activate();
    pnlFundo->layout()->activate();
    const QRect inside =
        label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    const int width = inside.width();
    const int room = inside.height();
    QFont f = label->font();
    // A font set in points reports a pixel size of -1, so the size really in use is then taken
    // from QFontInfo. The search for a fitting size starts from the label's current type and never
    // goes above it.
    const int largest = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    const int flags = Qt::TextWordWrap | int(label->alignment());
    QRect need;
    // The label's own type while the text fits it; smaller type, then a taller window, when it does not.
    for (int px = largest; px >= smallestPixels; --px) {
        f.setPixelSize(px);
        need = QFontMetrics(f).boundingRect(QRect(0, 0, width, 100000), flags, t);
        if (need.height() <= room && need.width() <= width) break;
    }
    label->setFont(f);
    label->setWordWrap(true);
    label->setText(t);
    // need holds the measure of the last size tried. Panel1 is 110 high and loses 1 of frame and 4
    // of margin on each side, so its room is 100. A text that still needs 130 at 18 pixels gives
    // extra 30: the label grows to 140 and the window from 198 to 228.
    const int extra = need.height() - room;
    if (extra > 0) {
        label->setFixedHeight(label->height() + extra);
        setFixedSize(this->width(), height() + extra);
    }
    return f.pixelSize();
}

void TF_Mensagem7::usePanel(const QString &text) { fitText(Panel1, text, kMenorLetraPainel); }

// The label takes the panel's place, so the panel is hidden and the label shown before fitText
// lays out the form and measures. The 18 points are turned into pixels (24 at 96 dots per inch)
// because fitText steps down in pixels.
void TF_Mensagem7::useLargeLabel(const QString &text)
{
    Panel1->hide();
    lblMensagem->setFixedHeight(104);
    lblMensagem->show();
    QFont f = lblMensagem->font();
    f.setPointSize(18);
    f.setPixelSize(QFontInfo(f).pixelSize());
    lblMensagem->setFont(f);
    fitText(lblMensagem, text, kMenorLetraRotulo);
}

// The port list is a child of Panel1, so this use needs the panel visible. The text does not go
// through fitText: it is neither wrapped nor shrunk, and the window keeps its size.
void TF_Mensagem7::usePortChoice(const QString &text)
{
    ComboBox1->show();
    // Trailing blanks do not push centred text aside here: keep the text clear of the list.
    Panel1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Panel1->setIndent(24);
    Panel1->setText(text);
}

void TF_Mensagem7::SpeedButton1Click() { done(QDialog::Accepted); }

// Closing goes through QDialog's close event, which rejects the dialog, so Cancel and the title
// bar's close button end with the same result.
void TF_Mensagem7::btnCancelarClick() { close(); }

void TF_Mensagem7::TocaSomErro()
{
    try {
        // The file is looked for at each showing, so a sound file removed since the dialog was
        // created falls back to the beep.
        const bool enabled = !PlayerErroFileName.isEmpty() && QFileInfo(PlayerErroFileName).isFile();
        if (!enabled) {
            m_lastSound = Sound::Beep;
            m_lastSoundFile.clear();
            QApplication::beep();
            return;
        }
        m_lastSound = Sound::File;
        m_lastSoundFile = QFileInfo(PlayerErroFileName).absoluteFilePath();
#ifdef CF_HAVE_MULTIMEDIA
        // One player for the module, so the sound outlives the dialog that started it.
        static QPointer<QSoundEffect> player;
        // The application object owns the player and deletes it at exit; the QPointer then turns
        // null instead of dangling.
        if (!player) player = new QSoundEffect(qApp);
        player->setSource(QUrl::fromLocalFile(m_lastSoundFile));
        player->play();
#else
        QApplication::beep();
#endif
    } catch (...) {
        // a sound problem is never an error
    }
}

void TF_Mensagem7::FormShow()
{
    if (m_playsErrorSound) TocaSomErro();
    ComboBox1->setCurrentIndex(0);
    ComboBox1->move(535, 40);
    // Runs from the show event, when Qt has already made the children visible, so isVisible tells
    // whether Cancel is in use. With it, OK covers 234 to 372 and Cancel starts at 392, a gap of
    // 20; alone, OK stands at 296, nearer the middle.
    SpeedButton1->move(btnCancelar->isVisible() ? 234 : 296, 24);
    btnCancelar->move(392, 24);
    SpeedButton1->setFocus();
}

void TF_Mensagem7::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TF_Mensagem7::keyPressEvent(QKeyEvent *event)
{
    // Esc does not close the message.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace cf
