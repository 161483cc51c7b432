#pragma once
// The entry store's fixture: the working set of channel 0 open, templates open, and
// small helpers to write entries as the journal window does.

#include "client/ledger/FichaContabilidadMD.h"
#include "server/fb/Database.h"
#include "tests/ledger/Contable.h"

namespace valmo::test {

class Almacen : public Contable {
protected:
    void SetUp() override {
        Contable::SetUp();
        c = contabilidad;
        if (!md->EjercicioCtbleCDS.Active()) md->EjercicioCtbleCDS.Open();
        c->CanalActual = Value(0);
        c->AsientoPredefCDS.Open();
        c->ApuntePredefCDS.Open();
        c->ApuntePredefCDS.SetFiltered(true);
        abre(0);
    }
    void abre(int canal, int tipo = 0) {
        c->AbreAsientos(tipo, "100", canal);
        c->CanalActual = Value(canal);
        c->AsientoCtbleCDS.SetFiltered(true);
        c->ApunteCtbleCDS.SetFiltered(true);
    }
    // A new header (stored at once) that becomes the current entry.
    int nuevo() {
        c->AsientoCtbleCDS.Insert();
        actual();
        return c->AsientoCtbleCDS["ASIENTONO"].AsInteger();
    }
    // The journal's change of entry: the lines of the current header.
    void actual() {
        c->AsientoActual = c->AsientoCtbleCDS["ASIENTONO"].AsValue();
        c->CanalActual = c->AsientoCtbleCDS["ID_CANAL"].AsValue();
        c->ApunteCtbleCDS.SetFiltered(false);
        c->ApunteCtbleCDS.SetFiltered(true);
    }
    void linea(const char* cuenta, double debe, double haber) {
        data::ClientDataSet& l = c->ApunteCtbleCDS;
        l.Insert();
        l["CUENTA_CONTABLE"].SetAsString(cuenta);
        if (debe != 0) l["SALDO_DEBE"].SetAsFloat(debe);
        if (haber != 0) l["SALDO_HABER"].SetAsFloat(haber);
        if (debe == 0 && haber == 0) {
            l["SALDO_DEBE"].SetAsFloat(0);
            l["SALDO_HABER"].SetAsFloat(0);
        }
        l.Post();
    }
    bool guarda() {
        return md->GuardaCambios(nullptr,
                                 {&md->EjercicioCtbleCDS, &c->AsientoCtbleCDS, &c->ApunteCtbleCDS});
    }
    Value sql(const std::string& consulta, const std::vector<Value>& p = {}) {
        db::Transaction tr(srv->database());
        return db::queryValue(tr, consulta, p);
    }
    TFichaContabilidadMD* c = nullptr;
};

} // namespace valmo::test
