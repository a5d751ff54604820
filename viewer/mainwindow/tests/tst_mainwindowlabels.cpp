// The main window's "Labels table" command on a loaded radargram.
#include "application.h"
#include "labelstableform.h"
#include "layermodel.h"
#include "mainwindow.h"
#include "planrenderarea.h"
#include "planwindow.h"
#include "viewertestapp.h"

#include <QAction>
#include <QPushButton>
#include <QTreeWidget>

using namespace ViewerTest;

// Deletes a label through the modal-style table form and checks that the label store, the open
// plan and the window's modified flag all follow. The radargram is generated once, then loaded
// through the window's own open command with a scripted file answer. Later dialogs are scripted
// the same way: each answer is queued before the command that needs it, and waitDone confirms that
// they were used up.
class TestMainWindowLabels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tableEditsTheStoreAndMarksTheFile();

private:
    QTemporaryDir m_dir;
    QString m_file;
};

void TestMainWindowLabels::initTestCase()
{
    m_file = demoRadargram(m_dir.filePath(QStringLiteral("one.gpr2")), 1, 400, 64);
    QVERIFY(!m_file.isEmpty());
}

void TestMainWindowLabels::tableEditsTheStoreAndMarksTheFile()
{
    CMainWindow window;
    window.show();
    DialogAnswers answers;
    answers.file(QStringLiteral("Radarogramm loading"), m_file);
    QAction *open = window.action(QStringLiteral("openAct"));
    QAction *table = window.action(QStringLiteral("labelsTableAct"));
    QVERIFY(open && table);
    QVERIFY(!table->isEnabled());
    open->trigger();
    QVERIFY(answers.waitDone());
    QVERIFY(table->isEnabled());
    LabelStore &labels = vxApp()->layerModel().labels();
    // Trace 200 lies within the demo's 400 traces, 0 to 399.
    labels.addLabel(QStringLiteral("Pipe"), 200, 0, 0xFF00FF00u, 0);
    const int id = labels.ids().last();
    // Adding straight to the store leaves the window unmodified, so the flag checked at the end
    // can only come from what follows.
    QVERIFY(!window.isModified());
    // The plan shows the label until the table deletes it.
    window.action(QStringLiteral("planAct"))->trigger();
    // Reads the plan's labels afresh on each call, so the same lambda serves before and after the
    // deletion.
    auto planIds = [&window] {
        QList<int> ids;
        for (const PlanLabel &label : window.planWindow()->renderArea()->labels())
            ids << label.id;
        return ids;
    };
    QVERIFY(planIds().contains(id));

    // -2 differs from the store's -1 for no selection, so a handler that never ran can be told
    // from a row that selected nothing.
    int selectedWhileOpen = -2;
    answers.then([&](QWidget *w) {
        auto *form = qobject_cast<LabelsTableForm *>(w);
        if (!form || form->windowTitle() != QLatin1String("Labels table") || form->parentWidget() != &window)
            return false;
        auto *list = form->findChild<QTreeWidget *>(QStringLiteral("lvLabels"));
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0).toInt() == id)
                list->setCurrentItem(list->topLevelItem(i));
        // Read while the form is open, because the selection is expected to be back at -1 once it
        // has closed.
        selectedWhileOpen = labels.selectedLabelId();
        // From the event loop: the question it asks is answered next.
        QMetaObject::invokeMethod(form, "btDeleteClick", Qt::QueuedConnection);
        return true;
    });
    answers.question(QStringLiteral("Are you sure to delete selected label?"), QMessageBox::Yes);
    answers.then([](QWidget *w) {
        auto *form = qobject_cast<LabelsTableForm *>(w);
        if (!form)
            return false;
        // Queued, so this handler returns before the form starts closing.
        QMetaObject::invokeMethod(form, "btCloseClick", Qt::QueuedConnection);
        return true;
    });
    table->trigger();
    QVERIFY2(answers.waitDone(), qPrintable(answers.failures().join('\n')));
    QCOMPARE(selectedWhileOpen, id);
    QVERIFY(!labels.contains(id));
    QVERIFY(!planIds().contains(id));
    QVERIFY(window.isModified());
    QCOMPARE(labels.selectedLabelId(), -1);
}

int main(int argc, char **argv)
{
    return run<TestMainWindowLabels>(argc, argv);
}

#include "tst_mainwindowlabels.moc"
