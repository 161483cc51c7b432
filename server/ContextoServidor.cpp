/*
 * Keeps one database connection usable for all the sessions and slows down repeated failed logins.
 * conecta brings the schema up to date, attaches, and prepares a second database user with read
 * rights; db() gives nothing out before that. reconectaSiPerdida replaces a lost connection
 * without breaking references already held, while restoring a copy or changing database closes
 * everything first and runs conecta again. Login counts live in one map under their own mutex.
 * Where two mutexes are held, copiaMutex_ is taken before dbMutex_.
 */
#include "server/ContextoServidor.h"

#include "server/CopiaSeguridad.h"
#include "server/fb/Schema.h"

#include <QCoreApplication>
#include <QDir>

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <thread>

namespace valmo::server {

TransaccionBD::TransaccionBD(db::Database& db)
    : tx(std::make_shared<db::Transaction>(
          db, db::TxOptions{false, db::Isolation::ReadCommitted, 10})) {}

// An exception that is not a db::Error gives false. That includes the runtime_error db() throws
// when nothing is attached, so the factory below does not attach again by itself after desconecta.
bool conexionPerdida(const std::exception& e) {
    auto* d = dynamic_cast<const db::Error*>(&e);
    if (!d) return false;
    for (long c : {335544721L /* network error */, 335544726L /* read */, 335544727L /* write */,
                   335544741L /* lost connection */, 335544528L /* shutdown */,
                   335544856L /* attachment shut down */})
        if (d->has(c)) return true;
    return false;
}

ContextoServidor::ContextoServidor(ServerSettings a)
    : ajustes(std::move(a)), carpetaPrograma(QCoreApplication::applicationDirPath()),
      transaccion([this]() -> std::unique_ptr<TransaccionEscritura> {
          // As the server always did: a transaction that cannot start on a lost
          // connection starts on a new one (the lock takes one more try).
          try {
              // db() holds dbMutex_ only while it fetches the reference, so the handler can call
              // reconectaSiPerdida, which locks it again. If that attach fails, its exception
              // leaves in place of this one.
              return std::make_unique<TransaccionBD>(db());
          } catch (const std::exception& e) {
              if (conexionPerdida(e)) reconectaSiPerdida();
              throw;
          }
      }) {
    transaccion.limitaInactividad(std::chrono::seconds(ajustes.inactividadGuardado));
}

ContextoServidor::~ContextoServidor() = default;

db::ConnectParams ContextoServidor::parametrosBD() const {
    db::ConnectParams p;
    p.database = ajustes.rutaBaseDatos().toStdString();
    p.user = ajustes.usuarioBD.toStdString();
    p.password = ajustes.claveBD.toStdString();
    return p;
}

db::ConnectParams ContextoServidor::parametrosConsulta() const {
    db::ConnectParams p;
    p.database = ajustes.rutaBaseDatos().toStdString();
    p.user = ajustes.usuarioConsultaBD.toStdString();
    p.password = claveConsulta_;
    p.role = "VALMO_LECTURA";
    return p;
}

namespace {

// Names the server puts into GRANT and REVOKE: plain upper-case identifiers only.
bool nombreSencillo(const std::string& s) {
    // The name is joined into the SQL text, so quotes, blanks and semicolons must not get through.
    // "TABLA_1" passes; "Tabla", "1TABLA" and an empty name do not.
    if (s.empty() || s.size() > 63 || !std::isupper(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!(std::isupper(static_cast<unsigned char>(c)) ||
              std::isdigit(static_cast<unsigned char>(c)) || c == '_' || c == '$'))
            return false;
    return true;
}

// Returns the first column of each row. A null becomes an empty string but still counts as a row,
// so the callers' empty() tests mean "no such row".
std::vector<std::string> textos(db::Transaction& tr, const std::string& sql,
                                const std::vector<Value>& params = {}) {
    db::Statement st(tr, sql);
    for (std::size_t i = 0; i < params.size(); ++i)
        st.setParam(i, params[i]);
    st.execute();
    std::vector<std::string> r;
    while (st.fetch()) {
        std::string s = st.isNull(0) ? std::string() : st.value(std::size_t(0)).asString();
        // System tables pad names with blanks; untrimmed, "CLIENTE   " would match neither the
        // private list nor nombreSencillo.
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        r.push_back(s);
    }
    return r;
}

} // namespace

void ContextoServidor::creaUsuarioConsulta() {
    // On a Firebird server the user must exist with a password; the embedded
    // engine takes the name as given.
    const std::string base = ajustes.rutaBaseDatos().toStdString();
    // A colon at position 1 is taken as a drive letter: "C:/v.fdb" is local, while
    // "servidor:/v.fdb" has it at 8 and is remote. npos is itself greater than 1, hence the first
    // test.
    const bool remota = base.find(':') != std::string::npos && base.find(':') > 1;
    const std::string usuario = ajustes.usuarioConsultaBD.toStdString();
    if (!nombreSencillo(usuario))
        throw std::runtime_error("UsuarioConsultaBD must be a plain upper-case name");
    if (!remota || !claveConsulta_.empty()) return;
    unsigned char azar[16];
    if (RAND_bytes(azar, sizeof azar) != 1) throw std::runtime_error("no random password");
    static const char* hex = "0123456789abcdef";
    std::string clave;
    // Each byte gives two digits, 0x3f becoming "3f", so 16 bytes make 32 characters, none of
    // which can close the quoted literal below.
    for (unsigned char b : azar) {
        clave += hex[b >> 4];
        clave += hex[b & 15];
    }
    db::Transaction tr(*db_);
    db_->executeImmediate(tr, "CREATE OR ALTER USER " + usuario + " PASSWORD '" + clave + "'");
    tr.commit();
    claveConsulta_ = clave;
    ajustes.guarda("ClaveConsultaBD", QString::fromStdString(clave));
}

void ContextoServidor::concedeLectura() {
    const std::string usuario = ajustes.usuarioConsultaBD.toStdString();
    if (!nombreSencillo(usuario))
        throw std::runtime_error("UsuarioConsultaBD must be a plain upper-case name");
    const std::string rol = "VALMO_LECTURA";
    // Uses db_ and not db(): conecta calls this with dbMutex_ already held, and that mutex cannot
    // be locked twice by one thread.
    db::Transaction tr(*db_);
    if (textos(tr, "SELECT RDB$ROLE_NAME FROM RDB$ROLES WHERE RDB$ROLE_NAME = ?", {Value(rol)})
            .empty() ||
        textos(tr, "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = "
                   "'TABLA_PRIVADA'")
            .empty())
        return; // scripts older than the role: installed statements are refused by the engine
    std::vector<std::string> privadas = textos(tr, "SELECT NOMBRE FROM TABLA_PRIVADA");
    for (auto& p : privadas)
        for (auto& c : p)
            c = char(std::toupper(static_cast<unsigned char>(c)));
    auto privada = [&](const std::string& t) {
        return std::find(privadas.begin(), privadas.end(), t) != privadas.end();
    };
    // The orders are gathered first and run at the end in one transaction, so the rights change
    // together or not at all. A GRANT goes in only when its privilege row is missing, so a later
    // start with the same tables adds none.
    std::vector<std::string> ordenes;
    if (textos(tr,
               "SELECT RDB$USER FROM RDB$USER_PRIVILEGES WHERE RDB$USER = ? AND "
               "RDB$RELATION_NAME = ? AND RDB$PRIVILEGE = 'M'",
               {Value(usuario), Value(rol)})
            .empty())
        ordenes.push_back("GRANT " + rol + " TO " + usuario);
    for (const std::string& t : textos(tr, "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE "
                                           "COALESCE(RDB$SYSTEM_FLAG, 0) = 0")) {
        if (!nombreSencillo(t)) continue;
        if (privada(t)) {
            for (const std::string& quien :
                 textos(tr,
                        "SELECT DISTINCT RDB$USER FROM RDB$USER_PRIVILEGES WHERE "
                        "RDB$RELATION_NAME = ? AND RDB$USER IN (?, ?, 'PUBLIC')",
                        {Value(t), Value(rol), Value(usuario)}))
                if (nombreSencillo(quien))
                    ordenes.push_back("REVOKE ALL ON " + t + " FROM " + quien);
        } else if (textos(tr,
                          "SELECT RDB$USER FROM RDB$USER_PRIVILEGES WHERE RDB$USER = ? AND "
                          "RDB$RELATION_NAME = ? AND RDB$PRIVILEGE = 'S'",
                          {Value(rol), Value(t)})
                       .empty()) {
            ordenes.push_back("GRANT SELECT ON " + t + " TO " + rol);
        }
    }
    for (const auto& o : ordenes)
        db_->executeImmediate(tr, o);
    tr.commit();
}

void ContextoServidor::conecta() {
    auto params = parametrosBD();
    bool embebida = ajustes.baseDatos.isEmpty();
    if (embebida) QDir().mkpath(ajustes.carpetaDatos);
    std::filesystem::path scripts =
        ajustes.carpetaScripts.isEmpty()
            ? db::Schema::defaultScriptDir()
            : std::filesystem::path(ajustes.carpetaScripts.toStdString());
    // The schema is settled before dbMutex_ is taken. From the attach on, the lock is held to the
    // end, so a session calling db() waits until the rights are in place too.
    db::Schema::ensure(params, scripts);
    std::lock_guard lk(dbMutex_);
    db_ = db::Database::attach(params);
    claveConsulta_ = ajustes.claveConsultaBD.toStdString();
    creaUsuarioConsulta();
    concedeLectura();
    try {
        leeConfiguracion();
    } catch (const std::exception& e) {
        // No configuration row: no backup at close.
        std::fprintf(stderr, "Servidor VALMO: CONFIGURACION not read: %s\n", e.what());
    }
}

// The lock covers the pointer, not the use of the database. A reference survives a reconnection,
// which moves the old object to anteriores_, but not desconecta, which destroys it.
db::Database& ContextoServidor::db() {
    // Attached once for the life of the process; sessions hold references to it.
    std::lock_guard lk(dbMutex_);
    if (!db_) throw std::runtime_error("The database is not connected");
    return *db_;
}

void ContextoServidor::reconectaSiPerdida() {
    std::lock_guard lk(dbMutex_);
    if (db_) {
        try {
            // When several sessions notice the loss together, the first one attaches; the others,
            // let in one by one, find the new connection alive and return.
            db::Transaction tr(*db_, db::TxOptions{true, db::Isolation::ReadCommitted, 0});
            db::queryValue(tr, "SELECT 1 FROM RDB$DATABASE");
            return; // still alive
        } catch (const std::exception& e) {
            if (!conexionPerdida(e)) return;
        }
    }
    // Attached before db_ is touched: if this throws, db_ still holds the old object and a later
    // call can try again.
    auto nueva = db::Database::attach(parametrosBD());
    if (db_) anteriores_.push_back(std::move(db_));
    db_ = std::move(nueva);
}

void ContextoServidor::leeConfiguracion() {
    db::Transaction tr(*db_, db::TxOptions{true, db::Isolation::ReadCommitted, 0});
    Value v = db::queryValue(tr, "SELECT COPIA_SEG FROM CONFIGURACION");
    int copia = 0;
    try {
        copia = v.isNull() ? 0 : int(v.asInt());
    } catch (...) {
        copia = 0;
    }
    copiaAlSalir_ = copia;
    tr.commit();
}

// 2 failures give no wait, 3 give 250 << 0 = 250 ms, 5 give 250 << 2 = 1000 ms, and from 8 on the
// shift stays at 5, which is 8000 ms.
std::chrono::milliseconds esperaTrasFallos(int fallos) {
    if (fallos < 3) return std::chrono::milliseconds(0);
    const int n = std::min(fallos - 3, 5);
    return std::chrono::milliseconds(250 << n); // 0.25 s doubling up to 8 s
}

namespace {
// Counts kept apart: an address, a user of a company, the administration entry.
std::string deDireccion(const std::string& d) {
    return "d:" + d;
}
// A count of an address with no failure for this long starts again: one office
// behind one address is not slowed for ever by a mistyped key.
constexpr auto kOlvidoDireccion = std::chrono::minutes(15);
} // namespace

// Company 3 and user "ana" give "u:3:ana". The prefix keeps users apart from addresses in the
// shared map; names equal in their first 128 bytes share one count.
std::string ContextoServidor::claveIntentos(int empresa, const std::string& usuario) {
    // Names are short; whatever a client sends, a count's key stays small.
    return "u:" + std::to_string(empresa) + ":" + usuario.substr(0, 128);
}

std::string ContextoServidor::claveIntentosAdministracion() {
    return "a:";
}

ContextoServidor::Intentos*
ContextoServidor::intentos(const std::string& clave, std::chrono::steady_clock::time_point ahora) {
    auto it = intentos_.find(clave);
    if (it == intentos_.end()) return nullptr;
    // User counts do not fade here. An address count stays while siguiente is still ahead, because
    // attempts may be sleeping on turns reserved through it.
    if (clave.starts_with("d:") && ahora - it->second.ultimo > kOlvidoDireccion &&
        it->second.siguiente <= ahora) {
        intentos_.erase(it);
        return nullptr;
    }
    return &it->second;
}

void ContextoServidor::esperaIntento(const std::string& direccion, const std::string& usuario) {
    std::chrono::steady_clock::time_point hasta;
    {
        // Attempts from one address, or for one user, take turns: each waits for
        // the one before it on both counts.
        std::lock_guard lk(intentosMutex_);
        const auto ahora = std::chrono::steady_clock::now();
        Intentos* cuentas[] = {intentos(deDireccion(direccion), ahora), intentos(usuario, ahora)};
        hasta = ahora;
        bool espera = false;
        for (Intentos* i : cuentas)
            if (i && i->fallos >= 3) {
                espera = true;
                hasta = std::max(hasta, i->siguiente);
            }
        if (!espera) return;
        // Reserves the next turn before the lock is let go. With 4 failures and siguiente at T+0.5
        // s, two attempts arriving at T sleep until T+0.5 and T+1.0, and siguiente ends at T+1.5.
        for (Intentos* i : cuentas)
            if (i && i->fallos >= 3) i->siguiente = hasta + esperaTrasFallos(i->fallos);
    }
    // Sleeps without the lock and with a copied time, not a pointer, so other logins go on and the
    // entry may be erased meanwhile.
    std::this_thread::sleep_until(hasta);
}

void ContextoServidor::intentoFallido(const std::string& direccion, const std::string& usuario) {
    std::lock_guard lk(intentosMutex_);
    if (intentos_.size() > 100000) intentos_.clear(); // bounded, whatever arrives
    const auto ahora = std::chrono::steady_clock::now();
    for (const std::string& clave : {deDireccion(direccion), usuario}) {
        intentos(clave, ahora); // an address count gone quiet starts again
        Intentos& i = intentos_[clave];
        ++i.fallos;
        i.ultimo = ahora;
        // The max respects turns already reserved by waiting attempts: a failure can move the next
        // turn later, never earlier.
        i.siguiente = std::max(i.siguiente, ahora + esperaTrasFallos(i.fallos));
    }
}

void ContextoServidor::intentoCorrecto(const std::string& usuario) {
    std::lock_guard lk(intentosMutex_);
    intentos_.erase(usuario);
}

AjustesCopia ContextoServidor::ajustesCopia() const {
    AjustesCopia a;
    a.carpetaPrograma = carpetaPrograma;
    a.carpetaDatos = ajustes.carpetaDatos;
    a.baseDatos = ajustes.rutaBaseDatos();
    a.carpetaCopias = ajustes.rutaCopias();
    a.copiasGuardadas = ajustes.copiasGuardadas;
    a.usuario = ajustes.usuarioBD;
    a.clave = ajustes.claveBD;
    return a;
}

ResultadoCopia ContextoServidor::hacerCopia() {
    // The same mutex guards restaura and cambiaBaseDatos, so no copy is taken while the database
    // is being swapped.
    std::lock_guard lk(copiaMutex_);
    return EjecutaCopiaBD(ajustesCopia());
}

void ContextoServidor::desconecta() {
    std::lock_guard lk(dbMutex_);
    db_.reset();
    anteriores_.clear();
}

ResultadoCopia ContextoServidor::restaura(const QString& copia) {
    std::lock_guard lk(copiaMutex_);
    desconecta();
    ResultadoCopia r = RestauraCopiaBD(ajustesCopia(), copia);
    // Attaches again whether or not the restore worked. A failure here turns hecha false even
    // after a good restore, and its reason is added to the error.
    try {
        conecta();
    } catch (const std::exception& e) {
        r.hecha = false;
        r.error += (r.error.isEmpty() ? "" : "; ") +
                   QString("no se puede abrir la base de datos: ") +
                   QString::fromStdString(e.what());
    }
    return r;
}

ResultadoCopia ContextoServidor::cambiaBaseDatos(const QString& ruta) {
    std::lock_guard lk(copiaMutex_);
    ResultadoCopia r;
    const QString fallo = CompruebaBaseDatos(ruta, ajustes.usuarioBD, ajustes.claveBD);
    if (!fallo.isEmpty()) {
        r.error = "No se ha cambiado la base de datos: " + fallo;
        return r;
    }
    // The raw setting is kept, not the resolved path: it may be empty, which conecta reads as the
    // embedded database.
    const QString anterior = ajustes.baseDatos;
    desconecta();
    ajustes.baseDatos = ruta;
    try {
        conecta();
    } catch (const std::exception& e) {
        r.error = "No se ha cambiado la base de datos: " + QString::fromStdString(e.what());
        ajustes.baseDatos = anterior;
        try {
            conecta();
        } catch (const std::exception& e2) {
            r.error +=
                "; tampoco se puede volver a la anterior: " + QString::fromStdString(e2.what());
        }
        return r;
    }
    // The path is recorded only once conecta has succeeded; a failed change returns above without
    // reaching this.
    ajustes.guarda("BaseDatos", ruta);
    r.hecha = true;
    r.fichero = ruta;
    return r;
}

} // namespace valmo::server
