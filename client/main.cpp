#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("VALMO");
    QLabel label("VALMO");
    label.show();
    return app.exec();
}
