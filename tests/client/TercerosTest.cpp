// Clients, debtors, suppliers and creditors against a real Servidor: the rules of a new
// party, field rules, the lists' save, undo, delete and account change, the debtor made
// from a client, the bank account check and the supplier balances.

#include "client/core/FichaTransmitiendo.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ReglasTerceros.h"
#include "client/data/DBControls.h"
#include "client/invoicing/ControlesTerceros.h"
#include "client/invoicing/FichasTerceros.h"
#include "client/invoicing/OperacionesTerceros.h"
#include "server/fb/Database.h"
#include "tests/client/ClienteFixture.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QUrl>
#include <cmath>
#include <gtest/gtest.h>
#include <map>

using namespace valmo;
using namespace valmo::test;

namespace {

// Wraps the literal in a std::string first, so the expected values in the tables below are string
// Values whatever other conversions Value offers from a pointer.
Value texto(const char* s) {
    return Value(std::string(s));
}

// Fixture that logs in on the client side and replaces the program's global hooks, so that
// dialogs, reports and links end in members the tests can read. The datasets used are those of md,
// while sql() and ejecuta() go straight to the server's database, which lets a test compare both
// sides.
class Terceros : public Cliente {
protected:
    // The base fixture has to be up before the login. A failed login stops here and prints the
    // messages that were shown, since no test can run without a session.
    void SetUp() override {
        Cliente::SetUp();
        ASSERT_EQ(loginDemo(), mrOk) << m.textos().join(" | ").toStdString();
        // No dialog is really run: each one is answered at once with mrOk. Tests that care which
        // dialog was opened install their own function over this one.
        EjecutaVentanaTerceros = [](QDialog&) { return int(mrOk); };
        MuestraInformeTerceros = [this](report::Report& r) { informes.push_back(r.Generate()); };
        SustitutoPickerPGC = [this](bool) { return cuentaElegida; };
        // Collects the errors shown in the error dialog. TearDown expects this list to be empty,
        // so an unexpected rejection fails a test even when its own checks pass.
        setObservadorTrataError([this](TFichaTrataError& f) {
            rechazos << f.Origen->text() + ": " + f.MensajeError->toPlainText();
        });
        // Reports success without opening anything, and keeps the address in encoded form, so a
        // space is recorded as %20.
        AbreUrl = [this](const QUrl& url) {
            abiertas << QString::fromUtf8(url.toEncoded());
            return true;
        };
    }
    // The hooks are global and hold this fixture's pointer, so they are emptied before the fixture
    // goes away. Functions that tests install over them, some holding references to locals, are
    // dropped here too.
    void TearDown() override {
        EjecutaVentanaTerceros = nullptr;
        MuestraInformeTerceros = nullptr;
        SustitutoPickerPGC = nullptr;
        AbreUrl = nullptr;
        setObservadorTrataError({});
        EXPECT_TRUE(rechazos.isEmpty()) << rechazos.join(" | ").toStdString();
        Cliente::TearDown();
    }

    // One value as the database holds it.
    std::string sql(const std::string& consulta) {
        // Reads through a transaction of its own and not through the client datasets, so an edit
        // still pending in the client does not show up here.
        db::Transaction tr(srv->database());
        db::Statement st(tr, consulta);
        st.execute();
        // The two markers keep a missing row apart from a null column. The debtor test relies on
        // "<null>" to see that the client row still exists but has lost its debtor number.
        if (!st.fetch()) return "<none>";
        const Value v = st.value(std::size_t(0));
        return v.isNull() ? "<null>" : v.asString();
    }
    // Runs all the statements in one transaction. If one of them throws, commit is not reached and
    // the exception goes on to the caller, which is what the refused DELETE in the deletion test
    // expects.
    void ejecuta(const std::vector<std::string>& sentencias) {
        db::Transaction tr(srv->database());
        for (const std::string& s : sentencias)
            db::Statement(tr, s).execute();
        tr.commit();
    }
    // Looks in the client's copy of the chart, not in the database. The filter is switched off
    // first so that a hidden row is not taken for a missing one. The filter stays off and the
    // cursor may move.
    bool enPGC(const std::string& cuenta) {
        data::ClientDataSet& p = md->PGCCDS;
        p.SetFiltered(false);
        return p.Locate("CUENTA_CONTABLE", Value(cuenta));
    }
    // Latest year of company 1. With no year at all MAX gives null, sql() returns "<null>" and
    // stoi throws, so the test ends there and does not go on with a wrong year.
    int ejercicio() {
        return std::stoi(sql("SELECT MAX(ID_EJERCICIO) FROM EJERCICIO WHERE ID_EMPRESA = 1"));
    }
    // A ledger entry of company `empresa` with one line per (account, debit, credit).
    void asiento(int empresa, int canal, int numero, int predef,
                 const std::vector<std::tuple<std::string, double, double>>& lineas) {
        // The year is company 1's, also when the entry belongs to another company. That company
        // must therefore have the same year, which is why the balances test gives it to Beta and
        // Gamma.
        const std::string e = std::to_string(empresa), c = std::to_string(canal),
                          n = std::to_string(numero), y = std::to_string(ejercicio());
        // A predef of 0 is written as NULL, meaning an ordinary entry. The date is 30 June of the
        // entry's own year, so the two agree.
        std::vector<std::string> s{
            "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, FECHA, "
            "ID_ASIENTOPREDEF, MODULO) VALUES (" +
            e + ", " + y + ", " + c + ", " + n + ", '" + y + "-06-30', " +
            (predef ? std::to_string(predef) : std::string("NULL")) + ", 'B')"};
        // Lines are numbered from 1 in the order given. Debit and credit are not compared here, so
        // the caller has to pass lines that balance.
        int i = 1;
        for (const auto& [cuenta, debe, haber] : lineas)
            s.push_back(
                "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
                "APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER) VALUES (" +
                e + ", " + y + ", " + c + ", " + n + ", " + std::to_string(i++) + ", '" + cuenta +
                "', " + std::to_string(debe) + ", " + std::to_string(haber) + ")");
        // Heading and lines go in one transaction, with the heading first.
        ejecuta(s);
    }
    // Inserts a party of the given kind and returns its key. The record is already stored when
    // Insert returns, as the first test checks, so callers need Edit before changing a field. The
    // cursor stays on the new record, and many tests read its account right after the call.
    int nuevo(const TipoTercero& t) {
        if (!t.ds->Active()) t.ds->Open();
        t.ds->Insert();
        return (*t.ds)[t.clave].AsInteger();
    }

