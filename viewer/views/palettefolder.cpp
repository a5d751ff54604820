/*
 * Builds palette paths and lists the palette files; both path functions go through the name check.
 */
#include "palettefolder.h"

#include <QDir>

namespace {
const QString kFolder = QStringLiteral("Palettes");
}

bool PaletteFolder::isSafeName(const QString &name)
{
    // The ".." test matches anywhere, so "a..b.cs" is refused as well. A null character is refused
    // too.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QLatin1String("..")) && !name.contains(QChar(0));
}

QString PaletteFolder::relativePath(const QString &name)
{
    return kFolder + QDir::separator() + (isSafeName(name) ? name : QString());
}

QString PaletteFolder::absolutePath(const QString &programFolder, const QString &name)
{
    // relativePath checks the name, so an unsafe one yields just the folder.
    return programFolder + QDir::separator() + relativePath(name);
}

QStringList PaletteFolder::list(const QString &programFolder)
{
    const QDir dir(programFolder + QDir::separator() + kFolder + QDir::separator());
    return dir.entryList({QStringLiteral("*.cs")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
}
