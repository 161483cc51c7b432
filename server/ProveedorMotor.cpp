// The server's providers over the provider engine.

#include "server/ProveedorServidor.h"
#include "server/provider/Provider.h"
#include "shared/Texto.h"

#include <optional>

namespace valmo::server {

namespace {

class CursorMotor : public CursorServidor {
public:
    explicit CursorMotor(std::unique_ptr<provider::Cursor> c) : c_(std::move(c)) {}
    proto::DataPacket siguiente(std::int32_t filas, bool& quedan) override {
        proto::DataPacket p;
        p.fields = c_->fields();
        quedan = c_->fetch(filas, p.rows);
        return p;
    }

private:
    std::unique_ptr<provider::Cursor> c_;
};

class ProveedorMotor : public ProveedorServidor {
public:
    ProveedorMotor(const DefProveedor& d, provider::ProviderDef def)
        : ProveedorServidor(d.nombre, d.politica), p_(std::move(def)) {}

    Lectura abre(db::Database& db, std::shared_ptr<db::Transaction> escritura,
                 const std::vector<proto::NamedValue>& params, std::int32_t filas) override {
        Lectura l;
        std::vector<proto::NamedValue> conFijos;
        if (!fijos_.empty()) {
            conFijos = params;
            for (const auto& f : fijos_) {
                std::erase_if(conFijos, [&](const proto::NamedValue& p) {
                    return EqualsNoCase(p.name, f.name);
                });
                conFijos.push_back(f);
            }
        }
        const std::vector<proto::NamedValue>& todos = fijos_.empty() ? params : conFijos;
        if (filas == proto::kMetadataOnly) {
            l.paquete.fields = p_.metadata(db);
            return l;
        }
        if (escritura && p_.hasInstalledStatement())
            if (auto enLaSesion = leeEnLaSesion(*escritura, todos)) return std::move(*enLaSesion);
        auto cursor = p_.open(db, std::move(escritura), todos);
        l.paquete.fields = cursor->fields();
        if (cursor->fetch(filas, l.paquete.rows))
            l.resto = std::make_unique<CursorMotor>(std::move(cursor));
        return l;
    }

    proto::ApplyUpdatesReply aplica(db::Transaction& tr, const proto::Delta& delta,
                                    std::int32_t maxErrores) override {
        return p_.applyUpdates(tr, delta, maxErrores);
    }

    void instala(db::Database& db, const std::string& sql,
                 std::vector<proto::NamedValue> fijos) override {
        fijos_.clear();
        p_.install(db, sql);
        fijos_ = std::move(fijos);
    }

private:
    // A statement the client installed runs read-only, which outside a save is
    // a read-only transaction of its own. Inside a save that would hide the
    // session's own changes from the refresh that follows each apply; there it
    // runs in the save's transaction instead, between a savepoint and its
    // rollback, so it sees those changes and still leaves nothing behind.
    std::optional<Lectura> leeEnLaSesion(db::Transaction& tr,
                                         const std::vector<proto::NamedValue>& params) {
        {
            db::Statement st(tr, p_.sql());
            if (st.statementType() != db::StatementType::Select) return std::nullopt;
        }
        provider::ProviderDef def = p_.definition();
        def.sql = p_.sql();
        provider::Provider lector(std::move(def));
        db::Database& db = tr.database();
        db.executeImmediate(tr, "SAVEPOINT VALMO_LECTURA");
        Lectura l;
        try {
            // Not owned: the cursor must not end the save's transaction.
            std::shared_ptr<db::Transaction> prestada(&tr, [](db::Transaction*) {});
            auto cursor = lector.open(db, prestada, params);
            l.paquete.fields = cursor->fields();
            cursor->fetch(proto::kAllRows, l.paquete.rows);
        } catch (...) {
            db.executeImmediate(tr, "ROLLBACK TO SAVEPOINT VALMO_LECTURA");
            db.executeImmediate(tr, "RELEASE SAVEPOINT VALMO_LECTURA ONLY");
            throw;
        }
        db.executeImmediate(tr, "ROLLBACK TO SAVEPOINT VALMO_LECTURA");
        db.executeImmediate(tr, "RELEASE SAVEPOINT VALMO_LECTURA ONLY");
        return l;
    }

    provider::Provider p_;
    std::vector<proto::NamedValue> fijos_;
};

} // namespace

std::unique_ptr<ProveedorServidor> creaProveedor(const DefProveedor& d) {
    provider::ProviderDef def;
    def.name = d.nombre;
    def.sql = d.sql;
    def.updateTable = d.politica.soloLectura ? std::string() : d.tabla;
    def.keyFields = d.claves;
    // The stored key is never served, so rows are found by their key alone.
    def.updateMode = d.politica.ocultaClave ? provider::UpdateMode::WhereKeyOnly
                                            : provider::UpdateMode::WhereAll;
    def.updateColumns = d.columnas;
    def.insertOnly = d.soloAltas;
    def.updateOnly = d.soloCambios;
    def.updateTableChoices = d.tablasPosibles;
    def.parentTable = d.tablaPadre;
    def.parentKey = d.clavePadre;
    def.fixedValues = d.fijos;
    return std::make_unique<ProveedorMotor>(d, std::move(def));
}

} // namespace valmo::server
