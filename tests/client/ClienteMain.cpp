// The entry of the client's test programs: a private configuration, registry and
// temporary folder per program, the offscreen platform and the Spanish locale.

#include "client/core/Aplicacion.h"
#include "tests/client/EntornoPrueba.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace valmo;

int main(int argc, char** argv) {
    QTemporaryDir config;
    test::PreparaEntornoPrueba(config.path());
    TAplicacion app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
