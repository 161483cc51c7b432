// The template list, the budget list, the template chooser and the creation window against
// a real Servidor.

#include "tests/budgets/Presupuestos.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace valmo;
using namespace valmo::test;

namespace {

// Windows are driven through their click handlers, and the outcome is read from recorded messages,
// shared client data sets and SQL on the server database. Where a window would open another one,
// it calls a static hook such as AbreEleccion or AbreCreacion; a test puts a lambda there to stand
// in for the child or build it by hand. The data sets behind p() are common to the windows, so the
// record left current by Locate or by a fixture helper decides what a click acts on. creaDesde
// chains the hooks from budget list to chooser to creation window.
class ListasPresupuestos : public Presupuestos {
protected:
    // Types into a bound edit and leaves it.
    static void escribe(QLineEdit* e, const QString& texto) {
        // With the old content selected, the first typed key replaces it instead of adding to it.
        e->selectAll();
        QTest::keyClicks(e, texto);
        // The focus event is sent by hand, so the edit's leave handling runs without the window
        // system really moving the focus. sendEvent delivers before it returns and takes no
        // ownership, which is why the event can live on the stack.
        QFocusEvent fuera(QEvent::FocusOut);
        QApplication::sendEvent(e, &fuera);
    }
    // Returns texts in row order, whatever order the items were checked in.
    QStringList marcados(QListWidget* l) {
        QStringList r;
        for (int i = 0; i < l->count(); ++i)
            if (l->item(i)->checkState() == Qt::Checked) r << l->item(i)->text();
        return r;
    }
    // Creates a budget from a template through the chooser and the creation window;
    // `rellena` fills the window before OK (or cancels). Returns the budget's key.
    int creaDesde(int plantilla, const std::function<void(TFichaGenerarPresup&)>& rellena) {
        // Stays 0 if the hooks never run, which callers catch by asserting a key above 0. The
        // hooks refer to locals of this call and remain assigned after it returns, so NuevoClick
        // must not run again until they are replaced or TearDown clears them.
        int clave = 0;
        TFichaPresupuestos::AbreEleccion = [&](QWidget* w) {
            TFelegirplantilla c(w);
            c.show();
            // The chooser works on the current template, so the wanted one is located after the
            // window is shown and before OK.
            EXPECT_TRUE(p().TipoPresupCDS.Locate("ID_TIPO_PRESUP", Value(plantilla)));
            TFelegirplantilla::AbreCreacion = [&](QWidget* w2) {
                TFichaGenerarPresup g(w2);
                // Set before show; tests that open an already stored budget leave it alone.
                g.Creando = true;
                g.show();
                // Read before `rellena` runs, because a cancel removes the budget and its key
                // could no longer be taken from the current record.
                clave = p().PresupuestoCDS["ID_PRESUPUESTO"].AsInteger();
                rellena(g);
            };
            c.OKClick();
            EXPECT_TRUE(c.isVisible()); // the chooser stays open
            c.FrameBtnAceptarCancelar1->BtnCancelar->click();
        };
        TFichaPresupuestos f;
        f.show();
        // Starts the whole chain: the nested hooks run inside this call, so `clave` is filled in
        // when it returns.
        f.NuevoClick();
        f.close();
        return clave;
    }
};

const std::vector<Linea> kPlantilla = {
    {"0.0", "GASTOS", nullptr},           {"0.0.0", "Obra", nullptr},
    {"0.0.0.0", "Compras", "6000000000"}, {"0.1", "INGRESOS", nullptr},
    {"0.1.0", "Ventas", "7000000000"},
};

} // namespace

