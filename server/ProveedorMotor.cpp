// The server's providers over the provider engine.

#include "server/ProveedorServidor.h"
#include "server/provider/Provider.h"
#include "shared/Texto.h"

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

    Lectura abre(db::Database& db, const std::function<BaseConsulta()>& consulta,
                 std::shared_ptr<db::Transaction> escritura,
                 const std::vector<proto::NamedValue>& params, std::int32_t filas) override {
        // A statement the client installed runs only as the database user for
        // installed statements, in a read-only transaction of its own: inside a
        // save too, where it sees what is committed.
        const bool instalada = p_.hasInstalledStatement();
        db::Database& origen = instalada ? consulta().db : db;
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
            l.paquete.fields = p_.metadata(origen);
            return l;
        }
        if (instalada && escritura) {
            // What the save applied through this provider is shown as the save
            // left it, read by key with the provider's own text.
            auto cursor = p_.open(origen, nullptr, todos);
            l.paquete.fields = cursor->fields();
            cursor->fetch(proto::kAllRows, l.paquete.rows);
            p_.showApplied(*escritura, l.paquete.rows);
            return l;
        }
        if (instalada) escritura.reset();
        auto cursor = p_.open(origen, std::move(escritura), todos);
        l.paquete.fields = cursor->fields();
        if (cursor->fetch(filas, l.paquete.rows))
            l.resto = std::make_unique<CursorMotor>(std::move(cursor));
        return l;
    }

    proto::ApplyUpdatesReply aplica(db::Transaction& tr, const std::vector<proto::FieldDef>& campos,
                                    const provider::DeltaRows& filas, std::int32_t maxErrores,
                                    const provider::RowScope* ambito) override {
        return p_.applyUpdates(tr, campos, filas, maxErrores, ambito);
    }

    void instala(BaseConsulta consulta, const std::string& sql,
                 std::vector<proto::NamedValue> fijos, bool propia) override {
        fijos_.clear();
        p_.install(consulta.db, sql, propia);
        fijos_ = std::move(fijos);
    }

private:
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
