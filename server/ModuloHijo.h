#pragma once
// The child modules a client's shared connections reach: a new instance on
// every read of the main module's property of that name, with providers and
// installed statements of its own. Their providers and members are declared by
// the subsystems that use them, in the constructor of each class.

#include "server/ModuloRemoto.h"

namespace valmo::server {

class TServidorVALMO;

class ModuloHijo : public ModuloRemoto {
public:
    ModuloHijo(std::string nombre, TServidorVALMO& principal)
        : ModuloRemoto(std::move(nombre)), principal_(principal) {}

protected:
    TServidorVALMO& principal_;
};

class TDMContabilidad : public ModuloHijo {
public:
    explicit TDMContabilidad(TServidorVALMO& p);
};
class TDMCartera : public ModuloHijo {
public:
    explicit TDMCartera(TServidorVALMO& p);
};
class TDMFacturacion : public ModuloHijo {
public:
    explicit TDMFacturacion(TServidorVALMO& p);
};
class TDMPromociones : public ModuloHijo {
public:
    explicit TDMPromociones(TServidorVALMO& p);
};
class TDMPresupuestos : public ModuloHijo {
public:
    explicit TDMPresupuestos(TServidorVALMO& p);
};

} // namespace valmo::server
