/*
 * Keeps a process-wide table from class name to the function that shows that report, so launchers
 * can open a form without depending on its class.
 */
#include "client/statements/FormasInforme.h"

#include "client/ui/FichaMensaje.h"

#include <QWidget>
#include <map>

namespace valmo {

namespace {
// A local static is built on first use, so registration works even during static initialisation.
std::map<QString, FormaInforme>& formas() {
    static std::map<QString, FormaInforme> f;
    return f;
}
} // namespace

// Registering a name again replaces its form; an empty function removes it.
void RegistraFormaInforme(const QString& clase, FormaInforme forma) {
    if (forma)
        formas()[clase] = std::move(forma);
    else
        formas().erase(clase);
}

bool FormaInformeRegistrada(const QString& clase) {
    return formas().count(clase) > 0;
}

bool MuestraFormaInforme(const QString& clase, QWidget* propietario, const DatosInforme& datos) {
    auto it = formas().find(clase);
    if (it == formas().end()) {
        MuestraMensaje(QString::fromUtf8("El informe %1 todavía no está disponible.").arg(clase),
                       propietario ? propietario->windowTitle() : QString(), IDI_INFORMATION);
        return false;
    }
    // A copy: a form may register or remove others while it runs.
    const FormaInforme forma = it->second;
    forma(propietario, datos);
    return true;
}

} // namespace valmo
