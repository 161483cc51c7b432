#pragma once
// Workstation settings: the values of the key "Quentaris Software/VALMO", kept through
// QSettings with their types (integer, boolean or text).

#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>

namespace valmo {

class TRegistro {
public:
    TRegistro();

    // A text value reads as text, an integer as an integer, a boolean as a boolean;
    // a missing value (or key) reads as an empty text.
    QVariant LeeRegistro(const QString& nombre) const;
    // Integers, booleans and texts are written with their type; other kinds write nothing.
    void EscribeRegistro(const QString& nombre, const QVariant& valor);
    void BorraRegistro(const QString& nombre);
    // The value is stored (an empty text included).
    bool ExisteRegistro(const QString& nombre) const;

    // Where the settings live (for messages and tests).
    QString Archivo() const;

private:
    std::unique_ptr<QSettings> s_;
};

// The workstation settings object made by the main window (or on first use).
TRegistro& Registro();

} // namespace valmo
