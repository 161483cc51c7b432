// The journal entry store against a real Servidor: defaults, balance and proposals,
// template rules, opening and closing uniqueness, the writers of other modules, loading,
// duplication and deletion.

#include "client/data/Formatos.h"
#include "tests/ledger/Almacen.h"

#include <cmath>

using namespace valmo;
using namespace valmo::test;

namespace {
// The balance held in the current header, debit less credit: positive when debit is greater.
double saldo(TFichaContabilidadMD& c) {
    return c.AsientoCtbleCDS["SALDO"].AsFloat();
}
} // namespace

TEST_F(Almacen, NewHeaderIsStoredWithItsNumberAndDefaults) {
    const int n = nuevo();
    EXPECT_GT(n, 0);
    data::ClientDataSet& h = c->AsientoCtbleCDS;
    EXPECT_EQ(h["MODULO"].AsString(), "B");
    EXPECT_EQ(h["ACTIVO"].AsString(), "S");
    // No change is pending after the insert, because the header has already gone to the database;
    // the query below finds it there without a save.
    EXPECT_EQ(h.ChangeCount(), 0);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ASIENTO_CONTABLE WHERE ASIENTONO = ?", {Value(n)}).asInt(),
              1);
    EXPECT_EQ(nuevo(), n + 1);
}

// Each case is a new entry with its own lines. The balance, its side and the amount proposed for
// the next line must follow from those lines alone.
TEST_F(Almacen, BalanceSideAndProposal) {
    // The balance is signed, tipo is its side or a blank when there is none, and the last two are
    // the amounts a new line should offer. With 100 in debit and 60 in credit, the balance is 40
    // on the debit side and the next line offers 40 in credit.
    struct Caso {
        std::vector<std::pair<double, double>> lineas;
        double saldo;
        char tipo;
        double propDebe, propHaber;
    } casos[] = {
        {{{100, 0}, {0, 60}}, 40, 'D', 0, 40},
        {{{0, 100}, {30, 0}}, -70, 'H', 70, 0},
        // Summed doubles leave a trace far below a cent: still balanced.
        {{{100.10, 0}, {0, 60.05}, {0, 40.05}}, 0, ' ', 0, 0},
        {{}, 0, ' ', 0, 0},
    };
    for (const Caso& k : casos) {
        nuevo();
        for (auto [d, h] : k.lineas)
            linea("5720000000", d, h);
        // Expecting 0 here leaves no room for a remainder of summed doubles, so the balance has to
        // be rounded before it is stored.
        EXPECT_DOUBLE_EQ(saldo(*c), k.saldo);
        EXPECT_EQ(c->AsientoCtbleCDS["TipoSaldo"].AsString(), std::string(1, k.tipo));
        if (k.saldo != 0)
            EXPECT_DOUBLE_EQ(c->AsientoCtbleCDS["SaldoPositivo"].AsFloat(), std::abs(k.saldo));
        // The proposal appears as soon as the line is inserted, before an account or an amount is
        // given.
        c->ApunteCtbleCDS.Insert();
        EXPECT_DOUBLE_EQ(c->ApunteCtbleCDS["SALDO_DEBE"].AsFloat(), k.propDebe);
        EXPECT_DOUBLE_EQ(c->ApunteCtbleCDS["SALDO_HABER"].AsFloat(), k.propHaber);
        // Lines are numbered in sequence within the entry: the case with three lines offers number
        // 4, the empty one number 1.
        EXPECT_EQ(c->ApunteCtbleCDS["APUNTENO"].AsInteger(), int(k.lineas.size()) + 1);
        if (k.lineas.empty()) EXPECT_EQ(c->ApunteCtbleCDS["ID_CENTRO"].AsInteger(), 0);
        // The offered line is dropped, so it neither changes the balance nor gets saved.
        c->ApunteCtbleCDS.Cancel();
    }
    // The first two entries are out of balance by 40 and 70 and are saved all the same: the store
    // does not refuse them.
    EXPECT_TRUE(guarda());
}

