// The budget tree editor against a real Servidor: loading, commands, saving by rewrite,
// the values a budget's account lines keep, closing, drag and drop.

#include "tests/budgets/Presupuestos.h"

#include <QLineEdit>
#include <QTest>

using namespace valmo;
using namespace valmo::test;

namespace {

// Keeps one editor per test in ed. The tests reach its nodes by position with nodo, change them
// through the same commands the user has, and compare the result as a tree with arbol or as stored
// rows with filas.
class EditorPresupuesto : public Presupuestos {
protected:
    // The editor goes before the store it works on. Replies left over from the test are dropped
    // first, so that closing it does not meet an answer meant for something else.
    void TearDown() override {
        if (ed) {
            mensajes.respuestas.clear();
            ed->close();
            ed.reset();
        }
        Presupuestos::TearDown();
    }
    // The editor on the current template or budget.
    TFichaPresupuesto& abre(bool plantillas, const char* raiz = "RAIZ") {
        // The editor's constructor takes no arguments: mode, existing structure and root name are
        // read from the store, so they must be set before it is made.
        p().ModoPlantillas = plantillas;
        p().EstructuraExistente = true;
        p().NombreRaiz = u(raiz);
        ed = std::make_unique<TFichaPresupuesto>();
        ed->show();
        return *ed;
    }
    // The node reached by child positions from the root.
    QTreeWidgetItem* nodo(std::initializer_list<int> camino) {
        // {0, 0, 1} is the second child of the first child of the first heading, Transportes in
        // kObra. A position that does not exist gives null, which the remaining steps pass on.
        QTreeWidgetItem* n = ed->Raiz();
        for (int i : camino)
            n = n && i < n->childCount() ? n->child(i) : nullptr;
        return n;
    }
    // The tree in pre-order as "depth:text".
    std::vector<std::string> arbol() {
        std::vector<std::string> r;
        std::function<void(QTreeWidgetItem*, int)> f = [&](QTreeWidgetItem* n, int d) {
            r.push_back(std::to_string(d) + ":" + n->text(0).toStdString());
            for (int i = 0; i < n->childCount(); ++i)
                f(n->child(i), d + 1);
        };
        f(ed->Raiz(), 0);
        return r;
    }
    // Types a new text into a node as the user does: the in-place editor (open already for
    // a group just added) takes the text and commits it, as Enter does.
    void renombra(QTreeWidgetItem* n, const QString& texto) {
        // Item views create the in-place editor as a child of the viewport. One already closed can
        // linger there hidden, hence the check for visible.
        auto editor = [&]() -> QLineEdit* {
            for (QLineEdit* x : ed->Arbol->viewport()->findChildren<QLineEdit*>())
                if (x->isVisible()) return x;
            return nullptr;
        };
        ed->Arbol->setCurrentItem(n);
        if (!editor()) ed->RenombrarClick();
        QLineEdit* e = editor();
        // In a helper, ASSERT leaves only the helper: the test that called it goes on, marked as
        // failed.
        ASSERT_NE(e, nullptr);
        e->setText(texto);
        QAbstractItemDelegate* d = ed->Arbol->itemDelegate();
        // commitData puts the text into the node, closeEditor takes the editor away; NoHint keeps
        // it from moving on to another node.
        emit d->commitData(e);
        emit d->closeEditor(e, QAbstractItemDelegate::NoHint);
        QCoreApplication::processEvents();
        ASSERT_EQ(n->text(0), texto);
    }
    std::unique_ptr<TFichaPresupuesto> ed;
};

// Each path is the parent's path plus the position among its siblings, from 0; a null code marks a
// group. Tests below change single expected rows by index (2 is Compras, 5 is Gestión), so the
// order here matters to them.
const std::vector<Linea> kObra = {
    {"0.0", "GASTOS", nullptr},
    {"0.0.0", "Obra", nullptr},
    {"0.0.0.0", "Compras", "6000000000"},
    {"0.0.0.1", "Transportes", "6240000000"},
    {"0.0.0.2", "Seguros", "6250000000"},
    {"0.0.1", "Gestión", nullptr},
    {"0.0.1.0", "Servicios", "6230000000"},
    {"0.1", "INGRESOS", nullptr},
};

} // namespace

