#pragma once
// The window that prints issued invoices or e-mails them: a range of identifiers or of
// dates within the current series, handed to the printing over the invoice store.

#include "client/ui/MiForm.h"
#include "shared/Value.h"

#include <QDate>
#include <string>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QToolButton;
class QPushButton;

namespace valmo {

class TFrameBtnAceptarCancelar;

namespace invoicing {
class TImpresionFacturas;
}

class TFichaImprimirF : public TMiForm {
public:
    explicit TFichaImprimirF(QWidget* parent = nullptr);
    ~TFichaImprimirF() override;

    QRadioButton* RBFactura;
    QLineEdit* FraNoIEdit;
    QLineEdit* FraNoFEdit;
    QToolButton* FraISiguienteBtn;
    QToolButton* FraIAnteriorBtn;
    QToolButton* FraFSiguienteBtn;
    QToolButton* FraFAnteriorBtn;
    QRadioButton* RBFecha;
    QLineEdit* FechaIEdit;
    QLineEdit* FechaFEdit;
    QPushButton* CalendarioIBtn;
    QPushButton* CalendarioFBtn;
    QCheckBox* CBOrdenEnvio;
    QCheckBox* CBSoloImpresion;
    TFrameBtnAceptarCancelar* FrameBtnAceptarCancelar1;

    int TipoImpresion = 0; // 0 clients, 1 debtors
    int TieneTablaDatos = 0;

    void AplicarBtnClick();
    void ImprimeFacturasCliente();
    void ImprimeFacturasDeudor();
    bool FraNoEditExit(QLineEdit* box);
    void Paso(QLineEdit* box, int delta);
    void CalendarioClick(QLineEdit* box, const QString& caption);

    // The session's trace user: the setting UsuarioTrazaImpresion, "TRAZOVOLCANDOS" when it
    // is not stored; an empty setting switches the trace off.
    static QString UsuarioTrazaImpresion();
    // The mail server's trusted certificate file; empty: the system's store (tests set it).
    static inline std::string FicheroCA;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void Imprime(bool deudor);
};

// The invoice windows' print button: the window over the current invoice, then back to it.
void AbreImpresionFacturas(QWidget* owner, int tipo, const Value& idFactura, const QDate& fecha);

} // namespace valmo
