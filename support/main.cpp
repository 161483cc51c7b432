// Soporte: hands this desktop to the support staff (x11vnc, reverse connection only).
#include "support/FichaAsistenciaRemota.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Soporte");
    QApplication::setApplicationDisplayName("Soporte");
    valmo::soporte::TFichaAsistenciaRemota ficha(
        valmo::soporte::LeeConfiguracion(QApplication::applicationDirPath()));
    ficha.show();
    QObject::connect(&ficha, &QDialog::finished, &app, &QApplication::quit);
    return app.exec();
}
