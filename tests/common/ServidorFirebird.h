#pragma once
// A Firebird server for tests, listening on 127.0.0.1 only, with a private root, security
// database, lock folder and port, and a SYSDBA password of its own.
//
//   valmo::test::ServidorFirebird fb;
//   if (!fb.arranca()) GTEST_SKIP() << "no Firebird server installed here";
//   fb.params("base.fdb")       // ConnectParams of a file in its folder, as SYSDBA
//   fb.ruta("base.fdb")         // "127.0.0.1/<port>:<path>", a Servidor's BaseDatos
//
// Stopped (and its folder removed) by the destructor.

#include "server/fb/Database.h"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace valmo::test {

class ServidorFirebird {
public:
    ServidorFirebird() = default;
    ~ServidorFirebird();
    ServidorFirebird(const ServidorFirebird&) = delete;
    ServidorFirebird& operator=(const ServidorFirebird&) = delete;

    // False when no Firebird server is installed here; throws when it does not start.
    bool arranca();
    void para();

    const std::filesystem::path& carpeta() const { return root_; }
    int puerto() const { return port_; }
    const std::string& clave() const { return password_; }
    std::string ruta(const std::string& fichero) const;
    db::ConnectParams params(const std::string& fichero) const;

    // Starts a program with an argument list (no shell) and FIREBIRD pointing at this
    // server's root; output goes to /dev/null.
    pid_t lanza(const std::vector<std::string>& args) const;

private:
    std::filesystem::path root_;
    int port_ = 0;
    pid_t server_ = -1;
    std::string password_ = "Prueba.7x";
};

} // namespace valmo::test