    // Records the messages shown, in vistos, and takes answers prepared in advance from
    // respuestas.
    Mensajes m;
    // What Generate() returned for each report shown, in order.
    std::vector<int> informes;
    QString cuentaElegida;
    QStringList abiertas;
    // Errors shown to the user, as origin and message. Anything left here fails the test in
    // TearDown.
    QStringList rechazos;
    // The underscore keeps this image apart from the captura() function that the screens test
    // calls.
    QImage captura_;
};

TEST_F(Terceros, ANewPartyTakesItsDefaultsAndIsStoredWithItsAccountAndChartRow) {
    // One kind of party: the first three digits of its account and the fields to compare. Fields
    // left out of valores are not checked.
    struct Caso {
        TipoTercero t;
        const char* prefijo;
        std::map<std::string, Value> valores;
    };
    // A default Value is null, so it stands for the fields that must stay null, such as
    // CRITERIO_CAJA of a creditor, while a supplier gets "N" there.
    const Value nulo;
    const Caso casos[] = {
        {Clientes(),
         "430",
         {{"PERSONA_EMPRESA", texto("P")},
          {"IVA", texto("S")},
          {"REG_EQUIVALENCIA", texto("N")},
          {"SEXO", texto("H")},
          {"ESTADO_CIVIL", texto("C")},
          {"REGIMEN_GANANCIAL", texto("S")},
          {"CIF_NIF", texto("??")},
          {"CTAANTICIPOS_N", texto("N")},
          {"NOMBRE", texto("??")},
          {"CTA_EFECTO", texto("4310000000")},
          {"ENVIO_FACTURA_CORREO", texto("S")},
          {"ID_PAIS", Value(73)},
          {"COMUNITARIO", texto("N")},
          {"ID_CANAL", nulo}}},
        {Deudores(),
         "440",
         {{"PERSONA_EMPRESA", texto("E")},
          {"IVA", texto("S")},
          {"REG_EQUIVALENCIA", texto("N")},
          {"CIF_NIF", texto("??")},
          {"NOMBRE", texto("??")},
          {"CTA_EFECTO", texto("4410000000")},
          {"ID_PAIS", Value(73)},
          {"COMUNITARIO", texto("N")}}},
        {Proveedores(),
         "400",
         {{"CIF", texto("??")},
          {"CTA_RETENCION", nulo},
          {"NOMBRE", texto("??")},
          {"CUENTA_GASTOS", texto("6000000000")},
          {"CTA_EFECTO", texto("4010000000")},
          {"ID_PAIS", Value(73)},
          {"COMUNITARIO", texto("N")},
          {"CRITERIO_CAJA", texto("N")}}},
        {Acreedores(),
         "410",
         {{"CIF", texto("??")},
          {"NOMBRE", texto("??")},
          {"CUENTA_GASTOS", texto("6000000000")},
          {"CTA_EFECTO", texto("4110000000")},
          {"ID_PAIS", Value(73)},
          {"COMUNITARIO", texto("N")},
          {"CRITERIO_CAJA", nulo}}},
    };
    for (const Caso& c : casos) {
        // Names the kind in each failure of this pass, as the loop runs the same checks for all
        // four.
        SCOPED_TRACE(c.t.nombre);
        const int id = nuevo(c.t);
        data::ClientDataSet& d = *c.t.ds;
        EXPECT_GT(id, 0);
        // Insert leaves nothing to post or apply: the new party is already in the database under
        // its final key.
        EXPECT_EQ(d.State(), data::DataSetState::Browse);
        EXPECT_EQ(d.ChangeCount(), 0);
        // Three digits of prefix and seven of key, plus the closing zero, make 11. Client 12 gets
        // 4300000012.
        char cuenta[11];
        std::snprintf(cuenta, sizeof cuenta, "%s%07d", c.prefijo, id);
        EXPECT_EQ(d["CUENTA_CONTABLE"].AsString(), cuenta);
        for (const auto& [campo, valor] : c.valores)
            EXPECT_EQ(d[campo].AsValue(), valor) << campo;
        // In the chart dataset at once, without re-reading the chart.
        EXPECT_TRUE(enPGC(cuenta));
        // The chart row appears in the dataset without counting as a pending change, as it is
        // already stored. The query that follows finds exactly one row, so it was not inserted
        // twice.
        EXPECT_EQ(md->PGCCDS.ChangeCount(), 0);
        EXPECT_EQ(sql("SELECT COUNT(*) FROM PGC WHERE ID_EMPRESA = 1 AND CUENTA_CONTABLE = '" +
                      std::string(cuenta) + "'"),
                  "1");
    }

    // The import of accounts forces the client's key; other kinds still get theirs.
    md->IdClienteForzado = 123;
    // The forced key goes through the same account rule: 430 and 0000123 give 4300000123.
    EXPECT_EQ(nuevo(Clientes()), 123);
    EXPECT_EQ(md->ClienteCDS["CUENTA_CONTABLE"].AsString(), "4300000123");
    const int proveedor = nuevo(Proveedores());
    EXPECT_GT(proveedor, 0);
    EXPECT_NE(proveedor, 123);
    // Back to -1, so that the client added below does not ask for key 123 again.
    md->IdClienteForzado = -1;

    // A list restricted to channel 5 gives its new clients channel 5.
    TFichaListaCliente lista;
    // Set before FormShow, and used when the list adds a client. In the first case above, without
    // such a list, ID_CANAL stays null.
    lista.CanalFiltro = 5;
    lista.FormShow();
    lista.AnniadirBtnClick();
    EXPECT_EQ(md->ClienteCDS["ID_CANAL"].AsValue(), Value(5));
    // Leaving the list must also clear the channel kept in the data module. Otherwise clients
    // created elsewhere would still get channel 5.
    lista.SalirBtnClick();
    EXPECT_EQ(md->CanalFiltroClientes, -1);
}

TEST_F(Terceros, FieldRules) {
    nuevo(Clientes());
    data::ClientDataSet& c = md->ClienteCDS;
    struct Pais {
        int id;
        const char* comunitario;
    };
    // A new client starts with country 73, so the first step already changes the mark. The
    // sequence goes from N to S, back to N, to S and to N again, which shows that the mark is
    // worked out anew each time and not just filled once.
    for (const Pais& p : {Pais{3, "S"}, Pais{73, "N"}, Pais{3, "S"}, Pais{1, "N"}}) {
        c.Edit();
        c["ID_PAIS"].SetAsInteger(p.id);
        EXPECT_EQ(c["COMUNITARIO"].AsString(), p.comunitario) << p.id;
        c.Post();
    }
    // The postal twin is filled only while it is null.
    c.Edit();
    // LOCALIDAD_POSTAL is still null here and takes "Madrid".
    c["LOCALIDAD"].SetAsString("Madrid");
    // An empty string is not null. Written before PROVINCIA, it keeps the postal province from
    // being filled.
    c["PROVINCIA_POSTAL"].SetAsString("");
    c["PROVINCIA"].SetAsString("Madrid");
    c.Post();
    EXPECT_EQ(c["LOCALIDAD_POSTAL"].AsString(), "Madrid");
    EXPECT_EQ(c["PROVINCIA_POSTAL"].AsString(), "");
    c.Edit();
    // The twin already holds "Madrid", so the later change to "Toledo" does not reach it.
    c["LOCALIDAD"].SetAsString("Toledo");
    c.Post();
    EXPECT_EQ(c["LOCALIDAD_POSTAL"].AsString(), "Madrid");

    // Ages: 10,000 days are 27 years; none without a date.
    const QDate hoy = QDate::currentDate();
    // 27 years are at most 9,862 days and 28 are at least 10,227, so 10,000 days give 27 whatever
    // day the test runs.
    EXPECT_EQ(EdadDesde(hoy.addDays(-10000), hoy), 27);
    EXPECT_EQ(EdadDesde(QDate(), hoy), std::nullopt);
    const QDate nac = hoy.addDays(-10000);
    // The field takes the database's own date type, so the QDate is copied part by part.
    DateTime t;
    t.year = nac.year();
    t.month = nac.month();
    t.day = nac.day();
    c.Edit();
    c["F_NACIM"].SetValue(Value(t));
    c.Post();
    // The age is a calculated field and follows from the birth date just posted. The spouse has no
    // birth date, so that age is null and not 0.
    EXPECT_EQ(c["CaEdad"].AsInteger(), 27);
    EXPECT_TRUE(c["CaEdadConyuge"].IsNull());

    // IBAN only with the four parts.
    struct Ccc {
        // The four parts of an account number: 4, 4, 2 and 10 digits. An empty iban means that the
        // calculated field must be null.
        const char *e, *o, *dc, *n;
        std::string iban;
    };
    // With all parts present the result is ES, the check digits 91 and the twenty digits in a row.
    // With the office missing there is no IBAN at all, not a shorter one.
    for (const Ccc& k : {Ccc{"2100", "0418", "45", "0200051332", "ES9121000418450200051332"},
                         Ccc{"2100", "", "45", "0200051332", ""}}) {
        c.Edit();
        c["CC_ENTIDAD"].SetAsString(k.e);
        c["CC_OFICINA"].SetAsString(k.o);
        c["CC_DC"].SetAsString(k.dc);
        c["CC_NUMCTA"].SetAsString(k.n);
        c.Post();
        // Null is turned into an empty string so that both cases fit one comparison.
        EXPECT_EQ(c["CaIBAN"].IsNull() ? std::string() : c["CaIBAN"].AsString(), k.iban);
    }

    // The contractor mark.
    nuevo(Proveedores());
    data::ClientDataSet& p = md->ProveedorCDS;
    // The prefix 404 is not enough: 4040 and 4044 carry the mark, but 4041 does not. The mark
    // follows the account at each Post.
    for (auto [cuenta, marca] :
         {std::pair{"4044000001", "Contr."}, std::pair{"4040000001", "Contr."},
          std::pair{"4041000001", ""}, std::pair{"4000000001", ""}}) {
        p.Edit();
        p["CUENTA_CONTABLE"].SetAsString(cuenta);
        p.Post();
        EXPECT_EQ(p["EsContratista"].IsNull() ? std::string() : p["EsContratista"].AsString(),
                  marca)
            << cuenta;
    }
    // The edits above were only posted to the dataset. They are dropped here so that no pending
    // account change is left on the supplier.
    p.CancelUpdates();

    // A new name marks the picker's tree for rebuilding; the placeholder does not.
    int marcas = 0;
    // Counts calls in a local variable, so the hook is emptied again before the test returns.
    MarcaRecargarArbol = [&] { ++marcas; };
    nuevo(Acreedores());
    EXPECT_EQ(marcas, 0);
    md->AcreedorCDS.Edit();
    md->AcreedorCDS["NOMBRE"].SetAsString("Acreedor Uno");
    md->AcreedorCDS.Post();
    EXPECT_EQ(marcas, 1);
    MarcaRecargarArbol = nullptr;
}

TEST_F(Terceros, TheClientListAddsSavesAndUndoes) {
    TFichaListaCliente lista;
    lista.FormShow();
    int cards = 0;
    // Replaces the fixture's answer to count the dialogs and check that the list opens the client
    // card. The card itself is not run, so the test edits the dataset in its place.
    EjecutaVentanaTerceros = [&](QDialog& d) {
        ++cards;
        EXPECT_NE(qobject_cast<TFichaCliente*>(&d), nullptr);
        return int(mrOk);
    };
    lista.AnniadirBtnClick();
    EXPECT_EQ(cards, 1);
    data::ClientDataSet& c = md->ClienteCDS;
    const int id = c["ID_CLIENTE"].AsInteger();
    c.Edit();
    c["NOMBRE"].SetAsString("Ana Pérez");
    c.Post();
    // Up to here the new name exists only in the client. Applying must leave no pending change and
    // keep the cursor on the same client.
    lista.AplicarBtnClick();
    EXPECT_EQ(c.ChangeCount(), 0);
    EXPECT_EQ(c["ID_CLIENTE"].AsInteger(), id);
    const std::string donde = " WHERE ID_EMPRESA = 1 AND ID_CLIENTE = " + std::to_string(id);
    EXPECT_EQ(sql("SELECT NOMBRE FROM CLIENTE" + donde), "Ana Pérez");
    // The chart row follows the name.
    EXPECT_EQ(sql("SELECT DESCRIPCION FROM PGC WHERE ID_EMPRESA = 1 AND CUENTA_CONTABLE = '" +
                  c["CUENTA_CONTABLE"].AsString() + "'"),
              "Ana Pérez");
    c.Edit();
    c["NOMBRE"].SetAsString("Otro");
    c.Post();
    // Only the posted but unapplied "Otro" is undone. "Ana Pérez" was applied before and must
    // survive.
    lista.DeshacerBtnClick();
    EXPECT_EQ(c.ChangeCount(), 0);
    // The client is looked up again, so the check of the name does not depend on where the undo
    // leaves the cursor.
    ASSERT_TRUE(c.Locate("ID_CLIENTE", Value(id)));
    EXPECT_EQ(c["NOMBRE"].AsString(), "Ana Pérez");
    // The report lists by name and the grid returns to key order.
    lista.InformeBtnClick();
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(informes.size(), 1u);
    EXPECT_EQ(informes[0], 1);
    EXPECT_EQ(c.IndexFieldNames(), "ID_EMPRESA;ID_CLIENTE");
    // Leaving takes the key of the current client as the one chosen and then closes the dataset.
    lista.SalirBtnClick();
    EXPECT_EQ(lista.ClienteElegido, id);
    EXPECT_FALSE(c.Active());
}

TEST_F(Terceros, ARepeatedIdentityNumberNamesTheLowerParty) {
    const int a = nuevo(Clientes());
    const int b = nuevo(Clientes());
    data::ClientDataSet& c = md->ClienteCDS;
    // The check works on the current record, so the cursor is moved first. It also writes the
    // number with its letter: 12345678 leaves 14 when divided by 23, which is Z, giving
    // "12345678-Z". Nobody else has it, so nothing is returned.
    c.Locate("ID_CLIENTE", Value(a));
    EXPECT_EQ(IdentidadRepetida(Clientes(), "12345678"), std::nullopt);
    EXPECT_EQ(c["CIF_NIF"].AsString(), "12345678-Z");
    c.Locate("ID_CLIENTE", Value(b));
    TFichaCliente card;
    // Typed without the letter, the number still matches the "12345678-Z" stored for the first
    // client, as both are compared in the completed form.
    card.IdentidadExit("12345678");
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto, u("Este NIF ya ha sido establecido en el Cliente nº ") +
                                     QString::number(a) + "." + "\n\r\n\r" +
                                     u(" ¿Desea establecerlo de todas formas?"));
    // "Si": back on the client edited, which keeps the number.
    EXPECT_EQ(c["ID_CLIENTE"].AsInteger(), b);
    EXPECT_EQ(c["CIF_NIF"].AsString(), "12345678-Z");
    // On the lower one nothing is asked.
    c.Locate("ID_CLIENTE", Value(a));
    // Both clients now hold the same number, yet the count of messages stays at one: the search
    // looks only for a party with a lower key.
    card.IdentidadExit("12345678-Z");
    EXPECT_EQ(m.vistos.size(), 1u);
}

