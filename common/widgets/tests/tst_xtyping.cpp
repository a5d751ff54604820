// The typing of the tests that drive real programs through the X server (xtyping.h): a field
// typed into holds what was typed when the typing program is starved (each key held down past
// the server's repeat delay, as a busy machine holds it) and when a key came twice. The field is
// a line edit in a program of its own (this one, started again), which says what it holds when
// Return ends it; the typing goes through a stand-in for xdotool that types as described.
#include "endswithtest.h"
#include "xtyping.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

const char kFieldTitle[] = "typed field";

// The field's program: prints the line edit's text when Return is pressed, and ends.
int fieldMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setWindowTitle(QLatin1String(kFieldTitle));
    edit.resize(400, 40);
    QObject::connect(&edit, &QLineEdit::returnPressed, &app, [&] {
        std::fputs(edit.text().toUtf8().append('\n').constData(), stdout);
        std::fflush(stdout);
        app.quit();
    });
    edit.show();
    return app.exec();
}

} // namespace

class TestXTyping : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fieldHoldsWhatWasTyped_data();
    void fieldHoldsWhatWasTyped();

private:
    QString m_xdotool;
};

void TestXTyping::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "an X server is needed (the test runs under xvfbtest)");
    m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (m_xdotool.isEmpty())
        m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"), {QStringLiteral("/usr/bin")});
    QVERIFY2(!m_xdotool.isEmpty(), "xdotool is needed");
}

void TestXTyping::fieldHoldsWhatWasTyped_data()
{
    // How the stand-in types the text it is given.
    QTest::addColumn<QString>("typing");
    // Each key held 0.8 s between its press and its release: past the server's repeat delay of
    // 0.66 s, so that with auto-repeat on each comes three or four times.
    QTest::newRow("keys held past the repeat delay")
        << QStringLiteral("while [ -n \"$text\" ]; do\n"
                          "    c=${text%\"${text#?}\"}; text=${text#?}\n"
                          "    case $c in -) c=minus ;; /) c=slash ;; esac\n"
                          "    \"$real\" keydown \"$c\" && sleep 0.8 && \"$real\" keyup \"$c\" || exit 1\n"
                          "  done\n"
                          "  exit 0");
    // Its first typing gives the last key twice; later ones type as told.
    QTest::newRow("a key came twice")
        << QStringLiteral("if [ ! -e \"$0.typed\" ]; then : >\"$0.typed\"; exec \"$real\" type \"$text${text#\"${text%?}\"}\"; fi");
}

void TestXTyping::fieldHoldsWhatWasTyped()
{
    QFETCH(QString, typing);
    const QString text = QStringLiteral("t40-a/b");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString standIn = dir.filePath(QStringLiteral("xdotool"));
    QFile script(standIn);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\n"
                                "# xdotool, but its typing as this test says.\n"
                                "real='%1'\n"
                                "if [ \"$1\" = type ]; then\n"
                                "  for text; do :; done\n"
                                "  %2\n"
                                "fi\n"
                                "exec \"$real\" \"$@\"\n")
                     .arg(m_xdotool, typing)
                     .toUtf8());
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcess field;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    field.setProcessEnvironment(env);
    endWithTest(field);
    field.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--field")});
    QVERIFY(field.waitForStarted(XTyping::kDeadlineMs));
    QString window;
    QDeadlineTimer deadline(XTyping::kDeadlineMs);
    while (window.isEmpty() && !deadline.hasExpired() && field.state() == QProcess::Running) {
        window = XTyping::run(m_xdotool, {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--pid"), QString::number(field.processId()), QStringLiteral("--name"),
                                          QStringLiteral("^%1$").arg(QLatin1String(kFieldTitle))})
                     .section(QLatin1Char('\n'), 0, 0)
                     .trimmed();
        if (window.isEmpty())
            QTest::qWait(100);
    }
    QVERIFY2(!window.isEmpty(), "the field's window did not show");

    QString held;
    QVERIFY2(XTyping::typeInto(standIn, window, text, &held), qPrintable(QStringLiteral("the field holds \"%1\"").arg(held)));
    // The server repeats held keys again as it did before the typing.
    bool repeating = false;
    QVERIFY(XTyping::setAutoRepeat(true, &repeating));
    QVERIFY(repeating);

    // What the field itself says it holds.
    bool ok = false;
    XTyping::run(m_xdotool, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, &ok);
    QVERIFY(ok);
    XTyping::run(m_xdotool, {QStringLiteral("key"), QStringLiteral("Return")}, &ok);
    QVERIFY(ok);
    QVERIFY(field.waitForFinished(XTyping::kDeadlineMs));
    QCOMPARE(QString::fromUtf8(field.readAllStandardOutput()).trimmed(), text);
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--field") == 0)
        return fieldMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestXTyping test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xtyping.moc"
