#pragma once
// Every message, question, input and login that the screens show goes through this
// interface. The real implementation shows the module's dialogs; tests answer from a script.

#include <QString>
#include <QStringList>
#include <optional>

namespace cf {

class Database;

// What a message is to the operator, and what comes with it:
//   Notice   information icon; not written to the error log; silent.
//   Warning  warning icon; written to the error log; plays the error sound.
//   Error    error icon; written to the error log; plays the error sound.
// The large message dialog (message()) has no icon: its kind says whether it is logged and sounds.
enum class MessageKind { Notice, Warning, Error };
constexpr bool isLogged(MessageKind kind) { return kind != MessageKind::Notice; }
constexpr bool playsErrorSound(MessageKind kind) { return kind != MessageKind::Notice; }

// Answer of the notice dialog ("resposta"): 0 none, 1 OK, 6 Yes, 7 No.
enum Resposta { RespostaNenhuma = 0, RespostaOk = 1, RespostaSim = 6, RespostaNao = 7 };

class OperatorDialogs {
public:
    virtual ~OperatorDialogs() = default;

    // Large-type message dialog with its text in the panel. autoCloseMs > 0: the text goes in the
    // dialog's large label instead, and a timer clicks OK after that time unless closed before.
    virtual void message(MessageKind kind, const QString &text, int autoCloseMs = 0) = 0;
    // Message dialog with the printer-port list visible (starts on "PRN"); returns the list's
    // text however the dialog was closed.
    virtual QString choosePort(const QString &text) = 0;
    // Notice dialog asking Yes/No (OK hidden); returns its "resposta".
    virtual int question(const QString &text) = 0;
    // Boxes with one OK button, one per kind (notice() is the kind; the Yes/No "notice dialog" is question()).
    virtual void notice(const QString &caption, const QString &text) = 0;
    virtual void warning(const QString &caption, const QString &text) = 0;
    virtual void error(const QString &caption, const QString &text) = 0;
    // The form framework's handler for an error that reached an event handler (an error).
    virtual void showException(const QString &text) = 0;
    // Input box; nullopt when cancelled.
    virtual std::optional<QString> input(const QString &caption, const QString &prompt, const QString &initial) = 0;
    // Password dialog: a trial login on its own connection copied from db. Returns the
    // user name (upper case) when the login succeeded ("Conectou"), nullopt otherwise.
    virtual std::optional<QString> login(Database &db) = 0;
    // Port dialog of "Última Etiqueta": nullopt unless OK; the chosen port or "" for all printers.
    virtual std::optional<QString> choosePrinter(const QStringList &ports) = 0;
};

} // namespace cf
