#pragma once

// The map page's console as the program prints it (QWebEnginePage writes each console line
// under the logging category "js"; errors, such as a script's uncaught exception, as critical
// messages). From construction on the lines are kept. flush() writes a line of its own through
// the page and waits for it: the console delivers in order, so every line of a script run
// before it has arrived by then.

#include <QMessageLogContext>
#include <QStringList>
#include <QTest>
#include <QUuid>
#include <QWebEnginePage>

class PageConsole
{
public:
    PageConsole()
    {
        lines().clear();
        previous() = qInstallMessageHandler(&PageConsole::handle);
    }
    ~PageConsole() { qInstallMessageHandler(previous()); }
    PageConsole(const PageConsole &) = delete;
    PageConsole &operator=(const PageConsole &) = delete;

    bool flush(QWebEnginePage *page, int timeoutMs = 20000)
    {
        const QString mark = QStringLiteral("console mark ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        page->runJavaScript(QStringLiteral("console.error('%1')").arg(mark));
        return QTest::qWaitFor([&] { return lines().contains(mark); }, timeoutMs);
    }
    // Lines of script errors (uncaught exceptions) seen so far.
    QStringList errors() const { return lines().filter(QStringLiteral("Uncaught")); }

private:
    static QStringList &lines()
    {
        static QStringList kept;
        return kept;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (context.category && qstrcmp(context.category, "js") == 0)
            lines().append(text);
        if (previous())
            previous()(type, context, text);
    }
};
