#pragma once
// The chart of accounts as a tree: the chart's maintenance window and the account
// picker of the whole client. One instance lives from login to exit; callers show it
// and read CuentaSeleccionada (an account) or CodigoSeleccionado (any level).

#include "client/ui/MiForm.h"

#ifndef Q_MOC_RUN
#include "client/report/ClientDataSetSource.h"
#include "client/report/Report.h"
#endif

#include <QString>
#include <array>
#include <functional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace valmo {

class TFrameBtnAceptarCancelar;
class TFrameSalir;
class TFrameActDes;

class TFichaPGC : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaPGC(QWidget* parent = nullptr);
    ~TFichaPGC() override;
    // The one instance (made after login; null before).
    static TFichaPGC* instancia();
    // Makes the instance (the login's hook).
    static void Crea();
    static void Destruye();

    QTreeWidget* PGCArbol;
    QLineEdit* ECuenta;
    QToolButton* SpeedButton3; // quick search
    QToolButton* FuentesBtn;
    QToolButton* ContraerBtn;
    QToolButton* ExpandirBtn;
    QToolButton* EliminarBtn;
    QToolButton* BuscarBtn;
    QToolButton* RepetirBtn;
    QToolButton* NuevaBtn;
    QToolButton* ImprimirBtn;
    TFrameActDes* FrameActDes1;
    TFrameSalir* FrameSalir1;

    std::array<QTreeWidgetItem*, 10> NodoGrupo{};
    QString CuentaSeleccionada;
    QString CodigoSeleccionado;
    QString CuentaInicial;
    // Set by whoever changed the chart: the next showing rebuilds the tree and saves. It
    // is the central data module's flag, the one the chart dataset's edit rules set.
    struct Bandera {
        operator bool() const;
        Bandera& operator=(bool v);
    } RecargarArbol;
    bool MantenerCuentasAnuales = false;

    void ConstruyeArbol();
    void FormShow();
    void BuscaCuenta();
    void NuevaSubcuentaClick();
    void EliminarSubcuentaClick();
    void ModificarClick();
    void AplicarCambiosBtnClick();
    void DeshacerBtnClick();
    void BuscarPorNombreClick();
    void RepetirBusquedaClick();
    bool BuscaTexto(const QString& texto, int desde);
    void ExpandirClick();
    void ContraerClick();
    void CambiarFuentesClick();
    void ImprimirClick();

    // Node text of a chart row.
    static QString TextoNodo(const QString& codigo, const Value& descripcion);
    // Level (1-5) of a node.
    static int NivelNodo(const QTreeWidgetItem* n);
    // Every node in tree order.
    QList<QTreeWidgetItem*> Nodos() const;
    QString TextoBuscado;

    // How the listing's report is shown (tests replace it; default: the preview).
    static inline std::function<void(report::Report&)> MuestraInforme;
    // Runs the dialogs of the window (tests replace it; default: exec()).
    static inline std::function<int(QDialog&)> EjecutaDialogo;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void alCerrar();
    int ejecuta(QDialog& d);
    std::array<QIcon, 5> iconos_;
};

// New sub-account under a group.
class TFichaSubCta : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaSubCta(QWidget* parent = nullptr);
    int LongitudPadre = 0;
    QString TextoPadre;
    QString CodigoPadre;
    int LongitudCuenta = 0;
    QLabel* PadreLabel;
    QLineEdit* CodigoEdit;
    QLineEdit* DescripcionEdit;
    TFrameBtnAceptarCancelar* Botones;
    void FormShow();
    // Checks and inserts the row; false (dialog stays) on a refused entry.
    bool OKBtnClick();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
};

// Rename an account and choose its chart edition.
class TFichaRenombrar : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaRenombrar(QWidget* parent = nullptr);
    QLineEdit* CuentaEdit;
    QLineEdit* DescripcionEdit;
    QButtonGroup* Visibilidad; // ids -1, 0, 1
    TFrameBtnAceptarCancelar* Botones;
    void MuestraTipo();
    void VisibilidadClick(int tipo);

protected:
    void showEvent(QShowEvent* e) override;
};

class TFichaBusquedaPGC : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaBusquedaPGC(QWidget* parent = nullptr);
    QLineEdit* CadenaBusqueda;
    TFrameBtnAceptarCancelar* Botones;
};

// The listing's filter: account range, levels, order.
class TFichaFiltroPGC : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaFiltroPGC(QWidget* parent = nullptr);
    QLabel* Titulo;
    QLineEdit* CtaIEdit;
    QLineEdit* CtaFEdit;
    QLineEdit* NivelIEdit;
    QLineEdit* NivelFEdit;
    QRadioButton* PorCodigo;
    QRadioButton* PorDescripcion;
    TFrameBtnAceptarCancelar* Botones;
    void Paso(QLineEdit* e, bool siguiente);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
};

class TFichaInformePGC {
public:
    explicit TFichaInformePGC(bool porDescripcion);
    report::Report Informe;

private:
    std::unique_ptr<report::ClientDataSetSource> fuente_;
};

} // namespace valmo
