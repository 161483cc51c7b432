// Bills made by the database from issue lines: each kind of line with and without direct
// payment, advances with the contract's VAT, replacement bills; the issue entry of each,
// hand-computed and balanced; the lines gone; refused lines; and the issue entry deleted
// with its bill while the year is open.

#include "server/fb/Database.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace valmo;
using namespace valmo::db;

namespace {

// The open year that the issue lines belong to. Invoices named by a line are put in the year
// before, so the two years cannot be mixed up unnoticed.
constexpr int kAno = 2025;

// Runs f and returns the message of the database error it raises, or an empty text if it raises
// none. Searching that empty text for a message finds nothing, so a line accepted by mistake fails
// the test. Exceptions of other types pass through.
std::string textoError(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

// One line of an entry: the account with its debit and its credit. In the expected lists one of
// the two amounts is 0.
struct Apunte {
    std::string cuenta;
    double debe, haber;
};

// An issue line as a test writes it: the table's columns that vary between cases.
struct Linea {
    const char* tabla; // EMISION_EFECTOS_C / _D / _P / _A or EMISION_LIBRE
    int forma;         // payment form: 4 plain, 5 direct payment (bank 5720000001)
    double importe;
    const char* cuenta; // the line's own account
    // A null invoice also leaves the invoice's year null.
    Value factura;      // invoice number (channel 1)
    Value contrato;     // contract of development 1
    // Sent only for EMISION_LIBRE; emite ignores it for the other tables.
    const char* anticipado = "N";
    const char* estado = nullptr; // EMISION_LIBRE.ESTADO
    // A null centre is used to check that the bill takes the centre of its contract.
    Value centro = Value(2);
    // Party number within the kind the table deals with: client, debtor, supplier or creditor.
    int sujeto = 1;
};

class EmisionTest : public ::testing::Test {
protected:
    test::TestDatabase tdb;
    // Declared after tdb so that it is destroyed first, while the database object still exists.
    // Every statement runs in this transaction, so the checks see rows that were not committed.
    Transaction tr{tdb.db()};

    // Prepares what issuing a bill relies on: an open year, a channel, one party of each kind with
    // its account, the payment forms and two contracts. Payment form 5 pays directly through a
    // bank account and form 4 does not.
    void SetUp() override {
        execute(tr,
                "INSERT INTO EJERCICIO (ID_EMPRESA, ID_EJERCICIO, ID_MONEDA, FECHA_APERTURA, "
                "FECHA_CIERRE, CERRADO) VALUES (1, ?, 1, ?, ?, 'N')",
                {kAno, DateTime{kAno, 1, 1}, DateTime{kAno, 12, 31}});
        execute(tr, "INSERT INTO CANAL (ID_EMPRESA, ID_CANAL, DESCRIPCION) VALUES (1, 1, 'B')");
        // This client has two different advance accounts, so a case shows which one was chosen:
        // 4381000001 for a plain advance, 4370000001 for one paid directly.
        execute(tr, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE, "
                    "CTA_ANTICIPO, CTA_ANTICIPOZ) VALUES (1, 1, 'ANA', '4300000001', "
                    "'4381000001', '4370000001')");
        // Has no advance accounts, so an advance has to fall back on the client's own account.
        execute(tr, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE, CUENTA_CONTABLE) "
                    "VALUES (1, 2, 'SIN ANTICIPOS', '4300000002')");
        execute(tr, "INSERT INTO DEUDOR (ID_EMPRESA, ID_DEUDOR, NOMBRE, CUENTA_CONTABLE) VALUES "
                    "(1, 1, 'DEUDOR', '4400000001')");
        execute(tr, "INSERT INTO PROVEEDOR (ID_EMPRESA, ID_PROVEEDOR, NOMBRE, CUENTA_CONTABLE) "
                    "VALUES (1, 1, 'PROVEEDOR', '4000000001')");
        execute(tr, "INSERT INTO ACREEDOR (ID_EMPRESA, ID_ACREEDOR, NOMBRE, CUENTA_CONTABLE) "
                    "VALUES (1, 1, 'ACREEDOR', '4100000001')");
        execute(tr, "UPDATE TIPO_PAGO SET PAGO_DIRECTO = 'S', CUENTA_BANCO = '5720000001' WHERE "
                    "ID_TIPOPAGO = 5");
        execute(tr, "UPDATE TIPO_PAGO SET PAGO_DIRECTO = 'N' WHERE ID_TIPOPAGO = 4");
        // Contract 7: 10,000.00 + 2,100.00 VAT, no withholding, centre 3. Contract 8: the
        // same with 15 % withheld (type 2), so its total is 10,600.00.
        for (auto [numero, irpf] : {std::pair{7, 1}, std::pair{8, 2}})
            execute(tr,
                    "INSERT INTO CONTRATO (ID_EMPRESA, ID_PROMOCION, CONTRATO_CVNO, ID_CLIENTE, "
                    "TOTAL_BASE_IMPONIBLE, TOTAL_IVA, R_EQUIVALENCIA, ID_IRPF, ID_CENTRO) VALUES "
                    "(1, 1, ?, 1, 10000, 2100, 0, ?, 3)",
                    {numero, irpf});
    }

    Value one(const std::string& sql, const std::vector<Value>& p = {}) {
        return queryValue(tr, sql, p);
    }

    // Maps an issue table to the table its bills go to. EMISION_EFECTOS_C and EMISION_LIBRE share
    // the last return, since both make client bills.
    static const char* carteraDe(const std::string& tabla) {
        if (tabla == "EMISION_EFECTOS_D") return "CARTERA_DEUDOR";
        if (tabla == "EMISION_EFECTOS_P") return "CARTERA_PROVEEDOR";
        if (tabla == "EMISION_EFECTOS_A") return "CARTERA_ACREEDOR";
        return "CARTERA_CLIENTE";
    }
    // Name of the party column, which is the same in the issue table and in the bill table, so it
    // serves both the insert and the later query.
    static const char* sujetoDe(const std::string& tabla) {
        if (tabla == "EMISION_EFECTOS_D") return "ID_DEUDOR";
        if (tabla == "EMISION_EFECTOS_P") return "ID_PROVEEDOR";
        if (tabla == "EMISION_EFECTOS_A") return "ID_ACREEDOR";
        return "ID_CLIENTE";
    }

    // Inserts one issue line; the database does the rest within that statement. The column list
    // and the values are built side by side, so a column added to one must be added to the other
    // at the same position. A refused line comes out of this call as an Error.
    void emite(const Linea& l) {
        const std::string tabla = l.tabla;
        const bool libre = tabla == "EMISION_LIBRE";
        // Client, debtor and free lines carry a contract; supplier and creditor lines carry a
        // class and number instead.
        const bool conContrato =
            libre || tabla == "EMISION_EFECTOS_C" || tabla == "EMISION_EFECTOS_D";
        std::string sql = "INSERT INTO " + tabla + " (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, " +
                          sujetoDe(tabla) +
                          ", ID_FACTURA, ID_EJERCICIO_FRA, ID_CENTRO, FECHA, ID_TIPOPAGO, "
                          "CONCEPTO, IMPORTE, FECHA_VENCIMIENTO, CUENTA_CONTABLE";
        // These twelve values follow the column list from ID_EJERCICIO on. ID_EMPRESA has no
        // parameter, because it is written as a literal 1 in the VALUES clause.
        std::vector<Value> p{kAno,
                             Value(1),
                             Value(l.sujeto),
                             l.factura,
                             l.factura.isNull() ? Value() : Value(kAno - 1),
                             l.centro,
                             DateTime{kAno, 3, 1},
                             Value(l.forma),
                             Value("Efecto de prueba"),
                             Value(l.importe),
                             DateTime{kAno, 4, 15},
                             Value(l.cuenta)};
        if (conContrato) {
            sql += ", ID_PROMOCION, CONTRATO_CVNO";
            // A line without a contract gets development -2 with a null contract number; contracts
            // of the test belong to development 1.
            p.push_back(Value(l.contrato.isNull() ? -2 : 1));
            p.push_back(l.contrato);
        } else {
            sql += ", CLASE_EFECTO, NUMERO_EFECTO";
            p.push_back(Value("PAGA"));
            p.push_back(Value("P-1"));
        }
        if (libre) {
            sql += ", ANTICIPADO, ESTADO";
            p.push_back(Value(l.anticipado));
            // Starts as null and is filled only if the case names a state, so the number of values
            // stays the same either way.
            p.emplace_back();
            if (l.estado) p.back() = Value(l.estado);
        }
        // The 1 is the company; one placeholder follows for each value gathered above, which keeps
        // their number right for every kind of table.
        sql += ") VALUES (1";
        for (std::size_t i = 0; i < p.size(); ++i)
            sql += ", ?";
        sql += ")";
        execute(tr, sql, p);
    }

    // The entry's lines in line order.
    std::vector<Apunte> apuntes(int asiento) {
        std::vector<Apunte> r;
        // The order by line number matters, because the lines are compared by position with the
        // expected ones. An entry without lines gives an empty list.
        Statement st(tr, "SELECT CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER FROM APUNTE_CONTABLE "
                         "WHERE ID_EMPRESA = 1 AND ID_EJERCICIO = ? AND ID_CANAL = 1 AND "
                         "ASIENTONO = ? ORDER BY APUNTENO");
        st.setParam(0, Value(kAno));
        st.setParam(1, Value(asiento));
        st.execute();
        while (st.fetch())
            r.push_back({st.value(0).asString(), st.value(1).asDouble(), st.value(2).asDouble()});
        return r;
    }
};

// Runs each case through the same steps: the line goes in and disappears, exactly one bill
// appears, and the bill leads to its entry. Header, lines and balance of that entry are then
// checked. The cases share one database, so the totals after the loop cover all of them.
TEST_F(EmisionTest, CadaLineaHaceSuEfectoYSuAsientoDeEmision) {
    // The expected bill and entry. ANTICIPADO and REEMITIDO are null pointers for bills that are
    // not a client's. The entry date is the issue date, or the due date when the payment is
    // direct.
    struct Caso {
        const char* nombre;
        Linea linea;
        const char* estado;     // the bill's
        Value ctaBanco;         // the bill's CTA_BANCO
        const char* anticipado; // the bill's ANTICIPADO
        const char* reemitido;  // client bills only
        DateTime fechaAsiento;
        Value documento;
        int centro;
        std::vector<Apunte> asiento;
    };
    // Must be the same dates that emite writes into each line.
    const DateTime emision{kAno, 3, 1}, vto{kAno, 4, 15};
    const Value sinBanco;
    // An advance holds its part of the contract's VAT. Contract 7 totals 12,100.00, so 1210 holds
    // 1210 x 2100 / 12100 = 210 and leaves 1000. For 100 the share is 17.355..., rounded to 17.36,
    // and the base takes the remaining 82.64, so the entry balances. Contract 8 totals 10,600.00
    // after the withholding: 1060 x 2100 / 10600 = 210, leaving 850. Supplier and creditor bills
    // debit the party; client and debtor bills credit it.
    const Caso casos[] = {
        {"client bill of an invoice",
         {"EMISION_EFECTOS_C", 4, 100.0, "4310000000", Value(57), Value()},
         "Emitido",
         sinBanco,
         "N",
         "N",
         emision,
         Value("Fra Nº 1/57"),
         2,
         {{"4310000000", 100, 0}, {"4300000001", 0, 100}}},
        {"client bill paid directly: to the bank on the due date",
         {"EMISION_EFECTOS_C", 5, 250.5, "4310000000", Value(), Value()},
         "¿Cobrado?",
         Value("5720000001"),
         "N",
         "N",
         vto,
         Value(),
         2,
         {{"5720000001", 250.5, 0}, {"4300000001", 0, 250.5}}},
        {"debtor bill of a contract",
         {"EMISION_EFECTOS_D", 4, 80.0, "4410000000", Value(), Value(7)},
         "Emitido",
         sinBanco,
         nullptr,
         nullptr,
         emision,
         Value("Contrato Nº 7"),
         2,
         {{"4410000000", 80, 0}, {"4400000001", 0, 80}}},
        {"an issue of nothing: a header without lines",
         {"EMISION_EFECTOS_D", 4, 0.0, "4410000000", Value(), Value()},
         "Emitido",
         sinBanco,
         nullptr,
         nullptr,
         emision,
         Value(),
         2,
         {}},
        {"supplier bill: the party debited",
         {"EMISION_EFECTOS_P", 4, 300.0, "4010000000", Value(12), Value()},
         "Emitido",
         sinBanco,
         nullptr,
         nullptr,
         emision,
         Value("Fra Nº 1/12"),
         2,
         {{"4000000001", 300, 0}, {"4010000000", 0, 300}}},
        {"creditor bill paid directly",
         {"EMISION_EFECTOS_A", 5, 45.25, "4110000000", Value(), Value()},
         "¿Pagado?",
         Value("5720000001"),
         nullptr,
         nullptr,
         vto,
         Value(),
         2,
         {{"4100000001", 45.25, 0}, {"5720000001", 0, 45.25}}},
        {"advance: base to the advances, the contract's VAT share held",
         {"EMISION_LIBRE", 4, 1210.0, "4310000000", Value(), Value(7), "S"},
         "Emitido",
         sinBanco,
         "S",
         "N",
         emision,
         Value("Contrato Nº 7"),
         2,
         {{"4310000000", 1210, 0}, {"4381000001", 0, 1000}, {"4780000001", 0, 210}}},
        {"advance paid directly: the other advances account",
         {"EMISION_LIBRE", 5, 1210.0, "4310000000", Value(), Value(7), "S"},
         "¿Cobrado?",
         Value("5720000001"),
         "S",
         "N",
         vto,
         Value("Contrato Nº 7"),
         2,
         {{"5720000001", 1210, 0}, {"4370000001", 0, 1000}, {"4780000001", 0, 210}}},
        {"advance: the VAT share rounded, the base takes the rest",
         {"EMISION_LIBRE", 4, 100.0, "4310000000", Value(), Value(7), "S"},
         "Emitido",
         sinBanco,
         "S",
         "N",
         emision,
         Value("Contrato Nº 7"),
         2,
         {{"4310000000", 100, 0}, {"4381000001", 0, 82.64}, {"4780000001", 0, 17.36}}},
        {"advance of a contract with a withholding: its total is net of it",
         {"EMISION_LIBRE", 4, 1060.0, "4310000000", Value(), Value(8), "S"},
         "Emitido",
         sinBanco,
         "S",
         "N",
         emision,
         Value("Contrato Nº 8"),
         2,
         {{"4310000000", 1060, 0}, {"4381000001", 0, 850}, {"4780000001", 0, 210}}},
        {"advance of a client without advances account: the client's own",
         {"EMISION_LIBRE", 4, 1210.0, "4310000000", Value(), Value(7), "S", nullptr, Value(2), 2},
         "Emitido",
         sinBanco,
         "S",
         "N",
         emision,
         Value("Contrato Nº 7"),
         2,
         {{"4310000000", 1210, 0}, {"4300000002", 0, 1000}, {"4780000001", 0, 210}}},
        {"free bill without contract: no VAT share",
         {"EMISION_LIBRE", 4, 50.0, "4310000000", Value(), Value(), "S"},
         "Emitido",
         sinBanco,
         "S",
         "N",
         emision,
         Value(),
         2,
         {{"4310000000", 50, 0}, {"4381000001", 0, 50}}},
        {"replacement bill of a renewal, centre from its contract",
         {"EMISION_LIBRE", 4, 400.0, "4310000000", Value(31), Value(7), "N", "REEMITIDO", Value()},
         "Emitido",
         sinBanco,
         "N",
         "S",
         emision,
         Value("Fra Nº 1/31"),
         3,
         {{"4310000000", 400, 0}, {"4300000001", 0, 400}}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const std::string cartera = carteraDe(c.linea.tabla);
        const std::string sujeto = sujetoDe(c.linea.tabla);
        // Highest bill number before the insert, used to recognise the new bill. It is null while
        // the table is empty, and the count below then starts from 0.
        const Value antes = one("SELECT MAX(ID_EFECTO) FROM " + cartera);
        emite(c.linea);
        // The issue line itself must be gone: it is consumed by the bill it makes.
        EXPECT_EQ(one(std::string("SELECT COUNT(*) FROM ") + c.linea.tabla).asInt(), 0);
        ASSERT_EQ(one("SELECT COUNT(*) FROM " + cartera + " WHERE ID_EFECTO > ?",
                      {antes.isNull() ? Value(0) : antes})
                      .asInt(),
                  1);
        // The column with the entry's year is called ID_EJERCICIO_ASTO in CARTERA_PROVEEDOR and
        // ID_EJERCICIONO in the other bill tables, so the query picks its name.
        const bool pagador = cartera == "CARTERA_PROVEEDOR" || cartera == "CARTERA_ACREEDOR";
        auto b = queryRow(tr, "SELECT ESTADO, CTA_BANCO, ACTIVO, SELECCIONADO, ASIENTO_EMITIDO, "
                              "ASIENTONO, ID_CENTRO, CUENTA_CONTABLE, IMPORTE, ID_TIPOPAGO, " +
                                  sujeto + ", ID_EJERCICIO, ID_CANAL, FECHA, FECHA_VENCIMIENTO, " +
                                  (pagador && cartera == "CARTERA_PROVEEDOR" ? "ID_EJERCICIO_ASTO"
                                                                             : "ID_EJERCICIONO") +
                                  ", CONCEPTO FROM " + cartera + " WHERE ID_EFECTO = (SELECT " +
                                  "MAX(ID_EFECTO) FROM " + cartera + ")");
        // The columns are read by position below, from 0 to 16. A column added in the middle of
        // the query shifts the indexes after it.
        ASSERT_EQ(b.size(), 17u);
        EXPECT_EQ(b[0].asString(), c.estado);
        // Compared as a Value, so a missing bank account has to be null and not just empty text.
        EXPECT_EQ(b[1], c.ctaBanco);
        EXPECT_EQ(b[2].asString(), "S");
        EXPECT_EQ(b[3].asString(), "N");
        const int asiento = int(b[4].asInt());
        // A new bill names its issue entry in both columns, and they must agree.
        EXPECT_EQ(b[5].asInt(), asiento);
        EXPECT_EQ(b[6].asInt(), c.centro);
        EXPECT_EQ(b[7].asString(), c.linea.cuenta);
        EXPECT_DOUBLE_EQ(b[8].asDouble(), c.linea.importe);
        EXPECT_EQ(b[9].asInt(), c.linea.forma);
        EXPECT_EQ(b[10].asInt(), c.linea.sujeto);
        EXPECT_EQ(b[11].asInt(), kAno);
        EXPECT_EQ(b[12].asInt(), 1);
        EXPECT_EQ(b[13].asDateTime(), emision);
        EXPECT_EQ(b[14].asDateTime(), vto);
        EXPECT_EQ(b[15].asInt(), kAno);
        EXPECT_EQ(b[16].asString(), "Efecto de prueba");
        // Only client bills have these columns, and only their cases give an expected value. The
        // test also keeps null pointers out of the string comparisons.
        if (c.anticipado) {
            auto m = queryRow(tr, "SELECT ANTICIPADO, REEMITIDO, REMESADO, CONTRATO_CVNO FROM "
                                  "CARTERA_CLIENTE WHERE ID_EFECTO = (SELECT MAX(ID_EFECTO) "
                                  "FROM CARTERA_CLIENTE)");
            EXPECT_EQ(m[0].asString(), c.anticipado);
            EXPECT_EQ(m[1].asString(), c.reemitido);
            EXPECT_EQ(m[2].asString(), "N");
            EXPECT_EQ(m[3], c.linea.contrato);
        }

        auto h = queryRow(tr,
                          "SELECT MODULO, FECHA, ACTIVO FROM ASIENTO_CONTABLE WHERE ID_EMPRESA = "
                          "1 AND ID_EJERCICIO = ? AND ID_CANAL = 1 AND ASIENTONO = ?",
                          {kAno, asiento});
        ASSERT_EQ(h.size(), 3u);
        EXPECT_EQ(h[0].asString(), "C");
        EXPECT_EQ(h[1].asDateTime(), c.fechaAsiento);
        const auto lineas = apuntes(asiento);
        // Stops this test on a different number of lines, since the loop below indexes the
        // expected list by the position of the real one.
        ASSERT_EQ(lineas.size(), c.asiento.size());
        double debe = 0, haber = 0;
        for (std::size_t i = 0; i < lineas.size(); ++i) {
            EXPECT_EQ(lineas[i].cuenta, c.asiento[i].cuenta) << i;
            EXPECT_DOUBLE_EQ(lineas[i].debe, c.asiento[i].debe) << i;
            EXPECT_DOUBLE_EQ(lineas[i].haber, c.asiento[i].haber) << i;
            debe += lineas[i].debe;
            haber += lineas[i].haber;
        }
        // The sums are doubles, and amounts such as 82.64 and 17.36 are not exact in binary, so a
        // tiny difference is accepted.
        EXPECT_NEAR(debe, haber, 1e-9);
        // The bill of 0.00 has an entry header without lines. MIN and MAX over no rows give null,
        // so the checks below would not apply.
        if (lineas.empty()) continue;
        // Every line carries the bill's concept, document and centre.
        auto x = queryRow(tr,
                          "SELECT COUNT(*), COUNT(DISTINCT CONCEPTO), MIN(CONCEPTO), "
                          "COUNT(DISTINCT DOCUMENTO), MIN(DOCUMENTO), MIN(ID_CENTRO), "
                          "MAX(ID_CENTRO), MIN(MODULO) FROM APUNTE_CONTABLE WHERE ID_EMPRESA "
                          "= 1 AND ID_EJERCICIO = ? AND ID_CANAL = 1 AND ASIENTONO = ?",
                          {kAno, asiento});
        EXPECT_EQ(x[1].asInt(), 1);
        EXPECT_EQ(x[2].asString(), "Efecto de prueba");
        EXPECT_EQ(x[4], c.documento);
        // COUNT(DISTINCT) skips nulls, so a bill with neither invoice nor contract must count 0
        // documents, and any other exactly 1.
        EXPECT_EQ(x[3].asInt(), c.documento.isNull() ? 0 : 1);
        EXPECT_EQ(x[5].asInt(), c.centro);
        // Smallest and largest centre are both the expected one, so no line can differ.
        EXPECT_EQ(x[6].asInt(), c.centro);
        EXPECT_EQ(x[7].asString(), "C");
    }
    // One entry per line, numbered in turn; the balances kept of them agree.
    EXPECT_EQ(one("SELECT COUNT(*) FROM ASIENTO_CONTABLE WHERE MODULO = 'C'").asInt(),
              int(std::size(casos)));
    // Each entry balances, so the monthly balances built from them must cancel out over the whole
    // company.
    EXPECT_NEAR(one("SELECT SUM(DEBE) - SUM(HABER) FROM SALDO_MES WHERE ID_EMPRESA = 1").asDouble(),
                0, 1e-6);
    // Four of the advances hold 210 each and the rounded one 17.36, which makes 857.36. The free
    // bill without a contract adds nothing.
    EXPECT_DOUBLE_EQ(
        one("SELECT SUM(HABER) FROM SALDO_MES WHERE CUENTA_CONTABLE = '4780000001'").asDouble(),
        210 * 4 + 17.36);
}

// The three lines all carry ID_EMISION 0. Because each is removed as soon as its bill exists, the
// next one does not clash with it, and each bill gets an entry number of its own.
TEST_F(EmisionTest, LineasRepetidasDeUnaEmisionHacenUnEfectoCadaUna) {
    // The client numbers lines by the rows it finds, so numbers repeat; nothing is kept.
    for (int i = 0; i < 3; ++i)
        execute(tr,
                "INSERT INTO EMISION_EFECTOS_C (ID_EMISION, ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                "ID_CLIENTE, FECHA, ID_TIPOPAGO, CONCEPTO, IMPORTE, FECHA_VENCIMIENTO, "
                "CUENTA_CONTABLE) VALUES (0, 1, ?, 1, 1, ?, 4, 'X', 10, ?, '4310000000')",
                {kAno, DateTime{kAno, 5, 1}, DateTime{kAno, 6, 1}});
    EXPECT_EQ(one("SELECT COUNT(*) FROM EMISION_EFECTOS_C").asInt(), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM CARTERA_CLIENTE").asInt(), 3);
    EXPECT_EQ(one("SELECT COUNT(DISTINCT ASIENTO_EMITIDO) FROM CARTERA_CLIENTE").asInt(), 3);
}

TEST_F(EmisionTest, LineasQueNoPuedenHacerUnEfectoSeRechazanSinDejarNada) {
    // Makes payment form 6 direct but without a bank account, the combination that the first case
    // expects to be refused.
    execute(tr, "UPDATE TIPO_PAGO SET PAGO_DIRECTO = 'S', CUENTA_BANCO = NULL WHERE "
                "ID_TIPOPAGO = 6");
    struct Caso {
        const char* nombre;
        Linea linea;
        // A part of the message is enough, as it is searched for inside the whole error text.
        const char* mensaje;
    };
    const Caso casos[] = {
        {"direct payment without bank account",
         {"EMISION_EFECTOS_C", 6, 10.0, "4310000000", Value(), Value()},
         "La forma de pago 6 es de pago directo y no tiene cuenta de banco."},
        {"party not in the company",
         {"EMISION_EFECTOS_P", 4, 10.0, "4010000000", Value(), Value(), "N", nullptr, Value(2), 9},
         "El proveedor nº 9 no existe o no tiene cuenta contable."},
        {"no account of its own",
         {"EMISION_LIBRE", 4, 10.0, "", Value(), Value()},
         "no tiene cuenta contable."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_NE(textoError([&] { emite(c.linea); }).find(c.mensaje), std::string::npos);
    }
    // A line with just a company and an amount has neither year nor channel, so no entry could be
    // placed. It is written by hand because emite fills both in.
    EXPECT_NE(textoError([&] {
                  execute(tr, "INSERT INTO EMISION_EFECTOS_A (ID_EMPRESA, IMPORTE) VALUES (1, 5)");
              }).find("no tiene ejercicio o canal"),
              std::string::npos);
    // The same transaction goes on after each error, so anything a refused line had already
    // written would still be visible. The list covers issue lines, bills, entry headers, entry
    // lines and monthly balances.
    for (const char* t : {"EMISION_EFECTOS_C", "EMISION_EFECTOS_P", "EMISION_EFECTOS_A",
                          "EMISION_LIBRE", "CARTERA_CLIENTE", "CARTERA_PROVEEDOR",
                          "CARTERA_ACREEDOR", "ASIENTO_CONTABLE", "APUNTE_CONTABLE", "SALDO_MES"})
        EXPECT_EQ(one(std::string("SELECT COUNT(*) FROM ") + t).asInt(), 0) << t;
}

// Deleting a bill takes its issue entry along on three conditions tried in turn: the entry is the
// bill's own, the kind of bill does not matter, and the year is still open.
TEST_F(EmisionTest, BorrarUnEfectoEmitidoDeUnEjercicioAbiertoBorraSuAsiento) {
    emite({"EMISION_EFECTOS_C", 4, 100.0, "4310000000", Value(), Value()});
    emite({"EMISION_EFECTOS_P", 5, 40.0, "4010000000", Value(), Value()});
    emite({"EMISION_LIBRE", 4, 1210.0, "4310000000", Value(), Value(7), "S"});
    // Entries are numbered in turn, so the smallest number belongs to the first client bill, not
    // to the advance issued last.
    const int asientoCliente = int(one("SELECT MIN(ASIENTO_EMITIDO) FROM CARTERA_CLIENTE").asInt());
    ASSERT_EQ(one("SELECT COUNT(*) FROM ASIENTO_CONTABLE").asInt(), 3);

    // An invoice's instalment bill (ACTIVO 'N') points at the invoice's entry: it stays.
    execute(tr,
            "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ASIENTONO, "
            "FECHA, MODULO) VALUES (1, ?, 1, 500, ?, 'F')",
            {kAno, DateTime{kAno, 2, 1}});
    // This bill shares the number of an entry that it did not create. With ACTIVO 'N', deleting it
    // must leave entry 500 in place.
    execute(tr,
            "INSERT INTO CARTERA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_CLIENTE, "
            "ESTADO, IMPORTE, ASIENTO_EMITIDO, ACTIVO) VALUES (1, ?, 1, 1, 'Emitido', 5, "
            "500, 'N')",
            {kAno});
    execute(tr, "DELETE FROM CARTERA_CLIENTE WHERE ACTIVO = 'N'");
    EXPECT_EQ(one("SELECT COUNT(*) FROM ASIENTO_CONTABLE WHERE ASIENTONO = 500").asInt(), 1);

    // Open year: the bill's own issue entry goes with its lines and balances.
    execute(tr, "DELETE FROM CARTERA_CLIENTE WHERE ASIENTO_EMITIDO = ?", {asientoCliente});
    EXPECT_EQ(
        one("SELECT COUNT(*) FROM ASIENTO_CONTABLE WHERE ASIENTONO = ?", {asientoCliente}).asInt(),
        0);
    EXPECT_EQ(
        one("SELECT COUNT(*) FROM APUNTE_CONTABLE WHERE ASIENTONO = ?", {asientoCliente}).asInt(),
        0);
    // Only the deleted entry used 4300000001, so its balance row disappears. 4381000001 belongs to
    // the advance, which is still there, and keeps its row.
    for (auto [cuenta, quedan] : {std::pair{"4300000001", 0}, std::pair{"4381000001", 1}})
        EXPECT_EQ(one("SELECT COUNT(*) FROM SALDO_MES WHERE CUENTA_CONTABLE = ?", {cuenta}).asInt(),
                  quedan)
            << cuenta;
    // Three issue entries plus entry 500 made four, and one has gone. Left are entry 500, the
    // supplier's and the advance's.
    EXPECT_EQ(one("SELECT COUNT(*) FROM ASIENTO_CONTABLE").asInt(), 3);

    // The other kinds too.
    execute(tr, "DELETE FROM CARTERA_PROVEEDOR");
    // The supplier's entry has gone with its bill, leaving entry 500 and the advance's.
    EXPECT_EQ(one("SELECT COUNT(*) FROM ASIENTO_CONTABLE").asInt(), 2);

    // Closed year: the entry stays (the client books the reversal).
    execute(tr, "UPDATE EJERCICIO SET CERRADO = 'S' WHERE ID_EMPRESA = 1 AND ID_EJERCICIO = ?",
            {kAno});
    execute(tr, "DELETE FROM CARTERA_CLIENTE");
    // The advance bill is deleted after the year was closed, so its entry remains beside entry
    // 500.
    EXPECT_EQ(one("SELECT COUNT(*) FROM ASIENTO_CONTABLE").asInt(), 2);
    // These are the three lines of the advance: 1210 in debit against 1000 and 210 in credit.
    // Entry 500 was inserted as a header only.
    EXPECT_EQ(one("SELECT COUNT(*) FROM APUNTE_CONTABLE").asInt(), 3);
}

} // namespace
