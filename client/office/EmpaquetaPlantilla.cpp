// Builds a .docx from the readable source of a template: every file of the folder goes
// into the package under its own path, XML parts without the indentation, the macro
// declarations (macros.xml) as valmo/macros.xml, all with fixed timestamps.
#include "client/office/Paquete.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <iostream>
#include <pugixml.hpp>
#include <sstream>

// Returns 2 for a wrong number of arguments, 1 for a failure and 0 when done. The package is
// gathered in memory and Escribe comes last, so an unreadable or malformed source file stops the
// run before the destination is touched.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::cerr << "uso: valmo_plantilla <carpeta fuente> <destino.docx>\n";
        return 2;
    }
    const QDir fuente(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath());
    QStringList nombres;
    // Hidden is needed for names that begin with a dot, such as _rels/.rels, which a package can't
    // do without.
    QDirIterator it(fuente.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        nombres << fuente.relativeFilePath(it.next());
    // Directory order is not defined, so sorting makes the order of parts repeatable, with the
    // content types first.
    std::sort(nombres.begin(), nombres.end(), [](const QString& a, const QString& b) {
        const bool ta = a == "[Content_Types].xml", tb = b == "[Content_Types].xml";
        return ta != tb ? ta : a < b;
    });
    valmo::office::Paquete p;
    try {
        for (const QString& n : nombres) {
            // Names are relative to the source folder, so this skips a README at its top but not
            // one inside a subfolder.
            if (n.startsWith("README")) continue;
            QFile f(fuente.filePath(n));
            if (!f.open(QIODevice::ReadOnly))
                throw valmo::office::EDocumento("no se lee " + n.toStdString());
            QByteArray datos = f.readAll();
            std::string parte = n == "macros.xml" ? "valmo/macros.xml" : n.toStdString();
            if (n.endsWith(".xml") || n.endsWith(".rels")) {
                pugi::xml_document d;
                // Whitespace between elements is dropped as indentation, but kept when it is an
                // element's only content, so a text node holding a single space survives.
                const auto r = d.load_buffer(datos.constData(), size_t(datos.size()),
                                             pugi::parse_default | pugi::parse_declaration |
                                                 pugi::parse_ws_pcdata_single);
                if (!r) throw valmo::office::EDocumento(n.toStdString() + ": " + r.description());
                std::ostringstream o;
                d.save(o, "", pugi::format_raw, pugi::encoding_utf8);
                p.Pon(parte, o.str());
            } else
                p.Pon(parte, std::string(datos.constData(), size_t(datos.size())));
        }
        p.Escribe(QString::fromLocal8Bit(argv[2]));
    } catch (const std::exception& e) {
        std::cerr << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
