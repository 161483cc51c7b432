#pragma once
// The statements' report forms, dialogs and windows by class name: each is registered here
// (from client/VentanasModulos.cpp) as it is built; a launcher asks for one by name once
// its figures are ready. A form creates itself, previews or shows itself
// modally and is released before the call returns.

#include <QString>
#include <functional>

class QWidget;

namespace valmo {

// What a launcher hands its form besides the data module's datasets.
struct DatosInforme {
    QString titulo;              // annual accounts and cash flow: the title label
    bool naturaleza2008 = false; // annual accounts: the 2008 description of natures
    bool ocultarSumaDia = false; // official journal
    bool ocultarMes = false;     // official journal, consecutive
};

using FormaInforme = std::function<void(QWidget* propietario, const DatosInforme&)>;

void RegistraFormaInforme(const QString& clase, FormaInforme forma);
bool FormaInformeRegistrada(const QString& clase);
// Runs the form registered as `clase`; when there is none, says so and returns false.
bool MuestraFormaInforme(const QString& clase, QWidget* propietario,
                         const DatosInforme& datos = {});

} // namespace valmo