TEST_F(Terceros, AnAccountChangeRemovesTheOldChartRowUnlessLedgerLinesUseIt) {
    // Client: the old row goes in the same transaction.
    nuevo(Clientes());
    data::ClientDataSet& c = md->ClienteCDS;
    const std::string antigua = c["CUENTA_CONTABLE"].AsString();
    const int id = c["ID_CLIENTE"].AsInteger();
    // One prepared answer, used up by the first call. The second call below finds none and goes
    // ahead.
    m.respuestas = {mrNo};
    EXPECT_FALSE(CambiaCuentaTercero(nullptr, Clientes(), "4300099001"));
    EXPECT_EQ(c["CUENTA_CONTABLE"].AsString(), antigua);
    // Only the beginning of the question is compared; a longer explanation follows it.
    EXPECT_TRUE(m.vistos.back().texto.startsWith(
        u("¿Está usted seguro/a de cambiar la Cuenta Contable al Cliente Nº ") +
        QString::number(id) + "?\rDebe saber"));
    // The change is stored at once: the client, the new chart row and the removal of the old one
    // are all in the database without applying anything.
    EXPECT_TRUE(CambiaCuentaTercero(nullptr, Clientes(), "4300099001"));
    EXPECT_EQ(sql("SELECT CUENTA_CONTABLE FROM CLIENTE WHERE ID_EMPRESA = 1 AND ID_CLIENTE = " +
                  std::to_string(id)),
              "4300099001");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM PGC WHERE ID_EMPRESA = 1 AND CUENTA_CONTABLE = '" +
                  antigua + "'"),
              "0");
    // The client's copy of the chart must follow as well, or pickers would go on offering the old
    // account.
    EXPECT_TRUE(enPGC("4300099001"));
    EXPECT_FALSE(enPGC(antigua));

    // Debtor whose account has ledger lines: the row stays.
    nuevo(Deudores());
    data::ClientDataSet& d = md->DeudorCDS;
    const std::string usada = d["CUENTA_CONTABLE"].AsString();
    // The entry is written straight into the database, so the use of the account can only be found
    // there and not in any client dataset.
    asiento(1, 0, 900, 0, {{usada, 10, 0}, {"5700000000", 0, 10}});
    // The lines do not prevent the change. The debtor moves to the new account and just the old
    // chart row is kept, as the entry still names it.
    EXPECT_TRUE(CambiaCuentaTercero(nullptr, Deudores(), "4400099002"));
    EXPECT_EQ(
        sql("SELECT COUNT(*) FROM PGC WHERE ID_EMPRESA = 1 AND CUENTA_CONTABLE = '" + usada + "'"),
        "1");
    EXPECT_TRUE(enPGC(usada));

    // Supplier to a contractor account: withholding account; a 4100 account stays.
    nuevo(Proveedores());
    data::ClientDataSet& p = md->ProveedorCDS;
    const std::string de4000 = p["CUENTA_CONTABLE"].AsString();
    EXPECT_TRUE(CambiaCuentaTercero(nullptr, Proveedores(), "4044000077"));
    // Moving to a 4044 account also sets the withholding account and makes sure it is in the
    // chart.
    EXPECT_EQ(p["CTA_RETENCION"].AsString(), "4048000000");
    EXPECT_FALSE(enPGC(de4000));
    EXPECT_TRUE(enPGC("4048000000"));
    EXPECT_TRUE(CambiaCuentaTercero(nullptr, Proveedores(), "4100000077"));
    // The supplier leaves 4100000077, which has no ledger lines in this test. The row is kept all
    // the same, unlike the 4000 account left before.
    EXPECT_TRUE(CambiaCuentaTercero(nullptr, Proveedores(), "4000000078"));
    EXPECT_TRUE(enPGC("4100000077"));
}

