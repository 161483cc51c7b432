/*
 * Ties the client's data sets to a server connection and saves their changes. The constructor
 * gives each set its provider, master link, index and event rules, then picks one of two
 * connections and hands its providers to the sets. GuardaCambios sends several sets inside one
 * server transaction and clears their change logs only after the commit; GrabaCambios sends a
 * single row in one call and writes the stored values back locally. Both send through envia, which
 * reports refused rows and throws EAbort. The wait cursor and the notice window are shared, so a
 * failed save has to restore them too.
 */
#include "client/core/ModuloDatos.h"

#include "client/core/Aplicacion.h"
#include "client/core/EtiquetasCampos.h"
#include "client/core/FalloConexion.h"
#include "client/core/FichaTransmitiendo.h"
#include "client/core/Traducciones.h"
#include "client/data/DBControls.h"
#include "client/data/Formatos.h"
#include "client/report/FichaPrevisualizacion.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Registro.h"
#include "client/util/CamposFijos.h"
#include "shared/Scrambler.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <set>
#include <unistd.h>

namespace valmo {

// Set by the constructor and cleared by the destructor, so it is null while no module exists.
TFichaModuloDatos* FichaModuloDatos = nullptr;

namespace {
using data::ClientDataSet;
using data::Field;

const char* kClsidServidor = "{A66DA41B-ED5D-4D63-9B7D-4AF7F7A7024E}";

// The class registry that `Servidor /regserver` writes.
QString ficheroRegistroClases() {
    // A non-empty variable replaces the whole file name, not just its folder.
    const QByteArray env = qgetenv("VALMO_REGISTRO");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/Quentaris Software/Registro.conf";
}

// True when the entry is absent; RegistraServidor negates it to learn whether the class was
// registered.
bool servidorSinRegistroLocal() {
    QSettings r(ficheroRegistroClases(), QSettings::IniFormat);
    return !r.contains(QString("LocalServer/") + kClsidServidor);
}

// The flag lets the caller pass its condition straight in: with false nothing is touched. The
// final sync writes the removal to disk at once.
void quitaRegistroLocal(bool quitar) {
    if (!quitar) return;
    QSettings r(ficheroRegistroClases(), QSettings::IniFormat);
    r.remove(QString("LocalServer/") + kClsidServidor);
    r.remove(QString("LocalServer/") + kClsidServidor + ".Socket");
    r.sync();
}

} // namespace

QString CarpetaTemporalPrivada() {
    // The user id keeps the accounts of one machine apart: user 1000 with /tmp gets
    // /tmp/valmo-1000/.
    const QString base = QDir::tempPath() + QString("/valmo-%1").arg(::getuid());
    QDir().mkpath(base);
    // mkpath leaves an existing folder as it is and creates a new one under the umask, so the
    // owner-only mode is set on each call.
    QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return base + "/";
}

QString NombreMaquina() {
    // A host name of 20 characters loses its last 5. MaquinaEncriptada scrambles this shortened
    // name, so changing the length changes its result for long names.
    return QHostInfo::localHostName().left(15);
}

QString MaquinaEncriptada() {
    try {
        // The scramble yields arbitrary bytes. Latin-1 maps each byte to one character and back,
        // where decoding them as UTF-8 could lose some.
        return QString::fromLatin1(QByteArray::fromStdString(
            EncriptaClaveBytes(Utf8ACp1252(NombreMaquina().toStdString()))));
    } catch (const std::exception&) {
        // A name that cannot be converted or scrambled gives a null string instead of an
        // exception.
        return {};
    }
}

TFichaModuloDatos::TFichaModuloDatos(FabricaConexion fabrica, QObject* parent)
    : TModuloDatosBase("FichaModuloDatos", parent) {
    // Published before the rest is built, so code reached from here on already finds the global
    // set, though not yet a finished module.
    FichaModuloDatos = this;
    registraDataSets();

    NumeroCliente = -1;
    PrimeraPagina = 1;

    const QString trabajo = QDir::currentPath();
    CarpetaTrabajo = "\"" + trabajo;
    CarpetaDocumentos = "\"" + trabajo + "/Documentos/";
    CarpetaTemporal = CarpetaTemporalPrivada().left(255);

    IncluyeComisiones = false;
    IncluyeFinanciacion = false;
    IncluyeImprevistos = true;
    // Documentos receives the addresses of the data sets, so it follows the rows they currently
    // stand on.
    Documentos.EmpresaCDS = &EmpresaCDS;
    Documentos.ClienteCDS = &ClienteCDS;
    Documentos.EjercicioCDS = &EjercicioCDS;
    Documentos.SolarCDS = &SolarCDS;
    Documentos.CarpetaDocumentos = CarpetaDocumentos;
    Documentos.CarpetaTemporal = CarpetaTemporal;

    TAplicacion::setOnException(
        [this](QObject* sender, const std::exception& e) { TraduceExcepcion(sender, e); });
    // A value a control or grid cell cannot store is told to the user like any other error.
    data::SetControlErrorHandler(
        [](const std::exception& e) { TAplicacion::ManejaExcepcion(nullptr, e); });
    InstalaMensajeroAvisos();
    // The function captures this module; the destructor clears it so that the preview does not
    // call into a destroyed object.
    TFichaPrevisualizacion::FijaPrimeraPagina = [this](int p) { PrimeraPagina = p; };

    CanalDesde = QVariant();
    CanalHasta = QVariant();

    const QVariant conexion = Registro().LeeRegistro("Conexion");
    // Only a stored integer counts. The number 1 selects the TCP connection and the number 2 falls
    // back to 0, while a text "1" takes the other branch and also raises the notice flag.
    if (conexion.typeId() == QMetaType::Int || conexion.typeId() == QMetaType::LongLong) {
        TipoConexion = conexion.toInt() == 1 ? 1 : 0;
    } else {
        // A missing value reads as an empty text, which does not compare with a number.
        TipoConexion = 0;
        AvisoConexionDCOM = true;
    }
    // Without a factory both connections stay null, ConexionActiva is null as well, and Llama
    // throws instead of calling a server.
    if (fabrica) {
        ServidorRemoto = fabrica(0);
        ConexionTCP = fabrica(1);
    }
    // Borrowed pointer: the two connection members keep the ownership, so replacing one of them
    // would leave this dangling.
    ConexionActiva = TipoConexion == 1 ? ConexionTCP.get() : ServidorRemoto.get();
    for (IConexion* c : {ServidorRemoto.get(), ConexionTCP.get()}) {
        if (!c) continue;
        c->AfterConnect = [this] { DetectaCliente(); };
        c->BeforeDisconnect = [this] { DespideCliente(); };
    }

    // Currency 1 is the answer while no year is open, the set is empty, or the field is missing or
    // null.
    data::SetMonedaEjercicio([this]() -> int {
        if (!EjercicioCDS.Active() || EjercicioCDS.IsEmpty()) return 1;
        data::Field* f = EjercicioCDS.FindField("ID_MONEDA");
        return f && !f->IsNull() ? f->AsInteger() : 1;
    });
    // Runs after registraDataSets, because the sets need their names for the labels. With no
    // connection the provider is null, which envia checks before sending.
    for (ClientDataSet* ds : DataSets()) {
        ds->RemoteServer = ConexionActiva ? ConexionActiva->Proveedores() : nullptr;
        data::AplicaFormatos(*ds, data::FormatVariant::General,
                             [](const std::string& d, const std::string& c) {
                                 return EtiquetaCampo("FichaModuloDatos", d, c);
                             });
    }

    CarpetaFacturasEnviadas = trabajo + "/Facturas enviadas/";
    QDir().mkpath(CarpetaFacturasEnviadas);

    // Created without a parent, so the destructor has to delete it.
    transmitiendo_ = new TFichaTransmitiendo;
}

TFichaModuloDatos::~TFichaModuloDatos() {
    try {
        // Disconnecting fires BeforeDisconnect, which calls DespideCliente on this object, so it
        // has to happen before anything is torn down.
        if (ConexionActiva && ConexionActiva->Connected()) ConexionActiva->SetConnected(false);
    } catch (const std::exception&) {
        // The server may already be gone; leaving must not fail on that.
    }
    delete transmitiendo_;
    // When a newer module has taken over the global, its pointer and handlers are left alone.
    if (FichaModuloDatos == this) {
        FichaModuloDatos = nullptr;
        data::SetControlErrorHandler(nullptr);
        TFichaPrevisualizacion::FijaPrimeraPagina = nullptr;
    }
}

void TFichaModuloDatos::registraDataSets() {
    struct Def {
        ClientDataSet* ds;
        const char* proveedor;
        bool reconcilia;
    };
    // A set with false gets no OnReconcileError, so envia takes Abort for it without showing the
    // refused row. VisitaCDS and cVisitaCDS share one provider but are separate sets, each with
    // its own row position and change log.
    const Def defs[] = {
        {&EmpresaCDS, "prEmpresa", true},
        {&EmpresasCDS, "prEmpresas", true},
        {&UsuarioCDS, "prUsuario", true},
        {&QUsuPermitCDS, "prQUsuPermit", false},
        {&EjercicioCDS, "prEjercicio", true},
        {&EjercicioCtbleCDS, "prEjercicioCtble", true},
        {&EjercicioCerradoCDS, "prEjercicioCerrado", false},
        {&MonedaCDS, "prMoneda", true},
        {&Hist_MonedaCDS, "prHistorialMoneda", true},
        {&ParidadCDS, "prParidad", false},
        {&CanalCDS, "prCanal", true},
        {&CentroCDS, "prCentro", true},
        {&IVACDS, "prIVA", true},
        {&IRPFCDS, "prIRPF", true},
        {&PGCCDS, "prPGC", true},
        {&NaturalezaCtaCDS, "prNaturalezaCta", false},
        {&CtasAnualesCDS, "prCuentasAnuales", true},
        {&FormaPagoCDS, "prTipo_Pago", true},
        {&ConfirmingCDS, "prConfirming", true},
        {&ConfirmingCabCDS, "prConfirmingCab", true},
        {&ConfirmingDetCDS, "prConfirmingDet", true},
        {&ConfirmingTotCDS, "prConfirmingTot", true},
        {&BancoCDS, "prBanco", true},
        {&ClienteCDS, "prCliente", true},
        {&DeudorCDS, "prDeudor", true},
        {&ProveedorCDS, "prProveedor", true},
        {&AcreedorCDS, "prAcreedor", true},
        {&SaldoProveedoresCDS, "prSaldoProveedores", false},
        {&SolarCDS, "prSolar", true},
        {&SolarEstudioCDS, "prSolarEstudio", true},
        {&SolarEstudioConCDS, "prSolarEstudioConceptos", true},
        {&RegistroCDS, "prRegistro", true},
        {&VisitaCDS, "prVisita", true},
        {&cVisitaCDS, "prVisita", true},
        {&MedioDifusionCDS, "prMedioDifusion", true},
        {&TipoConstruccionCDS, "prTipoConstruccion", true},
        {&PrestamoCDS, "prPromocionPrestamo", false},
        {&ConfigCDS, "prConfig", true},
        {&PaisCDS, "prPais", true},
    };
    for (const Def& d : defs) {
        d.ds->ProviderName = d.proveedor;
        if (d.reconcilia)
            d.ds->OnReconcileError = [this](ClientDataSet& ds, const data::EReconcileError& e,
                                            proto::UpdateKind k) {
                return ReconcileError(ds, e, k);
            };
        Registra(*d.ds);
    }
    // Master-detail links and the index in force after opening.
    UsuarioCDS.SetMasterSource(&EmpresaCDS, "ID_EMPRESA");
    EjercicioCDS.SetMasterSource(&EmpresaCDS, "ID_EMPRESA");
    // Linked to the year by both keys, while the year itself hangs on the company: a change of
    // company reaches this set through EjercicioCDS.
    EjercicioCtbleCDS.SetMasterSource(&EjercicioCDS, "ID_EMPRESA;ID_EJERCICIO");
    EjercicioCerradoCDS.SetMasterSource(&EmpresaCDS, "ID_EMPRESA");
    Hist_MonedaCDS.SetMasterSource(&MonedaCDS, "ID_MONEDA");
    for (ClientDataSet* ds :
         {&CanalCDS, &CentroCDS, &IVACDS, &IRPFCDS, &BancoCDS, &ClienteCDS, &DeudorCDS,
          &ProveedorCDS, &AcreedorCDS, &SolarCDS, &VisitaCDS, &cVisitaCDS, &TipoConstruccionCDS})
        ds->SetMasterSource(&EmpresaCDS, "ID_EMPRESA");
    SolarEstudioCDS.SetMasterSource(&SolarCDS, "ID_EMPRESA;ID_SOLAR");
    SolarEstudioConCDS.SetMasterSource(&SolarCDS, "ID_EMPRESA;ID_SOLAR");
    for (ClientDataSet* ds : {&ConfirmingCabCDS, &ConfirmingDetCDS, &ConfirmingTotCDS})
        ds->SetMasterSource(&ConfirmingCDS, "ID_CONFIRMING");

    struct Indice {
        ClientDataSet* ds;
        const char* campos;
    };
    // Sets that are not in this table, such as MonedaCDS or ConfigCDS, get no index hooks from the
    // loop below.
    const Indice indices[] = {
        {&EmpresaCDS, "ID_EMPRESA"},
        {&EmpresasCDS, "ID_EMPRESA"},
        {&UsuarioCDS, "ID_EMPRESA;ID_USUARIO"},
        {&EjercicioCDS, "ID_EMPRESA;ID_EJERCICIO"},
        {&EjercicioCtbleCDS, "ID_EMPRESA;ID_EJERCICIO"},
        {&EjercicioCerradoCDS, "ID_EMPRESA"},
        {&Hist_MonedaCDS, "ID_MONEDA"},
        {&CanalCDS, "ID_EMPRESA;ID_CANAL"},
        {&CentroCDS, "ID_EMPRESA;ID_CENTRO"},
        {&IVACDS, "ID_EMPRESA;ID_IVA"},
        {&IRPFCDS, "ID_EMPRESA;ID_IRPF"},
        {&PGCCDS, "ID_EMPRESA;CUENTA_CONTABLE"},
        {&NaturalezaCtaCDS, "CODIGO"},
        {&CtasAnualesCDS, "ID_EMPRESA;NATURALEZA;EPIGRAFE;DESCRIPCION"},
        {&FormaPagoCDS, "ID_TIPOPAGO"},
        {&ConfirmingCDS, "ID_CONFIRMING"},
        {&ConfirmingCabCDS, "ID_CONFIRMING;ID_LINEA"},
        {&ConfirmingDetCDS, "ID_CONFIRMING;ID_LINEA"},
        {&ConfirmingTotCDS, "ID_CONFIRMING;ID_LINEA"},
        {&BancoCDS, "ID_EMPRESA;ID_BANCO"},
        {&SaldoProveedoresCDS, "CIF;NOMBRE;ID_EMPRESA"},
        {&SolarCDS, "ID_EMPRESA;ID_SOLAR"},
        {&SolarEstudioCDS, "ID_EMPRESA;ID_SOLAR;ID_ESTUDIO"},
        {&SolarEstudioConCDS, "ID_EMPRESA;ID_SOLAR"},
        {&RegistroCDS, "ID_REGISTRO"},
        {&VisitaCDS, "ID_EMPRESA;ID_VISITA"},
        {&cVisitaCDS, "ID_EMPRESA;ID_VISITA"},
        {&MedioDifusionCDS, "ID_MEDIODIFUSION"},
        {&TipoConstruccionCDS, "ID_EMPRESA;ID_TIPOCONSTRUCCION"},
        {&PaisCDS, "ID_PAIS"},
    };
    for (const Indice& i : indices) {
        // The hooks run long after this local table is gone, so they capture their own copy of the
        // field list and the plain set pointer, not a reference to the entry.
        const std::string campos = i.campos;
        ClientDataSet* ds = i.ds;
        // Ordered as the rows arrive; set again only when something changed it meanwhile.
        ds->BeforeOpen = [ds, campos](ClientDataSet&) { ds->SetIndexFieldNames(campos); };
        ds->AfterOpen = [ds, campos](ClientDataSet&) {
            if (ds->IndexFieldNames() != campos) ds->SetIndexFieldNames(campos);
        };
    }
    // New rows of the masters the administration creates; each is stored at once so
    // that the database gives it its key.
    EmpresaCDS.OnNewRecord = [this](ClientDataSet& d) {
        // A negative placeholder key until the database assigns the real one. The company filter
        // hides keys of 0 or less, so the row leaves the filtered view until it is stored.
        d.FieldByName("ID_EMPRESA").SetAsInteger(-3);
        d.FieldByName("TIPO_EMPRESA").SetAsString("A");
        d.FieldByName("CIF").SetAsString("??");
        // Columns reached through FindField are optional: when one is absent, its default is left
        // out.
        if (Field* f = d.FindField("TIPO_PGC")) f->SetAsString(QString(TipoPGC).toStdString());
        d.FieldByName("NOMBRE").SetAsString("Nueva Empresa");
        // The company starts on 1 January of the open year, or of today's year when none is open:
        // with year 2023 open the text is 01/01/2023.
        const int anio = EjercicioCDS.Active() && !EjercicioCDS.IsEmpty()
                             ? EjercicioCDS.FieldByName("ID_EJERCICIO").AsInteger()
                             : QDate::currentDate().year();
        if (Field* f = d.FindField("FECHA_ALTA")) f->SetText("01/01/" + std::to_string(anio));
        for (auto [campo, valor] : {std::pair{"TRASPASAR_DIRECCION", "S"},
                                    {"AJUSTE_IPC", "N"},
                                    {"SMTP_SSLEXPLICITO", "N"}})
            if (Field* f = d.FindField(campo)) f->SetAsString(valor);
        if (Field* f = d.FindField("SMTP_PUERTO")) f->SetAsInteger(465);
    };
    UsuarioCDS.OnNewRecord = [](ClientDataSet& d) {
        d.FieldByName("ID_USUARIO").SetAsInteger(-3);
        d.FieldByName("NIVEL1").SetAsInteger(-1);
        d.FieldByName("NIVEL2").SetAsInteger(0);
        d.FieldByName("NIVEL3").SetAsInteger(0);
        // The default credentials of a new user are settings.
        QString nombre = Registro().LeeRegistro("UsuarioNuevo").toString();
        QString clave = Registro().LeeRegistro("ClaveUsuarioNuevo").toString();
        if (nombre.isEmpty()) nombre = "US";
        if (clave.isEmpty()) clave = "US";
        // Name and password are both put in upper case before storing, so the scramble of a
        // setting "ana" is that of "ANA".
        d.FieldByName("NOMBRE").SetAsString(nombre.toUpper().toStdString());
        try {
            d.FieldByName("CLAVE").SetAsString(EncriptaClave(clave.toUpper().toStdString()));
        } catch (const std::exception&) {
        }
    };
    EjercicioCDS.OnNewRecord = [](ClientDataSet& d) {
        d.FieldByName("ID_MONEDA").SetAsInteger(1);
        d.FieldByName("FECHA_APERTURA").SetText("13/01/1971");
        d.FieldByName("FECHA_CIERRE").SetText("13/01/1971");
        d.FieldByName("ID_EJERCICIO").SetAsInteger(-3);
    };
    // GrabaCambios posts and sends the new row as soon as its defaults are filled. On failure it
    // has already told the user, and TraduceExcepcion drops the EAbort without a second message.
    for (ClientDataSet* ds : {&EmpresaCDS, &UsuarioCDS, &EjercicioCDS})
        ds->AfterInsert = [this](ClientDataSet& d) {
            // The caller's new-record handler stops when the row could not be stored.
            if (!GrabaCambios(d)) throw data::EAbort();
        };

    // The company lists hide the placeholder companies (ID_EMPRESA <= 0).
    for (ClientDataSet* ds : {&EmpresaCDS, &EmpresasCDS}) {
        // A missing or null key is hidden too, not only keys such as -3.
        ds->OnFilterRecord = [](ClientDataSet& d, bool& accept) {
            data::Field* f = d.FindField("ID_EMPRESA");
            accept = f && !f->IsNull() && f->AsInteger() > 0;
        };
        // Replaces the AfterOpen that the index loop gave these two sets, so this block has to
        // stay after that loop and set the index itself.
        ds->AfterOpen = [ds](ClientDataSet&) {
            ds->SetIndexFieldNames("ID_EMPRESA");
            ds->SetFiltered(true);
        };
    }
    instalaReglasMaestros();
    instalaReglasPGC();
    instalaReglasTerceros();
}

util::Ejercicio TFichaModuloDatos::EjercicioActual() {
    util::Ejercicio e;
    // With no year to read, the caller gets a default-built value. A null opening or closing date
    // likewise keeps its default while the rest is filled.
    if (!EjercicioCDS.Active() || EjercicioCDS.IsEmpty()) return e;
    e.idEjercicio = EjercicioCDS["ID_EJERCICIO"].AsInteger();
    if (!EjercicioCDS["FECHA_APERTURA"].IsNull())
        e.apertura = EjercicioCDS["FECHA_APERTURA"].AsDateTime();
    if (!EjercicioCDS["FECHA_CIERRE"].IsNull())
        e.cierre = EjercicioCDS["FECHA_CIERRE"].AsDateTime();
    return e;
}

std::int64_t TFichaModuloDatos::Permisos() const {
    bool ok = false;
    // Text that is not a whole number, "12a" or an empty one, gives 0, a mask with no permission
    // bit set.
    const qlonglong v = PermisosModulos.toLongLong(&ok);
    return ok ? v : 0;
}

QString TFichaModuloDatos::TextoClienteMaquina() const {
    const std::string usuario =
        util::CampoAlfanumerico(Value(NombreUsuario.toString().toStdString()), 15);
    const std::string maquina = util::CampoAlfanumerico(Value(NombreMaquina().toStdString()), 15);
    return QString::fromStdString(usuario) + " desde " + QString::fromStdString(maquina);
}

Value TFichaModuloDatos::Llama(const std::string& miembro, const std::vector<Value>& args) {
    // Checked here because the pointer is null when no connection was made; callers see an
    // ordinary database error.
    if (!ConexionActiva) throw data::EDatabaseError("No hay conexión con el servidor");
    return ConexionActiva->AppServer(miembro, args);
}

void TFichaModuloDatos::DetectaCliente() {
    ConexionActiva->AppServer("DetectaCliente", {Value(proto::kIdentificacionCliente)});
}

void TFichaModuloDatos::DespideCliente() {
    ConexionActiva->AppServer("DespideCliente", {Value(TextoClienteMaquina().toStdString())});
}

void TFichaModuloDatos::RegistraServidor() {
    // Read before the server program runs, since that run writes the entry. The last line uses it
    // to remove an entry that was not there before.
    const bool registrada = !servidorSinRegistroLocal();
    // The server program of the working folder, as the registration always used;
    // the program's own folder when the working folder has none.
    QString programa = DirectorioTrabajo() + "/Servidor";
    if (!QFileInfo(programa).isExecutable())
        programa = QCoreApplication::applicationDirPath() + "/Servidor";
    QProcess p;
    p.start(programa, {"/regserver"});
    // A program that does not start within 5 seconds skips the loop and goes straight to the
    // clean-up.
    if (p.waitForStarted(5000)) {
        // Alternates up to 50 ms of event handling with a wait of up to 50 ms, so the windows keep
        // painting. It ends when the program finishes or the application closes; there is no time
        // limit.
        while (p.state() != QProcess::NotRunning && !QCoreApplication::closingDown()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            p.waitForFinished(50);
        }
    }
    quitaRegistroLocal(!registrada);
}

void TFichaModuloDatos::TraduceExcepcion(QObject*, const std::exception& e) {
    if (dynamic_cast<const data::EAbort*>(&e)) return; // silent aborts refuse without a message
    const Traduccion t = TraduceMensaje(QString::fromUtf8(e.what()));
    MuestraMensaje(t.texto, "Error", IDI_WARNING);
    // A busy server can interrupt a save half way, with the wait cursor and the notice still up;
    // both are taken down here.
    if (t.servidorOcupado) {
        CursorNormal();
        // The exception handler is installed before the constructor creates the notice, so the
        // pointer has to be tested.
        if (transmitiendo_) transmitiendo_->hide();
    }
}

void TFichaModuloDatos::CursorEspera() {
    // Qt keeps override cursors on a stack. Changing the top one instead of pushing another keeps
    // repeated calls from piling up.
    if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(Qt::WaitCursor);
    else
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TFichaModuloDatos::CursorNormal() {
    // Empties the whole stack, including cursors pushed by other code.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

// ---- saving

void TFichaModuloDatos::muestraEnvio() {
    CursorEspera();
    // While the notice is held, a run of saves reuses the window already on screen instead of
    // raising and painting it for each one.
    if (envioSostenido_ && transmitiendo_->isVisible()) return;
    transmitiendo_->show();
    transmitiendo_->raise();
    // Paints at once: the server call that follows blocks the event loop, and the notice would
    // stay blank until it returned.
    transmitiendo_->repaint();
}

void TFichaModuloDatos::terminaEnvio() {
    CursorNormal();
    // A held notice survives the end of one save; SostieneEnvio(false) takes it down.
    if (!envioSostenido_) transmitiendo_->hide();
}

void TFichaModuloDatos::SostieneEnvio(bool sostiene) {
    envioSostenido_ = sostiene;
    if (!sostiene) transmitiendo_->hide();
}

void TFichaModuloDatos::ComienzaTransaccion(QWidget*) {
    // The notice goes up before the call. If the call throws it is still showing, and the caller
    // has to run terminaEnvio, as GuardaCambios does.
    muestraEnvio();
    Llama("ComienzaTransaccion");
}

void TFichaModuloDatos::AplicarCambios(QWidget*) {
    CursorNormal();
    try {
        Llama("AplicarCambios");
    } catch (...) {
        // Hidden on failure as well, even when held, and the exception goes on so that
        // GuardaCambios can roll the transaction back.
        transmitiendo_->hide();
        throw;
    }
    transmitiendo_->hide();
}

void TFichaModuloDatos::DeshacerCambios(QWidget*) {
    CursorNormal();
    try {
        Llama("DeshacerCambios");
    } catch (const std::exception&) {
        // The transaction may never have started; the user is told below either way.
    }
    MuestraMensaje(QString::fromUtf8("No se han grabado los cambios debido a un error en la "
                                     "transmisión de datos"),
                   "VALMO", IDI_INFORMATION);
    transmitiendo_->hide();
}

void TFichaModuloDatos::conexionPerdida(QWidget* ventana, const std::exception& e) {
    // The connection's own rollback puts back what the save had applied; the user hears
    // of the lost server once, through the application's handler.
    try {
        Llama("DeshacerCambios");
    } catch (const std::exception&) {
    }
    // Cursor and notice are cleared first, so the message does not appear under a wait cursor or
    // behind the notice.
    CursorNormal();
    transmitiendo_->hide();
    TAplicacion::ManejaExcepcion(ventana, e);
}

proto::ApplyUpdatesReply TFichaModuloDatos::envia(ClientDataSet& ds, const proto::Delta& delta) {
    // A set registered without a connection has no provider; this turns that into an error before
    // the pointer is used.
    if (!ds.RemoteServer) throw data::EDatabaseError("Missing data provider or data packet");
    proto::ApplyUpdatesReply r = ds.RemoteServer->ApplyUpdates(ds.ProviderName, delta, -1);
    // Either sign counts as a refusal. A reply with an error count but no listed errors still ends
    // in EAbort, only without a dialog.
    if (r.errorCount > 0 || !r.errors.empty()) {
        for (const proto::RowError& e : r.errors) {
            // The reply carries just the row id, so the kind is looked up in the delta that was
            // sent; an id not found there is shown as a modification.
            proto::UpdateKind kind = proto::UpdateKind::Modify;
            for (const proto::DeltaRow& row : delta.rows)
                if (row.rowId == e.rowId) kind = row.kind;
            const data::EReconcileError err(e.code, e.message, e.context);
            const data::ReconcileAction a = ds.OnReconcileError ? ds.OnReconcileError(ds, err, kind)
                                                                : data::ReconcileAction::Abort;
            // TrataError answers Abort, so with the standard handler the user sees the first
            // refused row and not the rest.
            if (a == data::ReconcileAction::Abort) break;
        }
        // Thrown whatever the handlers answered: a caller that gets a reply back knows that no row
        // was refused.
        throw data::EAbort();
    }
    return r;
}

bool TFichaModuloDatos::GuardaCambios(QWidget* ventana, const std::vector<ClientDataSet*>& dataSets,
                                      bool releer, const std::function<void()>& alComenzar,
                                      const AlEnviar& alEnviar) {
    try {
        // If the start itself fails there is nothing to roll back, so only the error is shown and
        // the cursor and notice are restored.
        ComienzaTransaccion(ventana);
    } catch (const std::exception& e) {
        TAplicacion::ManejaExcepcion(ventana, e);
        terminaEnvio();
        return false;
    }
    std::vector<std::pair<ClientDataSet*, proto::ApplyUpdatesReply>> enviados;
    try {
        // Runs inside the transaction: an exception from it undoes the save like a refused row.
        if (alComenzar) alComenzar();
        for (ClientDataSet* ds : dataSets) {
            if (!ds->Active()) continue;
            // Has to come before GetDelta, because an edit still open is not in the change log
            // yet.
            ds->CheckBrowseMode();
            const proto::Delta delta = ds->GetDelta();
            // An unchanged set sends nothing, and alEnviar is not called for it.
            if (delta.rows.empty()) continue;
            // Sets go out in the order the caller lists them, so rows that others depend on must
            // come first. The reply is kept because the change log may only be merged after the
            // commit.
            enviados.emplace_back(ds, envia(*ds, delta));
            if (alEnviar) alEnviar(*ds, enviados.back().second);
        }
        AplicarCambios(ventana);
    } catch (const std::exception& e) {
        // Nothing was forgotten: every change of the save stays pending.
        if (EsFalloConexion(e))
            conexionPerdida(ventana, e);
        else
            DeshacerCambios(ventana);
        return false;
    }
    // Committed: forget what was sent and read the rows the database now holds (or
    // only what it gave the new rows).
    for (auto& [ds, r] : enviados) {
        // Without rereading, the values returned by the server are merged into the local rows,
        // which saves a trip per set.
        if (!releer) {
            ds->MergeChangeLog(r.refreshed);
            continue;
        }
        ds->MergeChangeLog();
        try {
            // A failed reread is reported, but the result stays true: the data is already
            // committed and must not be saved again.
            ds->Refresh();
        } catch (const std::exception& e) {
            TAplicacion::ManejaExcepcion(ventana, e);
        }
    }
    return true;
}

namespace {
// Writes values into the current row (or a new one) as they are stored, without
// the change log, events or field rules of an edit.
void escribeSinRegistro(ClientDataSet& ds, bool nueva,
                        const std::vector<std::pair<Field*, Value>>& valores) {
    // Filled by position from the list below. The members share one type, so the compiler would
    // not notice two handlers swapped.
    struct Guardado {
        ClientDataSet::Event bi, nr, ai, be, ae, bp, ap, bs, as;
    } g{ds.BeforeInsert, ds.OnNewRecord, ds.AfterInsert,  ds.BeforeEdit, ds.AfterEdit,
        ds.BeforePost,   ds.AfterPost,   ds.BeforeScroll, ds.AfterScroll};
    // AfterInsert matters most: for companies, users and years it calls GrabaCambios, and the
    // Append below would start another save inside this one.
    ds.BeforeInsert = ds.OnNewRecord = ds.AfterInsert = ds.BeforeEdit = ds.AfterEdit =
        ds.BeforePost = ds.AfterPost = ds.BeforeScroll = ds.AfterScroll = nullptr;
    std::vector<std::tuple<Field*, bool, std::function<void(Field&)>, std::function<void(Field&)>>>
        reglas;
    // Each field may appear only once in valores. A second entry would record the rules already
    // cleared and put those back last.
    for (const auto& [f, v] : valores) {
        reglas.emplace_back(f, f->ReadOnly, f->OnValidate, f->OnChange);
        // The values include what the database assigned, such as keys, which may sit in fields
        // closed to editing.
        f->ReadOnly = false;
        f->OnValidate = nullptr;
        f->OnChange = nullptr;
    }
    const bool log = ds.LogChanges;
    // With logging off the row counts as unchanged, so the next save does not send it again.
    ds.LogChanges = false;
    auto restaura = [&] {
        ds.LogChanges = log;
        for (auto& [f, ro, val, ch] : reglas) {
            f->ReadOnly = ro;
            f->OnValidate = val;
            f->OnChange = ch;
        }
        ds.BeforeInsert = g.bi;
        ds.OnNewRecord = g.nr;
        ds.AfterInsert = g.ai;
        ds.BeforeEdit = g.be;
        ds.AfterEdit = g.ae;
        ds.BeforePost = g.bp;
        ds.AfterPost = g.ap;
        ds.BeforeScroll = g.bs;
        ds.AfterScroll = g.as;
    };
    try {
        // Append creates the row anew; Edit works on the row the cursor stands on, so the caller
        // must have positioned the set.
        nueva ? ds.Append() : ds.Edit();
        for (const auto& [f, v] : valores)
            f->SetValue(v);
        ds.Post();
    } catch (...) {
        // Cancelled while the handlers are still muted, so that undoing the write does not fire
        // them.
        if (ds.State() != data::DataSetState::Browse) ds.Cancel();
        restaura();
        throw;
    }
    restaura();
}
} // namespace

bool TFichaModuloDatos::GrabaCambios(ClientDataSet& ds) {
    proto::DeltaRow fila;
    std::vector<std::pair<Field*, Value>> valores;
    // Separates a failure of the server call from one raised earlier, while posting or building
    // the delta.
    bool enviando = false;
    try {
        // The row the caller stands on. A row just posted may leave the view (a
        // filter can hide its placeholder key), so it is found in the change log.
        // Only that row's delta is built: the rest of the log may be long.
        std::int32_t id = std::int32_t(ds.GetBookmark().row);
        if (ds.State() == data::DataSetState::Insert) {
            // The counterpart after Post tells whether the post logged a row. If the value has not
            // moved, the row number of the bookmark is kept.
            const std::int32_t antes = ds.LastChangedRow();
            ds.Post();
            if (ds.LastChangedRow() != antes) id = ds.LastChangedRow();
        } else if (ds.State() == data::DataSetState::Edit) {
            ds.Post();
        }
        proto::Delta delta = ds.GetDelta(id);
        // Nothing to store counts as success, and the server is not called.
        if (delta.rows.empty()) return true;
        fila = delta.rows.front();
        // One row alone: the server applies it in a write transaction of its own,
        // committed when the row is accepted and rolled back otherwise, in one call.
        muestraEnvio();
        enviando = true;
        const proto::ApplyUpdatesReply r = envia(ds, delta);
        terminaEnvio();
        // The row as stored: what was sent, with the values the database gave it.
        const std::size_t n = delta.fields.size();
        // Maps a position in the delta to one in valores, with -1 for fields left out. If the
        // second of three fields is not a data field, the map reads 0, -1, 1.
        std::vector<int> enValores(n, -1);
        for (std::size_t i = 0; i < n; ++i) {
            Field* f = ds.FindField(delta.fields[i].name);
            if (!f || f->Kind() != data::FieldKind::Data) continue;
            Value v;
            // An entry without a new value was not changed, so the old value stands: a modified
            // row that changed only its name still yields all its data fields.
            if (i < fila.newValues.size() && fila.newValues[i])
                v = *fila.newValues[i];
            else if (i < fila.oldValues.size())
                v = fila.oldValues[i];
            enValores[i] = int(valores.size());
            valores.emplace_back(f, v);
        }
        // The reply names the sent fields in the order they were sent: the search for
        // each starts after the one before.
        std::size_t desde = 0;
        for (const proto::RefreshedRow& rr : r.refreshed)
            for (const proto::NamedValue& nv : rr.values)
                for (std::size_t k = 0; k < n; ++k) {
                    // Wraps round the field list: with 4 fields and a start of 3 it tries 3, 0, 1,
                    // 2. A start equal to n, left by a match on the last field, becomes 0.
                    const std::size_t i = (desde + k) % n;
                    if (!data::sameName(delta.fields[i].name, nv.name)) continue;
                    // The server's value wins over the one sent; this is how a placeholder key of
                    // -3 turns into the real key.
                    if (enValores[i] >= 0) valores[std::size_t(enValores[i])].second = nv.value;
                    desde = i + 1;
                    break;
                }
    } catch (const std::exception& e) {
        if (EsFalloConexion(e)) {
            // Handled apart from a refusal: the user hears that the connection failed instead of
            // the general message of DeshacerCambios.
            conexionPerdida(VentanaPrincipal, e);
        } else if (enviando && !dynamic_cast<const data::EAbort*>(&e)) {
            // The server refused the call itself (busy, say), as it would a save's start.
            TAplicacion::ManejaExcepcion(VentanaPrincipal, e);
            terminaEnvio();
        } else {
            DeshacerCambios(VentanaPrincipal); // refused rows: the server undid its own
        }
        return false;
    }
    if (fila.kind == proto::UpdateKind::Delete) return true;
    // Keep the row in the dataset as stored, with nothing of it left in the change log,
    // and stand on it. The filter is lifted only when it hides the row: posting it
    // judges it against the filter again, without a pass over every row.
    const bool filtrado = ds.Filtered() && !ds.BookmarkValid(data::Bookmark{fila.rowId});
    if (filtrado) ds.SetFiltered(false);
    ds.GotoBookmark(data::Bookmark{fila.rowId});
    // Drops the pending change. An inserted row disappears with it, which is why the next call
    // appends for Insert; a modified row returns to its old values and is edited in place.
    ds.RevertRecord();
    escribeSinRegistro(ds, fila.kind == proto::UpdateKind::Insert, valores);
    // Taken after the write, because an appended row need not keep the number it had before.
    const data::Bookmark guardada = ds.GetBookmark();
    if (filtrado) {
        ds.SetFiltered(true);
        // A row the filter still rejects cannot be stood on, so the cursor stays where the filter
        // left it.
        if (ds.BookmarkValid(guardada)) ds.GotoBookmark(guardada);
    }
    return true;
}

bool TFichaModuloDatos::PermiteSalir(int Cuantos, std::initializer_list<ClientDataSet*> DataSets) {
    bool resultado = true;
    // Reset on each call; afterwards it tells the caller whether pending changes were found,
    // whatever the user answered.
    HabiaCambios = false;
    int i = 0;
    for (ClientDataSet* ds : DataSets) {
        // Cuantos limits how much of the list is looked at: 2 with three sets checks the first
        // two, and a larger number simply ends with the list.
        if (i++ >= Cuantos) break;
        try {
            if (!ds || !ds->Active()) continue;
            if (ds->ChangeCount() > 0) {
                // Asks once, for the first set with changes, and then stops. A yes only allows
                // leaving; nothing is discarded here.
                resultado =
                    MuestraMensaje(QString::fromUtf8("Los datos no han sido guardados.\n\r\n\r  "
                                                     "¿Desea SALIR sin GUARDAR?"),
                                   QString::fromUtf8("VALMO. ¡Atención!  (") +
                                       QString::fromStdString(ds->Name) + ")",
                                   IDI_QUESTION) == mrYes;
                HabiaCambios = true;
                break;
            }
        } catch (const data::EDatabaseError&) {
            // A dataset the layer cannot examine is skipped.
        }
    }
    return resultado;
}

data::ReconcileAction TFichaModuloDatos::ReconcileError(ClientDataSet& ds,
                                                        const data::EReconcileError& e,
                                                        proto::UpdateKind kind) {
    // The two functions take their arguments in a different order: the kind comes before the error
    // in TrataError.
    return TrataError(ds, kind, e);
}

} // namespace valmo
