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
    Mensajes mensajes;
};

} // namespace valmo::test