TEST_F(Almacen, DebitOrCreditAndShortAccounts) {
    nuevo();
    linea("4300000000", 50, 0);
    data::ClientDataSet& l = c->ApunteCtbleCDS;
    l.Edit();
    // A line carries its amount on one side only, so writing the credit clears the debit of 50.
    l["SALDO_HABER"].SetAsFloat(50);
    EXPECT_DOUBLE_EQ(l["SALDO_DEBE"].AsFloat(), 0);
    l["SALDO_DEBE"].SetAsFloat(0); // a change to 0 does nothing
    EXPECT_DOUBLE_EQ(l["SALDO_HABER"].AsFloat(), 50);
    l["SALDO_HABER"].SetAsFloat(12.345); // money rounds
    EXPECT_DOUBLE_EQ(l["SALDO_HABER"].AsFloat(), 12.35);
    l.Post();
    // A seven-digit account is padded by the recalculation.
    linea("5720001", 12.35, 0);
    // Three zeros on the right bring the account to ten digits. It is the posted line that is read
    // here, after the recalculation.
    EXPECT_EQ(l["CUENTA_CONTABLE"].AsString(), "5720001000");
    // The credit of 12.35 on the first line meets the debit of 12.35 on this one.
    EXPECT_DOUBLE_EQ(saldo(*c), 0);
    ASSERT_TRUE(guarda());
    EXPECT_EQ(
        sql("SELECT COUNT(*) FROM APUNTE_CONTABLE WHERE CUENTA_CONTABLE = '5720001000'").asInt(),
        1);
}

// Entries of module P keep a header balance of zero whatever their lines add up to, so their
// balance has to be checked from the lines.
TEST_F(Almacen, AutomaticEntryBalanceIsZeroAndItsLinesStay) {
    const int n = c->CreaAsiento(Value(DateTime{2026, 3, 1}), Value(0), Value("P"));
    ASSERT_GT(n, 0);
    ASSERT_TRUE(c->CreaApunte(Value(n), Value(0), Value(0), Value("6800000000"), Value(12.5),
                              Value(0.0), Value("D1"), Value("Dotación"), Value("P")));
    // CreaApunte leaves the posting of its last line to the caller.
    c->ApunteCtbleCDS.Post();
    EXPECT_DOUBLE_EQ(saldo(*c), 0);
    c->AsientoCtbleCDS.Edit();
    // A balance forced into the header does not last: the recalculation puts it back to zero
    // although the line still holds 12.5.
    c->AsientoCtbleCDS["SALDO"].SetAsFloat(12.5);
    c->AsientoCtbleCDS.Post();
    c->RecalculoSaldoAsiento();
    EXPECT_DOUBLE_EQ(saldo(*c), 0);
    // Only lines of module B may be deleted.
    EXPECT_THROW(c->ApunteCtbleCDS.Delete(), data::EAbort);
    EXPECT_EQ(c->ApunteCtbleCDS.RecordCount(), 1);
    // The automatic writers' check: one line of 12.5 does not balance.
    EXPECT_FALSE(c->AsientoCuadrado(Value(0), Value(n)));
    EXPECT_EQ(mensajes.textos().last(), u("¡¡Asiento Nº %1 con Descuadre!!").arg(n));
}

