#pragma once
// What the client needs of a connection to the application server: late-bound calls of
// the main module's members, the providers of its datasets, and the connect events.

#include "client/data/ClientDataSet.h"
#include "shared/Protocol.h"
#include "shared/Value.h"

#include <functional>
#include <string>
#include <vector>

namespace valmo {

class IConexion {
public:
    virtual ~IConexion() = default;
    virtual bool Connected() const = 0;
    // Connects (running AfterConnect) or disconnects (running BeforeDisconnect first).
    virtual void SetConnected(bool on) = 0;
    // Calls a member of the main server module by name; connects first when needed.
    virtual Value AppServer(const std::string& miembro, const std::vector<Value>& args = {}) = 0;
    // Where the datasets of the central data module get their rows.
    virtual data::IAppServer* Proveedores() = 0;

    // Where to connect: the computer of local activation, or the socket's host or
    // address; the connection reads them when it opens.
    std::string ComputerName;
    std::string Host;
    std::string Address;

    std::function<void()> AfterConnect;
    std::function<void()> BeforeDisconnect;
};

} // namespace valmo
