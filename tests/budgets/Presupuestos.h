/*
 * Two routes lead to the data. nuevoPresupuesto and nuevaPlantilla write through the client data
 * sets and save with GuardaCambios, so their rows are both in the open sets and on the server;
 * filas, cuenta and ejecuta go straight to the server database, each in its own transaction. A row
 * changed by ejecuta is therefore not seen by an open set until that set is refreshed. Headers are
 * saved before their lines, which belong to the header's key.
 */
#pragma once
// The budgets' test fixture: the ledger fixture with the budget store wired, today fixed at
// 20 March 2026, and helpers that store templates, budgets and lines as the windows do.

#include "client/budgets/FichaPresupuesto.h"
#include "client/budgets/FichasListasPresupuestos.h"
#include "client/core/TareasDataSet.h"
#include "client/data/DBControls.h"
#include "client/data/DataSetModel.h"
#include "client/ui/Frames.h"
#include "server/fb/Database.h"
#include "tests/ledger/Contable.h"

#include <QApplication>
#include <QTimer>
#include <QToolButton>

namespace valmo::test {

// Holds pointers and copies nothing, so the strings must outlive the vector of lines.
struct Linea {
    const char* nivel;
    const char* epigrafe;
    const char* cuenta; // null: a group
};

class Presupuestos : public Contable {
protected:
    void SetUp() override {
        Contable::SetUp();
        presupuestos->FichaPresupuestoMDCreate();
        // A fixed date keeps expected dates the same whenever the tests run.
        presupuestos->FechaHoy = [] { return DateTime{2026, 3, 20}; };
        presupuestos->GrupoPresupuestos = 'C';
    }
    void TearDown() override {
        // The hooks are static and would outlive the test, with lambdas that refer to its dead
        // locals, so each is emptied here.
        TFichaPresupuesto::EligeCuenta = {};
        TFpresupuestoNuevo::AbreEditor = {};
        TFelegirplantilla::AbreCreacion = {};
        TFichaListaPresupuestos::AbreNuevaPlantilla = {};
        TFichaListaPresupuestos::AbreEditor = {};
        TFichaPresupuestos::AbreEleccion = {};
        TFichaPresupuestos::AbreModificacion = {};
        TFichaPresupuestos::AbreCalculo = {};
        TFichaGenerarPresup::AbreEditor = {};
        // Line sets are closed before the header sets they belong to, and all of them before the
        // ledger fixture is taken down.
        for (data::ClientDataSet* d :
             {&p().EpigrafeCDS, &p().PresupuestoCDS, &p().TipoEpigrafeCDS, &p().TipoPresupCDS})
            d->Close();
        Contable::TearDown();
    }
    TFichaPresupuestoMD& p() { return *presupuestos; }

    // A budget stored with its header dates and lines, as the creation window leaves it;
    // returns its key. The budget stays current.
    int nuevoPresupuesto(const char* nombre, const std::vector<Linea>& lineas,
                         const char* centros = "0", const char* canales = "0") {
        data::ClientDataSet& c = p().PresupuestoCDS;
        AbreSiCerrado(c);
        // Adds the header row and leaves it current, so the Edit below fills in that row.
        EXPECT_TRUE(p().NuevaCabecera(c));
        c.Edit();
        c["PRESUPUESTO"].SetAsString(nombre);
        c["FECHA_INI"].SetValue(Value(DateTime{2026, 1, 1}));
        c["FECHA_FIN"].SetValue(Value(DateTime{2026, 12, 31}));
        c["LISTA_CENTROS"].SetAsString(centros);
        c["LISTA_CANALES"].SetAsString(canales);
        c["TIPO_PRESUP"].SetAsString("Plantilla Prueba");
        c.Post();
        // The header must be stored before any line is added under it.
        EXPECT_TRUE(md->GuardaCambios(nullptr, {&c}));
        const int clave = c["ID_PRESUPUESTO"].AsInteger();
        data::ClientDataSet& l = p().EpigrafeCDS;
        AbreSiCerrado(l);
        for (const Linea& x : lineas) {
            // Only path, text and account are set here; the budget's key is supplied by the data
            // module, so the new header has to be current.
            l.Append();
            l["NIVEL"].SetAsString(x.nivel);
            l["EPIGRAFE"].SetAsString(x.epigrafe);
            // For a group the field is left untouched and stays null.
            if (x.cuenta) l["CTA_CONTABLE"].SetAsString(x.cuenta);
            l.Post();
        }
        EXPECT_TRUE(md->GuardaCambios(nullptr, {&l}));
        // Puts the set back on the new budget wherever saving left it, since callers click or edit
        // without locating first.
        c.Locate("ID_PRESUPUESTO", Value(clave));
        return clave;
    }

