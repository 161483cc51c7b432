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

constexpr int kEmpresa = 1;
constexpr int kAno = 2025;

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
    test::TestDatabase tdb;
    Transaction tr{tdb.db()};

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

    Value one(const std::string& sql, const std::vector<Value>& p = {}) {
        return queryValue(tr, sql, p);
    }
    // A new client invoice numbered by the database; returns its number.
    int factura(const char* tabla, const char* sujeto, int canal, DateTime fecha,
                int idSujeto = 1, Transaction* t = nullptr) {
        Transaction& x = t ? *t : tr;
        execute(x,
                std::string("INSERT INTO ") + tabla + " (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, " +
                    "ID_FACTURA, FECHA, " + sujeto + ", ID_TIPOPAGO, ID_IRPF) VALUES " +
                    "(?, ?, ?, -3, ?, ?, 2, 1)",
                {kEmpresa, kAno, canal, fecha, idSujeto});
        return int(queryValue(x,
                              std::string("SELECT MAX(ID_FACTURA) FROM ") + tabla +
                                  " WHERE ID_EMPRESA = ? AND ID_EJERCICIO = ? AND ID_CANAL = ?",
                              {kEmpresa, kAno, canal})
                       .asInt());
    }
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

    EXPECT_EQ(one("SELECT REGISTROIVANO FROM FACTURA_CLIENTE WHERE ID_CANAL = 0").asString(),
              "00003");
    EXPECT_EQ(one("SELECT REGISTROIVANO FROM FACTURA_DEUDOR").asString(), "00004");
    EXPECT_EQ(one("SELECT REGISTROIVANO FROM FACTURA_PROVEEDOR").asString(), "00001");

    // Each invoice has an entry header of its own, module F, of its channel and date.
    auto r = queryRow(tr, "SELECT A.MODULO, A.FECHA, A.ID_CANAL FROM FACTURA_CLIENTE F JOIN "
                          "ASIENTO_CONTABLE A ON A.ID_EMPRESA = F.ID_EMPRESA AND "
                          "A.ID_EJERCICIO = F.ID_EJERCICIO AND A.ID_CANAL = F.ID_CANAL AND "
                          "A.ASIENTONO = F.ASIENTONO WHERE F.ID_CANAL = 1 AND F.ID_FACTURA = 2");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].asString(), "F");
    EXPECT_EQ(r[1].asDateTime().day, 4);
    EXPECT_EQ(r[2].asInt(), 1);
    EXPECT_EQ(one("SELECT COUNT(DISTINCT ASIENTONO) FROM FACTURA_CLIENTE WHERE ID_CANAL = 1")
                  .asInt(),
              2);
    // The key of an invoice does not change.
    EXPECT_NE(textoError([&] {
                  execute(tr, "UPDATE FACTURA_CLIENTE SET ID_FACTURA = 9 WHERE ID_FACTURA = 1 "
                              "AND ID_CANAL = 1");
              }).find("No se puede cambiar"),
              std::string::npos);
}

