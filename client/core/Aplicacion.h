#pragma once
// The application object: exceptions that escape an event handler reach one handler
// (the central data module installs TraduceExcepcion there) instead of ending the program.

#include <QApplication>
#include <exception>
#include <functional>

namespace valmo {

class TAplicacion : public QApplication {
    Q_OBJECT
public:
    TAplicacion(int& argc, char** argv);

    using Manejador = std::function<void(QObject* sender, const std::exception& e)>;
    // The application's exception event.
    static void setOnException(Manejador m);
    // Runs the exception event (or, with none installed, writes the message to stderr).
    static void ManejaExcepcion(QObject* sender, const std::exception& e);

    bool notify(QObject* receptor, QEvent* e) override;
};

} // namespace valmo
