// The dialogs that log: every warning, error and refusal reaches the error log with the badge being
// handled and is still shown; a notice is only shown; answers pass through unchanged.

#include "dialogs/error_sound.h"
#include "dialogs/logging_dialogs.h"
#include "dialogs/message_dialog.h"
#include "dialogs/widget_dialogs.h"
#include "shell/ansi_text.h"
#include "shell/error_log.h"
#include "support/modal.h"
#include "support/scripted_dialogs.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace cf;

// Wraps an inner dialog object in LoggingDialogs and compares, for one call at a time, what the
// inner object shows with what lands in the day's error log file. The first test uses scripted
// inner dialogs and checks the end of the logged text; the second uses real widgets and checks the
// sound and whether the file exists. Both point CF_MODULE_DATA at a temporary folder and fix the
// log clock before asking for the file name, and put the process-wide settings back at the end.
// The log file is deleted before every case, so a case sees no output but its own.
TEST(LoggingDialogs, LogsWhatIsShownAndRefusedThenForwards)
{
    QTemporaryDir data;
    // A null array here means the variable was not set at all, which the last statement tells
    // apart from a variable set to an empty value.
    const QByteArray savedData = qgetenv("CF_MODULE_DATA");
    qputenv("CF_MODULE_DATA", QFile::encodeName(data.path()));
    const QDateTime now(QDate(2026, 12, 15), QTime(9, 0));
    setErrorLogClock([now] { return now; });

    cf::test::ScriptedDialogs inner;
    // The answers are used up in order: No goes to the "sequência 7" question and Yes to
    // "Continuar?". Moving those two cases past each other breaks both.
    inner.questionAnswers = {RespostaNao, RespostaSim};
    LoggingDialogs dialogs(inner);
    QString badge = QStringLiteral("000120261215A");
    // The source reads the variable by reference, so a case can change the badge for the ones
    // after it. The "no badge" case relies on the earlier question case having cleared it.
    dialogs.setBadgeSource([&] { return badge; });

    // The order of the rows matters because badge and scripted answers carry over. Expected text
    // is the end of the log entry: "Lido ! " is logged as "Lido !", without the trailing blank,
    // and an empty badge leaves " - - Message: ...", with nothing between the two separators.
    const struct {
        const char *name;
        std::function<void()> call;
        const char *logged; // nullptr: nothing logged
    } cases[] = {
        {"message", [&] { dialogs.message(MessageKind::Error, QStringLiteral("Crachá inexistente ou Já foi Lido ! ")); },
         "000120261215A - Message: Crachá inexistente ou Já foi Lido !"},
        {"notice message", [&] { dialogs.message(MessageKind::Notice, QStringLiteral("Crachá 7: etiquetas impressas.")); }, nullptr},
        {"notice", [&] { dialogs.notice(QStringLiteral("Documento gravado"), QStringLiteral("Arquivo gravado")); }, nullptr},
        {"warning", [&] { dialogs.warning(QStringLiteral("Aviso"), QStringLiteral("Layout inativo")); },
         "000120261215A - Warning \"Aviso\": Layout inativo"},
        {"error", [&] { dialogs.error(QStringLiteral("Erro"), QStringLiteral("Já adicionado")); }, "000120261215A - Error \"Erro\": Já adicionado"},
        {"exception", [&] { dialogs.showException(QStringLiteral("Problemas ao abrir a porta LPT1 da impressora !")); },
         "000120261215A - Error: Problemas ao abrir a porta LPT1 da impressora !"},
        // The badge is the one of the question, though answering it clears the field.
        {"question answered No",
         [&] {
             EXPECT_EQ(dialogs.question(QStringLiteral("A sequência 7 já foi impressa.")), RespostaNao);
             badge.clear();
         },
         "000120261215A - Answered No: A sequência 7 já foi impressa."},
        {"question answered Yes", [&] { EXPECT_EQ(dialogs.question(QStringLiteral("Continuar?")), RespostaSim); }, nullptr},
        {"no badge", [&] { dialogs.message(MessageKind::Error, QStringLiteral("Estação de trabalho não cadastrada.")); },
         " - - Message: Estação de trabalho não cadastrada."},
        {"input", [&] { EXPECT_EQ(dialogs.input(QStringLiteral("Data"), QStringLiteral("Data:"), QString()), std::nullopt); }, nullptr},
    };
    const QString file = errorLogFile(errorLogFolder(), now.date());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t shownBefore = inner.shown.size();
        QFile::remove(file);
        c.call();
        // Exactly one more dialog per call, so logging neither swallows a dialog nor shows it
        // twice. This holds for the unlogged cases too.
        EXPECT_EQ(inner.shown.size(), shownBefore + 1);
        QFile f(file);
        // A file that cannot be opened counts as empty text, which is how the nullptr cases pass
        // when no log was created.
        const QString logged = f.open(QIODevice::ReadOnly) ? decodeAnsi(f.readAll()) : QString();
        // Compares the tail only, since the start of the entry is not part of the table. The CR LF
        // must be there as well.
        if (c.logged) EXPECT_TRUE(logged.endsWith(QString::fromUtf8(c.logged) + QStringLiteral("\r\n"))) << logged.toStdString();
        else EXPECT_TRUE(logged.isEmpty()) << logged.toStdString();
    }
    setErrorLogClock({});
    savedData.isNull() ? qunsetenv("CF_MODULE_DATA") : qputenv("CF_MODULE_DATA", savedData);
}

