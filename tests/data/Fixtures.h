#pragma once
// Small in-memory datasets shared by the dataset tests.

#include "client/data/ClientDataSet.h"

#include <initializer_list>

namespace valmo::data::test {

// Appends and posts one row, values in field order.
inline void addRow(ClientDataSet& ds, std::initializer_list<Value> values) {
    ds.Append();
    int i = 0;
    for (const auto& v : values)
        ds.FieldByNumber(i++).SetValue(v);
    ds.Post();
}

// ID, NOMBRE(30), IMPORTE, ID_CANAL, FECHA, SELECCIONADO(1)
inline void makeClientes(ClientDataSet& ds) {
    ds.AddField("ID", FieldType::Integer);
    ds.AddField("NOMBRE", FieldType::String, 30);
    ds.AddField("IMPORTE", FieldType::Float);
    ds.AddField("ID_CANAL", FieldType::Integer);
    ds.AddField("FECHA", FieldType::DateTime);
    ds.AddField("SELECCIONADO", FieldType::FixedChar, 1);
    ds.CreateDataSet();
    addRow(ds, {1, "Martínez", 100.5, 1, DateTime{2024, 1, 15}, "N"});
    addRow(ds, {2, "álvarez", 2500.0, 2, DateTime{2024, 3, 1}, "S"});
    addRow(ds, {3, "Zubiri", -40.25, Value(), DateTime{2023, 12, 31}, "N"});
    addRow(ds, {4, "Benítez", 0.0, 1, Value(), "S"});
    addRow(ds, {5, "Ortega", 2500.0, 3, DateTime{2024, 3, 1, 10, 30}, "N"});
    ds.MergeChangeLog();
    ds.First();
}

// ID, FACTURA, CANAL: rows 1..n, FACTURA = ID % facturas, CANAL = ID % 2, merged.
inline void makeFacturas(ClientDataSet& ds, int n, int facturas) {
    ds.AddField("ID", FieldType::Integer);
    ds.AddField("FACTURA", FieldType::Integer);
    ds.AddField("CANAL", FieldType::Integer);
    ds.CreateDataSet();
    for (int i = 1; i <= n; ++i)
        addRow(ds, {i, i % facturas, i % 2});
    ds.MergeChangeLog();
}

inline std::vector<int> ids(ClientDataSet& ds, const char* field = "ID") {
    std::vector<int> out;
    for (int p = 0; p < ds.RecordCount(); ++p)
        out.push_back(int(ds.ValueAt(p, ds[field]).asInt()));
    return out;
}

} // namespace valmo::data::test