TEST_F(FacturaTest, PlazosHacenSustituyenYQuitanSusEfectos) {
    const int f = factura("FACTURA_CLIENTE", "ID_CLIENTE", 1, DateTime{kAno, 3, 1});
    execute(tr, "UPDATE TIPO_PAGO SET PAGO_DIRECTO = 'S', CUENTA_BANCO = '5720000001' WHERE "
                "ID_TIPOPAGO = 5");
    plazo("FORMAS_PAGOCLI", 1, f, 1, 4, 60);
    plazo("FORMAS_PAGOCLI", 1, f, 2, 5, 40);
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
    EXPECT_EQ(a[4].asInt(),
              one("SELECT ASIENTONO FROM FACTURA_CLIENTE WHERE ID_CANAL = 1 AND ID_FACTURA = ?",
                  {f})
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
    for (const char* sql :
         {"UPDATE FORMAS_PAGOCLI SET IMPORTE = 70 WHERE ID_FACTURA = ? AND APUNTENO = 1",
          "DELETE FROM FORMAS_PAGOCLI WHERE ID_FACTURA = ? AND APUNTENO = 1",
          "DELETE FROM FACTURA_CLIENTE WHERE ID_CANAL = 1 AND ID_FACTURA = ?"}) {
        const std::string e = textoError([&] { execute(tr, sql, {f}); });
        EXPECT_NE(e.find("1/1 con vencimiento 31/3/2025 por 65,00 está Cobrado"),
                  std::string::npos)
            << sql << ": " << e;
    }
    EXPECT_DOUBLE_EQ(efecto(1)[1].asDouble(), 65);

    // An invoice made for an existing bill makes no bill of its own.
    const int g = factura("FACTURA_CLIENTE", "ID_CLIENTE", 1, DateTime{kAno, 3, 2});
    execute(tr, "UPDATE FACTURA_CLIENTE SET ACTIVO = 'N' WHERE ID_CANAL = 1 AND ID_FACTURA = ?",
            {g});
    plazo("FORMAS_PAGOCLI", 1, g, 1, 4, 10);
    EXPECT_EQ(one("SELECT COUNT(*) FROM CARTERA_CLIENTE WHERE ID_FACTURA = ?", {g}).asInt(), 0);
}

TEST_F(FacturaTest, BorrarFacturaSeLlevaTodoYLibraSuNumero) {
    const int f1 = factura("FACTURA_CLIENTE", "ID_CLIENTE", 1, DateTime{kAno, 4, 1});
    const int f2 = factura("FACTURA_CLIENTE", "ID_CLIENTE", 1, DateTime{kAno, 4, 2});
    for (int f : {f1, f2}) {
        execute(tr,
                "INSERT INTO CONCEPTOS_FRACLI (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                "APUNTENO, CONCEPTO, BASE_IMPONIBLE, ID_IVA, CUENTA_CONTABLE) VALUES (1, ?, 1, "
                "?, 1, 'Venta', 100, 3, '7000000000')",
                {kAno, f});
        execute(tr, "INSERT INTO IVA_FRACLI (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, ID_FACTURA, "
                    "ID_IVA, BASE_IMPONIBLE) VALUES (1, ?, 1, ?, 3, 100)",
                {kAno, f});
        plazo("FORMAS_PAGOCLI", 1, f, 1, 4, 121);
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
              }).find("Al no ser la última factura no se puede borrar. Posiciónese sobre la "
                      "última."),
              std::string::npos);

    execute(tr, "DELETE FROM FACTURA_CLIENTE WHERE ID_CANAL = 1 AND ID_FACTURA = ?", {f2});
    for (const char* t : {"CONCEPTOS_FRACLI", "IVA_FRACLI", "FORMAS_PAGOCLI", "CARTERA_CLIENTE"})
        EXPECT_EQ(one(std::string("SELECT COUNT(*) FROM ") + t + " WHERE ID_FACTURA = ?", {f2})
                      .asInt(),
                  0)
            << t;
    EXPECT_EQ(one("SELECT COUNT(*) FROM ASIENTO_CONTABLE WHERE MODULO = 'F'").asInt(), 1);
    EXPECT_EQ(one("SELECT COUNT(*) FROM APUNTE_CONTABLE WHERE MODULO = 'F'").asInt(), 1);
    // Its number and register number are free again.
    EXPECT_EQ(factura("FACTURA_CLIENTE", "ID_CLIENTE", 1, DateTime{kAno, 4, 3}), f2);
    EXPECT_EQ(one("SELECT REGISTROIVANO FROM FACTURA_CLIENTE WHERE ID_FACTURA = ?", {f2})
                  .asString(),
              "00002");

    // A party with invoices stays.
    EXPECT_NE(textoError([&] {
                  execute(tr, "DELETE FROM CLIENTE WHERE ID_EMPRESA = 1 AND ID_CLIENTE = 1");
              }).find("tiene facturas"),
              std::string::npos);
    // A company goes with all its invoices, whatever their order.
    execute(tr, "DELETE FROM EMPRESA WHERE ID_EMPRESA = 1");
    EXPECT_EQ(one("SELECT COUNT(*) FROM FACTURA_CLIENTE").asInt(), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM CARTERA_CLIENTE").asInt(), 0);
}

// Eight connections insert 50 invoices each into one channel at once, each insert in a
// transaction of its own: numbers and register numbers are 1 to 400, none twice.
TEST_F(FacturaTest, InsercionesSimultaneasNoRepitenNiSaltanNumeros) {
    tr.commit();
    std::vector<std::thread> hilos;
    std::vector<std::string> errores(8);
    for (int h = 0; h < 8; ++h)
        hilos.emplace_back([&, h] {
            try {
                auto base = Database::attach(tdb.params());
                for (int i = 0; i < 50; ++i) {
                    Transaction t(*base);
                    execute(t,
                            "INSERT INTO FACTURA_CLIENTE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                            "ID_FACTURA, FECHA, ID_CLIENTE, ID_TIPOPAGO) VALUES (1, ?, 1, -3, "
                            "?, 1, 2)",
                            {kAno, DateTime{kAno, 5, 1}});
                    t.commit();
                }
            } catch (const std::exception& e) {
                errores[h] = e.what();
            }
        });
    for (auto& h : hilos)
        h.join();
    for (auto& e : errores)
        EXPECT_EQ(e, "");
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
    EXPECT_EQ(numeros.size(), 400u);
    EXPECT_EQ(*numeros.begin(), 1);
    EXPECT_EQ(*numeros.rbegin(), 400);
    EXPECT_EQ(registros.size(), 400u);
    EXPECT_EQ(*registros.begin(), "00001");
    EXPECT_EQ(*registros.rbegin(), "00400");
    EXPECT_EQ(asientos.size(), 400u);
}

} // namespace
