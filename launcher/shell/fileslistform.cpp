/*
 * Shows a folder's recordings in a two-level tree and lets the user view, copy, delete or hand
 * them to helper programs. fillList rebuilds the tree from disk; filesSelectionChanged then sets
 * the buttons, and the click handlers and keys act on the selection those rules admitted. Tree
 * items hold only bare names, so m_folder, which must end with a separator, is the shared root for
 * rebuilding paths. Copy steps pass a bool upwards and report through copyFailed. Delete steps
 * report their own failures, and the tree is refilled once they are done.
 */
#include "fileslistform.h"

#include "application.h"
#include "replacingfile.h"
#include "savejournal.h"
#include "settingsfile.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QSaveFile>
#include <QScreen>
#include <QSoundEffect>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QUrl>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr int kHeaderDelayMs = 50;
// Fixed-width fields, largest unit first, so the date column sorted as text is also in order of
// time.
constexpr char kDateFormat[] = "yyyy.MM.dd hh:mm:ss";

// Suffixes, lower-cased, by what they allow.
bool isRadargramSuffix(const QString &suffix)
{
    return suffix == QLatin1String("gpr2") || suffix == QLatin1String("gpr");
}

bool isViewableSuffix(const QString &suffix)
{
    // The two extra suffixes can be viewed but count neither towards a series nor for Quantyx.
    return isRadargramSuffix(suffix) || suffix == QLatin1String("gprx") || suffix == QLatin1String("wav");
}

QString lowerSuffix(const QString &name)
{
    // Takes what follows the last dot: "Line.7.GPR2" gives "gpr2", and a name without a dot gives
    // an empty string, which matches no rule.
    return QFileInfo(name).suffix().toLower();
}

// True when both paths exist and name one file (or one folder), through links and other names.
bool sameFile(const QString &a, const QString &b)
{
    struct stat sa{};
    struct stat sb{};
    // Device and inode are compared because two different path texts can reach one file through a
    // link. If either stat fails the answer is false, so a target that does not exist yet is not
    // mistaken for the source.
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// "Size, KB" text: whole kilobytes, right-aligned with blanks to `width`, never cut.
QString sizeText(qint64 bytes, int width)
{
    // Integer division drops the remainder: 1536 bytes at width 4 gives three blanks and "1", and
    // a file under 1024 bytes shows 0.
    return QString::number(bytes / 1024).rightJustified(width, QLatin1Char(' '));
}

QString dateText(const QFileInfo &info)
{
    return info.lastModified().toString(QLatin1String(kDateFormat));
}

} // namespace

FilesListForm::FilesListForm(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    lvFiles->header()->setSortIndicatorShown(true);
    // The list keeps the classic look whatever the application style.
    if (QStyle *classic = QStyleFactory::create(QStringLiteral("Windows"))) {
        // setStyle does not take ownership, so the style is made a child of the list and is
        // deleted along with it.
        classic->setParent(lvFiles);
        lvFiles->setStyle(classic);
    }

    const CApplication *app = launcherApp();
    m_folder = app->dataFolder();
    m_copyDestination = m_folder;

    const struct {
        QPushButton *button;
        const char *picture;
    } icons[] = {{btView, ":/Images_VX_Main/View.png"},     {btDelete, ":/Images_VX_Main/Delete.png"},
                 {btClear, ":/Images_VX_Main/Clear.png"},   {btCopy, ":/Images_VX_Main/Copy.png"},
                 {btSeries, ":/Images_VX_Main/Series.png"}, {btQuantyx, ":/Images_VX_Main/Quantyx.png"}};
    for (const auto &i : icons) {
        i.button->setIcon(QIcon(QLatin1String(i.picture)));
        i.button->setIconSize(i.button->size());
        // Everything starts disabled. fillList later decides on btClear from the list's contents,
        // while the other five follow the selection in filesSelectionChanged.
        i.button->setEnabled(false);
    }

    if (!app->settings()->quantyxEnabled())
        btQuantyx->hide();
    // Checked once, when the dialog is built. btSeriesClick tests for the program again, as it may
    // have disappeared since.
    if (!QFile::exists(modulePath(QStringLiteral("VX_SeriesViewer"))))
        btSeries->hide();

    connect(btDelete, &QPushButton::clicked, this, &FilesListForm::btDeleteClick);
    connect(btClear, &QPushButton::clicked, this, &FilesListForm::btClearClick);
    connect(btView, &QPushButton::clicked, this, &FilesListForm::btViewClick);
    connect(btBrowse, &QPushButton::clicked, this, &FilesListForm::btBrowseClick);
    connect(btCopy, &QPushButton::clicked, this, &FilesListForm::btCopyClick);
    connect(btSeries, &QPushButton::clicked, this, &FilesListForm::btSeriesClick);
    connect(btQuantyx, &QPushButton::clicked, this, &FilesListForm::btQuantyxClick);
    connect(lvFiles, &QTreeWidget::itemSelectionChanged, this, &FilesListForm::filesSelectionChanged);
    connect(lvFiles, &QTreeWidget::doubleClicked, this, &FilesListForm::flDoubleClicked);
    fillList();

    m_headerTimer = new QTimer(this);
    m_headerTimer->setSingleShot(true);
    connect(m_headerTimer, &QTimer::timeout, this, &FilesListForm::listHeaderAdjust);
    // The timeout needs a running event loop, so the columns are measured after the constructor
    // has returned with the list already filled. Being single-shot, it does not undo widths the
    // user drags later.
    m_headerTimer->start(kHeaderDelayMs);

    // A dialog taller than its screen is cut to 85 percent of the screen's height, rounded down:
    // on a screen 768 high it becomes 652.
    if (const QScreen *s = screen(); s && s->geometry().height() < height())
        resize(width(), int(std::floor(0.85 * s->geometry().height())));
}

