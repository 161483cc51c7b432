/*
 * Checks which connection object a stored setting selects, and that connections with nothing
 * behind them throw when used. No server is needed.
 */
#include "client/data/Conexion.h"

#include <gtest/gtest.h>

using namespace valmo;
using namespace valmo::data;

TEST(Conexion, TheRegistryValueChoosesTheTransport) {
    // aviso is the expected result of Elige: true for a value that is absent, empty or not a
    // number. Blanks around the 1 are ignored, and "2" falls back to type 0 with no aviso.
    struct Case {
        std::optional<std::string> value;
        int tipo;
        bool aviso;
    } cases[] = {
        {std::string("1"), 1, false},   {std::string(" 1 "), 1, false},
        {std::string("0"), 0, false},   {std::string("2"), 0, false},
        {std::nullopt, 0, true},        {std::string(""), 0, true},
        {std::string("DCOM"), 0, true},
    };
    for (const auto& c : cases) {
        ConexionesCliente cc;
        EXPECT_EQ(cc.Elige(c.value), c.aviso) << c.value.value_or("<none>");
        EXPECT_EQ(cc.TipoConexion, c.tipo);
        // The casts give both branches one pointer type, which the conditional operator needs.
        EXPECT_EQ(cc.ConexionActiva, c.tipo == 1 ? static_cast<RemoteServer*>(&cc.ConexionTCP)
                                                 : static_cast<RemoteServer*>(&cc.ServidorRemoto));
    }
    ConexionesCliente cc;
    EXPECT_EQ(cc.ConexionTCP.Host, "localhost");
    EXPECT_EQ(cc.ServidorRemoto.ServerName, "Servidor.ServidorVALMO");
    EXPECT_EQ(cc.ServidorRemoto.ServerGUID, "{A66DA41B-ED5D-4D63-9B7D-4AF7F7A7024E}");
}

TEST(Conexion, NothingListeningIsAConnectionError) {
    SocketConnection c;
    c.Host = "127.0.0.1";
    c.Port = 1; // nothing listens on port 1
    EXPECT_THROW(c.Open(), EConnectionError);
    EXPECT_FALSE(c.Connected());
    DCOMConnection d;
    d.LocalSocket = "/nonexistent/valmo.sock";
    d.ServerProgram = "/nonexistent/Servidor";
    EXPECT_THROW(d.Open(), EConnectionError);
    SharedConnection s;
    // With no ParentConnection set, the failure is a dataset error and not a connection error.
    s.ChildName = "DMCartera";
    EXPECT_THROW(s.Instance(), EDatabaseError);
}
