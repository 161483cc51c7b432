// The year-end commands against a real Servidor: close, reversal, the questions, a
// failing procedure and a failed save before the close, renumbering.

#include "client/ledger/FinEjercicio.h"
#include "client/ledger/FichaContabilidad.h"
#include "client/ledger/GanchosDiario.h"
#include "tests/ledger/Extractos.h"

using namespace valmo;
using namespace valmo::test;

namespace {

// Runs the year-end menu commands against a test server and checks the stored state afterwards.
// The fixture stands in for the journal window: DiarioFinEjercicio carries two hooks, one to save
// and one to go to the last entry, and both count their calls so a test can tell how far a command
// went. SetUp stores three balanced entries, the first in channel 1 and the others in channel 0.
// The tests then run commands and compare what they need of the closed flag, the number of entries
// and the messages shown.
class FinEjercicio : public ConAsientos {
protected:
    void SetUp() override {
        ConAsientos::SetUp();
        diario.Guardar = [this] {
            // Counted before the outcome is known, so a refused save still shows as one attempt.
            // With guardarOk false, && stops before guarda() and nothing is stored.
            ++guardados;
            return guardarOk && guarda();
        };
        diario.IrAlUltimo = [this] { ++ultimos; };
        asiento(1, 10, 1, {{"5720000000", 1000, 0}, {"1000000000", 0, 1000}});
        asiento(3, 5, 0, {{"6000000000", 300, 0}, {"5720000000", 0, 300}});
        asiento(4, 7, 0, {{"5720000000", 500, 0}, {"7000000000", 0, 500}});
    }
    DiarioFinEjercicio diario;
    int guardados = 0, ultimos = 0;
    bool guardarOk = true;
};

} // namespace

TEST_F(FinEjercicio, CloseThenClosedThenReverse) {
    const int antes = asientos();
    CerrarEjercicio1Click(diario);
    EXPECT_EQ(cerrado(), "S");
    EXPECT_GT(asientos(), antes); // the procedure's own entries
    EXPECT_EQ(guardados, 2);      // before, and the re-read after
    EXPECT_EQ(ultimos, 1);
    EXPECT_TRUE(EjercicioCerrado());
    EXPECT_FALSE(md->EjercicioCerradoCDS.Active());

    // Closed already: only the information.
    mensajes.vistos.clear();
    const int cerrados = asientos();
    CerrarEjercicio1Click(diario);
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_EQ(mensajes.vistos[0].texto, u("El Ejercicio está ya cerrado."));
    EXPECT_EQ(asientos(), cerrados);

    mensajes.vistos.clear();
    RetrocederCierre1Click(diario);
    EXPECT_EQ(mensajes.vistos[0].texto, u("Se procederá a invertir el Cierre. ¿Desea continuar?"));
    EXPECT_EQ(cerrado(), "N");
    // The reversal takes out what the close added, so the count returns to the one taken before
    // closing.
    EXPECT_EQ(asientos(), antes);

    // Not closed now.
    mensajes.vistos.clear();
    RetrocederCierre1Click(diario);
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_EQ(mensajes.vistos[0].texto, u("El Ejercicio no está cerrado."));
}

TEST_F(FinEjercicio, NoLeavesEverythingAsItWas) {
    const int antes = asientos();
    mensajes.respuestas = {mrNo};
    CerrarEjercicio1Click(diario);
    // Zero saves: the question comes before the save, so answering No does not even store pending
    // edits.
    EXPECT_EQ(guardados, 0);
    EXPECT_EQ(cerrado(), "N");
    EXPECT_EQ(asientos(), antes);
}

TEST_F(FinEjercicio, FailingCloseChangesNothing) {
    // An unbalanced channel makes the procedure refuse.
    asiento(5, 2, 0, {{"6000000000", 10, 0}});
    // Taken after the unbalanced entry is stored, so that entry is part of the expected count.
    const int antes = asientos();
    CerrarEjercicio1Click(diario);
    EXPECT_EQ(cerrado(), "N");
    EXPECT_EQ(asientos(), antes);
    bool error = false;
    for (const auto& v : mensajes.vistos)
        error = error || (v.icono == IDI_ERROR && v.texto.contains(u("no está cuadrado")));
    EXPECT_TRUE(error);
    EXPECT_EQ(ultimos, 1); // re-read as after success
}

TEST_F(FinEjercicio, FailedSaveStopsTheClose) {
    guardarOk = false;
    const int antes = asientos();
    CerrarEjercicio1Click(diario);
    EXPECT_EQ(guardados, 1);
    EXPECT_EQ(cerrado(), "N");
    EXPECT_EQ(asientos(), antes);
}

TEST_F(FinEjercicio, RenumberingGivesOfficialOrderByDate) {
    // Entered out of date order: the official numbers follow the dates.
    const int tarde = asiento(12, 1, 0, {{"6000000000", 1, 0}, {"5720000000", 0, 1}});
    const int pronto = asiento(2, 1, 0, {{"6000000000", 2, 0}, {"5720000000", 0, 2}});
    RenumerarAsientos1Click(diario);
    EXPECT_TRUE(mensajes.vistos.empty());
    EXPECT_EQ(guardados, 1);
    // asiento() returns ASIENTONO, which still finds the entry after renumbering; ID_ASIENTO is
    // the number being assigned. The December entry was stored first, yet must end with a higher
    // ID_ASIENTO than the February one.
    auto id = [&](int n) {
        return sql("SELECT ID_ASIENTO FROM ASIENTO_CONTABLE WHERE ASIENTONO = ?", {Value(n)})
            .asInt();
    };
    EXPECT_GT(id(pronto), 0);
    EXPECT_LT(id(pronto), id(tarde));
}

TEST_F(FinEjercicio, JournalHooksRunTheCommands) {
    InstalaGanchosDiario();
    TFichaContabilidad::Ganchos& g = TFichaContabilidad::ganchos();
    ASSERT_TRUE(g.RealizarCierre && g.InvertirCierre && g.RenumerarAsientos && g.ExtractoCuenta &&
                g.SaldosMensuales && g.BuscarPorImporte);
    g.RealizarCierre(nullptr);
    EXPECT_EQ(cerrado(), "S");
    g.InvertirCierre(nullptr);
    EXPECT_EQ(cerrado(), "N");
}
