/*
 * Prepares the arguments of calls that name a server statement and saves the texts they answer.
 * ArgumentosConsulta lays out the names and values, ListaConsulta turns a list into one text value
 * for them, and GrabaTrazasConsulta splits the answer into trace files.
 */
#include "client/core/ConsultasNombradas.h"

#include <QFile>

namespace valmo {

std::vector<Value> ArgumentosConsulta(const std::string& consulta,
                                      const ParametrosConsulta& parametros) {
    std::vector<Value> a{Value(consulta)};
    for (const auto& [nombre, valor] : parametros) {
        a.push_back(Value(nombre));
        a.push_back(valor);
    }
    return a;
}

Value ListaConsulta(const std::vector<int>& numeros) {
    std::string t;
    for (int n : numeros) {
        // The separator goes before each number but the first: {4, 7} gives "4, 7", and an empty
        // list gives an empty text.
        if (!t.empty()) t += ", ";
        t += std::to_string(n);
    }
    return Value(t);
}

Value ListaConsulta(const QStringList& numeros) {
    QStringList l;
    for (const QString& n : numeros)
        l << n.trimmed();
    return Value(l.join(", ").toStdString());
}

void GrabaTrazasConsulta(const QString& carpeta, const Value& respuesta,
                         std::initializer_list<const char*> nombres) {
    if (carpeta.isEmpty() || respuesta.type() != ValueType::Text) return;
    // The texts of a member that installs more than one statement come apart by a form feed.
    const QStringList textos = QString::fromStdString(respuesta.asString()).split('\f');
    int i = 0;
    for (const char* nombre : nombres) {
        // Names beyond the texts answered are skipped, so their files keep what they held.
        if (i >= textos.size()) break;
        QFile f(carpeta + nombre);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            f.write(textos[i].toUtf8() + '\n');
        ++i;
    }
}

} // namespace valmo
