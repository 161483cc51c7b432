#pragma once
// The server window's connection bookkeeping, shared by every client session.
// Each change is made whole under one lock, so concurrent clients never see
// (or leave) a half-made change.

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace valmo::server {

class ConexionesServidor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void PresentaCliente(const std::string& cliente);
    void DespideCliente(const std::string& cliente);
    void PideConexion(const std::string& maquina);

    std::uint16_t NumConexiones() const;
    std::vector<std::string> ListaConexiones() const;
    std::vector<std::string> ListaDesconexiones() const;
    std::vector<std::string> ListaMaquinas() const;
    std::vector<int> ConexionesPorMaquina() const;

    // "<cliente>   <dd/mm/yyyy hh:mm:ss>"
    static std::string lineaConFecha(const std::string& cliente);

signals:
    // Emitted after each change of the count, from the caller's thread.
    void numConexionesCambiado(int n);

private:
    mutable std::mutex m_;
    std::uint16_t num_ = 0;
    std::vector<std::string> conexiones_, desconexiones_, maquinas_;
    std::vector<int> porMaquina_;
};

} // namespace valmo::server
