// Child modules in process: what their subsystems declare works per instance.

#include "server/ModuloHijo.h"
#include "server/ContextoServidor.h"
#include "server/ServidorVALMO.h"
#include "shared/Scrambler.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <set>

using namespace valmo;
using namespace valmo::server;

namespace {

// A child as a subsystem would write one.
class TDMPrueba : public ModuloHijo {
public:
    explicit TDMPrueba(TServidorVALMO& p) : ModuloHijo("DMPrueba", p) {
        declara(DefProveedor{"prPaises", "SELECT * FROM PAIS", "PAIS", {}, Politica{}});
        declaraConsulta("VerPaises", "prPaises");
    }
    using ModuloRemoto::miembro;
};

struct Entorno {
    test::TestDatabase tdb;
    std::unique_ptr<ContextoServidor> ctx;
    Entorno() {
        tdb.detach();
        ServerSettings s;
        s.baseDatos = QString::fromStdString(tdb.path());
        s.carpetaDatos = QString::fromStdString(tdb.dir().string());
        s.carpetaScripts = QString::fromStdString(test::TestDatabase::scriptDir().string());
        ctx = std::make_unique<ContextoServidor>(s);
        ctx->conecta();
    }
};

std::size_t filas(TServidorVALMO& principal, ModuloHijo& hijo) {
    ProveedorServidor* p = hijo.proveedor("PRPAISES");
    return p
        ->abre(
            principal.dbLectura(), [&] { return principal.dbConsulta(); }, nullptr, {},
            proto::kAllRows)
        .paquete.rows.size();
}

} // namespace

TEST(ModuloHijo, InstalledStatementStaysInItsInstance) {
    Entorno e;
    TServidorVALMO principal(*e.ctx);
    TDMPrueba a(principal), b(principal);
    std::size_t todos = filas(principal, a);
    ASSERT_GT(todos, 1u);
    a.miembro("verpaises")->cuerpo({Value("SELECT * FROM PAIS WHERE ID_PAIS = 73")});
    EXPECT_EQ(filas(principal, a), 1u);
    EXPECT_EQ(filas(principal, b), todos);
    // Not a SELECT: refused at the call.
    EXPECT_ANY_THROW(a.miembro("VERPAISES")->cuerpo({Value("DELETE FROM PAIS")}));
}

TEST(ModuloHijo, ReachedThroughTheMainModuleOnlyAfterLogin) {
    Entorno e;
    TServidorVALMO principal(*e.ctx);
    auto llama = [&](std::int32_t inst, const char* m) {
        return principal.atiende(proto::CallRequest{inst, m, {}});
    };
    auto r = llama(proto::kMainInstance, "DMCartera");
    ASSERT_TRUE(std::holds_alternative<proto::ErrorReply>(r));
    EXPECT_EQ(std::get<proto::ErrorReply>(r).code, proto::kErrNotLoggedIn);

    std::string clave = EncriptaClave("DEMO");
    principal.ValidaUsuario(Value(1), Value("DEMO"), Value(Bytes(clave.begin(), clave.end())));
    ASSERT_TRUE(principal.sesion().UsuarioValidado);
    std::set<std::int64_t> handles;
    for (const char* hijo : {"DMContabilidad", "DMCartera", "DMFacturacion", "DMPromociones",
                             "DMPromociones", "DMPresupuestos"}) {
        auto rh = llama(proto::kMainInstance, hijo);
        ASSERT_TRUE(std::holds_alternative<proto::CallReply>(rh)) << hijo;
        handles.insert(std::get<proto::CallReply>(rh).result.asInt());
    }
    EXPECT_EQ(handles.size(), 6u);
}
