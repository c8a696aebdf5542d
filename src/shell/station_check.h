#pragma once
// The workstation check of the host program (classificacao-host --check): everything the station
// needs from this workstation, tried without opening the screen or printing a label.

#include <QString>
#include <functional>

namespace cf {

class Database;

// One line per check: ok, and "name: ok (details)" or "name: FAILED: reason".
using CheckLine = std::function<void(bool ok, const QString &text)>;

// Checks on an open connection whose company is set: the station row of this workstation (and
// the name looked for), its device parameters, each port of the row and the reader with its
// port-map target, the reader opened and closed, each printer port opened for writing with
// nothing sent, the company's label layout and its template for the printer's resolution.
// Returns the number of failed checks.
int checkStation(Database &db, const CheckLine &line);

} // namespace cf