TEST_F(EditorPresupuesto, NewTemplateIsACopySavedUnderItsOwnKeyAtFourLevels) {
    data::ClientDataSet& t = p().TipoPresupCDS;
    t.Open();
    // The dialog copies the current template, here the basic one with key 1.
    t.First();
    Value nueva;
    // Stands in for opening the editor: it keeps the new key and hands it over through
    // PlantillaNueva before show, so that the test can go on with the same window.
    TFpresupuestoNuevo::AbreEditor = [&](QWidget*, const Value& n) {
        nueva = n;
        ed = std::make_unique<TFichaPresupuesto>();
        ed->PlantillaNueva = n;
        ed->show();
    };
    TFpresupuestoNuevo d;
    d.show();
    captura(&d, "presupuesto_plantilla_nueva");
    d.NombreEdit->setText(u("Obra nueva"));
    // The hook runs inside OKClick, so ed and nueva are filled when it returns.
    d.OKClick();
    ASSERT_TRUE(ed);
    ASSERT_FALSE(nueva.isNull());
    EXPECT_EQ(t["ID_TIPO_PRESUP"].AsInteger(), 1); // the list is back on the copied one
    EXPECT_EQ(ed->windowTitle(), u("Plantillas de Presupuestos"));
    EXPECT_EQ(arbol(), (std::vector<std::string>{"0:OBRA NUEVA", "1:GASTOS", "1:INGRESOS"}));

    // Replaces the account picker: it fills in code and description and returns true, as when the
    // user has chosen one.
    TFichaPresupuesto::EligeCuenta = [](QWidget*, QString& c, QString& desc) {
        c = "6000000000";
        desc = u("Compras de mercaderías");
        return true;
    };
    ed->Arbol->setCurrentItem(nodo({0}));
    EXPECT_TRUE(ed->NuevaSubCtaBtn->isEnabled());
    EXPECT_FALSE(ed->EliminarSubCtaBtn->isEnabled());
    // The new group goes under the current node, so the parent is selected before each addition.
    ed->NuevoGrupoClick();
    renombra(nodo({0, 0}), u("Obra"));
    ed->Arbol->setCurrentItem(nodo({0, 0}));
    ed->NuevoGrupoClick();
    renombra(nodo({0, 0, 0}), u("Materiales"));
    ed->Arbol->setCurrentItem(nodo({0, 0, 0}));
    ed->AnadirCuentaClick();
    // A group holding accounts takes no group, and the reverse.
    EXPECT_FALSE(ed->NuevaSubCtaBtn->isEnabled());
    ed->Arbol->setCurrentItem(nodo({0, 0, 0}));
    EXPECT_FALSE(ed->NuevaSubCtaBtn->isEnabled());
    // Materiales holds an account and may take more; Obra, which holds a group, may take none.
    EXPECT_TRUE(ed->PGCBtn->isEnabled());
    ed->Arbol->setCurrentItem(nodo({0, 0}));
    EXPECT_FALSE(ed->PGCBtn->isEnabled());
    ed->Arbol->setCurrentItem(nodo({1}));
    TFichaPresupuesto::EligeCuenta = [](QWidget*, QString& c, QString& desc) {
        c = "7000000000";
        desc = u("Ventas");
        return true;
    };
    ed->AnadirCuentaClick();
    captura(ed.get(), "presupuesto_editor");
    ASSERT_TRUE(ed->GuardarClick());
    EXPECT_EQ(mensajes.vistos.back().texto,
              u("La Plantilla de Presupuesto ha sido almacenada satisfactoriamente"));
    EXPECT_EQ(mensajes.vistos.back().caption, u("VALMO. Plantilla almacenada"));
    const std::vector<std::string> esperado = {
        "0.0|GASTOS|",         "0.0.0|Obra|",
        "0.0.0.0|Materiales|", "0.0.0.0.0|Compras de mercaderías|6000000000",
        "0.1|INGRESOS|",       "0.1.0|Ventas|7000000000"};
    EXPECT_EQ(filas("TIPO_EPIGRAFE", nueva.asInt()), esperado);
    EXPECT_EQ(filas("TIPO_EPIGRAFE", 1),
              (std::vector<std::string>{"0.0|GASTOS|", "0.1|INGRESOS|"}));
    const size_t vistos = mensajes.vistos.size();
    ed->close();
    EXPECT_EQ(mensajes.vistos.size(), vistos); // saved: closing asks nothing
    ed.reset();

    // Read back, the tree is the one saved.
    if (!t.Active()) t.Open();
    // abre loads the current row, so the new template has to be located first.
    ASSERT_TRUE(t.Locate("ID_TIPO_PRESUP", nueva));
    abre(true, "OBRA NUEVA");
    // An account shows as code, dot and text in the tree, though the two are stored apart.
    EXPECT_EQ(arbol(),
              (std::vector<std::string>{"0:OBRA NUEVA", "1:GASTOS", "2:Obra", "3:Materiales",
                                        "4:6000000000.Compras de mercaderías", "1:INGRESOS",
                                        "2:7000000000.Ventas"}));
}

