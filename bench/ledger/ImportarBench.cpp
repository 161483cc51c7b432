// The journal import: its load (checks, code widening, renumbering through a map, preview
// rows) against parsing the same lines into a plain vector; and the import itself through
// the window against a real Servidor (parties, chart and journal in one transaction)
// against inserting the same rows directly through the database layer in one transaction
// into a fresh database. Prints each figure and its ratio to the baseline and target.
//
//   bench_importar [--cuentas N] [--lineas M]
// Defaults: 5,000 accounts of 6 digits and 100,000 journal lines in entries of four.

#include "bench/ledger/AnoContable.h"
#include "client/core/Aplicacion.h"
#include "client/core/FichaClave.h"
#include "client/core/ModuloDatos.h"
#include "client/ledger/FichaContabilidadMD.h"
#include "client/ledger/FichaImportar.h"
#include "client/ledger/ImportacionContable.h"
#include "client/ui/FichaMensaje.h"
#include "client/ui/Registro.h"
#include "tests/client/ConexionPrueba.h"
#include "tests/client/EntornoPrueba.h"
#include "tests/common/TestDatabase.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace valmo;
using namespace valmo::bench;

namespace {

// Both cuts and pads, so the result is exactly `largo` characters. Fields joined one after
// another, or written over part of a line, therefore never shift the columns that follow.
QString campo(const QString& s, int largo) {
    return s.leftJustified(largo, ' ', true);
}

// The first four prefixes and 572 belong to accounts that come with a party row; 600, 700 and 629
// lead to plain chart accounts, so the fixture takes both paths of the import.
const char* kPrefijos[] = {"400", "410", "430", "440", "572", "600", "700", "629"};

// The prefix turns with i and the number grows once every eight codes, so no code repeats: 0 gives
// 400001, 9 gives 410002 and 4999 gives 629625. The codes keep six digits up to i = 7991; from
// 7992 on the number needs four digits and the code has seven.
QString codigo(int i) {
    return QString(kPrefijos[i % 8]) + QString::number(i / 8 + 1).rightJustified(3, '0');
}

// What the plain parse keeps of a journal line: the same columns the fixture fills, converted to
// numbers and strings but not checked or renumbered.
struct Plano {
    int asiento;
    int ano, mes, dia;
    std::string cuenta, concepto, documento;
    double debe, haber;
};

// The rows the import makes, inserted directly through the database layer in one
// transaction: the parties (the database makes their accounts), the chart's missing
// levels and accounts, the headers and the lines. The time up to the commit.
double insertaDirecto(db::Database& base, const CargaImportacion& k, int ano) {
    // The clock starts before the transaction, so preparing the statements and reading the
    // existing chart count in the baseline too.
    const auto t0 = Reloj::now();
    db::Transaction tr(base);
    std::set<std::string> pgc;
    {
        // The chart is read once into a set, so deciding between insert and update later costs a
        // lookup in memory and not a query per account.
        db::Statement s(tr, "SELECT CUENTA_CONTABLE FROM PGC WHERE ID_EMPRESA = 1");
        s.execute();
        while (s.fetch())
            pgc.insert(s.value(0).asString());
    }
    // A blank field goes in as NULL rather than as spaces. The trim is only for the test: text
    // that is not blank is stored as it came.
    auto texto = [](const QString& t) {
        return t.trimmed().isEmpty() ? Value() : Value(t.toStdString());
    };
    struct Tipo {
        const char* prefijo;
        std::unique_ptr<db::Statement> alta;
        bool conDatos;
    };
    // The parameters are bound by position: id, name, tax number, address, town, province and
    // postcode. Without a tax number column the statement has just the first two, and `conDatos`
    // must be false for that type or the later bindings would have no place.
    auto alta = [&](const char* tabla, const char* clave, const char* nif) {
        const std::string t = tabla;
        return std::make_unique<db::Statement>(
            tr, nif ? "INSERT INTO " + t + " (ID_EMPRESA, " + clave + ", NOMBRE, " + nif +
                          ", DIRECCION, LOCALIDAD, PROVINCIA, COD_POSTAL) VALUES (1, ?, ?, ?, ?, "
                          "?, ?, ?)"
                    : "INSERT INTO " + t + " (ID_EMPRESA, " + clave + ", NOMBRE) VALUES (1, ?, ?)");
    };
    Tipo tipos[] = {{"4000", alta("PROVEEDOR", "ID_PROVEEDOR", "CIF"), true},
                    {"4100", alta("ACREEDOR", "ID_ACREEDOR", "CIF"), true},
                    {"430", alta("CLIENTE", "ID_CLIENTE", "CIF_NIF"), true},
                    {"4400", alta("DEUDOR", "ID_DEUDOR", "CIF_NIF"), true},
                    {"572", alta("BANCO", "ID_BANCO", nullptr), false}};
    db::Statement cuenta(tr, "INSERT INTO PGC (ID_EMPRESA, CUENTA_CONTABLE, MODIFICABLE, "
                             "DESCRIPCION) VALUES (1, ?, 'S', ?)");
    db::Statement describe(tr, "UPDATE PGC SET DESCRIPCION = ? WHERE ID_EMPRESA = 1 AND "
                               "CUENTA_CONTABLE = ?");
    // Accounts added by this run, kept apart from `pgc`, which also holds those that were there
    // before. The difference decides whether a description may be overwritten.
    std::set<std::string> nuevas;
    // Both sets are updated with the insert, so a level shared by many accounts, such as 60, is
    // made by the first of them and found by the rest.
    auto nueva = [&](const QString& c, const QString& d) {
        cuenta.setParam(std::size_t(0), Value(c.toStdString()));
        cuenta.setParam(std::size_t(1), Value(d.left(100).toStdString()));
        cuenta.execute();
        pgc.insert(c.toStdString());
        nuevas.insert(c.toStdString());
    };
    for (const CuentaImportada& c : k.FilasCuentas) {
        for (Tipo& t : tipos) {
            if (!c.Cuenta.startsWith(t.prefijo)) continue;
            db::Statement& s = *t.alta;
            // The party's id is what follows the three-digit prefix, read as a number: 4000000012
            // gives 12.
            s.setParam(std::size_t(0), Value(c.Cuenta.mid(3).toInt()));
            s.setParam(std::size_t(1), texto(c.Descripcion));
            if (t.conDatos) {
                s.setParam(std::size_t(2), texto(c.Dni));
                s.setParam(std::size_t(3), texto(c.Direccion));
                s.setParam(std::size_t(4), texto(c.Localidad));
                s.setParam(std::size_t(5), texto(c.Provincia));
                s.setParam(std::size_t(6), texto(c.Cp));
            }
            s.execute();
            break;
        }
        // Party accounts stop here because the database makes them when the party is inserted.
        // `pgc` was read before that and does not know them, so going on would try to insert them
        // a second time.
        bool tercero = false;
        for (const char* p : {"4000", "4100", "4300", "4400", "572"})
            tercero = tercero || c.Cuenta.startsWith(p);
        if (tercero) continue;
        // Parents go from the shortest to the longest, before the account itself: 6000000001 needs
        // 60, 600 and 6000. Only the missing ones are made, with their fixed descriptions.
        for (int n : {2, 3, 4})
            if (!pgc.count(c.Cuenta.left(n).toStdString()))
                nueva(c.Cuenta.left(n), DescripcionFija(c.Cuenta.left(n)));
        // A code repeated in the load, or equal to a level just made, keeps its first description.
        // One that was in the chart before the run is only described anew.
        if (nuevas.count(c.Cuenta.toStdString())) continue;
        if (pgc.count(c.Cuenta.toStdString())) {
            describe.setParam(std::size_t(0), Value(c.Descripcion.left(100).toStdString()));
            describe.setParam(std::size_t(1), Value(c.Cuenta.toStdString()));
            describe.execute();
        } else {
            nueva(c.Cuenta, c.Descripcion);
        }
    }
    db::Statement cab(tr, "INSERT INTO ASIENTO_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                          "ASIENTONO, FECHA, MODULO) VALUES (1, ?, 0, ?, ?, 'B')");
    db::Statement lin(tr, "INSERT INTO APUNTE_CONTABLE (ID_EMPRESA, ID_EJERCICIO, ID_CANAL, "
                          "ASIENTONO, APUNTENO, CUENTA_CONTABLE, SALDO_DEBE, SALDO_HABER, "
                          "ID_CENTRO, DOCUMENTO, CONCEPTO, MODULO) VALUES (1, ?, 0, ?, ?, ?, ?, "
                          "?, 0, ?, ?, 'B')");
    // The start value -1 differs from the first entry number, so the first row opens a header.
    int numero = -1, apunte = 0;
    for (std::size_t i = 0; i < k.FilasDiario.size(); ++i) {
        const ApunteImportado& a = k.FilasDiario[i];
        if (k.NumerosVista[i] != numero) {
            numero = k.NumerosVista[i];
            apunte = 0;
            cab.setParam(std::size_t(0), Value(ano));
            cab.setParam(std::size_t(1), Value(numero));
            cab.setParam(std::size_t(2), Value(a.Fecha));
            cab.execute();
        }
        lin.setParam(std::size_t(0), Value(ano));
        lin.setParam(std::size_t(1), Value(numero));
        lin.setParam(std::size_t(2), Value(++apunte));
        lin.setParam(std::size_t(3), Value(a.Cuenta.toStdString()));
        lin.setParam(std::size_t(4), Value(a.Debe));
        lin.setParam(std::size_t(5), Value(a.Haber));
        lin.setParam(std::size_t(6), Value(a.Documento.toStdString()));
        lin.setParam(std::size_t(7), Value(a.Concepto.toStdString()));
        lin.execute();
    }
    tr.commit();
    return segundos(Reloj::now() - t0);
}

// Rows of the tables the import fills, to tell that both ways made the same.
std::vector<long long> cuenta(db::Database& base) {
    // Callers use the positions: 0 to 4 are the parties, 5 the chart, 6 the headers and 7 the
    // lines. A table added in the middle would shift the printed figures.
    std::vector<long long> r;
    for (const char* t : {"PROVEEDOR", "ACREEDOR", "CLIENTE", "DEUDOR", "BANCO", "PGC",
                          "ASIENTO_CONTABLE", "APUNTE_CONTABLE"})
        r.push_back(Lee(base, std::string("SELECT COUNT(*) FROM ") + t).at(0).at(0).asInt());
    return r;
}

// Latin-1 writes one byte per character, so the columns in the file are the same as in the
// strings.
void escribe(const QString& ruta, const QStringList& lineas) {
    QFile f(ruta);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the fixture");
    for (const QString& l : lineas)
        f.write(l.toLatin1() + "\r\n");
}

} // namespace

