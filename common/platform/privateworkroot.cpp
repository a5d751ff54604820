#include "privateworkroot.h"

#include "workroot.h"

#include <QFile>

QString PrivateWorkRoot::location()
{
    return QFile::decodeName(QByteArray::fromStdString(vxworkroot::location()));
}

QString PrivateWorkRoot::path(QString *error)
{
    std::string reason;
    const std::string root = vxworkroot::path(&reason);
    if (root.empty()) {
        if (error)
            *error = QString::fromLocal8Bit(QByteArray::fromStdString(reason));
        return QString();
    }
    return QFile::decodeName(QByteArray::fromStdString(root));
}
