// The budget store against a real Servidor: calculated fields, the centre text, the date
// checks, the group filter, the basic template and the server's budget rules.

#include "tests/budgets/Presupuestos.h"

using namespace valmo;
using namespace valmo::test;

namespace {

// Adds nothing of its own: it gives these tests their own suite name, and the helpers come from
// Presupuestos.
class AlmacenPresupuestos : public Presupuestos {};

Value Fecha(int a, int m, int d) {
    return Value(DateTime{a, m, d});
}

} // namespace

TEST_F(AlmacenPresupuestos, LineCalculationsFollowTheirRules) {
    // One row per line of the budget. The second number of the path picks the side: 0.1.0 is
    // income, 1 x 1000 planned and 1200 done give +200 and 20 %; 0.0.0 is an expense, 2 x 500
    // planned and 1200 done give -200 and -20 %. The two open lines, due on the 10th and the 25th,
    // expect 10 and -5 days, so they hold only with 20 March 2026 as the session's today.
    struct Caso {
        const char* nivel;
        double cantidad, precio, cumplido;
        Value fechaFin;
        // Null leaves the OK field untouched, which is not the same as storing "N".
        const char* ok;
        Value terminado;
        const char* epigrafe; // as shown
        double previsto, desviacion, porcentaje;
        // Without a value, ca_dias must be null and not 0; these are the rows that have no due
        // date.
        std::optional<int> dias;
    } casos[] = {
        // A top heading unindented; level 2 four blanks; level 4 nine blanks.
        {"0.0", 1, 0, 0, Value(), nullptr, Value(), "Linea", 0, 0, 0, std::nullopt},
        {"0.0.1", 1, 0, 0, Value(), nullptr, Value(), "    Linea", 0, 0, 0, std::nullopt},
        {"0.1.0.0.0", 1, 0, 0, Value(), nullptr, Value(), "         Linea", 0, 0, 0, std::nullopt},
        // Income over plan is favourable, the same figures on expenses are not.
        {"0.1.0", 1, 1000, 1200, Value(), nullptr, Value(), "    Linea", 1000, 200, 20,
         std::nullopt},
        {"0.0.0", 2, 500, 1200, Value(), nullptr, Value(), "    Linea", 1000, -200, -20,
         std::nullopt},
        // No plan: no percentage.
        {"0.0.0", 1, 0, 300, Value(), nullptr, Value(), "    Linea", 0, -300, 0, std::nullopt},
        // Done on 12 March, due 10 March: 2 days late whatever today; open: today counts.
        {"0.0.0", 1, 0, 0, Fecha(2026, 3, 10), "S", Fecha(2026, 3, 12), "    Linea", 0, 0, 0, 2},
        {"0.0.0", 1, 0, 0, Fecha(2026, 3, 10), "N", Value(), "    Linea", 0, 0, 0, 10},
        {"0.0.0", 1, 0, 0, Fecha(2026, 3, 25), nullptr, Value(), "    Linea", 0, 0, 0, -5},
    };
    // Created without lines, so that the rows counted below are those of casos alone.
    nuevoPresupuesto("Cálculos", {});
    data::ClientDataSet& l = p().EpigrafeCDS;
    for (const Caso& c : casos) {
        l.Append();
        l["NIVEL"].SetAsString(c.nivel);
        l["EPIGRAFE"].SetAsString("Linea");
        l["CANTIDAD"].SetAsFloat(c.cantidad);
        l["PRECIO"].SetAsFloat(c.precio);
        l["CUMPLIDO"].SetAsFloat(c.cumplido);
        // Earlier than each due date in the table, or the date check would refuse FECHA_FIN.
        l["FECHA_INI"].SetValue(Fecha(2026, 1, 1));
        l["FECHA_FIN"].SetValue(c.fechaFin);
        if (c.ok) l["OK"].SetAsString(c.ok);
        l["F_TERMINADO"].SetValue(c.terminado);
        l.Post();
    }
    ASSERT_TRUE(md->GuardaCambios(nullptr, {&l}));
    // Stops the test here on a mismatch, as the loop below uses i as an index into casos.
    ASSERT_EQ(int(l.VisibleRows().size()), int(std::size(casos)));
    int i = 0;
    // Rows and cases are paired by position, because several cases share the path 0.0.0 and could
    // not be looked up by it.
    for (l.First(); !l.Eof(); l.Next(), ++i) {
        const Caso& c = casos[i];
        SCOPED_TRACE(std::to_string(i) + " " + c.nivel);
        EXPECT_EQ(l["Ca_Epigrafe"].AsString(), c.epigrafe);
        EXPECT_DOUBLE_EQ(l["Ca_TotalPrevisto"].AsFloat(), c.previsto);
        EXPECT_DOUBLE_EQ(l["Ca_desviacion"].AsFloat(), c.desviacion);
        EXPECT_DOUBLE_EQ(l["Ca_porcdesv"].AsFloat(), c.porcentaje);
        if (c.dias)
            EXPECT_EQ(l["ca_dias"].AsInteger(), *c.dias);
        else
            EXPECT_TRUE(l["ca_dias"].IsNull());
    }
    EXPECT_EQ(l["Ca_porcdesv"].DisplayText(), "0,00");
    // The level is the number of dots in the path: 0.1.0.0.0, the deepest here, is level 4.
    EXPECT_GE(p().NivelMaximo, 4);
    // The level filter of the reports.
    p().NivelDesde = 2;
    // With both bounds at 2 only paths such as 0.0.1 stay; 0.0 (level 1) and 0.1.0.0.0 (level 4)
    // drop out, so 7 of the 9 rows remain.
    p().NivelHasta = 2;
    p().FiltroNiveles = true;
    l.SetFiltered(false);
    l.SetFiltered(true);
    EXPECT_EQ(int(l.VisibleRows().size()), int(std::size(casos)) - 2);
    p().FiltroNiveles = false;
    l.SetFiltered(false);
}

