#pragma once
// The ledger's test fixture: a real Servidor on a fresh demonstration database, the
// central and ledger data modules over the test connection, logged in as DEMO, every
// message box recorded and answered from a queue.

#include "client/core/Aplicacion.h"
#include "client/core/FichaClave.h"
#include "client/core/ModuloDatos.h"
#include "client/core/ModulosDatos.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Registro.h"
#include "tests/client/ConexionPrueba.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <gtest/gtest.h>

namespace valmo::test {

inline QString u(const char* s) {
    return QString::fromUtf8(s);
}

inline void captura(QWidget* w, const char* nombre) {
    QDir().mkpath(VALMO_SCREENS_DIR);
    w->grab().save(QString(VALMO_SCREENS_DIR) + "/" + nombre + ".png");
}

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
    void limpia() { vistos.clear(); }
};

// Runs `fn` on the next modal window that opens (once).
inline void AlAbrirModal(std::function<void(QWidget*)> fn) {
    auto* t = new QTimer;
    t->setInterval(5);
    QObject::connect(t, &QTimer::timeout, [t, fn] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            t->stop();
            t->deleteLater();
            fn(w);
        }
    });
    t->start();
}

class Contable : public ::testing::Test {
protected:
    void SetUp() override {
        srv = std::make_unique<TestServer>();
        Registro().EscribeRegistro("Conexion", 1);
        Registro().EscribeRegistro("Servidor", 0);
        Registro().EscribeRegistro("SNombre", QString("localhost"));
        md = new TFichaModuloDatos([this](int) -> std::unique_ptr<IConexion> {
            return std::make_unique<ConexionPrueba>(*srv);
        });
        contabilidad = new TFichaContabilidadMD;
        TFichaClave f;
        f.FormShow();
        f.EmpresaCombo->setCurrentIndex(1);
        f.UsuarioEdit->setText("demo");
        f.ClaveEdit->setText("demo");
        f.OKbtnClick();
        ASSERT_EQ(f.result(), mrOk);
        for (data::ClientDataSet* ds : {&md->EjercicioCDS, &md->CanalCDS, &md->CentroCDS})
            if (!ds->Active()) ds->Open();
    }
    void TearDown() override {
        delete contabilidad;
        delete md;
        srv.reset();
    }
    ConexionPrueba& conexion() { return *static_cast<ConexionPrueba*>(md->ConexionActiva); }

    Mensajes mensajes;
    std::unique_ptr<TestServer> srv;
    TFichaModuloDatos* md = nullptr;
    TFichaContabilidadMD* contabilidad = nullptr;
};

} // namespace valmo::test
