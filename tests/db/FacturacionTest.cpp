// Invoices in the database: numbers and VAT-register numbers under the series lock, the
// entry header of a new invoice, bills made from instalments, an invoice deleted whole,
// and the VAT books and model 347 rows.

#include "server/fb/Database.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace valmo;
using namespace valmo::db;

namespace {

// The fixture's helpers build their keys from these two constants, while several statements and
// the calls to the book procedures spell them out as 1 and 2025. Changing a constant alone would
// separate the rows written from the rows queried.
constexpr int kEmpresa = 1;
constexpr int kAno = 2025;

// Turns a refusal into text: the message of the Error that f throws, or an empty string when f
// finishes. A test can thus search the result for a phrase to prove a refusal, or compare it with
// "" to prove that the statement went through. Exceptions of other types pass on to the caller.
std::string textoError(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

class FacturaTest : public ::testing::Test {
protected:
    // Declared before the transaction on purpose: members are destroyed in reverse order, so the
    // transaction goes before the database it runs on. GoogleTest makes a new fixture object for
    // each test, so no test sees another's rows.
    test::TestDatabase tdb;
    Transaction tr{tdb.db()};

    // Gives company 1 an open year, channel 1 and the parties that the tests name by number. The
    // company itself is not inserted, so the test database has to bring it. Supplier 2 differs
    // from supplier 1 in being marked COMUNITARIO, which the model 347 test relies on. Nothing is
    // committed here; the rows live in tr.
    void SetUp() override {
        execute(tr,
                "INSERT INTO EJERCICIO (ID_EMPRESA, ID_EJERCICIO, ID_MONEDA, FECHA_APERTURA, "
                "FECHA_CIERRE, CERRADO) VALUES (?, ?, 1, ?, ?, 'N')",
                {kEmpresa, kAno, DateTime{kAno, 1, 1}, DateTime{kAno, 12, 31}});
        execute(tr, "INSERT INTO CANAL (ID_EMPRESA, ID_CANAL, DESCRIPCION) VALUES (1, 1, 'B')");
        execute(tr, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CIF_NIF, COD_POSTAL, "
                    "CUENTA_CONTABLE, IVA, REG_EQUIVALENCIA) VALUES (1, 1, 'DUNDER', "
                    "'00000000T', '25001', '4300000001', 'S', 'N')");
        execute(tr, "INSERT INTO PROVEEDOR (ID_EMPRESA, ID_PROVEEDOR, NOMBRE, CIF, COD_POSTAL, "
                    "CUENTA_CONTABLE) VALUES (1, 1, 'SUPPLIER', 'B11111111', '28001', "
                    "'4000000001')");
        execute(tr, "INSERT INTO PROVEEDOR (ID_EMPRESA, ID_PROVEEDOR, NOMBRE, CIF, COD_POSTAL, "
                    "CUENTA_CONTABLE, COMUNITARIO, ID_PAIS) VALUES (1, 2, 'EU SUPPLIER', "
                    "'DE123456789', '10115', '4000000002', 'S', 60)");
    }

    // Reads through the fixture's own transaction, so it sees rows that the test has written but
    // not committed.
    Value one(const std::string& sql, const std::vector<Value>& p = {}) {
        return queryValue(tr, sql, p);
    }
    // A new client invoice numbered by the database; returns its number.
    int factura(const char* tabla, const char* sujeto, int canal, DateTime fecha, int idSujeto = 1,
                Transaction* t = nullptr) {
        Transaction& x = t ? *t : tr;
        // The -3 stands in for the invoice number and the database puts the real one in its place:
        // the first call on a channel yields 1, the next 2. Table and party column are joined into
        // the text because SQL parameters can carry values but not names.
        execute(x,
                std::string("INSERT INTO ") + tabla + " (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, " +
                    "ID_FACTURA, FECHA, " + sujeto + ", ID_TIPOPAGO, ID_IRPF) VALUES " +
                    "(?, ?, ?, -3, ?, ?, 2, 1)",
                {kEmpresa, kAno, canal, fecha, idSujeto});
        // The number given is read back as the highest of its table, year and channel. That holds
        // because numbers rise by one and no other connection writes to this series between the
        // insert and the query.
        return int(queryValue(x,
                              std::string("SELECT MAX(ID_FACTURA) FROM ") + tabla +
                                  " WHERE ID_EMPRESA = ? AND ID_EJERCICIO = ? AND ID_CANAL = ?",
                              {kEmpresa, kAno, canal})
                       .asInt());
    }
    // Inserts one instalment; the bill tests depend on this insert making the bill. The due date
    // is fixed at 31 March, and the refusal message expected further down quotes it, so the two
    // must change together. forma is the payment type's key, not an amount or a count.
    void plazo(const char* tabla, int canal, int fra, int apunte, int forma, double importe) {
        execute(tr,
                std::string("INSERT INTO ") + tabla +
                    " (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, APUNTENO, FECHA, "
                    "ID_TIPOPAGO, IMPORTE, FECHA_VENCIMIENTO, CUENTA_CONTABLE, CONCEPTO) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, '4300000001', 'Efecto')",
                {kEmpresa, kAno, canal, fra, apunte, DateTime{kAno, 3, 1}, forma, importe,
                 DateTime{kAno, 3, 31}});
    }
};

TEST_F(FacturaTest, NuevaFacturaTomaNumeroRegistroYAsiento) {
    EXPECT_EQ(factura("FACTURA_CLIENTE", "ID_CLIENTE", 1, DateTime{kAno, 2, 3}), 1);
    EXPECT_EQ(factura("FACTURA_CLIENTE", "ID_CLIENTE", 1, DateTime{kAno, 2, 4}), 2);
    EXPECT_EQ(factura("FACTURA_CLIENTE", "ID_CLIENTE", 0, DateTime{kAno, 2, 5}), 1);
    // Registers run per book: issued invoices share one, received ones have their own.
    EXPECT_EQ(factura("FACTURA_DEUDOR", "ID_DEUDOR", 1, DateTime{kAno, 2, 6}), 1);
    EXPECT_EQ(factura("FACTURA_PROVEEDOR", "ID_PROVEEDOR", 1, DateTime{kAno, 2, 7}), 1);

    // Register numbers follow the order of the inserts above: channel 1 took 00001 and 00002, so
    // the channel 0 invoice, though number 1 in its own channel, holds 00003 and the debtor's
    // holds 00004. The supplier invoice came last but opens the other book at 00001.
    EXPECT_EQ(one("SELECT REGISTROIVANO FROM FACTURA_CLIENTE WHERE ID_CANAL = 0").asString(),
              "00003");
    EXPECT_EQ(one("SELECT REGISTROIVANO FROM FACTURA_DEUDOR").asString(), "00004");
    EXPECT_EQ(one("SELECT REGISTROIVANO FROM FACTURA_PROVEEDOR").asString(), "00001");

    // Each invoice has an entry header of its own, module F, of its channel and date.
    auto r = queryRow(tr, "SELECT A.MODULO, A.FECHA, A.ID_CANAL FROM FACTURA_CLIENTE F JOIN "
                          "ASIENTO_CONTABLE A ON A.ID_EMPRESA = F.ID_EMPRESA AND "
                          "A.ID_EJERCICIO = F.ID_EJERCICIO AND A.ID_CANAL = F.ID_CANAL AND "
                          "A.ASIENTONO = F.ASIENTONO WHERE F.ID_CANAL = 1 AND F.ID_FACTURA = 2");
    // The size is asserted, not just expected, because the lines below index the row and queryRow
    // gives an empty one when nothing matches.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].asString(), "F");
    // Day 4 belongs to the second invoice; the first is dated the 3rd. The check would fail if
    // both invoices pointed to the first one's entry.
    EXPECT_EQ(r[1].asDateTime().day, 4);
    EXPECT_EQ(r[2].asInt(), 1);
    EXPECT_EQ(
        one("SELECT COUNT(DISTINCT ASIENTONO) FROM FACTURA_CLIENTE WHERE ID_CANAL = 1").asInt(), 2);
    // The key of an invoice does not change.
    EXPECT_NE(textoError([&] {
                  // If this update were accepted, textoError would return "" and the search would
                  // find nothing, so the expectation fails both on a missing refusal and on a
                  // refusal with other words. The same pattern serves the later checks.
                  execute(tr, "UPDATE FACTURA_CLIENTE SET ID_FACTURA = 9 WHERE ID_FACTURA = 1 "
                              "AND ID_CANAL = 1");
              }).find("No se puede cambiar"),
              std::string::npos);
}

TEST_F(FacturaTest, PlazosHacenSustituyenYQuitanSusEfectos) {
    const int f = factura("FACTURA_CLIENTE", "ID_CLIENTE", 1, DateTime{kAno, 3, 1});
    // Makes payment type 5 a direct one with a bank account before any instalment uses it. The two
    // instalments below then differ: type 4 gives a bill in state Emitido, type 5 one in state
    // ¿Cobrado? that carries the account set here.
    execute(tr, "UPDATE TIPO_PAGO SET PAGO_DIRECTO = 'S', CUENTA_BANCO = '5720000001' WHERE "
                "ID_TIPOPAGO = 5");
    plazo("FORMAS_PAGOCLI", 1, f, 1, 4, 60);
    plazo("FORMAS_PAGOCLI", 1, f, 2, 5, 40);
    // Queries again on each call, so it shows the bill as it stands at that moment, and returns an
    // empty row once the bill is gone. Callers index by the order of the SELECT: 0 state, 1
    // amount, 2 bank account, 3 client, 4 issuing entry, 5 ACTIVO.
    auto efecto = [&](int apunte) {
        return queryRow(tr,
                        "SELECT ESTADO, IMPORTE, CTA_BANCO, ID_CLIENTE, ASIENTO_EMITIDO, ACTIVO "
                        "FROM CARTERA_CLIENTE WHERE ID_FACTURA = ? AND ID_CANAL = 1 AND "
                        "APUNTENO = ?",
                        {f, apunte});
    };
    auto a = efecto(1);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a[0].asString(), "Emitido");
    EXPECT_DOUBLE_EQ(a[1].asDouble(), 60);
    EXPECT_EQ(a[3].asInt(), 1);
    EXPECT_EQ(a[5].asString(), "N");
    // The bill must point to the same accounting entry as the invoice it came from, not to an
    // entry of its own.
    EXPECT_EQ(
        a[4].asInt(),
        one("SELECT ASIENTONO FROM FACTURA_CLIENTE WHERE ID_CANAL = 1 AND ID_FACTURA = ?", {f})
            .asInt());
    auto b = efecto(2);
    EXPECT_EQ(b[0].asString(), "¿Cobrado?");
    EXPECT_EQ(b[2].asString(), "5720000001");

    // A change replaces the bill; a removal removes it.
    execute(tr, "UPDATE FORMAS_PAGOCLI SET IMPORTE = 65 WHERE ID_FACTURA = ? AND APUNTENO = 1",
            {f});
    EXPECT_DOUBLE_EQ(efecto(1)[1].asDouble(), 65);
    execute(tr, "DELETE FROM FORMAS_PAGOCLI WHERE ID_FACTURA = ? AND APUNTENO = 2", {f});
    EXPECT_TRUE(efecto(2).empty());

    // A collected bill is never replaced: the change is refused, naming it.
    execute(tr, "UPDATE CARTERA_CLIENTE SET ESTADO = 'Cobrado' WHERE ID_FACTURA = ?", {f});
    // The three statements share one parameter, the invoice number, so one loop can run them. At
    // this point f is the only invoice, hence the last of its channel and book: the collected bill
    // is the one reason left to refuse the third statement. The message quotes 65,00, the amount
    // after the earlier change, and not the original 60.
    for (const char* sql :
         {"UPDATE FORMAS_PAGOCLI SET IMPORTE = 70 WHERE ID_FACTURA = ? AND APUNTENO = 1",
          "DELETE FROM FORMAS_PAGOCLI WHERE ID_FACTURA = ? AND APUNTENO = 1",
          "DELETE FROM FACTURA_CLIENTE WHERE ID_CANAL = 1 AND ID_FACTURA = ?"}) {
        const std::string e = textoError([&] { execute(tr, sql, {f}); });
        EXPECT_NE(e.find("1/1 con vencimiento 31/3/2025 por 65,00 está Cobrado"), std::string::npos)
            << sql << ": " << e;
    }
    // The refused update to 70 left no trace, and the transaction still answers queries after
    // three failed statements.
    EXPECT_DOUBLE_EQ(efecto(1)[1].asDouble(), 65);

    // An invoice made for an existing bill makes no bill of its own.
    const int g = factura("FACTURA_CLIENTE", "ID_CLIENTE", 1, DateTime{kAno, 3, 2});
    // ACTIVO has to be N before the instalment is inserted, since that insert is what makes a
    // bill. The count that follows can filter by invoice number alone because g differs from f.
    execute(tr, "UPDATE FACTURA_CLIENTE SET ACTIVO = 'N' WHERE ID_CANAL = 1 AND ID_FACTURA = ?",
            {g});
    plazo("FORMAS_PAGOCLI", 1, g, 1, 4, 10);
    EXPECT_EQ(one("SELECT COUNT(*) FROM CARTERA_CLIENTE WHERE ID_FACTURA = ?", {g}).asInt(), 0);
}

TEST_F(FacturaTest, BorrarFacturaSeLlevaTodoYLibraSuNumero) {
    const int f1 = factura("FACTURA_CLIENTE", "ID_CLIENTE", 1, DateTime{kAno, 4, 1});
    const int f2 = factura("FACTURA_CLIENTE", "ID_CLIENTE", 1, DateTime{kAno, 4, 2});
    // Both invoices get the same dependants: a line of 100, a VAT row, an instalment of 121 (100
    // plus 21 % VAT) with the bill it makes, and a posting in the invoice's entry. Deleting one
    // can then be checked against the other, which must keep its rows.
    for (int f : {f1, f2}) {
        execute(tr,
                "INSERT INTO CONCEPTOS_FRACLI (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                "APUNTENO, CONCEPTO, BASE_IMPONIBLE, ID_IVA, CUENTA_CONTABLE) VALUES (1, ?, 1, "
                "?, 1, 'Venta', 100, 3, '7000000000')",
                {kAno, f});
        execute(tr,
                "INSERT INTO IVA_FRACLI (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                "ID_IVA, BASE_IMPONIBLE) VALUES (1, ?, 1, ?, 3, 100)",
                {kAno, f});
        plazo("FORMAS_PAGOCLI", 1, f, 1, 4, 121);
        // The entry number was assigned when the invoice was inserted, so it is read back here to
        // hang the posting on the right header.
        const int as = int(one("SELECT ASIENTONO FROM FACTURA_CLIENTE WHERE ID_CANAL = 1 AND "
                               "ID_FACTURA = ?",
                               {f})
                               .asInt());
        execute(tr,
                "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
                "APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER, MODULO) VALUES "
                "(1, ?, 1, ?, 1, '4300000001', 121, 0, 'F')",
                {kAno, as});
    }
    // Only the last issued invoice of its channel may go.
    EXPECT_NE(textoError([&] {
                  execute(tr, "DELETE FROM FACTURA_CLIENTE WHERE ID_CANAL = 1 AND ID_FACTURA = ?",
                          {f1});
              })
                  .find("Al no ser la última factura no se puede borrar. Posiciónese sobre la "
                        "última."),
              std::string::npos);