// One window and one template set serve the whole test, so each step starts from the record,
// pending changes and messages the previous one left.
TEST_F(ListasPresupuestos, TheBasicTemplateIsNeitherModifiedNorUsedAndTheLastOneStays) {
    TFichaListaPresupuestos f;
    f.show();
    captura(&f, "presupuesto_lista_plantillas");
    bool abierto = false;
    // Only records that the editor was asked for; no editor is built.
    TFichaListaPresupuestos::AbreEditor = [&](QWidget*) { abierto = true; };
    data::ClientDataSet& t = p().TipoPresupCDS;
    ASSERT_TRUE(t.Locate("ID_TIPO_PRESUP", Value(1)));
    f.ModificarClick();
    EXPECT_FALSE(abierto);
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_EQ(mensajes.vistos[0].texto,
              u("No se puede utilizar la Plantilla Básica. Seleccione otra."));
    EXPECT_EQ(mensajes.vistos[0].icono, IDI_ERROR);
    // The only template cannot go.
    mensajes.vistos.clear();
    // Template 1 is still current. Not even a confirmation is asked, and the row count stays at 1.
    f.EliminarClick();
    EXPECT_TRUE(mensajes.vistos.empty());
    EXPECT_EQ(cuenta("SELECT COUNT(*) FROM TIPO_PRESUPUESTO WHERE ID_EMPRESA = 1"), 1);

    // Nor is a budget made from it.
    TFelegirplantilla c;
    c.show();
    captura(&c, "presupuesto_elegir_plantilla");
    ASSERT_TRUE(t.Locate("ID_TIPO_PRESUP", Value(1)));
    c.OKClick();
    EXPECT_EQ(mensajes.vistos.back().texto,
              u("No se puede utilizar la Plantilla Básica. Seleccione otra."));
    // The text is the same as in the list window, but here it is shown as information and not as
    // an error.
    EXPECT_EQ(mensajes.vistos.back().icono, IDI_INFORMATION);
    // The refusal comes before any budget header is stored.
    EXPECT_EQ(cuenta("SELECT COUNT(*) FROM PRESUPUESTO"), 0);
    c.FrameBtnAceptarCancelar1->BtnCancelar->click();

    // Another template opens in the editor with its name upper-cased.
    const int otra = nuevaPlantilla("Reforma", kPlantilla);
    // nuevaPlantilla leaves the new template current, so no Locate is needed before the click.
    f.ModificarClick();
    EXPECT_TRUE(abierto);
    EXPECT_EQ(p().NombreRaiz, u("REFORMA"));
    EXPECT_TRUE(p().EstructuraExistente);

    // A pending rename must be saved first; then deletion takes the headings along.
    t.Edit();
    t["TIPO_PRESUP"].SetAsString("Renombrada");
    t.Post();
    mensajes.vistos.clear();
    f.EliminarClick();
    EXPECT_EQ(mensajes.textos(), QStringList{u("Antes deberá Aplicar Cambios o Deshacer")});
    // Closing with the rename pending asks; answered No, the window stays.
    mensajes.vistos.clear();
    // Queues the answer to the next question, the one that closing asks.
    mensajes.respuestas = {mrNo};
    f.close();
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_EQ(mensajes.vistos[0].icono, IDI_QUESTION);
    EXPECT_TRUE(f.isVisible());
    // Neither the refused deletion nor the refused close has sent the rename to the server.
    EXPECT_EQ(cuenta("SELECT COUNT(*) FROM TIPO_PRESUPUESTO WHERE TIPO_PRESUP = 'Renombrada'"), 0);
    f.GuardarClick();
    EXPECT_EQ(t.ChangeCount(), 0);
    EXPECT_EQ(cuenta("SELECT COUNT(*) FROM TIPO_PRESUPUESTO WHERE TIPO_PRESUP = 'Renombrada'"), 1);
    ASSERT_TRUE(t.Locate("ID_TIPO_PRESUP", Value(otra)));
    mensajes.vistos.clear();
    // No answer is queued this time, so the recorder's default accepts the confirmation and the
    // deletion goes ahead.
    f.EliminarClick();
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_EQ(mensajes.vistos[0].icono, IDI_QUESTION);
    // Of the two templates only the basic one is left.
    EXPECT_EQ(cuenta("SELECT COUNT(*) FROM TIPO_PRESUPUESTO WHERE ID_EMPRESA = 1"), 1);
    // TIPO_EPIGRAFE holds the template's key in its ID_PRESUPUESTO column.
    EXPECT_EQ(
        cuenta("SELECT COUNT(*) FROM TIPO_EPIGRAFE WHERE ID_PRESUPUESTO = " + std::to_string(otra)),
        0);
    f.close();
}

