#pragma once
// What the party lists and cards do to the datasets, without a window: saving, undoing,
// deleting a party with its chart rows, changing its account, a debtor from a client,
// the duplicate identity check, the bank account check and the supplier-balance query.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#endif

class QUrl;
class QWidget;

namespace valmo {

// One kind of party.
struct TipoTercero {
    char tipo;               // 'C', 'D', 'P', 'A'
    data::ClientDataSet* ds; // its dataset in the central data module
    const char* clave;       // key field
    const char* identidad;   // CIF_NIF or CIF
    const char* nombre;      // "Cliente", "Deudor", "Proveedor", "Acreedor"
};
TipoTercero Clientes();
TipoTercero Deudores();
TipoTercero Proveedores();
TipoTercero Acreedores();

// The list's save: one transaction over the datasets (closed ones skipped); the cursor
// returns to the party it was on. On failure every change stays pending.
bool GuardaTerceros(QWidget* ventana, const TipoTercero& t,
                    const std::vector<data::ClientDataSet*>& orden);
// Cancels the pending changes of each dataset and reads the open ones again (those in
// `soloCancelar` are only cancelled).
void DeshaceTerceros(const std::vector<data::ClientDataSet*>& releer,
                     const std::vector<data::ClientDataSet*>& soloCancelar = {});

// Deletes the current party with its chart rows in one transaction. Refuses, telling
// the user, when changes are pending, when bills or ledger lines still refer to it and
// when its account is not in the chart; asks ConfirmaBorrado first. A debtor's client
// loses its DEUDORNO in the same transaction. Returns whether it deleted.
bool BorraTercero(QWidget* ventana, const TipoTercero& t);

// Changes the current party's account to `nueva` (after the question of its kind): the
// old account's chart row goes only when ledger lines do not use it (for suppliers only
// a 4000 account). A supplier account of a contractor (4040, 4044) sets the withholding
// account 4048000000. Returns whether it stored the change.
bool CambiaCuentaTercero(QWidget* ventana, const TipoTercero& t, const QString& nueva);
// The supplier's withholding account, after its question.
bool CambiaCuentaRetencion(QWidget* ventana, const QString& nueva);
// A supplier account marks a contractor.
bool CuentaDeContratista(const QString& cuenta);

// The debtor of the current client: refused with a message when it has one; otherwise
// a new debtor with the client's data, and the client's DEUDORNO, both pending.
bool DeudorDesdeCliente();

// Leaving the identity field: completes the text, stores it and looks for the first
// other party with it in the dataset's order; the cursor is left on that party. Returns
// its number, or nothing when the number is the party's own.
std::optional<int> IdentidadRepetida(const TipoTercero& t, const QString& texto);

// Bank account check of the cards.
enum class CuentaBancaria { Correcta, Incompleta, Incorrecta };
CuentaBancaria CompruebaCuentaBancaria(const QString& entidad, const QString& oficina,
                                       const QString& dc, const QString& numero);

// The arguments of VerSaldosProveedores's named statement: the year, the channels and
// companies marked and, for one supplier, its CIF (the server reads the session's
// company alone in a user session).
std::vector<Value> ConsultaSaldosProveedores(int ejercicio, const std::vector<int>& canales,
                                             const std::vector<int>& empresas,
                                             const std::optional<std::string>& cif);

// Opens "mailto:" + address (percent-encoded) or an http(s) address with the desktop's
// default program; anything else is not opened. Tests replace the opener.
bool AbreCorreo(const QString& direccion);
bool AbreWeb(const QString& direccion);
inline std::function<bool(const QUrl&)> AbreUrl;

} // namespace valmo
