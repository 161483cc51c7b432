/*
 * Keeps a module's members and providers in two maps keyed by the lower-cased name, so that
 * declaring and looking up fold a name the same way. Derived modules fill the maps through the
 * protected declara methods. Lookups hand out pointers into the maps, null for an unknown name,
 * and the module keeps ownership.
 */
#include "server/ModuloRemoto.h"

#include "server/ProveedorServidor.h"

namespace valmo::server {

std::string minusculas(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

const Value& argumento(const Argumentos& args, std::size_t i) {
    // Static, so that the reference returned for a missing argument outlives the call.
    static const Value nulo;
    return i < args.size() ? args[i] : nulo;
}

ModuloRemoto::~ModuloRemoto() = default;

const Miembro* ModuloRemoto::miembro(std::string_view nombre) const {
    auto it = miembros_.find(minusculas(nombre));
    return it == miembros_.end() ? nullptr : &it->second;
}

std::vector<std::string> ModuloRemoto::nombresMiembros() const {
    std::vector<std::string> r;
    for (auto& [k, m] : miembros_)
        r.push_back(m.nombre);
    return r;
}

ProveedorServidor* ModuloRemoto::proveedor(std::string_view nombre) const {
    auto it = proveedores_.find(minusculas(nombre));
    return it == proveedores_.end() ? nullptr : it->second.get();
}

std::vector<std::string> ModuloRemoto::nombresProveedores() const {
    std::vector<std::string> r;
    for (auto& [k, p] : proveedores_)
        r.push_back(p->nombre());
    return r;
}

void ModuloRemoto::declaraMiembro(std::string nombre,
                                  std::function<Value(const Argumentos&)> cuerpo,
                                  bool antesDeLogin) {
    std::string clave = minusculas(nombre);
    // A name declared again in another case replaces the earlier entry: "Abre" then "ABRE" leaves
    // one member, listed as "ABRE".
    miembros_[clave] = Miembro{std::move(nombre), antesDeLogin, std::move(cuerpo)};
}

void ModuloRemoto::declaraProveedor(std::unique_ptr<ProveedorServidor> p) {
    std::string clave = minusculas(p->nombre());
    proveedores_[clave] = std::move(p);
}

} // namespace valmo::server
