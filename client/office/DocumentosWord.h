#pragma once
// The documents part of the central data module: the session's word processors AWord and
// AWord2, the mail merge, the contract and letter texts, the sale-contract fillers and the
// lease documents. It reads the current rows of the datasets it is pointed at, so the
// datasets of later modules reach it as pointers and it runs on in-memory data too.

#include "client/office/SesionWord.h"
#include "shared/Value.h"

#include <QString>
#include <functional>
#include <memory>

namespace valmo::data {
class ClientDataSet;
}

namespace valmo::office {

// Part of the portfolio's services the sale-contract filler uses: the arguments of
// CreaHistoricoFPago's named statement of the client bills of one contract and
// development, of the session's company (the three given as integer texts; anything
// else is refused).
std::vector<Value> ConsultaEfectosContrato(const QString& cliente, const QString& promocion,
                                           const QString& contrato);
// value × multiplier / divisor; 0 when the divisor is 0 or null, a null value or
// multiplier counting as 0.
double ImporteProporcional(const Value& valor, const Value& divisor, const Value& multiplicador);

class TDocumentosWord {
public:
    // ---- sources (current rows, positioned by the caller)
    data::ClientDataSet* EmpresaCDS = nullptr;
    data::ClientDataSet* ClienteCDS = nullptr;
    data::ClientDataSet* EjercicioCDS = nullptr;
    data::ClientDataSet* SolarCDS = nullptr;
    // Development: the sale contract, its units, the development and the bills history.
    data::ClientDataSet* ContratoCVCDS = nullptr;
    data::ClientDataSet* FincaPromocionCDS = nullptr;
    data::ClientDataSet* PromocionCDS = nullptr;
    data::ClientDataSet* HistoricoFPagoCDS = nullptr;
    // The portfolio connection's CreaHistoricoFPago(named statement).
    std::function<void(const std::vector<Value>& consulta)> CreaHistoricoFPago;
    // Rentals: the lease and its units.
    data::ClientDataSet* ContratoCDS = nullptr;
    data::ClientDataSet* FincaCDS = nullptr;

    QString CarpetaDocumentos; // may begin with a double quote
    QString CarpetaTemporal;

    // The session's word processors: null until first used.
    std::shared_ptr<SesionWord> AWord;
    std::shared_ptr<SesionWord> AWord2;
    // AWord, made when null.
    SesionWord& Word();

    // ---- mail merge
    // Opens the template in AWord, fills the company letterhead when asked, merges the data
    // file and closes the template: the merged document stays the active one (shown when
    // AWord is visible). Errors reach the caller.
    void CombinaCorrespondencia(const QString& plantilla, const QString& archivoDatos,
                                bool conMembrete);

    // ---- texts
    QString EstadoCivilTexto(const Value& estado, const Value& sexo, bool otroTitular) const;
    QString RegimenEconomico() const;
    static QString DatosRegistrales(const data::ClientDataSet& finca);
    static QString DescripcionFinca(const data::ClientDataSet& finca);
    static QString DescripcionFincaCompleta(const data::ClientDataSet& finca);
    static QString TextoConAlternativo(const Value& a, const Value& b);
    QString DescripcionPersona(double participacion) const;
    QString DescripcionRepresentacion() const;
    static QString DireccionCompleta(const data::ClientDataSet& direccion);
    // Spanish month names whatever the locale; a null date gives the empty text.
    static QString FechaLarga(const Value& fecha);
    static QString FechaFirma(const Value& fecha);
    static QString CuentaCorrienteTexto(const Value& banco, const Value& oficina, const Value& dc,
                                        const Value& cuenta);
    double IVAImporteContrato(const Value& importe) const;
    // ImporteEnLetra(x) + " EUROS (" + x as "#,##0.00" + " €)".
    static QString ImporteLetra(double x);
    static QString Importe(double x); // "#,##0.00"

    // ---- sale-contract fillers (errors reach the caller)
    void FormasPagoContratoWord(SesionWord& word, int tablaAntes, int tablaFirma);
    void DomiciliacionContratoWord(SesionWord& word);

    // ---- lease documents
    // Fills the open lease contract; any failure stops the filling and shows the Word
    // problem message. `plantilla` is the lease's PTLLA_CONTRATO (null: the default).
    void ImprimeContratoArrendamiento(SesionWord& word, const Value& plantilla);
    // Fills the open rescission document; errors reach the caller.
    void ImprimeCancelacionContrato(SesionWord& word);
    // The guarded filling without the message: throws what stopped it.
    void RellenaContratoArrendamiento(SesionWord& word, const Value& plantilla);

private:
    void PartesContrato(SesionWord& word);
    QString campo(data::ClientDataSet* ds, const char* nombre) const;
    Value valor(data::ClientDataSet* ds, const char* nombre) const;
};

} // namespace valmo::office
