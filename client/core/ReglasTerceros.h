#pragma once
// What the party rules of the central data module (clients, debtors, suppliers,
// creditors) share with their windows.

#include <QDate>
#include <functional>
#include <optional>
#include <string>

#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#endif

namespace valmo {

// Whole years from a birth date: days elapsed / 365, rounded; empty without a date.
std::optional<int> EdadDesde(const QDate& nacimiento, const QDate& hoy = QDate::currentDate());

// "Contr." for a supplier account of a building contractor (4040..., 4044...).
std::string MarcaContratista(const std::string& cuenta);

// The Spanish IBAN of the four parts of a bank account code; empty when any part is
// empty or the parts do not form one.
std::string IBANDeCCC(const std::string& entidad, const std::string& oficina, const std::string& dc,
                      const std::string& cuenta);

// Marks the account picker's tree for rebuilding (set where the picker lives).
inline std::function<void()> MarcaRecargarArbol;

// Adds the database's chart row of `cuenta` to the open chart dataset, or brings the row
// it holds up to date (the database renames it with its party), reading that row alone;
// pending chart changes stay pending.
void AnadeCuentaAlPGC(const std::string& cuenta);

// Whether ledger lines of the current company use the account.
bool CuentaConApuntes(const std::string& cuenta);

// What still refers to a party (its bills, ledger lines on its account), as the message
// the user is shown; empty when nothing does. tipo: 'C', 'D', 'P', 'A'.
QString UsoTercero(char tipo, int id, const std::string& cuenta);

} // namespace valmo
