#pragma once
// Read-only viewers of one journal entry (header and lines). One window over any pair of
// header and line datasets; the linked viewers are given the entry number and channel
// and find it in their module's entry datasets, the standard viewer is given the
// datasets by its caller.

#include "client/ui/MiForm.h"

#ifndef Q_MOC_RUN
#include "client/data/ClientDataSet.h"
#endif

#include <functional>

class QLabel;

namespace valmo {

namespace data {
class DBEdit;
class DBGrid;
} // namespace data
class TFrameBtnAceptar;

class TFichaAsientoVisor : public TMiForm {
    Q_OBJECT
public:
    TFichaAsientoVisor(QWidget* parent, bool conOrden, bool conDescripcion);

    data::DBEdit* FAsientoEdit;
    data::DBEdit* AsientoNoEdit;
    data::DBEdit* CanalEdit;
    data::DBEdit* OrdenEdit; // standard viewer only
    data::DBGrid* Grid;
    TFrameBtnAceptar* FrameBtnAceptar1;

    // Binds the edits to the header dataset and the grid to the lines.
    void Enlaza(data::ClientDataSet& cabecera, data::ClientDataSet& lineas);

    // How the viewer is shown modally (tests replace it; default: exec()).
    static inline std::function<int(QDialog&)> EjecutaVisor;
    int Muestra();

private:
    bool conDescripcion_;
};

// The entry of the ledger's working set.
class TFichaAsientoEnlazado : public TFichaAsientoVisor {
    Q_OBJECT
public:
    explicit TFichaAsientoEnlazado(QWidget* parent = nullptr);
    int AsientoEnlazado = -3;
    int CanalEnlazado = 0;
    // Positions the datasets; false when the entry was shown elsewhere (through the
    // standard viewer) and this window has nothing to show.
    bool Prepara();
    int exec() override;
};

// The entry of another module's entry datasets: the module is given the number and
// channel its line filter uses.
class TFichaAsientoEnlazadoModulo : public TFichaAsientoVisor {
    Q_OBJECT
public:
    TFichaAsientoEnlazadoModulo(QWidget* parent, data::ClientDataSet& cabecera,
                                data::ClientDataSet& lineas,
                                std::function<void(int asiento, int canal)> fijaAsiento,
                                int iconoInexistente);
    int AsientoEnlazado = -3;
    int CanalEnlazado = 0;
    void Prepara();
    int exec() override;

private:
    data::ClientDataSet& cabecera_;
    data::ClientDataSet& lineas_;
    std::function<void(int, int)> fijaAsiento_;
    int icono_;
};

// The portfolio's entries.
class TFichaAsientoEnlazadoCar : public TFichaAsientoEnlazadoModulo {
    Q_OBJECT
public:
    explicit TFichaAsientoEnlazadoCar(QWidget* parent = nullptr);
};

// The invoices' entries (invoice store); a missing entry is a warning.
class TFichaAsientoEnlazadoFra : public TFichaAsientoEnlazadoModulo {
    Q_OBJECT
public:
    explicit TFichaAsientoEnlazadoFra(QWidget* parent = nullptr);
};

class TFichaAsientoEnlazadoStandar : public TFichaAsientoVisor {
    Q_OBJECT
public:
    explicit TFichaAsientoEnlazadoStandar(QWidget* parent = nullptr);
    // Shows entry (numero, canal) if the header dataset holds it; false otherwise.
    bool MuestraAsientoEnlazado(data::ClientDataSet& cabecera, data::ClientDataSet& lineas,
                                int numero, int canal);
    // Shows whatever the two datasets hold.
    void MuestraAsiento(data::ClientDataSet& cabecera, data::ClientDataSet& lineas);
};

} // namespace valmo
