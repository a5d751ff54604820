#pragma once

// An independent reader of a radargram's header and length. It prints the header's trace count,
// 1 when the file is finished (end time after creation time), and the bytes the file holds beyond
// what the header describes (records, photo labels, text labels; negative when it is shorter).
#include <QProcess>
#include <QString>

const char *const kRecordingCheck = R"PY(
import struct, sys
b = open(sys.argv[1], 'rb').read()
count, samples, labels = struct.unpack_from('<iii', b, 24)
created, ended = struct.unpack_from('<QQ', b, 80)
pos = 1536 + 4 * samples + count * (44 + 4 * samples)
photos = struct.unpack_from('<i', b, pos)[0] if pos + 4 <= len(b) else 0
pos += 4
if photos > 0:
    pos += 24 * photos
    pos += 4 + struct.unpack_from('<i', b, pos)[0]
pos += 48 * labels
print(count, int(ended > created), len(b) - pos)
)PY";

inline QString recordingCheck(const QString &path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kRecordingCheck), path});
    python.waitForFinished(60000);
    return QString::fromLatin1(python.readAllStandardOutput().trimmed() + python.readAllStandardError());
}