TEST_F(EditorPresupuesto, AbandonedNewTemplateLeavesNothingBehind) {
    data::ClientDataSet& t = p().TipoPresupCDS;
    t.Open();
    Value nueva;
    TFpresupuestoNuevo::AbreEditor = [&](QWidget*, const Value& n) {
        nueva = n;
        p().EstructuraExistente = false;
        TFichaPresupuesto e;
        e.PlantillaNueva = n;
        e.show();
        e.close();
    };
    TFpresupuestoNuevo d;
    d.NombreEdit->setText(u("Abandonada"));
    d.OKClick();
    ASSERT_FALSE(nueva.isNull());
    // The new key must be gone from the table and, below, from the list too.
    EXPECT_EQ(cuenta("SELECT COUNT(*) FROM TIPO_PRESUPUESTO WHERE ID_TIPO_PRESUP = " +
                     std::to_string(nueva.asInt())),
              0);
    EXPECT_FALSE(t.Locate("ID_TIPO_PRESUP", nueva));
}

TEST_F(EditorPresupuesto, AccountTextsSaveTheirCodeAndBadCodesStopTheSave) {
    const int clave = nuevaPlantilla("Cuentas", kObra);
    const std::vector<std::string> guardado = filas("TIPO_EPIGRAFE", clave);
    abre(true);
    QTreeWidgetItem* compras = nodo({0, 0, 0});
    ASSERT_EQ(compras->text(0), u("6000000000.Compras"));
    // The code is what stands before the dot; the rest is saved as the text.
    renombra(compras, u("6000000000.Compras varias"));
    // compras is still used after this, so a save has to keep the tree's nodes and not build new
    // ones.
    ASSERT_TRUE(ed->GuardarClick());
    std::vector<std::string> esperado = guardado;
    esperado[2] = "0.0.0.0|Compras varias|6000000000";
    EXPECT_EQ(filas("TIPO_EPIGRAFE", clave), esperado);

    // The first text has no code, the second has a letter in it.
    for (const char* malo : {"Compras varias", "60a.Compras"}) {
        SCOPED_TRACE(malo);
        renombra(compras, u(malo));
        mensajes.vistos.clear();
        EXPECT_FALSE(ed->GuardarClick());
        ASSERT_EQ(mensajes.vistos.size(), 1u);
        EXPECT_EQ(mensajes.vistos[0].texto,
                  u("Ha habido algún error al almacenar la Plantilla de Presupuesto. \n\r\n\r "
                    "Compruebe de nuevo los epígrafes."));
        EXPECT_EQ(mensajes.vistos[0].caption, u("VALMO. Error"));
        EXPECT_EQ(filas("TIPO_EPIGRAFE", clave), esperado);
        // No half-made rewrite may wait in the dataset, or a later save would send it.
        EXPECT_EQ(p().TipoEpigrafeCDS.ChangeCount(), 0);
        EXPECT_EQ(compras->text(0), u(malo)); // the tree as the user left it
    }
}

TEST_F(EditorPresupuesto, PathsAreConsecutiveAgainAfterMovesAndDeletes) {
    const int clave = nuevaPlantilla("Movidas", kObra);
    abre(true);
    QTreeWidgetItem* obra = nodo({0, 0});
    QTreeWidgetItem* gestion = nodo({0, 1});
    ed->Arbol->setCurrentItem(nodo({0, 0, 1}));
    ed->EliminarClick();                                   // Transportes
    // The last argument tells where the node lands: false puts it inside the target as its first
    // child, true before the target among its siblings.
    ASSERT_TRUE(ed->Suelta(nodo({0, 1, 0}), obra, false)); // Servicios first in Obra
    ASSERT_TRUE(ed->Suelta(gestion, obra, true));          // Gestión before Obra
    // Deleting a group takes its accounts, without a question.
    ASSERT_TRUE(ed->GuardarClick());
    EXPECT_EQ(filas("TIPO_EPIGRAFE", clave),
              (std::vector<std::string>{
                  "0.0|GASTOS|", "0.0.0|Gestión|", "0.0.1|Obra|", "0.0.1.0|Servicios|6230000000",
                  "0.0.1.1|Compras|6000000000", "0.0.1.2|Seguros|6250000000", "0.1|INGRESOS|"}));
    ed->Arbol->setCurrentItem(nodo({0, 1}));
    mensajes.vistos.clear();
    ed->EliminarClick();
    EXPECT_TRUE(mensajes.vistos.empty());
    EXPECT_EQ(filas("TIPO_EPIGRAFE", clave).size(), 7u); // only the save makes it permanent
    ASSERT_TRUE(ed->GuardarClick());
    EXPECT_EQ(filas("TIPO_EPIGRAFE", clave),
              (std::vector<std::string>{"0.0|GASTOS|", "0.0.0|Gestión|", "0.1|INGRESOS|"}));
}

