#pragma once
// Calls of the members that install a named statement of the server: its name and
// typed values go, the server builds and binds the statement and answers its text,
// which the client keeps as the trace file in its private temporary folder.

#include "shared/Value.h"

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace valmo {

using ParametrosConsulta = std::vector<std::pair<std::string, Value>>;

// The call's arguments: the statement's name, then each parameter's name and value.
std::vector<Value> ArgumentosConsulta(const std::string& consulta,
                                      const ParametrosConsulta& parametros);
// A list of whole numbers as it travels ("1, 2, 3"); the server checks each.
Value ListaConsulta(const std::vector<int>& numeros);
Value ListaConsulta(const QStringList& numeros);
// Writes each statement a member answered (one per provider it installs on) into the
// trace file of that name in `carpeta`.
void GrabaTrazasConsulta(const QString& carpeta, const Value& respuesta,
                         std::initializer_list<const char*> nombres);

} // namespace valmo
