#pragma once
// How the module creates the station screen. The station unit installs its factory; until then
// the screen is an empty placeholder captioned "Classificação Final".

#include <QDialog>
#include <QPointer>
#include <functional>

namespace cf {

using StationFactory = std::function<QDialog *()>;

// An empty factory restores the placeholder.
void setStationFactory(StationFactory factory);
// A new, not yet shown station screen (top level, no parent).
QDialog *createStationScreen();

// The station screen of the latest open call; cleared when that screen is destroyed.
extern QPointer<QDialog> F_ClassificacaoFinalPesagem;

} // namespace cf