TEST_F(AlmacenPresupuestos, CentreShownForABudget) {
    // The centre has to exist first: its key goes into the lists, and its title is the text
    // expected when the list names it alone.
    const int centro = nuevoMaestro(md->CentroCDS, "ID_CENTRO", "TITULO", "Obra Norte");
    const std::string uno = std::to_string(centro);
    struct Caso {
        std::string lista;
        std::string texto;
    } casos[] = {{"0," + uno + ",7", "Varios Centros"}, {uno, "Obra Norte"}, {"", "Ningún Centro"}};
    for (const Caso& c : casos) {
        nuevoPresupuesto("Centros", {}, c.lista.c_str());
        EXPECT_EQ(p().PresupuestoCDS["CaCentro"].AsString(), c.texto) << c.lista;
    }
}

TEST_F(AlmacenPresupuestos, DatesThatCrossAreRefusedWithTheirMessage) {
    // The one line is there so that EpigrafeCDS also has a row to edit; both datasets are held to
    // the same rule.
    nuevoPresupuesto("Fechas", {{"0.0", "GASTOS", nullptr}});
    for (data::ClientDataSet* ds : {&p().PresupuestoCDS, &p().EpigrafeCDS}) {
        SCOPED_TRACE(ds->Name);
        data::ClientDataSet& d = *ds;
        d.First();
        d.Edit();
        d["FECHA_INI"].SetValue(Fecha(2026, 1, 1));
        d["FECHA_FIN"].SetValue(Fecha(2026, 12, 31));
        mensajes.vistos.clear();
        // One day past the other date is enough to be refused. The assignment itself throws, and
        // the field keeps the value it had.
        EXPECT_THROW(d["FECHA_INI"].SetValue(Fecha(2027, 1, 1)), data::EAbort);
        EXPECT_EQ(d["FECHA_INI"].AsDateTime(), (DateTime{2026, 1, 1}));
        EXPECT_THROW(d["FECHA_FIN"].SetValue(Fecha(2025, 12, 31)), data::EAbort);
        EXPECT_EQ(d["FECHA_FIN"].AsDateTime(), (DateTime{2026, 12, 31}));
        ASSERT_EQ(mensajes.vistos.size(), 2u);
        EXPECT_EQ(mensajes.vistos[0].texto,
                  u("Fecha posterior a la Fecha de Fin\n\rPulse \"Esc\" para deshacer"));
        EXPECT_EQ(mensajes.vistos[1].texto,
                  u("Fecha anterior a la Fecha de Inicio\n\rPulse \"Esc\" para deshacer"));
        EXPECT_EQ(mensajes.vistos[0].caption, u("VALMO. FECHA INCORRECTA"));
        EXPECT_EQ(mensajes.vistos[0].icono, IDI_ERROR);
        // Without the other date there is nothing to check.
        d["FECHA_FIN"].Clear();
        d["FECHA_INI"].SetValue(Fecha(2030, 1, 1));
        // Leaves the edit without posting it, so the row keeps its stored dates.
        d.Cancel();
    }
}

