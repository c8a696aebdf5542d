#pragma once
// Creates the host database objects (and optionally the demo data) that the module needs.

#include <QDate>
#include <QString>
#include <QStringList>

namespace cf::hoststore {

struct Options {
    bool demo = true;                 // load the demo data
    QString workstation;              // station row name; default: this computer's workstation name
    QDate today;                      // day of the demo carcasses; default: today
    bool replace = false;             // replace an existing store
};

// Embedded store: creates <folder> with one file per host schema. Throws cf::Error when the
// folder already holds a store (unless replace) or cannot be created.
void createSqlite(const QString &folder, const Options &options = {});

// Demo logins (user, password) that the demo data creates.
QStringList demoLogins();

// Name of this workstation as the station looks it up (upper case, at most 15 characters).
QString defaultWorkstationName();

} // namespace cf::hoststore
