// The message and notice dialogs shown for real through the module's dialogs, answered by
// timers acting on the modal dialog.

#include "dialogs/question_dialog.h"
#include "dialogs/error_sound.h"
#include "shell/module_settings.h"
#include "dialogs/message_dialog.h"
#include "dialogs/widget_dialogs.h"
#include "support/modal.h"
#include "support/screenshot.h"

#include <QComboBox>
#include <QDataStream>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace cf;
using cf::test::whenModal;

namespace {

// The 17 trailing spaces belong to the text. The port test compares Panel1's text with this whole
// string, so a dialog that trimmed its prompt would fail.
QString kPortPrompt()
{
    return QStringLiteral("Selecione a porta da Impressora") + QString(17, u' ');
}

// A short silent 8-bit mono WAV file.
void writeWav(const QString &path)
{
    // The file is flushed and closed when f goes out of scope, so a caller can play it as soon as
    // this function returns.
    QFile f(path);
    // A fatal assertion returns from this helper only, which is why the helper must return void;
    // the calling test carries on after it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QDataStream out(&f);
    // QDataStream writes big-endian unless told otherwise, while the numbers in a RIFF file are
    // little-endian.
    out.setByteOrder(QDataStream::LittleEndian);
    // At 8000 one-byte samples a second, 800 samples last a tenth of a second.
    const quint32 samples = 800;
    // writeRawData puts down the bare four bytes; streaming the string with << would add a length
    // in front and spoil the header.
    out.writeRawData("RIFF", 4);
    // The RIFF size counts what follows this field: 4 bytes for WAVE, 24 for the format chunk, 8
    // for the data chunk's header and then the samples, so 36 + 800 = 836 here.
    out << quint32(36 + samples);
    out.writeRawData("WAVEfmt ", 8);
    // The 16-byte format chunk: PCM, one channel, 8000 samples a second, 8000 bytes a second, 1
    // byte per sample frame, 8 bits per sample. The byte rate and frame size follow from the
    // others, so they must change together.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(8000) << quint16(1) << quint16(8);
    out.writeRawData("data", 4);
    out << samples;
    // Samples of 8 bits are unsigned in WAV, so silence is the middle value 128 and not 0.
    for (quint32 i = 0; i < samples; ++i) out << quint8(128);
}

// Casts the modal widget to the message dialog and checks that the global F_Mensagem7 refers to
// that same object. The checks are not fatal, because the function returns a value, so each caller
// must test for null before using the result.
TF_Mensagem7 *mensagem(QWidget *w)
{
    auto *m = qobject_cast<TF_Mensagem7 *>(w);
    EXPECT_TRUE(m != nullptr);
    EXPECT_EQ(m, F_Mensagem7.data());
    return m;
}

} // namespace