    // A template stored with its headings; returns its key. The template stays current.
    int nuevaPlantilla(const char* nombre, const std::vector<Linea>& lineas) {
        // Same steps as for a budget, on the template tables, where the path column is
        // NIVEL_EPIGRAFE.
        data::ClientDataSet& t = p().TipoPresupCDS;
        AbreSiCerrado(t);
        EXPECT_TRUE(p().NuevaCabecera(t));
        t.Edit();
        t["TIPO_PRESUP"].SetAsString(nombre);
        t.Post();
        EXPECT_TRUE(md->GuardaCambios(nullptr, {&t}));
        const int clave = t["ID_TIPO_PRESUP"].AsInteger();
        data::ClientDataSet& h = p().TipoEpigrafeCDS;
        AbreSiCerrado(h);
        for (const Linea& x : lineas) {
            h.Append();
            h["NIVEL_EPIGRAFE"].SetAsString(x.nivel);
            h["EPIGRAFE"].SetAsString(x.epigrafe);
            if (x.cuenta) h["CTA_CONTABLE"].SetAsString(x.cuenta);
            h.Post();
        }
        EXPECT_TRUE(md->GuardaCambios(nullptr, {&h}));
        // Callers rely on this record being current when they open or modify a template.
        t.Locate("ID_TIPO_PRESUP", Value(clave));
        return clave;
    }

    // Rows of a table for a template or budget, in key order, as "path|text|account".
    std::vector<std::string> filas(const char* tabla, int clave) {
        // The tables name their path column differently, but both keep the owner's key in
        // ID_PRESUPUESTO, be it a template or a budget.
        const bool plantilla = std::string(tabla) == "TIPO_EPIGRAFE";
        db::Transaction tr(srv->database());
        // A table name cannot be a bound parameter, so `tabla` is joined into the text and must be
        // a literal from the tests.
        const std::string sql =
            std::string("SELECT ") + (plantilla ? "NIVEL_EPIGRAFE" : "NIVEL") +
            ", EPIGRAFE, CTA_CONTABLE FROM " + tabla +
            " WHERE ID_EMPRESA = 1 AND ID_PRESUPUESTO = " + std::to_string(clave) +
            " ORDER BY ID_EPIGRAFE";
        db::Statement st(tr, sql);
        st.execute();
        std::vector<std::string> r;
        // Null reads as empty text, so a group comes out as "0.0|GASTOS|".
        auto t = [](const Value& v) { return v.isNull() ? std::string() : v.asString(); };
        while (st.fetch())
            r.push_back(t(st.value(std::size_t(0))) + "|" + t(st.value(std::size_t(1))) + "|" +
                        t(st.value(std::size_t(2))));
        return r;
    }
    // Takes a query that yields one number, such as COUNT or MAX. A new transaction per call lets
    // it see what was saved just before.
    int cuenta(const std::string& sql) {
        db::Transaction tr(srv->database());
        return int(db::queryValue(tr, sql).asInt());
    }
    void ejecuta(const std::string& sql) {
        db::Transaction tr(srv->database());
        db::execute(tr, sql);
        // Without the commit the change would not reach the windows or later queries.
        tr.commit();
    }
};

} // namespace valmo::test
