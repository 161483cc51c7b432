/*
 * Carries out the operations on clients, debtors, suppliers and creditors that reach beyond one
 * record: saving, undoing, deleting, changing accounts and making a debtor from a client. A
 * TipoTercero tells the shared functions which dataset, key and identity column to use. They work
 * on the current record of the data module's datasets, edit party and chart as pending changes,
 * and send these together through GuardaCambios. Since the cursors are shared, keys are noted
 * before a step that may move them and located again afterwards. Successful saves of parties also
 * ask for the account tree to be reloaded.
 */
#include "client/invoicing/OperacionesTerceros.h"
#include "client/core/ConsultasNombradas.h"

#include "client/core/ModuloDatos.h"
#include "client/core/ReglasTerceros.h"
#include "client/core/TareasDataSet.h"
#include "client/ui/FichaMensaje.h"
#include "client/util/DigitosControl.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QUrl>

namespace valmo {

namespace {
using data::ClientDataSet;
using data::DataSetState;

QString u(const char* s) {
    return QString::fromUtf8(s);
}

TFichaModuloDatos& md() {
    return *FichaModuloDatos;
}

// A missing field and a null one both give an empty string, so callers can test for a missing
// account with empty() alone.
std::string cadena(ClientDataSet& d, const char* campo) {
    data::Field* f = d.FindField(campo);
    return f && !f->IsNull() ? f->AsString() : std::string();
}

QString caption(QWidget* ventana) {
    return ventana ? ventana->windowTitle() : QString();
}

// Runs `fn` over the whole chart, whatever record filter the statements left on.
template <class Fn> auto sinFiltroPGC(Fn fn) {
    // Returns what `fn` returns. The cursor may move when the filter comes back, so callers should
    // use that result and not the chart's current row.
    ClientDataSet& pgc = md().PGCCDS;
    const bool filtrado = pgc.Filtered();
    if (filtrado) pgc.SetFiltered(false);
    // The destructor turns the filter on again after the result is ready, and also when `fn`
    // throws. A chart that was not filtered is left alone.
    struct Vuelve {
        ClientDataSet& d;
        bool f;
        ~Vuelve() {
            if (f) d.SetFiltered(true);
        }
    } vuelve{pgc, filtrado};
    return fn(pgc);
}

// An empty account or a closed chart counts as not found. The search moves the chart's cursor.
bool enPGC(const std::string& cuenta) {
    if (cuenta.empty() || !md().PGCCDS.Active()) return false;
    return sinFiltroPGC(
        [&](ClientDataSet& pgc) { return pgc.Locate("CUENTA_CONTABLE", Value(cuenta)); });
}

// Marks the chart row modifiable and deletes it (pending). False when it is not there.
bool borraDelPGC(const std::string& cuenta) {
    return sinFiltroPGC([&](ClientDataSet& pgc) {
        if (cuenta.empty() || !pgc.Locate("CUENTA_CONTABLE", Value(cuenta))) return false;
        // The database renames the row with its party: edit what it holds now.
        AnadeCuentaAlPGC(cuenta);
        // The call above may have moved the cursor or replaced the row, so the account is located
        // again before editing.
        pgc.Locate("CUENTA_CONTABLE", Value(cuenta));
        pgc.Edit();
        pgc["MODIFICABLE"].SetAsString("S");
        pgc.Post();
        pgc.Delete();
        return true;
    });
}

// The open edit is dropped first and then the posted changes not yet sent. A closed dataset is
// left as it is.
void cancela(ClientDataSet& d) {
    if (!d.Active()) return;
    if (d.State() != DataSetState::Browse) d.Cancel();
    if (d.ChangeCount() > 0) d.CancelUpdates();
}

// Counts both an edit not yet posted and posted changes not yet sent.
bool pendiente(ClientDataSet& d) {
    return d.Active() && (d.State() != DataSetState::Browse || d.ChangeCount() > 0);
}

// The id is null when the list was empty at the time it was noted; the cursor then stays where it
// is.
void vuelveA(const TipoTercero& t, const Value& id) {
    if (!id.isNull() && t.ds->Active()) t.ds->Locate(t.clave, id);
}
} // namespace

// The letter selects the special cases in the functions below. The dataset is borrowed from the
// data module, so the result must not outlive it. Clients and debtors keep their identity in
// CIF_NIF, suppliers and creditors in CIF.
TipoTercero Clientes() {
    return {'C', &md().ClienteCDS, "ID_CLIENTE", "CIF_NIF", "Cliente"};
}
TipoTercero Deudores() {
    return {'D', &md().DeudorCDS, "ID_DEUDOR", "CIF_NIF", "Deudor"};
}
TipoTercero Proveedores() {
    return {'P', &md().ProveedorCDS, "ID_PROVEEDOR", "CIF", "Proveedor"};
}
TipoTercero Acreedores() {
    return {'A', &md().AcreedorCDS, "ID_ACREEDOR", "CIF", "Acreedor"};
}

// Sends the datasets in the order given and returns to the record that was current. When the save
// fails, the pending changes and the cursor are left to GuardaCambios and nothing is reloaded.
bool GuardaTerceros(QWidget* ventana, const TipoTercero& t,
                    const std::vector<ClientDataSet*>& orden) {
    ClientDataSet& d = *t.ds;
    const Value id = d.Active() && !d.IsEmpty() ? d[t.clave].AsValue() : Value();
    ClientDataSet& pgc = md().PGCCDS;
    // Has to be read before saving, as a successful save is expected to leave no changes to count.
    const bool chartSent = pgc.Active() && pgc.ChangeCount() > 0;
    const bool ok = md().GuardaCambios(ventana, orden);
    if (ok) {
        // The chart is read again: the database renamed the accounts of renamed parties.
        if (!chartSent && pgc.Active()) pgc.Refresh();
        md().RecargarArbol = true;
        if (MarcaRecargarArbol) MarcaRecargarArbol();
        vuelveA(t, id);
    }
    return ok;
}

void DeshaceTerceros(const std::vector<ClientDataSet*>& releer,
                     const std::vector<ClientDataSet*>& soloCancelar) {
    // Cancelling before Refresh matters: the rows are read again only once no local change is left
    // on them. Closed datasets are skipped and not opened.
    for (ClientDataSet* d : releer) {
        if (!d->Active()) continue;
        cancela(*d);
        d->Refresh();
    }
    for (ClientDataSet* d : soloCancelar)
        cancela(*d);
}

// Deletes the current party with its chart row, as one set of pending changes sent at the end. The
// checks run first and change nothing. After that, any failure, thrown or returned, takes the
// local changes back, and true means that the deletion was saved.
bool BorraTercero(QWidget* ventana, const TipoTercero& t) {
    ClientDataSet& d = *t.ds;
    ClientDataSet& pgc = md().PGCCDS;
    if (!d.Active() || d.IsEmpty()) return false;
    // Earlier changes must be settled first: the save below would send them along with the
    // deletion, and a failure would cancel them too.
    if (pendiente(d) || pendiente(pgc)) {
        MuestraMensaje(u("Antes deberá Aplicar Cambios o Deshacer"), caption(ventana),
                       t.tipo == 'D' ? IDI_INFORMATION : IDI_ERROR);
        return false;
    }
    if (!ConfirmaBorrado()) return false;
    // Key and account are read now because the record is gone after Delete.
    const int id = d[t.clave].AsInteger();
    const std::string cuenta = cadena(d, "CUENTA_CONTABLE");
    // What still refers to the party: refused before anything is touched.
    const QString uso = UsoTercero(t.tipo, id, cuenta);
    if (!uso.isEmpty()) {
        MuestraMensaje(uso, caption(ventana), IDI_ERROR);
        return false;
    }
    // Suppliers take their own chart row only when it is a 4000 account.
    const bool conCuenta = t.tipo != 'P' || cuenta.rfind("4000", 0) == 0;
    // An empty account stops here as well, since enPGC answers false for it. A supplier on
    // 4040000001, say, skips this test and its chart row is not deleted.
    if (conCuenta && !enPGC(cuenta)) {
        MuestraMensaje(u("La cuenta contable ") + QString::fromStdString(cuenta) + u(" del ") +
                           QString(t.nombre).toLower() + u(" nº ") + QString::number(id) +
                           u(" no está en el Plan General Contable: no se ha borrado."),
                       caption(ventana), IDI_WARNING);
        return false;
    }
    std::vector<ClientDataSet*> orden;
    ClientDataSet& clientes = md().ClienteCDS;
    bool clienteTocado = false;
    Value clienteVinculado;
    try {
        if (t.tipo == 'D') {
            // The client made into this debtor forgets it in the same transaction.
            if (!clientes.Active()) clientes.Open();
            // Ends any edit in progress on the clients before Locate moves to another row.
            clientes.CheckBrowseMode();
            if (clientes.Locate("DEUDORNO", Value(id))) {
                // The client is remembered by its own key, because its DEUDORNO is about to be
                // cleared and could not be used to find it again.
                clienteVinculado = clientes["ID_CLIENTE"].AsValue();
                clientes.Edit();
                clientes["DEUDORNO"].Clear();
                clientes.Post();
                clienteTocado = true;
                orden.push_back(&clientes);
            }
        }
        // The two advance accounts exist only for clients, and are copied before Delete takes the
        // record away.
        std::vector<std::string> anticipos;
        if (t.tipo == 'C')
            for (const char* c : {"CTA_ANTICIPO", "CTA_ANTICIPOZ"})
                anticipos.push_back(cadena(d, c));
        d.Delete();
        orden.push_back(&d);
        if (conCuenta) borraDelPGC(cuenta);
        // Advance accounts go only when they are in the chart and unused by the ledger.
        for (const std::string& a : anticipos)
            if (!a.empty() && a != cuenta && enPGC(a) && !CuentaConApuntes(a)) borraDelPGC(a);
        orden.push_back(&pgc);
    } catch (...) {
        cancela(d);
        cancela(pgc);
        // Only the client touched here is reverted, so other pending changes in the client dataset
        // survive.
        if (clienteTocado && clientes.Locate("ID_CLIENTE", clienteVinculado))
            clientes.RevertRecord();
        throw;
    }
    if (md().GuardaCambios(ventana, orden)) {
        md().RecargarArbol = true;
        if (MarcaRecargarArbol) MarcaRecargarArbol();
        return true;
    }
    // A save that returns false is undone just like an exception, but reported through the result.
    cancela(d);
    cancela(pgc);
    if (clienteTocado && clientes.Locate("ID_CLIENTE", clienteVinculado)) clientes.RevertRecord();
    return false;
}

// The prefix decides: 4040000012 and 4044000012 are contractor accounts, 4000000012 is not.
bool CuentaDeContratista(const QString& cuenta) {
    return cuenta.startsWith("4040") || cuenta.startsWith("4044");
}

// Moves the current party to another account and saves it with the chart. False covers a refused
// value, a user who declines and a failed save alike.
bool CambiaCuentaTercero(QWidget* ventana, const TipoTercero& t, const QString& nueva) {
    ClientDataSet& d = *t.ds;
    ClientDataSet& pgc = md().PGCCDS;
    if (!d.Active() || d.IsEmpty()) return false;
    const std::string antigua = cadena(d, "CUENTA_CONTABLE");
    // At least ten characters are needed: 400000001, with nine, is ignored without a message, and
    // so is the account the party already has.
    if (nueva.size() <= 9 || nueva.toStdString() == antigua) return false;
    const QString numero = QString::number(d[t.clave].AsInteger());
    QString pregunta = u("¿Está usted seguro/a de cambiar la Cuenta Contable al ") + t.nombre +
                       u(" Nº ") + numero + "?";
    if (t.tipo == 'C')
        pregunta += u("\rDebe saber que no podrá realizar formas de pago anticipadas desde "
                      "Contratos");
    if (MuestraMensaje(pregunta, caption(ventana), IDI_QUESTION) != mrYes) return false;
    const Value id = d[t.clave].AsValue();
    // The party's form may already be editing the record; Edit is called only from Browse, and the
    // Post below then stores the form's other changes as well.
    if (d.State() == DataSetState::Browse) d.Edit();
    d["CUENTA_CONTABLE"].SetAsString(nueva.toStdString());
    // A supplier moved to a contractor account, such as 4044000012, gets the common retention
    // account in the same change.
    if (t.tipo == 'P' && CuentaDeContratista(nueva)) d["CTA_RETENCION"].SetAsString("4048000000");
    d.Post();
    // The old row goes only when no ledger line uses it (for suppliers, a 4000 account).
    const bool quitaAntigua = (t.tipo != 'P' || antigua.rfind("4000", 0) == 0) && enPGC(antigua) &&
                              !CuentaConApuntes(antigua);
    if (quitaAntigua) borraDelPGC(antigua);
    const bool ok = md().GuardaCambios(ventana, {&d, &pgc});
    if (ok) {
        // The new account is handed to the chart only after the save has gone through.
        AnadeCuentaAlPGC(nueva.toStdString());
        md().RecargarArbol = true;
        if (MarcaRecargarArbol) MarcaRecargarArbol();
    } else if (t.tipo != 'P') {
        // Clients, debtors and creditors go back to what was stored; a supplier keeps
        // the change pending, to be undone from the list.
        cancela(d);
        cancela(pgc);
    }
    vuelveA(t, id);
    return ok;
}

// Follows the same length rule as the main account but deletes no chart row. After a failed save
// the new value remains as a pending change, to be undone from the list.
bool CambiaCuentaRetencion(QWidget* ventana, const QString& nueva) {
    ClientDataSet& d = md().ProveedorCDS;
    if (!d.Active() || d.IsEmpty()) return false;
    if (nueva.size() <= 9 || nueva.toStdString() == cadena(d, "CTA_RETENCION")) return false;
    const Value id = d["ID_PROVEEDOR"].AsValue();
    if (MuestraMensaje(u("¿Está usted seguro/a de cambiar la Cuenta Contable de Retención al "
                         "Contratista Nº ") +
                           QString::number(id.asInt()) + "?",
                       caption(ventana), IDI_QUESTION) != mrYes)
        return false;
    if (d.State() == DataSetState::Browse) d.Edit();
    d["CTA_RETENCION"].SetAsString(nueva.toStdString());
    d.Post();
    const bool ok = md().GuardaCambios(ventana, {&d, &md().PGCCDS});
    vuelveA(Proveedores(), id);
    return ok;
}

// Creates a debtor with the current client's data and links the two through DEUDORNO. Nothing is
// saved here: true means that both changes are pending in their datasets.
bool DeudorDesdeCliente() {
    ClientDataSet& c = md().ClienteCDS;
    ClientDataSet& deu = md().DeudorCDS;
    if (!c.Active() || c.IsEmpty()) return false;
    // One debtor per client: a filled DEUDORNO ends the operation with a message giving its
    // number.
    if (!c["DEUDORNO"].IsNull()) {
        MuestraMensaje(
            u("El Cliente YA tiene asociado el Deudor nº %1").arg(c["DEUDORNO"].AsInteger()),
            QString(), IDI_INFORMATION);
        return false;
    }
    // Settles any edit of the client first, so that the values copied are the posted ones.
    c.CheckBrowseMode();
    const Value cliente = c["ID_CLIENTE"].AsValue();
    if (!deu.Active()) deu.Open();
    try {
        deu.Insert();
    } catch (const data::EAbort&) {
        return false;
    }
    // Insert may come back with the record already posted; it is then reopened for the copy.
    if (deu.State() == DataSetState::Browse) deu.Edit();
    // These columns must exist under the same names in both datasets. Nulls are copied as they
    // are.
    for (const char* f : {"NOMBRE", "CIF_NIF", "DIRECCION", "LOCALIDAD", "PROVINCIA", "COD_POSTAL",
                          "IVA", "REG_EQUIVALENCIA", "TELEFONO", "E_MAIL", "CC_ENTIDAD",
                          "CC_OFICINA", "CC_DC", "CC_NUMCTA"})
        deu[f].SetValue(c[f].AsValue());
    deu.Post();
    // Inserting the debtor may have moved the clients, so the link is written only after returning
    // to the original one.
    c.Locate("ID_CLIENTE", cliente);
    c.Edit();
    c["DEUDORNO"].SetValue(deu["ID_DEUDOR"].AsValue());
    c.Post();
    return true;
}

// This does more than look: the completed identity is written to the current record and posted
// before the search. If the search lands on another party, its key is returned and the cursor
// stays on it, so the caller has to go back.
std::optional<int> IdentidadRepetida(const TipoTercero& t, const QString& texto) {
    ClientDataSet& d = *t.ds;
    if (!d.Active() || d.IsEmpty()) return std::nullopt;
    if (d.State() == DataSetState::Browse) d.Edit();
    const std::string nif = util::CompletaNif(texto.toStdString());
    d[t.identidad].SetAsString(nif);
    // Noted before Locate moves, because the search can also find the record just posted; equal
    // keys mean the party met itself.
    const int propio = d[t.clave].AsInteger();
    d.Post();
    if (!d.Locate(t.identidad, Value(nif))) return std::nullopt;
    const int otro = d[t.clave].AsInteger();
    if (otro == propio) return std::nullopt;
    return otro;
}

// A blank account, or one filled with zeros, is accepted, so a party may have none. Otherwise the
// lengths must be 4, 4, 2 and 10, twenty in total: an office of three digits gives Incompleta, and
// the control digits are not computed.
CuentaBancaria CompruebaCuentaBancaria(const QString& entidad, const QString& oficina,
                                       const QString& dc, const QString& numero) {
    if ((entidad == "0000" && oficina == "0000" && dc == "00" && numero == "0000000000") ||
        (entidad.isEmpty() && oficina.isEmpty() && dc.isEmpty() && numero.isEmpty()))
        return CuentaBancaria::Correcta;
    if (entidad.size() != 4 || oficina.size() != 4 || dc.size() != 2 || numero.size() != 10)
        return CuentaBancaria::Incompleta;
    return util::CompruebaDigitosControl(entidad.toStdString(), oficina.toStdString(),
                                         dc.toStdString(), numero.toStdString())
               ? CuentaBancaria::Correcta
               : CuentaBancaria::Incorrecta;
}

std::vector<Value> ConsultaSaldosProveedores(int ejercicio, const std::vector<int>& canales,
                                             const std::vector<int>& empresas,
                                             const std::optional<std::string>& cif) {
    ParametrosConsulta p{{"EJERCICIO", Value(ejercicio)},
                         {"CANALES", ListaConsulta(canales)},
                         {"EMPRESAS", ListaConsulta(empresas)}};
    // The CIF parameter is added only when there is a value, so leaving it out differs from
    // passing an empty one.
    if (cif) p.push_back({"CIF", Value(*cif)});
    return ArgumentosConsulta("SaldosProveedores", p);
}

// The URL is put together from its parts, so the typed text stays the path of a mailto and can't
// choose another scheme. AbreUrl, when set, takes the place of the desktop service.
bool AbreCorreo(const QString& direccion) {
    const QString d = direccion.trimmed();
    if (d.isEmpty()) return false;
    QUrl url;
    url.setScheme("mailto");
    url.setPath(d);
    return AbreUrl ? AbreUrl(url) : QDesktopServices::openUrl(url);
}

bool AbreWeb(const QString& direccion) {
    const QString d = direccion.trimmed();
    if (d.isEmpty()) return false;
    // A text naming another scheme ("file:", "javascript:") is not a web page.
    static const QRegularExpression esquema("^[A-Za-z][A-Za-z0-9+.-]*:(?!\\d)");
    const QRegularExpressionMatch m = esquema.match(d);
    if (m.hasMatch() && !d.startsWith("http:", Qt::CaseInsensitive) &&
        !d.startsWith("https:", Qt::CaseInsensitive))
        return false;
    QUrl url = QUrl::fromUserInput(m.hasMatch() ? d : "http://" + d);
    // The scheme is tested again on the parsed result, since fromUserInput interprets the text in
    // its own way.
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) return false;
    return AbreUrl ? AbreUrl(url) : QDesktopServices::openUrl(url);
}

} // namespace valmo