int main(int argc, char** argv) {
    int nCuentas = 5000, nLineas = 100000;
    for (int i = 1; i + 1 < argc; ++i) {
        // The value is taken with ++i, so the loop's own step lands on the next flag.
        if (!std::strcmp(argv[i], "--cuentas")) nCuentas = std::atoi(argv[++i]);
        if (!std::strcmp(argv[i], "--lineas")) nLineas = std::atoi(argv[++i]);
    }
    QTemporaryDir config;
    test::PreparaEntornoPrueba(config.path());
    TAplicacion app(argc, argv);
    // Answers the messages so the run needs nobody: yes to questions, OK to the rest. Questions
    // and information are not printed; anything else goes to stderr, as it may explain a refused
    // load.
    TFichaMensaje::setRespondedor([](TFichaMensaje&, const QString& t, const QString&, int i) {
        if (i != IDI_QUESTION && i != IDI_INFORMATION)
            std::fprintf(stderr, "message: %s\n", t.toUtf8().constData());
        return i == IDI_QUESTION ? int(mrYes) : int(mrOk);
    });
    try {
        test::TestServer srv;
        const int ano =
            int(Lee(srv.database(), "SELECT MAX(ID_EJERCICIO) FROM EJERCICIO WHERE ID_EMPRESA = 1")
                    .at(0)
                    .at(0)
                    .asInt());
        const QString anoTexto = QString::number(ano);
        QStringList cuentas, diario;
        // A chart record of 162 characters: code 12, name 40, tax number 15, address 35, town 25,
        // province 20, postcode 5 and ten blanks.
        for (int i = 0; i < nCuentas; ++i)
            cuentas << campo(codigo(i), 12) + campo("Cuenta " + QString::number(i), 40) +
                           campo("B0000000" + QString::number(i % 10), 15) + campo("Calle", 35) +
                           campo("Valencia", 25) + campo("Valencia", 20) + campo("46001", 5) +
                           QString(10, ' ');
        // Each replacement is as long as the text it covers, so the line stays at 270 characters.
        // Four lines share an entry number and a month, while the day changes by line and stops at
        // 28 to be valid in February: i = 5 is entry 2, on 6 February.
        for (int i = 0; i < nLineas; ++i) {
            QString l(270, ' ');
            l.replace(0, 6, QString::number(i / 4 + 1).rightJustified(6, ' '));
            l.replace(6, 8,
                      QString("%1%2%3")
                          .arg(anoTexto)
                          .arg(1 + (i / 4) % 12, 2, 10, QChar('0'))
                          .arg(1 + i % 28, 2, 10, QChar('0')));
            l.replace(14, 12, campo(codigo((i * 7919) % nCuentas), 12));
            l.replace(54, 25, campo("Concepto", 25));
            l.replace(139, 9, campo("DOC", 9));
            // Debit and credit of 10.00 alternate, so an entry of four balances at 20.00 on each
            // side. An odd number of lines leaves the last entry unbalanced.
            const bool debe = i % 2 == 0;
            l.replace(238, 16, QString(debe ? "10.00" : "0.00").rightJustified(16, ' '));
            l.replace(254, 16, QString(debe ? "0.00" : "10.00").rightJustified(16, ' '));
            diario << l;
        }
        std::printf("bench_importar: %d accounts, %d journal lines\n", nCuentas, nLineas);

        // Collects the sizes of the results so that the timed work has a visible use and cannot be
        // dropped by the optimiser. It is still zero at the end if there were no journal lines,
        // and the run then stops with 1.
        std::size_t guarda = 0;
        // The offsets must match those the fixture writes above. The space is reserved first, so
        // the growth of the vector does not weigh on the baseline.
        const double plano = mejor([&] {
            std::vector<Plano> v;
            v.reserve(diario.size());
            for (const QString& l : diario)
                v.push_back(
                    {l.left(6).trimmed().toInt(), l.mid(6, 4).toInt(), l.mid(10, 2).toInt(),
                     l.mid(12, 2).toInt(), l.mid(14, 12).trimmed().toStdString(),
                     l.mid(54, 25).trimmed().toStdString(), l.mid(139, 9).trimmed().toStdString(),
                     l.mid(238, 16).trimmed().toDouble(), l.mid(254, 16).trimmed().toDouble()});
            guarda += v.size();
        });
        std::printf("%-44s %9.3f s\n", "plain parse into a vector", plano);
        // Works on the same lists in memory as the plain parse, so neither figure includes reading
        // files.
        const double carga = mejor([&] {
            const CargaImportacion r =
                CargaImportacionContable(OrigenImportacion::ContaPlus, cuentas, diario,
                                         DateTime{ano, 1, 1}, DateTime{ano, 12, 31}, {}, 0);
            guarda += r.FilasDiario.size();
        });
        // A missed target only marks its line; the exit status does not change.
        std::printf("%-44s %9.3f s  = %6.2f x plain  (target <= 3.00)%s\n",
                    "load: checks, widening, renumbering, rows", carga, carga / plano,
                    carga / plano <= 3.0 ? "" : "  MISSED");
        if (!guarda) return 1;

        // The import through the window, logged in as the demo user.
        QTemporaryDir archivos;
        escribe(archivos.filePath("XSubCta.txt"), cuentas);
        escribe(archivos.filePath("XDiario.txt"), diario);
        // The window asks for its files by name and gets them from the temporary directory, so the
        // names written above must be the ones it asks for.
        TFichaImportar::EligeArchivo = [&](const QString&, const QString&, const QString& nombre,
                                           bool guardar) {
            return guardar ? QString() : archivos.filePath(nombre);
        };
        Registro().EscribeRegistro("Conexion", 1);
        TFichaModuloDatos md([&](int) -> std::unique_ptr<IConexion> {
            return std::make_unique<test::ConexionPrueba>(srv);
        });
        TFichaContabilidadMD contabilidad;
        if (!test::EntraComoDemo()) throw std::runtime_error("login refused");
        // Opened after the login, and before any clock starts, so that fetching these tables is
        // not charged to the load or the import.
        for (data::ClientDataSet* ds :
             {&md.EjercicioCDS, &md.CanalCDS, &md.CentroCDS, &md.ProveedorCDS, &md.AcreedorCDS,
              &md.ClienteCDS, &md.DeudorCDS, &md.BancoCDS, &md.PGCCDS})
            if (!ds->Active()) ds->Open();
        // Channel 0 is also the one the direct insert writes to.
        contabilidad.CanalActual = Value(0);
        contabilidad.AbreAsientos(2, "0", 0);
        const std::vector<long long> antes = cuenta(srv.database());
        TFichaImportar f;
        f.show();
        f.OrigenCombo->setCurrentIndex(1);
        auto t0 = Reloj::now();
        f.CargarBtnClick();
        const double ventanaCarga = segundos(Reloj::now() - t0);
        // The click gives no result to look at here; the import button being enabled is the sign
        // that the load was accepted.
        if (!f.ImportarBtn->isEnabled()) throw std::runtime_error("the load was refused");
        t0 = Reloj::now();
        if (!f.ImportaDatos()) throw std::runtime_error("the import was refused");
        const double importa = segundos(Reloj::now() - t0);
        const std::vector<long long> despues = cuenta(srv.database());

        // A second database, because the first already holds these rows. The direct insert takes
        // the window's own load, `f.Carga`, so both ways start from the same accounts, lines and
        // entry numbers.
        test::TestDatabase limpia;
        const std::vector<long long> antesDirecto = cuenta(limpia.db());
        const double directo = insertaDirecto(limpia.db(), f.Carga, ano);
        const std::vector<long long> despuesDirecto = cuenta(limpia.db());
        bool iguales = true;
        // Compares how much each table grew, not its total, so different starting contents do not
        // matter. It checks counts and not values, and a difference adds a note to the output
        // without failing the run.
        for (std::size_t i = 0; i < antes.size(); ++i)
            iguales = iguales && despues[i] - antes[i] == despuesDirecto[i] - antesDirecto[i];
        std::printf("rows made (parties, chart, headers, lines): %lld, %lld, %lld, %lld%s\n",
                    despues[0] + despues[1] + despues[2] + despues[3] + despues[4] - antes[0] -
                        antes[1] - antes[2] - antes[3] - antes[4],
                    despues[5] - antes[5], despues[6] - antes[6], despues[7] - antes[7],
                    iguales ? "" : "  (the direct insert made other counts)");
        std::printf("%-44s %9.3f s\n", "the window's load, with its grids", ventanaCarga);
        std::printf("%-44s %9.3f s\n", "D: the same rows inserted directly, one tx", directo);
        std::printf("%-44s %9.3f s  = %6.2f x D  (target <= 5.00)%s\n",
                    "import: parties, chart, journal, one tx", importa, importa / directo,
                    importa / directo <= 5.0 ? "" : "  MISSED");
        // The hook is static and holds a reference to `archivos`, so it is cleared before that
        // directory goes out of scope.
        TFichaImportar::EligeArchivo = {};
    } catch (const std::exception& e) {
        // A refused login, load or import ends here too; the figures printed before it remain.
        std::fprintf(stderr, "bench_importar: %s\n", e.what());
        return 1;
    }
    return 0;
}