FilesListForm::~FilesListForm() = default;

QString FilesListForm::modulePath(const QString &program) const
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + CApplication::modulesDirName() + QLatin1Char('/')
        + program;
}

QString FilesListForm::folderRadargram(const QString &name)
{
    return name + QLatin1Char('/') + name + QStringLiteral(".gpr2");
}

// Asks the disk instead of counting children, because an empty folder has none. isDir follows
// links, so a linked folder counts as a folder too. The answer can change while the item stays in
// the tree, for instance once the folder has been deleted.
bool FilesListForm::isFolderItem(const QTreeWidgetItem *item) const
{
    return !item->parent() && QFileInfo(m_folder + item->text(0)).isDir();
}

// Only the .gpr2 file named after the folder counts: "Line7" needs "Line7/Line7.gpr2". A folder
// holding just a .gpr, or a .gpr2 of another name, gives false, although those files can still be
// selected on their own.
bool FilesListForm::folderHasRadargram(const QString &name) const
{
    return QFileInfo::exists(m_folder + folderRadargram(name));
}

QString FilesListForm::relativeName(const QTreeWidgetItem *item) const
{
    if (item->parent())
        return item->parent()->text(0) + QLatin1Char('/') + item->text(0);
    // A recording folder stands for its radargram, the file its enabling rule looked for.
    if (isFolderItem(item) && folderHasRadargram(item->text(0)))
        return folderRadargram(item->text(0));
    return item->text(0);
}

void FilesListForm::writeDebugLog(const QString &text) const
{
    if (CApplication *app = launcherApp())
        app->writeDebugLog(text, 0);
}

void FilesListForm::writeErrorLog(const QString &text) const
{
    if (CApplication *app = launcherApp())
        app->writeErrorLog(text);
}