    // The second invoice is the last of both its channel and its book, and its bill has not been
    // collected, so nothing holds it back.
    execute(tr, "DELETE FROM FACTURA_CLIENTE WHERE ID_CANAL = 1 AND ID_FACTURA = ?", {f2});
    for (const char* t : {"CONCEPTOS_FRACLI", "IVA_FRACLI", "FORMAS_PAGOCLI", "CARTERA_CLIENTE"})
        EXPECT_EQ(
            one(std::string("SELECT COUNT(*) FROM ") + t + " WHERE ID_FACTURA = ?", {f2}).asInt(),
            0)
            << t;
    // One header and one posting with module F existed for each invoice. Exactly one of each must
    // remain, which shows that the deletion took its own entry and left the first invoice's.
    EXPECT_EQ(one("SELECT COUNT(*) FROM ASIENTO_CONTABLE WHERE MODULO = 'F'").asInt(), 1);
    EXPECT_EQ(one("SELECT COUNT(*) FROM APUNTE_CONTABLE WHERE MODULO = 'F'").asInt(), 1);
    // Its number and register number are free again.
    EXPECT_EQ(factura("FACTURA_CLIENTE", "ID_CLIENTE", 1, DateTime{kAno, 4, 3}), f2);
    EXPECT_EQ(
        one("SELECT REGISTROIVANO FROM FACTURA_CLIENTE WHERE ID_FACTURA = ?", {f2}).asString(),
        "00002");

