/*
 * Brings the accounts and the journal exported by another accounting program into the ledger as
 * parties, chart accounts and journal entries. The work has two phases: loading converts both
 * files into Carga and previews it in the two grids, and importing replays Carga into the client
 * data sets and saves them through one GuardaCambios call. Writing the converted files to disk is
 * an optional step that reads the same Carga. Salvar and Importar stay disabled until a load
 * succeeds, which keeps the order. AbreImportar frames it all, because both phases need the
 * journal's data sets open.
 */
#include "client/ledger/FichaImportar.h"

#include "client/core/ModuloDatos.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ui/FichaMensaje.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <map>
#include <set>

namespace valmo {

using data::ClientDataSet;

namespace {

// These two texts only label the combo; the code tells the programs apart by the position of the
// item, not by its text.
const char* kContaPlus = "CONTAPLUS de SP";
const char* kHorizontel = "HORIZONTEL de Horizontes Informática";

QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Asks for a path through the EligeArchivo hook when one is set, otherwise through the system
// dialog. An empty result means the user cancelled.
QString elige(const QString& titulo, const QString& filtro, const QString& nombre, bool guardar) {
    if (TFichaImportar::EligeArchivo)
        return TFichaImportar::EligeArchivo(titulo, filtro, nombre, guardar);
    // Filters are written with '|' between entries while Qt expects ';;', so "Diario
    // (XDiario.txt)|Texto (*.txt)" becomes "Diario (XDiario.txt);;Texto (*.txt)". The hook above
    // receives the text unconverted.
    const QString f = QString(filtro).replace('|', ";;");
    return guardar ? QFileDialog::getSaveFileName(nullptr, titulo, nombre, f)
                   : QFileDialog::getOpenFileName(nullptr, titulo, nombre, f);
}

// The highest key of a party kind plus one.
int siguiente(ClientDataSet& ds, const char* clave) {
    // Starting at 0 makes a set without rows give 1; keys 3, 7 and 5 give 8.
    int mayor = 0;
    const data::Field& f = ds[clave];
    for (int i = 0; i < int(ds.VisibleRows().size()); ++i)
        mayor = std::max<int>(mayor, int(ds.ValueAt(i, f).asInt()));
    return mayor + 1;
}

// Events that store a row at once, set aside while the import builds its rows; and the
// journal's proposal for a typed line, whose look-up of the entry's balance is rebuilt
// over every header after each new one (the import sets every field of its lines).
struct SinGrabarAlInsertar {
    // Each data set with the handler it had, so that the destructor can put it back.
    std::vector<std::pair<ClientDataSet*, ClientDataSet::Event>> guardados;
    ClientDataSet& lineas;
    ClientDataSet::Event trasGrabar, antesDeInsertar;
    // Copies the handlers before clearing them. The guard holds references and pointers, so the
    // data sets must outlive it.
    explicit SinGrabarAlInsertar(std::initializer_list<ClientDataSet*> l, ClientDataSet& lineas)
        : lineas(lineas), trasGrabar(lineas.AfterPost), antesDeInsertar(lineas.BeforeInsert) {
        for (ClientDataSet* ds : l) {
            guardados.emplace_back(ds, ds->AfterInsert);
            ds->AfterInsert = nullptr;
        }
        lineas.AfterPost = nullptr;
        lineas.BeforeInsert = nullptr;
    }
    // Runs when an exception leaves the import as well, so the handlers come back on every way
    // out.
    ~SinGrabarAlInsertar() {
        for (auto& [ds, e] : guardados)
            ds->AfterInsert = e;
        lineas.AfterPost = trasGrabar;
        lineas.BeforeInsert = antesDeInsertar;
    }
};

// A blank value leaves the field as the new row has it instead of storing an empty string. The
// blank test trims, but the text is stored as it came.
void ponSiHay(ClientDataSet& d, const char* campo, const QString& valor) {
    if (!valor.trimmed().isEmpty()) d[campo].SetAsString(valor.toStdString());
}

} // namespace

TFichaImportar::TFichaImportar(QWidget* parent) : TMiForm(parent) {
    setObjectName("FichaImportar");
    setWindowTitle(u("VALMO® ") + u("Proceso de Importación de datos"));
    auto* root = new QVBoxLayout(this);
    auto* fila = new QHBoxLayout;
    fila->addWidget(new QLabel(u("Aplicación Origen para importar los datos:"), this));
    OrigenCombo = new QComboBox(this);
    // origen() casts the index of the chosen item, so the order here must follow the values of
    // OrigenImportacion, with the prompt standing for Ninguno.
    OrigenCombo->addItems({u("< Elige opción... >"), u(kContaPlus), u(kHorizontel)});
    fila->addWidget(OrigenCombo, 1);
    root->addLayout(fila);
    root->addWidget(new QLabel(u("Cuentas Contables:"), this));
    // The seven columns must keep the order of the value array in llenaRejillas, which fills cells
    // by position.
    CuentasGrid = new QTableWidget(0, 7, this);
    CuentasGrid->setHorizontalHeaderLabels(
        {"Cuenta", "Descripcion", "DNI", u("Dirección"), "Localidad", "Provincia", "CP"});
    root->addWidget(CuentasGrid, 1);
    root->addWidget(new QLabel(u("Diario:"), this));
    // The same holds for these six columns and the journal array.
    DiarioGrid = new QTableWidget(0, 6, this);
    DiarioGrid->setHorizontalHeaderLabels(
        {"Asiento", "Fecha", "Cuenta", "Concepto", "Debe", "Haber"});
    root->addWidget(DiarioGrid, 1);
    for (QTableWidget* g : {CuentasGrid, DiarioGrid}) {
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->horizontalHeader()->setStretchLastSection(true);
        g->verticalHeader()->hide();
    }
    auto* barra = new QHBoxLayout;
    CargarBtn = new QPushButton(u("Cargar"), this);
    CargarBtn->setToolTip(u("Carga los archivos .txt que generó la aplicación"));
    SalvarBtn = new QPushButton(u("Salvar"), this);
    SalvarBtn->setToolTip(u("Salva en disco los formatos aceptados por %1").arg(u("VALMO®")));
    ImportarBtn = new QPushButton(u("Importar"), this);
    ImportarBtn->setToolTip(u("Comienza el proceso de Importación"));
    SalirBtn = new QPushButton(u("Salir"), this);
    // There is nothing to save or import until a load has filled Carga.
    SalvarBtn->setEnabled(false);
    ImportarBtn->setEnabled(false);
    barra->addWidget(CargarBtn);
    barra->addWidget(SalvarBtn);
    barra->addWidget(ImportarBtn);
    barra->addStretch();
    barra->addWidget(SalirBtn);
    root->addLayout(barra);
    resize(900, 600);
    connect(CargarBtn, &QPushButton::clicked, this, &TFichaImportar::CargarBtnClick);
    connect(SalvarBtn, &QPushButton::clicked, this, &TFichaImportar::SalvarBtnClick);
    connect(ImportarBtn, &QPushButton::clicked, this, &TFichaImportar::ImportarBtnClick);
    connect(SalirBtn, &QPushButton::clicked, this, &QDialog::accept);
}

OrigenImportacion TFichaImportar::origen() const {
    // Valid only while the combo lists the programs in the order of the enumeration.
    return OrigenImportacion(OrigenCombo->currentIndex());
}

// Checks the source, the currency and the user's consent before asking for files. Each early
// return leaves Carga and the grids as they were.
void TFichaImportar::CargarBtnClick() {
    if (origen() == OrigenImportacion::Ninguno) {
        MuestraMensaje(
            u("Debe establecer una opción para elegir la fuente de los archivos a importar."),
            windowTitle(), IDI_INFORMATION);
        OrigenCombo->setFocus();
        return;
    }
    TFichaModuloDatos& md = *FichaModuloDatos;
    const Value monedaEjercicio = md.EjercicioCDS["ID_MONEDA"].AsValue();
    // An exercise without a currency passes; one that has a currency must have the same number as
    // Moneda, which is 1 unless changed.
    if (!monedaEjercicio.isNull() && monedaEjercicio.asInt() != Moneda) {
        MuestraMensaje(
            u("El tipo de moneda que se importará es diferente a la del Ejercicio actual.") +
                "\n\n" + u("Cambie de Moneda o de Ejercicio."),
            windowTitle(), IDI_WARNING);
        return;
    }
    if (MuestraMensaje(
            u("A continuación se procederá a la importación de los datos generados por la "
              "aplicación seleccionada.") +
                "\n" + u("¿Desea continuar?"),
            windowTitle(), IDI_QUESTION) != mrYes)
        return;
    const QString rutaCuentas =
        elige(u("Carga de Archivo de Cuentas"),
              u("Ctas. Contables (XSubCta.txt)|Texto (*.TXT *.txt)"), "XSubCta.txt", false);
    // Cancelling either file dialog abandons the load before any file is read.
    if (rutaCuentas.isEmpty()) return;
    const QString rutaDiario =
        elige(u("Carga de Archivo de Diario"), u("Diario (XDiario.txt)|Texto (*.TXT *.txt)"),
              "XDiario.txt", false);
    if (rutaDiario.isEmpty()) return;
    // The conversion receives the first free number of each party kind: with suppliers up to 12,
    // Proveedores starts at 13.
    ContadoresImportacion k;
    k.Proveedores = siguiente(md.ProveedorCDS, "ID_PROVEEDOR");
    k.Acreedores = siguiente(md.AcreedorCDS, "ID_ACREEDOR");
    k.Clientes = siguiente(md.ClienteCDS, "ID_CLIENTE");
    k.Deudores = siguiente(md.DeudorCDS, "ID_DEUDOR");
    k.Bancos = siguiente(md.BancoCDS, "ID_BANCO");
    // The highest entry number of channel 0, the channel the import posts to, or 0 when the
    // journal is closed or has no such entry. It only serves the conversion; ImportaDatos reserves
    // the final numbers itself.
    int ultimo = 0;
    ClientDataSet& cab = FichaContabilidadMD->AsientoCtbleCDS;
    if (cab.Active()) {
        const data::Field& canal = cab["ID_CANAL"];
        const data::Field& no = cab["ASIENTONO"];
        for (int i = 0; i < int(cab.VisibleRows().size()); ++i)
            if (cab.ValueAt(i, canal).asInt() == 0)
                ultimo = std::max<int>(ultimo, int(cab.ValueAt(i, no).asInt()));
    }
    const DateTime apertura = md.EjercicioCDS["FECHA_APERTURA"].AsDateTime();
    const DateTime cierre = md.EjercicioCDS["FECHA_CIERRE"].AsDateTime();
    try {
        // Carga is assigned only once the whole call has returned, so an exception in reading or
        // converting leaves the former load intact.
        Carga = CargaImportacionContable(origen(), LeeArchivoImportacion(rutaCuentas),
                                         LeeArchivoImportacion(rutaDiario), apertura, cierre, k,
                                         ultimo, md.CarpetaTemporal);
    } catch (const EImportacion& e) {
        const QString texto = QString::fromUtf8(e.what());
        MuestraMensaje(texto, windowTitle(), IDI_INFORMATION);
        // Only the message about dates outside the exercise closes the window, and it is
        // recognised by its text. After another EImportacion the user can try again with other
        // files.
        if (texto == TextoFueraEjercicio()) reject();
        return;
    }
    // ImportaDatos calls origen() again, so the choice must stay the one Carga was converted with.
    OrigenCombo->setEnabled(false);
    llenaRejillas();
    SalvarBtn->setEnabled(true);
    ImportarBtn->setEnabled(true);
}

void TFichaImportar::llenaRejillas() {
    // The rows must exist before setItem can place cells in them. On a second load the table
    // deletes the items that are replaced.
    CuentasGrid->setRowCount(int(Carga.FilasCuentas.size()));
    for (int i = 0; i < int(Carga.FilasCuentas.size()); ++i) {
        const CuentaImportada& c = Carga.FilasCuentas[i];
        const QString v[] = {c.Cuenta,    c.Descripcion, c.Dni, c.Direccion,
                             c.Localidad, c.Provincia,   c.Cp};
        for (int j = 0; j < 7; ++j)
            CuentasGrid->setItem(i, j, new QTableWidgetItem(v[j]));
    }
    DiarioGrid->setRowCount(int(Carga.FilasDiario.size()));
    for (int i = 0; i < int(Carga.FilasDiario.size()); ++i) {
        // NumerosVista runs parallel to FilasDiario: the same index gives the number to show for a
        // line.
        const ApunteImportado& a = Carga.FilasDiario[i];
        const QString v[] = {
            QString::number(Carga.NumerosVista[i]),
            QString::asprintf("%02d/%02d/%04d", a.Fecha.day, a.Fecha.month, a.Fecha.year),
            a.Cuenta,
            a.Concepto,
            a.DebeTexto,
            a.HaberTexto};
        for (int j = 0; j < 6; ++j)
            DiarioGrid->setItem(i, j, new QTableWidgetItem(v[j]));
    }
    CuentasGrid->resizeColumnsToContents();
    DiarioGrid->resizeColumnsToContents();
}

// Offers the two files one after the other; cancelling or failing on the first still leads to the
// second.
void TFichaImportar::SalvarBtnClick() {
    auto salva = [this](const QString& titulo, const QString& filtro, const QString& nombre,
                        const QStringList& lineas) {
        const QString ruta = elige(titulo, filtro, nombre, true);
        if (ruta.isEmpty()) return;
        if (!GrabaArchivoImportacion(ruta, lineas))
            MuestraMensaje(u("No se ha podido grabar %1").arg(ruta), windowTitle(), IDI_ERROR);
    };
    salva(u("Salvar Archivo de Cuentas"), u("Ctas. Contables (XSubCta.txt)"), "Cuentas.txt",
          Carga.Cuentas);
    salva(u("Salvar Archivo Diario"), u("Diario (XDiario.txt)"), "Diario.txt", Carga.Diario);
}

void TFichaImportar::ImportarBtnClick() {
    // ImportaDatos reports a success itself, so nothing is shown here.
    ImportaDatos();
    SalvarBtn->setEnabled(true);
    ImportarBtn->setEnabled(false);
    accept();
}

// Posts parties and chart to the client sets first, then hands the journal to GuardaCambios as a
// function to run within the save. It returns false when the save is refused and rethrows
// exceptions; in both cases the pending rows are dropped and the module's state is restored.
bool TFichaImportar::ImportaDatos() {
    TFichaModuloDatos& md = *FichaModuloDatos;
    TFichaContabilidadMD& c = *FichaContabilidadMD;
    ClientDataSet* partes[] = {&md.ProveedorCDS, &md.AcreedorCDS, &md.ClienteCDS, &md.DeudorCDS,
                               &md.BancoCDS};
    // Locate and Append below need open sets. The journal's two sets are not opened here, since
    // AbreImportar has already done it.
    for (ClientDataSet* ds : partes)
        if (!ds->Active()) ds->Open();
    if (!md.PGCCDS.Active()) md.PGCCDS.Open();
    ClientDataSet& cab = c.AsientoCtbleCDS;
    ClientDataSet& lin = c.ApunteCtbleCDS;
    const bool horizontel = origen() == OrigenImportacion::Horizontel;
    std::vector<ClientDataSet*> todos(std::begin(partes), std::end(partes));
    // The chart comes after the parties, and the headers before their lines, so that what a row
    // refers to is saved ahead of it.
    todos.insert(todos.end(), {&md.PGCCDS, &cab, &lin});
    // Cancel gives up a row still being edited, and CancelUpdates then drops the rows already
    // posted but not saved.
    auto deshaz = [&] {
        for (ClientDataSet* ds : todos) {
            ds->Cancel();
            ds->CancelUpdates();
        }
    };
    // The journal step overwrites both values, so they are kept here and put back on every way
    // out.
    const Value canalAntes = c.CanalActual, asientoAntes = c.AsientoActual;
    // Declared outside the try block so that the handlers are still off while the save runs the
    // journal step and while deshaz cleans up.
    SinGrabarAlInsertar sinGrabar(
        {&md.ProveedorCDS, &md.AcreedorCDS, &md.ClienteCDS, &md.DeudorCDS, &md.BancoCDS, &cab},
        lin);
    // A filter left on could hide the headers and lines appended below, as they belong to other
    // entries than the current one.
    const bool filtroCab = cab.Filtered(), filtroLin = lin.Filtered();
    cab.SetFiltered(false);
    lin.SetFiltered(false);
    bool ok = false;
    try {
        // 1. Parties, with the number their code carries: the database makes their
        // accounts from it, so journal lines on the code post to the party's account.
        for (const CuentaImportada& k : Carga.FilasCuentas) {
            const QString& cta = k.Cuenta;
            // Ties a code prefix to the data set of its party kind. A null nif marks a kind that
            // takes only a name, as the banks do.
            struct Tipo {
                const char* prefijo;
                ClientDataSet* ds;
                const char* clave;
                const char* nif;
            };
            // No prefix here is the start of another, so at most one row matches a code.
            const Tipo tipos[] = {{"4000", &md.ProveedorCDS, "ID_PROVEEDOR", "CIF"},
                                  {"4100", &md.AcreedorCDS, "ID_ACREEDOR", "CIF"},
                                  {"430", &md.ClienteCDS, "ID_CLIENTE", "CIF_NIF"},
                                  {"4400", &md.DeudorCDS, "ID_DEUDOR", "CIF_NIF"},
                                  {"572", &md.BancoCDS, "ID_BANCO", nullptr}};
            for (const Tipo& t : tipos) {
                if (!cta.startsWith(t.prefijo)) continue;
                // The number is what follows the third digit, also for the four-digit prefixes:
                // 43000012 leaves "00012", customer 12, and 40000007 leaves "00007", supplier 7.
                const int numero = cta.mid(3).toInt();
                // A party that already exists keeps its data; the file does not overwrite it.
                if (t.ds->Locate(t.clave, Value(numero))) break;
                const bool cliente = t.ds == &md.ClienteCDS;
                // The customer's number has to be announced before Append and is withdrawn to -1
                // right after, so that it applies to this one row.
                if (cliente) md.IdClienteForzado = numero;
                t.ds->Append();
                md.IdClienteForzado = -1;
                (*t.ds)[t.clave].SetAsInteger(numero);
                ponSiHay(*t.ds, "NOMBRE", k.Descripcion);
                if (t.nif) {
                    ponSiHay(*t.ds, t.nif, k.Dni);
                    ponSiHay(*t.ds, "DIRECCION", k.Direccion);
                    ponSiHay(*t.ds, "LOCALIDAD", k.Localidad);
                    ponSiHay(*t.ds, "PROVINCIA", k.Provincia);
                    ponSiHay(*t.ds, "COD_POSTAL", k.Cp);
                }
                t.ds->Post();
                break;
            }
        }
        // 2. The chart: parent levels and the accounts.
        std::map<QString, QString> nuevas; // created in this import
        // Borrows the description of the nearest parent, from four digits down to one: 62900001
        // tries 6290, 629, 62 and 6. Levels made in this import are looked up in nuevas first;
        // with no parent found the result is empty.
        auto descripcionDe = [&](const QString& codigo) -> QString {
            for (int n = 4; n >= 1; --n) {
                const QString p = codigo.left(n);
                if (nuevas.count(p)) return nuevas[p];
                const Value d =
                    md.PGCCDS.Lookup("CUENTA_CONTABLE", Value(p.toStdString()), "DESCRIPCION");
                if (!d.isNull()) return QString::fromStdString(d.asString());
            }
            return QString();
        };
        // When Locate finds the code, the chart is left standing on that account, and the Edit in
        // creaCuenta relies on it. A code in nuevas skips Locate and leaves the cursor where it
        // was.
        auto existe = [&](const QString& codigo) {
            return nuevas.count(codigo) ||
                   md.PGCCDS.Locate("CUENTA_CONTABLE", Value(codigo.toStdString()));
        };
        auto creaCuenta = [&](const QString& codigo, const QString& descripcionArchivo) {
            // Missing levels are made from the shortest up: 62900001 gives 62, 629 and 6290. A
            // code shorter than four digits simply yields itself again, which existe then finds.
            for (int n : {2, 3, 4}) {
                const QString p = codigo.left(n);
                if (existe(p)) continue;
                QString d = DescripcionFija(p);
                if (d.isEmpty()) d = descripcionDe(codigo);
                md.PGCCDS.Append();
                md.PGCCDS["CUENTA_CONTABLE"].SetAsString(p.toStdString());
                md.PGCCDS["MODIFICABLE"].SetAsString("S");
                // The chart gets at most 100 characters, while nuevas keeps the full text for the
                // accounts that inherit it.
                md.PGCCDS["DESCRIPCION"].SetAsString(d.left(100).toStdString());
                md.PGCCDS.Post();
                nuevas[p] = d;
            }
            if (existe(codigo)) {
                // An account already in the chart takes the file's description, except for
                // Horizontel or when the file gives none. The nuevas test lets the first of two
                // repeated rows win for a new account, and also avoids editing a row the cursor is
                // not on.
                if (!horizontel && !descripcionArchivo.isEmpty() && !nuevas.count(codigo)) {
                    md.PGCCDS.Edit();
                    md.PGCCDS["DESCRIPCION"].SetAsString(
                        descripcionArchivo.left(100).toStdString());
                    md.PGCCDS.Post();
                }
                return;
            }
            // Horizontel accounts take their parent's description even when the file brings one.
            const QString d = horizontel || descripcionArchivo.isEmpty() ? descripcionDe(codigo)
                                                                         : descripcionArchivo;
            md.PGCCDS.Append();
            md.PGCCDS["CUENTA_CONTABLE"].SetAsString(codigo.toStdString());
            md.PGCCDS["MODIFICABLE"].SetAsString("S");
            md.PGCCDS["DESCRIPCION"].SetAsString(d.left(100).toStdString());
            md.PGCCDS.Post();
            nuevas[codigo] = d;
        };
        // Codes with these prefixes are not created in the chart by this step, because the
        // database makes the accounts of the parties.
        auto deTercero = [](const QString& cta) {
            for (const char* p : {"4000", "4100", "4300", "4400", "572"})
                if (cta.startsWith(p)) return true;
            return false;
        };
        for (const CuentaImportada& k : Carga.FilasCuentas)
            if (!deTercero(k.Cuenta)) creaCuenta(k.Cuenta, k.Descripcion);
        // 3. The journal: one entry per source entry. Its numbers are taken from the
        // database inside the save, under the channel counter's lock, so that entries
        // another session stored since the load (or in a channel the working set did not
        // hold) are never met.
        int entradas = 0;
        // Counts each change of source number between neighbouring lines, so 1, 1, 2, 2, 1 makes
        // three entries. It must agree with the test in diario, or the reserved block would not
        // match the numbers used.
        for (size_t i = 0; i < Carga.FilasDiario.size(); ++i)
            if (i == 0 || Carga.FilasDiario[i].Asiento != Carga.FilasDiario[i - 1].Asiento)
                ++entradas;
        auto diario = [&] {
            // Without lines no numbers are reserved.
            if (entradas == 0) return;
            // The answer is the first number of a consecutive block: with three entries and an
            // answer of 41, the import uses 41, 42 and 43.
            const int primero =
                int(c.ConexContabilidad
                        ->AppServer("ReservaAsientos", {Value(c.Ejercicio()), Value(c.Empresa()),
                                                        Value(0), Value(entradas)})
                        .asInt());
            c.CanalActual = Value(0);
            // Starts one below the block because each new entry increments the number before using
            // it.
            int asientoFuente = -1, numero = primero - 1, apunte = 0;
            for (size_t i = 0; i < Carga.FilasDiario.size(); ++i) {
                const ApunteImportado& a = Carga.FilasDiario[i];
                // The journal of Horizontel may name accounts that its accounts file does not
                // list; they are created here, before the line that uses them.
                if (horizontel && !existe(a.Cuenta) && !deTercero(a.Cuenta))
                    creaCuenta(a.Cuenta, {});
                // A new source number opens a new entry, whose header is posted before its first
                // line.
                if (i == 0 || a.Asiento != asientoFuente) {
                    asientoFuente = a.Asiento;
                    ++numero;
                    // Lines are numbered from 1 within each entry.
                    apunte = 0;
                    cab.Append();
                    cab["ASIENTONO"].SetAsInteger(numero);
                    cab["FECHA"].SetAsDateTime(a.Fecha);
                    cab["ID_CANAL"].SetAsInteger(0);
                    cab["MODULO"].SetAsString("B");
                    cab.Post();
                    c.AsientoActual = Value(numero);
                }
                lin.Append();
                lin["ASIENTONO"].SetAsInteger(numero);
                lin["ID_CANAL"].SetAsInteger(0);
                lin["ID_CENTRO"].SetAsInteger(0);
                lin["APUNTENO"].SetAsInteger(++apunte);
                lin["CUENTA_CONTABLE"].SetAsString(a.Cuenta.toStdString());
                lin["SALDO_DEBE"].SetAsFloat(a.Debe);
                lin["SALDO_HABER"].SetAsFloat(a.Haber);
                lin["DOCUMENTO"].SetAsString(a.Documento.toStdString());
                lin["CONCEPTO"].SetAsString(a.Concepto.toStdString());
                lin["MODULO"].SetAsString("B");
                lin.Post();
            }
        };
        // 4. One transaction, in this order; a refusal rolls everything back.
        ok = md.GuardaCambios(this, todos, true, diario);
    } catch (...) {
        // Undoes the rows while the filters are still off, then restores the state in the same
        // order as the normal way out.
        deshaz();
        c.CanalActual = canalAntes;
        c.AsientoActual = asientoAntes;
        cab.SetFiltered(filtroCab);
        lin.SetFiltered(filtroLin);
        throw;
    }
    // A refused save comes back as false without an exception, so the pending rows are dropped
    // here.
    if (!ok) deshaz();
    c.CanalActual = canalAntes;
    c.AsientoActual = asientoAntes;
    cab.SetFiltered(filtroCab);
    lin.SetFiltered(filtroLin);
    if (ok)
        MuestraMensaje(u("La importación se ha finalizado con éxito y se cerrará la ventana"),
                       windowTitle(), IDI_INFORMATION);
    return ok;
}

// Opens the journal for the user's first channel, shows the window and closes the three journal
// sets again, whether it ends normally or by an exception.
void AbreImportar(QWidget* principal) {
    TFichaContabilidadMD& c = *FichaContabilidadMD;
    TFichaModuloDatos& md = *FichaModuloDatos;
    // A text that is not a number gives channel 0.
    const int canal = md.CanalDesde.toInt();
    c.CanalActual = Value(canal);
    auto cierra = [&] {
        for (ClientDataSet* ds : {&c.AsientoCtbleCDS, &c.ApunteCtbleCDS, &c.AsientoPredefCDS})
            ds->Close();
    };
    try {
        c.AbreAsientos(2, "0", canal);
        // The window lives inside the try block, so it is destroyed before the sets it works on
        // are closed.
        TFichaImportar f(principal);
        f.exec();
    } catch (...) {
        cierra();
        throw;
    }
    cierra();
}

} // namespace valmo