// Rebuilds the whole tree from m_folder, destroying the old items and with them the selection.
// Callers must not use an item pointer after this call. Only the expanded state is carried over,
// matched by folder name.
void FilesListForm::fillList()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // Collected before clear(), which deletes the items that hold this state.
    m_expandedFolders.clear();
    for (int i = 0; i < lvFiles->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = lvFiles->topLevelItem(i);
        if (item->isExpanded()) {
            m_expandedFolders << item->text(0);
            writeDebugLog(item->text(0));
        }
    }

    leDir->setText(QDir::toNativeSeparators(m_folder));
    lvFiles->clear();

    const QDir dir(m_folder);
    // Without QDir::Hidden in the filter, names starting with a dot stay out, among them the
    // hidden folders copyNewFolder works in.
    const QFileInfoList folders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Time);
    // First pass: every folder's files, and from all of them the width of the size column.
    QList<QFileInfoList> folderFiles;
    qint64 total = 0;
    for (const QFileInfo &folder : folders) {
        folderFiles << QDir(folder.filePath()).entryInfoList(QDir::Files, QDir::Type);
        for (const QFileInfo &file : folderFiles.last())
            total += file.size();
    }
    // The total is at least as large as any single file or folder counted in it, so its digit
    // count fits them all. For 1,536,000 bytes that is 1500 KB, log10 is about 3.18, and the width
    // becomes 3 + 1 = 4. Below 1 KB the logarithm would be negative or infinite, so the width is
    // 0. Loose files are not in the total; a larger one simply gets a longer text.
    const double totalKb = double(total) / 1024.0;
    const int width = totalKb >= 1.0 ? int(std::floor(std::log10(totalKb))) + 1 : 0;

    for (qsizetype i = 0; i < folders.size(); ++i) {
        // Bytes are summed before the division, so a folder may show more than its files add up
        // to: two files of 1000 bytes show 0 each, their folder 1.
        qint64 folderSize = 0;
        for (const QFileInfo &file : folderFiles.at(i))
            folderSize += file.size();
        auto *item = new QTreeWidgetItem(lvFiles, {folders.at(i).fileName(), sizeText(folderSize, width), dateText(folders.at(i))});
        for (const QFileInfo &file : folderFiles.at(i))
            new QTreeWidgetItem(item, {file.fileName(), sizeText(file.size(), width), dateText(file)});
    }

    // Loose files are limited to these three patterns, so a .wav lying directly in the folder is
    // not listed, whereas inside a recording folder every visible file is.
    const QFileInfoList loose = dir.entryInfoList({QStringLiteral("*.gpr2"), QStringLiteral("*.gpr"), QStringLiteral("*.gprx")},
                                                  QDir::Files | QDir::Readable, QDir::Time);
    for (const QFileInfo &file : loose)
        new QTreeWidgetItem(lvFiles, {file.fileName(), sizeText(file.size(), width), dateText(file)});

    btClear->setEnabled(lvFiles->topLevelItemCount() > 0);

    for (int i = 0; i < lvFiles->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = lvFiles->topLevelItem(i);
        if (m_expandedFolders.contains(item->text(0)))
            item->setExpanded(true);
    }

    // Newest first is imposed only on the first fill; later fills leave the sort column the user
    // picked in the header.
    if (m_firstFill) {
        lvFiles->sortByColumn(2, Qt::DescendingOrder);
        m_firstFill = false;
    }
    // Called directly so that the buttons match the new, unselected items even if no selection
    // signal arrives.
    filesSelectionChanged();
    // Override cursors form a stack, so this undoes only the one set above; btClearClick relies on
    // that when it calls this method under its own wait cursor.
    QApplication::restoreOverrideCursor();
}

// Sets the five buttons that depend on the selection. Delete and Copy need at least one item,
// Series at least two radargrams, and View and Quantyx exactly one suitable item. The double click
// and the keys test these button states instead of repeating the rules, so a change here changes
// them as well.
void FilesListForm::filesSelectionChanged()
{
    const QList<QTreeWidgetItem *> selected = lvFiles->selectedItems();
    const qsizetype n = selected.size();
    btDelete->setEnabled(n >= 1);
    btCopy->setEnabled(n >= 1);

    int radargrams = 0;
    if (n >= 2) {
        for (const QTreeWidgetItem *item : selected) {
            // A file, nested or loose, is judged by its suffix, a top-level folder by the
            // radargram it contains.
            if (item->parent() ? isRadargramSuffix(lowerSuffix(item->text(0)))
                               : isFolderItem(item) ? folderHasRadargram(item->text(0))
                                                    : isRadargramSuffix(lowerSuffix(item->text(0))))
                ++radargrams;
        }
    }
    // Counts radargrams, not items: a .gpr2 selected together with a .wav gives 1 and leaves the
    // button disabled.
    btSeries->setEnabled(radargrams > 1);

    bool view = false;
    bool quantyx = false;
    if (n == 1) {
        const QTreeWidgetItem *item = selected.first();
        // A folder, even an empty one, is judged by its radargram and never by its name's suffix.
        if (item->childCount() > 0 || isFolderItem(item)) {
            view = quantyx = folderHasRadargram(item->text(0));
        } else {
            const QString suffix = lowerSuffix(item->text(0));
            view = isViewableSuffix(suffix);
            quantyx = isRadargramSuffix(suffix);
        }
    }
    btView->setEnabled(view);
    btQuantyx->setEnabled(quantyx);
}

