/*
 * Runs ser2net as a child process for a test. The constructor makes a temporary folder. start()
 * then takes fresh loopback ports, writes one YAML connection per link into ser2net.yaml, forks
 * and execs ser2net with standard error going to ser2net.log, and polls until every port is held.
 * A start that fails with "Address already in use" is tried again on new ports, up to three times.
 * stop() sends SIGTERM, waits, then kills the child's process group; the destructor calls it and
 * removes the files and the folder.
 */
#include "ser2net_process.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tandor::test {

namespace {

// One deadline is shared by all ports of a start, not given to each port.
constexpr int kStartTimeoutMs = 5000;
constexpr int kStopTimeoutMs = 3000;
constexpr int kStartAttempts = 3;

sockaddr_in loopback(int port) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Someone listens on the port: it cannot be bound (checked without
// connecting, which would make ser2net open the device).
bool listening(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    const bool taken = bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0;
    close(fd);
    return taken;
}

}  // namespace

// Each socket binds port 0 so the kernel picks the port, and getsockname reads the pick back.
std::vector<int> free_ports(size_t count) {
    // All bound at once: a port let go is soon handed out again.
    std::vector<int> fds, ports;
    std::string problem;
    // The loop ends at the first failure, but every socket opened so far is still closed before
    // the throw.
    for (size_t i = 0; i < count && problem.empty(); ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t size = sizeof address;
        if (fd >= 0) fds.push_back(fd);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
            problem = std::string("free port: ") + std::strerror(errno);
        }
        // A port pushed after a failure is never returned, because the function throws.
        ports.push_back(ntohs(address.sin_port));
    }
    for (int fd : fds) close(fd);
    if (!problem.empty()) throw std::runtime_error(problem);
    return ports;
}

int free_port() { return free_ports(1).front(); }

Ser2netProcess::Ser2netProcess(std::vector<Ser2netLink> links, std::vector<std::string> extra_options)
    : links_(std::move(links)) {
    // mkdtemp rewrites the XXXXXX in place, so the name must be a writable array.
    char folder[] = "/tmp/tandor-ser2net-XXXXXX";
    if (mkdtemp(folder) == nullptr) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    folder_ = folder;
    // A free port may be taken between the look and ser2net's bind, by any
    // connection's own end on this machine: then ser2net starts again on
    // other ports.
    std::string problem;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        problem = start(extra_options);
        if (problem.empty()) return;
        // Any other problem ends the retries at once. The matched text reaches the problem through
        // ser2net's log.
        if (problem.find("Address already in use") == std::string::npos) break;
    }
    // The destructor does not run for a throwing constructor, so the folder is cleaned here; start
    // already removed the log.
    std::remove((folder_ + "/ser2net.yaml").c_str());
    rmdir(folder_.c_str());
    throw std::runtime_error(problem);
}

std::string Ser2netProcess::start(const std::vector<std::string> &extra_options) {
    const std::string config = folder_ + "/ser2net.yaml";
    // Ports are taken anew on every attempt, so a retry never reuses a port that was just lost.
    ports_ = free_ports(links_.size());
    {
        std::ofstream out(config);
        for (size_t i = 0; i < links_.size(); ++i) {
            const Ser2netLink &link = links_[i];
            std::string tls;
            if (!link.tls_cert.empty()) {
                tls = "ssl(key=" + link.tls_key + ",cert=" + link.tls_cert +
                      (link.client_auth_dir.empty() ? ")," : ",clientauth),");
            }
            out << "connection: &link" << i << "\n"
                << "  accepter: " << (link.telnet ? "telnet(rfc2217)," : "") << tls << "tcp,127.0.0.1," << ports_[i]
                << "\n"
                << "  connector: serialdev," << link.device << ",9600n81,local\n"
                << "  options:\n"
                << "    kickolduser: true\n";
            if (!link.client_auth_dir.empty()) out << "    authdir: " << link.client_auth_dir << "\n";
            // The same extra lines go into every connection's options block.
            for (const std::string &option : extra_options) out << "    " << option << "\n";
        }
    }
    const std::string log = folder_ + "/ser2net.log";
    // Taken before the fork so the child can tell whether its parent died before prctl took hold.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Own process group, so that stop's kill(-pid_) reaches ser2net and anything it starts.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that died between fork and prctl never sends the death signal, so the child
        // leaves at once.
        if (getppid() != parent) _exit(127);
        // O_CLOEXEC closes these originals at exec; dup2 gives the copies on 0, 1 and 2 no such
        // flag, so only they reach ser2net.
        const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int none = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(none, STDIN_FILENO);
        dup2(none, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execl("/usr/sbin/ser2net", "ser2net", "-n", "-d", "-c", config.c_str(), static_cast<char *>(nullptr));
        // Reached only when exec fails; _exit skips the parent's exit handlers and destructors.
        _exit(127);
    }
    if (pid_ < 0) return std::string("fork: ") + std::strerror(errno);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    for (size_t i = 0; i < ports_.size(); ++i) {
        // listening() reports a port as held once a bind on it fails.
        while (!listening(ports_[i])) {
            // A nonzero waitpid means the child has ended or cannot be waited for; either way it
            // will not listen.
            if (std::chrono::steady_clock::now() >= deadline || waitpid(pid_, nullptr, WNOHANG) != 0) {
                stop();
                // The log is read after stop, so ser2net has finished writing it.
                std::ifstream in(log);
                const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                std::remove(log.c_str());
                return "ser2net did not listen on port " + std::to_string(ports_[i]) + ": " + text;
            }
            // Polled every 5 ms within the shared deadline.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return {};
}

Ser2netProcess::~Ser2netProcess() {
    stop();
    std::remove((folder_ + "/ser2net.yaml").c_str());
    std::remove((folder_ + "/ser2net.log").c_str());
    rmdir(folder_.c_str());
}

std::string Ser2netProcess::url(size_t link) const {
    const bool tls = !links_.at(link).tls_cert.empty();
    // Telnet and TLS give rfc2217+tls, Telnet alone rfc2217, TLS alone tls, neither socket. at()
    // throws std::out_of_range on a bad index.
    const char *scheme = links_.at(link).telnet ? (tls ? "rfc2217+tls" : "rfc2217") : (tls ? "tls" : "socket");
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port(link));
}

void Ser2netProcess::stop() {
    // This covers never started, already stopped (-1) and a failed fork, which makes a second call
    // do nothing.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    pid_t done = 0;
    // About 600 polls of 5 ms within the 3000 ms bound.
    for (int waited = 0; waited < kStopTimeoutMs && done == 0; waited += 5) {
        done = waitpid(pid_, nullptr, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (done == 0) {
        // A negative pid signals the whole group created by setpgid in the child; the blocking
        // waitpid then reaps it.
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

}  // namespace tandor::test
