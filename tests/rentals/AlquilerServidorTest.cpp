// The rentals' providers of DMPromociones against a running server: the price index of
// every company, and the latest cadastral rows written only for the session's company and
// the rentals -1.

#include "tests/server/SesionModulo.h"

#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::test;

namespace {

TEST(DMPromocionesAlquiler, DatosCatastralesSoloDeLaEmpresaYAlquileres) {
    TestServer srv;
    ejecuta(srv, "INSERT INTO EMPRESA (ID_EMPRESA, NOMBRE) VALUES (2, 'OTRA')");
    for (auto [e, p] : {std::pair{1, -1}, std::pair{2, -1}, std::pair{1, 5}})
        ejecuta(srv, "INSERT INTO CATASTRO (ID_EMPRESA, ID_PROMOCION, ID_FINCA, FECHA, "
                     "VALOR_SUELO) VALUES (" +
                         std::to_string(e) + ", " + std::to_string(p) + ", 1, '2024-01-01', 100)");
    Sesion s(srv, "DMPromociones");
    // The provider's rows as the table's: the same fields as the unit's notifications.
    const auto leido =
        s.lee("prCatastro",
              {{"ID_EMPRESA", Value(1)}, {"ID_PROMOCION", Value(-1)}, {"ID_FINCA", Value(1)}})
            .packet;
    const auto& campos = leido.fields;
    ASSERT_EQ(leido.rows.size(), 1u);
    // The same row as another company's or development's (the three are alike).
    auto cambio = [&](int empresa, int promocion) {
        proto::Delta d = makeDelta(campos);
        proto::Row viejo = leido.rows[0];
        std::vector<std::optional<Value>> nuevo(campos.size());
        viejo[d.fieldIndex("ID_EMPRESA")] = Value(empresa);
        viejo[d.fieldIndex("ID_PROMOCION")] = Value(promocion);
        nuevo[d.fieldIndex("VALOR_SUELO")] = Value(999.0);
        d.rows.push_back(modifyRow(1, viejo, nuevo));
        return d;
    };
    auto rechazado = [&](const proto::Delta& d) {
        std::int32_t errores = 0;
        const auto f = fallo([&] { errores = s.aplica("prDatosCatastrales", d).errorCount; });
        return f.first != 0 || errores != 0;
    };
    auto suelo = [&](int e, int p) {
        return valor(srv, "SELECT VALOR_SUELO FROM CATASTRO WHERE ID_EMPRESA = " +
                              std::to_string(e) + " AND ID_PROMOCION = " + std::to_string(p))
            .asDouble();
    };
    EXPECT_TRUE(rechazado(cambio(2, -1)));
    EXPECT_TRUE(rechazado(cambio(1, 5)));
    EXPECT_DOUBLE_EQ(suelo(2, -1), 100);
    EXPECT_DOUBLE_EQ(suelo(1, 5), 100);
    EXPECT_EQ(s.aplica("prDatosCatastrales", cambio(1, -1)).errorCount, 0);
    EXPECT_DOUBLE_EQ(suelo(1, -1), 999);
    EXPECT_DOUBLE_EQ(suelo(2, -1), 100);

    // The price index: every row, ordered by month.
    ejecuta(srv, "INSERT INTO IPC (EJERCICIO, TIPO, IPC_GENERAL) VALUES (2024, '02-02', 1)");
    ejecuta(srv, "INSERT INTO IPC (EJERCICIO, TIPO, IPC_GENERAL) VALUES (2023, '01-01', 2)");
    const auto ipc = s.lee("prIPC").packet;
    ASSERT_EQ(ipc.rows.size(), 2u);
    EXPECT_EQ(ipc.rows[0][ipc.fieldIndex("TIPO")].asString(), "01-01");
}

} // namespace
