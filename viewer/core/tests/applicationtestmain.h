#pragma once

// The end of main() of a test that needs the application object: one CApplication in the
// temporary suite tree (see prepareSuiteTree), message boxes recorded as "title: text" instead
// of shown, then the test object run.
#include "application.h"

#include <QStringList>
#include <QtTest>

template <typename Tests>
int runWithApplication(int argc, char **argv, const QString &root, const QString &modules, QStringList *messages)
{
    CApplication::setMessageHandler([messages](QMessageBox::Icon, const QString &title, const QString &text) {
        *messages << title + QStringLiteral(": ") + text;
    });
    int appArgc = 1;
    char *appArgv[] = {argv[0], nullptr};
    CApplication app(appArgc, appArgv,
                     CApplication::Environment{modules, QStringLiteral("/nonexistent"), root + QStringLiteral("/proc")});
    Tests tests;
    return QTest::qExec(&tests, argc, argv);
}
