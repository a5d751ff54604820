#pragma once

#include "logsink.h"

#include <QPointer>
#include <QString>

#include <functional>

class FileStamp;
class QMessageBox;

// The Yes/No questions of every program: one box, No by default, and one place where tests
// answer them in place of a user.
class QuestionBox
{
public:
    using Handler = std::function<bool(const QString &title, const QString &text)>;

    // Asks in a box without a parent; true for Yes. `shown`, when given, points at the box while
    // it waits, so that the program can close it (as No) when it must end.
    static bool ask(const QString &title, const QString &text, QPointer<QMessageBox> *shown = nullptr);
    // Replaces the box for every later question (tests answer them); an empty handler brings the
    // box back.
    static void setHandler(Handler handler);

    // Before a save overwrites `path`: when the file there is no longer the one `seen` describes
    // (another program wrote, replaced or removed it since this one read or last wrote it), the
    // error log says so and the user is asked FileStamp::overwriteQuestion() under `title`. Yes
    // takes `seen` from the file now: this program's content is to replace it. False when the
    // answer is to leave the other program's file as it is (logged).
    // `asker` puts the question (the program's own, when it must answer some questions itself).
    static bool confirmOverwrite(const QString &path, FileStamp &seen, const QString &title, const LogSink &log,
                                 const Handler &asker = {});
};
