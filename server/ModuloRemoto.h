#pragma once
// A remote module: what a client reaches by name on one module instance, its
// members (matched without regard to letter case) and its providers.

#include "server/ProveedorServidor.h"
#include "shared/Value.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace valmo::server {

using Argumentos = std::vector<Value>;

struct Miembro {
    std::string nombre; // as declared
    // Reachable before the session has logged in.
    bool antesDeLogin = false;
    std::function<Value(const Argumentos&)> cuerpo;
};

// ASCII lower case, for names of members and providers.
std::string minusculas(std::string_view s);

// The argument at `i`, or null when the client sent fewer.
const Value& argumento(const Argumentos& args, std::size_t i);

class ModuloRemoto {
public:
    explicit ModuloRemoto(std::string nombre) : nombre_(std::move(nombre)) {}
    virtual ~ModuloRemoto();
    ModuloRemoto(const ModuloRemoto&) = delete;
    ModuloRemoto& operator=(const ModuloRemoto&) = delete;

    const std::string& nombre() const { return nombre_; }

    const Miembro* miembro(std::string_view nombre) const;
    std::vector<std::string> nombresMiembros() const;

    ProveedorServidor* proveedor(std::string_view nombre) const;
    std::vector<std::string> nombresProveedores() const;

protected:
    void declaraMiembro(std::string nombre, std::function<Value(const Argumentos&)> cuerpo,
                        bool antesDeLogin = false);
    void declaraProveedor(std::unique_ptr<ProveedorServidor> p);

private:
    std::string nombre_;
    std::map<std::string, Miembro> miembros_;
    std::map<std::string, std::unique_ptr<ProveedorServidor>> proveedores_;
};

} // namespace valmo::server
