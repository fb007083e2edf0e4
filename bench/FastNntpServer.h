/*
 * Serves a fixed, generated overview over loopback TCP, so client-side benchmarks measure the
 * reader rather than the server. Overview builds every XOVER line once into one string with an
 * offset table. FastServer binds a listening socket through ecouteLocale, then a thread runs
 * serve(), which accepts one connection at a time, reads commands line by line and answers each
 * with a single send or sendmsg. The Overview passed to FastServer is held by reference and must
 * outlive it; destruction stops the accept loop and joins the thread.
 */
#pragma once
// A fast local NNTP server for benchmarks: a seeded overview pre-joined in one buffer, served by a
// blocking thread (banner, MODE READER, GROUP of any name, XOVER a-b, QUIT) with one write per
// reply, so the client's side is what a benchmark measures.
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace benchnntp {

// The overview: every line pre-joined in one buffer, with the offset of each line's start.
struct Overview {
    // Number of articles, numbered 1 to lines with no gaps.
    int lines = 0;
    std::string bytes;
    std::vector<size_t> offsets;  // offsets[n - 1] = start of article n; offsets[lines] = end

    // Every field is drawn from a generator seeded with a constant, so repeated runs of one build
    // serve the same bytes. Each line is number, subject, From, date, Message-ID, References,
    // bytes, lines and Xref, tab-separated and ended by CRLF.
    explicit Overview(int count) : lines(count)
    {
        std::mt19937 rng(20240501);
        const char *words[] = {"Re:", "question", "sur", "le", "noyau", "Linux", "et", "les", "pilotes",
                               "réseau", "=?UTF-8?Q?caf=C3=A9?=", "annonce", "vends", "cherche", "aide"};
        const char *names[] = {"Jean Dupont <jean@example.fr>", "\"Marie\" <marie.l@example.org>",
                               "bob@example.com (Bob)", "=?ISO-8859-1?Q?Andr=E9?= <andre@example.net>"};
        const char *days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        const char *zones[] = {"+0100", "+0200", "GMT", "-0500", "-0700 (PDT)", "+0000"};
        // About 200 bytes per line are reserved up front, so appending does not reallocate again
        // and again.
        bytes.reserve(size_t(lines) * 200);
        offsets.reserve(size_t(lines) + 1);
        char buf[1024];
        for (int n = 1; n <= lines; ++n) {
            // Pushed before the line is written, so it records that line's start; with the final
            // push after the loop, offsets holds lines + 1 entries.
            offsets.push_back(bytes.size());
            std::string subject;
            // Three to eight words per subject; the encoded word among them gives the client real
            // decoding work.
            const int nw = 3 + int(rng() % 6);
            for (int w = 0; w < nw; ++w) {
                if (w)
                    subject += ' ';
                subject += words[rng() % 15];
            }
            std::string refs;
            // Zero to three References per line.
            const int nr = int(rng() % 4);
            for (int r = 0; r < nr; ++r)
                refs += (r ? " <" : "<") + std::to_string(rng() % 1000000) + ".ref@news.example>";
            const int len = std::snprintf(
                buf, sizeof buf, "%d\t%s\t%s\t%s, %02u %s %u %02u:%02u:%02u %s\t<%u.%d@news.example>\t%s\t%u\t%u\tXref: news.example bench.group:%d\r\n",
                n, subject.c_str(), names[rng() % 4], days[rng() % 7], 1 + unsigned(rng() % 28), months[rng() % 12],
                1998 + unsigned(rng() % 27), unsigned(rng() % 24), unsigned(rng() % 60), unsigned(rng() % 60),
                zones[rng() % 6], unsigned(rng()), n, refs.c_str(), 500 + unsigned(rng() % 20000),
                5 + unsigned(rng() % 400), n);
            bytes.append(buf, size_t(len));
        }
        // End sentinel: it lets XOVER take article b's end as offsets[b], including for the last
        // article.
        offsets.push_back(bytes.size());
    }
};

// A listening socket on 127.0.0.1 and a port the system picks.
inline int ecouteLocale(quint16 &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Zeroed, so the port is 0 and bind lets the system choose a free one, which getsockname then
    // reads back into port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(fd, 4);
    socklen_t l = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l);
    port = ntohs(a.sin_port);
    return fd;
}