    // A party with invoices stays.
    factura("FACTURA_PROVEEDOR", "ID_PROVEEDOR", 1, DateTime{kAno, 4, 4});
    EXPECT_NE(textoError([&] {
                  execute(tr, "DELETE FROM PROVEEDOR WHERE ID_EMPRESA = 1 AND ID_PROVEEDOR = 1");
              }).find("No se puede eliminar el proveedor nº 1: tiene facturas."),
              std::string::npos);
    EXPECT_NE(textoError([&] {
                  // Only the start of the message is compared, so the check holds whatever reason
                  // follows the client's number.
                  execute(tr, "DELETE FROM CLIENTE WHERE ID_EMPRESA = 1 AND ID_CLIENTE = 1");
              }).find("No se puede eliminar el cliente nº 1"),
              std::string::npos);
    // A company goes with all its invoices, whatever their order.
    execute(tr, "DELETE FROM EMPRESA WHERE ID_EMPRESA = 1");
    // Invoice 1 and the remade invoice 2 were still there. A cascade reaching invoice 1 first
    // would break the last-invoice rule if that rule also applied when the company goes. Invoice
    // 1's bill has to disappear as well.
    EXPECT_EQ(one("SELECT COUNT(*) FROM FACTURA_CLIENTE").asInt(), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM CARTERA_CLIENTE").asInt(), 0);
}

// Register numbers run per book without gaps: an invoice goes only while its register
// number is the book's last, whichever channel or party kind took the later one; the
// refusal names that number and its invoice.
TEST_F(FacturaTest, BorrarSoloElUltimoRegistroDeSuLibro) {
    // The arguments that factura needs and the deletion below repeats, so that one loop can handle
    // invoices of different tables and channels.
    struct Alta {
        const char* tabla;
        const char* sujeto;
        int canal;
    };
    // Returns the refusal's text, or "" when the invoice was deleted. It filters by the full key
    // because a book mixes channels, and the same invoice number occurs in more than one of them.
    auto borra = [&](const Alta& a, int f) {
        return textoError([&] {
            execute(tr,
                    std::string("DELETE FROM ") + a.tabla +
                        " WHERE ID_EMPRESA = 1 AND ID_EJERCICIO = ? AND ID_CANAL = ? AND "
                        "ID_FACTURA = ?",
                    {kAno, a.canal, f});
        });
    };
    // Each book: the earlier invoice is the last of its own channel (or a received one),
    // yet a later register number exists in another channel or party kind.
    const Alta emitidas[] = {{"FACTURA_CLIENTE", "ID_CLIENTE", 1},
                             {"FACTURA_CLIENTE", "ID_CLIENTE", 0},
                             {"FACTURA_DEUDOR", "ID_DEUDOR", 1}};
    const Alta recibidas[] = {{"FACTURA_PROVEEDOR", "ID_PROVEEDOR", 1},
                              {"FACTURA_ACREEDOR", "ID_ACREEDOR", 0}};
    // The arrays become vectors because the books differ in length, three invoices against two.
    // The issued book runs first and leaves one invoice behind; the received book still starts at
    // 00001 because it counts on its own.
    for (const auto& libro : {std::vector<Alta>(std::begin(emitidas), std::end(emitidas)),
                              std::vector<Alta>(std::begin(recibidas), std::end(recibidas))}) {
        // Runs parallel to libro: numeros[i] is the invoice number that libro[i] received.
        // Insertion order also fixes the register numbers, so entry i holds register i + 1.
        std::vector<int> numeros;
        for (const Alta& a : libro)
            numeros.push_back(factura(a.tabla, a.sujeto, a.canal, DateTime{kAno, 6, 1}));
        const std::size_t ultimo = libro.size() - 1;
        for (std::size_t i = 0; i < ultimo; ++i) {
            const std::string e = borra(libro[i], numeros[i]);
            // For the issued book and i = 0 the text expected is register 00001 refused, with
            // 00003 as the last, invoice 1/1 (channel, then number). For the received book it is
            // 00001 against 00002, invoice 0/1. The literal "0000" prefix limits a book in this
            // test to nine invoices.
            EXPECT_NE(e.find("su número de registro de IVA 0000" + std::to_string(i + 1) +
                             " no es el último del libro. El último es el 0000" +
                             std::to_string(ultimo + 1) + " (factura " +
                             std::to_string(libro[ultimo].canal) + "/" +
                             std::to_string(numeros[ultimo]) + ")"),
                      std::string::npos)
                << libro[i].tabla << ": " << e;
        }
        // From the last backwards each goes, and the book's numbers are free again.
        for (std::size_t i = libro.size(); i-- > 0;)
            EXPECT_EQ(borra(libro[i], numeros[i]), "") << libro[i].tabla;
        // The new invoice is inserted while the parameter list is being built, so it exists before
        // the query runs. The number alone identifies it because the loop above has just emptied
        // the book.
        EXPECT_EQ(
            one(std::string("SELECT REGISTROIVANO FROM ") + libro[0].tabla +
                    " WHERE ID_FACTURA = ?",
                {factura(libro[0].tabla, libro[0].sujeto, libro[0].canal, DateTime{kAno, 6, 2})})
                .asString(),
            "00001");
    }
    // A company goes with all its invoices, whatever their register numbers.
    factura("FACTURA_CLIENTE", "ID_CLIENTE", 1, DateTime{kAno, 6, 3});
    // Two client invoices and one supplier invoice remain here: one left by each pass of the loop,
    // plus the one just added. The earlier client invoice could not have been deleted singly.
    execute(tr, "DELETE FROM EMPRESA WHERE ID_EMPRESA = 1");
    EXPECT_EQ(one("SELECT COUNT(*) FROM FACTURA_CLIENTE").asInt(), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM FACTURA_PROVEEDOR").asInt(), 0);
}

// Eight connections insert 50 invoices each into one channel at once, each insert in a
// transaction of its own: numbers and register numbers are 1 to 400, none twice.
TEST_F(FacturaTest, InsercionesSimultaneasNoRepitenNiSaltanNumeros) {
    // The other connections can see the year, channel and client from SetUp only once they are
    // committed.
    tr.commit();
    std::vector<std::thread> hilos;
    // One slot per thread, allocated before any thread starts, so each writes its own string
    // without a lock and the vector never moves. The messages are checked after the joins, in the
    // test's own thread.
    std::vector<std::string> errores(8);
    // The thread number is captured by value because the loop variable changes while the threads
    // run; everything else is captured by reference and therefore has to outlive the joins.
    for (int h = 0; h < 8; ++h)
        hilos.emplace_back([&, h] {
            try {
                // Each thread opens its own connection, so the inserts compete inside the database
                // and not over one shared connection object.
                auto base = Database::attach(tdb.params());
                for (int i = 0; i < 50; ++i) {
                    // Opened inside the loop, so each number is taken and committed before the
                    // thread asks for the next, and the eight threads can interleave within the
                    // series.
                    Transaction t(*base);
                    execute(t,
                            "INSERT INTO FACTURA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                            "ID_FACTURA, FECHA, ID_CLIENTE, ID_TIPOPAGO) VALUES (1, ?, 1, -3, "
                            "?, 1, 2)",
                            {kAno, DateTime{kAno, 5, 1}});
                    t.commit();
                }
            } catch (const std::exception& e) {
                // An exception that leaves a thread's function ends the whole program, so the text
                // is kept here for the main thread to report.
                errores[h] = e.what();
            }
        });
    for (auto& h : hilos)
        h.join();
    for (auto& e : errores)
        EXPECT_EQ(e, "");
    // Begun after the joins, so this transaction sees what the threads committed.
    Transaction t(tdb.db());
    Statement s(t, "SELECT ID_FACTURA, REGISTROIVANO, ASIENTONO FROM FACTURA_CLIENTE "
                   "ORDER BY ID_FACTURA");
    s.execute();
    std::set<int> numeros, asientos;
    std::set<std::string> registros;
    while (s.fetch()) {
        numeros.insert(int(s.value(0).asInt()));
        registros.insert(s.value(1).asString());
        asientos.insert(int(s.value(2).asInt()));
    }
    // Four hundred distinct whole numbers with 1 as the lowest and 400 as the highest leave no
    // room for a gap or a repeat. The register numbers are strings, but they are padded to five
    // digits, so the set's alphabetical order is also their numeric order. The entry numbers are
    // checked only for being distinct.
    EXPECT_EQ(numeros.size(), 400u);
    EXPECT_EQ(*numeros.begin(), 1);
    EXPECT_EQ(*numeros.rbegin(), 400);
    EXPECT_EQ(registros.size(), 400u);
    EXPECT_EQ(*registros.begin(), "00001");
    EXPECT_EQ(*registros.rbegin(), "00400");
    EXPECT_EQ(asientos.size(), 400u);
}

// A year of invoices as the client saves them (header totals, VAT rows, lines).
class LibrosTest : public FacturaTest {
protected:
    // idIva is the key of a VAT rate, not its percentage: these tests use 3 for 21 % and 2 for 10
    // %. A finca of 0 means none and is stored as NULL; it is written for client invoices only.
    struct Linea {
        double base;
        int idIva;
        int finca = 0;
    };
    // tabla: the invoice kind's table stem (CLI, DEU, PRO, ACR).
    int guarda(const std::string& kind, int sujeto, DateTime fecha,
               const std::vector<Linea>& lineas, const std::vector<std::pair<int, double>>& ivas,
               double cuota, double req = 0, int irpf = 1, int irpf2 = 1, double baseIrpf = 0,
               int promocion = -2, const char* isp = "N") {
        // For each kind, in this order: invoice table, party column, line table, VAT-row table.
        // The code below picks them by position, and at() throws on a kind that is not listed.
        static const std::map<std::string, std::vector<std::string>> t = {
            {"CLI", {"FACTURA_CLIENTE", "ID_CLIENTE", "CONCEPTOS_FRACLI", "IVA_FRACLI"}},
            {"DEU", {"FACTURA_DEUDOR", "ID_DEUDOR", "CONCEPTOS_FRADEUDOR", "IVA_FRADEU"}},
            {"PRO", {"FACTURA_PROVEEDOR", "ID_PROVEEDOR", "CONCEPTOS_FRAPRO", "IVA_FRAPRO"}},
            {"ACR", {"FACTURA_ACREEDOR", "ID_ACREEDOR", "CONCEPTOS_FRAACRE", "IVA_FRAACR"}}};
        const auto& n = t.at(kind);
        const int f = factura(n[0].c_str(), n[1].c_str(), 1, fecha, sujeto);
        // The header's base is the sum of the lines. The VAT bases come separately in ivas and may
        // add up to less, as in the test with two withholdings, where lines of 1,000 go with VAT
        // bases of 950.
        double base = 0;
        int apunte = 0;
        for (const Linea& l : lineas) {
            base += l.base;
            // Client lines have one column more, ID_FINCA, so column list, placeholders and values
            // each branch on the same condition and must stay in step. Just one of the two value
            // lists is evaluated, so apunte rises once per line and numbers them from 1.
            execute(tr,
                    "INSERT INTO " + n[2] +
                        " (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, APUNTENO, CONCEPTO, "
                        "BASE_IMPONIBLE, ID_IVA, CUENTA_CONTABLE" +
                        (kind == "CLI" ? ", ID_FINCA" : "") +
                        ") VALUES (1, ?, 1, ?, ?, 'X', ?, ?, '7000000000'" +
                        (kind == "CLI" ? ", ?" : "") + ")",
                    kind == "CLI" ? std::vector<Value>{kAno, f, ++apunte, l.base, l.idIva,
                                                       l.finca ? Value(l.finca) : Value()}
                                  : std::vector<Value>{kAno, f, ++apunte, l.base, l.idIva});
        }
        for (auto [iva, b] : ivas)
            execute(tr,
                    "INSERT INTO " + n[3] +
                        " (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, ID_IVA, "
                        "BASE_IMPONIBLE) VALUES (1, ?, 1, ?, ?, ?)",
                    {kAno, f, iva, b});
        const bool emitida = kind == "CLI" || kind == "DEU";
        // Six values are bound for every kind. The fourth and fifth change meaning: surcharge and
        // development for issued invoices, second withholding and its base for received ones. The
        // ISP flag is joined in as text, so it does not shift the positions, and it is left out
        // for debtor invoices.
        execute(tr,
                "UPDATE " + n[0] + " SET BASE_IMPONIBLE = ?, CUOTA_IVA = ?, ID_IRPF = ?" +
                    (emitida ? ", R_EQUIVALENCIA = ?, ID_PROMOCION = ?"
                             : ", ID_IRPF2 = ?, BASE_IRPF = ?") +
                    (kind != "DEU" ? ", ISP = '" + std::string(isp) + "'" : "") +
                    " WHERE ID_CANAL = 1 AND ID_FACTURA = ?",
                {base, cuota, irpf, emitida ? Value(req) : Value(irpf2),
                 emitida ? Value(promocion) : Value(baseIrpf), f});
        return f;
    }
    // Copies the complete result before returning, so callers can index rows freely and run
    // further queries.
    std::vector<std::vector<Value>> filas(const std::string& sql) {
        Statement s(tr, sql);
        s.execute();
        std::vector<std::vector<Value>> r;
        while (s.fetch())
            r.push_back(s.row());
        return r;
    }
};

// The rows of the issued-invoice book oracle: 121.00; 50.00 + 10.50 + 2.60 = 63.10; and
// 0.03 whose VAT rounds to 0.01 and whose surcharge to 0.00.
TEST_F(LibrosTest, LibroRepercutidoDelOraculo) {
    // Client 2 is under the equivalence surcharge, unlike client 1, so its invoices carry a third
    // amount besides base and VAT.
    execute(tr, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CIF_NIF, IVA, "
                "REG_EQUIVALENCIA) VALUES (1, 2, 'MINORISTA', '11111111H', 'S', 'S')");
    const int a = guarda("CLI", 1, DateTime{kAno, 1, 10}, {{100, 3}}, {{3, 100}}, 21);
    const int b = guarda("CLI", 2, DateTime{kAno, 1, 11}, {{50, 3}}, {{3, 50}}, 10.5, 2.6);
    // 0.03 at 21 % is 0.0063, which rounds to 0.01. The surcharge rate that gives 2.60 on 50 is
    // 5.2 %, and on 0.03 that makes 0.00156, which rounds to 0.00. The total is therefore 0.04.
    const int c = guarda("CLI", 2, DateTime{kAno, 1, 12}, {{0.03, 3}}, {{3, 0.03}}, 0.01, 0);
    // The dates in the text are month first, as 12/31/2025 shows. The range at the end of the test
    // thus begins on 1 February, after the three January invoices.
    const auto r = filas("SELECT ID_FACTURA, BASE_IMPONIBLE, CUOTA_IVA, CUOTA_REQ, "
                         "R_EQUIVALENCIA, ORIGEN, REGISTROIVANO, CIF_NIF, BASE_TOTAL, IVA "
                         "FROM IVA_REPERCUTIDO(1, 2025, '1/1/2025', '12/31/2025')");
    ASSERT_EQ(r.size(), 3u);
    struct Caso {
        int factura;
        double base, iva, req, total;
    };
    for (const Caso& k :
         {Caso{a, 100, 21, 0, 121}, Caso{b, 50, 10.5, 2.6, 63.1}, Caso{c, 0.03, 0.01, 0, 0.04}}) {
        // The query sets no order, so each case looks its row up by invoice number.
        auto it = std::find_if(r.begin(), r.end(),
                               [&](const auto& f) { return f[0].asInt() == k.factura; });
        ASSERT_NE(it, r.end());
        const auto& f = *it;
        // Each invoice has a single VAT rate and so a single row, which is why the row's VAT can
        // stand for the invoice's whole VAT in the total below.
        EXPECT_DOUBLE_EQ(f[1].asDouble(), k.base);
        EXPECT_NEAR(f[2].asDouble(), k.iva, 1e-9) << k.factura;
        EXPECT_NEAR(f[3].asDouble(), k.req, 1e-9) << k.factura;
        EXPECT_EQ(f[5].asString(), "C");
        // The invoice's total: base + VAT + surcharge, from the book's own columns.
        EXPECT_NEAR(f[8].asDouble() + f[2].asDouble() + f[4].asDouble(), k.total, 1e-9);
    }
    // A date range outside the invoices gives nothing.
    EXPECT_TRUE(filas("SELECT * FROM IVA_REPERCUTIDO(1, 2025, '2/1/2025', '12/31/2025')").empty());
}

// A supplier invoice with two withholdings over two rates: 600 at 21 % and 400 at 10 %,
// withholdings of 15 % and 5 % on 1,000. The second withholding (50) comes off the VAT
// bases once, in proportion (30 + 20); the book carries both withholdings on one row,
// so base (+ the second withholding added back) + VAT - withholding is the invoice's
// total; a reverse-charge invoice also enters the output book.
TEST_F(LibrosTest, LibroSoportadoConDosRetenciones) {
    // Adds withholding key 4 at 5 %, used as the second withholding of the next invoice.
    execute(tr, "INSERT INTO IRPF (ID_EMPRESA, ID_IRPF, VALOR_IRPF, CUENTA_CONTABLE) VALUES "
                "(1, 4, 5, '4751000001')");
    // The second withholding is 5 % of 1,000, that is 50. Spread in proportion it lowers 600 to
    // 570 and 400 to 380, and the VAT becomes 570 x 21 % = 119.70 plus 380 x 10 % = 38.
    const int f = guarda("PRO", 1, DateTime{kAno, 6, 1}, {{600, 3}, {400, 2}}, {{3, 570}, {2, 380}},
                         119.7 + 38, 0, 2, 4, 1000);
    const int g =
        guarda("PRO", 1, DateTime{kAno, 6, 2}, {{1000, 3}}, {{3, 1000}}, 0, 0, 1, 1, 0, -2, "S");
    const auto r = filas("SELECT ID_FACTURA, BASE_IMPONIBLE, CUOTA_IVA, RETENCION, ISP, "
                         "ORIGEN, BASE_TOTAL, IVA_TOTAL FROM IVA_SOPORTADO(1, 2025, NULL, NULL)");
    // Three rows for two invoices: the first has one for each of its two rates, the reverse-charge
    // one has a single row.
    ASSERT_EQ(r.size(), 3u);
    double base = 0, iva = 0, ret = 0;
    for (const auto& x : r)
        if (x[0].asInt() == f) {
            // The sums run over both rows of the invoice. Reading the withholding from one row
            // would depend on which of them carries it.
            base += x[1].asDouble();
            iva += x[2].asDouble();
            ret += x[3].asDouble();
            EXPECT_EQ(x[5].asString(), "P");
        }
    // The book's bases add up to 950, and adding back the 50 gives the lines' 1,000. The
    // withholdings are 150 + 50 = 200, so the total is 1,000 + 157.70 - 200 = 957.70.
    EXPECT_NEAR(base + 50, 1000, 1e-9);
    EXPECT_NEAR(iva, 157.7, 1e-9);
    EXPECT_NEAR(ret, 200, 1e-9);
    EXPECT_NEAR(base + 50 + iva - ret, 957.7, 1e-9);
    // The reverse-charge invoice shows the VAT it charges itself, in both books.
    auto isp = std::find_if(r.begin(), r.end(), [&](const auto& x) { return x[0].asInt() == g; });
    ASSERT_NE(isp, r.end());
    EXPECT_EQ((*isp)[4].asString(), "S");
    // The invoice was saved with a VAT amount of 0, so the 210 is worked out by the book as 21 %
    // of 1,000.
    EXPECT_NEAR((*isp)[2].asDouble(), 210, 1e-9);
    const auto rep = filas("SELECT ID_FACTURA, ORIGEN, CUOTA_IVA FROM IVA_REPERCUTIDO(1, 2025, "
                           "NULL, NULL)");
    // No client or debtor invoice exists in this test and the first supplier invoice has no
    // reverse charge, so the one row in the output book is the supplier's, with origin P.
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0][1].asString(), "P");
    EXPECT_NEAR(rep[0][2].asDouble(), 210, 1e-9);
}