TEST_F(Terceros, DeletingAPartyOthersReferToIsRefusedAndChangesNothing) {
    TFichaListaCliente lista;
    lista.FormShow();
    // Two clients, each held by a single reason: the first by a portfolio effect, the second by
    // ledger lines. Neither refusal can then hide the other. The account read next is the second
    // one's, since the cursor is on it.
    const int conEfecto = nuevo(Clientes());
    const int conApuntes = nuevo(Clientes());
    const std::string cuenta = md->ClienteCDS["CUENTA_CONTABLE"].AsString();
    ejecuta({"INSERT INTO CARTERA_CLIENTE (ID_EMPRESA, ID_CLIENTE, IMPORTE) VALUES (1, " +
             std::to_string(conEfecto) + ", 100)"});
    asiento(1, 0, 901, 0, {{cuenta, 10, 0}, {"5700000000", 0, 10}});
    struct Caso {
        int id;
        QString mensaje;
    };
    for (const Caso& k : {Caso{conEfecto, u("No se puede eliminar el cliente nº %1: tiene efectos "
                                            "en cartera.")
                                              .arg(conEfecto)},
                          Caso{conApuntes, u("No se puede eliminar el cliente nº %1: tiene apuntes "
                                             "contables en su cuenta %2.")
                                               .arg(conApuntes)
                                               .arg(QString::fromStdString(cuenta))}}) {
        md->ClienteCDS.Locate("ID_CLIENTE", Value(k.id));
        // Emptied for each case, so that the refusal is the second of exactly two messages.
        m.vistos.clear();
        lista.EliminarClienteBtnClick();
        ASSERT_EQ(m.vistos.size(), 2u);
        EXPECT_EQ(m.vistos[1].texto, k.mensaje);
        EXPECT_EQ(sql("SELECT COUNT(*) FROM CLIENTE WHERE ID_CLIENTE = " + std::to_string(k.id)),
                  "1");
        // A refused deletion must also leave the client side as it was: the record still there,
        // and nothing pending in either dataset.
        EXPECT_TRUE(md->ClienteCDS.Locate("ID_CLIENTE", Value(k.id)));
        EXPECT_EQ(md->ClienteCDS.ChangeCount(), 0);
        EXPECT_EQ(md->PGCCDS.ChangeCount(), 0);
    }
    // The database refuses the same on its own.
    EXPECT_THROW(ejecuta({"DELETE FROM CLIENTE WHERE ID_EMPRESA = 1 AND ID_CLIENTE = " +
                          std::to_string(conEfecto)}),
                 std::exception);

    // Pending changes first.
    md->ClienteCDS.Edit();
    md->ClienteCDS["NOMBRE"].SetAsString("x");
    md->ClienteCDS.Post();
    m.vistos.clear();
    // With a change pending there is a single message, the error, so the deletion stops before any
    // other step.
    lista.EliminarClienteBtnClick();
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto, "Antes deberá Aplicar Cambios o Deshacer");
    EXPECT_EQ(m.vistos[0].icono, IDI_ERROR);
    // Clears the pending change, which would otherwise block the deletions that follow.
    lista.DeshacerBtnClick();

    // An account missing from the chart: told, nothing deleted.
    const int sinCuenta = nuevo(Clientes());
    const std::string suya = md->ClienteCDS["CUENTA_CONTABLE"].AsString();
    ejecuta({"DELETE FROM PGC WHERE ID_EMPRESA = 1 AND CUENTA_CONTABLE = '" + suya + "'"});
    // The row was deleted behind the client's back. Without this the dataset would still hold it
    // and the case would not arise.
    md->PGCCDS.Refresh();
    md->ClienteCDS.Locate("ID_CLIENTE", Value(sinCuenta));
    m.vistos.clear();
    lista.EliminarClienteBtnClick();
    ASSERT_EQ(m.vistos.size(), 2u);
    EXPECT_TRUE(m.vistos[1].texto.contains("no está en el Plan General Contable"));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM CLIENTE WHERE ID_CLIENTE = " + std::to_string(sinCuenta)),
              "1");

    // A free client goes with its chart row.
    const int libre = nuevo(Clientes());
    // Kept before the deletion, as the record it is read from will be gone.
    const std::string libreCta = md->ClienteCDS["CUENTA_CONTABLE"].AsString();
    // No Locate is needed: the new client is the current one. Nothing refers to it, so both its
    // row and its chart row go.
    lista.EliminarClienteBtnClick();
    EXPECT_EQ(sql("SELECT COUNT(*) FROM CLIENTE WHERE ID_CLIENTE = " + std::to_string(libre)), "0");
    EXPECT_FALSE(enPGC(libreCta));
    lista.SalirBtnClick();
}

