#pragma once
// The SMTP server of the mail tests: python3-aiosmtpd on loopback with a certificate of its
// own (ServidorSmtp.py), and a private temporary folder.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef VALMO_SMTP_SCRIPT
#error "VALMO_SMTP_SCRIPT names tests/mail/ServidorSmtp.py"
#endif

namespace valmo::test {

namespace fs = std::filesystem;

// A private temporary folder, removed afterwards.
struct Carpeta {
    fs::path ruta;
    Carpeta() {
        char plantilla[] = "/tmp/valmo-correo-XXXXXX";
        ruta = mkdtemp(plantilla);
    }
    ~Carpeta() {
        std::error_code ec;
        fs::remove_all(ruta, ec);
    }
};

// python3-aiosmtpd on 127.0.0.1 with a certificate of its own, which the tests trust.
class ServidorSmtp {
public:
    ServidorSmtp(const std::string& modo, const std::string& nombreCertificado = "127.0.0.1") {
        int tubo[2];
        if (pipe(tubo) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(tubo[1], 1);
            close(tubo[0]);
            execl("/usr/bin/python3", "python3", VALMO_SMTP_SCRIPT, carpeta_.ruta.c_str(),
                  modo.c_str(), "facturas@valmo.test", "cl@ve-SMTP", nombreCertificado.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(tubo[1]);
        std::string linea;
        char c;
        while (read(tubo[0], &c, 1) == 1 && c != '\n')
            linea.push_back(c);
        close(tubo[0]);
        if (linea.rfind("READY ", 0) == 0) puerto = std::stoi(linea.substr(6));
    }
    ~ServidorSmtp() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int estado;
            waitpid(pid_, &estado, 0);
        }
    }
    std::string Certificado() const { return (carpeta_.ruta / "cert.pem").string(); }

    // The summary of the n-th message received, waiting a little for it.
    QJsonObject Mensaje(int n, int esperaMs = 5000) const {
        const fs::path p = carpeta_.ruta / ("mensaje-" + std::to_string(n) + ".json");
        for (int t = 0; t < esperaMs && !fs::exists(p); t += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream f(p);
        std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        return QJsonDocument::fromJson(QByteArray::fromStdString(s)).object();
    }

    int puerto = 0;

private:
    Carpeta carpeta_;
    pid_t pid_ = -1;
};

} // namespace valmo::test