void FilesListForm::listHeaderAdjust()
{
    for (int c = 0; c < lvFiles->columnCount(); ++c)
        lvFiles->resizeColumnToContents(c);
    // The name column gets 40 percent more than its contents need, rounded down: 101 pixels become
    // 141.
    lvFiles->setColumnWidth(0, int(std::floor(1.4 * lvFiles->columnWidth(0))));
}

void FilesListForm::flDoubleClicked(const QModelIndex &)
{
    if (btView->isEnabled())
        btViewClick();
}

void FilesListForm::btViewClick()
{
    const QList<QTreeWidgetItem *> selected = lvFiles->selectedItems();
    if (selected.isEmpty())
        return;
    startViewer(relativeName(selected.first()));
}

// Splits by suffix: a .wav is played inside this process, other viewable files go to the viewer
// program, and anything else returns without a message. The argument is relative to m_folder, as
// relativeName builds it.
void FilesListForm::startViewer(const QString &relative)
{
    const QString suffix = lowerSuffix(relative);
    if (suffix == QLatin1String("wav")) {
        playVoiceNote(m_folder + relative);
        return;
    }
    if (!isViewableSuffix(suffix))
        return;

    const QString program = launcherApp()->viewerPath();
    // Tested apart from the start itself, so that a missing program and one that fails to start
    // give different messages.
    if (!QFile::exists(program)) {
        writeErrorLog(QStringLiteral("Viewer doesn't exists: %1").arg(program));
        QMessageBox::critical(this, tr("File viewing"), tr("Viewer doesn't exists: %1").arg(program));
        return;
    }
    const int settingsMode = launcherApp()->settings()->mapMode();
    // A non-zero mode from the settings wins; zero means the application's own mode is used. With
    // 0 in the settings and 2 in the application the argument is "-mapmode=2".
    const int mode = settingsMode != 0 ? settingsMode : launcherApp()->mapMode();
    const QStringList arguments{m_folder + relative, QStringLiteral("-mapmode=%1").arg(mode)};
    if (startDetached(program, arguments)) {
        writeDebugLog(QStringLiteral("Viewer started: %1 %2").arg(program, arguments.join(QLatin1Char(' '))));
    } else {
        writeErrorLog(QStringLiteral("Cannot run viewer: %1").arg(program));
        QMessageBox::critical(this, tr("File viewing"), tr("Cannot run viewer"));
    }
}

void FilesListForm::playVoiceNote(const QString &path)
{
    // One player, created on first use and owned by the dialog, serves every note. Starting
    // another note therefore ends the current one, and play() returns at once without waiting for
    // the sound to finish.
    if (!m_voice)
        m_voice = new QSoundEffect(this);
    m_voice->stop();
    m_voice->setSource(QUrl::fromLocalFile(path));
    m_voice->play();
}