// The dialog no longer exists once message() returns, so whatever the test wants to know is copied
// into locals while it is open and compared afterwards.
TEST(MessageDialog, PanelMessageWaitsForOkAndIgnoresEsc)
{
    errorSoundFile() = QStringLiteral("/nonexistent/Erro.wav");
    WidgetDialogs dialogs;
    // These starting values (false, None, -1) are ones the expectations reject, so the test also
    // fails if the callback never reaches the dialog.
    bool stillOpenAfterEsc = false;
    TF_Mensagem7::Sound sound = TF_Mensagem7::Sound::None;
    int okLeft = -1;
    QString shownText;
    // The callback has to be registered before message() is called, because that call does not
    // return until the dialog has been closed.
    whenModal([&](QWidget *w) {
        TF_Mensagem7 *m = mensagem(w);
        if (!m) return;
        shownText = m->Panel1->text();
        sound = m->lastSound();
        okLeft = m->SpeedButton1->x();
        cf::test::saveScreenshot(m, QStringLiteral("F_Mensagem7_panel"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // QDialog by default closes on Esc. Reading the visibility right after the key, before
        // Return is sent, separates an ignored Esc from a dialog that Return closed.
        stillOpenAfterEsc = m->isVisible();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // OK has the focus
    });
    dialogs.message(MessageKind::Error, QStringLiteral("Crachá inexistente ou Já foi Lido ! "));
    EXPECT_EQ(shownText, QStringLiteral("Crachá inexistente ou Já foi Lido ! "));
    EXPECT_TRUE(stillOpenAfterEsc);
    EXPECT_EQ(sound, TF_Mensagem7::Sound::Beep); // no sound file: the beep, no error
    EXPECT_EQ(okLeft, 296);
    EXPECT_TRUE(F_Mensagem7.isNull()); // the dialog is gone and the reference with it
}

// Covers the other layout of the message: the text stands in lblMensagem while Panel1 is hidden,
// and the callback only looks, so the call can end only through the dialog's own timer.
TEST(MessageDialog, LargeLabelMessageClosesItselfWhenItsTimerClicksOk)
{
    WidgetDialogs dialogs;
    // The text starts with a carriage return, so its first line is empty.
    const QString text = QStringLiteral("\rUsuário sem permissão para digitação manual de Crachá! \rVerifique as permissões no cadastro de funcionário!");
    bool labelShown = false, panelHidden = false;
    QString label;
    whenModal([&](QWidget *w) {
        TF_Mensagem7 *m = mensagem(w);
        if (!m) return;
        labelShown = m->lblMensagem->isVisible() && m->lblMensagem->height() == 104;
        panelHidden = !m->Panel1->isVisible();
        label = m->lblMensagem->text();
        cf::test::saveScreenshot(m, QStringLiteral("F_Mensagem7_label"));
        // nothing is pressed: the timer confirms the message
    });
    dialogs.message(MessageKind::Error, text, 300);
    EXPECT_TRUE(labelShown);
    EXPECT_TRUE(panelHidden);
    // Both carriage returns reach the label as newlines: two breaks give three pieces, the first
    // of them empty.
    EXPECT_EQ(label.split(u'\n').size(), 3);
    EXPECT_TRUE(F_Mensagem7.isNull());
}

// exec() tells the two ways of closing apart. Each case gets a new dialog, so no result is carried
// over from the one before.
TEST(MessageDialog, OkEndsWithAcceptedAndCloseBoxWithRejected)
{
    struct Case { const char *name; std::function<void(TF_Mensagem7 &)> act; int result; };
    const Case cases[] = {
        {"OK", [](TF_Mensagem7 &m) { m.SpeedButton1->click(); }, QDialog::Accepted},
        {"close box", [](TF_Mensagem7 &m) { m.close(); }, QDialog::Rejected},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TF_Mensagem7 m;
        // The dialog is a local here, so the action works on m itself and the widget handed to the
        // callback is not needed.
        whenModal([&](QWidget *) { c.act(m); });
        EXPECT_EQ(m.exec(), c.result);
    }
}

// The close box does not cancel a port choice: choosePort() returns the text the list shows at
// that moment. A pick of -1 leaves the list alone and yields its preselected PRN; otherwise pick
// is the list index, such as 6 for COM2.
TEST(MessageDialog, PortChoiceGivesTheListTextHoweverClosed)
{
    struct Case { const char *name; int pick; bool closeBox; const char *expected; };
    const Case cases[] = {
        {"untouched, OK", -1, false, "PRN"},
        {"untouched, close box", -1, true, "PRN"},
        {"COM2, OK", 6, false, "COM2"},
        {"TSPRN, close box", 1, true, "TSPRN"},
    };
    WidgetDialogs dialogs;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString prompt;
        bool listShown = false;
        whenModal([&](QWidget *w) {
            TF_Mensagem7 *m = mensagem(w);
            if (!m) return;
            prompt = m->Panel1->text();
            listShown = m->ComboBox1->isVisible() && m->ComboBox1->x() == 535 && m->ComboBox1->y() == 40;
            if (c.pick < 0) cf::test::saveScreenshot(m, QStringLiteral("F_Mensagem7_port"));
            if (c.pick >= 0) m->ComboBox1->setCurrentIndex(c.pick);
            if (c.closeBox) m->close();
            else m->SpeedButton1->click();
        });
        EXPECT_EQ(dialogs.choosePort(kPortPrompt()), QString::fromLatin1(c.expected));
        EXPECT_EQ(prompt, kPortPrompt());
        EXPECT_TRUE(listShown);
    }
}

TEST(MessageDialog, PlaysAnExistingSoundFile)
{
    // The directory and the WAV file in it are deleted when tmp is destroyed, so tmp must live
    // until exec() has returned.
    QTemporaryDir tmp;
    const QString wav = tmp.filePath(QStringLiteral("Erro.wav"));
    writeWav(wav);
    errorSoundFile() = wav;
    TF_Mensagem7 m;
    whenModal([&](QWidget *) { m.SpeedButton1->click(); });
    m.exec();
    EXPECT_EQ(m.lastSound(), TF_Mensagem7::Sound::File);
    // The path is shared by later messages, and it would otherwise point into a directory that is
    // about to be deleted.
    errorSoundFile().clear();
}

// The sound file of the module settings is the one the message plays.
TEST(MessageDialog, PlaysTheSoundFileOfTheModuleSettings)
{
    QTemporaryDir tmp;
    const QString wav = tmp.filePath(QStringLiteral("Erro.wav"));
    writeWav(wav);
    const QString ini = tmp.filePath(QStringLiteral("module.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[module]\nsound_file=%1\n").arg(wav).toUtf8());
    // Closing flushes the buffered text, so the settings loader below reads the complete file.
    f.close();
    // The settings are global to the program. They are kept here so that they can be put back
    // before the second half of the test.
    const ModuleSettings saved = moduleSettings();
    applyModuleSettings(loadModuleSettings(ini));
    {
        TF_Mensagem7 m;
        whenModal([&](QWidget *) { m.SpeedButton1->click(); });
        m.exec();
        EXPECT_EQ(m.lastSound(), TF_Mensagem7::Sound::File);
        EXPECT_EQ(m.lastSoundFile(), wav);
    }
    // With the earlier settings back, the next message must beep again, which shows that the sound
    // file follows the current settings. This relies on those settings naming no playable file.
    applyModuleSettings(saved);
    TF_Mensagem7 m;
    whenModal([&](QWidget *) { m.SpeedButton1->click(); });
    m.exec();
    EXPECT_EQ(m.lastSound(), TF_Mensagem7::Sound::Beep);
}

// Notices, warnings and errors in the large message style carry their icon, at the left of the whole text.
TEST(MessageDialog, WarningsAndErrorsShowTheirIcon)
{
    WidgetDialogs dialogs;
    struct Case {
        const char *name;
        std::function<void()> show;
        QStyle::StandardPixmap icon;
    };
    // The four cases share this text and differ only in the call and the icon expected from it.
    const QString longText = QStringLiteral("Atenção! Código Ocorrência não localizado. Por vafor verifique.");
    const Case cases[] = {
        {"notice", [&] { dialogs.notice(QStringLiteral("Documento gravado"), longText); }, QStyle::SP_MessageBoxInformation},
        {"warning", [&] { dialogs.warning(QStringLiteral("Aviso"), longText); }, QStyle::SP_MessageBoxWarning},
        {"error", [&] { dialogs.error(QStringLiteral("Erro"), longText); }, QStyle::SP_MessageBoxCritical},
        {"exception", [&] { dialogs.showException(longText); }, QStyle::SP_MessageBoxCritical},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage shown, expected;
        bool clear = false;
        whenModal([&](QWidget *w) {
            TF_Mensagem7 *m = mensagem(w);
            if (!m) return;
            auto *icon = m->Panel1->findChild<QLabel *>(QStringLiteral("iconeAviso"));
            if (icon) {
                // The pixels are copied out because the label is destroyed together with the
                // dialog.
                shown = icon->pixmap().toImage();
                // The expected icon is drawn by the dialog's own style at 48 by 48, and the images
                // are compared whole, so another icon size would fail as well.
                expected = m->style()->standardIcon(c.icon).pixmap(48, 48).toImage();
                // The text starts to the right of the icon.
                clear = m->Panel1->contentsRect().left() >= icon->geometry().right();
            }
            if (c.icon == QStyle::SP_MessageBoxWarning) cf::test::saveScreenshot(m, QStringLiteral("F_Mensagem7_warning"));
            m->SpeedButton1->click();
        });
        c.show();
        // Two null images compare equal, so without this check a missing icon label would pass the
        // comparison below.
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown, expected);
        EXPECT_TRUE(clear);
    }
}

