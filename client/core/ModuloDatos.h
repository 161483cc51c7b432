#pragma once
// The central data module: the one connection to the application server, the values
// of the logged-in session, the working folders, the shared master datasets and the
// save road every window follows.

// moc cannot parse the C++20 library headers the data layer pulls in.
#ifndef Q_MOC_RUN
#include "client/core/Conexion.h"
#include "client/core/ModuloDatosBase.h"
#include "client/data/ClientDataSet.h"
#include "client/office/DocumentosWord.h"
#include "client/util/Fechas.h"
#include "shared/Protocol.h"
#endif

#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class QWidget;

namespace valmo {

class TFichaTransmitiendo;
class TRegistro;

class TFichaModuloDatos : public TModuloDatosBase {
    Q_OBJECT
public:
    // Makes the two connections (the factory is given the transport: 0 local
    // activation, 1 socket) and points every dataset at the one in use.
    using FabricaConexion = std::function<std::unique_ptr<IConexion>(int tipo)>;
    explicit TFichaModuloDatos(FabricaConexion fabrica, QObject* parent = nullptr);
    ~TFichaModuloDatos() override;

    // ---- connections
    std::unique_ptr<IConexion> ServidorRemoto;
    std::unique_ptr<IConexion> ConexionTCP;
    IConexion* ConexionActiva = nullptr;
    int TipoConexion = 0;
    // The transport setting was missing: the first show says which one is used, once the
    // connection is made.
    bool AvisoConexionDCOM = false;

    // ---- session
    QVariant IdUsuario;
    QVariant NombreUsuario;
    QVariant PermisosModulos;
    QVariant CanalDesde;
    QVariant CanalHasta;
    bool EjercicioEnEuros = false;
    int PrimeraPagina = 1;
    // The documents part: the word processors AWord and AWord2 (null until first used),
    // the mail merge and the contract texts, over the datasets below.
    office::TDocumentosWord Documentos;
    bool HabiaCambios = false;
    // The session is the administration entry's (set by the login).
    bool SesionAdministracion = false;

    // Module permission mask as a number (0 when unassigned).
    // The current fiscal year's number and dates, as the date rules read them (empty when
    // no year is open).
    util::Ejercicio EjercicioActual();
    std::int64_t Permisos() const;

    // ---- folders
    QString CarpetaTrabajo;          // '"' + working folder
    QString CarpetaDocumentos;       // '"' + working folder + "/Documentos/"
    QString CarpetaTemporal;         // private per-user temporary folder, trailing '/'
    QString CarpetaFacturasEnviadas; // working folder + "/Facturas enviadas/"
    // The working folder as a plain path.
    QString DirectorioTrabajo() const { return CarpetaTrabajo.mid(1); }

    // ---- other module state
    int NumeroCliente = -1;
    bool IncluyeComisiones = false, IncluyeFinanciacion = false, IncluyeImprevistos = true;
    int CuentaClientes = 0, CuentaDeudores = 0, CuentaProveedores = 0, CuentaAcreedores = 0,
        CuentaBancos = 0;
    QChar TipoPGC = 'I'; // chart type of a new company
    // Movement test of the chart's filter (0-7); the statements call it TipoFiltroPGC.
    int TipoListadoPGC = 0;
    int& TipoFiltroPGC = TipoListadoPGC;

    // ---- state of the master rules (ReglasMaestros.cpp) and the chart (Pgc.cpp)
    QVariant SiguienteValor;   // number prepared by SiguienteNumero for the next new line
    int PosicionSiguiente = 1; // start position of the next confirming-layout line
    int EstudioActual = 0;     // plot study whose concept lines are shown
    QString DescripcionAnterior;
    // The chart window's change flag: set whenever a chart row is edited or the chart
    // is read again; the chart window rebuilds its tree when it finds it set.
    bool RecargarArbol = false;

    // ---- state of the party rules (ReglasTerceros.cpp)
    // While not -1, the key a new client takes (the import of accounts sets it).
    int IdClienteForzado = -1;
    // The channel the client list being shown is restricted to (-1: none); a new client
    // takes it.
    int CanalFiltroClientes = -1;
    // Moves `ds` to its last row and prepares SiguienteValor from `campo` there.
    void SiguienteNumero(data::ClientDataSet& ds, const QString& campo);
    // The last account of group 7 in the chart; the cursor stays where it was.
    QString UltimaCuentaGrupo7();
    // Shows in the open chart an account the database has just created.
    void MuestraCuentaNueva(const std::string& cuenta);

