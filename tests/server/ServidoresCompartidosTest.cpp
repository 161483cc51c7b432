// Several Servidor processes on one database served by a Firebird server on loopback, as
// a company that has outgrown one server runs them: what one process serialises, the
// database must keep apart across processes.

#include "tests/common/ServidorFirebird.h"
#include "tests/common/TestDatabase.h"
#include "tests/server/SesionModulo.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace valmo;
using namespace valmo::test;

namespace {

// Runs four server processes against one Firebird database and checks that simultaneous saves
// neither share a number nor skip one. A direct connection first adds the channel, customer,
// supplier and query user, and commits before the servers start. Eight threads then open a session
// each and save invoices in two steps, the header and then its entry lines, leaving any failure in
// a slot of their own. Once they are joined, a direct connection compares the stored numbers with
// full runs from 1 to n, and the balances with a calculated total.
constexpr int kCanal = 7; // a channel without entries: its first entry makes its counter

// A new header as the store inserts it (number -3), with the given values.
proto::Delta cabecera(Sesion& s, const std::string& proveedor, int ano,
                      const std::map<std::string, Value>& valores) {
    // Asks for the field descriptions only, which makeDelta needs to lay out the row.
    auto meta =
        s.c->getRecords(proveedor, {{"ID_EJERCICIO", Value(ano)}}, proto::kMetadataOnly, s.dm)
            .packet.fields;
    proto::Delta d = makeDelta(meta);
    std::vector<Value> v(meta.size());
    // Values are placed by field name, so the caller need not know the column order; fields it
    // does not name keep a default Value.
    for (const auto& [campo, valor] : valores)
        v[d.fieldIndex(campo)] = valor;
    d.rows.push_back(insertRow(1, v));
    return d;
}

std::vector<proto::FieldDef> metaLineas(Sesion& s, int ano) {
    return s.c
        ->getRecords("prApCtbleFact", {{"ID_EJERCICIO", Value(ano)}}, proto::kMetadataOnly, s.dm)
        .packet.fields;
}

// Client and supplier invoices saved at once into one channel by eight sessions on four
// processes, each as the store does it: the new header at once (numbered, with its
// entry), then the entry's lines in the window's save. Each invoice takes its number,
// register number and entry number, none is refused, shared or skipped, and the kept
// balances hold every line once.
TEST(ServidoresCompartidos, FacturasDeClientesYProveedoresALaVezEnUnCanal) {
    // Declared before the database and the servers, so it is destroyed after them and Firebird
    // outlives its users.
    ServidorFirebird fb;
    if (!fb.arranca()) GTEST_SKIP() << "no Firebird server installed here";
    TestDatabase base;
    base.detach();
    const db::ConnectParams params = fb.params(base.path());
    const std::string claveConsulta = "Consulta.4x";
    int ano = 0;
    {
        auto db = db::Database::attach(params);
        db::Transaction tr(*db);
        // This number also serves as the calendar year of the invoice dates below.
        ano = int(db::queryValue(tr, "SELECT MAX(ID_EJERCICIO) FROM EJERCICIO WHERE "
                                     "ID_EMPRESA = 1")
                      .asInt());
        // A new channel, so each series is expected to start at 1.
        db::execute(tr,
                    "INSERT INTO CANAL (ID_EMPRESA, ID_CANAL, DESCRIPCION) VALUES (1, ?, "
                    "'Compartido')",
                    {kCanal});
        db::execute(tr, "INSERT INTO CLIENTE (ID_EMPRESA, ID_CLIENTE, NOMBRE) VALUES (1, 1, 'C')");
        db::execute(tr,
                    "INSERT INTO PROVEEDOR (ID_EMPRESA, ID_PROVEEDOR, NOMBRE) VALUES (1, 1, 'P')");
        // Works whether or not the user already exists on this Firebird server. The password is
        // joined into the text because such a statement takes no parameters.
        db->executeImmediate(tr, "CREATE OR ALTER USER VALMO_CONSULTA PASSWORD '" + claveConsulta +
                                     "'");
        // Must be committed before the sessions start, or their transactions would not see these
        // rows.
        tr.commit();
    }
    std::vector<std::unique_ptr<TestServer>> servidores;
    for (int i = 0; i < 4; ++i) {
        TestServer::Options o;
        // All four processes get the same database, so a lock held inside one of them cannot keep
        // the others out.
        o.database = fb.ruta(base.path());
        o.settings = {"ClaveBD=" + fb.clave(), "ClaveConsultaBD=" + claveConsulta};
        servidores.push_back(std::make_unique<TestServer>(o));
    }

    constexpr int kSesiones = 8, kPorSesion = 24;
    // One slot per thread, sized before any thread starts. Each thread writes only its own, so no
    // lock is needed.
    std::vector<std::string> errores(kSesiones);
    std::vector<std::thread> hilos;
    for (int h = 0; h < kSesiones; ++h)
        hilos.emplace_back([&, h] {
            try {
                // Sessions h and h + 4 share a process, so the test covers contention both within
                // a process and between processes.
                Sesion s(*servidores[std::size_t(h % 4)], "DMFacturacion");
                for (int i = 0; i < kPorSesion && errores[std::size_t(h)].empty(); ++i) {
                    // Neighbouring sessions start with opposite kinds and each one alternates, so
                    // both kinds are saved at the same time. Every session makes 12 of each.
                    const bool cliente = (h + i) % 2 == 0;
                    std::map<std::string, Value> v = {{"ID_EMPRESA", Value(1)},
                                                      {"ID_EJERCICIO", Value(ano)},
                                                      {"ID_CANAL", Value(kCanal)},
                                                      {"ID_FACTURA", Value(-3)},
                                                      {"FECHA", Value(DateTime{ano, 3, 1})},
                                                      {"ID_TIPOPAGO", Value(2)},
                                                      {"ACTIVO", Value("S")}};
                    if (cliente) {
                        v["ID_CLIENTE"] = Value(1);
                    } else {
                        v["ID_PROVEEDOR"] = Value(1);
                        v["FECHA_SFRA"] = Value(DateTime{ano, 3, 1});
                        v["NUM_SFRA"] = Value("??");
                    }
                    const char* proveedor = cliente ? "prFraCliente" : "prFraPro";
                    // Sent without ComienzaTransaccion, so the header is saved on its own before
                    // the lines' transaction begins.
                    auto r = s.aplica(proveedor, cabecera(s, proveedor, ano, v));
                    if (r.errorCount) {
                        errores[std::size_t(h)] = r.errors.at(0).message;
                        break;
                    }
                    // Then the window's save: the entry's lines, in the save's transaction.
                    Value asiento;
                    // The server chose the entry number, so it is read from the refreshed row that
                    // comes back. The lines below need it to belong to this invoice's entry.
                    for (const auto& c : r.refreshed.at(0).values)
                        if (c.name == "ASIENTONO") asiento = c.value;
                    // The debit account comes first and the credit account second, matching n in
                    // the loop below.
                    const char* cuentas[2] = {cliente ? "4300000001" : "6000000000",
                                              cliente ? "7000000000" : "4000000001"};
                    proto::Delta lineas = makeDelta(metaLineas(s, ano));
                    for (int n = 0; n < 2; ++n) {
                        std::vector<Value> l(lineas.fields.size());
                        auto pon = [&](const char* campo, Value x) {
                            l[std::size_t(lineas.fieldIndex(campo))] = std::move(x);
                        };
                        pon("ID_EMPRESA", Value(1));
                        pon("ID_EJERCICIO", Value(ano));
                        pon("ID_CANAL", Value(kCanal));
                        pon("ASIENTONO", asiento);
                        pon("APUNTENO", Value(n + 1));
                        pon("CUENTA_CONTABLE", Value(cuentas[n]));
                        pon("SALDO_DEBE", Value(n == 0 ? 121.0 : 0.0));
                        pon("SALDO_HABER", Value(n == 0 ? 0.0 : 121.0));
                        pon("ID_CENTRO", Value(0));
                        pon("PUNTEADO", Value("N"));
                        pon("ACTIVO", Value("N"));
                        pon("CONCEPTO", Value("Factura"));
                        pon("MODULO", Value("F"));
                        lineas.rows.push_back(insertRow(n + 1, l));
                    }
                    // From here to AplicarCambios the session holds its process's write
                    // transaction, and the other session on that server has to wait.
                    s.c->call("ComienzaTransaccion");
                    auto g = s.aplica("prApCtbleFact", lineas);
                    if (g.errorCount) {
                        errores[std::size_t(h)] = g.errors.at(0).message;
                        // Gives the transaction back before leaving, so the session sharing this
                        // server is not held up by a failed save.
                        s.c->call("DeshacerCambios");
                        break;
                    }
                    s.c->call("AplicarCambios");
                }
            } catch (const std::exception& e) {
                // An exception leaving a thread function would end the whole test program, so its
                // text is kept and checked after the join.
                errores[std::size_t(h)] = e.what();
            }
        });
    for (auto& h : hilos)
        h.join();
    for (const auto& e : errores)
        EXPECT_EQ(e, "");

    auto db = db::Database::attach(params);
    db::Transaction tr(*db, db::TxOptions{true});
    // Gathers a column as a set of texts. A repeated number shrinks the set and a skipped one
    // leaves another in its place, so one comparison finds both: 96 invoices with one number used
    // twice give at most 95 values.
    auto numeros = [&](const std::string& sql) {
        std::set<std::string> r;
        db::Statement st(tr, sql);
        st.execute();
        while (st.fetch())
            r.insert(st.value(std::size_t(0)).asString());
        return r;
    };
    auto deUnoAN = [](int n) {
        std::set<std::string> r;
        for (int i = 1; i <= n; ++i)
            r.insert(std::to_string(i));
        return r;
    };
    auto registrosDeUnoAN = [](int n) {
        std::set<std::string> r;
        for (int i = 1; i <= n; ++i) {
            std::string t = std::to_string(i);
            // Register numbers are stored as five digits with leading zeros: 7 becomes "00007" and
            // 96 becomes "00096".
            r.insert(std::string(5 - t.size(), '0') + t);
        }
        return r;
    };
    // 8 sessions x 24 invoices / 2 kinds = 96 of each kind.
    const int mitad = kSesiones * kPorSesion / 2;
    const std::string canal = " WHERE ID_CANAL = " + std::to_string(kCanal);
    EXPECT_EQ(numeros("SELECT ID_FACTURA FROM FACTURA_CLIENTE" + canal), deUnoAN(mitad));
    EXPECT_EQ(numeros("SELECT ID_FACTURA FROM FACTURA_PROVEEDOR" + canal), deUnoAN(mitad));
    EXPECT_EQ(numeros("SELECT REGISTROIVANO FROM FACTURA_CLIENTE" + canal),
              registrosDeUnoAN(mitad));
    EXPECT_EQ(numeros("SELECT REGISTROIVANO FROM FACTURA_PROVEEDOR" + canal),
              registrosDeUnoAN(mitad));
    // One entry per invoice, numbered 1 to the count of both kinds, each invoice its own.
    EXPECT_EQ(numeros("SELECT ASIENTONO FROM ASIENTO_CONTABLE" + canal), deUnoAN(2 * mitad));
    // Both tables together must give 192 different entry numbers; a client and a supplier invoice
    // sharing one would leave 191.
    EXPECT_EQ(numeros("SELECT ASIENTONO FROM FACTURA_CLIENTE" + canal +
                      " UNION ALL SELECT "
                      "ASIENTONO FROM FACTURA_PROVEEDOR" +
                      canal),
              deUnoAN(2 * mitad));
    // The counter must stand at the last number given out, 192, with none taken and lost.
    EXPECT_EQ(db::queryValue(tr, "SELECT ULTIMO FROM CONTADOR_ASIENTO" + canal).asInt(), 2 * mitad);
    // Every entry's lines saved, and the kept balances hold each of them once.
    EXPECT_EQ(db::queryValue(tr, "SELECT COUNT(*) FROM APUNTE_CONTABLE" + canal).asInt(),
              4 * mitad);
    // Each account gets 121 from each of the 96 invoices of its kind, 11616 in all. Debit and
    // credit can be added together because each account is used on one side only. A lost update
    // would make the sum smaller, and a line counted twice would make it larger.
    for (const char* cuenta : {"4300000001", "7000000000", "6000000000", "4000000001"})
        EXPECT_DOUBLE_EQ(db::queryValue(tr,
                                        "SELECT SUM(DEBE + HABER) FROM SALDO_MES" + canal +
                                            " AND CUENTA_CONTABLE = ?",
                                        {Value(cuenta)})
                             .asDouble(),
                         121.0 * mitad)
            << cuenta;
}

} // namespace