TEST_F(Terceros, ADebtorMadeFromAClientIsForgottenByItWhenDeleted) {
    TFichaListaCliente lista;
    lista.FormShow();
    const int cliente = nuevo(Clientes());
    data::ClientDataSet& c = md->ClienteCDS;
    c.Edit();
    c["NOMBRE"].SetAsString("Luis");
    c["CIF_NIF"].SetAsString("00000001-R");
    c.Post();
    // Makes a debtor from the current client, leaves the debtor dataset on it and writes its key
    // in the client's DEUDORNO. That link is stored when the list applies its changes.
    lista.DeudoresBtnClick();
    data::ClientDataSet& d = md->DeudorCDS;
    const int deudor = d["ID_DEUDOR"].AsInteger();
    EXPECT_EQ(d["NOMBRE"].AsString(), "Luis");
    EXPECT_EQ(c["DEUDORNO"].AsInteger(), deudor);
    lista.AplicarBtnClick();
    EXPECT_EQ(sql("SELECT DEUDORNO FROM CLIENTE WHERE ID_EMPRESA = 1 AND ID_CLIENTE = " +
                  std::to_string(cliente)),
              std::to_string(deudor));
    // A second press names the debtor and makes nothing.
    m.vistos.clear();
    lista.DeudoresBtnClick();
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto, u("El Cliente YA tiene asociado el Deudor nº %1").arg(deudor));
    // Closes the client dataset, so the deletion below has to clear the link while no client is
    // loaded.
    lista.SalirBtnClick();

    TFichaListaDeudor deudores;
    deudores.FormShow();
    d.Locate("ID_DEUDOR", Value(deudor));
    // The debtor goes and the client forgets its number in the database, leaving nothing to apply.
    deudores.EliminarDeudorBtnClick();
    EXPECT_EQ(sql("SELECT COUNT(*) FROM DEUDOR WHERE ID_EMPRESA = 1 AND ID_DEUDOR = " +
                  std::to_string(deudor)),
              "0");
    EXPECT_EQ(sql("SELECT DEUDORNO FROM CLIENTE WHERE ID_EMPRESA = 1 AND ID_CLIENTE = " +
                  std::to_string(cliente)),
              "<null>");
    EXPECT_EQ(md->ClienteCDS.ChangeCount(), 0);
    deudores.SalirBtnClick();
    // The deletion must not leave the client dataset open if it was closed before.
    EXPECT_FALSE(md->ClienteCDS.Active());
}

