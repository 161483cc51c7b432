// The ledger's windows headless against a real Servidor: chart window and picker, centre
// and channel lists, the filter dialogs.

#include "client/ledger/FichaFiltroAsientos.h"
#include "client/ledger/FichaFiltroContabilidad.h"
#include "client/ledger/FichaListaCanal.h"
#include "client/ledger/FichaListaCentro.h"
#include "client/ledger/FichaPGC.h"
#include "client/ledger/LogicaContable.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Frames.h"
#include "server/fb/Database.h"
#include "tests/ledger/Contable.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace valmo;
using namespace valmo::test;

namespace {

// The ledger windows are driven through their public widgets and click methods, and the results
// are read back from the widgets, the client datasets and, in one test, the database. The chart
// tests share one TFichaPGC made by the PGC fixture; nodo finds its tree nodes by code and gives
// null when there is none, which the tests also use to prove absence. Dialogs and reports go
// through static hooks, EjecutaDialogo and MuestraInforme, which a test must set before the click
// that uses them. Changes to the chart stay pending in PGCCDS until a save or an undo.
QTreeWidgetItem* nodo(TFichaPGC& f, const QString& codigo) {
    for (QTreeWidgetItem* n : f.Nodos())
        if (CodigoDeNodo(n->text(0)) == codigo) return n;
    return nullptr;
}

// Adds chart rows and saves them.
void anadeCuentas(TFichaModuloDatos& md,
                  std::initializer_list<std::pair<const char*, const char*>> l) {
    for (auto [c, d] : l) {
        md.PGCCDS.Insert();
        md.PGCCDS["CUENTA_CONTABLE"].SetAsString(c);
        md.PGCCDS["DESCRIPCION"].SetAsString(d);
        // Every row added here is marked modifiable, including the 4300 that SubAccountRules
        // expects to be blocked, so that refusal does not come from this flag.
        md.PGCCDS["MODIFICABLE"].SetAsString("S");
        md.PGCCDS.Post();
    }
    // One save for the whole list, so the rows are no longer pending and a later undo does not
    // remove them. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(md.GuardaCambios(nullptr, {&md.PGCCDS}));
}

// Builds the window on top of the Contable fixture. The base must be set up first, since md is
// used here, and torn down last, after the window is gone.
class PGC : public Contable {
protected:
    void SetUp() override {
        Contable::SetUp();
        // The chart's own new-row defaults, where the central module has none yet.
        if (!md->PGCCDS.OnNewRecord)
            md->PGCCDS.OnNewRecord = [this](data::ClientDataSet& d) {
                // anadeCuentas sets neither the company nor the chart type, so its rows depend on
                // a new-row handler such as this one to fill them in.
                d["ID_EMPRESA"].SetValue(md->EmpresaCDS["ID_EMPRESA"].AsValue());
                d["TIPO_PGC"].SetAsInteger(1);
            };
        TFichaPGC::Crea();
        f = TFichaPGC::instancia();
    }
    void TearDown() override {
        // The hook is static and the tests give it lambdas that hold references to their local
        // variables. Left in place, it would reach the next test with those variables gone.
        TFichaPGC::EjecutaDialogo = {};
        TFichaPGC::Destruye();
        Contable::TearDown();
    }
    // Selects a node and closes the picker as the user would.
    void elige(const QString& codigo) {
        f->show();
        // Selected after show, because showing the window can itself move the current node, as it
        // does when CuentaInicial is set.
        f->PGCArbol->setCurrentItem(nodo(*f, codigo));
        f->close();
    }
    TFichaPGC* f = nullptr;
};

} // namespace

