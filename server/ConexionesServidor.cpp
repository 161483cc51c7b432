/*
 * Keeps a record in memory of clients arriving and leaving, the number connected now and how often
 * each machine asked to connect. One mutex guards all of it, and the getters return copies, so
 * callers can go through a list without holding the lock. The change signal is emitted after the
 * lock is released, so a slot that runs at once may call back into this object.
 */
#include "server/ConexionesServidor.h"

#include <QDateTime>

namespace valmo::server {

namespace {

// The lists live as long as the process and texts come from any client, even
// one that never logs in: each text and each list has a bound.
constexpr std::size_t kTexto = 256;
constexpr std::size_t kLineas = 10000;

std::string recorta(const std::string& s) {
    return s.size() > kTexto ? s.substr(0, kTexto) : s;
}

void anade(std::vector<std::string>& lista, std::string linea) {
    // A full list loses its oldest 1000 lines in one go, so the cost of shifting the rest is paid
    // once per 1000 additions.
    if (lista.size() >= kLineas) lista.erase(lista.begin(), lista.begin() + kLineas / 10);
    lista.push_back(std::move(linea));
}

} // namespace

std::string ConexionesServidor::lineaConFecha(const std::string& cliente) {
    return recorta(cliente) + "   " +
           QDateTime::currentDateTime().toString("dd/MM/yyyy hh:mm:ss").toStdString();
}

void ConexionesServidor::PresentaCliente(const std::string& cliente) {
    int n;
    {
        std::lock_guard lk(m_);
        // Stops at 65535, the largest value NumConexiones can return.
        if (num_ < 0xFFFF) ++num_;
        anade(conexiones_, lineaConFecha(cliente));
        // Copied under the lock, because another thread may change the count before the signal
        // goes out.
        n = num_;
    }
    emit numConexionesCambiado(n);
}

void ConexionesServidor::DespideCliente(const std::string& cliente) {
    int n;
    {
        std::lock_guard lk(m_);
        // A farewell without a matching arrival leaves the count at 0.
        if (num_ > 0) --num_;
        anade(desconexiones_, lineaConFecha(cliente));
        n = num_;
    }
    emit numConexionesCambiado(n);
}

void ConexionesServidor::PideConexion(const std::string& texto) {
    // Cut before the search, so long names with the same first 256 bytes count as one machine.
    const std::string maquina = recorta(texto);
    std::lock_guard lk(m_);
    for (size_t i = 0; i < maquinas_.size(); ++i)
        if (maquinas_[i] == maquina) {
            ++porMaquina_[i];
            return;
        }
    if (maquinas_.size() >= kLineas) return; // no room for another machine
    // Both lists grow together: the count at an index belongs to the machine at that index.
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
