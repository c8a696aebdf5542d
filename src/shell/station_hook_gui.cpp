/*
 * Creates the station screen through a replaceable factory, falling back to an empty dialog when
 * none is installed.
 */
#include "shell/station_hook.h"

#include <QVBoxLayout>

namespace cf {

QPointer<QDialog> F_ClassificacaoFinalPesagem;

namespace {
// The function-local static is built on first use, so a factory can be installed even during
// static initialisation.
StationFactory &factory()
{
    static StationFactory f;
    return f;
}

QDialog *placeholderScreen()
{
    auto *dlg = new QDialog;
    dlg->setObjectName(QStringLiteral("F_ClassificacaoFinalPesagem"));
    dlg->setWindowTitle(QStringLiteral("Classificação Final"));
    dlg->resize(1024, 700);
    return dlg;
}
} // namespace

void setStationFactory(StationFactory f) { factory() = std::move(f); }

QDialog *createStationScreen() { return factory() ? factory()() : placeholderScreen(); }

} // namespace cf