TEST_F(PGC, TreeHangsCodesFromTheirNearestAncestor) {
    // The basic chart has no four-digit level under 430: its accounts hang from 430.
    QTreeWidgetItem* cuenta = nodo(*f, "4300000000");
    ASSERT_NE(cuenta, nullptr);
    EXPECT_EQ(CodigoDeNodo(cuenta->parent()->text(0)), "430");
    // The level is the number of digits in the code, and the root groups are indexed by their
    // digit, so NodoGrupo[4] is the node of group 4.
    EXPECT_EQ(TFichaPGC::NivelNodo(nodo(*f, "43")), 2);
    EXPECT_EQ(f->NodoGrupo[4], nodo(*f, "4"));
    // Holds for the whole tree: the code of a child begins with the code of its parent. Root nodes
    // have no parent to compare with and are skipped.
    for (QTreeWidgetItem* n : f->Nodos()) {
        if (!n->parent()) continue;
        EXPECT_TRUE(CodigoDeNodo(n->text(0)).startsWith(CodigoDeNodo(n->parent()->text(0))))
            << n->text(0).toStdString();
    }
    f->show();
    f->PGCArbol->setCurrentItem(cuenta);
    nodo(*f, "4")->setExpanded(true);
    nodo(*f, "43")->setExpanded(true);
    nodo(*f, "430")->setExpanded(true);
    captura(f, "pgc_arbol");
    f->close();
}

TEST_F(PGC, PickerReturnsAccountsOnlyAndGroupsAsCodes) {
    // A group is not an account: picking 43 leaves CuentaSeleccionada empty and gives the code
    // only in CodigoSeleccionado. A ten-digit account fills both.
    elige("43");
    EXPECT_EQ(f->CuentaSeleccionada, "");
    EXPECT_EQ(f->CodigoSeleccionado, "43");
    elige("5700000000");
    EXPECT_EQ(f->CuentaSeleccionada, "5700000000");
    EXPECT_EQ(f->CodigoSeleccionado, "5700000000");
    // CuentaInicial opens the window on that account.
    f->CuentaInicial = "4300000000";
    f->show();
    EXPECT_EQ(CodigoDeNodo(f->PGCArbol->currentItem()->text(0)), "4300000000");
    // Opening on an account moves the tree but does not write that account into the search box.
    EXPECT_TRUE(f->ECuenta->text().isEmpty());
    f->close();
    f->CuentaInicial.clear();
}

TEST_F(PGC, QuickSearch) {
    anadeCuentas(*md, {{"4301", "Subgrupo"},
                       {"4301000001", "Primera"},
                       {"4301500001", "Buscada"},
                       {"4301500002", "Otra"}});
    // The window is not shown in this test, so the tree has to be rebuilt by hand to include the
    // rows just added.
    f->ConstruyeArbol();
    // The search goes down the tree as far as the typed digits lead. "4301500" is no node itself
    // and ends on the first account that begins with it, 4301500001 and not 4301500002; "4301"
    // matches its group exactly and stays there, without going on to an account.
    struct Caso {
        const char* tecleado;
        const char* hallado;
    } casos[] = {{"43", "43"},
                 {"4301500", "4301500001"},
                 {"4301", "4301"},
                 {"439", "43"}, // no such child: stays on the last node matched
                 {"7", "7"}};
    for (const Caso& c : casos) {
        f->ECuenta->setText(c.tecleado);
        f->BuscaCuenta();
        ASSERT_NE(f->PGCArbol->currentItem(), nullptr) << c.tecleado;
        EXPECT_EQ(CodigoDeNodo(f->PGCArbol->currentItem()->text(0)), c.hallado) << c.tecleado;
    }
    // A digit without a root group changes nothing.
    f->PGCArbol->setCurrentItem(nodo(*f, "43"));
    f->ECuenta->setText("0");
    f->BuscaCuenta();
    EXPECT_EQ(CodigoDeNodo(f->PGCArbol->currentItem()->text(0)), "43");
}

