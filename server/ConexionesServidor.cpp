#include "server/ConexionesServidor.h"

#include <QDateTime>

namespace valmo::server {

std::string ConexionesServidor::lineaConFecha(const std::string& cliente) {
    return cliente + "   " +
           QDateTime::currentDateTime().toString("dd/MM/yyyy hh:mm:ss").toStdString();
}

void ConexionesServidor::PresentaCliente(const std::string& cliente) {
    int n;
    {
        std::lock_guard lk(m_);
        if (num_ < 0xFFFF) ++num_;
        conexiones_.push_back(lineaConFecha(cliente));
        n = num_;
    }
    emit numConexionesCambiado(n);
}

void ConexionesServidor::DespideCliente(const std::string& cliente) {
    int n;
    {
        std::lock_guard lk(m_);
        if (num_ > 0) --num_;
        desconexiones_.push_back(lineaConFecha(cliente));
        n = num_;
    }
    emit numConexionesCambiado(n);
}

void ConexionesServidor::PideConexion(const std::string& maquina) {
    std::lock_guard lk(m_);
    for (size_t i = 0; i < maquinas_.size(); ++i)
        if (maquinas_[i] == maquina) {
            ++porMaquina_[i];
            return;
        }
    maquinas_.push_back(maquina);
    porMaquina_.push_back(1);
}

std::uint16_t ConexionesServidor::NumConexiones() const {
    std::lock_guard lk(m_);
    return num_;
}
std::vector<std::string> ConexionesServidor::ListaConexiones() const {
    std::lock_guard lk(m_);
    return conexiones_;
}
std::vector<std::string> ConexionesServidor::ListaDesconexiones() const {
    std::lock_guard lk(m_);
    return desconexiones_;
}
std::vector<std::string> ConexionesServidor::ListaMaquinas() const {
    std::lock_guard lk(m_);
    return maquinas_;
}
std::vector<int> ConexionesServidor::ConexionesPorMaquina() const {
    std::lock_guard lk(m_);
    return porMaquina_;
}

} // namespace valmo::server
