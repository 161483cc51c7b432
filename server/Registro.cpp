/*
 * Records, reads back and removes class entries in an INI file. Each function opens its own
 * QSettings on the path ficheroRegistro gives, so no state is kept between calls. Registering and
 * unregistering walk the same class table, so a class added there is handled by both. The program
 * and socket written for the main class are what LeeRegistroLocal later returns.
 */
#include "server/Registro.h"

#include <QSettings>
#include <QStandardPaths>

namespace valmo::server {

namespace {
struct Clase {
    const char* nombre;
    const char* clsid;
};
constexpr Clase kClases[] = {
    {"ServidorVALMO", kClsidServidorVALMO},
    {"DMContabilidad", "{44A67025-ABBA-4C80-9EE3-33DD3E326EE7}"},
    {"DMCartera", "{59B05995-5825-4AA0-8FB3-5C666B4C494B}"},
    {"DMFacturacion", "{93640BFA-62EF-475A-9884-D59583816568}"},
    {"DMPromociones", "{43891D91-0213-413A-B6AA-F1982B023039}"},
    {"DMPresupuestos", "{9C3F5F14-DFA9-4433-BECB-A9C0D05AF9C4}"},
};
} // namespace

QString ficheroRegistro() {
    QByteArray env = qgetenv("VALMO_REGISTRO");
    // A variable set to an empty text counts as unset.
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/Quentaris Software/Registro.conf";
}

void RegistraClases(const QString& programa, const QString& socketLocal) {
    QSettings r(ficheroRegistro(), QSettings::IniFormat);
    r.setValue(QString("TypeLib/") + kTypeLibServidor, "Servidor Library");
    r.setValue(QString("ProgID/") + kProgIdServidorVALMO, kClsidServidorVALMO);
    for (const Clase& c : kClases) {
        QString g = QString("Clases/") + c.clsid;
        r.setValue(g + "/Nombre", c.nombre);
        r.setValue(g + "/Socket", 1);
        r.setValue(g + "/Web", 1);
    }
    r.setValue(QString("LocalServer/") + kClsidServidorVALMO, programa);
    r.setValue(QString("LocalServer/") + kClsidServidorVALMO + ".Socket", socketLocal);
    r.sync();
}

void DesregistraClases() {
    QSettings r(ficheroRegistro(), QSettings::IniFormat);
    // Transports first, then the class entries themselves.
    for (const Clase& c : kClases) {
        QString g = QString("Clases/") + c.clsid;
        r.remove(g + "/Socket");
        r.remove(g + "/Web");
        // QSettings removes a key together with what lies below it, so Nombre goes here too.
        r.remove(g);
    }
    r.remove(QString("ProgID/") + kProgIdServidorVALMO);
    r.remove(QString("TypeLib/") + kTypeLibServidor);
    r.remove(QString("LocalServer/") + kClsidServidorVALMO);
    // The dot makes this a key of its own, not a child of the class key, so it needs its own
    // removal.
    r.remove(QString("LocalServer/") + kClsidServidorVALMO + ".Socket");
    r.sync();
}

std::optional<RegistroLocal> LeeRegistroLocal(const QString& clsid) {
    QSettings r(ficheroRegistro(), QSettings::IniFormat);
    QString programa = r.value("LocalServer/" + clsid).toString();
    // Without a program there is nothing to start, so the entry counts as absent; a missing socket
    // still gives a result, with socketLocal empty.
    if (programa.isEmpty()) return std::nullopt;
    return RegistroLocal{programa, r.value("LocalServer/" + clsid + ".Socket").toString()};
}

void QuitaRegistroLocal(const QString& clsid) {
    QSettings r(ficheroRegistro(), QSettings::IniFormat);
    r.remove("LocalServer/" + clsid);
    r.remove("LocalServer/" + clsid + ".Socket");
    r.sync();
}

bool EsSwitch(const QString& arg, const char* nombre) {
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
    // Just one leading character is dropped: "/RegServer" matches "regserver", while "--regserver"
    // leaves "-regserver" and does not.
    return arg.mid(1).compare(QLatin1String(nombre), Qt::CaseInsensitive) == 0;
}

} // namespace valmo::server
