#pragma once
// The journal window: the editor of the entries of one channel of the current company
// and year, and the host of the accounting menus. Created once, shown modally from the
// main window; the entry rules are the store's (TFichaContabilidadMD).

#include "client/ui/MiForm.h"

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QToolButton;

namespace valmo {

namespace data {
class DBEdit;
class DBGrid;
} // namespace data
class TFrameCursores;
class TFrameMasMenos;
class TFrameNewActDes;
class TFrameSalir;
class TFichaPGC;

class TFichaContabilidad : public TMiForm {
    Q_OBJECT
public:
    explicit TFichaContabilidad(QWidget* parent = nullptr);
    ~TFichaContabilidad() override;
    static TFichaContabilidad* instancia();

    // ---- controls
    data::DBEdit* AsientoNoEdit;
    data::DBEdit* DBEdit1;
    data::DBEdit* FAsientoEdit;
    QToolButton* FAsientoCalendarioBtn;
    data::DBEdit* CanalEdit;
    data::DBEdit* TipoAsientoEdit;
    data::DBEdit* SaldoAsientoEdit;
    data::DBEdit* SaldoAsientoDHEdit;
    QToolButton* BtnBola;
    data::DBGrid* Grid;
    QToolButton* CuentaBtn; // the account column's ellipsis
    data::DBEdit* TituloCuentaEdit;
    QLineEdit* SaldoDebeEdit;
    QLineEdit* SaldoHaberEdit;
    QLineEdit* SaldoEdit;
    QLineEdit* DHEdit;
    QToolButton* CalculoSaldosBtn;
    QToolButton *PGCBtn, *AsientosPredefinidosBtn, *CanalBtn, *IrABtn, *SpeedButton1,
        *EliminarAsientoBtn, *ImprimirAsientoBtn, *BtnVer, *SpeedButton2, *SpeedButton3,
        *DocumentoScanerBtn, *VerDocumentoBtn, *btnDuplicar;
    TFrameCursores* FrameCursores1;   // entries
    TFrameCursores* FrameCursores2;   // lines
    TFrameMasMenos* FrameMasMenos1;   // add/remove line
    TFrameNewActDes* FrameNewActDes1; // new entry, save, undo
    TFrameSalir* FrameSalir1;
    QMenuBar* Menu;
    QMenu* Informes1;
    // "Estado de Ingresos y Gastos Reconocidos...": shown for years of the 2008 chart on.
    QAction* EstadoIngresosGastos1 = nullptr;

    bool AsientoAutomatico = false;

    // ---- what the window does (Abort where the journal refuses)
    void FormShow();
    void FormClose();
    void AsientoNoEditChange();
    void ProtegeColumnas();
    void GridExit();
    void GridEnter();
    // Leaving the account cell with what was typed.
    void CuentaSalida(const QString& texto);
    void CentroSalida(const QString& texto);
    void CuentaBtnClick();
    void CentroTituloClick();
    void GridDblClick(int columna);
    void CalculoSaldosClick();
    void BlanqueaSaldos();
    void PrimeroClick();
    void AnteriorClick();
    void SiguienteClick();
    void UltimoClick();
    void NuevoAsientoClick();
    void AnadirApunteClick();
    void EliminarApunteClick();
    void EliminarAsientoBtnClick();
    bool AplicarCambiosBtnClick();
    void DeshacerBtnClick();
    void FAsientoCalendarioBtnClick();
    void FAsientoEditExit();
    void CanalBtnClick();
    void BtnVerClick();
    void IrABtnClick();
    void SpeedButton1Click();
    void BtnBolaClick();
    void AsignarAsientoPredefinidoClick();
    void QuitarAsignacionClick();
    void DocumentoScanerBtnClick();
    void VerDocumentoBtnClick();
    void btnDuplicarClick();
    void PGCBtnClick();
    void AsientosPredefinidosBtnClick();
    void ExtractoCuentaBtnClick();
    void RenumerarAsientos1Click();
    void DatosClick(const QString& ventana, const QString& permiso);

    // The decimal separator of the short account codes; unset, the program's locale's at
    // the time of typing (set at start-up, after static initialisation).
    static QChar SeparadorDecimal;

    // Windows of other parts of the ledger and the statements, filled by them.
    struct Ganchos {
        std::function<void(QWidget*)> Amortizaciones, ConciliacionBancaria, BuscarPorImporte,
            RealizarCierre, InvertirCierre, RenumerarAsientos, ExtractoCuenta, SaldosMensuales,
            ImprimirAsientos, ImprimirAsientosPorNumero, EstadoIngresosGastosNormal,
            EstadoIngresosGastosAbreviado;
        std::function<void(QMenu*)> Informes; // fills the "&Informes" menu
    };
    static Ganchos& ganchos();

    // Seams for headless runs: the dialogs the window shows, and how a document opens.
    static inline std::function<int(QDialog&)> EjecutaDialogo;
    static inline std::function<bool(const QString& caption, const QString& texto, QString&)>
        PideDatoFn;
    static inline std::function<QString(const QString& carpeta, const QString& actual)>
        EligeDocumento;
    static inline std::function<void(const QString&)> AbreDocumento;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void construyeMenus();
    void conecta(QToolButton* b, void (TFichaContabilidad::*fn)());
    void protege(const std::function<void()>& fn);
    int ejecuta(QDialog& d);
    void recargaCanal(int tipo, const QString& n, int canal);
    bool guardaPendientes();
    void irA(bool porNumero);
    bool visible_ = false;
};

} // namespace valmo
