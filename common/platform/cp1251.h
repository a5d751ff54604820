#pragma once

#include <QByteArray>
#include <QString>

// The 8-bit Windows-1251 code page in which the suite's radargram files, labels, layer names,
// logs and foreign-format text headers keep their texts. Qt 6 has no such codec, and
// QString::toLocal8Bit is UTF-8 on Linux, so every 8-bit text goes through here.
namespace Cp1251 {

// Characters outside the code page become '?'.
QByteArray encode(const QString &text);
// The characters of `text` that the code page cannot hold, each once, in the order they first
// appear (a character beyond the 16-bit range whole); empty when encode() keeps the text.
QString unencodable(const QString &text);
QString decode(const QByteArray &bytes);
// Decodes up to the first NUL byte or `size` bytes, whichever comes first (fixed-size fields).
QString decodeField(const char *data, int size);
// One character; 0 when it has no place in the code page.
char encodeChar(QChar c);
QChar decodeChar(unsigned char byte);

} // namespace Cp1251
