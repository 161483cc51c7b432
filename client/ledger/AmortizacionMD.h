#pragma once
// The fixed-asset register of the ledger data module: elements, their schedules and the
// pending quotas, with their rules, the schedule's computation and the posting of quotas
// through the entry store. Windows stay thin over it.

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#include "shared/Value.h"
#endif

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace valmo {

class TFichaContabilidadMD;

class TAmortizacionMD : public QObject {
    Q_OBJECT
public:
    explicit TAmortizacionMD(TFichaContabilidadMD& md);
    ~TAmortizacionMD() override;

    data::ClientDataSet AmortizacionCDS{"AmortizacionCDS"};
    data::ClientDataSet ConceptoAmortCDS{"ConceptoAmortCDS"};
    data::ClientDataSet ConceptoAmortPendCDS{"ConceptoAmortPendCDS"};

    // Selection state: the current asset account and element, and the element the card
    // locates when it opens (none: -1).
    QString CuentaActual;
    int ElementoActual = 0;
    int ElementoMostrar = -1;
    // Elements of the current account only; schedule rows of the current element only.
    void FiltraCuenta(bool si);
    void FiltraElemento(bool si);
    bool FiltroCuenta() const { return filtroCuenta_; }
    bool FiltroElemento() const { return filtroElemento_; }
    void QuitaFiltros();
    // The current element row becomes the selection (and the schedule follows it).
    void SeleccionaActual();

    // The journal's launcher: opens the three datasets that are closed, and closes them.
    void Abre();
    void Cierra();

    // A new element on CuentaActual, stored at once; the cursor ends on the last element.
    void NuevoElemento();
    // "Ir A ...": positions the element dataset on the typed number (messages as shown).
    void IrAElemento(const QString& texto);
    // Commands on the current element; false when refused (the user has been told).
    bool BorraElemento();
    void BajaElemento();
    bool CreaTabla();
    bool EliminaTabla();

    // Mark all (0), invert (1), unmark all (2) over the visible rows of `ds`, keeping the
    // current row.
    static void Marca(data::ClientDataSet& ds, int modo);

    // The entry date of the depreciation entries: the operation dialog by default
    // ("ASIENTO DE AMORTIZACIÓN", bank panel hidden); false when cancelled.
    std::function<bool(QWidget* ventana, QDate& fecha)> PideFechaAsiento;
    // Posting of the current element's selected quotas and save as the card saves.
    bool GeneraAsientos(QWidget* ventana);
    // The pending quotas between two dates (both included) of elements in service.
    void AbrePendientes(const QDate& desde, const QDate& hasta);
    // "Generar Asientos": one entry per element of the selected pending quotas, then the
    // save of the pending window. False when nothing was saved.
    bool GenerarAsientosPendientes(QWidget* ventana);

    // Saves and undo of the three windows.
    bool GuardaFicha(QWidget* ventana);
    bool GuardaInventario(QWidget* ventana);
    bool GuardaPendientes(QWidget* ventana);
    void Deshaz();
    // The exit check over elements, schedule, entries and lines.
    bool PermiteSalir();

    // The depreciation report of the current element (the schedule is restricted to it).
    static inline std::function<void(QWidget*)> InformeAmortizaciones;
    void Informe(QWidget* ventana);

    struct Clave {
        Value empresa, cuenta, elemento, cuota;
    };

private:
    struct Grupo;
    struct Posiciones;
    void indexaCuotas(bool si);
    std::unique_ptr<Posiciones> posiciones_;
    void defineElementos();
    void defineCuotas();
    void definePendientes();
    bool tieneAsientos();
    bool localizaCuota(const Clave& k);
    std::vector<Clave> seleccionadas(data::ClientDataSet& ds);
    bool contabiliza(QWidget* ventana, std::vector<Grupo>& grupos, const QDate& fecha,
                     const std::function<bool()>& guarda);
    void deshazAsientos(QWidget* ventana, std::vector<Grupo>& grupos);
    TFichaContabilidadMD& md_;
    bool filtroCuenta_ = false;
    bool filtroElemento_ = false;
    std::vector<data::ClientDataSet*> abiertos_;
};

// The ledger module's register, made on first use (owned by the ledger data module).
TAmortizacionMD* AmortizacionMD();

} // namespace valmo