// Yes and Esc or No give different answers, and the close box gives a third, RespostaNenhuma, so a
// caller can tell a refusal from a dialog that was merely closed.
TEST(NoticeDialog, AnswersOfAYesNoQuestion)
{
    struct Case { const char *name; std::function<void(TF_Aviso &)> act; int resposta; };
    const Case cases[] = {
        {"Enter answers through the focused Yes", [](TF_Aviso &) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }, RespostaSim},
        {"Esc answers No", [](TF_Aviso &) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }, RespostaNao},
        {"No button", [](TF_Aviso &a) { a.btnNao->click(); }, RespostaNao},
        {"close box leaves no answer", [](TF_Aviso &a) { a.close(); }, RespostaNenhuma},
    };
    WidgetDialogs dialogs;
    const QString question = QStringLiteral("A sequência 125 já foi impressa.\rDeseja realmente continuar?");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool okHidden = false;
        QString shown, title;
        whenModal([&](QWidget *w) {
            auto *a = qobject_cast<TF_Aviso *>(w);
            // Inside the callback a failed assertion leaves only the callback, not the test.
            ASSERT_TRUE(a);
            title = a->windowTitle();
            okHidden = a->btnOk->isHidden() && a->btnSim->isVisible() && a->btnNao->isVisible();
            shown = a->lblAviso->text();
            if (c.resposta == RespostaSim) cf::test::saveScreenshot(a, QStringLiteral("F_Aviso"));
            c.act(*a);
        });
        EXPECT_EQ(dialogs.question(question), c.resposta);
        EXPECT_TRUE(okHidden);
        EXPECT_EQ(title, QStringLiteral("Classificação Final")); // not the program's name
        EXPECT_EQ(shown, QStringLiteral("A sequência 125 já foi impressa.\nDeseja realmente continuar?"));
    }
}

// Clicking OK stores RespostaOk in resposta while exec() still returns Rejected, so callers have
// to read resposta and not the modal result.
TEST(NoticeDialog, OkAnswersOneAndTheModalResultIsNotTheAnswer)
{
    TF_Aviso a;
    EXPECT_EQ(a.resposta, RespostaNenhuma);
    whenModal([&](QWidget *) { a.btnOk->click(); });
    EXPECT_EQ(a.exec(), QDialog::Rejected);
    EXPECT_EQ(a.resposta, RespostaOk);
}
