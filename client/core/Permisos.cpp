/*
 * Decides whether a user may open a window from the bits of a permission mask. The window's name
 * is looked up in the table, its position there picks the bit, and a refusal can also be shown to
 * the user.
 */
#include "client/core/Permisos.h"

#include "client/ui/FichaMensaje.h"

namespace valmo {

// Position is meaning here: inserting or moving an entry shifts the bits of those after it.
// "FichaVisita" stands at 18 and 27, and the search stops at 18.
const std::array<const char*, NumBitsPermiso> NombresModulos = {
    "FichaContabilidad",
    "FichaFacturacionCliente",
    "FichaFacturacionDeudor",
    "FichaFacturacionProveedor",
    "FichaFacturacionAcreedor",
    "FichaCarteraCliente",
    "FichaCarteraDeudor",
    "FichaCarteraProveedor",
    "FichaCarteraAcreedor",
    "FichaPrevision",
    "FichaListaCliente",
    "FichaListaDeudor",
    "FichaListaProveedor",
    "FichaListaAcreedor",
    "FichaListaBanco",
    "FichaListaSolar",
    "FichaFormasPago",
    "FichaInstalaciones",
    "FichaVisita",
    "FichaFincaInmobiliaria",
    "FichaContratoArrendamiento",
    "FichaIPC",
    "FichaMensualidades",
    "",
    "FichaPromocion",
    "FichaListaContrato",
    "",
    "FichaVisita",
    "FichaPrincipalPresupuesto",
};

bool TienePermisoModulo(const QString& nombre, std::int64_t permisos, bool avisar) {
    bool permitido = false;
    if (!nombre.isEmpty()) {
        for (int i = 0; i < NumBitsPermiso; ++i) {
            if (nombre == QLatin1String(NombresModulos[i])) {
                // With `permisos` 4 only bit 2 is set, so only "FichaFacturacionDeudor" is
                // granted.
                permitido = (permisos >> i) & 1;
                break;
            }
        }
    }
    // An empty name or one not in the table ends here too, as a refusal.
    if (!permitido && avisar)
        MuestraMensaje(QString::fromUtf8("El usuario actual no tiene permisos de acceso a este "
                                         "Módulo.\r\nConsulte con el administrador del sistema."),
                       "VALMO. Seguridad", IDI_ERROR);
    return permitido;
}

} // namespace valmo