TEST_F(Terceros, TheBankAccountCheckOfTheCards) {
    // Parts of one account number and the message expected on closing the card.
    struct Caso {
        const char *e, *o, *dc, *n;
        const char* mensaje; // empty: accepted
    };
    // All zeros and all blanks count as no account, and ** as a check still unknown. For 2100 0418
    // the weighted sum is 95, which leaves 7 when divided by 11, and 11 - 7 = 4. For 0200051332 it
    // is 105, which leaves 6, and 11 - 6 = 5. So 45 is right and 44 is refused. The nine-digit
    // number is refused for its length, with its own message.
    const Caso casos[] = {
        {"0000", "0000", "00", "0000000000", ""},
        {"", "", "", "", ""},
        {"2100", "0418", "**", "0200051332", ""},
        {"2100", "0418", "45", "0200051332", ""},
        {"2100", "0418", "45", "020005133",
         "No se han especificado todos los dígitos de la cuenta."},
        {"2100", "0418", "44", "0200051332",
         "El número de Cuenta Corriente es incorrecto. Provisionalmente establezca DC a **"},
    };
    nuevo(Clientes());
    data::ClientDataSet& c = md->ClienteCDS;
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.n);
        c.Edit();
        c["CC_ENTIDAD"].SetAsString(k.e);
        c["CC_OFICINA"].SetAsString(k.o);
        c["CC_DC"].SetAsString(k.dc);
        c["CC_NUMCTA"].SetAsString(k.n);
        c.Post();
        // A new card for each case, made after the record is posted, so nothing from the case
        // before is carried over.
        TFichaCliente card;
        m.vistos.clear();
        // Asks the card directly whether it may close, without showing it. False keeps it open.
        const bool acepta = card.FormCloseQuery();
        EXPECT_EQ(acepta, std::string(k.mensaje).empty());
        if (!acepta) {
            ASSERT_EQ(m.vistos.size(), 1u);
            EXPECT_EQ(m.vistos[0].texto, u(k.mensaje));
            EXPECT_EQ(m.vistos[0].icono, IDI_INFORMATION);
            // The card also turns to its second page, the one Screens saves as
            // FichaCliente_Economicos.
            EXPECT_EQ(card.PaginaCliente->currentIndex(), 1);
        }
    }
    // The debtor's own words.
    nuevo(Deudores());
    data::ClientDataSet& d = md->DeudorCDS;
    // The same wrong check digits as in the client's last case, but with another text and a
    // warning icon, so the two cards cannot share one message.
    d.Edit();
    d["CC_ENTIDAD"].SetAsString("2100");
    d["CC_OFICINA"].SetAsString("0418");
    d["CC_DC"].SetAsString("44");
    d["CC_NUMCTA"].SetAsString("0200051332");
    d.Post();
    TFichaDeudor card;
    m.vistos.clear();
    EXPECT_FALSE(card.FormCloseQuery());
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto, u("El número de cuenta es incorrecto."));
    EXPECT_EQ(m.vistos[0].icono, IDI_WARNING);
}

TEST_F(Terceros, MailAndWebOpenOnlyAsMailAndHttp) {
    EXPECT_TRUE(AbreCorreo("ana perez@example.com"));
    EXPECT_TRUE(AbreWeb("www.example.com"));
    EXPECT_TRUE(AbreWeb("https://example.com/a"));
    EXPECT_FALSE(AbreWeb("file:///etc/passwd"));
    EXPECT_FALSE(AbreWeb("javascript:alert(1)"));
    ASSERT_EQ(abiertas.size(), 3);
    EXPECT_EQ(abiertas[0], "mailto:ana%20perez@example.com");
    EXPECT_EQ(abiertas[1], "http://www.example.com");
}

