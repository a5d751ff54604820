/*
 * Puts Yes/No questions to a process-wide handler if one is set, otherwise to a modal message box,
 * and builds the check before a save on that. confirmOverwrite() compares the file with the
 * caller's stamp, logs a difference and asks; the stamp is renewed on Yes alone and stays as it
 * was after a No.
 */
#include "questionbox.h"

#include "filestamp.h"

#include <QMessageBox>

namespace {

QuestionBox::Handler &handler()
{
    static QuestionBox::Handler h;
    return h;
}

} // namespace

bool QuestionBox::ask(const QString &title, const QString &text, QPointer<QMessageBox> *shown)
{
    if (handler())
        return handler()(title, text);
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    QPointer<QMessageBox> outer;
    if (shown) {
        // exec() runs an event loop, so a second question can open over this one with the same
        // pointer. The outer box is kept here and put back once the inner one closes.
        outer = *shown;
        *shown = &box;
    }
    const int answer = box.exec();
    if (shown)
        *shown = outer;
    // A box closed by reject() returns neither button, which counts as No here.
    return answer == QMessageBox::Yes;
}

void QuestionBox::setHandler(Handler h)
{
    handler() = std::move(h);
}

bool QuestionBox::confirmOverwrite(const QString &path, FileStamp &seen, const QString &title, const LogSink &log,
                                   const Handler &asker)
{
    if (!FileStamp::changedSince(seen, path))
        return true;
    // A name that leads nowhere now is not a file another program wrote: it moved or deleted it.
    const bool gone = FileStamp::of(path).isNull();
    log.writeError(gone ? QStringLiteral("%1 has been moved or deleted by another program since it was opened").arg(path)
                        : QStringLiteral("%1 has been changed by another program since it was opened").arg(path));
    const QString question = FileStamp::overwriteQuestion(path, seen);
    if (!(asker ? asker(title, question) : ask(title, question))) {
        log.writeDebug(gone ? QStringLiteral("Not saved: nothing is written under %1, which another program moved or deleted").arg(path)
                            : QStringLiteral("Not saved: %1 is left as the other program wrote it").arg(path));
        return false;
    }
    seen = FileStamp::of(path);
    return true;
}
