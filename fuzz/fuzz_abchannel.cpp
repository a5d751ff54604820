// The radar channel fed a dialogue: the input is a run of datagrams, each a length byte pair and
// its bytes, taken alternately as answers to the request the channel asks for next and as
// streaming trace blocks (the first byte of a datagram picks which).
#include "abchannel.h"
#include "fuzzsupport.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    CABChannel channel(256 + data[0] * 4, false, 15);
    channel.setTallStep(1 + data[1] % 4);
    channel.setClock([] { return qint64(0); });
    QByteArray request;
    size_t at = 2;
    while (at + 2 <= size) {
        const size_t length = std::min<size_t>(size - at - 2, size_t(data[at]) | (size_t(data[at + 1]) << 8));
        const QByteArray datagram = Fuzz::bytes(data + at + 2, length);
        at += 2 + length;
        if (!datagram.isEmpty() && (quint8(datagram[0]) & 1)) {
            bool lost = false;
            channel.addTraceBlock(datagram, lost);
        } else {
            channel.nextCommand(request);
            channel.parseAnswer(datagram);
        }
    }
    return 0;
}
