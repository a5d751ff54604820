#pragma once

#include "ui_fileslistformbase.h"

#include <QDialog>
#include <QModelIndex>
#include <QString>
#include <QStringList>

class QKeyEvent;
class QSoundEffect;
class QTimer;
class QTreeWidgetItem;

// The launcher's list of recorded data ("Data files"): the recording folders of the data folder
// with their files, and the loose radargrams beside them. From it the user views a radargram, a
// series of radargrams or a radargram's attributes in their programs (started detached), plays a
// voice note, copies, deletes, or lists another folder for as long as the dialog is open.
//
// Paths are always rebuilt from the listed folder and the items' bare names. A copy never
// destroys data: a file is written whole under a temporary name in the target folder and only
// then takes the target's name, an item whose target is its own source is skipped, and every
// item gets its own result. Deleting touches only what the list shows.
class FilesListForm : public QDialog, public Ui::FilesListFormBase
{
    Q_OBJECT
public:
    explicit FilesListForm(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~FilesListForm() override;

    // The listed folder, ending with a separator.
    const QString &listedFolder() const { return m_folder; }

public slots:
    virtual void filesSelectionChanged();
    void listHeaderAdjust();
    void flDoubleClicked(const QModelIndex &index);
    void btDeleteClick();
    void btClearClick();
    void btViewClick();
    void btBrowseClick();
    void btCopyClick();
    void btSeriesClick();
    void btQuantyxClick();
    void ckOtherFilesChanged(int state);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fillList();
    // The radargram of a recording folder, relative to the listed folder: N + "/" + N + ".gpr2".
    static QString folderRadargram(const QString &name);
    bool isFolderItem(const QTreeWidgetItem *item) const;
    bool folderHasRadargram(const QString &name) const;
    // The item's name relative to the listed folder; a recording folder gives its radargram.
    QString relativeName(const QTreeWidgetItem *item) const;
    void startViewer(const QString &relative);
    void playVoiceNote(const QString &path);
    QString modulePath(const QString &program) const;

    bool copyItem(QTreeWidgetItem *item, const QString &destination);
    bool copyNewFolder(QTreeWidgetItem *item, const QString &destination);
    bool ensureFolder(const QString &folder);
    bool copyFile(const QString &relative, const QString &destination);
    // Shows a failed copy step and gives its result, false.
    bool copyFailed(const QString &message, const QString &logLine);
    void deleteTopLevel(const QTreeWidgetItem *item);
    void deleteFile(const QString &relative);
    void removeFolder(const QString &path);

    void writeDebugLog(const QString &text) const;
    void writeErrorLog(const QString &text) const;

    QString m_folder;
    QString m_copyDestination;
    QStringList m_expandedFolders;
    bool m_firstFill = true;
    QTimer *m_headerTimer = nullptr;
    QSoundEffect *m_voice = nullptr;
};
