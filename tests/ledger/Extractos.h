#pragma once
// Entries written with a date and kind, for the year-end and extract tests.

#include "tests/ledger/Almacen.h"

#include <utility>
#include <vector>

namespace valmo::test {

class ConAsientos : public Almacen {
protected:
    struct Linea {
        const char* cuenta;
        double debe, haber;
    };
    int ano() { return md->EjercicioCDS["ID_EJERCICIO"].AsInteger(); }
    // One entry of channel 0 saved at once; predef 0 for none.
    int asiento(int mes, int dia, int predef, const std::vector<Linea>& lineas) {
        const int n = nuevo();
        data::ClientDataSet& h = c->AsientoCtbleCDS;
        h.Edit();
        h["FECHA"].SetAsDateTime(DateTime{ano(), mes, dia});
        if (predef) h["ID_ASIENTOPREDEF"].SetAsInteger(predef);
        h.Post();
        for (const Linea& l : lineas)
            linea(l.cuenta, l.debe, l.haber);
        EXPECT_TRUE(guarda());
        return n;
    }
    std::string cerrado() {
        return sql("SELECT CERRADO FROM EJERCICIO WHERE ID_EMPRESA = ? AND ID_EJERCICIO = ?",
                   {Value(c->Empresa()), Value(ano())})
            .asString();
    }
    int asientos() { return int(sql("SELECT COUNT(*) FROM ASIENTO_CONTABLE").asInt()); }
};

} // namespace valmo::test
