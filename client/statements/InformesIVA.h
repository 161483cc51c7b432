#pragma once
// The printed VAT books: input (TFInfIVASoportado over IVASopCDS) and output
// (TFInfIVARepercutido over IVARepCDS), one line per invoice and rate, the totals, the
// summary by VAT type and rate and the page of the chosen parameters.

#include "client/report/ClientDataSetSource.h"
#include "client/report/Report.h"
#include "client/statements/LibroIVA.h"

#include <QString>
#include <array>
#include <memory>
#include <optional>

namespace valmo {

// What the books read of the filter window.
struct ParametrosLibroIVA {
    QString Entidad, RegistroI, RegistroF, FechaI, FechaF;
    std::array<std::string, 5> LineasCanales;
    bool Fiscal = false;
    bool VerIdFactura = false;
    QString Empresa;
    int Ejercicio = 0;
};

class TFInfIVA {
public:
    TFInfIVA(const TFInfIVA&) = delete;
    TFInfIVA& operator=(const TFInfIVA&) = delete;
    virtual ~TFInfIVA() = default;
    report::Report& Informe() { return informe_; }
    // The book as last printed (null before the first run).
    const statements::LibroIVAImpreso* Libro() const { return libro_.get(); }

protected:
    TFInfIVA(data::ClientDataSet& ds, ParametrosLibroIVA p, bool soportado);
    data::ClientDataSet& ds_;
    report::ClientDataSetSource fuente_;
    ParametrosLibroIVA p_;
    bool soportado_;
    report::Report informe_;
    std::unique_ptr<statements::LibroIVAImpreso> libro_;
    statements::LineaLibroIVA linea_;

private:
    void construye();
};

class TFInfIVASoportado : public TFInfIVA {
public:
    TFInfIVASoportado(data::ClientDataSet& ds, ParametrosLibroIVA p)
        : TFInfIVA(ds, std::move(p), true) {}
    report::Report& InformeIVASoportado = informe_;
};

class TFInfIVARepercutido : public TFInfIVA {
public:
    TFInfIVARepercutido(data::ClientDataSet& ds, ParametrosLibroIVA p)
        : TFInfIVA(ds, std::move(p), false) {}
    report::Report& InformeIVARepercutido = informe_;
};

// A row of a book dataset as the printed book takes it.
statements::FilaLibroIVA FilaDeLibro(data::ClientDataSet& ds, bool soportado);

} // namespace valmo
