#pragma once
// The zip package of an Office Open XML document: its parts by name, read with size
// limits and written back with fixed timestamps.

#include <QString>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace valmo::office {

class EDocumento : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Paquete {
public:
    // Limits on what a package may hold, so a hostile file cannot fill the memory.
    static constexpr std::uint64_t kMaxParte = 64ull << 20;
    static constexpr std::uint64_t kMaxTotal = 256ull << 20;
    static constexpr int kMaxPartes = 2000;

    // Throws EDocumento naming the file when it is no readable package.
    static Paquete Lee(const QString& archivo);
    static Paquete DeBytes(const std::string& datos, const QString& nombre);
    void Escribe(const QString& archivo) const;

    bool Tiene(const std::string& parte) const { return partes_.count(parte) != 0; }
    const std::string& Parte(const std::string& parte) const;
    void Pon(const std::string& parte, std::string datos);
    void Quita(const std::string& parte);
    std::vector<std::string> Nombres() const;

private:
    std::map<std::string, std::string> partes_;
    std::vector<std::string> orden_; // names in the order written
};

} // namespace valmo::office
