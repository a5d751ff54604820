#pragma once

#include <QJsonObject>
#include <QString>

// Runs the independent readers (olefile, xlrd under /usr/bin/python3) over a file through
// xlsdump.py and hands back what they saw.
class IndependentReader
{
public:
    // oleOnly: streams (size, MD5) and storages alone, for files that hold no workbook.
    static bool dump(const QString &file, bool oleOnly, QJsonObject *out, QString *error);
};
