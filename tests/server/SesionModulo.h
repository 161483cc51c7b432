#pragma once
// A logged-in client of a child module on a real Servidor, and small reads and writes of
// the test database, shared by the child modules' tests.

#include "tests/server/ServerFixture.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace valmo::test {

struct Sesion {
    std::unique_ptr<TestClient> c;
    std::int32_t dm = 0;
    Sesion(TestServer& srv, const char* modulo) : c(srv.connect()) {
        if (!c->login()) throw std::runtime_error("login refused");
        dm = std::int32_t(c->call(modulo).asInt());
    }
    Value llama(const std::string& m, std::vector<Value> a = {}) {
        return c->call(m, std::move(a), dm);
    }
    proto::GetRecordsReply lee(const std::string& p, std::vector<proto::NamedValue> params = {}) {
        return c->getRecords(p, std::move(params), proto::kAllRows, dm);
    }
    proto::ApplyUpdatesReply aplica(const std::string& p, const proto::Delta& d) {
        return c->applyUpdates(p, d, 0, dm);
    }
};

// The error a call comes back with: code and text (code 0: it succeeded).
inline std::pair<std::int32_t, std::string> fallo(const std::function<void()>& f) {
    try {
        f();
    } catch (const proto::RemoteError& e) {
        return {e.code(), e.what()};
    }
    return {0, ""};
}

inline Value valor(TestServer& srv, const std::string& sql, const std::vector<Value>& p = {}) {
    db::Transaction tr(srv.database(), db::TxOptions{true});
    return db::queryValue(tr, sql, p);
}

inline void ejecuta(TestServer& srv, const std::string& sql, const std::vector<Value>& p = {}) {
    db::Transaction tr(srv.database());
    db::execute(tr, sql, p);
    tr.commit();
}

// The demonstration company's latest fiscal year.
inline int anoActual(TestServer& srv) {
    return int(valor(srv, "SELECT MAX(ID_EJERCICIO) FROM EJERCICIO WHERE ID_EMPRESA = 1").asInt());
}

} // namespace valmo::test