// Hands the selection over through a file, not through arguments: one UTF-8 path per line goes
// into Series.lst beside the launcher, and the viewer is then started with no arguments. The list
// has to be committed before the start. Folders without a radargram add no line.
void FilesListForm::btSeriesClick()
{
    QStringList lines;
    for (const QTreeWidgetItem *item : lvFiles->selectedItems()) {
        if (item->parent())
            lines << m_folder + item->parent()->text(0) + QLatin1Char('/') + item->text(0);
        else if (!isFolderItem(item))
            lines << m_folder + item->text(0);
        else if (folderHasRadargram(item->text(0)))
            lines << m_folder + folderRadargram(item->text(0));
    }
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + '\n';

    // Written whole or not at all: the series viewer never reads half a list.
    const QString listPath = QCoreApplication::applicationDirPath() + QStringLiteral("/Series.lst");
    QSaveFile list(listPath);
    // The steps run left to right and stop at the first failure. Without a successful commit
    // QSaveFile leaves an earlier Series.lst as it was, and the return keeps the viewer from
    // starting on that old list.
    if (!list.open(QIODevice::WriteOnly) || list.write(bytes) != bytes.size() || !list.flush() || !list.commit()) {
        writeErrorLog(QStringLiteral("Cannot create file: %1").arg(listPath));
        QMessageBox::critical(this, tr("Series viewing"), tr("Cannot run viewer"));
        return;
    }

    const QString program = modulePath(QStringLiteral("VX_SeriesViewer"));
    if (!QFile::exists(program)) {
        writeErrorLog(QStringLiteral("Series viewer doesn't exists: %1").arg(program));
        QMessageBox::critical(this, tr("Series viewing"), tr("Viewer doesn't exists: %1").arg(program));
        return;
    }
    // The program's path as one argument: a folder name with blanks must not split it.
    if (QProcess::startDetached(program, QStringList())) {
        writeDebugLog(QStringLiteral("Series viewer started: %1 %2").arg(program, QString()));
    } else {
        writeErrorLog(QStringLiteral("Cannot run series viewer: %1").arg(program));
        QMessageBox::critical(this, tr("Series viewing"), tr("Cannot run viewer"));
    }
}

void FilesListForm::btQuantyxClick()
{
    const QList<QTreeWidgetItem *> selected = lvFiles->selectedItems();
    if (selected.isEmpty())
        return;
    // A selected recording folder is turned into the path of its radargram here, so the module
    // receives a file in either case.
    const QString argument = m_folder + relativeName(selected.first());
    const QString program = modulePath(QStringLiteral("Quantyx"));
    if (!QFile::exists(program)) {
        writeErrorLog(QStringLiteral("Quantyx module doesn't exists: %1").arg(program));
        QMessageBox::critical(this, tr("Attribure analysis"), tr("Attribure analysis module doesn't exists: %1").arg(program));
        return;
    }
    if (startDetached(program, {argument})) {
        writeDebugLog(QStringLiteral("Quantyx module started: %1 %2").arg(program, argument));
    } else {
        writeErrorLog(QStringLiteral("Cannot run Quantyx module: %1").arg(program));
        QMessageBox::critical(this, tr("Attribure analysis"), tr("Cannot run Attribure analysis module"));
    }
}

void FilesListForm::btCopyClick()
{
    const QString destination = chooseDirectory(this, tr("Select destination folder"), m_copyDestination);
    if (destination.isEmpty())
        return;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Every item has its own result; one failure neither stops nor hides the others.
    bool allCopied = true;
    for (QTreeWidgetItem *item : lvFiles->selectedItems())
        allCopied = copyItem(item, destination) && allCopied;
    QApplication::restoreOverrideCursor();

    // Kept even after a failed copy, so the next attempt opens at the same destination. It is
    // separate from m_folder, and browsing does not change it.
    m_copyDestination = destination;
    if (allCopied)
        QMessageBox::information(this, tr("Copying"), tr("Copying completed"));
}

// Chooses among three ways. A nested file keeps its folder, so "Line7/a.wav" lands in "Line7"
// under the destination, which is created if needed. A loose file is copied directly. A folder is
// staged by copyNewFolder when its target name is free, and otherwise merged file by file into the
// existing folder, whose other files remain.
bool FilesListForm::copyItem(QTreeWidgetItem *item, const QString &destination)
{
    if (item->parent()) {
        const QString parentName = item->parent()->text(0);
        return ensureFolder(destination + QLatin1Char('/') + parentName)
            && copyFile(parentName + QLatin1Char('/') + item->text(0), destination);
    }
    const QString name = item->text(0);
    if (!isFolderItem(item))
        return copyFile(name, destination);

    const QString source = m_folder + name;
    const QString target = destination + QLatin1Char('/') + name;
    if (sameFile(source, target))
        return copyFailed(tr("The folder cannot be copied onto itself: %1").arg(source),
                          QStringLiteral("Cannot copy folder onto itself: %1").arg(source));
    // exists() follows links and is false for a dangling one, hence the second test: such a link
    // occupies the name, so the case goes on to ensureFolder, which reports it.
    if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink())
        return copyNewFolder(item, destination);
    if (!ensureFolder(target))
        return false;
    // After the first failure in a folder its other files are left alone.
    for (int i = 0; i < item->childCount(); ++i)
        if (!copyFile(name + QLatin1Char('/') + item->child(i)->text(0), destination))
            return false;
    return true;
}