TEST_F(AlmacenPresupuestos, NewRowsTakeTheirDefaultsAndHeadersAreStoredAtOnce) {
    md->CanalDesde = 0;
    data::ClientDataSet& c = p().PresupuestoCDS;
    c.Open();
    ASSERT_TRUE(p().NuevaCabecera(c));
    // No pending change right after the call means the header has already been sent; the SQL count
    // below confirms it from the table itself.
    EXPECT_EQ(c.ChangeCount(), 0);
    const int clave = c["ID_PRESUPUESTO"].AsInteger();
    EXPECT_GT(clave, 0);
    EXPECT_EQ(c["PRESUPUESTO"].AsString(), "PRESUPUESTO");
    EXPECT_EQ(c["GRUPO"].AsString(), "C");
    EXPECT_EQ(c["LISTA_CENTROS"].AsString(), "0");
    EXPECT_EQ(c["LISTA_CANALES"].AsString(), "0");
    EXPECT_EQ(c["MONEDA"].AsValue(), md->EjercicioCDS["ID_MONEDA"].AsValue());
    EXPECT_EQ(
        cuenta("SELECT COUNT(*) FROM PRESUPUESTO WHERE ID_PRESUPUESTO = " + std::to_string(clave)),
        1);
    // A second one gets a larger key.
    ASSERT_TRUE(p().NuevaCabecera(c));
    EXPECT_GT(c["ID_PRESUPUESTO"].AsInteger(), clave);

    data::ClientDataSet& t = p().TipoPresupCDS;
    t.Open();
    ASSERT_TRUE(p().NuevaCabecera(t));
    // Key 1 belongs to the basic template.
    EXPECT_GT(t["ID_TIPO_PRESUP"].AsInteger(), 1);
    EXPECT_EQ(t["TIPO_PRESUP"].AsString(), "PRESUPUESTO");
}

TEST_F(AlmacenPresupuestos, GroupsSeeTheirOwnTemplatesAndBudgetsAndThoseOfNone) {
    ejecuta("INSERT INTO TIPO_PRESUPUESTO (ID_EMPRESA, ID_TIPO_PRESUP, TIPO_PRESUP, GRUPO) "
            "VALUES (1, -1, 'De contables', 'C')");
    ejecuta("INSERT INTO TIPO_PRESUPUESTO (ID_EMPRESA, ID_TIPO_PRESUP, TIPO_PRESUP, GRUPO) "
            "VALUES (1, -1, 'De otros', 'T')");
    ejecuta("INSERT INTO PRESUPUESTO (ID_EMPRESA, ID_PRESUPUESTO, PRESUPUESTO, GRUPO) "
            "VALUES (1, -3, 'De otros', 'T')");
    ejecuta("INSERT INTO PRESUPUESTO (ID_EMPRESA, ID_PRESUPUESTO, PRESUPUESTO, GRUPO) "
            "VALUES (1, -3, 'De todos', NULL)");
    auto nombres = [](data::ClientDataSet& d, const char* campo) {
        std::vector<std::string> r;
        // Reopened for each reading: the group has changed and the rows were inserted by SQL,
        // outside the dataset.
        d.Close();
        d.Open();
        for (d.First(); !d.Eof(); d.Next())
            r.push_back(d[campo].AsString());
        return r;
    };
    p().GrupoPresupuestos = 'C';
    EXPECT_EQ(nombres(p().TipoPresupCDS, "TIPO_PRESUP"),
              (std::vector<std::string>{"Plantilla Básica", "De contables"}));
    // The budget with a null group shows under both letters, the one marked T only under T.
    EXPECT_EQ(nombres(p().PresupuestoCDS, "PRESUPUESTO"), (std::vector<std::string>{"De todos"}));
    p().GrupoPresupuestos = 'T';
    EXPECT_EQ(nombres(p().TipoPresupCDS, "TIPO_PRESUP"),
              (std::vector<std::string>{"Plantilla Básica", "De otros"}));
    EXPECT_EQ(nombres(p().PresupuestoCDS, "PRESUPUESTO"),
              (std::vector<std::string>{"De otros", "De todos"}));
}