// A blocking server on its own thread: banner, MODE READER, GROUP, XOVER a-b, QUIT.
class FastServer {
public:
    // Binds before starting the thread, so port() is valid as soon as the constructor returns.
    explicit FastServer(const Overview &o) : m_overview(o)
    {
        m_listen = ecouteLocale(m_port);
        // m_stop and m_listen are already set when the thread starts, because member initializers
        // and the line above run first.
        m_thread = std::thread([this] { serve(); });
    }
    ~FastServer()
    {
        // Shutting down and closing the listening socket makes the blocking accept in serve()
        // fail, which returns from the thread; only then can join finish.
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    quint16 port() const { return m_port; }

private:
    // Sends a scatter list until every byte is out, advancing through the caller's iovec array in
    // place. With parts of 22, 5000 and 3 bytes and a first sendmsg of 3000, the first part is
    // dropped and the second becomes its last 2022 bytes. Returns false on an error or a zero-byte
    // write.
    static bool sendAllParts(int fd, iovec *parts, int count)
    {
        while (count > 0) {
            msghdr msg{};
            msg.msg_iov = parts;
            msg.msg_iovlen = size_t(count);
            // MSG_NOSIGNAL makes a peer that has gone away return an error here rather than raise
            // SIGPIPE.
            ssize_t w = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            while (count > 0 && size_t(w) >= parts->iov_len) {
                w -= ssize_t(parts->iov_len);
                ++parts;
                --count;
            }
            if (count > 0) {
                parts->iov_base = static_cast<char *>(parts->iov_base) + w;
                parts->iov_len -= size_t(w);
            }
        }
        return true;
    }
    // The same loop for one buffer: partial sends advance p until n reaches zero.
    static bool sendAll(int fd, const char *p, size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            p += w;
            n -= size_t(w);
        }
        return true;
    }
    void serve()
    {
        pthread_setname_np(pthread_self(), "fastserver");
        const Overview &o = m_overview;
        const long kLines = o.lines;
        while (!m_stop) {
            // One client at a time: the next accept waits until the current connection sends QUIT
            // or closes.
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            sendAll(fd, "200 bench server\r\n", 18);
            // Bytes received but not yet split into commands; one command can arrive across
            // several recv calls.
            std::string in;
            char buf[4096];
            bool open = true;
            while (open) {
                const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
                if (r <= 0)
                    break;
                in.append(buf, size_t(r));
                size_t lf;
                // Handles every complete line in the buffer and leaves a trailing partial line for
                // the next recv; stops early after QUIT.
                while (open && (lf = in.find('\n')) != std::string::npos) {
                    std::string cmd = in.substr(0, lf);
                    in.erase(0, lf + 1);
                    if (!cmd.empty() && cmd.back() == '\r')
                        cmd.pop_back();
                    if (cmd.rfind("XOVER ", 0) == 0) {
                        long a = 0, b = 0;
                        std::sscanf(cmd.c_str() + 6, "%ld-%ld", &a, &b);
                        // Clamps the range to 1..lines: with 100,000 lines, XOVER 99990-200000
                        // sends articles 99990 to 100000. A range sscanf cannot read, or one with
                        // a greater than b, leaves an empty block between status and terminator.
                        a = std::max(a, 1L);
                        b = std::min(b, kLines);
                        // Status, the pre-joined block and the terminator in one write, as a
                        // server with buffered output sends them.
                        const size_t from = a <= b ? o.offsets[size_t(a - 1)] : 0;
                        const size_t to = a <= b ? o.offsets[size_t(b)] : 0;
                        iovec parts[3] = {{const_cast<char *>("224 overview follows\r\n"), 22},
                                          {const_cast<char *>(o.bytes.data() + from), to - from},
                                          {const_cast<char *>(".\r\n"), 3}};
                        sendAllParts(fd, parts, 3);
                    } else if (cmd.rfind("GROUP ", 0) == 0) {
                        // Accepts any group name and echoes it back with the count, first 1 and
                        // last lines, e.g. 211 100000 1 100000 name.
                        const std::string r2 = "211 " + std::to_string(kLines) + " 1 " + std::to_string(kLines) + " " + cmd.substr(6) + "\r\n";
                        sendAll(fd, r2.data(), r2.size());
                    } else if (cmd == "MODE READER") {
                        sendAll(fd, "200 reader\r\n", 12);
                    } else if (cmd == "QUIT") {
                        sendAll(fd, "205 bye\r\n", 9);
                        open = false;
                    } else {
                        sendAll(fd, "500 what?\r\n", 11);
                    }
                    // Sampled on the server thread after each reply, so m_cpuNs holds that
                    // thread's CPU time up to its last answer.
                    m_cpuNs = threadCpuNs();
                }
            }
            ::close(fd);
        }
    }

public:
    // CPU time of the server thread so far.
    static qint64 threadCpuNs() { return cpuNs(CLOCK_THREAD_CPUTIME_ID); }
    static qint64 processCpuNs() { return cpuNs(CLOCK_PROCESS_CPUTIME_ID); }
    // The wrappers above read the clock of whichever thread or process calls them; a benchmark
    // that wants the server thread's own time reads m_cpuNs instead. The result is seconds times
    // 1e9 plus the nanosecond remainder.
    static qint64 cpuNs(clockid_t horloge)
    {
        timespec ts;
        clock_gettime(horloge, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    // Atomic because the server thread writes it while a benchmark thread may read it.
    std::atomic<qint64> m_cpuNs{0};  // after the last reply sent
    pthread_t thread() { return m_thread.native_handle(); }

private:

    // Held by reference, not copied: the Overview must live as long as the server.
    const Overview &m_overview;
    int m_listen = -1;
    quint16 m_port = 0;
    // Set only by the destructor and checked by serve() between connections.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};


} // namespace benchnntp
