/*
 * Moves datagrams from a socket into a bounded queue on a thread of its own. run() takes them in
 * batches, stamps them and queues them under m_lock, and take() drains the queue from another
 * thread under the same lock. Both callbacks run on the reader thread after the lock is released,
 * so they may call back into the queue. An eventfd wakes the thread when the destructor wants it
 * to end.
 */
#include "datagramreader.h"

#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Datagrams taken per system call, and the largest one a UDP socket delivers.
constexpr int kBatch = 32;
constexpr int kMaxDatagram = 65536;

} // namespace

CDatagramReader::CDatagramReader(int socket, std::function<void()> arrived, std::function<void()> overflowed,
                                 qsizetype capacityBytes)
    : m_socket(socket), m_capacity(capacityBytes), m_arrived(std::move(arrived)), m_overflowed(std::move(overflowed))
{
    // Polled beside the socket, so that the destructor can end a wait that has no time limit.
    m_stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Each datagram then carries the socket's count of drops so far.
    const int on = 1;
    if (m_socket >= 0)
        ::setsockopt(m_socket, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    // Started last, when the other members are ready for run(). Without both descriptors there is
    // no thread.
    if (m_socket >= 0 && m_stopFd >= 0)
        m_thread = std::thread([this] { run(); });
}

CDatagramReader::~CDatagramReader()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stopFd, &one, sizeof one);
        // Joined before the eventfd is closed, since run() polls it until it returns.
        m_thread.join();
    }
    if (m_stopFd >= 0)
        ::close(m_stopFd);
}

qint64 CDatagramReader::steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

qsizetype CDatagramReader::take(QList<Datagram> &out, qsizetype max)
{
    std::lock_guard<std::mutex> lock(m_lock);
    qsizetype n = 0;
    while (n < max && !m_queue.empty()) {
        Datagram &d = m_queue.front();
        // Gives back what run() charged, and does so before the move takes the bytes out of the
        // entry.
        m_bytes -= d.data.size() + kEntryOverhead;
        out.append(std::move(d));
        m_queue.pop_front();
        ++n;
    }
    return n;
}

qsizetype CDatagramReader::queuedBytes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bytes;
}

bool CDatagramReader::isEmpty() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_queue.empty();
}

void CDatagramReader::run()
{
    // Its own name in the system's thread lists (it would inherit the polling thread's).
    pthread_setname_np(pthread_self(), "UdpReader");
    // 32 slots of 65536 bytes make 2 MiB, too much to put on a thread's stack without thought.
    std::unique_ptr<char[]> buffers(new char[size_t(kBatch) * kMaxDatagram]);
    mmsghdr messages[kBatch];
    iovec vectors[kBatch];
    sockaddr_in senders[kBatch];
    constexpr size_t kControlSize = CMSG_SPACE(sizeof(std::uint32_t));
    alignas(cmsghdr) char controls[kBatch][kControlSize];
    pollfd watched[2] = {{m_socket, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    std::vector<Datagram> taken;
    taken.reserve(kBatch);

    for (;;) {
        // recvmmsg() overwrites the name and control lengths, so the headers are built anew before
        // each call.
        for (int i = 0; i < kBatch; ++i) {
            vectors[i] = {buffers.get() + size_t(i) * kMaxDatagram, size_t(kMaxDatagram)};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            messages[i].msg_hdr.msg_control = controls[i];
            messages[i].msg_hdr.msg_controllen = kControlSize;
        }
        const int n = ::recvmmsg(m_socket, messages, kBatch, MSG_DONTWAIT, nullptr);
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNREFUSED)
                return;  // the socket is gone
            if (n < 0 && errno == ECONNREFUSED)
                continue;  // an earlier send found no listener: nothing to read from that
            watched[0].revents = watched[1].revents = 0;
            if (::poll(watched, 2, -1) < 0 && errno != EINTR)
                return;
            if (watched[1].revents != 0)
                return;
            continue;
        }

        const qint64 now = steadyMilliseconds();
        taken.clear();
        for (int i = 0; i < n; ++i) {
            Datagram d;
            // A copy, because the next round reuses the buffer.
            d.data = QByteArray(buffers.get() + size_t(i) * kMaxDatagram, qsizetype(messages[i].msg_len));
            if (messages[i].msg_hdr.msg_namelen >= sizeof(sockaddr_in) && senders[i].sin_family == AF_INET) {
                d.sender = ntohl(senders[i].sin_addr.s_addr);
                d.port = ntohs(senders[i].sin_port);
            }
            d.arrivalMs = now;
            taken.push_back(std::move(d));
            for (cmsghdr *c = CMSG_FIRSTHDR(&messages[i].msg_hdr); c; c = CMSG_NXTHDR(&messages[i].msg_hdr, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                    std::uint32_t drops = 0;
                    std::memcpy(&drops, CMSG_DATA(c), sizeof drops);
                    // The kernel reports a running total, so it replaces the old value instead of
                    // being added.
                    m_socketDrops.store(drops);
                }
            }
        }
        m_received.fetch_add(quint64(n));

        bool wasEmpty = false;
        bool spellBegins = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            wasEmpty = m_queue.empty();
            for (Datagram &d : taken) {
                const qsizetype cost = d.data.size() + kEntryOverhead;
                // With the default bound of 4194304 bytes a datagram of 1400 bytes costs 1464, so
                // 2864 of them fit.
                if (m_bytes + cost > m_capacity) {
                    m_overflows.fetch_add(1);
                    spellBegins |= !m_full;
                    m_full = true;
                    continue;
                }
                // A spell ends once the queue has room for a good part of it again, so that a
                // reader that stays just behind is not told of a new spell at every datagram.
                if (m_bytes < m_capacity / 2)
                    m_full = false;
                m_bytes += cost;
                m_queue.push_back(std::move(d));
            }
        }
        if (spellBegins && m_overflowed)
            m_overflowed();
        // Signals the change from empty to filled only: a consumer that leaves datagrams behind
        // must come back for them by itself, as CDevPoller::readFromUDP() does.
        if (wasEmpty && m_arrived)
            m_arrived();
    }
}