// The model 347 scenario: the customer's 242.00 (5 x 40.00 + 21 %) in the first quarter,
// key B, province 25; neither the supplier invoice with a withholding nor the intra-EU
// one. Cash instalments and development units go to their own columns.
TEST_F(LibrosTest, Modelo347) {
    // Five lines of 40 make a base of 200; 21 % of that is the 42 passed as VAT, and both together
    // give the 242 expected below.
    std::vector<Linea> cinco(5, Linea{40, 3});
    const int venta = guarda("CLI", 1, DateTime{kAno, 2, 15}, cinco, {{3, 200}}, 42);
    guarda("PRO", 1, DateTime{kAno, 2, 16}, {{100, 3}}, {{3, 100}}, 21, 0, 2, 1, 100);
    guarda("PRO", 2, DateTime{kAno, 2, 17}, {{100, 0}}, {{0, 100}}, 0);
    auto r = filas("SELECT CLAVE, NIF, COD_POSTAL, IMPORTE, IMPORTE_1T, IMPORTE_2T, METALICO, "
                   "ISP, RECC, COMUNITARIO, LOCAL, IMPORTE_TRANSMISIONES, ID_CANAL FROM "
                   "M347_0(1, 2025)");
    // Three invoices were saved and one row comes back: the withholding keeps out the first
    // supplier's and the COMUNITARIO mark the second's.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][0].asString(), "B");
    EXPECT_EQ(r[0][1].asString(), "00000000T");
    // The province is the first two digits of the client's postcode, 25001.
    EXPECT_EQ(r[0][2].asString(), "25");
    EXPECT_NEAR(r[0][3].asDouble(), 242, 1e-9);
    EXPECT_NEAR(r[0][4].asDouble(), 242, 1e-9);
    EXPECT_NEAR(r[0][5].asDouble(), 0, 1e-9);
    EXPECT_NEAR(r[0][6].asDouble(), 0, 1e-9);
    for (int i : {7, 8, 9, 10})
        EXPECT_EQ(r[0][i].asString(), "N");
    EXPECT_EQ(r[0][12].asInt(), 1);

    // Paid cash: METALICO holds the form-1 instalments.
    plazo("FORMAS_PAGOCLI", 1, venta, 1, 1, 242);
    EXPECT_NEAR(filas("SELECT METALICO FROM M347_0(1, 2025)")[0][0].asDouble(), 242, 1e-9);

    // Supplier invoices without withholding are declared with key A, each in its quarter.
    guarda("PRO", 1, DateTime{kAno, 8, 1}, {{10, 3}}, {{3, 10}}, 2.1);
    // Dated on the last day of its quarter, as is the next one, to test the boundary. With VAT the
    // amounts are 24.20 in the first quarter, 36.30 in the second and 12.10 in the third, for the
    // August invoice. The February invoice with a withholding would add 121 to the first quarter
    // if it were counted.
    guarda("PRO", 1, DateTime{kAno, 3, 31}, {{20, 3}}, {{3, 20}}, 4.2);
    guarda("PRO", 1, DateTime{kAno, 6, 30}, {{30, 3}}, {{3, 30}}, 6.3);
    r = filas("SELECT SUM(IMPORTE_1T), SUM(IMPORTE_2T), SUM(IMPORTE_3T), SUM(IMPORTE_4T) FROM "
              "M347_0(1, 2025) WHERE CLAVE = 'A'");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0][0].asDouble(), 24.2, 1e-9);
    EXPECT_NEAR(r[0][1].asDouble(), 36.3, 1e-9);
    EXPECT_NEAR(r[0][2].asDouble(), 12.1, 1e-9);
    EXPECT_NEAR(r[0][3].asDouble(), 0, 1e-9);

    // A unit of a development sold: a property transfer, not an ordinary operation.
    execute(tr, "INSERT INTO PROMOCION (ID_EMPRESA, ID_PROMOCION, NOMBRE) VALUES (1, -3, 'P')");
    // The -3 asks for a number here too. The new development and its first unit both become 1, the
    // values passed in the next call.
    execute(tr, "INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA) VALUES (1, 1, -3)");
    guarda("CLI", 1, DateTime{kAno, 11, 1}, {{1000, 3, 1}}, {{3, 1000}}, 210, 0, 1, 1, 0, 1);
    r = filas("SELECT IMPORTE, IMPORTE_TRANSMISIONES, IMPORTE_TRANSMISIONES_4T FROM "
              "M347_0(1, 2025) WHERE IMPORTE_TRANSMISIONES <> 0");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0][0].asDouble(), 0, 1e-9);
    // 1,000 plus 210 of VAT, in the fourth quarter because the sale is dated 1 November. The
    // ordinary amount of the same row stays at 0, so the sale is not declared twice.
    EXPECT_NEAR(r[0][2].asDouble(), 1210, 1e-9);

    // Rent of business premises: LOCAL and the premises rows.
    // The rentals' pseudo-development -1 comes with the company.
    execute(tr, "INSERT INTO FINCA (ID_EMPRESA, ID_PROMOCION, ID_FINCA, LOCAL_NEGOCIO, "
                "DIRECCION, COD_POSTAL) VALUES (1, -1, -3, 'S', 'Calle 1', '25001')");
    // Units are numbered within their development, so this one is 1 again although development 1
    // already has a unit 1. The last argument, -1, tells the two apart.
    guarda("CLI", 1, DateTime{kAno, 12, 1}, {{500, 3, 1}}, {{3, 500}}, 105, 0, 1, 1, 0, -1);
    guarda("CLI", 1, DateTime{kAno, 12, 2}, {{500, 3, 1}}, {{3, 500}}, 105, 0, 1, 1, 0, -1);
    EXPECT_EQ(filas("SELECT * FROM M347_0(1, 2025) WHERE LOCAL = 'S'").size(), 2u);
    r = filas("SELECT ID_CLIENTE, ID_FINCA, DIRECCION, IMPORTE FROM M347_INMUEBLES(1, 2025)");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][1].asInt(), 1);
    EXPECT_EQ(r[0][2].asString(), "Calle 1");
    // The two rent invoices give two rows in M347_0 but one here, for the one unit. The amount is
    // the sum of the bases, 2 x 500, without the VAT of 105 on each.
    EXPECT_NEAR(r[0][3].asDouble(), 1000, 1e-9);
    EXPECT_EQ(filas("SELECT * FROM ARRENDAMIENTOS").size(), 1u);
}