TEST_F(PGC, SubAccountRules) {
    anadeCuentas(*md, {{"4301", "Subgrupo libre"}, {"4300", "Subgrupo bloqueado"}});
    f->ConstruyeArbol();
    // Each dialog shown answers with the code and description queued here.
    QStringList codigos, textos;
    // Takes the place of running the dialog. As the dialog is never really shown, FormShow is
    // called by hand before the fields are filled, and the result of OKBtnClick decides between OK
    // and Cancel. Each dialog uses up one code and one description.
    TFichaPGC::EjecutaDialogo = [&](QDialog& d) {
        auto* s = dynamic_cast<TFichaSubCta*>(&d);
        if (!s) return int(mrCancel);
        s->FormShow();
        s->CodigoEdit->setText(codigos.takeFirst());
        s->DescripcionEdit->setText(textos.takeFirst());
        captura(s, "pgc_subcuenta");
        return s->OKBtnClick() ? int(mrOk) : int(mrCancel);
    };
    // The length required depends on the parent: four digits under a three-digit group, ten under
    // a four-digit one. The code must also begin with that of its parent, so 4310 is refused under
    // 430.
    struct Caso {
        const char* padre;
        const char* codigo;
        const char* descripcion;
        const char* mensaje; // empty: created
    } casos[] = {
        {"430", "4305", "Nueva", ""},
        {"430", "439", "Corta", "La cuenta deberá tener exactamente 4 dígitos"},
        {"430", "4310", "Ajena", "La Subcuenta NO pertenece al Subgrupo indicado."},
        {"430", "4301", "Repetida", "Ya existe dicha Cuenta Contable"},
        {"430", "4306", "", "El campo Descripción no puede estar vacío"},
        {"4301", "4301000009", "Diez", ""},
        {"4301", "4301009", "Siete", "La cuenta deberá tener exactamente 10 dígitos"},
    };
    for (const Caso& c : casos) {
        mensajes.vistos.clear();
        // Counted again for each case, because the accounts created by earlier cases stay in the
        // tree.
        const auto antes = f->Nodos().size();
        codigos << c.codigo;
        textos << u(c.descripcion);
        f->PGCArbol->setCurrentItem(nodo(*f, c.padre));
        f->NuevaSubcuentaClick();
        if (*c.mensaje) {
            // Exactly one message, so the checks stop at the first failure. 439 under 430 is both
            // too short and outside the group, and only the length is reported.
            ASSERT_EQ(mensajes.vistos.size(), 1u) << c.codigo;
            EXPECT_EQ(mensajes.vistos[0].texto, u(c.mensaje));
            EXPECT_EQ(f->Nodos().size(), antes);
        } else {
            EXPECT_TRUE(mensajes.vistos.empty()) << c.codigo;
            QTreeWidgetItem* n = nodo(*f, c.codigo);
            ASSERT_NE(n, nullptr) << c.codigo;
            EXPECT_EQ(CodigoDeNodo(n->parent()->text(0)), c.padre);
        }
    }
    // Under a blocked group nothing is asked.
    mensajes.vistos.clear();
    // No code or description is queued for this step, since the refusal must come before any
    // dialog opens.
    f->PGCArbol->setCurrentItem(nodo(*f, "4300"));
    f->NuevaSubcuentaClick();
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_EQ(mensajes.vistos[0].texto, u("No se pueden crear Cuentas Contables en este Grupo."));
    // Saved with the next save; the rebuilt tree keeps both.
    f->AplicarCambiosBtnClick();
    EXPECT_NE(nodo(*f, "4305"), nullptr);
    EXPECT_NE(nodo(*f, "4301000009"), nullptr);
    // No change left pending means the new accounts went out with the save and are not just nodes
    // in the tree.
    EXPECT_EQ(md->PGCCDS.ChangeCount(), 0);
}