TEST_F(EditorPresupuesto, BudgetAccountLinesKeepTheirValuesAcrossAMove) {
    // The two Servicios lines share one account code but differ in price and person, so the code
    // alone cannot tell whose values are whose.
    nuevoPresupuesto("Valores", {{"0.0", "GASTOS", nullptr},
                                 {"0.0.0", "Obra", nullptr},
                                 {"0.0.0.0", "Compras", "6000000000"},
                                 {"0.0.1", "Gestión", nullptr},
                                 {"0.0.1.0", "Servicios A", "6230000000"},
                                 {"0.0.1.1", "Servicios B", "6230000000"},
                                 {"0.1", "INGRESOS", nullptr}});
    data::ClientDataSet& l = p().EpigrafeCDS;
    auto pon = [&](const char* nivel, double precio, const char* resp) {
        ASSERT_TRUE(l.Locate("NIVEL", Value(std::string(nivel))));
        l.Edit();
        l["PRECIO"].SetAsFloat(precio);
        l["CANTIDAD"].SetAsFloat(3);
        l["CUMPLIDO"].SetAsFloat(120.5);
        l["FECHA_INI"].SetValue(Value(DateTime{2026, 2, 1}));
        l["FECHA_FIN"].SetValue(Value(DateTime{2026, 3, 10}));
        l["F_TERMINADO"].SetValue(Value(DateTime{2026, 3, 12}));
        l["OK"].SetAsString("S");
        l["RESPONSABLE"].SetAsString(resp);
        l["PRIORIDAD"].SetAsString("Alta");
        l["OBSERVACIONES"].SetAsString("Nota");
        l.Post();
    };
    pon("0.0.0.0", 50, "Ana");
    pon("0.0.1.0", 10, "Luis");
    pon("0.0.1.1", 20, "Eva");
    // A group line, given values only to see them dropped by the save.
    pon("0.0.0", 99, "Grupo");
    ASSERT_TRUE(md->GuardaCambios(nullptr, {&l}));
    abre(false, "Valores");
    EXPECT_EQ(ed->windowTitle(), u("Presupuestos"));
    ASSERT_TRUE(ed->Suelta(nodo({0, 0, 0}), nodo({0, 1}), false)); // Compras into Gestión
    ASSERT_TRUE(ed->GuardarClick());
    EXPECT_EQ(mensajes.vistos.back().texto,
              u("El Presupuesto ha sido almacenado satisfactoriamente"));
    struct Caso {
        const char* nivel;
        const char* epigrafe;
        double precio;
        const char* responsable;
    } casos[] = {{"0.0.1.0", "Compras", 50, "Ana"},
                 {"0.0.1.1", "Servicios A", 10, "Luis"},
                 {"0.0.1.2", "Servicios B", 20, "Eva"}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nivel);
        ASSERT_TRUE(l.Locate("NIVEL", Value(std::string(c.nivel))));
        EXPECT_EQ(l["EPIGRAFE"].AsString(), c.epigrafe);
        EXPECT_DOUBLE_EQ(l["PRECIO"].AsFloat(), c.precio);
        EXPECT_DOUBLE_EQ(l["CANTIDAD"].AsFloat(), 3);
        EXPECT_DOUBLE_EQ(l["CUMPLIDO"].AsFloat(), 120.5);
        EXPECT_EQ(l["FECHA_INI"].AsDateTime(), (DateTime{2026, 2, 1}));
        EXPECT_EQ(l["FECHA_FIN"].AsDateTime(), (DateTime{2026, 3, 10}));
        EXPECT_EQ(l["F_TERMINADO"].AsDateTime(), (DateTime{2026, 3, 12}));
        EXPECT_EQ(l["OK"].AsString(), "S");
        EXPECT_EQ(l["RESPONSABLE"].AsString(), c.responsable);
        EXPECT_EQ(l["PRIORIDAD"].AsString(), "Alta");
        EXPECT_EQ(l["OBSERVACIONES"].AsString(), "Nota");
    }
    // A group line starts again from the defaults.
    ASSERT_TRUE(l.Locate("NIVEL", Value(std::string("0.0.0"))));
    EXPECT_DOUBLE_EQ(l["PRECIO"].AsFloat(), 0);
    EXPECT_TRUE(l["RESPONSABLE"].IsNull());
}