bool FilesListForm::copyNewFolder(QTreeWidgetItem *item, const QString &destination)
{
    // A recording's folder that the destination does not hold yet arrives whole or not at all:
    // its files are copied into a hidden folder beside its name, each flushed to the disk, and
    // the folder takes its name with one rename at the end. Stopped at any point (a kill, a power
    // loss), the copy leaves no radargram without its track and layers, nor a part of one: only
    // the hidden folder, which the next copy of that folder removes.
    const QString name = item->text(0);
    const QString target = destination + QLatin1Char('/') + name;
    const QString hiddenStart = QLatin1Char('.') + name + QStringLiteral(".vxtmp-");
    for (const QFileInfo &left : QDir(destination).entryInfoList({hiddenStart + QLatin1Char('*')},
                                                                 QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // QTemporaryDir replaces the six X characters with six others, so a leftover is exactly
        // that much longer than its prefix: for "Line7" the prefix has 13 characters and the full
        // name 19. Links and names of other lengths are left alone.
        if (!left.isSymLink() && left.fileName().size() == hiddenStart.size() + 6 && QDir(left.filePath()).removeRecursively())
            writeDebugLog(QStringLiteral("A copy cut short has been removed: %1").arg(left.filePath()));
    }
    // Created inside the destination itself, because rename() cannot move a folder to another file
    // system. Until auto-removal is switched off below, every early return deletes this folder
    // with whatever has been copied into it.
    QTemporaryDir hidden(destination + QLatin1Char('/') + hiddenStart + QStringLiteral("XXXXXX"));
    if (!hidden.isValid())
        return copyFailed(tr("Unable to create folder: %1").arg(target),
                          QStringLiteral("Cannot create directory: %1 (%2)").arg(target, hidden.errorString()));
    const QString staging = hidden.path();
    // A temporary folder is created for its owner alone, so the source folder's permissions are
    // applied before it gets its final name.
    QFile::setPermissions(staging, QFile::permissions(m_folder + name));
    // Copies the files the tree listed at the last fill. Sub-folders and hidden files have no
    // items and are therefore not copied.
    for (int i = 0; i < item->childCount(); ++i) {
        const QString file = item->child(i)->text(0);
        const QString from = m_folder + name + QLatin1Char('/') + file;
        QString reason;
        // The messages name the final target instead of the hidden folder, which is gone by the
        // time the user could look for it.
        if (!ReplacingFile::copy(from, staging + QLatin1Char('/') + file, &reason))
            return copyFailed(tr("Error copying file: %1 to %2").arg(from, target + QLatin1Char('/') + file) + QLatin1Char('\n')
                                  + reason,
                              QStringLiteral("Cannot copy file: %1 to %2 (%3)").arg(from, target + QLatin1Char('/') + file, reason));
        QFile::setPermissions(staging + QLatin1Char('/') + file, QFile::permissions(from));
    }
    QString reason;
    // Has to come before the rename: the final name should not appear on disk ahead of the entries
    // it stands for.
    if (!SaveJournal::syncFolder(staging, &reason))
        return copyFailed(tr("Error copying file: %1 to %2").arg(m_folder + name, target) + QLatin1Char('\n') + reason,
                          QStringLiteral("Cannot copy folder: %1 to %2 (%3)").arg(m_folder + name, target, reason));
    // renameat2 with RENAME_NOREPLACE would refuse a folder that came meanwhile; rename() over an
    // empty one takes its place, which loses nothing.
    if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(target).constData()) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return copyFailed(tr("Unable to create folder: %1").arg(target) + QLatin1Char('\n') + reason,
                          QStringLiteral("Cannot create directory: %1 (%2)").arg(target, reason));
    }
    // The temporary path no longer exists after the rename, and the folder now belongs to the user
    // under its final name, so the object must not clean up any more.
    hidden.setAutoRemove(false);
    writeDebugLog(QStringLiteral("Directory has been created: %1").arg(target));
    // From here on the folder stays in place even when the step fails. The failure is still
    // reported, because the rename itself might not outlast a power loss.
    if (!SaveJournal::syncFolder(destination, &reason))
        return copyFailed(tr("Error copying file: %1 to %2").arg(m_folder + name, target) + QLatin1Char('\n') + reason,
                          QStringLiteral("Cannot copy folder: %1 to %2 (%3)").arg(m_folder + name, target, reason));
    // Logged only now, since before the rename no file had reached the path written here.
    for (int i = 0; i < item->childCount(); ++i)
        writeDebugLog(QStringLiteral("File has been copied: %1 to %2")
                          .arg(m_folder + name + QLatin1Char('/') + item->child(i)->text(0),
                               target + QLatin1Char('/') + item->child(i)->text(0)));
    return true;
}

