#pragma once
// In-memory datasets and the test templates for the document tests.

#include "client/data/ClientDataSet.h"
#include "client/office/SesionWord.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <utility>

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace valmo::pruebas {

using data::ClientDataSet;
using data::FieldType;

inline QString CarpetaPlantillas() {
    return QStringLiteral(VALMO_DOCUMENTOS_DIR);
}

// Defines the fields (texts of 200) and opens the dataset empty.
inline void Define(ClientDataSet& ds,
                   std::initializer_list<std::pair<const char*, FieldType>> campos) {
    for (const auto& [n, t] : campos)
        ds.AddField(n, t, t == FieldType::String ? 200 : 0);
    ds.CreateDataSet();
}

inline void Fila(ClientDataSet& ds, std::initializer_list<std::pair<const char*, Value>> valores) {
    ds.Append();
    for (const auto& [n, v] : valores)
        ds[n] = v;
    ds.Post();
}

inline DateTime Fecha(int y, int m, int d, int h = 0) {
    DateTime f;
    f.year = y, f.month = m, f.day = d, f.hour = h;
    return f;
}

// Opened documents are never handed to the desktop in tests; the files are recorded.
struct Abiertos {
    QStringList archivos;
    Abiertos() {
        office::SesionWord::AbreDocumento = [this](const QString& f) { archivos << f; };
    }
    ~Abiertos() { office::SesionWord::AbreDocumento = nullptr; }
};

} // namespace valmo::pruebas
