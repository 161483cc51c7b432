#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Soporte");
    QLabel label("Soporte");
    label.show();
    return app.exec();
}
