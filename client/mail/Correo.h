#pragma once
// E-mail of the client: the company's SMTP settings, the MIME message (plain part, HTML
// part from the company's template, inline logo, attachments) and the SMTP exchange over
// libcurl with implicit TLS or STARTTLS.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace valmo::mail {

// The SMTP_* columns of the company row and what the sender needs besides them.
struct EmpresaSMTP {
    bool abierta = true; // the company dataset is open and not empty
    std::int64_t idEmpresa = 0;
    std::string cif;
    std::string host;               // SMTP_HOST
    int puerto = 0;                 // SMTP_PUERTO
    std::string usuario;            // SMTP_USUARIO: sender and login
    std::optional<std::string> pwd; // SMTP_PWD, enciphered; nothing when null
    std::optional<std::string> cco; // SMTP_CCO: blind copies separated by ";"
    std::string rutaHtml;           // SMTP_RUTAHTML: template, in the documents folder
    std::string rutaLogo;           // SMTP_RUTALOGO: logo, in the documents folder
    bool sslExplicito = false;      // SMTP_SSLEXPLICITO = "S": STARTTLS
    std::string carpetaDocumentos;  // the client's documents folder
    std::string ficheroCA;          // trusted CA file; empty: the system's store
};

// Connection settings of one exchange. The password lives only here, is never logged or
// shown, and is wiped when the object goes.
struct ConfiguracionSMTP {
    bool configurado = false;
    std::string host;
    int puerto = 0;
    std::string usuario;
    std::string password;
    std::string ficheroCA;
    ConfiguracionSMTP() = default;
    ConfiguracionSMTP(const ConfiguracionSMTP&) = delete;
    ConfiguracionSMTP& operator=(const ConfiguracionSMTP&) = delete;
    ~ConfiguracionSMTP();
};

// LOGIN authentication, EHLO, host, port, user and the deciphered password. Leaves the
// settings untouched when the company dataset is closed or empty. Throws DatosNoValidos
// ("Invalid data") when the stored password does not decipher.
void ConfiguraSMTP(ConfiguracionSMTP& smtp, const EmpresaSMTP& empresa);

struct Adjunto {
    std::string nombre; // file name shown to the recipient
    std::string tipo;   // content type
    std::string datos;
};

struct Correo {
    std::string de;
    std::vector<std::string> para;
    std::vector<std::string> cco; // travel in the envelope only
    std::string asunto;
    std::string textoPlano;
    std::string html;
    std::optional<std::string> logo; // JPEG bytes, shown inline as cid:logo
    std::vector<Adjunto> adjuntos;

    // The message as it goes over the wire (CRLF line ends, no Bcc header).
    std::string Mime() const;
};

// From the company's user to the addresses of `para` (separated by "," or ";"), blind
// copies from SMTP_CCO. Attachments that do not exist are skipped, unless
// `todosRequeridos`: then no message is returned.
std::unique_ptr<Correo> ComponeCorreo(const EmpresaSMTP& empresa, const std::string& para,
                                      const std::string& asunto, bool todosRequeridos,
                                      const std::vector<std::string>& adjuntos = {});

// Connects, secures, authenticates, sends and disconnects. `estado` receives one line
// telling the outcome; no failure of the exchange is thrown. True when the server accepted
// the message.
bool EnviaCorreo(const ConfiguracionSMTP& smtp, const Correo& mensaje, bool tlsExplicito,
                 std::string& estado);

// The template's text for the preview: empty when no file is named or it does not exist.
std::string CargaPlantillaHTML(const std::string& fichero);
// In the template's page, the first image whose id is "logo" takes the logo file as its
// source when its source is "cid:logo" (both without regard to case).
std::string MuestraLogoPlantilla(const std::string& html, const std::string& ficheroLogo);

// The file named by a company setting: its base name inside the documents folder.
std::string RutaEnDocumentos(const std::string& carpetaDocumentos, const std::string& nombre);

} // namespace valmo::mail