// With the real dialogs: a notice is shown without the error sound and stays out of the error log;
// warnings and errors sound and are logged.
TEST(LoggingDialogs, OnlyWarningsAndErrorsSoundAndReachTheErrorLog)
{
    QTemporaryDir data;
    const QByteArray savedData = qgetenv("CF_MODULE_DATA");
    qputenv("CF_MODULE_DATA", QFile::encodeName(data.path()));
    const QDateTime now(QDate(2026, 12, 15), QTime(9, 0));
    setErrorLogClock([now] { return now; });
    // errorSoundFile() returns a reference, so this swaps the path in place and keeps the old one.
    // With no file at the new path, the loud cases are expected to end in Beep.
    const QString savedSound = std::exchange(errorSoundFile(), QStringLiteral("/nonexistent/Erro.wav")); // the beep

    WidgetDialogs widgets;
    LoggingDialogs dialogs(widgets);
    const QString text = QStringLiteral("Arquivo gravado em: /tmp/folha-comandos.pdf");
    const struct {
        const char *name;
        std::function<void()> show;
        // One flag drives both checks: a case that sounds must also leave a log file, and a silent
        // one must leave none.
        bool loud; // sounds and is logged
    } cases[] = {
        {"notice", [&] { dialogs.notice(QStringLiteral("Documento gravado"), text); }, false},
        {"notice in the large dialog", [&] { dialogs.message(MessageKind::Notice, text); }, false},
        {"warning", [&] { dialogs.warning(QStringLiteral("Aviso"), text); }, true},
        {"error", [&] { dialogs.error(QStringLiteral("Erro"), text); }, true},
        {"error in the large dialog", [&] { dialogs.message(MessageKind::Error, text); }, true},
    };
    const QString file = errorLogFile(errorLogFolder(), now.date());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        bool shown = false;
        TF_Mensagem7::Sound sound = TF_Mensagem7::Sound::None;
        // Set up before show() because the dialog blocks in its modal loop; the handler reads the
        // sound while the dialog still exists and then clicks it closed.
        cf::test::whenModal([&](QWidget *w) {
            auto *m = qobject_cast<TF_Mensagem7 *>(w);
            if (!m) return;
            shown = true;
            sound = m->lastSound();
            m->SpeedButton1->click();
        });
        c.show();
        // Without this check a silent case would pass even if no dialog had appeared, as sound
        // starts out as None.
        EXPECT_TRUE(shown);
        EXPECT_EQ(sound, c.loud ? TF_Mensagem7::Sound::Beep : TF_Mensagem7::Sound::None);
        EXPECT_EQ(QFile::exists(file), c.loud);
    }
    errorSoundFile() = savedSound;
    setErrorLogClock({});
    savedData.isNull() ? qunsetenv("CF_MODULE_DATA") : qputenv("CF_MODULE_DATA", savedData);
}