bool FilesListForm::ensureFolder(const QString &folder)
{
    // isDir follows links, so a link to a folder is accepted as the folder. A dangling link passes
    // neither this test nor the next one and ends in the failure message.
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    // A plain file of that name blocks the folder as surely as a failing mkdir.
    if (!info.exists() && !info.isSymLink() && QDir().mkpath(folder)) {
        writeDebugLog(QStringLiteral("Directory has been created: %1").arg(folder));
        return true;
    }
    return copyFailed(tr("Unable to create folder: %1").arg(folder), QStringLiteral("Cannot create directory: %1").arg(folder));
}

bool FilesListForm::copyFile(const QString &relative, const QString &destination)
{
    const QString source = m_folder + relative;
    const QString target = destination + QLatin1Char('/') + relative;
    if (sameFile(source, target))
        return copyFailed(tr("The file cannot be copied onto itself: %1").arg(source),
                          QStringLiteral("Cannot copy file onto itself: %1").arg(source));
    if (QFileInfo::exists(target))
        writeDebugLog(QStringLiteral("File to be replaced: %1").arg(target));

    // The whole file goes to a temporary name beside the target; only a complete copy takes the
    // target's name, so an existing target survives any failure. The user reads the system's
    // reason ("No space left on device") with the names.
    QString reason;
    if (!ReplacingFile::copy(source, target, &reason))
        return copyFailed(tr("Error copying file: %1 to %2").arg(source, target) + QLatin1Char('\n') + reason,
                          QStringLiteral("Cannot copy file: %1 to %2 (%3)").arg(source, target, reason));
    // The result is not checked: a destination that cannot store these permissions does not turn a
    // finished copy into a failure.
    QFile::setPermissions(target, QFile::permissions(source));
    writeDebugLog(QStringLiteral("File has been copied: %1 to %2").arg(source, target));
    return true;
}

// Lets a caller write "return copyFailed(...)". The message is translated for the user, while the
// log line stays the same in every language.
bool FilesListForm::copyFailed(const QString &message, const QString &logLine)
{
    QMessageBox::critical(this, tr("Copying"), message);
    writeErrorLog(logLine);
    return false;
}