TEST_F(ListasPresupuestos, ACreatedBudgetCarriesOneLinePerHeadingAndACancelledOneDisappears) {
    const int plantilla = nuevaPlantilla("Obra", kPlantilla);
    // nuevaPlantilla left this set open. Closing it makes the windows open it themselves before
    // creaDesde can locate the template.
    p().TipoPresupCDS.Close();
    const int centro = nuevoMaestro(md->CentroCDS, "ID_CENTRO", "TITULO", "Obra Norte");
    const int clave = creaDesde(plantilla, [&](TFichaGenerarPresup& g) {
        captura(&g, "presupuesto_creacion");
        EXPECT_EQ(g.PlantillaEdit->text(), u("Obra"));
        // The proposed start is the fixture's fixed today, 20 March 2026.
        EXPECT_EQ(g.FechaInicioEdit->text(), u("20/03/2026"));
        escribe(g.NombreEdit, u("Obra del puerto"));
        escribe(g.DescripcionEdit, u("Fase 1"));
        // A new budget names centre 0 until the user changes it.
        EXPECT_EQ(marcados(g.CentrosList), QStringList{u("General")});
        // Clears General first, so the list stored below holds the new centre alone.
        g.DesmarcarCentrosBtn->click();
        // Items carry the centre's key in UserRole and its title as text; the match is made on the
        // key.
        for (int i = 0; i < g.CentrosList->count(); ++i)
            if (g.CentrosList->item(i)->data(Qt::UserRole).toInt() == centro)
                g.CentrosList->item(i)->setCheckState(Qt::Checked);
        g.MarcarCanalesBtn->click();
        g.OKClick();
        EXPECT_EQ(g.result(), 1);
    });
    ASSERT_GT(clave, 0);
    {
        // The inner block ends this transaction before the next windows write.
        db::Transaction tr(srv->database());
        const auto r = db::queryRow(tr,
                                    "SELECT PRESUPUESTO, DESCRIPCION, LISTA_CENTROS, "
                                    "LISTA_CANALES, TIPO_PRESUP, FECHA_INI FROM PRESUPUESTO "
                                    "WHERE ID_PRESUPUESTO = ?",
                                    {Value(clave)});
        ASSERT_EQ(r.size(), 6u);
        EXPECT_EQ(r[0].asString(), "Obra del puerto");
        EXPECT_EQ(r[1].asString(), "Fase 1");
        EXPECT_EQ(r[2].asString(), std::to_string(centro));
        // All channels were checked, and channel 0 is the only one here.
        EXPECT_EQ(r[3].asString(), "0");
        // The budget keeps the template's name, not its key.
        EXPECT_EQ(r[4].asString(), "Obra");
        EXPECT_EQ(r[5].asDateTime().month, 3);
    }
    // Both sides are "path|text|account" strings in key order, so equality covers content, number
    // and order of the lines.
    EXPECT_EQ(filas("EPIGRAFE", clave), filas("TIPO_EPIGRAFE", plantilla));

    // Nothing checked stores empty lists; a cancel removes the budget made for it.
    const int vacio = creaDesde(plantilla, [&](TFichaGenerarPresup& g) {
        g.DesmarcarCanalesBtn->click();
        g.DesmarcarCentrosBtn->click();
        g.OKClick();
    });
    // COALESCE lets a null list and an empty one pass alike.
    EXPECT_EQ(
        cuenta("SELECT COUNT(*) FROM PRESUPUESTO WHERE ID_PRESUPUESTO = " + std::to_string(vacio) +
               " AND COALESCE(CAST(LISTA_CANALES AS VARCHAR(10)), '') = '' AND "
               "COALESCE(CAST(LISTA_CENTROS AS VARCHAR(10)), '') = ''"),
        1);
    const int cancelado = creaDesde(plantilla, [&](TFichaGenerarPresup& g) {
        g.FrameBtnAceptarCancelar1->BtnCancelar->click();
    });
    // Closing the window from its frame cancels too.
    const int cerrado = creaDesde(plantilla, [&](TFichaGenerarPresup& g) { g.close(); });
    // A key above 0 proves the budget did exist while its window was open, so the count of 0 means
    // it was removed and not that it was never made.
    for (int c : {cancelado, cerrado}) {
        ASSERT_GT(c, 0);
        EXPECT_EQ(
            cuenta("SELECT COUNT(*) FROM PRESUPUESTO WHERE ID_PRESUPUESTO = " + std::to_string(c)),
            0);
    }
}