// Model 347: METALICO is cash received from the party. A sale paid cash carries it; a
// purchase paid cash (key A) does not, from a supplier or a creditor.
TEST_F(LibrosTest, Modelo347MetalicoSoloDeLoCobrado) {
    const int venta = guarda("CLI", 1, DateTime{kAno, 2, 15}, {{100, 3}}, {{3, 100}}, 21);
    plazo("FORMAS_PAGOCLI", 1, venta, 1, 1, 121);
    const int compra = guarda("PRO", 1, DateTime{kAno, 2, 16}, {{200, 3}}, {{3, 200}}, 42);
    plazo("FORMAS_PAGOPRO", 1, compra, 1, 1, 242);
    // SetUp creates no creditor, so this test adds its own.
    execute(tr, "INSERT INTO ACREEDOR (ID_EMPRESA, ID_ACREEDOR, NOMBRE, CIF, COD_POSTAL) "
                "VALUES (1, 1, 'LANDLORD', 'B22222222', '28002')");
    const int gasto = guarda("ACR", 1, DateTime{kAno, 2, 17}, {{300, 3}}, {{3, 300}}, 63);
    plazo("FORMAS_PAGOACR", 1, gasto, 1, 1, 363);
    // The three totals, 121, 242 and 363, differ, so ordering by amount fixes which row meets
    // which expectation below.
    const auto r = filas("SELECT CLAVE, ID_FACTURA, IMPORTE, METALICO FROM M347_0(1, 2025) "
                         "ORDER BY IMPORTE");
    // Has to stop the test on another size, since the loop below uses the row index on an array of
    // three.
    ASSERT_EQ(r.size(), 3u);
    struct Fila {
        const char* clave;
        double importe, metalico;
    };
    const Fila esperadas[] = {{"B", 121, 121}, {"A", 242, 0}, {"A", 363, 0}};
    for (std::size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i][0].asString(), esperadas[i].clave) << i;
        EXPECT_NEAR(r[i][2].asDouble(), esperadas[i].importe, 1e-9) << i;
        EXPECT_NEAR(r[i][3].asDouble(), esperadas[i].metalico, 1e-9) << i;
    }
}

} // namespace