// A refused line must leave nothing behind, so the cases run one after another on the same entry
// and the lines are counted at the end.
TEST_F(Almacen, CreaApunteRefusals) {
    const int n = c->CreaAsiento(Value(DateTime{2026, 3, 1}), Value(0), Value("P"));
    // An empty message means that nothing is shown. Zero on both sides is refused in silence,
    // while a null account, a null entry number or an amount on both sides is refused with a
    // message.
    struct Caso {
        Value cuenta, asiento, debe, haber;
        bool crea;
        const char* mensaje;
    } casos[] = {
        {Value("6800000000"), Value(n), Value(0.0), Value(0.0), false, ""},
        {Value(), Value(n), Value(10.0), Value(0.0), false, "Error. Cuenta Contable NULA"},
        {Value("6800000000"), Value(), Value(10.0), Value(0.0), false,
         "Error. Asiento, Canal o Centro Inexistente"},
        {Value("6800000000"), Value(n), Value(10.0), Value(5.0), false,
         "Error. Un apunte no puede llevar importe en el Debe y en el Haber"},
        {Value("6800000000"), Value(n), Value(0.0), Value(5.0), true, ""},
    };
    for (const Caso& k : casos) {
        // Cleared for each case, so that a message from an earlier one is not counted again.
        mensajes.vistos.clear();
        EXPECT_EQ(c->CreaApunte(k.asiento, Value(0), Value(0), k.cuenta, k.debe, k.haber, Value(),
                                Value(), Value("P")),
                  k.crea);
        // Tests the first character: an empty text stands for silence.
        if (*k.mensaje) {
            ASSERT_EQ(mensajes.vistos.size(), 1u);
            EXPECT_EQ(mensajes.vistos[0].texto, u(k.mensaje));
        } else {
            EXPECT_TRUE(mensajes.vistos.empty());
        }
    }
    c->ApunteCtbleCDS.Post();
    // Only the last case was accepted, so the entry has one line, with 5 in credit.
    EXPECT_EQ(c->ApunteCtbleCDS.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(c->ApunteCtbleCDS["SALDO_HABER"].AsFloat(), 5);
    // Without a channel no entry is created, and -1 comes back in place of a number.
    EXPECT_EQ(c->CreaAsiento(Value(DateTime{2026, 3, 1}), Value(), Value("P")), -1);
}

TEST_F(Almacen, CreaAsientoUnderAnotherChannelsWorkingSet) {
    // A second channel with entries, and its working set open.
    const int dos = nuevoMaestro(md->CanalCDS, "ID_CANAL", "DESCRIPCION", "Dos");
    abre(dos);
    // Three entries take numbers 1 to 3 in the second channel, so a number worked out from the
    // wrong channel would be 4 and not 1.
    for (int i = 0; i < 3; ++i) {
        nuevo();
        linea("5720000000", 10, 0);
        linea("4300000000", 0, 10);
    }
    ASSERT_TRUE(guarda());
    // The import writes channel 0 beside it: the number must be channel 0's, and the
    // header edited must be the new one, not the last row of channel 2.
    const int n = c->CreaAsiento(Value(DateTime{2026, 2, 1}), Value(0), Value("B"));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(c->AsientoCtbleCDS["ID_CANAL"].AsInteger(), 0);
    // An entry made by CreaAsiento for module B starts inactive, whereas one inserted in the
    // journal starts with S.
    EXPECT_EQ(c->AsientoCtbleCDS["ACTIVO"].AsString(), "N");
    ASSERT_TRUE(c->CreaApunte(Value(n), Value(0), Value(0), Value("5720000000"), Value(7.0),
                              Value(0.0), Value(), Value("Importado"), Value("B")));
    // The second line follows without a Post in between; only the last one is posted by the test.
    ASSERT_TRUE(c->CreaApunte(Value(n), Value(0), Value(0), Value("4300000000"), Value(0.0),
                              Value(7.0), Value(), Value("Importado"), Value("B")));
    c->ApunteCtbleCDS.Post();
    // Entry 1 of channel 2 has lines too: the lines of the two do not mix.
    EXPECT_EQ(c->ApunteCtbleCDS.RecordCount(), 2);
    // The lines add up to 7 on each side, so the check passes. Mixed with the other channel's
    // entry 1 there would be four lines.
    EXPECT_TRUE(c->AsientoCuadrado(Value(0), Value(n)));
    ASSERT_TRUE(guarda());
    EXPECT_EQ(
        sql("SELECT COUNT(*) FROM APUNTE_CONTABLE WHERE ID_CANAL = 0 AND ASIENTONO = 1").asInt(),
        2);
    EXPECT_EQ(
        sql("SELECT ACTIVO FROM ASIENTO_CONTABLE WHERE ID_CANAL = 0 AND ASIENTONO = 1").asString(),
        "N");
    // The entry of the same number in the other channel keeps its own two lines in the database.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM APUNTE_CONTABLE WHERE ID_CANAL = ? AND ASIENTONO = 1",
                  {Value(dos)})
                  .asInt(),
              2);
}

