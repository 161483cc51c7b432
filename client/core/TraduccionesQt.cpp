#include "client/core/TraduccionesQt.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace valmo {

bool InstalaTraduccionesQt() {
    static QTranslator* instalado = nullptr;
    if (instalado) return true;
    auto* t = new QTranslator(QCoreApplication::instance());
    // "qt_es" pulls in qtbase_es and the other modules' catalogues that are there.
    if (!t->load(QLocale(QLocale::Spanish, QLocale::Spain), "qt", "_",
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    instalado = t;
    return true;
}

} // namespace valmo
