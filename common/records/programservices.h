#pragma once

#include <QString>

class CStatusTable;

// What windows shared by several programs need of the program that shows them: the table of
// view parameters they exchange with other windows, and the program's log. Each program
// provides one over its application object; tests provide their own.
class ProgramServices
{
public:
    virtual ~ProgramServices() = default;

    virtual CStatusTable *viewParameters() = 0;
    // Whether debug lines of this module code are written at all, so that callers may skip
    // building lines nobody reads (one per appended plan point, for instance).
    virtual bool debugLogEnabled(int module) const = 0;
    virtual void writeDebugLog(const QString &text, int module) = 0;
    virtual void writeErrorLog(const QString &text) = 0;
};
