#pragma once
// Oracle's TO_CHAR format models, so that the embedded store formats as the plant's server does.

#include <QDateTime>
#include <QString>

namespace cf::oracle {

// TO_CHAR(date, model): DD MM YYYY YY HH24 HH HH12 MI SS and quoted or punctuation literal text.
// An element the module does not know raises cf::Error.
QString toCharDate(const QDateTime &value, const QString &model);

// TO_CHAR(number, model[, nls]): 9 0 G D , . FM S MI; nls like "NLS_NUMERIC_CHARACTERS=',.'".
// A value too wide for the model gives '#' filling; an unknown element raises cf::Error.
QString toCharNumber(double value, const QString &model, const QString &nls = {});

// TO_CHAR(number) without a model: Oracle's shortest text ("0.5" is ".5", "-0.5" is "-.5").
QString numberText(double value);

} // namespace cf::oracle