TEST_F(Terceros, SupplierBalancesPerTaxNumberAndCompany) {
    const int y = ejercicio();
    // Two more companies (the database gives each its basics) and a second channel.
    ejecuta({"INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE, TIPO_EMPRESA, TIPO_PGC) VALUES (-3, 'Beta', "
             "'A', 'I')",
             "INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE, TIPO_EMPRESA, TIPO_PGC) VALUES (-3, "
             "'Gamma', 'A', 'I')",
             "INSERT INTO CANAL (ID_EMPRESA, ID_CANAL) VALUES (1, 1)"});
    // Both companies were inserted with the key -3 and get their real keys from the database, so
    // these are read back by name.
    const int beta = std::stoi(sql("SELECT ID_EMPRESA FROM EMPRESA WHERE NOMBRE = 'Beta'"));
    const int gamma = std::stoi(sql("SELECT ID_EMPRESA FROM EMPRESA WHERE NOMBRE = 'Gamma'"));
    // The year may already be among the basics the database creates, hence UPDATE OR INSERT; a
    // plain INSERT could then fail on a duplicate key.
    for (int e : {beta, gamma})
        ejecuta({"UPDATE OR INSERT INTO EJERCICIO (ID_EMPRESA, ID_EJERCICIO, ID_MONEDA) VALUES (" +
                     std::to_string(e) + ", " + std::to_string(y) +
                     ", 1) MATCHING (ID_EMPRESA, ID_EJERCICIO)",
                 "INSERT INTO CANAL (ID_EMPRESA, ID_CANAL) VALUES (" + std::to_string(e) + ", 1)"});
    // The key is added to nine fixed digits, so it must have one digit for the account to have
    // ten: supplier 1 gets 4000000001, the p1 used below.
    auto proveedor = [&](int e, int id, const char* cif, const char* nombre) {
        ejecuta({"INSERT INTO PROVEEDOR (ID_EMPRESA, ID_PROVEEDOR, CIF, NOMBRE, CUENTA_CONTABLE) "
                 "VALUES (" +
                 std::to_string(e) + ", " + std::to_string(id) + ", '" + cif + "', '" + nombre +
                 "', '400000000" + std::to_string(id) + "')"});
    };
    proveedor(1, 1, "A11111111", "Obras SA");
    proveedor(1, 2, "B22222222", "Hierros SL");
    proveedor(beta, 1, "A11111111", "Obras SA");
    proveedor(gamma, 3, "C33333333", "Cementos SA");
    const std::string p1 = "4000000001", p2 = "4000000002", p3 = "4000000003";
    // A balance is debit less credit. For p1 in company 1 this entry and the next give 30 - 100 =
    // -70, and for p2 the next one gives 0 - 50 = -50.
    asiento(1, 0, 1, 0, {{p1, 0, 100}, {"6000000000", 100, 0}});
    asiento(1, 1, 1, 0, {{p1, 30, 0}, {p2, 0, 50}, {"5720000000", 20, 0}});
    // Counted in, this entry would bring both balances to zero, so the -70 and -50 expected later
    // also prove that it is left out.
    asiento(1, 0, 2, 2, {{p1, 70, 0}, {p2, 50, 0}, {"1290000000", 0, 120}}); // closing: out
    asiento(beta, 0, 1, 0, {{p1, 0, 200}, {"6000000000", 200, 0}});
    asiento(gamma, 1, 1, 0, {{p3, 5, 0}, {"5720000000", 0, 5}});
    asiento(gamma, 2, 1, 0, {{p3, 0, 999}, {"5720000000", 999, 0}}); // channel not marked

    md->ProveedorCDS.Open();
    // The dialog takes its single supplier from the current record, so the cursor must be on Obras
    // SA before it is opened.
    md->ProveedorCDS.Locate("ID_PROVEEDOR", Value(1));
    md->EmpresasCDS.Close(); // the dialog lists the companies as they are now
    std::vector<std::tuple<std::string, int, double>> filas;
    // The rows are read while the report is being shown, when the dataset holds its data, and are
    // kept in filas for comparison after the dialog is done.
    MuestraInformeTerceros = [&](report::Report& r) {
        data::ClientDataSet& s = md->SaldoProveedoresCDS;
        for (s.First(); !s.Eof(); s.Next())
            filas.emplace_back(s["CIF"].AsString(), s["ID_EMPRESA"].AsInteger(),
                               s["SALDO"].AsFloat());
        informes.push_back(r.Generate());
        captura_ = r.PageImage(0, 60);
    };
    // Runs the dialog once with the given companies marked, for all suppliers or just the current
    // one, and returns its result. The rows end in filas.
    auto corre = [&](bool todos, std::vector<int> empresas) {
        TFichaFiltroSaldoProveedor f;
        f.FormShow();
        EXPECT_EQ(f.EjercicioEdit->text(), QString::number(y));
        EXPECT_EQ(f.RBProveedor->text(), "Obras SA");
        f.SeleccionarTodoBtnClick();
        for (int i = 0; i < f.EmpresasCheck->count(); ++i) {
            // The key is stored with the item, so companies are found by it and not by their place
            // in the list.
            const int id = f.EmpresasCheck->item(i)->data(Qt::UserRole).toInt();
            f.EmpresasCheck->item(i)->setCheckState(
                std::count(empresas.begin(), empresas.end(), id) ? Qt::Checked : Qt::Unchecked);
        }
        // Channels 0 and 1 only.
        for (int i = 0; i < f.ListaCanalCheck->count(); ++i)
            f.ListaCanalCheck->item(i)->setCheckState(
                f.ListaCanalCheck->item(i)->data(Qt::UserRole).toInt() <= 1 ? Qt::Checked
                                                                            : Qt::Unchecked);
        (todos ? f.RBTodos : f.RBProveedor)->setChecked(true);
        // The report hook only adds rows, so those of an earlier run are removed first.
        filas.clear();
        f.AceptarBtnClick();
        return f.result();
    };
    // Channel 2 is only in Gamma's list: company 1 has channels 0 and 1.
    ejecuta({"INSERT INTO CANAL (ID_EMPRESA, ID_CANAL) VALUES (1, 2)"});
    EXPECT_EQ(corre(true, {1, beta, gamma}), mrOk);
    using F = std::tuple<std::string, int, double>;
    // A user session reads its own company's suppliers alone, whatever else is marked.
    EXPECT_EQ(filas, (std::vector<F>{{"A11111111", 1, -70.0}, {"B22222222", 1, -50.0}}));
    EXPECT_EQ(informes.back(), 1);
    captura_.save(QString(VALMO_SCREENS_DIR) + "/InformeSaldoProveedores.png");
    // The run also leaves its query as a file in the temporary folder.
    EXPECT_TRUE(QFile::exists(md->CarpetaTemporal + "cSaldoProveedores.sql"));

    // One supplier: the same tax number in every marked company.
    corre(false, {1, beta, gamma});
    // B22222222 drops out, and Beta's Obras SA, with -200 in its own ledger, does not appear
    // although its company is marked.
    EXPECT_EQ(filas, (std::vector<F>{{"A11111111", 1, -70.0}}));

    // No company marked: told, the dialog stays, nothing is sent.
    m.vistos.clear();
    // Compared by count, since the earlier runs have already added their reports.
    const size_t antes = informes.size();
    TFichaFiltroSaldoProveedor f;
    f.FormShow();
    f.SpeedButton3Click();
    f.AceptarBtnClick();
    EXPECT_EQ(informes.size(), antes);
    ASSERT_EQ(m.vistos.size(), 1u);
    EXPECT_EQ(m.vistos[0].texto, u("Deberá marcar al menos una empresa."));

    // The year buttons stop at 1.
    f.EjercicioEdit->setText("2");
    // From 2 the first click gives 1 and the second changes nothing. One click forward then gives
    // 2, so the second click back was not stored as 0.
    f.IdFincaIAnteriorClick();
    f.IdFincaIAnteriorClick();
    EXPECT_EQ(f.EjercicioEdit->text(), "1");
    f.IdFincaISiguienteClick();
    EXPECT_EQ(f.EjercicioEdit->text(), "2");
}

