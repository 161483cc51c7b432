// The ledger's window and store tests: private settings and temporary folder, headless.

#include "client/core/Aplicacion.h"

#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace valmo;

int main(int argc, char** argv) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("VALMO_REGISTRO", (config.path() + "/Registro.conf").toUtf8());
    qputenv("TMPDIR", config.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    TAplicacion app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
