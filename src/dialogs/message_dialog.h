#pragma once
// Large-type message dialog: a message in its panel or in its large label, or a printer-port
// choice. Plays the error sound when shown (unless told not to, for a notice). Ends with Accepted only
// through OK.

#include <QDialog>
#include <QPointer>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace cf {

// The message dialog.
class TF_Mensagem7 : public QDialog {
    Q_OBJECT
public:
    explicit TF_Mensagem7(QWidget *parent = nullptr);
    ~TF_Mensagem7() override;

    QFrame *pnlFundo = nullptr;
    QLabel *Panel1 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QLabel *lblMensagem = nullptr;
    QWidget *pnlBottom = nullptr;
    QPushButton *SpeedButton1 = nullptr;
    QPushButton *btnCancelar = nullptr;
    // The error sound (taken from the module setting at creation).
    QString PlayerErroFileName;
    // Whether showing plays the error sound (a notice does not); set before showing.
    void setPlaysErrorSound(bool plays) { m_playsErrorSound = plays; }

    // The three uses. A text that does not fit on one line wraps; one that does not fit wrapped is set
    // in smaller type, down to a size still read at a glance, and then the window grows to hold it.
    void usePanel(const QString &text);
    void useLargeLabel(const QString &text);
    void usePortChoice(const QString &text);

    // Fits text into label's contents (see above); returns the type size used, in pixels.
    int fitText(QLabel *label, const QString &text, int smallestPixels);
    static constexpr int kMenorLetraPainel = 18;
    static constexpr int kMenorLetraRotulo = 14;

    void SpeedButton1Click();
    void btnCancelarClick();

    enum class Sound { None, File, Beep };
    // What the last showing played.
    Sound lastSound() const { return m_lastSound; }
    // The file the sound player was given the last time (empty for the beep).
    QString lastSoundFile() const { return m_lastSoundFile; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
    void TocaSomErro();

    bool m_playsErrorSound = true;
    Sound m_lastSound = Sound::None;
    QString m_lastSoundFile;
};

// The message dialog in use; empty once that dialog is destroyed.
extern QPointer<TF_Mensagem7> F_Mensagem7;

} // namespace cf
