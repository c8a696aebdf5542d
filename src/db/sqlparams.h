#pragma once
// Finds the ":name" parameter markers of a statement text. String literals, quoted
// identifiers, "--" and "/* */" comments, ":=" and "::" never yield a parameter.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace cf::sqlparams {

struct Marker {
    QString name;     // as written, without the colon
    qsizetype start;  // position of the colon
    qsizetype length; // colon included
};

std::vector<Marker> scan(const QString &sql);

// Distinct parameter names in order of first appearance (compared ignoring case).
QStringList names(const QString &sql);

// Rebuilds the text with every marker replaced by replacement(markerIndex, marker).
QString rewrite(const QString &sql, const std::function<QString(std::size_t, const Marker &)> &replacement);

} // namespace cf::sqlparams
