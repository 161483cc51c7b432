/*
 * Matches an error text against an ordered table of English fragments and returns the user text
 * paired with the first fragment it contains, plus a flag telling whether the fragment was the one
 * for a busy server.
 */
#include "client/core/Traducciones.h"

namespace valmo {

namespace {
// The fragment has to be written in capitals: the message is upper-cased before a case-sensitive
// search, so a lower-case letter here would never match.
struct Patron {
    const char* patron;
    const char* texto;
};
// Order matters: "RECORD" catches whatever mentions a record and nothing above did. A lost
// connection comes first: its detail may name a provider or a record.
const Patron kPatrones[] = {
    {"CONNECTION TO THE SERVER LOST", "Se ha perdido la conexión con el servidor."},
    {"USE ESCAPE KEY TO ABANDON CHANGES", "Pulse \"ESC\" e introduzca el valor correctamente."},
    {"DATASET NOT IN EDIT OR INSERT MODE", "El DATASET no está en modo inserción o edición."},
    {"INVALID VARIANT TYPE CONVERSION", "Conversión de tipo fallida. Posible valor NULO."},
    {"IN PROGRESS", "El Servidor está procesando otra Transacción. Espere unos segundos e "
                    "inténtelo de nuevo."},
    {"IS NOT A VALID INTEGER VALUE", "El valor no es de tipo entero."},
    {"IS NOT A VALID DATE AND TIME", "La fecha no es válida."},
    {"CANNOT MODIFY A READ-ONLY DATASET", "No se permite la modificación de los datos."},
    {"DATA IS READ ONLY", "No se permite la modificación de los datos."},
    {"CANNOT BE MODIFIED", "No se permite la modificación del campo."},
    {"RECORD", "El registro no se encontró."},
    {"OPERATION ABORTED",
     "Possibly there is a negative correlation between the application and operating system. "
     "Refresh the application to solve the problem, thanks."},
};
} // namespace

Traduccion TraduceMensaje(const QString& mensaje) {
    const QString m = mensaje.toUpper();
    // "Record cannot be modified" contains both "CANNOT BE MODIFIED" and "RECORD"; the first
    // stands higher in the table and wins.
    for (const Patron& p : kPatrones)
        if (m.contains(QLatin1String(p.patron)))
            return {QString::fromUtf8(p.texto), QLatin1String(p.patron) == "IN PROGRESS"};
    // The message goes back as received, not in the upper-cased copy.
    return {mensaje, false};
}

} // namespace valmo