// The opening and closing entries are recorded by number in the channel's row of the fiscal year.
// A second opening is turned away, and deleting the first makes room for another.
TEST_F(Almacen, OpeningAndClosingAreUniquePerChannel) {
    const int primero = nuevo();
    c->AsientoCtbleCDS.Edit();
    c->AsientoCtbleCDS["ID_ASIENTOPREDEF"].SetAsInteger(1);
    c->AsientoCtbleCDS.Post();
    // Puts the fiscal-year table on channel 0; the later reads of the opening and closing numbers
    // rely on this row staying current.
    ASSERT_TRUE(md->EjercicioCtbleCDS.Locate("ID_CANAL", Value(0)));
    EXPECT_EQ(md->EjercicioCtbleCDS["ASIENTO_APERTURA"].AsInteger(), primero);
    nuevo();
    c->AsientoCtbleCDS.Edit();
    c->AsientoCtbleCDS["ID_ASIENTOPREDEF"].SetAsInteger(1);
    c->AsientoCtbleCDS.Post();
    // The post itself goes through: the entry stays, but its tag is cleared and the message names
    // the entry that already holds it.
    EXPECT_TRUE(c->AsientoCtbleCDS["ID_ASIENTOPREDEF"].IsNull());
    ASSERT_FALSE(mensajes.vistos.empty());
    EXPECT_EQ(mensajes.vistos.back().texto,
              u("Ya existe un Asiento de Apertura en este Canal: Asiento Nº %1").arg(primero));
    // Closing kind likewise, on a third entry.
    nuevo();
    c->AsientoCtbleCDS.Edit();
    c->AsientoCtbleCDS["ID_ASIENTOPREDEF"].SetAsInteger(2);
    c->AsientoCtbleCDS.Post();
    const int cierre = c->AsientoCtbleCDS["ASIENTONO"].AsInteger();
    EXPECT_EQ(md->EjercicioCtbleCDS["ASIENTO_CIERRE"].AsInteger(), cierre);
    // Saved before the deletion, so that the removal is tried on a stored entry and the database
    // has a number to clear.
    ASSERT_TRUE(guarda());
    // Deleting the opening entry frees the tag.
    ASSERT_TRUE(c->AsientoCtbleCDS.Locate("ASIENTONO", Value(primero)));
    c->AsientoCtbleCDS.Delete();
    // The number is cleared in the client's table at once, before anything is saved.
    EXPECT_TRUE(md->EjercicioCtbleCDS["ASIENTO_APERTURA"].IsNull());
    ASSERT_TRUE(guarda());
    EXPECT_TRUE(sql("SELECT ASIENTO_APERTURA FROM EJERCICIO_CONTABLE WHERE ID_CANAL = 0").isNull());
    // Only the opening number goes; the closing one, held in the same row, must survive.
    EXPECT_EQ(sql("SELECT ASIENTO_CIERRE FROM EJERCICIO_CONTABLE WHERE ID_CANAL = 0").asInt(),
              cierre);
}

