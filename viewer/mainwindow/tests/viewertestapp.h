#pragma once

// The viewer's application object for a test program, built in a temporary copy of the suite
// tree (settings "../VX.cfg" in English, archives' work folders inside the tree), and helpers
// that answer the real modal dialogs of the program from a timer.
#include "application.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <deque>
#include <functional>

namespace ViewerTest {

// Messages the application object showed (title ": " text), in order.
inline QStringList &messages()
{
    static QStringList list;
    return list;
}

// The informative text of each message that has one (the file and the reason of a file error).
inline QStringList &informatives()
{
    static QStringList list;
    return list;
}

// Runs `TestClass` on an application object whose program folder is <tree>/Modules; `procRoot`
// stands for "/proc" in its memory figures when given.
template <typename TestClass>
int run(int argc, char **argv, const QByteArray &settings = QByteArray(), const QString &procRoot = QString())
{
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    const QString modules = root.filePath(QStringLiteral("Modules"));
    QDir().mkpath(modules);
    QFile cfg(root.filePath(QStringLiteral("VX.cfg")));
    if (!cfg.open(QIODevice::WriteOnly))
        return 1;
    cfg.write("Language=en\r\n" + settings);
    cfg.close();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(root.filePath(QStringLiteral("tmp")));
    qputenv("TMPDIR", QFile::encodeName(root.filePath(QStringLiteral("tmp"))));
    CApplication::setMessageHandler([](QMessageBox::Icon, const QString &title, const QString &text) {
        messages() << title + QStringLiteral(": ") + text;
    });
    CApplication::setInformativeHandler([](const QString &informative) { informatives() << informative; });
    int appArgc = 1;
    char *appArgv[] = {argv[0], nullptr};
    CApplication app(appArgc, appArgv, CApplication::Environment{modules, QStringLiteral("/nonexistent/libSUSI.so"), procRoot});
    TestClass tests;
    return QTest::qExec(&tests, argc, argv);
}

// A synthetic survey written by the demo generator.
inline QString demoRadargram(const QString &path, int channels, int traces, int samples, int seed = 1)
{
    QProcess gen;
    gen.start(QStringLiteral(VX_DEMOGEN),
              {QStringLiteral("--out"), path, QStringLiteral("--channels"), QString::number(channels),
               QStringLiteral("--traces"), QString::number(traces), QStringLiteral("--samples"),
               QString::number(samples), QStringLiteral("--seed"), QString::number(seed)});
    if (!gen.waitForFinished(60000) || gen.exitCode() != 0)
        return QString();
    return path;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers the modal dialogs that open next, one answer per dialog, in order. An answer gets the
// dialog and returns false when it is not the dialog it expected (the test then fails). Each
// dialog is answered from the event loop, as a user would.
class DialogAnswers : public QObject
{
public:
    using Answer = std::function<bool(QWidget *)>;

    DialogAnswers()
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogAnswers::poll);
        m_timer.start(10);
    }
    ~DialogAnswers() override = default;

    DialogAnswers &then(Answer answer)
    {
        m_answers.push_back(std::move(answer));
        return *this;
    }
    // The question box with this text, answered with `button`.
    DialogAnswers &question(const QString &text, QMessageBox::StandardButton button)
    {
        return then([text, button](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || box->text() != text || !box->button(button))
                return false;
            box->button(button)->click();
            return true;
        });
    }
    // A file dialog with this caption; an empty name cancels it.
    DialogAnswers &file(const QString &caption, const QString &name, const QString &filter = QString())
    {
        return then([caption, name, filter](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog || dialog->windowTitle() != caption)
                return false;
            if (name.isEmpty()) {
                dialog->reject();
                return true;
            }
            if (!filter.isEmpty())
                dialog->selectNameFilter(filter);
            // As typed by the user: the whole path in the name field.
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
            if (!edit || !view)
                return false;
            const QString typed = QDir::cleanPath(name);
            edit->setText(typed);
            // Later, from the event loop: the file dialog's own checks may ask a question of their own.
            // The dialog selects in its list what the field names, and while it still lists the
            // folder it opened in, a file of the same name there may join the selection, which
            // the dialog returns first and writes into the field ("Y.gpr2" "Y.gpr2"): a user
            // typing has the field's focus, which takes that selection away, and the test has
            // not. What is accepted is what was typed, the list's selection that alone.
            QTimer::singleShot(0, dialog, [dialog, edit, view, typed] {
                view->clearSelection();
                if (edit->text() != typed)
                    edit->setText(typed);
                QMetaObject::invokeMethod(dialog, "accept");
            });
            return true;
        });
    }

    // Everything queued was answered, and each dialog was the one expected.
    bool done() const { return m_answers.empty() && m_failures.isEmpty(); }
    const QStringList &failures() const { return m_failures; }
    // Waits until the queue is empty (the calls that show the dialogs run their own loops).
    bool waitDone(int ms = 5000)
    {
        return QTest::qWaitFor([this] { return m_answers.empty(); }, ms) && m_failures.isEmpty();
    }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w == m_last || !w->isVisible())
            return;
        m_last = w;
        if (m_answers.empty()) {
            // Not expected: closed, so that the test goes on and reports it.
            m_failures << QStringLiteral("unexpected dialog %1 \"%2\"").arg(QLatin1String(w->metaObject()->className()), w->windowTitle());
            if (auto *box = qobject_cast<QMessageBox *>(w))
                m_failures.last() += QStringLiteral(": ") + box->text();
            if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->done(QDialog::Rejected);
            return;
        }
        Answer answer = std::move(m_answers.front());
        m_answers.pop_front();
        if (!answer(w)) {
            m_failures << QStringLiteral("unexpected dialog %1 \"%2\"").arg(QLatin1String(w->metaObject()->className()), w->windowTitle());
            if (auto *box = qobject_cast<QMessageBox *>(w))
                m_failures.last() += QStringLiteral(": ") + box->text();
            if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->done(QDialog::Rejected);
        }
    }

    QTimer m_timer;
    std::deque<Answer> m_answers;
    QPointer<QWidget> m_last;
    QStringList m_failures;
};

// An answer that accepts the dialog of class T the window `owner` opened.
template <typename T>
DialogAnswers::Answer acceptedBy(QWidget *owner)
{
    return [owner](QWidget *w) {
        auto *form = qobject_cast<T *>(w);
        if (!form || form->parentWidget() != owner)
            return false;
        QMetaObject::invokeMethod(form, "accept", Qt::QueuedConnection);
        return true;
    };
}

} // namespace ViewerTest