// The dialog run for real, its OK clicked with the mouse and each message a modal box with
// its own event loop: after any message the dialog stays open and nothing is inserted.
TEST_F(PGC, SubAccountMessagesKeepTheDialogOpenAndInsertNothing) {
    anadeCuentas(*md, {{"4301", "Subgrupo libre"}});
    f->ConstruyeArbol();
    QStringList vistos;
    // The wait of 30 ms runs an event loop inside the message, so events already queued for the
    // dialog, such as one that closes it, are handled while the message is up. An answer given at
    // once would hide that.
    TFichaMensaje::setRespondedor([&](TFichaMensaje&, const QString& t, const QString&, int) {
        vistos << t;
        QEventLoop bucle;
        QTimer::singleShot(30, &bucle, &QEventLoop::quit);
        bucle.exec();
        return int(mrOk);
    });
    struct Caso {
        const char* codigo;
        const char* descripcion;
        const char* mensaje;
    } casos[] = {
        {"4301", "Repetida", "Ya existe dicha Cuenta Contable"},
        {"439", "Corta", "La cuenta deberá tener exactamente 4 dígitos"},
        {"4310", "Ajena", "La Subcuenta NO pertenece al Subgrupo indicado."},
        {"4306", "", "El campo Descripción no puede estar vacío"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.codigo);
        vistos.clear();
        bool abiertoTrasMensaje = false;
        TFichaPGC::EjecutaDialogo = [&](QDialog& d) {
            auto* s = dynamic_cast<TFichaSubCta*>(&d);
            if (!s) return int(mrCancel);
            // Posted before exec and run once the dialog's own loop starts, because exec does not
            // return until the dialog closes.
            QTimer::singleShot(0, s, [&, s] {
                s->CodigoEdit->setText(c.codigo);
                s->DescripcionEdit->setText(u(c.descripcion));
                QTest::mouseClick(s->Botones->BtnAceptar, Qt::LeftButton);
                // Lets any closing still in the queue take effect before the visibility is read;
                // otherwise the dialog could look open when it is about to close.
                QCoreApplication::processEvents();
                abiertoTrasMensaje = s->isVisible();
                // Without this click exec would never return after a refused code. A dialog
                // already closed has no button to press, hence the check.
                if (s->isVisible()) QTest::mouseClick(s->Botones->BtnCancelar, Qt::LeftButton);
            });
            return s->exec();
        };
        const auto nodos = f->Nodos().size();
        const int filas = md->PGCCDS.RecordCount();
        f->PGCArbol->setCurrentItem(nodo(*f, "430"));
        f->NuevaSubcuentaClick();
        // Compares the whole list, so a second message or a missing one fails as well as a wrong
        // text.
        EXPECT_EQ(vistos, QStringList{u(c.mensaje)});
        EXPECT_TRUE(abiertoTrasMensaje);
        EXPECT_EQ(f->Nodos().size(), nodos);
        EXPECT_EQ(md->PGCCDS.RecordCount(), filas);
        EXPECT_EQ(md->PGCCDS.ChangeCount(), 0);
    }
    // The responder set above refers to the local list vistos and must not outlive this test. The
    // replacement answers Yes to questions and OK to the rest.
    TFichaMensaje::setRespondedor([](TFichaMensaje&, const QString&, const QString&, int i) {
        return i == IDI_QUESTION ? int(mrYes) : int(mrOk);
    });
}

TEST_F(PGC, RenameByYearAndDeleteGuards) {
    anadeCuentas(*md, {{"4399", "Borrable"}});
    f->ConstruyeArbol();
    // The rename dialog is answered without pressing its button: the new text is left in the edit
    // and mrOk is returned, and ModificarClick takes it from there.
    TFichaPGC::EjecutaDialogo = [&](QDialog& d) {
        if (auto* r = dynamic_cast<TFichaRenombrar*>(&d)) {
            EXPECT_EQ(r->CuentaEdit->text(), "5700000000");
            r->DescripcionEdit->setText("Caja central");
            return int(mrOk);
        }
        return int(mrCancel);
    };
    f->PGCArbol->setCurrentItem(nodo(*f, "5700000000"));
    f->ModificarClick();
    EXPECT_EQ(nodo(*f, "5700000000")->text(0), "5700000000. Caja central");
    // The fields read next are those of the current row, so the dataset has to be placed on the
    // account first.
    ASSERT_TRUE(md->PGCCDS.Locate("CUENTA_CONTABLE", Value("5700000000")));
    // The demonstration year is after 2007: the 2008 description changes.
    EXPECT_EQ(md->PGCCDS["DESCRIPCION"].AsString(), "Caja central");
    EXPECT_NE(md->PGCCDS["DESCRIPCION_91"].AsString(), "Caja central");

    // A root group: nothing; a subgroup with accounts below: told; a leaf: removed.
    f->PGCArbol->setCurrentItem(nodo(*f, "4"));
    f->EliminarSubcuentaClick();
    EXPECT_NE(nodo(*f, "4"), nullptr);
    EXPECT_TRUE(mensajes.vistos.empty());
    f->PGCArbol->setCurrentItem(nodo(*f, "430"));
    f->EliminarSubcuentaClick();
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_TRUE(mensajes.vistos[0].texto.startsWith("Para Eliminar esta Cuenta"));
    EXPECT_NE(nodo(*f, "430"), nullptr);
    mensajes.vistos.clear();
    f->PGCArbol->setCurrentItem(nodo(*f, "4399"));
    f->EliminarSubcuentaClick();
    // This message is the one captioned Borrado; unlike the one for 430, it is followed by the
    // removal.
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_EQ(mensajes.vistos[0].caption, "Borrado");
    EXPECT_EQ(nodo(*f, "4399"), nullptr);
    EXPECT_EQ(md->PGCCDS.Lookup("CUENTA_CONTABLE", Value("4399"), "CUENTA_CONTABLE").isNull(),
              true);
    // Undo brings every pending change back.
    f->DeshacerBtnClick();
    EXPECT_NE(nodo(*f, "4399"), nullptr);
    EXPECT_EQ(nodo(*f, "5700000000")->text(0).contains("Caja central"), false);
}

