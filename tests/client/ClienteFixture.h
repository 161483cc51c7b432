#pragma once
// The client's test fixture: a central data module over a real Servidor on a fresh
// demonstration database, a recorder of message boxes and screenshots.

#include "client/core/FichaClave.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Registro.h"
#include "tests/client/ConexionPrueba.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace valmo::test {

inline QString u(const char* s) {
    return QString::fromUtf8(s);
}

inline void captura(QWidget* w, const char* nombre) {
    QDir().mkpath(VALMO_SCREENS_DIR);
    w->grab().save(QString(VALMO_SCREENS_DIR) + "/" + nombre + ".png");
}

// Records every message and answers from a queue (Si for questions, Aceptar otherwise
// when the queue is empty).
struct Mensajes {
    struct Visto {
        QString texto, caption;
        int icono;
    };
    std::vector<Visto> vistos;
    std::deque<int> respuestas;
    Mensajes() {
        TFichaMensaje::setRespondedor(
            [this](TFichaMensaje&, const QString& t, const QString& c, int i) {
                vistos.push_back({t, c, i});
                if (!respuestas.empty()) {
                    const int r = respuestas.front();
                    respuestas.pop_front();
                    return r;
                }
                return i == IDI_QUESTION ? int(mrYes) : int(mrOk);
            });
    }
    ~Mensajes() { TFichaMensaje::setRespondedor({}); }
    QStringList textos() const {
        QStringList l;
        for (const auto& v : vistos)
            l << v.texto;
        return l;
    }
};

// The save road on its own: a master dataset without the new-row and filter rules of
// the central data module.
inline void sinReglas(data::ClientDataSet& ds) {
    ds.OnNewRecord = ds.BeforeInsert = ds.AfterInsert = nullptr;
    ds.BeforeDelete = nullptr;
    ds.OnFilterRecord = nullptr;
    ds.SetFiltered(false);
}

class Cliente : public ::testing::Test {
protected:
    void SetUp() override {
        srv = std::make_unique<TestServer>();
        Registro().EscribeRegistro("Conexion", 1);
        Registro().EscribeRegistro("Servidor", 0);
        Registro().EscribeRegistro("SNombre", QString("localhost"));
        md = new TFichaModuloDatos([this](int) -> std::unique_ptr<IConexion> {
            auto c = std::make_unique<ConexionPrueba>(*srv);
            conexiones.push_back(c.get());
            return c;
        });
        contabilidad = new TFichaContabilidadMD;
        presupuestos = new TFichaPresupuestoMD;
    }
    void TearDown() override {
        delete presupuestos;
        delete contabilidad;
        delete md;
        srv.reset();
    }
    ConexionPrueba& conexion() { return *static_cast<ConexionPrueba*>(md->ConexionActiva); }

    // Fills the login window and accepts; returns the window's result.
    int entra(TFichaClave& f, const QString& usuario, const QString& clave, int empresa = 1) {
        f.EmpresaCombo->setCurrentIndex(empresa);
        f.UsuarioEdit->setText(usuario);
        f.ClaveEdit->setText(clave);
        f.OKbtnClick();
        return f.result();
    }
    int loginDemo() {
        TFichaClave f;
        f.FormShow();
        return entra(f, "demo", "demo");
    }

    std::unique_ptr<TestServer> srv;
    TFichaModuloDatos* md = nullptr;
    TFichaContabilidadMD* contabilidad = nullptr;
    TFichaPresupuestoMD* presupuestos = nullptr;
    std::vector<ConexionPrueba*> conexiones;
};

} // namespace valmo::test
