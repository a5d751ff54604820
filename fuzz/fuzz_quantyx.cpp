// The attribute analysis loaders: the input is read as a `.gpr2`, a `.gpr` and a SEG-Y file
// (".sgy"), each followed by the gained display copy. Free memory reads as 1 GiB, so the loader's
// own memory check bounds what a file may ask for. Every message box is closed as soon as it is
// shown; the channel dialog of a two-channel file picks the channel named by the input's last
// byte.
#include "chanselectform.h"
#include "fuzzsupport.h"
#include "quantyxapplication.h"

#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

namespace {

int g_channel = 1;

// Answers each modal dialog when it appears, from inside its own event loop.
class DialogCloser : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                QMetaObject::invokeMethod(box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
            } else if (auto *form = qobject_cast<ChanSelectForm *>(watched)) {
                QMetaObject::invokeMethod(form, [form] {
                    (g_channel == 2 ? form->rbChannel2 : form->rbChannel1)->setChecked(true);
                    form->btOk->click();
                }, Qt::QueuedConnection);
            }
        }
        return false;
    }
};

CApplication &application()
{
    static CApplication *app = [] {
        const QString folder = Fuzz::path(QStringLiteral("quantyx"));
        QDir().mkpath(folder);
        Fuzz::writeFile(QStringLiteral("quantyx/Quantyx.cfg"), QByteArray("DebugLog=No\r\n"));
        Fuzz::writeFile(QStringLiteral("proc/meminfo"), QByteArray("MemAvailable: 1048576 kB\n"));
        Fuzz::writeFile(QStringLiteral("proc/self/limits"), QByteArray("Max address space  unlimited  unlimited  bytes\n"));
        Fuzz::writeFile(QStringLiteral("proc/self/status"), QByteArray("VmSize:\t1024 kB\n"));
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_quantyx";
        static char *argv[] = {name, nullptr};
        // Never destroyed: the process ends with it.
        auto *made = new CApplication(argc, argv, folder);
        made->memoryStatus.setProcRoot(Fuzz::path(QStringLiteral("proc")));
        {
            // The first box loads fonts and icons, seconds on a busy machine: not the first input's time.
            QMessageBox first(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("Error"));
            first.show();
            first.hide();
        }
        made->installEventFilter(new DialogCloser);
        return made;
    }();
    return *app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CApplication &app = application();
    g_channel = size > 0 && (data[size - 1] & 1) ? 2 : 1;
    for (const char *name : {"survey.gpr2", "survey.gpr", "survey.sgy"}) {
        const QString path = Fuzz::writeFile(QStringLiteral("input/") + QLatin1String(name), data, size);
        if (app.loadRadargram(path))
            app.applyGain();
    }
    return 0;
}