TEST_F(Terceros, Screens) {
    // Gives each list at least one named party, so that the pictures and reports are not empty.
    for (const TipoTercero& t : {Clientes(), Deudores(), Proveedores(), Acreedores()}) {
        t.ds->Open();
        nuevo(t);
        t.ds->Edit();
        (*t.ds)["NOMBRE"].SetAsString(std::string(t.nombre) + " de muestra");
        t.ds->Post();
    }
    QImage pagina;
    // Keeps the first page of the last report, which the lambda below saves under the name of each
    // list.
    MuestraInformeTerceros = [&](report::Report& r) {
        r.Generate();
        pagina = r.PageImage(0, 60);
    };
    // Shows a list, takes its picture, then makes its report and saves that page. It works on the
    // base class, so the four kinds go through the same steps.
    auto lista = [&](TFichaListaTerceros& l, const char* nombre, const char* informe) {
        l.FormShow();
        l.show();
        // Lets Qt lay out and paint the window before the picture is taken. The same is done for
        // each card and page below.
        QApplication::processEvents();
        captura(&l, nombre);
        l.InformeBtnClick();
        EXPECT_FALSE(pagina.isNull());
        pagina.save(QString(VALMO_SCREENS_DIR) + "/" + informe + ".png");
        l.hide();
    };
    {
        TFichaListaCliente l;
        lista(l, "FichaListaCliente", "InformeListaClientes");
        TFichaCliente card;
        // The card starts as a person, so that the first three pages are taken in that state.
        md->ClienteCDS.Edit();
        md->ClienteCDS["PERSONA_EMPRESA"].SetAsString("P");
        md->ClienteCDS.Post();
        card.show();
        QApplication::processEvents();
        const char* paginas[] = {"FichaCliente_General", "FichaCliente_Economicos",
                                 "FichaCliente_Persona", "FichaCliente_Empresa",
                                 "FichaCliente_Otros"};
        for (int i = 0; i < 5; ++i) {
            // The page at index 3 belongs to companies. The record is changed in the dataset, and
            // the card is told to choose its pages again before that index is selected.
            if (i == 3) {
                md->ClienteCDS.Edit();
                md->ClienteCDS["PERSONA_EMPRESA"].SetAsString("E");
                md->ClienteCDS.Post();
                card.MuestraPaginasPersonaEmpresa();
            }
            card.PaginaCliente->setCurrentIndex(i);
            QApplication::processEvents();
            captura(&card, paginas[i]);
        }
        card.hide();
        l.SalirBtnClick();
    }
    {
        TFichaListaDeudor l;
        lista(l, "FichaListaDeudor", "InformeListadoDeudores");
        TFichaDeudor card;
        card.show();
        QApplication::processEvents();
        captura(&card, "FichaDeudor");
        card.hide();
    }
    {
        TFichaListaProveedor l;
        lista(l, "FichaListaProveedor", "InformeListadoProveedores");
        TFichaProveedor card;
        card.show();
        QApplication::processEvents();
        captura(&card, "FichaProveedor");
        card.hide();
        // Opened while the supplier list still exists and its dataset is open, as the dialog works
        // from the current supplier.
        TFichaFiltroSaldoProveedor f;
        f.show();
        QApplication::processEvents();
        captura(&f, "FichaFiltroSaldoProveedor");
        f.hide();
    }
    {
        TFichaListaAcreedor l;
        lista(l, "FichaListaAcreedor", "InformeListadoAcreedores");
        TFichaAcreedor card;
        card.show();
        QApplication::processEvents();
        EXPECT_TRUE(card.IdAcreedorEdit->isReadOnly());
        // A new creditor has a null CRITERIO_CAJA, and the box must show that as not checked.
        EXPECT_FALSE(card.CriterioCajaCheck->isChecked());
        captura(&card, "FichaAcreedor");
        card.hide();
    }
}

} // namespace