TEST_F(PGC, AChartEditMadeElsewhereRebuildsTheTreeAndIsSavedOnTheNextShowing) {
    anadeCuentas(*md, {{"6230000007", "Servicios antiguos"}});
    // Showing and closing once leaves the tree built and the reload flag down, so the flag seen
    // after the edit can only come from that edit.
    f->show();
    f->close();
    EXPECT_FALSE(f->RecargarArbol);
    // Another window renames the account in the chart dataset.
    ASSERT_TRUE(md->PGCCDS.Locate("CUENTA_CONTABLE", Value(std::string("6230000007"))));
    md->PGCCDS.Edit();
    md->PGCCDS["DESCRIPCION"].SetAsString("Servicios nuevos");
    md->PGCCDS.Post();
    // The flag is already up after Post, with the window closed; the tree itself is rebuilt only
    // when the window is next shown.
    EXPECT_TRUE(f->RecargarArbol);
    f->show();
    QTreeWidgetItem* n = nodo(*f, "6230000007");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->text(0), "6230000007. Servicios nuevos");
    EXPECT_FALSE(f->RecargarArbol);
    EXPECT_EQ(md->PGCCDS.ChangeCount(), 0);
    f->close();
    // Reads the table in a transaction of its own, which proves that the new name reached the
    // database and not just the client dataset.
    db::Transaction tr(srv->database());
    EXPECT_EQ(db::queryValue(tr, "SELECT DESCRIPCION FROM PGC WHERE CUENTA_CONTABLE = "
                                 "'6230000007'")
                  .asString(),
              "Servicios nuevos");
}

TEST_F(PGC, SearchByNameAndListing) {
    // One hook serves both dialogs of this test, told apart by their type. The listing is limited
    // to codes from 4 to 49 and, after the steps below, to levels 2 to 3.
    TFichaPGC::EjecutaDialogo = [&](QDialog& d) {
        if (auto* b = dynamic_cast<TFichaBusquedaPGC*>(&d)) {
            b->CadenaBusqueda->setText("clientes");
            return int(mrOk);
        }
        if (auto* l = dynamic_cast<TFichaFiltroPGC*>(&d)) {
            l->CtaIEdit->setText("4");
            l->CtaFEdit->setText("49");
            l->Paso(l->NivelFEdit, false); // 10 -> 4
            l->Paso(l->NivelFEdit, false); // 4 -> 3
            l->Paso(l->NivelIEdit, true);  // 1 -> 2
            captura(l, "pgc_filtro_listado");
            return int(mrOk);
        }
        return int(mrCancel);
    };
    f->BuscarPorNombreClick();
    ASSERT_NE(f->PGCArbol->currentItem(), nullptr);
    EXPECT_TRUE(f->PGCArbol->currentItem()->text(0).toUpper().contains("CLIENTES"));
    QTreeWidgetItem* primero = f->PGCArbol->currentItem();
    f->RepetirBusquedaClick();
    // Repeating the search must go on from the current node to another match, so the chart needs
    // at least two names containing the word.
    EXPECT_NE(f->PGCArbol->currentItem(), primero);
    EXPECT_TRUE(f->PGCArbol->currentItem()->text(0).toUpper().contains("CLIENTES"));

    QStringList cuentas;
    // The codes are collected inside the hook because the filter and the order of the listing are
    // in force only while it runs; the end of the test checks that both are back as they were.
    TFichaPGC::MuestraInforme = [&](report::Report& r) {
        EXPECT_GT(r.Generate(), 0);
        for (md->PGCCDS.First(); !md->PGCCDS.Eof(); md->PGCCDS.Next())
            cuentas << QString::fromStdString(md->PGCCDS["CUENTA_CONTABLE"].AsString());
    };
    f->ImprimirClick();
    // TearDown resets EjecutaDialogo but not this hook, which refers to the local list cuentas.
    TFichaPGC::MuestraInforme = {};
    ASSERT_FALSE(cuentas.isEmpty());
    // Compared as plain text, 490 comes after 49 and would be left out; finding it shows that the
    // upper bound works as a prefix.
    EXPECT_TRUE(cuentas.contains("490"));
    for (const QString& c : cuentas) {
        EXPECT_TRUE(c.size() >= 2 && c.size() <= 3) << c.toStdString();
        // The last bound takes every code that begins with it: "49" keeps 490 to 499.
        EXPECT_TRUE(c >= "4" && c.left(2) <= "49") << c.toStdString();
    }
    EXPECT_FALSE(md->PGCCDS.Filtered());
    EXPECT_EQ(md->PGCCDS.IndexFieldNames(), "ID_EMPRESA;CUENTA_CONTABLE");
}

