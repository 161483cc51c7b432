// The entry of the client's test programs: a private configuration, registry and
// temporary folder per program, the offscreen platform and the Spanish locale.

#include "client/core/Aplicacion.h"

#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace valmo;

int main(int argc, char** argv) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("VALMO_REGISTRO", (config.path() + "/Registro.conf").toUtf8());
    // Test programs run at once: each keeps its own temporary folder (traces such as PGC.sql),
    // and its server inherits it, so both still share one engine lock folder.
    qputenv("TMPDIR", config.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    TAplicacion app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
