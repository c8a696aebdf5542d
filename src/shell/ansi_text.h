#pragma once
// Text in the workstation's ANSI code page (Windows-1252 by default): the settings text
// handed over by the host, the activity log, record-layout output.

#include <QByteArray>
#include <QString>

namespace cf {

inline constexpr char kDefaultAnsiCodePage[] = "windows-1252";

// True for "windows-1252" (also "cp1252", "1252") and any code page Qt can convert.
bool isKnownCodePage(const QString &codePage);
// Bytes to text. The five bytes Windows-1252 leaves undefined become the C1 controls of the same value.
QString decodeAnsi(const QByteArray &bytes, const QString &codePage = QLatin1String(kDefaultAnsiCodePage));
// Text to bytes. Characters the code page cannot represent become '?'.
QByteArray encodeAnsi(const QString &text, const QString &codePage = QLatin1String(kDefaultAnsiCodePage));

} // namespace cf
