// The server's pieces that need no database: the write-transaction lock, key
// hashing, the connection bookkeeping, settings and registration.

#include "server/ClaveUsuario.h"
#include "server/ConexionesServidor.h"
#include "server/GestorTransaccion.h"
#include "server/Registro.h"
#include "server/ServerSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <thread>

using namespace valmo::server;
using namespace std::chrono_literals;

namespace {

// Checks server pieces in-process, with no database behind them. The transaction tests give
// GestorTransaccion a factory of fake transactions that bump shared counters, so a test can see
// what was opened, committed or rolled back while sessions, plain numbers here, compete for the
// one transaction. The key tests work on strings and the connection tests on one
// ConexionesServidor object, while registration and settings go to files in a temporary directory.
// The waiting tests use real threads and sleeps, so their tick lengths and margins are chosen
// together.
struct Registro {
    // Atomic because some tests open and end transactions from several threads.
    std::atomic<int> commits{0}, rollbacks{0}, abiertas{0};
};

// Counts calls instead of doing any work. It keeps a reference to the test's Registro, so each
// test declares that before the manager and it is destroyed after it.
class TxFalsa : public TransaccionEscritura {
public:
    explicit TxFalsa(Registro& r) : r_(r) { ++r_.abiertas; }
    void commit() override { ++r_.commits; }
    void rollback() override { ++r_.rollbacks; }

private:
    Registro& r_;
};

// The longest wait is ticks times tick, so the defaults give 10 x 20 ms = 200 ms. The factory
// lambda keeps a reference to r and runs when a transaction is opened, not here.
GestorTransaccion gestor(Registro& r, int ticks = 10, std::chrono::milliseconds tick = 20ms) {
    return GestorTransaccion([&r] { return std::make_unique<TxFalsa>(r); }, ticks, tick);
}

} // namespace

TEST(GestorTransaccion, StartsAtOnceWhenFree) {
    Registro r;
    // With a one-second tick, waiting even a single tick would break the 200 ms limit below.
    auto g = gestor(r, 10, 1s);
    auto t0 = std::chrono::steady_clock::now();
    g.comienza(1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 200ms);
    EXPECT_TRUE(g.esPropietario(1));
    // The transaction is handed to its owner only; another session gets null.
    EXPECT_NE(g.de(1), nullptr);
    EXPECT_EQ(g.de(2), nullptr);
    g.aplica(1);
    EXPECT_EQ(r.commits, 1);
    EXPECT_FALSE(g.enCurso());
}

TEST(GestorTransaccion, SecondSessionWaitsItsTicksThenFailsInProgress) {
    Registro r;
    auto g = gestor(r, 10, 20ms);
    g.comienza(1);
    auto t0 = std::chrono::steady_clock::now();
    try {
        g.comienza(2);
        FAIL() << "a second transaction started";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("in progress"), std::string::npos);
    }
    auto espera = std::chrono::steady_clock::now() - t0;
    // Ten ticks of 20 ms make 200 ms; the bound leaves 10 ms of slack.
    EXPECT_GE(espera, 190ms);
    // The refused session never reached the factory, so only the first transaction was opened.
    EXPECT_EQ(r.abiertas, 1);
    EXPECT_TRUE(g.esPropietario(1)); // the first one is untouched
}

TEST(GestorTransaccion, WaiterProceedsWhenTheOwnerEnds) {
    Registro r;
    // The waiter may wait up to 1 s. The owner ends after 150 ms, midway through the second tick,
    // so the wait must end in success and not in a timeout.
    auto g = gestor(r, 10, 100ms);
    g.comienza(1);
    std::thread dueño([&] {
        std::this_thread::sleep_for(150ms);
        // Called from another thread than comienza(1): ownership goes by session number, not by
        // thread.
        g.deshace(1);
    });
    EXPECT_NO_THROW(g.comienza(2));
    dueño.join();
    EXPECT_TRUE(g.esPropietario(2));
    EXPECT_EQ(r.rollbacks, 1);
}

