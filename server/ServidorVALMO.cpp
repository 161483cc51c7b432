#include "server/ServidorVALMO.h"

#include "server/ClaveUsuario.h"
#include "server/ContextoServidor.h"
#include "server/ModuloHijo.h"
#include "server/ProveedorServidor.h"
#include "server/consultas/Modulos.h"
#include "shared/Scrambler.h"

#include <QString>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>

namespace valmo::server {

namespace {

// A refusal that travels to the client with a protocol error code.
struct Rechazo : std::runtime_error {
    Rechazo(std::int32_t c, const std::string& m) : std::runtime_error(m), codigo(c) {}
    std::int32_t codigo;
};

[[noreturn]] void sinSesion() {
    throw Rechazo(proto::kErrNotLoggedIn, "Not logged in: validate the user first");
}

// Scrambled keys are raw bytes; the client may send them as text or as bytes.
std::string textoCrudo(const Value& v) {
    if (v.isNull()) return {};
    if (v.type() == ValueType::Bytes) {
        const Bytes& b = v.asBytes();
        return std::string(b.begin(), b.end());
    }
    return v.asString();
}

// USUARIO.CLAVE holds octets.
Value octetos(const std::string& s) {
    return Value(Bytes(s.begin(), s.end()));
}

bool comoBooleano(const Value& v) {
    if (v.isNull()) return false;
    try {
        return v.asBool();
    } catch (...) {
        try {
            return v.asInt() != 0;
        } catch (...) {
            return false;
        }
    }
}

Politica publica() {
    Politica p;
    p.antesDeLogin = true;
    p.soloLectura = true;
    p.empresaDeSesion = false;
    return p;
}
Politica deEmpresa() {
    return Politica{};
}
Politica global() {
    Politica p;
    p.empresaDeSesion = false;
    return p;
}
Politica soloLectura(Politica p) {
    p.soloLectura = true;
    return p;
}

} // namespace

TServidorVALMO::TServidorVALMO(ContextoServidor& ctx) : ModuloRemoto("ServidorVALMO"), ctx_(ctx) {
    sesion_.id = ctx_.nuevaSesion();
    sesion_.ClienteDetectado = false;
    declaraMiembros();
    declaraProveedores();
}

TServidorVALMO::~TServidorVALMO() {
    // Cursors may read inside the write transaction: they go first.
    cursores_.clear();
    hijos_.clear();
    ctx_.transaccion.abandona(sesion_.id);
}

void TServidorVALMO::declaraMiembros() {
    declaraMiembro("DMContabilidad", [this](const Argumentos&) {
        return creaHijo(std::make_unique<TDMContabilidad>(*this));
    });
    declaraMiembro("DMCartera", [this](const Argumentos&) {
        return creaHijo(std::make_unique<TDMCartera>(*this));
    });
    declaraMiembro("DMFacturacion", [this](const Argumentos&) {
        return creaHijo(std::make_unique<TDMFacturacion>(*this));
    });
    declaraMiembro("DMPromociones", [this](const Argumentos&) {
        return creaHijo(std::make_unique<TDMPromociones>(*this));
    });
    declaraMiembro("DMPresupuestos", [this](const Argumentos&) {
        return creaHijo(std::make_unique<TDMPresupuestos>(*this));
    });

    declaraMiembro(
        "PideConexion",
        [this](const Argumentos& a) {
            ctx_.conexiones.PideConexion(textoCrudo(argumento(a, 0)));
            return Value();
        },
        true);
    declaraMiembro(
        "DetectaCliente",
        [this](const Argumentos& a) {
            sesion_.ClienteDetectado = textoCrudo(argumento(a, 0)) == proto::kIdentificacionCliente;
            return Value();
        },
        true);
    declaraMiembro("PresentaCliente", [this](const Argumentos& a) {
        ctx_.conexiones.PresentaCliente(textoCrudo(argumento(a, 0)));
        return Value();
    });
    declaraMiembro(
        "DespideCliente",
        [this](const Argumentos& a) {
            ctx_.conexiones.DespideCliente(textoCrudo(argumento(a, 0)));
            return Value();
        },
        true);
    declaraMiembro(
        "ValidaUsuario",
        [this](const Argumentos& a) {
            ValidaUsuario(argumento(a, 0), argumento(a, 1), argumento(a, 2));
            return Value();
        },
        true);
    declaraMiembro(
        "ValidaAdministrador",
        [this](const Argumentos& a) {
            ValidaAdministrador(argumento(a, 0), argumento(a, 1));
            return Value();
        },
        true);
    declaraMiembro("ComienzaTransaccion", [this](const Argumentos&) {
        ComienzaTransaccion();
        return Value();
    });
    declaraMiembro("DeshacerCambios", [this](const Argumentos&) {
        DeshacerCambios();
        return Value();
    });
    declaraMiembro("AplicarCambios", [this](const Argumentos&) {
        AplicarCambios();
        return Value();
    });
    declaraMiembro("CambiaClave", [this](const Argumentos& a) {
        CambiaClave(argumento(a, 0), argumento(a, 1), argumento(a, 2), argumento(a, 3),
                    argumento(a, 4));
        return Value();
    });
    for (auto& m : consultas::MiembrosPrincipal()) {
        auto def = std::make_shared<const consultas::MiembroConsultas>(std::move(m));
        declaraMiembro(def->nombre, [this, def](const Argumentos& a) {
            return instalaConsulta(*def, *this, *this, a);
        });
    }
    declaraMiembro("HacerCopia", [this](const Argumentos&) {
        // A copy not made is a failure the client shows.
        ResultadoCopia r = ctx_.hacerCopia();
        if (!r.hecha) throw std::runtime_error(r.error.toStdString());
        return Value();
    });
}

void TServidorVALMO::declaraProveedores() {
    auto de = [this](std::string nombre, std::string sql, std::string tabla,
                     std::vector<std::string> claves, Politica p) {
        declaraProveedor(creaProveedor(DefProveedor{std::move(nombre), std::move(sql),
                                                    std::move(tabla), std::move(claves), p}));
    };
    declaraEmpresa(false);
    de("prEmpresas", "SELECT ID_EMPRESA, NOMBRE FROM EMPRESA", "", {"ID_EMPRESA"}, publica());
    Politica usuario = deEmpresa();
    usuario.escrituraAdministracion = true;
    usuario.ocultaClave = true;
    de("prUsuario", "SELECT * FROM USUARIO WHERE ID_EMPRESA = :ID_EMPRESA", "USUARIO",
       {"ID_EMPRESA", "ID_USUARIO"}, usuario);
    // Filled by the server from the validated session, never by the client.
    Politica permisos = soloLectura(global());
    de("prQUsuPermit",
       "SELECT ID_USUARIO, NOMBRE, NIVEL1, NIVEL2, NIVEL3 FROM USUARIO "
       "WHERE ID_EMPRESA = :ID_EMPRESA AND UPPER(NOMBRE) = :USUARIO AND NOMBRE = :NOMBRE",
       "", {"ID_USUARIO"}, permisos);
    de("prEjercicio", "SELECT * FROM EJERCICIO WHERE ID_EMPRESA = :ID_EMPRESA", "EJERCICIO",
       {"ID_EMPRESA", "ID_EJERCICIO"}, deEmpresa());
    de("prEjercicioCtble",
       "SELECT * FROM EJERCICIO_CONTABLE WHERE ID_EMPRESA = :ID_EMPRESA AND ID_EJERCICIO = "
       ":ID_EJERCICIO",
       "EJERCICIO_CONTABLE", {}, deEmpresa());
    de("prEjercicioCerrado",
       "SELECT ID_EMPRESA, ID_EJERCICIO, CERRADO FROM EJERCICIO WHERE ID_EMPRESA = :ID_EMPRESA",
       "EJERCICIO", {"ID_EMPRESA", "ID_EJERCICIO"}, deEmpresa());

    struct Tabla {
        const char* proveedor;
        const char* tabla;
        std::vector<std::string> claves;
    };
    const Tabla deLaEmpresa[] = {
        {"prCanal", "CANAL", {"ID_EMPRESA", "ID_CANAL"}},
        {"prCentro", "CENTRO", {"ID_EMPRESA", "ID_CENTRO"}},
        {"prIRPF", "IRPF", {"ID_EMPRESA", "ID_IRPF"}},
        {"prIVA", "IVA", {"ID_EMPRESA", "ID_IVA"}},
        {"prBanco", "BANCO", {"ID_EMPRESA", "ID_BANCO"}},
        {"prAcreedor", "ACREEDOR", {}},
        {"prCliente", "CLIENTE", {}},
        {"prProveedor", "PROVEEDOR", {}},
        {"prDeudor", "DEUDOR", {}},
        {"prSolar", "SOLAR", {"ID_EMPRESA", "ID_SOLAR"}},
        {"prVisita", "VISITA", {"ID_EMPRESA", "ID_VISITA"}},
        {"prTipoConstruccion", "TIPO_CONSTRUCCION", {"ID_EMPRESA", "ID_TIPOCONSTRUCCION"}},
        {"prAgente", "AGENTE", {}},
    };
    for (const Tabla& t : deLaEmpresa)
        de(t.proveedor, std::string("SELECT * FROM ") + t.tabla + " WHERE ID_EMPRESA = :ID_EMPRESA",
           t.tabla, t.claves, deEmpresa());

    const Tabla todas[] = {
        {"prMoneda", "MONEDA", {"ID_MONEDA"}},
        {"prParidad", "PARIDAD", {}},
        {"prRegistro", "REGISTRO", {"ID_REGISTRO"}},
        {"prNaturalezaCta", "NATURALEZA_CUENTA", {"CODIGO"}},
        {"prMedioDifusion", "MEDIO_DIFUSION", {"ID_MEDIODIFUSION"}},
        {"prTipo_Pago", "TIPO_PAGO", {"ID_TIPOPAGO"}},
        {"prConfirming", "CONFIRMING", {"ID_CONFIRMING"}},
        {"prPais", "PAIS", {"ID_PAIS"}},
        {"prConfig", "CONFIGURACION", {}},
    };
    for (const Tabla& t : todas)
        de(t.proveedor, std::string("SELECT * FROM ") + t.tabla, t.tabla, t.claves, global());
    // The session's company's chart (VerPGC installs the year's form of it).
    de("prPGC", "SELECT * FROM PGC WHERE ID_EMPRESA = :ID_EMPRESA", "PGC",
       {"ID_EMPRESA", "CUENTA_CONTABLE"}, deEmpresa());
    // The 2008 layout is read through the same provider and its edits stay in its table.
    DefProveedor cuentasAnuales("prCuentasAnuales",
                                "SELECT * FROM CUENTAS_ANUALES WHERE ID_EMPRESA = :ID_EMPRESA",
                                "CUENTAS_ANUALES", {}, deEmpresa());
    cuentasAnuales.tablasPosibles = {"CUENTAS_ANUALES", "CUENTAS_ANUALES_2008"};
    declaraProveedor(creaProveedor(cuentasAnuales));

    de("prHistorialMoneda", "SELECT * FROM HISTORIAL_MONEDA WHERE ID_MONEDA = :ID_MONEDA",
       "HISTORIAL_MONEDA", {}, global());
    de("prSolarEstudio",
       "SELECT * FROM SOLAR_ESTUDIO WHERE ID_EMPRESA = :ID_EMPRESA AND ID_SOLAR = :ID_SOLAR",
       "SOLAR_ESTUDIO", {}, deEmpresa());
    de("prSolarEstudioConceptos",
       "SELECT * FROM SOLAR_ESTUDIO_CONCEPTOS WHERE ID_EMPRESA = :ID_EMPRESA AND ID_SOLAR = "
       ":ID_SOLAR",
       "SOLAR_ESTUDIO_CONCEPTOS", {}, deEmpresa());
    const Tabla confirming[] = {
        {"prConfirmingCab", "CONFIRMING_CABECERA", {}},
        {"prConfirmingDet", "CONFIRMING_DETALLE", {}},
        {"prConfirmingTot", "CONFIRMING_TOTAL", {}},
    };
    for (const Tabla& t : confirming)
        de(t.proveedor,
           std::string("SELECT * FROM ") + t.tabla + " WHERE ID_CONFIRMING = :ID_CONFIRMING",
           t.tabla, t.claves, global());
    // The loan simulator's scratch rows; never applied.
    de("prPromocionPrestamo",
       "SELECT CUOTANO, CUOTA, CUOTA_INTERES, CUOTA_AMORTIZACION, TOTAL_AMORTIZADO, "
       "PENDIENTE_AMORTIZAR FROM PROMOCION_PRESTAMO WHERE ID_EMPRESA = :ID_EMPRESA",
       "", {}, soloLectura(deEmpresa()));
    // Design text; VerSaldosProveedores installs the year's statement by name.
    de("prSaldoProveedores",
       "SELECT ID_EMPRESA, CIF, NOMBRE FROM PROVEEDOR WHERE ID_EMPRESA = :ID_EMPRESA", "", {},
       soloLectura(deEmpresa()));
    // Lookups of the party windows: one chart row (a new party's account without the
    // whole chart), whether ledger lines use an account, and what still refers to a party.
    de("prCuentaPGC",
       "SELECT * FROM PGC WHERE ID_EMPRESA = :ID_EMPRESA AND CUENTA_CONTABLE = :CUENTA_CONTABLE",
       "", {}, soloLectura(deEmpresa()));
    de("prCuentaConApuntes", "SELECT N FROM CUENTA_CON_APUNTES(:ID_EMPRESA, :CUENTA_CONTABLE)", "",
       {}, soloLectura(deEmpresa()));
    de("prUsoTercero", "SELECT TEXTO FROM USO_TERCERO(:ID_EMPRESA, :TIPO, :ID, :CUENTA_CONTABLE)",
       "", {}, soloLectura(deEmpresa()));
}

void TServidorVALMO::declaraEmpresa(bool todas) {
    // A user session sees and keeps its own company only; an administration
    // session every company.
    Politica p = deEmpresa();
    p.altasBajasAdministracion = true;
    if (todas) p.empresaDeSesion = false;
    declaraProveedor(creaProveedor(DefProveedor{
        "prEmpresa",
        todas ? "SELECT * FROM EMPRESA" : "SELECT * FROM EMPRESA WHERE ID_EMPRESA = :ID_EMPRESA",
        "EMPRESA",
        {"ID_EMPRESA"},
        p}));
}

void TServidorVALMO::rellenaClaveSMTP(proto::DataPacket& paquete) {
    const int iEmpresa = paquete.fieldIndex("ID_EMPRESA");
    const int iClave = paquete.fieldIndex("SMTP_PWD");
    if (iEmpresa < 0 || iClave < 0 || paquete.rows.empty()) return;
    auto* tx = static_cast<TransaccionBD*>(ctx_.transaccion.de(sesion_.id));
    std::unique_ptr<db::Transaction> propia;
    if (!tx)
        propia = std::make_unique<db::Transaction>(
            dbLectura(), db::TxOptions{true, db::Isolation::ReadCommitted, 10});
    db::Transaction& tr = tx ? *tx->tx : *propia;
    db::Statement st(tr, "SELECT SMTP_PWD FROM EMPRESA_SMTP WHERE ID_EMPRESA = ?");
    for (auto& fila : paquete.rows) {
        if (std::size_t(std::max(iEmpresa, iClave)) >= fila.size()) continue;
        fila[iClave] = Value();
        const Value& id = fila[iEmpresa];
        if (id.isNull()) continue;
        if (!sesion_.administracion && id.asInt() != sesion_.empresaValidada) continue;
        st.setParam(std::size_t(0), id);
        st.execute();
        if (st.fetch()) fila[iClave] = st.value(std::size_t(0));
        st.closeCursor();
    }
    if (propia) propia->commit();
}

Value TServidorVALMO::creaHijo(std::unique_ptr<ModuloHijo> hijo) {
    std::int32_t h = siguienteHijo_++;
    hijos_[h] = std::move(hijo);
    return Value(std::int32_t(h));
}

ModuloRemoto& TServidorVALMO::modulo(std::int32_t instancia) {
    if (instancia == proto::kMainInstance) return *this;
    auto it = hijos_.find(instancia);
    if (it == hijos_.end())
        throw Rechazo(proto::kErrUnknownInstance,
                      "No module instance " + std::to_string(instancia) + " on this connection");
    return *it->second;
}

db::Database& TServidorVALMO::dbLectura() {
    // Each session reads through an attachment of its own, so that clients
    // reading at once do not queue on the shared one.
    if (!lectura_) lectura_ = db::Database::attach(ctx_.parametrosBD());
    return *lectura_;
}

BaseConsulta TServidorVALMO::dbConsulta() {
    if (!consulta_) consulta_ = db::Database::attach(ctx_.parametrosConsulta());
    return BaseConsulta{*consulta_};
}

std::shared_ptr<db::Transaction> TServidorVALMO::transaccionEscritura() const {
    auto* tx = static_cast<TransaccionBD*>(ctx_.transaccion.de(sesion_.id));
    return tx ? tx->tx : nullptr;
}

void TServidorVALMO::exigeSesion() const {
    if (!sesion_.iniciada) sinSesion();
}

proto::Message TServidorVALMO::atiende(const proto::Message& m) {
    // While a request is answered the session's save is not idle.
    struct EnUso {
        GestorTransaccion& g;
        std::uint64_t s;
        EnUso(GestorTransaccion& g, std::uint64_t s) : g(g), s(s) { g.enUso(s, true); }
        ~EnUso() { g.enUso(s, false); }
    } enUso(ctx_.transaccion, sesion_.id);
    try {
        if (auto* c = std::get_if<proto::ConnectRequest>(&m)) {
            if (c->version != proto::kVersion)
                throw Rechazo(proto::kErrVersion, "Protocol version " + std::to_string(c->version) +
                                                      " is not served (server speaks " +
                                                      std::to_string(proto::kVersion) + ")");
            return proto::ConnectReply{proto::kVersion, "Servidor VALMO"};
        }
        if (auto* c = std::get_if<proto::CallRequest>(&m)) return llama(*c);
        if (auto* g = std::get_if<proto::GetRecordsRequest>(&m)) return registros(*g);
        if (auto* a = std::get_if<proto::ApplyUpdatesRequest>(&m)) return aplica(*a);
        if (auto* r = std::get_if<proto::ReleaseRequest>(&m)) {
            if (r->instance != proto::kMainInstance) hijos_.erase(r->instance);
            return proto::AckReply{};
        }
        if (auto* c = std::get_if<proto::CloseCursorRequest>(&m)) {
            cursores_.erase(c->cursor);
            return proto::AckReply{};
        }
        return proto::ErrorReply{proto::kErrProtocol, "Unexpected message"};
    } catch (const Rechazo& e) {
        return proto::ErrorReply{e.codigo, e.what()};
    } catch (const std::exception& e) {
        if (conexionPerdida(e)) {
            // This call fails; the next one finds the connections made again.
            std::erase_if(cursores_, [](const auto& c) { return !c.second.enEscritura; });
            lectura_.reset();
            consulta_.reset();
            try {
                ctx_.reconectaSiPerdida();
            } catch (...) {
            }
        }
        return proto::ErrorReply{proto::kErrFailed, e.what()};
    } catch (...) {
        return proto::ErrorReply{proto::kErrFailed, "Unexpected error"};
    }
}

proto::Message TServidorVALMO::llama(const proto::CallRequest& r) {
    ModuloRemoto& mod = modulo(r.instance);
    const Miembro* m = mod.miembro(r.member);
    if (!m) throw Rechazo(proto::kErrUnknownMember, "Unknown name: " + r.member);
    if (!m->antesDeLogin) exigeSesion();
    return proto::CallReply{m->cuerpo(r.args)};
}

namespace {

void fija(std::vector<proto::NamedValue>& params, const std::string& nombre, Value v) {
    for (auto& p : params)
        if (minusculas(p.name) == minusculas(nombre)) {
            p.value = std::move(v);
            return;
        }
    params.push_back({nombre, std::move(v)});
}

// Hands out the rest of a cursor's rows through a filter.
class CursorFiltrado : public CursorServidor {
public:
    using Filtro = std::function<void(proto::DataPacket&)>;
    CursorFiltrado(std::unique_ptr<CursorServidor> c, std::shared_ptr<Filtro> f)
        : c_(std::move(c)), f_(std::move(f)) {}
    proto::DataPacket siguiente(std::int32_t filas, bool& quedan) override {
        proto::DataPacket p = c_->siguiente(filas, quedan);
        (*f_)(p);
        return p;
    }

private:
    std::unique_ptr<CursorServidor> c_;
    std::shared_ptr<Filtro> f_;
};

void blanqueaClave(proto::DataPacket& p) {
    int i = p.fieldIndex("CLAVE");
    if (i < 0) return;
    for (auto& fila : p.rows)
        if (std::size_t(i) < fila.size()) fila[i] = Value();
}

} // namespace

proto::Message TServidorVALMO::registros(const proto::GetRecordsRequest& r) {
    if (r.cursor != 0) {
        auto it = cursores_.find(r.cursor);
        if (it == cursores_.end())
            throw Rechazo(proto::kErrUnknownCursor, "No open cursor " + std::to_string(r.cursor));
        bool quedan = false;
        proto::GetRecordsReply rep;
        rep.packet = it->second.cursor->siguiente(r.packetSize, quedan);
        if (quedan)
            rep.cursor = r.cursor;
        else
            cursores_.erase(it);
        return rep;
    }
    ModuloRemoto& mod = modulo(r.instance);
    ProveedorServidor* p = mod.proveedor(r.provider);
    if (!p) {
        if (!sesion_.iniciada) sinSesion();
        throw Rechazo(proto::kErrUnknownProvider, "Provider not found: " + r.provider);
    }
    const Politica& pol = p->politica();
    if (!pol.antesDeLogin) exigeSesion();

    std::vector<proto::NamedValue> params = r.params;
    if (&mod == this && minusculas(p->nombre()) == "prqusupermit") {
        // The permission query reads the user ValidaUsuario checked, and
        // refuses to open for a session that is not validated.
        if (!sesion_.UsuarioValidado) throw std::runtime_error("Operation aborted");
        params.clear();
        fija(params, "ID_EMPRESA", Value(std::int32_t(sesion_.empresaValidada)));
        fija(params, "USUARIO", Value(sesion_.usuarioValidado));
        fija(params, "NOMBRE", Value(sesion_.usuarioValidado));
    } else if (pol.empresaDeSesion && !sesion_.administracion) {
        fija(params, "ID_EMPRESA", Value(std::int32_t(sesion_.empresaValidada)));
    }

    auto* tx = static_cast<TransaccionBD*>(ctx_.transaccion.de(sesion_.id));
    Lectura l = p->abre(
        tx ? ctx_.db() : dbLectura(), [this] { return dbConsulta(); }, tx ? tx->tx : nullptr,
        params, r.packetSize);
    if (&mod == this && minusculas(p->nombre()) == "prempresa") {
        // The SMTP password lives apart; only this provider hands it out, for
        // the session's company (every company for an administration session).
        auto rellena = std::make_shared<CursorFiltrado::Filtro>(
            [this](proto::DataPacket& paquete) { rellenaClaveSMTP(paquete); });
        (*rellena)(l.paquete);
        if (l.resto) l.resto = std::make_unique<CursorFiltrado>(std::move(l.resto), rellena);
    }
    if (pol.ocultaClave) {
        blanqueaClave(l.paquete);
        if (l.resto)
            l.resto = std::make_unique<CursorFiltrado>(
                std::move(l.resto), std::make_shared<CursorFiltrado::Filtro>(blanqueaClave));
    }
    proto::GetRecordsReply rep;
    rep.packet = std::move(l.paquete);
    if (l.resto) {
        std::uint32_t id = siguienteCursor_++;
        if (siguienteCursor_ == 0) siguienteCursor_ = 1;
        cursores_[id] = Cursor{std::move(l.resto), tx != nullptr};
        rep.cursor = id;
    }
    return rep;
}

proto::Message TServidorVALMO::aplica(const proto::ApplyUpdatesRequest& r) {
    exigeSesion();
    ModuloRemoto& mod = modulo(r.instance);
    ProveedorServidor* p = mod.proveedor(r.provider);
    if (!p) throw Rechazo(proto::kErrUnknownProvider, "Provider not found: " + r.provider);
    const Politica& pol = p->politica();
    if (pol.soloLectura) throw std::runtime_error("Provider " + p->nombre() + " is read-only");
    const bool admin = sesion_.administracion;
    if (pol.escrituraAdministracion && !admin)
        throw std::runtime_error("Only an administration session may change " + p->nombre());

    // A save rolled back for being idle is not continued by applying outside it.
    if (ctx_.transaccion.caducada(sesion_.id))
        throw std::runtime_error(GestorTransaccion::mensajeCaducada());

    // The rows stay as they came and are decoded one at a time, each time the
    // provider reads one: a large delta never sits in memory decoded whole.
    const std::vector<proto::FieldDef>& campos = r.delta.fields;
    auto indice = [&](std::string_view nombre) {
        for (std::size_t i = 0; i < campos.size(); ++i)
            if (minusculas(campos[i].name) == minusculas(std::string(nombre))) return int(i);
        return -1;
    };
    if (pol.altasBajasAdministracion && !admin) {
        for (std::size_t i = 0; i < r.rowCount(); ++i)
            if (r.row(i).kind != proto::UpdateKind::Modify)
                throw std::runtime_error(
                    "Only an administration session may add or remove rows of " + p->nombre());
    }
    const int iClave = pol.ocultaClave ? indice("CLAVE") : -1;
    const bool empresa = &mod == this && minusculas(p->nombre()) == "prempresa";
    const int iSMTP = empresa ? indice("SMTP_PWD") : -1;
    // Each row's key hashed once, however often the row is read; the new SMTP
    // passwords by row, for the reply.
    std::map<std::size_t, Value> claves;
    std::map<std::int32_t, Value> smtpNuevo;
    auto ajusta = [&](std::size_t n, proto::DeltaRow& fila) {
        if (iClave >= 0) {
            // The client sends the scrambled key; the table keeps its hash.
            if (std::size_t(iClave) < fila.newValues.size() && fila.newValues[iClave] &&
                !fila.newValues[iClave]->isNull()) {
                auto it = claves.find(n);
                if (it == claves.end()) {
                    std::string clave = textoCrudo(*fila.newValues[iClave]);
                    it = claves.emplace(n, clave.empty() ? Value() : octetos(HashClave(clave)))
                             .first;
                }
                fila.newValues[iClave] = it->second;
            }
            // The client never saw the stored value: it is not compared.
            if (std::size_t(iClave) < fila.oldValues.size()) fila.oldValues[iClave] = Value();
        }
        if (iSMTP >= 0) {
            // EMPRESA keeps NULL there (the value lives apart): an empty text
            // clears it, and what the client read is not compared.
            if (std::size_t(iSMTP) < fila.newValues.size() && fila.newValues[iSMTP]) {
                if (fila.newValues[iSMTP]->isNull()) fila.newValues[iSMTP] = Value(std::string());
                smtpNuevo[fila.rowId] = *fila.newValues[iSMTP];
            }
            if (std::size_t(iSMTP) < fila.oldValues.size()) fila.oldValues[iSMTP] = Value();
        }
    };
    provider::DeltaRows filas{r.rowCount(),
                              [&](std::size_t n, proto::DeltaRow& fila) -> const proto::DeltaRow& {
                                  fila = r.row(n);
                                  ajusta(n, fila);
                                  return fila;
                              }};
    std::optional<provider::RowScope> ambito;
    if (pol.empresaDeSesion && !admin)
        ambito = provider::RowScope{"ID_EMPRESA", Value(std::int32_t(sesion_.empresaValidada))};

    // What comes back never carries a stored key or password.
    auto limpia = [&](proto::ApplyUpdatesReply rep) {
        for (auto& rr : rep.refreshed) {
            for (auto& v : rr.values) {
                if (pol.ocultaClave && minusculas(v.name) == "clave") v.value = Value();
                if (iSMTP >= 0 && minusculas(v.name) == "smtp_pwd") {
                    auto it = smtpNuevo.find(rr.rowId);
                    if (it != smtpNuevo.end())
                        v.value = it->second.asString().empty() ? Value() : it->second;
                }
            }
        }
        return rep;
    };
    const provider::RowScope* a = ambito ? &*ambito : nullptr;

    if (auto* tx = static_cast<TransaccionBD*>(ctx_.transaccion.de(sesion_.id)))
        return limpia(p->aplica(*tx->tx, campos, filas, r.maxErrors, a));

    // Outside a save the changes get a write transaction of their own.
    ctx_.transaccion.comienza(sesion_.id);
    try {
        auto* tx = static_cast<TransaccionBD*>(ctx_.transaccion.de(sesion_.id));
        proto::ApplyUpdatesReply rep = p->aplica(*tx->tx, campos, filas, r.maxErrors, a);
        if (rep.errorCount == 0)
            ctx_.transaccion.aplica(sesion_.id);
        else
            ctx_.transaccion.deshace(sesion_.id);
        return limpia(std::move(rep));
    } catch (...) {
        ctx_.transaccion.abandona(sesion_.id);
        throw;
    }
}

void TServidorVALMO::ValidaUsuario(const Value& idEmpresa, const Value& usuario,
                                   const Value& clave) {
    // Whatever the outcome, an administration session ends here.
    if (sesion_.administracion) declaraEmpresa(false);
    sesion_.administracion = false;
    sesion_.UsuarioSesion = usuario.isNull() ? std::string() : usuario.asString();
    sesion_.EmpresaSesion = int(idEmpresa.asInt());
    sesion_.ClaveSesion = textoCrudo(clave);
    // A refused attempt leaves nothing validated, so the permission query
    // cannot answer for an earlier identity.
    sesion_.UsuarioValidado = false;
    const std::string cuenta =
        ContextoServidor::claveIntentos(sesion_.EmpresaSesion, sesion_.UsuarioSesion);
    ctx_.esperaIntento(direccion_, cuenta);

    // The session's own attachment: a lock met here holds up this login only, never the
    // server's write transaction on the shared one (the engine answers one call at a
    // time per attachment, lock waits included).
    db::Database& db = dbLectura();
    std::string guardada;
    Value idUsuario;
    {
        db::Transaction tr(db, db::TxOptions{true, db::Isolation::ReadCommitted, 10});
        db::Statement st(tr, "SELECT ID_USUARIO, CLAVE FROM USUARIO WHERE ID_EMPRESA = ? AND "
                             "NOMBRE = ?");
        st.setParam(std::size_t(0), Value(std::int32_t(sesion_.EmpresaSesion)));
        st.setParam(std::size_t(1), Value(sesion_.UsuarioSesion));
        st.execute();
        while (st.fetch()) {
            // A user without a stored key cannot log in.
            if (st.isNull(1)) continue;
            std::string almacenada = textoCrudo(st.value(std::size_t(1)));
            if (VerificaClave(almacenada, sesion_.ClaveSesion)) {
                guardada = almacenada;
                idUsuario = st.value(std::size_t(0));
                break;
            }
        }
        tr.commit();
    }
    if (idUsuario.isNull()) {
        ctx_.intentoFallido(direccion_, cuenta);
        return;
    }
    ctx_.intentoCorrecto(cuenta);

    sesion_.UsuarioValidado = true;
    sesion_.iniciada = true;
    sesion_.empresaValidada = sesion_.EmpresaSesion;
    sesion_.usuarioValidado = sesion_.UsuarioSesion;

    if (!EsHashClaveActual(guardada)) {
        // A key stored before hashing (or hashed in an older form) is upgraded
        // now that it has been checked. Without waiting: a row locked by another
        // session (the same user logging in at once) is left to it, and a key
        // changed since it was read is not overwritten.
        try {
            db::Transaction tw(db, db::TxOptions{false, db::Isolation::ReadCommitted, 0});
            db::execute(tw,
                        "UPDATE USUARIO SET CLAVE = ? WHERE ID_EMPRESA = ? AND ID_USUARIO = ? "
                        "AND CLAVE = ?",
                        {octetos(HashClave(sesion_.ClaveSesion)),
                         Value(std::int32_t(sesion_.EmpresaSesion)), idUsuario, octetos(guardada)});
            tw.commit();
        } catch (...) {
            // The login stands; the upgrade is tried again next time.
        }
    }
}

void TServidorVALMO::ValidaAdministrador(const Value& usuario, const Value& clave) {
    std::string esperada = EncriptaClave(ctx_.ajustes.claveAdministracion.toUpper().toStdString());
    // One count for the entry, whatever user name comes with it.
    const std::string cuenta = ContextoServidor::claveIntentosAdministracion();
    ctx_.esperaIntento(direccion_, cuenta);
    if (!IgualesSinFuga(textoCrudo(clave), esperada)) {
        ctx_.intentoFallido(direccion_, cuenta);
        throw std::runtime_error("Administration login refused");
    }
    ctx_.intentoCorrecto(cuenta);
    sesion_.administracion = true;
    sesion_.iniciada = true;
    sesion_.UsuarioValidado = false;
    sesion_.UsuarioSesion = usuario.isNull() ? std::string() : usuario.asString();
    declaraEmpresa(true);
}

void TServidorVALMO::CambiaClave(const Value& idEmpresa, const Value& usr, const Value& oldKey,
                                 const Value& newKey, const Value& comprueba) {
    sesion_.UsuarioValidado = false;
    sesion_.UsuarioSesion = usr.isNull() ? std::string() : usr.asString();
    sesion_.EmpresaSesion = int(idEmpresa.asInt());
    sesion_.ClaveSesion = textoCrudo(newKey);
    const bool admin = sesion_.administracion;
    // A user changes only the key of the user the session logged in as.
    if (!admin && (sesion_.EmpresaSesion != sesion_.empresaValidada ||
                   sesion_.UsuarioSesion != sesion_.usuarioValidado))
        return;

    // A transaction of its own: no other client's rollback can undo it. On the
    // session's attachment, so its lock wait holds up no other session.
    db::Transaction tw(dbLectura(), db::TxOptions{false, db::Isolation::ReadCommitted, 10});
    db::Statement st(tw,
                     "SELECT ID_USUARIO, CLAVE FROM USUARIO WHERE ID_EMPRESA = ? AND NOMBRE = ?");
    st.setParam(std::size_t(0), Value(std::int32_t(sesion_.EmpresaSesion)));
    st.setParam(std::size_t(1), Value(sesion_.UsuarioSesion));
    st.execute();
    if (!st.fetch()) return;
    Value idUsuario = st.value(std::size_t(0));
    std::string almacenada = textoCrudo(st.value(std::size_t(1)));
    st.closeCursor();
    bool comprobar = admin ? comoBooleano(comprueba) : true;
    if (comprobar && !VerificaClave(almacenada, textoCrudo(oldKey))) return;
    db::execute(tw, "UPDATE USUARIO SET CLAVE = ? WHERE ID_EMPRESA = ? AND ID_USUARIO = ?",
                {sesion_.ClaveSesion.empty() ? Value() : octetos(HashClave(sesion_.ClaveSesion)),
                 Value(std::int32_t(sesion_.EmpresaSesion)), idUsuario});
    tw.commit();
    sesion_.UsuarioValidado = true;
    if (!admin) {
        sesion_.empresaValidada = sesion_.EmpresaSesion;
        sesion_.usuarioValidado = sesion_.UsuarioSesion;
    }
}

void TServidorVALMO::ComienzaTransaccion() {
    ctx_.transaccion.comienza(sesion_.id);
}

void TServidorVALMO::cierraCursoresDeEscritura() {
    // Cursors reading inside the write transaction end with it.
    std::erase_if(cursores_, [](const auto& c) { return c.second.enEscritura; });
}

void TServidorVALMO::AplicarCambios() {
    cierraCursoresDeEscritura();
    ctx_.transaccion.aplica(sesion_.id);
}

void TServidorVALMO::DeshacerCambios() {
    cierraCursoresDeEscritura();
    // A save rolled back for being idle is over once the client undoes it too.
    ctx_.transaccion.olvidaCaducada(sesion_.id);
    // Nothing to undo when this session holds no transaction.
    if (ctx_.transaccion.esPropietario(sesion_.id)) ctx_.transaccion.deshace(sesion_.id);
}

} // namespace valmo::server