TEST_F(EditorPresupuesto, ARenameAloneMakesClosingAsk) {
    nuevaPlantilla("Renombrar", kObra);
    abre(true);
    // A rename leaves the node count as it was, so counting nodes could not reveal the change.
    const int nodos = ed->CuentaNodos();
    renombra(nodo({0, 1}), u("Administración"));
    EXPECT_EQ(ed->CuentaNodos(), nodos);
    mensajes.respuestas = {mrNo};
    ed->close();
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_EQ(mensajes.vistos[0].texto,
              u("Los datos no han sido guardados.\n\r\n\r  ¿Desea SALIR sin GUARDAR?"));
    EXPECT_TRUE(ed->isVisible());
    // A move alone asks too.
    ASSERT_TRUE(ed->GuardarClick());
    // The save has settled the rename; what closing asks about now is the move alone.
    ASSERT_TRUE(ed->Suelta(nodo({0, 1}), nodo({0, 0}), true));
    mensajes.vistos.clear();
    mensajes.respuestas = {mrYes};
    ed->close();
    EXPECT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_FALSE(ed->isVisible());
}

TEST_F(EditorPresupuesto, DropRules) {
    nuevaPlantilla("Arrastre", {{"0.0", "GASTOS", nullptr},
                                {"0.0.0", "A", nullptr},
                                {"0.0.0.0", "Compras", "6000000000"},
                                {"0.0.1", "B", nullptr},
                                {"0.0.1.0", "C", nullptr},
                                {"0.1", "INGRESOS", nullptr}});
    abre(true);
    // Here cuenta is a node and hides the helper of that name that counts rows.
    QTreeWidgetItem *gastos = nodo({0}), *ingresos = nodo({1}), *a = nodo({0, 0}),
                    *cuenta = nodo({0, 0, 0}), *b = nodo({0, 1}), *c = nodo({0, 1, 0});
    // With sangria false the node goes inside destino, with true beside it, into the same parent.
    // A group holds either groups or accounts, not both, and the two top headings stay where they
    // are.
    struct Caso {
        const char* que;
        QTreeWidgetItem *n, *destino;
        bool sangria, acepta;
    } casos[] = {
        {"account on a group of groups", cuenta, b, false, false},
        {"account on an empty top heading", cuenta, ingresos, false, true},
        {"account on an empty group", cuenta, c, false, true},
        {"group on a group of accounts", c, a, false, false},
        {"group on a top heading", a, ingresos, false, true},
        {"group into its own subtree", b, c, false, false},
        {"group on the root", a, ed->Raiz(), false, false},
        {"group beside a top heading", a, gastos, true, false},
        {"a top heading", gastos, ingresos, false, false},
        {"nothing under the pointer", a, nullptr, false, false},
        {"account before a group among groups", cuenta, c, true, false},
        {"group before a group among groups", c, a, true, true},
    };
    for (const Caso& x : casos)
        EXPECT_EQ(ed->AceptaSoltar(x.n, x.destino, x.sangria), x.acepta) << x.que;
    ASSERT_TRUE(ed->Suelta(c, a, true));
    EXPECT_EQ(arbol(), (std::vector<std::string>{"0:RAIZ", "1:GASTOS", "2:C", "2:A",
                                                 "3:6000000000.Compras", "2:B", "1:INGRESOS"}));
    EXPECT_FALSE(ed->Suelta(a, cuenta, false));

    // Auto-scroll near the edges, every 100 ms.
    const int alto = ed->Arbol->viewport()->height();
    // Positions are in pixels from the top of the viewport: 5 scrolls up, 10 short of the bottom
    // scrolls down, the middle stops.
    ed->AutoScroll(5);
    EXPECT_EQ(ed->DireccionScroll, -1);
    EXPECT_TRUE(ed->TimerScroll->isActive());
    EXPECT_EQ(ed->TimerScroll->interval(), 100);
    ed->AutoScroll(alto - 10);
    EXPECT_EQ(ed->DireccionScroll, 1);
    ed->AutoScroll(alto / 2);
    EXPECT_FALSE(ed->TimerScroll->isActive());
    // Started again first, so that the stop at -1, outside the viewport, is a real one.
    ed->AutoScroll(5);
    ed->AutoScroll(-1);
    EXPECT_FALSE(ed->TimerScroll->isActive());
}