// Sessions waiting for the one transaction get it in the order they asked, so a steady
// stream of saves never makes one of them wait out its ticks.
TEST(GestorTransaccion, WaitersAreServedInTurn) {
    Registro r;
    // Ten ticks of 500 ms give each waiter 5 s, far more than the 180 ms or so spent queueing all
    // six.
    auto g = gestor(r, 10, 500ms);
    g.comienza(1);
    std::mutex m;
    std::vector<std::uint64_t> orden;
    std::vector<std::thread> esperan;
    for (std::uint64_t s = 2; s <= 7; ++s) {
        esperan.emplace_back([&, s] {
            g.comienza(s);
            {
                std::lock_guard lk(m);
                // Recorded while the session still holds the transaction; after aplica the next
                // session could get its number in first.
                orden.push_back(s);
            }
            g.aplica(s);
        });
        std::this_thread::sleep_for(30ms); // each has asked before the next
    }
    // Session 1 lets go only once all six are queued, so the order seen comes from the queue and
    // not from who arrived at a free lock.
    g.aplica(1);
    for (auto& t : esperan)
        t.join();
    EXPECT_EQ(orden, (std::vector<std::uint64_t>{2, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(g.enCurso());
}

TEST(GestorTransaccion, OnlyTheOwnerEndsIt) {
    Registro r;
    auto g = gestor(r);
    g.comienza(1);
    // Ending someone else's transaction is an error for aplica and deshace, but abandona ignores
    // it, so it can be called for a session that may own nothing.
    EXPECT_THROW(g.aplica(2), std::runtime_error);
    EXPECT_THROW(g.deshace(2), std::runtime_error);
    g.abandona(2); // not the owner: nothing happens
    EXPECT_EQ(r.commits + r.rollbacks, 0);
    EXPECT_TRUE(g.esPropietario(1));
    g.abandona(1); // the owner went away: rolled back, free again
    EXPECT_EQ(r.rollbacks, 1);
    EXPECT_FALSE(g.enCurso());
    EXPECT_THROW(g.aplica(1), std::runtime_error); // nothing left to commit
}

TEST(GestorTransaccion, FailedCommitRollsBackAndFrees) {
    // Its commit throws, as on a dropped connection, while rollback still counts, so the test can
    // see the cleanup that follows the failure.
    struct TxMala : TransaccionEscritura {
        Registro& r;
        explicit TxMala(Registro& r) : r(r) {}
        void commit() override { throw std::runtime_error("lost connection"); }
        void rollback() override { ++r.rollbacks; }
    };
    Registro r;
    GestorTransaccion g([&r] { return std::make_unique<TxMala>(r); }, 2, 10ms);
    g.comienza(1);
    // The caller must get the exception, and by then the rollback has been done and the
    // transaction is free for others.
    EXPECT_THROW(g.aplica(1), std::runtime_error);
    EXPECT_EQ(r.rollbacks, 1);
    EXPECT_FALSE(g.enCurso());
}

TEST(GestorTransaccion, OpeningFailsTwiceLeavesItFree) {
    int intentos = 0;
    // The return type is spelled out because a lambda that only throws would be deduced as
    // returning void.
    GestorTransaccion g(
        [&]() -> std::unique_ptr<TransaccionEscritura> {
            ++intentos;
            throw std::runtime_error("cannot start");
        },
        2, 10ms);
    EXPECT_THROW(g.comienza(1), std::runtime_error);
    EXPECT_EQ(intentos, 2); // tried once more, as after a lost connection
    EXPECT_FALSE(g.enCurso());
}

TEST(GestorTransaccion, OneOwnerAtATimeUnderContention) {
    Registro r;
    // A limit of 1000 x 10 ms = 10 s keeps any of the eight sessions from timing out while the
    // others take their turns.
    auto g = gestor(r, 1000, 10ms);
    std::atomic<int> dentro{0}, maximo{0};
    std::vector<std::thread> hilos;
    for (int s = 1; s <= 8; ++s)
        hilos.emplace_back([&, s] {
            for (int i = 0; i < 20; ++i) {
                g.comienza(std::uint64_t(s));
                int n = ++dentro;
                int m = maximo;
                // Raises maximo to n without a lock. A failed exchange reloads m with the current
                // value, so the loop also ends when another thread has stored something as large.
                while (n > m && !maximo.compare_exchange_weak(m, n)) {
                }
                // Must come before aplica: once that frees the transaction, another session may
                // enter and would be counted as a second one inside.
                --dentro;
                g.aplica(std::uint64_t(s));
            }
        });
    for (auto& h : hilos)
        h.join();
    EXPECT_EQ(maximo, 1);
    // Eight sessions of 20 rounds each, with none lost.
    EXPECT_EQ(r.commits, 160);
}

TEST(GestorTransaccion, AnIdleSaveIsRolledBackAndItsSessionTold) {
    Registro r;
    auto g = gestor(r);
    g.limitaInactividad(100ms);
    g.comienza(1);
    // Busy answering a request: never idle, however long it takes.
    g.enUso(1, true);
    // Three times the idle limit, yet the transaction must survive because the session is marked
    // as in use.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(g.esPropietario(1));
    g.enUso(1, false);
    // The rollback happens on its own some time after the limit, so this polls for up to 10 s
    // instead of trusting one exact sleep.
    for (int i = 0; i < 1000 && g.enCurso(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(g.enCurso());
    EXPECT_EQ(r.rollbacks, 1);
    // The expiry is remembered per session after the transaction itself is gone, so that the
    // session can be told later.
    EXPECT_TRUE(g.caducada(1));
    EXPECT_EQ(g.de(1), nullptr);
    // Another session saves; the first hears why its save is gone, once.
    g.comienza(2);
    g.aplica(2);
    try {
        // Session 1 owns nothing now, but gets the expiry message and not the ordinary refusal.
        // Being told clears the mark, which is why caducada is false afterwards.
        g.aplica(1);
        ADD_FAILURE() << "the expired save was committed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), GestorTransaccion::mensajeCaducada());
    }
    EXPECT_FALSE(g.caducada(1));
    // Only session 2's save was committed.
    EXPECT_EQ(r.commits, 1);
}

TEST(ClaveUsuario, HashVerifiesOnlyItsKeyAndIsSalted) {
    // The length is passed because the key holds a zero byte, where a plain C string would end
    // after two bytes.
    const std::string clave("\x01\xff\x00Z\x80", 5); // scrambled keys are any bytes
    std::string h1 = HashClave(clave), h2 = HashClave(clave);
    EXPECT_TRUE(EsHashClave(h1));
    // The same key hashed twice gives different text because of the salt, yet both hashes verify
    // it below.
    EXPECT_NE(h1, h2);
    EXPECT_EQ(h1.find(clave), std::string::npos);
    EXPECT_TRUE(VerificaClave(h1, clave));
    EXPECT_TRUE(VerificaClave(h2, clave));
    EXPECT_FALSE(VerificaClave(h1, clave.substr(0, 4)));
    EXPECT_FALSE(VerificaClave(h1, ""));
    EXPECT_LE(h1.size(), 200u); // fits USUARIO.CLAVE
    // HMAC pads short keys with zero bytes: the stored length tells them apart.
    for (const std::string& mas : {clave + std::string(1, '\0'), clave + std::string(7, '\0')})
        EXPECT_FALSE(VerificaClave(h1, mas));
    // Three bytes: a, b and NUL. A key that really ends in NUL must verify as itself, and the
    // two-byte "ab" must not pass for it.
    const std::string conCero("ab\0", 3);
    EXPECT_TRUE(VerificaClave(HashClave(conCero), conCero));
    EXPECT_FALSE(VerificaClave(HashClave(conCero), "ab"));
    // A hash of the older form (no length) refuses keys that end in a NUL.
    const std::string antiguo = h1.substr(0, h1.rfind('$'));
    // Cutting at the last '$' removed the length field. Such a stored value must go on verifying
    // its key, while EsHashClaveActual tells the two forms apart.
    EXPECT_TRUE(VerificaClave(antiguo, clave));
    EXPECT_FALSE(VerificaClave(antiguo, clave + std::string(1, '\0')));
    EXPECT_TRUE(EsHashClaveActual(h1));
    EXPECT_FALSE(EsHashClaveActual(antiguo));
}

TEST(ClaveUsuario, OldScrambledValuesCompareExactly) {
    // A stored value that is not in the hash form is compared as it stands, so letter case and
    // length both count.
    EXPECT_TRUE(VerificaClave("abc", "abc"));
    EXPECT_FALSE(VerificaClave("abc", "ABC"));
    EXPECT_FALSE(VerificaClave("abc", "abcd"));
}

TEST(ClaveUsuario, DamagedHashesNeverVerify) {
    std::string h = HashClave("k");
    // Each value is broken in its own way: the prefix alone, letters in every field, a zero first
    // field, the last four characters cut, and a stray separator at the end. All must give false
    // rather than throw.
    for (std::string malo :
         {std::string("pbkdf2-sha256$"), std::string("pbkdf2-sha256$x$y$z"),
          std::string("pbkdf2-sha256$0$AAAA$AAAA"), h.substr(0, h.size() - 4), h + "$"})
        EXPECT_FALSE(VerificaClave(malo, "k")) << malo;
}

TEST(ConexionesServidor, CountsNeverGoBelowZeroAndLinesCarryTheDate) {
    ConexionesServidor c;
    // A client that never presented itself leaves the count at zero, but its departure is still
    // listed, as the last check shows.
    c.DespideCliente("nadie");
    EXPECT_EQ(c.NumConexiones(), 0);
    c.PresentaCliente("DEMO            desde PC1");
    EXPECT_EQ(c.NumConexiones(), 1);
    ASSERT_EQ(c.ListaConexiones().size(), 1u);
    const std::string linea = c.ListaConexiones()[0];
    // rfind from position 0 tests that the line starts with this text.
    EXPECT_EQ(linea.rfind("DEMO            desde PC1   ", 0), 0u) << linea;
    // Only the length is compared, since the time varies: three spaces and 19 characters of date
    // and time follow the client's text.
    EXPECT_EQ(linea.size(), std::string("DEMO            desde PC1   dd/mm/yyyy hh:mm:ss").size());
    EXPECT_EQ(c.ListaDesconexiones().size(), 1u);
}

TEST(ConexionesServidor, MachinesCountedByExactText) {
    ConexionesServidor c;
    for (const char* m : {"PC1", "PC1", "pc1", "PC2", "PC1"})
        c.PideConexion(m);
    // Machines stay in the order first seen, and the counts below match them by index: PC1 asked
    // three times, pc1 and PC2 once each.
    EXPECT_EQ(c.ListaMaquinas(), (std::vector<std::string>{"PC1", "pc1", "PC2"}));
    EXPECT_EQ(c.ConexionesPorMaquina(), (std::vector<int>{3, 1, 1}));
}

TEST(ConexionesServidor, ConcurrentClientsLeaveWholeCounts) {
    ConexionesServidor c;
    std::vector<std::thread> hilos;
    for (int t = 0; t < 16; ++t)
        hilos.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                c.PresentaCliente("c" + std::to_string(t));
                c.PideConexion("M" + std::to_string(i % 4));
                // Odd rounds only, so each thread makes 500 arrivals and 250 departures. A
                // departure follows its own thread's arrival, so the count never meets the floor
                // at zero and must end at exactly 16 x 250.
                if (i % 2) c.DespideCliente("c" + std::to_string(t));
            }
        });
    for (auto& h : hilos)
        h.join();
    EXPECT_EQ(c.NumConexiones(), 16 * 250);
    EXPECT_EQ(c.ListaConexiones().size(), 16u * 500u);
    EXPECT_EQ(c.ListaDesconexiones().size(), 16u * 250u);
    EXPECT_EQ(c.ListaMaquinas().size(), 4u);
    int total = 0;
    for (int n : c.ConexionesPorMaquina())
        total += n;
    EXPECT_EQ(total, 16 * 500);
}

TEST(ConexionesServidor, ListsFromAnyClientStayBounded) {
    ConexionesServidor c;
    const std::string largo(100000, 'x');
    for (int i = 0; i < 12000; ++i) {
        // The number goes in front so that the names still differ after being cut to 256
        // characters.
        c.PideConexion(std::to_string(i) + largo);
        c.DespideCliente(largo);
    }
    // Of 12000 names the first 10000 are kept; later ones are not added.
    EXPECT_EQ(c.ListaMaquinas().size(), 10000u);
    EXPECT_LE(c.ListaDesconexiones().size(), 10000u);
    for (const auto& m : c.ListaMaquinas())
        ASSERT_LE(m.size(), 256u);
    // 256 characters of client text plus the 22 of spaces, date and time.
    EXPECT_LE(c.ListaDesconexiones().back().size(), 256u + 22u);
    // A machine already listed is still counted.
    c.PideConexion("0" + largo);
    // "0" and the long text are cut to the same name as the first machine, so the full list counts
    // it again at index 0.
    EXPECT_EQ(c.ConexionesPorMaquina()[0], 2);
}

TEST(Registro, SwitchesInAnyLetterCase) {
    struct Caso {
        const char* arg;
        bool reg, unreg;
    } casos[] = {{"/regserver", true, false},   {"/REGSERVER", true, false},
                 {"-RegServer", true, false},   {"/unregserver", false, true},
                 {"/UnRegServer", false, true}, {"regserver", false, false},
                 {"/regserverx", false, false}, {"/", false, false}};
    for (const Caso& c : casos) {
        // Each argument is tried against both switches, so "/unregserver" must not pass as
        // "regserver" just because it contains it. The leading '/' or '-' is required and the
        // whole word must match.
        EXPECT_EQ(EsSwitch(c.arg, "regserver"), c.reg) << c.arg;
        EXPECT_EQ(EsSwitch(c.arg, "unregserver"), c.unreg) << c.arg;
    }
}

TEST(Registro, RegisterRecordsLocalServerAndUnregisterRemovesIt) {
    QTemporaryDir dir;
    QString fichero = dir.filePath("Registro.conf");
    // Points the registration at the temporary file. The variable holds for the whole process, so
    // it is unset at the end.
    qputenv("VALMO_REGISTRO", fichero.toLocal8Bit());
    RegistraClases("/opt/valmo/bin/Servidor", "/run/valmo.sock");
    auto r = LeeRegistroLocal();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->programa, "/opt/valmo/bin/Servidor");
    EXPECT_EQ(r->socketLocal, "/run/valmo.sock");
    {
        // Scoped so that this reader is gone before the next call changes the file.
        QSettings s(fichero, QSettings::IniFormat);
        EXPECT_EQ(s.value(QString("ProgID/") + kProgIdServidorVALMO).toString(),
                  kClsidServidorVALMO);
        EXPECT_EQ(s.value("Clases/{43891D91-0213-413A-B6AA-F1982B023039}/Socket").toInt(), 1);
        EXPECT_EQ(s.value(QString("Clases/") + kClsidServidorVALMO + "/Web").toInt(), 1);
    }
    QuitaRegistroLocal();
    // Only the local server record goes; the class entries are removed later by DesregistraClases,
    // which must leave no key at all.
    EXPECT_FALSE(LeeRegistroLocal());
    {
        QSettings s(fichero, QSettings::IniFormat);
        EXPECT_TRUE(s.contains(QString("ProgID/") + kProgIdServidorVALMO)); // class entries stay
    }
    RegistraClases("/x/Servidor", "s");
    DesregistraClases();
    QSettings s(fichero, QSettings::IniFormat);
    EXPECT_TRUE(s.allKeys().isEmpty()) << s.allKeys().join(",").toStdString();
    qunsetenv("VALMO_REGISTRO");
}

TEST(ServerSettings, NewFileGetsDefaultsAndOnlyItsOwnerReadsIt) {
    QTemporaryDir dir;
    // The "sub" folder does not exist yet, so loading has to create it along with the file.
    QString fichero = dir.filePath("sub/Servidor.conf");
    ServerSettings s = ServerSettings::carga(fichero);
    EXPECT_EQ(s.claveBD, "dovecrank");
    EXPECT_EQ(s.claveAdministracion, "MURAL7319");
    EXPECT_EQ(s.usuarioBD, "SYSDBA");
    EXPECT_FALSE(s.usaTLS());
    EXPECT_TRUE(s.rutaBaseDatos().endsWith("/VALMO.FDB"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fichero).constData(), &st), 0);
    // st_mode also holds the file type; the mask leaves the permission bits, which must be read
    // and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    QSettings q(fichero, QSettings::IniFormat);
    // The defaults are written to the file and not just returned in memory.
    EXPECT_EQ(q.value("Servidor/Puerto").toInt(), s.puerto);
}

TEST(ServerSettings, ExistingValuesWinAndLooseModeIsTightened) {
    QTemporaryDir dir;
    QString fichero = dir.filePath("Servidor.conf");
    {
        QFile f(fichero);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Servidor]\nPuerto=4321\nClaveBD=otra\nBaseDatos=host/3050:/d/v.fdb\n"
                "CertificadoTLS=/c.pem\nClavePrivadaTLS=/k.pem\n");
    }
    ::chmod(QFile::encodeName(fichero).constData(), 0644);
    ServerSettings s = ServerSettings::carga(fichero);
    EXPECT_EQ(s.puerto, 4321);
    EXPECT_EQ(s.claveBD, "otra");
    // A value that already names a host comes back unchanged, with no folder put in front.
    EXPECT_EQ(s.rutaBaseDatos(), "host/3050:/d/v.fdb");
    EXPECT_TRUE(s.usaTLS());
    struct stat st {};
    ::stat(QFile::encodeName(fichero).constData(), &st);
    // The file was set to 0644 above; loading it takes away the access of group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    // Nothing was added to a file that already existed.
    QSettings q(fichero, QSettings::IniFormat);
    EXPECT_FALSE(q.contains("Servidor/ClaveAdministracion"));
}
