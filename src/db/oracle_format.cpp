#include "db/oracle_format.h"

#include "db/errors.h"

#include <cmath>

namespace cf::oracle {

QString toCharDate(const QDateTime &value, const QString &model)
{
    QString out;
    const QString up = model.toUpper();
    qsizetype i = 0;
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    while (i < up.size()) {
        const QStringView rest = QStringView(up).mid(i);
        if (rest.startsWith(u'"')) {
            const qsizetype end = up.indexOf(u'"', i + 1);
            if (end < 0) throw Error(QStringLiteral("ORA-01861: literal does not match format string"));
            out += model.mid(i + 1, end - i - 1);
            i = end + 1;
        } else if (rest.startsWith(QLatin1String("YYYY"))) {
            out += QStringLiteral("%1").arg(value.date().year(), 4, 10, QLatin1Char('0'));
            i += 4;
        } else if (rest.startsWith(QLatin1String("YY"))) {
            out += two(value.date().year() % 100);
            i += 2;
        } else if (rest.startsWith(QLatin1String("MM"))) {
            out += two(value.date().month());
            i += 2;
        } else if (rest.startsWith(QLatin1String("MI"))) {
            out += two(value.time().minute());
            i += 2;
        } else if (rest.startsWith(QLatin1String("DD"))) {
            out += two(value.date().day());
            i += 2;
        } else if (rest.startsWith(QLatin1String("HH24"))) {
            out += two(value.time().hour());
            i += 4;
        } else if (rest.startsWith(QLatin1String("HH12"))) {
            const int h = value.time().hour() % 12;
            out += two(h == 0 ? 12 : h);
            i += 4;
        } else if (rest.startsWith(QLatin1String("HH"))) {
            const int h = value.time().hour() % 12;
            out += two(h == 0 ? 12 : h);
            i += 2;
        } else if (rest.startsWith(QLatin1String("SS"))) {
            out += two(value.time().second());
            i += 2;
        } else {
            const QChar c = up[i];
            if (c.isLetterOrNumber())
                throw Error(QStringLiteral("ORA-01821: date format not recognized: %1").arg(model));
            out += model[i];
            ++i;
        }
    }
    return out;
}

QString numberText(double value)
{
    if (value == 0) return QStringLiteral("0");
    QString s = QString::number(value, 'g', 15);
    if (s.contains(u'e') || s.contains(u'E')) s = QString::number(value, 'f', 15);
    if (s.contains(u'.')) {
        while (s.endsWith(u'0')) s.chop(1);
        if (s.endsWith(u'.')) s.chop(1);
    }
    if (s.startsWith(QLatin1String("0."))) s.remove(0, 1);
    else if (s.startsWith(QLatin1String("-0."))) s.remove(1, 1);
    return s;
}

QString toCharNumber(double value, const QString &model, const QString &nls)
{
    Q_UNUSED(nls);
    if (model.isEmpty()) return numberText(value);
    throw Error(QStringLiteral("Number format model not supported: %1").arg(model));
}

} // namespace cf::oracle