TEST_F(Almacen, TemplateFillsAnEmptyEntryOnly) {
    // A user template with two lines.
    data::ClientDataSet& p = c->AsientoPredefCDS;
    p.Insert();
    const int plantilla = p["ID_ASIENTO"].AsInteger();
    // Numbers 1 to 4 belong to the built-in templates, so a user's template has to come after
    // them.
    ASSERT_GT(plantilla, 4);
    // The lines are filtered by the current template, so it is set first and the filter is then
    // switched off and on to select again.
    c->AsientoPredefActual = Value(plantilla);
    c->ApuntePredefCDS.SetFiltered(false);
    c->ApuntePredefCDS.SetFiltered(true);
    // The first element names the tuple type and the second is converted to it. The two lines
    // balance at 100.
    for (auto [cta, d, h] : {std::tuple{"6290000000", 100.0, 0.0}, {"5720000000", 0.0, 100.0}}) {
        c->ApuntePredefCDS.Insert();
        c->ApuntePredefCDS["CUENTA_CONTABLE"].SetAsString(cta);
        c->ApuntePredefCDS["SALDO_DEBE"].SetAsFloat(d);
        c->ApuntePredefCDS["SALDO_HABER"].SetAsFloat(h);
        c->ApuntePredefCDS.Post();
    }
    // Templates 1 to 4 take no lines and cannot be deleted; a short account is refused.
    ASSERT_TRUE(p.Locate("ID_ASIENTO", Value(2)));
    // Whether a line may be added depends on the template that is current, which the Locate above
    // has just set to 2.
    EXPECT_THROW(c->ApuntePredefCDS.Insert(), data::EAbort);
    EXPECT_THROW(p.Delete(), data::EAbort);
    ASSERT_TRUE(p.Locate("ID_ASIENTO", Value(plantilla)));
    c->ApuntePredefCDS.First();
    c->ApuntePredefCDS.Edit();
    // The refusal comes on assigning the value, not on posting. Entry lines differ: there a short
    // account is accepted and padded.
    EXPECT_THROW(c->ApuntePredefCDS["CUENTA_CONTABLE"].SetAsString("572"), data::EAbort);
    c->ApuntePredefCDS.Cancel();
    ASSERT_TRUE(md->GuardaCambios(nullptr, {&c->ApuntePredefCDS, &p}));

    nuevo();
    c->AsientoCtbleCDS.Edit();
    c->AsientoCtbleCDS["ID_ASIENTOPREDEF"].SetAsInteger(plantilla);
    c->AsientoCtbleCDS.Post();
    // Posting the header with a template brings in its lines, here the two made above.
    EXPECT_EQ(c->ApunteCtbleCDS.RecordCount(), 2);
    EXPECT_DOUBLE_EQ(saldo(*c), 0);
    // The template was never given a description, so the entry shows this placeholder.
    EXPECT_EQ(c->AsientoCtbleCDS["DescripcionAsPredef"].AsString(), "??");
    // An entry with lines takes no template.
    nuevo();
    linea("5720000000", 5, 0);
    c->AsientoCtbleCDS.Edit();
    c->AsientoCtbleCDS["ID_ASIENTOPREDEF"].SetAsInteger(plantilla);
    c->AsientoCtbleCDS.Post();
    // The tag is cleared rather than the post being refused, so the entry keeps its own line and
    // the user is told why.
    EXPECT_TRUE(c->AsientoCtbleCDS["ID_ASIENTOPREDEF"].IsNull());
    EXPECT_EQ(mensajes.vistos.back().texto,
              u("Deberá BORRAR todos los apuntes antes de poder insertar un asiento predefinido."));
}

// The copy carries the template's number as well as the lines. If that number filled in the
// template again, its line would appear twice and the copy would have three lines instead of two.
TEST_F(Almacen, DuplicatingATemplateBuiltEntryCopiesItsLinesOnce) {
    data::ClientDataSet& p = c->AsientoPredefCDS;
    p.Insert();
    const int plantilla = p["ID_ASIENTO"].AsInteger();
    c->AsientoPredefActual = Value(plantilla);
    c->ApuntePredefCDS.SetFiltered(false);
    c->ApuntePredefCDS.SetFiltered(true);
    c->ApuntePredefCDS.Insert();
    c->ApuntePredefCDS["CUENTA_CONTABLE"].SetAsString("6290000000");
    c->ApuntePredefCDS["SALDO_DEBE"].SetAsFloat(80);
    c->ApuntePredefCDS.Post();
    ASSERT_TRUE(md->GuardaCambios(nullptr, {&c->ApuntePredefCDS, &p}));
    const int origen = nuevo();
    c->AsientoCtbleCDS.Edit();
    c->AsientoCtbleCDS["ID_ASIENTOPREDEF"].SetAsInteger(plantilla);
    c->AsientoCtbleCDS.Post();
    // The template gives only the debit of 80; this line, added by hand, balances it. The original
    // therefore has two lines, one from each source.
    linea("5720000000", 0, 80);
    ASSERT_TRUE(guarda());

    // With the last argument false the entry is not displayed; the test opens the two source sets
    // itself and closes them after the copy.
    ASSERT_TRUE(c->CargaAsiento(c->Empresa(), c->Ejercicio(), 0, origen, true, false));
    c->AsientosCDS.Open();
    c->ApuntesCDS.Open();
    // The copy gets a new header with its own number first; DuplicaAsiento then fills it from the
    // loaded entry.
    c->AsientoCtbleCDS.Insert();
    const int copia = c->AsientoCtbleCDS["ASIENTONO"].AsInteger();
    c->DuplicaAsiento(c->AsientoCtbleCDS, c->ApunteCtbleCDS);
    c->AsientosCDS.Close();
    c->ApuntesCDS.Close();
    // Posts the header if it is still being edited, so that the save below includes it.
    c->AsientoCtbleCDS.CheckBrowseMode();
    ASSERT_TRUE(guarda());
    EXPECT_EQ(
        sql("SELECT COUNT(*) FROM APUNTE_CONTABLE WHERE ASIENTONO = ?", {Value(copia)}).asInt(), 2);
    EXPECT_EQ(
        sql("SELECT ID_ASIENTOPREDEF FROM ASIENTO_CONTABLE WHERE ASIENTONO = ?", {Value(copia)})
            .asInt(),
        plantilla);
    EXPECT_DOUBLE_EQ(
        sql("SELECT SALDO FROM ASIENTO_CONTABLE WHERE ASIENTONO = ?", {Value(copia)}).asDouble(),
        0);
}

