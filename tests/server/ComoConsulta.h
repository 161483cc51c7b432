#pragma once
// The second wall behind the named statements: a statement installed on a provider is
// prepared and read as the database user for installed statements, whatever its text.
// Clients no longer send text, so the tests put text there themselves.

#include "server/provider/Provider.h"
#include "tests/server/ServerFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace valmo::test {

// Installs `sql` on a provider of its own and reads it, as the server does for an installed
// statement, on an attachment as the user for installed statements. Throws when the text
// is refused at installation or when read.
inline proto::DataPacket leeComoConsulta(TestServer& srv, const std::string& sql,
                                         const std::string& usuario = "VALMO_CONSULTA") {
    db::ConnectParams p;
    p.database = srv.database().params().database;
    p.user = usuario;
    p.role = "VALMO_LECTURA";
    auto base = db::Database::attach(p);
    provider::ProviderDef def;
    def.name = "prPrueba";
    provider::Provider prov(def);
    prov.install(*base, sql);
    auto cursor = prov.open(*base, nullptr, {});
    proto::DataPacket paquete;
    paquete.fields = cursor->fields();
    cursor->fetch(proto::kAllRows, paquete.rows);
    return paquete;
}

} // namespace valmo::test
