#include "factorycopy.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr QLatin1String kSettingsSuffix(".cfg");
constexpr QLatin1String kFactorySuffix(".def");

} // namespace

QString factoryCopyPath(const QString &settingsPath)
{
    if (!settingsPath.endsWith(kSettingsSuffix))
        return {};
    return settingsPath.left(settingsPath.size() - kSettingsSuffix.size()) + kFactorySuffix;
}

bool restoreFromDef(const QString &settingsPath)
{
    const QString source = factoryCopyPath(settingsPath);
    if (source.isEmpty() || !QFileInfo(source).isFile())
        return false;
    const QFileInfo target(settingsPath);
    if (target.exists() && !target.isFile())
        return false;

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return false;

    // An existing file keeps its permissions; a new one is readable by all, writable by its owner.
    const QFileDevice::Permissions permissions = target.exists()
        ? QFile::permissions(settingsPath)
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
              | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QSaveFile out(settingsPath);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Buffered bytes fail only at the flush, which commit() does not report (Qt 6.4).
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit())
        return false;
    QFile::setPermissions(settingsPath, permissions);
    return true;
}
