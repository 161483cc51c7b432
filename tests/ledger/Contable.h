#pragma once
// The ledger's test fixture: the client fixture logged in as DEMO, with the fiscal year,
// channel and centre datasets open and every message box recorded.

#include "client/core/Aplicacion.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "tests/client/ClienteFixture.h"

#include <QApplication>
#include <QTemporaryDir>

namespace valmo::test {

class Contable : public Cliente {
protected:
    void SetUp() override {
        Cliente::SetUp();
        ASSERT_EQ(loginDemo(), mrOk);
        for (data::ClientDataSet* ds : {&md->EjercicioCDS, &md->CanalCDS, &md->CentroCDS})
            if (!ds->Active()) ds->Open();
    }
    // A new row of a company master (stored at once or with the save, whichever the master
    // does); returns its key.
    int nuevoMaestro(data::ClientDataSet& ds, const char* clave, const char* campo,
                     const char* texto) {
        ds.Insert();
        if (ds.State() == data::DataSetState::Insert)
            ds[clave].SetAsInteger(-3);
        else
            ds.Edit();
        ds[campo].SetAsString(texto);
        ds.Post();
        EXPECT_TRUE(md->GuardaCambios(nullptr, {&ds}));
        ds.Last();
        return ds[clave].AsInteger();
    }
    Mensajes mensajes;
};

} // namespace valmo::test