    // ---- datasets
    data::ClientDataSet EmpresaCDS{"EmpresaCDS"}, EmpresasCDS{"EmpresasCDS"},
        UsuarioCDS{"UsuarioCDS"}, QUsuPermitCDS{"QUsuPermitCDS"}, EjercicioCDS{"EjercicioCDS"},
        EjercicioCtbleCDS{"EjercicioCtbleCDS"}, EjercicioCerradoCDS{"EjercicioCerradoCDS"},
        MonedaCDS{"MonedaCDS"}, Hist_MonedaCDS{"Hist_MonedaCDS"}, ParidadCDS{"ParidadCDS"},
        CanalCDS{"CanalCDS"}, CentroCDS{"CentroCDS"}, IVACDS{"IVACDS"}, IRPFCDS{"IRPFCDS"},
        PGCCDS{"PGCCDS"}, NaturalezaCtaCDS{"NaturalezaCtaCDS"}, CtasAnualesCDS{"CtasAnualesCDS"},
        FormaPagoCDS{"FormaPagoCDS"}, ConfirmingCDS{"ConfirmingCDS"},
        ConfirmingCabCDS{"ConfirmingCabCDS"}, ConfirmingDetCDS{"ConfirmingDetCDS"},
        ConfirmingTotCDS{"ConfirmingTotCDS"}, BancoCDS{"BancoCDS"}, ClienteCDS{"ClienteCDS"},
        DeudorCDS{"DeudorCDS"}, ProveedorCDS{"ProveedorCDS"}, AcreedorCDS{"AcreedorCDS"},
        SaldoProveedoresCDS{"SaldoProveedoresCDS"}, SolarCDS{"SolarCDS"},
        SolarEstudioCDS{"SolarEstudioCDS"}, SolarEstudioConCDS{"SolarEstudioConCDS"},
        RegistroCDS{"RegistroCDS"}, VisitaCDS{"VisitaCDS"}, cVisitaCDS{"cVisitaCDS"},
        MedioDifusionCDS{"MedioDifusionCDS"}, TipoConstruccionCDS{"TipoConstruccionCDS"},
        PrestamoCDS{"PrestamoCDS"}, ConfigCDS{"ConfigCDS"}, PaisCDS{"PaisCDS"};

    // ---- connection events
    void DetectaCliente();
    void DespideCliente();
    // The user-and-machine text sent by PresentaCliente and DespideCliente.
    QString TextoClienteMaquina() const;

    // Calls a member of the main server module on the active connection.
    Value Llama(const std::string& miembro, const std::vector<Value>& args = {});

    // Records where the server program is (Servidor /regserver), keeping this
    // workstation without a local-server entry when it had none.
    void RegistraServidor();

    // The application's exception event.
    void TraduceExcepcion(QObject* sender, const std::exception& e);

    static void CursorEspera();
    static void CursorNormal();

    // ---- saving
    void ComienzaTransaccion(QWidget* ventana);
    void AplicarCambios(QWidget* ventana);
    void DeshacerCambios(QWidget* ventana);
    // The save road: one transaction over the datasets in the order given; commits,
    // or rolls back leaving every change pending. Returns whether it saved. After the
    // commit each dataset sent reads its rows again, or, with releer false, keeps them
    // as sent with the values the database gave its new rows (the caller then mends what
    // the database did to other rows). `alComenzar`, when given, runs inside the
    // transaction before anything is sent (it may still change the datasets); an error
    // there rolls the save back like a refused row. `alEnviar`, when given, runs after each
    // dataset was applied, with the server's answer (the values the database gave its new
    // rows), before the next one is sent; it may change the datasets still to be sent (what
    // it changes stays changed when the save is then rolled back: the caller puts it back).
    using AlEnviar = std::function<void(data::ClientDataSet&, const proto::ApplyUpdatesReply&)>;
    bool GuardaCambios(QWidget* ventana, const std::vector<data::ClientDataSet*>& dataSets,
                       bool releer = true, const std::function<void()>& alComenzar = {},
                       const AlEnviar& alEnviar = {});
    // Saves the current row of `ds` on its own (a new row gets its real key) and leaves
    // the cursor on it; other pending changes of `ds` stay pending. Returns whether it
    // saved; on failure the row stays pending and the user has been told.
    bool GrabaCambios(data::ClientDataSet& ds);
    // While held, the sending window stays up between saves (a run of many rows saved one
    // at a time) instead of being shown and taken down for each; letting go takes it down.
    void SostieneEnvio(bool sostiene);
    // Asks before a window with unsaved changes closes; true when it may close.
    bool PermiteSalir(int Cuantos, std::initializer_list<data::ClientDataSet*> DataSets);
    data::ReconcileAction ReconcileError(data::ClientDataSet& ds, const data::EReconcileError& e,
                                         proto::UpdateKind kind);

    TFichaTransmitiendo* Transmitiendo() const { return transmitiendo_; }
    // Window the save road centres its notice on (the main window once it exists).
    QWidget* VentanaPrincipal = nullptr;

private:
    void registraDataSets();
    void instalaReglasMaestros();
    void instalaReglasPGC();
    void instalaReglasTerceros();
    // Sends the pending changes of one dataset (or of the rows given) inside the open
    // transaction without forgetting them; raises EAbort after reporting a refused row.
    proto::ApplyUpdatesReply envia(data::ClientDataSet& ds, const proto::Delta& delta);
    // A save that found the server gone: rolled back on the client, reported once.
    void conexionPerdida(QWidget* ventana, const std::exception& e);
    // The wait cursor and the sending window, shown before a call to the server and
    // taken down after it.
    void muestraEnvio();
    void terminaEnvio();

    TFichaTransmitiendo* transmitiendo_ = nullptr;
    bool envioSostenido_ = false;
};

extern TFichaModuloDatos* FichaModuloDatos;

// The workstation's computer name (at most 15 characters) and its scramble.
QString NombreMaquina();
QString MaquinaEncriptada();

// The private per-user temporary folder (created 0700 when missing), with a trailing '/'.
QString CarpetaTemporalPrivada();

} // namespace valmo