void FilesListForm::btDeleteClick()
{
    const QList<QTreeWidgetItem *> selected = lvFiles->selectedItems();
    if (selected.isEmpty())
        return;
    // One question covers the whole selection, and No is the default, so a stray Enter deletes
    // nothing.
    if (QMessageBox::question(this, tr("File deletion"), tr("Do you really want to delete the selected file?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The deletions touch the disk only; the items stay valid until fillList. If a folder and one
    // of its files are both selected, the file may come up twice, and deleteFile merely logs the
    // second time.
    for (const QTreeWidgetItem *item : selected) {
        if (item->parent())
            deleteFile(item->parent()->text(0) + QLatin1Char('/') + item->text(0));
        else
            deleteTopLevel(item);
    }
    fillList();
}

void FilesListForm::btClearClick()
{
    // Only what the list shows goes: the folder may be any folder the user browsed to.
    if (QMessageBox::question(this, tr("Data removing"),
                              tr("Do you really want to delete all data files of the folder %1?").arg(QDir::toNativeSeparators(m_folder)),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Walking by index works because deleteTopLevel removes nothing from the tree.
    for (int i = 0; i < lvFiles->topLevelItemCount(); ++i)
        deleteTopLevel(lvFiles->topLevelItem(i));
    fillList();
    QApplication::restoreOverrideCursor();
}

void FilesListForm::deleteTopLevel(const QTreeWidgetItem *item)
{
    const QString name = item->text(0);
    // A linked folder goes as the link itself: what it points to lies outside the data folder.
    if (QFileInfo(m_folder + name).isSymLink()) {
        deleteFile(name);
        return;
    }
    // Files go first, as the folder can be removed only when empty. For a loose file this loop has
    // no children to visit.
    for (int i = 0; i < item->childCount(); ++i)
        deleteFile(name + QLatin1Char('/') + item->child(i)->text(0));
    // Asked again after the files are gone. A folder that has vanished in the meantime is no
    // longer a folder item, so it falls to deleteFile, which logs it as missing.
    if (isFolderItem(item))
        removeFolder(m_folder + name);
    else
        deleteFile(name);
}

void FilesListForm::deleteFile(const QString &relative)
{
    const QString path = m_folder + relative;
    const QFileInfo info(path);
    // A dangling link does not exist() but is still an entry that can be removed, so only a name
    // that is neither is skipped. That is logged without a message, since the wanted state is
    // already reached.
    if (!info.exists() && !info.isSymLink()) {
        writeDebugLog(QStringLiteral("Deletion: file doesn't exists: %1").arg(path));
        return;
    }
    // A file shown inside a linked folder lies in the link's target, outside the data folder.
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    // For "Line7/a.wav" the slash is at 5 and the part checked is "Line7". A top-level name gives
    // -1 and skips the test, so deleteTopLevel can remove the link itself through this method.
    if (slash > 0 && QFileInfo(m_folder + relative.left(slash)).isSymLink()) {
        QMessageBox::critical(this, tr("File deletion"), tr("Error file deletion"));
        writeErrorLog(QStringLiteral("Cannot delete file through a linked folder: %1").arg(path));
        return;
    }
    if (QFile::remove(path)) {
        writeDebugLog(QStringLiteral("File has been deleted: %1").arg(path));
        return;
    }
    QMessageBox::critical(this, tr("File deletion"), tr("Error file deletion"));
    writeErrorLog(QStringLiteral("Cannot delete file: %1").arg(path));
}

void FilesListForm::removeFolder(const QString &path)
{
    // Only an empty folder goes: hidden files and sub-folders keep it, and that is reported.
    if (QDir().rmdir(path)) {
        writeDebugLog(QStringLiteral("Directory has been deleted: %1").arg(path));
        return;
    }
    QMessageBox::critical(this, tr("File deletion"), tr("Error folder deletion"));
    writeErrorLog(QStringLiteral("Cannot delete directory: %1").arg(path));
}

void FilesListForm::btBrowseClick()
{
    const QString folder = chooseDirectory(this, tr("Selecting data folder"), m_folder);
    if (folder.isEmpty())
        return;
    // The separator is added because paths are built as m_folder + name throughout. Only this
    // dialog's folder changes; the application's data folder is not written.
    m_folder = folder + QLatin1Char('/');
    fillList();
}

void FilesListForm::ckOtherFilesChanged(int)
{
    fillList();
}

void FilesListForm::keyPressEvent(QKeyEvent *event)
{
    // With Shift the key belongs to the window below: the service keys act wherever the user is.
    if (event->modifiers() & Qt::ShiftModifier) {
        // The event is passed to the parent and goes no further here, so Shift with Delete or F3
        // does not delete anything in this list.
        if (QWidget *owner = parentWidget())
            QCoreApplication::sendEvent(owner, event);
        return;
    }
    // These keys are consumed whether or not their button is enabled.
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Handlers called directly bypass the button, so its enabled state has to be tested here.
        // Return and Enter are not passed on to QDialog, which would press the default button.
        if (btView->isEnabled())
            btViewClick();
        return;
    case Qt::Key_Delete:
    case Qt::Key_F2:
        if (btDelete->isEnabled())
            btDeleteClick();
        return;
    case Qt::Key_F3:
        if (btClear->isEnabled())
            btClearClick();
        return;
    case Qt::Key_F4:
        if (btCopy->isEnabled())
            btCopyClick();
        return;
    case Qt::Key_F1:
        // No test is needed, as this code never disables browsing.
        btBrowseClick();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