TEST_F(EditorPresupuesto, AMissingParentOrAThirdTopHeadingGoesUnderItsNearestAncestor) {
    const int clave = nuevaPlantilla("Rota", {{"0.0", "GASTOS", nullptr},
                                              {"0.1", "INGRESOS", nullptr},
                                              {"0.0.5.0", "Huérfano", "6000000000"},
                                              {"0.2", "Tercero", nullptr},
                                              {"0.2.0", "Hijo", nullptr}});
    abre(true);
    EXPECT_EQ(arbol(), (std::vector<std::string>{"0:RAIZ", "1:GASTOS", "2:6000000000.Huérfano",
                                                 "1:INGRESOS", "2:Tercero", "3:Hijo"}));
    ASSERT_TRUE(ed->GuardarClick());
    EXPECT_EQ(filas("TIPO_EPIGRAFE", clave),
              (std::vector<std::string>{"0.0|GASTOS|", "0.0.0|Huérfano|6000000000", "0.1|INGRESOS|",
                                        "0.1.0|Tercero|", "0.1.0.0|Hijo|"}));
}

TEST_F(EditorPresupuesto, ASaveThatCannotBeMadeStoresNothingAndCanBeRetried) {
    const int clave = nuevoPresupuesto("Esperando", kObra);
    const std::vector<std::string> guardado = filas("EPIGRAFE", clave);
    abre(false, "Esperando");
    renombra(nodo({0, 1}), u("Administración"));
    // Another client holds the server's write transaction past the save's wait.
    auto otro = srv->connect();
    ASSERT_TRUE(otro->login());
    otro->call("ComienzaTransaccion");
    EXPECT_FALSE(ed->GuardarClick());
    // The other client lets go only after the failed save; the one further down then finds the
    // server free.
    otro->call("DeshacerCambios");
    EXPECT_EQ(filas("EPIGRAFE", clave), guardado);
    // Locally the old rows must be back as well: a dataset left half rewritten would no longer
    // match the table.
    EXPECT_EQ(int(p().EpigrafeCDS.VisibleRows().size()), int(guardado.size()));
    EXPECT_EQ(p().EpigrafeCDS.ChangeCount(), 0);
    // The tree is as the user left it, and a further save goes through.
    ASSERT_TRUE(ed->GuardarClick());
    std::vector<std::string> esperado = guardado;
    esperado[5] = "0.0.1|Administración|";
    EXPECT_EQ(filas("EPIGRAFE", clave), esperado);
}

TEST_F(EditorPresupuesto, APathTooLongForItsColumnStopsTheSave) {
    const int clave = nuevoPresupuesto("Profundo", kObra);
    const std::vector<std::string> guardado = filas("EPIGRAFE", clave);
    abre(false, "Profundo");
    // A budget line's path holds 40 characters: 21 levels under income do not fit, and
    // cut short two of them would share a path.
    ed->Arbol->setCurrentItem(nodo({1}));
    // Each new group becomes the current node, so the next goes below it. A path under 0.1 is 3
    // characters plus 2 for each level: 18 levels give 39, 19 give 41.
    for (int i = 0; i < 20; ++i)
        ed->NuevoGrupoClick();
    mensajes.vistos.clear();
    EXPECT_FALSE(ed->GuardarClick());
    EXPECT_EQ(mensajes.textos(), QStringList{u("Ha habido algún error al almacenar el "
                                               "Presupuesto. \n\r\n\r Compruebe de nuevo los "
                                               "epígrafes.")});
    EXPECT_EQ(filas("EPIGRAFE", clave), guardado);
    // Eighteen levels under income (a 39-character path) fit.
    ed->Arbol->setCurrentItem(nodo({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Deletes the nineteenth group together with the twentieth below it.
    ed->EliminarClick();
    ASSERT_TRUE(ed->GuardarClick());
    EXPECT_EQ(filas("EPIGRAFE", clave).size(), guardado.size() + 18);
}
