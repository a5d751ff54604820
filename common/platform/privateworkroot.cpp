/*
 * Carries strings between vxworkroot and Qt: folder names go through the file-name encoding,
 * messages through the locale's 8-bit one.
 */
#include "privateworkroot.h"

#include "workroot.h"

#include <QFile>

QString PrivateWorkRoot::location()
{
    return QFile::decodeName(QByteArray::fromStdString(vxworkroot::location()));
}

QString PrivateWorkRoot::path(QString *error, QString *notice)
{
    std::string reason;
    std::string note;
    const std::string root = vxworkroot::path(&reason, &note);
    // An empty root means failure: only error is written then, and only notice on success.
    if (root.empty()) {
        if (error)
            *error = QString::fromLocal8Bit(QByteArray::fromStdString(reason));
        return QString();
    }
    if (notice)
        *notice = QString::fromLocal8Bit(QByteArray::fromStdString(note));
    return QFile::decodeName(QByteArray::fromStdString(root));
}
