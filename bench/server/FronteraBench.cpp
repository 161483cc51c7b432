// What hostile traffic before login leaves in the server: its resident memory
// idle, at the peak and after the hostile connections have closed.
//
//   bench_frontera [--mib N] [--clients K] [--program SERVIDOR]
// N MiB of pre-login calls (PideConexion, DespideCliente, oversized frames and
// calls of many arguments) over K connections at a time; 200 by default.

#include "tests/server/ServerFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace valmo;
using namespace valmo::test;

namespace {

// VmRSS or VmHWM of a process, in KiB.
long memoria(pid_t pid, const char* campo) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string linea;
    while (std::getline(f, linea))
        if (linea.rfind(campo, 0) == 0) return std::atol(linea.c_str() + std::strlen(campo));
    return -1;
}

int conecta(int puerto) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One hostile connection: about `bytes` of calls, then gone. Returns what it sent.
std::size_t ataca(int puerto, std::size_t bytes, int semilla) {
    int fd = conecta(puerto);
    if (fd < 0) return 0;
    std::size_t enviados = 0;
    try {
        proto::exchange(fd, proto::ConnectRequest{proto::kVersion, "hostil"}, 1);
        std::uint32_t id = 2;
        int i = 0;
        while (enviados < bytes) {
            // Distinct texts just under the pre-login frame limit.
            std::string texto(60 * 1024, char('a' + (semilla + i) % 26));
            texto += std::to_string(semilla) + "-" + std::to_string(i++);
            const char* miembro = i % 2 ? "PideConexion" : "DespideCliente";
            Bytes trama = proto::encodeFrame(proto::CallRequest{0, miembro, {Value(texto)}}, id);
            proto::writeAll(fd, trama.data(), trama.size());
            auto r = proto::readFrame(fd);
            if (!r) break;
            enviados += trama.size();
            ++id;
        }
        // The last words: a call of as many null arguments as a frame holds, and
        // a header announcing 8 MiB. Both end the connection.
        Bytes nulos = proto::encodeFrame(
            proto::CallRequest{0, "PideConexion", std::vector<Value>(60 * 1024)}, id++);
        proto::writeAll(fd, nulos.data(), nulos.size());
        enviados += nulos.size();
    } catch (const std::exception&) {
    }
    ::close(fd);
    return enviados;
}

} // namespace

int main(int argc, char** argv) {
    long mib = 200;
    int clientes = 8;
    TestServer::Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mib")) mib = std::atol(argv[i + 1]);
        if (!std::strcmp(argv[i], "--clients")) clientes = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--program")) o.program = argv[i + 1];
    }
    try {
        TestServer srv(o);
        {
            // Warm: one ordinary session, as a server that has served before.
            auto c = srv.connect();
            if (!c->login()) throw std::runtime_error("login refused");
            c->getRecords("prPais");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const long reposo = memoria(srv.pid(), "VmRSS:");

        const std::size_t total = std::size_t(mib) << 20;
        const std::size_t porConexion = 4u << 20;
        std::atomic<std::size_t> enviados{0};
        std::atomic<int> siguiente{0};
        std::vector<std::thread> hilos;
        for (int h = 0; h < clientes; ++h)
            hilos.emplace_back([&] {
                while (enviados.load() < total) {
                    int n = siguiente++;
                    std::size_t e = ataca(srv.port(), porConexion, n);
                    if (e == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    enviados += e;
                }
            });
        for (auto& h : hilos)
            h.join();
        // Closed connections end on the server's side shortly after.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const long despues = memoria(srv.pid(), "VmRSS:");
        const long pico = memoria(srv.pid(), "VmHWM:");
        {
            auto c = srv.connect();
            if (!c->login()) throw std::runtime_error("server no longer answers");
        }
        std::printf("hostile pre-login traffic: %.1f MiB over %d connections at a time\n",
                    double(enviados.load()) / (1 << 20), clientes);
        std::printf("server resident memory: idle %.1f MiB, peak %.1f MiB, after %.1f MiB "
                    "(%+.1f MiB)\n",
                    reposo / 1024.0, pico / 1024.0, despues / 1024.0, (despues - reposo) / 1024.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_frontera: %s\n", e.what());
        return 1;
    }
    return 0;
}