TEST_F(Contable, CentrePickerOpensOnCentreZeroAndPrintingKeepsIt) {
    nuevoMaestro(md->CentroCDS, "ID_CENTRO", "TITULO", "Obra norte");
    md->CentroCDS.Last();
    // The dataset must start on another centre, or finding it on 0 after show would prove nothing.
    ASSERT_NE(md->CentroCDS["ID_CENTRO"].AsInteger(), 0);
    TFichaListaCentro f;
    f.show();
    EXPECT_EQ(f.CentroInicial.toInt(), 0);
    EXPECT_EQ(md->CentroCDS["ID_CENTRO"].AsInteger(), 0);
    captura(&f, "lista_centros");
    // Moved off centre 0 before printing, so that a report which returns to the first centre
    // instead of the current one is noticed.
    md->CentroCDS.Last();
    const int actual = md->CentroCDS["ID_CENTRO"].AsInteger();
    // Starts at 0, so the check for one page also fails if the report hook is never called.
    int paginas = 0;
    TFichaListaCentro::MuestraInforme = [&](report::Report& r) { paginas = r.Generate(); };
    f.InformeBtnClick();
    TFichaListaCentro::MuestraInforme = {};
    EXPECT_EQ(paginas, 1);
    EXPECT_EQ(md->CentroCDS["ID_CENTRO"].AsInteger(), actual);
    f.close();
}

TEST_F(Contable, ChannelPickerNavigatesAndPrintingKeepsTheChannel) {
    for (const char* d : {"Canal uno", "Canal dos"})
        nuevoMaestro(md->CanalCDS, "ID_CANAL", "DESCRIPCION", d);
    TFichaListaCanal* f = TFichaListaCanal::instancia();
    f->show();
    EXPECT_EQ(f->windowTitle(), u("VALMO® Lista de Canales"));
    f->PrimerCanalBtnClick();
    f->SiguienteCanalBtnClick();
    // First and then next leave the dataset on the second channel. Both printing and the exit
    // button must keep it there, as the current row is what the picker returns.
    const int elegido = md->CanalCDS["ID_CANAL"].AsInteger();
    captura(f, "lista_canales");
    TFichaListaCanal::MuestraInforme = [&](report::Report& r) { EXPECT_EQ(r.Generate(), 1); };
    f->InformeBtnClick();
    TFichaListaCanal::MuestraInforme = {};
    EXPECT_EQ(md->CanalCDS["ID_CANAL"].AsInteger(), elegido);
    f->SalirBtnClick();
    EXPECT_EQ(md->CanalCDS["ID_CANAL"].AsInteger(), elegido);
    // This window is taken from instancia and not from the stack, so the test deletes it itself.
    delete f;
}

