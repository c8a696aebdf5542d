#pragma once
// The module's data module: the main connection on which every statement runs, the session
// set-up after each connect, the company call and the day-file activity log.

#include "db/database.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace cf {

class TGlobal_Library : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ePDVOFFLine READ ePDVOFFLine WRITE setEPDVOFFLine)

public:
    explicit TGlobal_Library(QObject *owner = nullptr);
    ~TGlobal_Library() override; // closes both connections

    Database DBXConnection;       // the main connection
    Database SQLconectionThreads; // second connection; nothing in the module opens it

    bool ePDVOFFLine() const { return FePDVOFFLine; }
    void setEPDVOFFLine(bool value) { FePDVOFFLine = value; }

    // Sets the session's company on the main connection. The company is kept: the session set-up
    // after a reconnect sets it again, instead of the connection's "DEFAULT COMPANY".
    void SetEmpresa(double codigo_empresa);
    // The company SetEmpresa set, if any.
    std::optional<double> empresa() const { return m_empresa; }
    // Forgets it: the next session takes "DEFAULT COMPANY" again (new settings from the host).
    void forgetEmpresa() { m_empresa.reset(); }

    // Appends one entry to the day file <log folder>/Nome<yymmdd>.txt (Notificacoes_<yymmdd>.txt
    // when Nome is empty). Writes nothing when the folder cannot be created; throws cf::Error
    // when the file cannot be opened or written.
    void SaveLog(const QString &msg, const QString &Nome);
    // "LogPDV" beside the host's executable, unless a test gives another base folder.
    QString logFolder() const;
    void setLogBaseFolder(const QString &folder) { m_logBase = folder; }
    // Local clock of the log (tests give their own).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

private:
    bool FePDVOFFLine = false;
    std::optional<double> m_empresa;
    QString m_logBase;
    std::function<QDateTime()> m_clock;
};

// The module's data module: created by the load step, released by LibExit.
extern TGlobal_Library *Global_Library;

// The company text of "DEFAULT COMPANY" as a number in the given number format
// (decimal separator, no group separators, blanks around ignored); empty or not a number: 0.
double companyFromText(const QString &text, const QLocale &locale = QLocale::system());

// Session set-up run after every connect, in order on one query object: the host role with the
// role password (skipped when the backend sends nothing for it), the national-language
// procedure, the company: the one given, else the connection parameter "DEFAULT COMPANY".
void setUpSession(Database &db, const QString &rolePassword, const QLocale &numberFormat = QLocale::system(),
                  std::optional<double> company = std::nullopt);

// Replaces the occurrences of secret in text that stand as a word of their own (errors that might
// echo a statement); an occurrence inside a longer word is left alone.
QString withoutSecret(QString text, const QString &secret);

} // namespace cf