TEST_F(Almacen, DeletingAnEntryDropsItsPendingLineEdits) {
    const int n = nuevo();
    linea("5720000000", 10, 0);
    linea("4300000000", 0, 10);
    ASSERT_TRUE(guarda());
    // Goes back to the saved header and selects its lines again, so the edit below falls on a
    // stored line of this entry.
    ASSERT_TRUE(c->AsientoCtbleCDS.Locate("ASIENTONO", Value(n)));
    actual();
    c->ApunteCtbleCDS.First();
    c->ApunteCtbleCDS.Edit();
    // Left unsaved on purpose: when the entry is deleted, this pending change refers to a line
    // that will no longer exist.
    c->ApunteCtbleCDS["CONCEPTO"].SetAsString("Cambiado");
    c->ApunteCtbleCDS.Post();
    c->AsientoCtbleCDS.Delete();
    // The database takes the stored lines with the header; nothing is left to fail.
    EXPECT_TRUE(guarda());
    EXPECT_EQ(sql("SELECT COUNT(*) FROM APUNTE_CONTABLE WHERE ASIENTONO = ?", {Value(n)}).asInt(),
              0);
    // A further entry must still save, which shows that the deletion left the datasets usable.
    nuevo();
    linea("5720000000", 1, 0);
    linea("4300000000", 0, 1);
    EXPECT_TRUE(guarda());
}

TEST_F(Almacen, LoadingOneEntryAndTraceFiles) {
    const int n = nuevo();
    linea("5720000000", 3, 0);
    linea("4300000000", 0, 3);
    ASSERT_TRUE(guarda());
    int mostrado = 0;
    // The callback stands in for the window that displays an entry. It notes the number it was
    // given and checks that both lines came with the header.
    c->MuestraAsiento = [&](data::ClientDataSet& h, data::ClientDataSet& l) {
        mostrado = h["ASIENTONO"].AsInteger();
        EXPECT_EQ(l.RecordCount(), 2);
    };
    EXPECT_TRUE(c->CargaAsiento(c->Empresa(), c->Ejercicio(), 0, n, true, true));
    EXPECT_EQ(mostrado, n);
    // When the entry is displayed, CargaAsiento closes its datasets before returning, so they can
    // be read only within the callback.
    EXPECT_FALSE(c->AsientosCDS.Active());
    // An entry that does not exist gives false and a message to the user.
    EXPECT_FALSE(c->CargaAsiento(c->Empresa(), c->Ejercicio(), 0, 999, true, true));
    EXPECT_EQ(mensajes.vistos.back().texto, "Asiento Inexistente");
    EXPECT_EQ(mensajes.vistos.back().caption, "Contabilidad");
    // Loading leaves these four files in the temporary folder. Only their existence is checked,
    // and the names are appended directly, so the folder's path has to end in a separator.
    for (const char* f :
         {"Asientos.sql", "Apuntes.sql", "PeticionAsiento.sql", "PeticionApuntes.sql"})
        EXPECT_TRUE(QFile::exists(md->CarpetaTemporal + f)) << f;
}
