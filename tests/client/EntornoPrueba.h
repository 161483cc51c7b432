#pragma once
// What the client's test and benchmark programs share: private settings, registry and
// temporary folder, headless and in Spanish, before the application starts; and the
// demonstration login once a data module is connected.

#include "client/core/FichaClave.h"
#include "client/ui/FichaMensaje.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QString>

namespace valmo::test {

inline void PreparaEntornoPrueba(const QString& carpeta) {
    qputenv("XDG_CONFIG_HOME", carpeta.toUtf8());
    qputenv("VALMO_REGISTRO", (carpeta + "/Registro.conf").toUtf8());
    // Programs run at once: each keeps its own temporary folder (traces such as PGC.sql),
    // and its server inherits it, so both still share one engine lock folder.
    qputenv("TMPDIR", carpeta.toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
}

// Logs in to the first company as the demonstration user; false when refused.
inline bool EntraComoDemo() {
    TFichaClave f;
    f.FormShow();
    f.EmpresaCombo->setCurrentIndex(1);
    f.UsuarioEdit->setText("demo");
    f.ClaveEdit->setText("demo");
    f.OKbtnClick();
    return f.result() == mrOk;
}

} // namespace valmo::test