TEST_F(ListasPresupuestos, StoredListsReopenCheckedAndAForeignChannelIsRefused) {
    ejecuta("INSERT INTO CANAL (ID_EMPRESA, ID_CANAL, DESCRIPCION) VALUES (1, 2, 'Dos')");
    ejecuta("INSERT INTO CANAL (ID_EMPRESA, ID_CANAL, DESCRIPCION) VALUES (1, 3, 'Tres')");
    // The channels were inserted by SQL behind the client's back, so the open set must be read
    // again.
    md->CanalCDS.Refresh();
    nuevoPresupuesto("Canales", {}, "0", "3,2");
    {
        TFichaGenerarPresup g;
        g.show();
        // Stored as "3,2", the channels come back in row order, and ListaCanales below rebuilds
        // the list as "2,3".
        EXPECT_EQ(marcados(g.CanalesList), (QStringList{"2", "3"}));
        EXPECT_EQ(marcados(g.CentrosList), QStringList{u("General")});
        EXPECT_TRUE(g.FrameBtnAceptarCancelar1->BtnAceptar->isEnabled());
        EXPECT_EQ(g.ListaCanales(), u("2,3"));
        // This is the stored FECHA_INI, not today's date as in a new budget.
        EXPECT_EQ(g.FechaInicioEdit->text(), u("01/01/2026"));
        // Esc does not close it.
        QTest::keyClick(&g, Qt::Key_Escape);
        EXPECT_TRUE(g.isVisible());
        g.FrameBtnAceptarCancelar1->BtnCancelar->click();
    }
    EXPECT_TRUE(mensajes.vistos.empty());
    // The first list is well formed but names channel 150, which does not exist here; the second
    // is not a list of whole numbers. Both must end in the same refusal.
    for (const char* canales : {"2,150", "1) OR (1=1"}) {
        SCOPED_TRACE(canales);
        nuevoPresupuesto("Ajeno", {}, "0", "2");
        // Stored by another client or before the lists were checked.
        if (std::string(canales) == "2,150") {
            ejecuta("UPDATE PRESUPUESTO SET LISTA_CANALES = '2,150' WHERE ID_PRESUPUESTO = " +
                    std::to_string(p().PresupuestoCDS["ID_PRESUPUESTO"].AsInteger()));
            p().PresupuestoCDS.Refresh();
        } else {
            // The table refuses such a list; the window checks what it reads all the same.
            p().PresupuestoCDS.Edit();
            // Posted but not saved, so the value exists only in the client set that the window
            // reads.
            p().PresupuestoCDS["LISTA_CANALES"].SetAsString(canales);
            p().PresupuestoCDS.Post();
        }
        mensajes.vistos.clear();
        TFichaGenerarPresup g;
        g.show();
        ASSERT_EQ(mensajes.vistos.size(), 1u);
        EXPECT_EQ(mensajes.vistos[0].texto,
                  u("El Usuario que creó este presupuesto tiene más privilegios que el usuario "
                    "actual. Cancele el Presupuesto y seleccione otro."));
        EXPECT_FALSE(g.FrameBtnAceptarCancelar1->BtnAceptar->isEnabled());
        EXPECT_FALSE(g.EstructuraBtn->isEnabled());
        g.FrameBtnAceptarCancelar1->BtnCancelar->click();
        // Drops the unsaved list so that no later save can try to store it.
        p().PresupuestoCDS.CancelUpdates();
    }
}

TEST_F(ListasPresupuestos, DeletingABudgetRemovesItsLinesAndItsStructureBecomesATemplate) {
    const int clave = nuevoPresupuesto("Puerto", kPlantilla);
    TFichaPresupuestos f;
    f.show();
    captura(&f, "presupuesto_lista");
    ASSERT_TRUE(p().PresupuestoCDS.Locate("ID_PRESUPUESTO", Value(clave)));
    f.PasaAPlantillaClick();
    EXPECT_EQ(mensajes.vistos[0].texto,
              u("¿Quiere realmente pasar la estructura del Presupuesto a Plantilla?"));
    // The newest template has the highest key; the next check confirms it by name.
    const int plantilla = cuenta("SELECT MAX(ID_TIPO_PRESUP) FROM TIPO_PRESUPUESTO");
    EXPECT_EQ(cuenta("SELECT COUNT(*) FROM TIPO_PRESUPUESTO WHERE TIPO_PRESUP = 'Puerto' AND "
                     "ID_TIPO_PRESUP = " +
                     std::to_string(plantilla)),
              1);
    EXPECT_EQ(filas("TIPO_EPIGRAFE", plantilla), filas("EPIGRAFE", clave));

    // Modify reopens the same budget; closing the window keeps the list on it.
    nuevoPresupuesto("Otro", {});
    // nuevoPresupuesto left "Otro" current, so the list is moved back to the first budget.
    ASSERT_TRUE(p().PresupuestoCDS.Locate("ID_PRESUPUESTO", Value(clave)));
    TFichaPresupuestos::AbreModificacion = [&](QWidget*) {
        EXPECT_EQ(p().PresupuestoCDS["ID_PRESUPUESTO"].AsInteger(), clave);
        // Moves the shared set away on purpose: the check after ModificarClick then shows that the
        // list returns to its own record.
        p().PresupuestoCDS.Last();
    };
    f.ModificarClick();
    EXPECT_EQ(p().PresupuestoCDS["ID_PRESUPUESTO"].AsInteger(), clave);

    // The grid neither adds nor removes rows, and stops on the last row.
    data::ClientDataSet& ps = p().PresupuestoCDS;
    ps.Last();
    // RecNo counts from 1 and model rows from 0, so record 2 is row 1.
    f.Grid->setCurrentIndex(f.Grid->model()->index(ps.RecNo() - 1, 2));
    // Keys with which a data grid may insert, delete or append a row, pressed on the last row.
    // Count, pending changes, record and column must all stay as they were.
    for (auto [tecla, mod] :
         {std::pair{Qt::Key_Insert, Qt::NoModifier}, std::pair{Qt::Key_Delete, Qt::ControlModifier},
          std::pair{Qt::Key_Down, Qt::NoModifier}, std::pair{Qt::Key_Tab, Qt::NoModifier}})
        QTest::keyClick(f.Grid, tecla, mod);
    EXPECT_EQ(ps.RecordCount(), 2);
    EXPECT_EQ(ps.ChangeCount(), 0);
    EXPECT_EQ(ps.RecNo(), 2);
    EXPECT_EQ(f.Grid->currentIndex().column(), 2);
    ASSERT_TRUE(ps.Locate("ID_PRESUPUESTO", Value(clave)));

    mensajes.vistos.clear();
    f.EliminarClick();
    ASSERT_EQ(mensajes.vistos.size(), 1u); // the confirmation
    EXPECT_EQ(
        cuenta("SELECT COUNT(*) FROM PRESUPUESTO WHERE ID_PRESUPUESTO = " + std::to_string(clave)),
        0);
    EXPECT_EQ(
        cuenta("SELECT COUNT(*) FROM EPIGRAFE WHERE ID_PRESUPUESTO = " + std::to_string(clave)), 0);
    EXPECT_FALSE(p().PresupuestoCDS.Locate("ID_PRESUPUESTO", Value(clave)));
    f.close();
    // Closing the list closes the shared set, so its records cannot be read after this point.
    EXPECT_FALSE(p().PresupuestoCDS.Active());
}