TEST_F(Contable, EntryFilterDialog) {
    TFichaFiltroAsientos f;
    // Needed before the checks on the warning panel: a widget inside a window that is not shown is
    // never visible. The panel appears for rbTodos only, and choosing another option hides it
    // again.
    f.show();
    EXPECT_EQ(f.Criterio(), 0);
    EXPECT_EQ(f.ENumAsientos->text(), "100");
    EXPECT_FALSE(f.PanelAdvertencia->isVisible());
    f.rbTodos->click();
    EXPECT_TRUE(f.PanelAdvertencia->isVisible());
    captura(&f, "filtro_asientos");
    f.rbManuales->click();
    EXPECT_FALSE(f.PanelAdvertencia->isVisible());
    EXPECT_EQ(f.Criterio(), 1);
    EXPECT_EQ(f.ENumAsientos->text(), "100");
}

TEST_F(Contable, AccountingFilterDialog) {
    nuevoMaestro(md->CanalCDS, "ID_CANAL", "DESCRIPCION", "Canal uno");
    TFichaFiltroContabilidad f;
    f.Titulo->setText("BALANCE DE SUMAS Y SALDOS (Ejercicio)");
    f.FIEdit->setText("01/01/2024");
    f.FFEdit->setText("31/12/2024");
    f.CtaIEdit->setText("0");
    f.CtaFEdit->setText("9");
    f.NivelFEdit->setText("10");
    f.show();
    captura(&f, "filtro_contabilidad");
    // Only the first channel and every centre are ticked.
    ASSERT_EQ(f.CanalesCheck->count(), 2);
    EXPECT_EQ(f.CanalesCheck->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(f.CanalesCheck->item(1)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(f.MovimientosCheck->isChecked());
    // A ten-digit start account: level 10 that cannot be stepped down.
    f.CtaIEdit->setText("5700000000");
    EXPECT_EQ(f.NivelIEdit->text(), "10");
    f.NivelIAnteriorBtnClick();
    EXPECT_EQ(f.NivelIEdit->text(), "10");
    // Typing a one-digit account puts the level back to 1. Two steps up give 3, and three steps
    // down stop at 1 instead of reaching 0.
    f.CtaIEdit->setText("4");
    f.NivelISiguienteBtnClick();
    f.NivelISiguienteBtnClick();
    EXPECT_EQ(f.NivelIEdit->text(), "3");
    f.NivelIAnteriorBtnClick();
    f.NivelIAnteriorBtnClick();
    f.NivelIAnteriorBtnClick();
    EXPECT_EQ(f.NivelIEdit->text(), "1");
    f.DesmarcarCanalesBtn->click();
    // With nothing ticked the list is "-1" and not an empty text; with both ticked it is their
    // texts joined by a comma and a space.
    EXPECT_EQ(ListaMarcados(*f.CanalesCheck), "-1");
    f.MarcarCanalesBtn->click();
    EXPECT_EQ(ListaMarcados(*f.CanalesCheck),
              f.CanalesCheck->item(0)->text() + ", " + f.CanalesCheck->item(1)->text());
    // Copies the fields of the dialog into the accounting module, where the values are read from
    // here on.
    f.IncorporaDatosFiltro();
    TFichaContabilidadMD& s = *contabilidad;
    EXPECT_EQ(s.FiltroFechaInicial, (DateTime{2024, 1, 1}));
    EXPECT_EQ(s.FiltroNivelFinal, 10);
    EXPECT_EQ(s.FiltroCuentaInicial, "4");
    EXPECT_EQ(s.FiltroCanales.size(), 2);
    // A hidden panel means its filter does not apply: CtaIEdit still holds 4, yet the initial
    // account becomes null.
    f.PanelCuenta->hide();
    f.IncorporaDatosFiltro();
    EXPECT_TRUE(s.FiltroCuentaInicial.isNull());
    f.AplicarBtnClick();
    EXPECT_EQ(f.result(), 1);
}

TEST(FechaAnoAnterior, LeapDay) {
    // 2007 has no 29 February, so the date falls back to the 28th. The reverse does not happen: 28
    // February 2009 gives the 28th of 2008, not the leap day.
    EXPECT_EQ(FechaAnoAnterior(DateTime{2008, 2, 29}), (DateTime{2007, 2, 28}));
    EXPECT_EQ(FechaAnoAnterior(DateTime{2009, 2, 28}), (DateTime{2008, 2, 28}));
}