TEST_F(AlmacenPresupuestos, CompaniesGetTheBasicTemplateAndTakeTheirBudgetsAway) {
    EXPECT_EQ(filas("TIPO_EPIGRAFE", 1),
              (std::vector<std::string>{"0.0|GASTOS|", "0.1|INGRESOS|"}));
    ejecuta("INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE, TIPO_PGC) VALUES (-3, 'Otra', 'I')");
    // The -3 is not the final key: the server assigns one, and as the largest it is read back with
    // MAX.
    const int otra = cuenta("SELECT MAX(ID_EMPRESA) FROM EMPRESA");
    const std::string e = std::to_string(otra);
    EXPECT_EQ(cuenta("SELECT COUNT(*) FROM TIPO_EPIGRAFE WHERE ID_EMPRESA = " + e +
                     " AND ID_PRESUPUESTO = 1"),
              2);
    ejecuta("INSERT INTO PRESUPUESTO (ID_EMPRESA, ID_PRESUPUESTO, PRESUPUESTO) VALUES (" + e +
            ", -3, 'Ajeno')");
    const int ajeno = cuenta("SELECT MAX(ID_PRESUPUESTO) FROM PRESUPUESTO");
    ejecuta("INSERT INTO EPIGRAFE (ID_EMPRESA, ID_PRESUPUESTO, ID_EPIGRAFE, NIVEL, EPIGRAFE) "
            "VALUES (" +
            e + ", " + std::to_string(ajeno) + ", -3, '0.0', 'GASTOS')");

    // PasaAPlantilla acts only on the session's company and a budget of it.
    IConexion* dm = p().ConexPresupuestos;
    // First the other company's key, then the session's own key with a budget that is not its own.
    // The second needs try and catch because its message is checked as well.
    EXPECT_THROW(dm->AppServer("PasaAPlantilla", {Value(otra), Value(ajeno)}), std::exception);
    try {
        dm->AppServer("PasaAPlantilla", {Value(1), Value(ajeno)});
        ADD_FAILURE() << "another company's budget was turned into a template";
    } catch (const std::exception& x) {
        EXPECT_NE(std::string(x.what()).find("no existe en esta empresa"), std::string::npos)
            << x.what();
    }
    // One basic template for each of the two companies: the refused calls added none.
    EXPECT_EQ(cuenta("SELECT COUNT(*) FROM TIPO_PRESUPUESTO"), 2);

    // A list that is not whole numbers never reaches the table.
    EXPECT_ANY_THROW(ejecuta("UPDATE PRESUPUESTO SET LISTA_CENTROS = '1) OR (1=1' WHERE "
                             "ID_PRESUPUESTO = " +
                             std::to_string(ajeno)));

    // Deleting the company has to empty the four tables of its rows; no other statement here
    // removes them.
    ejecuta("DELETE FROM EMPRESA WHERE ID_EMPRESA = " + e);
    for (const char* t : {"TIPO_PRESUPUESTO", "TIPO_EPIGRAFE", "PRESUPUESTO", "EPIGRAFE"})
        EXPECT_EQ(cuenta(std::string("SELECT COUNT(*) FROM ") + t + " WHERE ID_EMPRESA = " + e), 0)
            << t;
}