TEST_F(ListasPresupuestos, TheStructureButtonOpensTheEditorOnTheBudget) {
    nuevoPresupuesto("Estructura", kPlantilla);
    TFichaGenerarPresup g;
    g.show();
    // Lives outside the hook because the editor and its tree are gone when the hook returns.
    std::vector<std::string> arbol;
    TFichaGenerarPresup::AbreEditor = [&](QWidget*) {
        TFichaPresupuesto e;
        e.show();
        captura(&e, "presupuesto_estructura");
        // The iterator goes depth first, each parent before its children, which gives the order
        // expected below.
        for (QTreeWidgetItemIterator it(e.Arbol); *it; ++it)
            arbol.push_back((*it)->text(0).toStdString());
        e.close();
    };
    g.EstructuraClick();
    // The root is the budget's name, and account nodes read "account.text".
    EXPECT_EQ(arbol, (std::vector<std::string>{"Estructura", "GASTOS", "Obra", "6000000000.Compras",
                                               "INGRESOS", "7000000000.Ventas"}));
    EXPECT_FALSE(p().EpigrafeCDS.Active());
    g.FrameBtnAceptarCancelar1->BtnCancelar->click();
}

TEST_F(ListasPresupuestos, ATemplatePathTooLongForABudgetLineIsNotCopied) {
    std::string ruta = "0.0";
    std::vector<std::string> rutas;
    // Each turn adds two characters: "0.0.0" first, and a path of 43 characters after 20 turns.
    for (int i = 0; i < 20; ++i)
        rutas.push_back(ruta += ".0");
    std::vector<Linea> lineas = {{"0.0", "GASTOS", nullptr}};
    // Linea stores bare pointers, so `rutas` must be complete before c_str() is taken and must not
    // change while `lineas` is in use.
    for (const std::string& r : rutas)
        lineas.push_back({r.c_str(), "Grupo", nullptr});
    const int plantilla = nuevaPlantilla("Honda", lineas);
    p().TipoPresupCDS.Close();
    const int clave = creaDesde(plantilla, [&](TFichaGenerarPresup& g) {
        mensajes.vistos.clear();
        g.OKClick();
        EXPECT_TRUE(g.isVisible());
        // A failed ASSERT here leaves only this lambda; creaDesde carries on.
        ASSERT_EQ(mensajes.vistos.size(), 1u);
        EXPECT_EQ(mensajes.vistos[0].icono, IDI_ERROR);
        g.FrameBtnAceptarCancelar1->BtnCancelar->click();
    });
    // Not even the short paths that would fit leave lines behind.
    EXPECT_EQ(
        cuenta("SELECT COUNT(*) FROM EPIGRAFE WHERE ID_PRESUPUESTO = " + std::to_string(clave)), 0);
}
