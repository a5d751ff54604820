#include "unitrequest.h"

#include <algorithm>

namespace {

int byteAt(const QByteArray &a, qsizetype at)
{
    return at < a.size() ? quint8(a[at]) : 0;
}

} // namespace

UnitRequest UnitRequest::read(const QByteArray &datagram)
{
    UnitRequest r;
    const bool headerOk = datagram.size() >= 22 && byteAt(datagram, 0) == 8 && datagram.mid(13, 3) == "REQ";
    const int words = byteAt(datagram, 2) | (byteAt(datagram, 3) << 8);
    const int command = byteAt(datagram, 19);
    // Command 4 is sent with one zero byte beyond what its length word describes, and its sum
    // covers no more than the datagram's first 32 bytes.
    const bool lengthOk = words * 2 + 4 == datagram.size() || (command == 4 && words * 2 + 5 == datagram.size());
    if (!headerOk || !lengthOk)
        return r;
    quint16 sum = 0;
    const qsizetype summed = command == 4 ? std::min<qsizetype>(datagram.size(), 32) : datagram.size();
    for (qsizetype i = 19; i < summed; ++i)
        sum = quint16(sum + quint8(datagram[i]));
    if (sum != (byteAt(datagram, 17) | (byteAt(datagram, 18) << 8))) {
        r.verdict = Verdict::WrongSum;
        return r;
    }
    r.verdict = Verdict::Accepted;
    r.sequence = quint8(byteAt(datagram, 1));
    r.unit = quint8(byteAt(datagram, 16));
    r.command = command;
    return r;
}
