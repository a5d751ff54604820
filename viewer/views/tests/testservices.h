#pragma once

#include "programservices.h"
#include "statustable.h"

#include <QStringList>

// Program services for window tests: the viewer's preset view-parameter table and a log kept in
// memory ("D:" debug lines with their module code, "E:" error lines).
class TestServices : public ProgramServices
{
public:
    CStatusTable table{CStatusTable::Program::Viewer};
    QStringList lines;
    bool debugOn = true;

    CStatusTable *viewParameters() override { return &table; }
    bool debugLogEnabled(int) const override { return debugOn; }
    void writeDebugLog(const QString &text, int module) override
    {
        if (debugOn)
            lines << QStringLiteral("D%1:%2").arg(module).arg(text);
    }
    void writeErrorLog(const QString &text) override { lines << QStringLiteral("E:") + text; }

    int count(const QString &line) const { return int(lines.count(line)); }
    // Reads every id's changed flag, so that a test sees only what is written afterwards.
    void settleTable()
    {
        for (int id = 0; id <= 5; ++id)
            table.value(id, true);
    }
};
