/*
 * Keeps a two-tab table of plain labels and local objects in step with the label store and lets
 * the user create, change, delete, visit, export and import them. The active tab decides which
 * kind a button works on, and a row finds its label by the id in a hidden column. An edit goes to
 * the store first, then signals inform listeners, and fillTables() rebuilds both lists, so row
 * pointers do not outlive an edit. Import reads and checks the whole file before it touches a
 * label, and ends with warnings about texts that saving would alter.
 */
#include "labelstableform.h"

#include "cp1251.h"
#include "labeleditform.h"
#include "labelgeometry.h"
#include "labelmarkers.h"
#include "labelstore.h"
#include "labeltextfile.h"
#include "layerhost.h"
#include "treewidgetitem.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The columns both lists share, in the order of the header texts in the constructor. From index 5
// they part: plain labels have Text there, local objects have Marker at 5 and Text at 6.
enum Column { ColId, ColTrace, ColDistance, ColDepth, ColColour };

// Sorting by the user is switched off, so that the order is the one fillTables() gives; single
// selection lets selectedRow() take the first selected item.
QTreeWidget *makeList(QWidget *parent, const char *name, const QStringList &headers)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setHeaderLabels(headers);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setRootIsDecorated(false);
    list->setSortingEnabled(false);
    list->header()->setSortIndicatorShown(false);
    list->header()->setSectionsClickable(false);
    // Each list has a style of its own, as the platform look would differ between systems.
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        // setStyle() does not take ownership, so the list is made the parent and the style goes
        // when the list does.
        style->setParent(list);
        list->setStyle(style);
    }
    return list;
}

// A free function has no tr() of its own, so it borrows the form's translation context.
void critical(const QString &text)
{
    QMessageBox::critical(nullptr, LabelsTableForm::tr("Error"), text);
}

// A file that could not be written: the failure, then the file and the system's reason under it.
void fileCritical(const QString &text, const QString &path, const QString &reason)
{
    QMessageBox box(QMessageBox::Critical, LabelsTableForm::tr("Error"), text, QMessageBox::Ok);
    box.setInformativeText(LabelsTableForm::tr("File: %1").arg(QDir::toNativeSeparators(path)) + QLatin1Char('\n')
                           + reason);
    box.exec();
}

// Tests for the file pattern and not the wording, so a translated filter still works while it
// holds "*.csv". Other text, the empty one included, means tab.
char separatorOf(const QString &selectedFilter)
{
    return selectedFilter.toLower().contains(QLatin1String("*.csv")) ? ';' : '\t';
}

} // namespace

LabelsTableForm::LabelsTableForm(LabelStore &store, LayerHost &host, QWidget *parent, Qt::WindowFlags f)
    : QDialog(parent, f | Qt::Dialog | Qt::WindowTitleHint), m_store(store), m_host(host)
{
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    resize(728, 454);
    setWindowTitle(QCoreApplication::translate("LabelsTableFormBase", "Labels table", "Dialog caption"));
    auto tb = [](const char *text) { return QCoreApplication::translate("LabelsTableFormBase", text); };

    auto *row = new QHBoxLayout(this);
    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setTabPosition(QTabWidget::South);
    const QStringList common{tb("ID"), tb("Trace"), tb("Distance, m"), tb("Depth, m"), tb("Color")};
    lvLabels = makeList(this, "lvLabels", common + QStringList{tb("Text")});
    lvObjects = makeList(this, "lvObjects", common + QStringList{tb("Marker"), tb("Text")});
    auto page = [this](QWidget *list, const char *name) {
        auto *w = new QWidget(tabWidget);
        w->setObjectName(QLatin1String(name));
        auto *l = new QVBoxLayout(w);
        l->addWidget(list);
        return w;
    };
    // objectsTab() relies on this order: index 0 is plain labels, 1 is local objects.
    tabWidget->addTab(page(lvLabels, "tab"), tb("Labels"));
    tabWidget->addTab(page(lvObjects, "tab_2"), tb("Local objects"));
    tabWidget->setCurrentIndex(0);
    row->addWidget(tabWidget, 1);

    auto *column = new QVBoxLayout;
    auto button = [this, column](QPushButton *&b, const char *name, const char *text) {
        b = new QPushButton(QCoreApplication::translate("LabelsTableFormBase", text), this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        column->addWidget(b);
    };
    button(btCreate, "btCreate", "Create");
    button(btChange, "btChange", "Change");
    button(btDelete, "btDelete", "Delete");
    button(btDeleteAll, "btDeleteAll", "Delete all");
    button(btGoTo, "btGoTo", "Go to");
    button(btExport, "btExport", "Export");
    button(btImport, "btImport", "Import");
    column->addStretch(1);
    button(btClose, "btClose", "Close");
    row->addLayout(column);

    connect(btCreate, &QPushButton::clicked, this, &LabelsTableForm::btCreateClick);
    connect(btChange, &QPushButton::clicked, this, &LabelsTableForm::btChangeClick);
    connect(btDelete, &QPushButton::clicked, this, &LabelsTableForm::btDeleteClick);
    connect(btDeleteAll, &QPushButton::clicked, this, &LabelsTableForm::btDeleteAllClick);
    connect(btGoTo, &QPushButton::clicked, this, &LabelsTableForm::btGotoClick);
    connect(btExport, &QPushButton::clicked, this, &LabelsTableForm::btExportClick);
    connect(btImport, &QPushButton::clicked, this, &LabelsTableForm::btImportClick);
    connect(btClose, &QPushButton::clicked, this, &LabelsTableForm::btCloseClick);
    // Both lists share the slots, which look at the list of the active tab and not at the sender.
    for (QTreeWidget *list : {lvLabels, lvObjects}) {
        connect(list, &QTreeWidget::itemSelectionChanged, this, &LabelsTableForm::selectionChanged);
        connect(list, &QTreeWidget::doubleClicked, this, &LabelsTableForm::flDoubleClicked);
    }
    connect(tabWidget, &QTabWidget::currentChanged, this, &LabelsTableForm::tabChanged);
    // The icons must be loaded before fillTables() picks from them, and the column widths are
    // fitted after it because they depend on the rows.
    m_markers = LabelMarkers::icons();
    fillTables();
    listHeaderAdjust();

    if (QScreen *s = screen()) {
        // At most 30% of the screen width, and no taller than wide: a 1920-pixel screen gives a
        // width of 576 with the height left at 454, while 1280 pixels give 384 and pull the height
        // down to 384 as well.
        const int limit = int(0.3 * s->geometry().width());
        if (width() > limit)
            resize(limit, height());
        if (height() > width())
            resize(width(), width());
    }
}

QIcon LabelsTableForm::colorIcon(QRgb colour)
{
    return LabelMarkers::colorIcon(colour);
}

bool LabelsTableForm::objectsTab() const
{
    return tabWidget->currentIndex() == 1;
}

QTreeWidget *LabelsTableForm::currentList() const
{
    return objectsTab() ? lvObjects : lvLabels;
}

QTreeWidgetItem *LabelsTableForm::selectedRow() const
{
    const QList<QTreeWidgetItem *> rows = currentList()->selectedItems();
    return rows.isEmpty() ? nullptr : rows.first();
}

// Sorts the store's labels into the two lists by object type: 1 to 6 is a local object, another
// value a plain label. The old items are destroyed by clear(), so callers copy what they need from
// a row beforehand.
void LabelsTableForm::fillTables()
{
    lvLabels->clear();
    lvObjects->clear();
    for (int id : m_store.ids()) {
        const int trace = m_store.labelTrace(id);
        // With several channels a label at trace 0 gets no row and so cannot be selected here.
        if (m_host.channelCount() > 1 && trace == 0)
            continue;
        const int yPos = m_store.labelYPos(id);
        const int type = m_store.labelObjectType(id);
        const bool object = type >= 1 && type <= 6;
        QTreeWidget *list = object ? lvObjects : lvLabels;
        auto *item = new CTreeWidgetItem(list);
        item->setText(ColId, QString::number(id));
        item->setText(ColTrace, QString::number(trace));
        item->setText(ColDistance, LabelGeometry::distanceText(m_host, trace));
        // A y position of 0 means no depth, and the cell stays empty instead of showing a depth of
        // zero.
        item->setText(ColDepth, yPos != 0 ? LabelGeometry::depthTextOfYPos(m_host, yPos) : QString());
        item->setIcon(ColColour, colorIcon(m_store.labelColor(id)));
        int textColumn = ColColour + 1;
        if (object) {
            // Type 3 takes icon 2 of the zero-based list; the text then moves one column to the
            // right.
            item->setIcon(textColumn, m_markers.value(type - 1));
            ++textColumn;
        }
        item->setText(textColumn, m_store.labelText(id));
        item->setToolTip(textColumn, m_store.labelText(id));
    }
    // Called explicitly because Delete all and Export depend on the row count, which changes here
    // without a selection signal.
    selectionChanged();
    lvLabels->sortItems(ColTrace, Qt::AscendingOrder);
    lvObjects->sortItems(ColTrace, Qt::AscendingOrder);
}

void LabelsTableForm::selectionChanged()
{
    QTreeWidget *list = currentList();
    QTreeWidgetItem *row = selectedRow();
    btChange->setEnabled(row);
    btDelete->setEnabled(row);
    btGoTo->setEnabled(row);
    const bool any = list->topLevelItemCount() > 0;
    btDeleteAll->setEnabled(any);
    btExport->setEnabled(any);
    // Without a row the store keeps the label it had selected.
    if (row) {
        m_store.setSelectedLabelId(row->text(ColId).toInt());
        emit updateRD();
    }
}

// Each list keeps its own selection, so a switch has to set the buttons again and hand the newly
// visible selection to the store.
void LabelsTableForm::tabChanged(int)
{
    selectionChanged();
}

void LabelsTableForm::listHeaderAdjust()
{
    for (QTreeWidget *list : {lvLabels, lvObjects}) {
        // Hidden but filled: the slots read the id back from here.
        list->setColumnHidden(ColId, true);
        list->setHeaderHidden(false);
        for (int c = 0; c < list->columnCount(); ++c)
            list->resizeColumnToContents(c);
    }
}

void LabelsTableForm::flDoubleClicked(const QModelIndex &)
{
    // Change is enabled while a row is selected, so its state serves as the test.
    if (btChange->isEnabled())
        btChangeClick();
}

void LabelsTableForm::btCloseClick()
{
    close();
}

void LabelsTableForm::btDeleteAllClick()
{
    const QString question = objectsTab() ? tr("Are you sure to delete all local objects?")
                                          : tr("Are you sure to delete all labels?");
    if (QMessageBox::question(this, tr("Confirmation"), question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::NoButton)
        != QMessageBox::Yes)
        return;
    deleteAllOfTab();
    emit updateRD();
    emit rdChanged();
    fillTables();
}

// Leaves redrawing and refilling to the caller, because an import goes on to add labels before it
// does either.
void LabelsTableForm::deleteAllOfTab()
{
    for (int id : LabelTextFile::idsOfKind(m_store, m_host, objectsTab())) {
        m_store.deleteLabel(id);
        emit deleteLabel(id);
    }
}

void LabelsTableForm::btDeleteClick()
{
    QTreeWidgetItem *row = selectedRow();
    if (!row)
        return;
    const int id = row->text(ColId).toInt();
    const QString question = objectsTab() ? tr("Are you sure to delete selected local object?")
                                          : tr("Are you sure to delete selected label?");
    if (QMessageBox::question(this, tr("Confirmation"), question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::NoButton)
        != QMessageBox::Yes)
        return;
    m_store.deleteLabel(id);
    emit deleteLabel(id);
    emit updateRD();
    emit rdChanged();
    fillTables();
}

void LabelsTableForm::btCreateClick()
{
    // An id of -1 opens the dialog for a new label; the tab decides whether it is a local object.
    LabelEditForm form(m_store, m_host, -1, objectsTab(), this);
    if (form.exec() != QDialog::Accepted)
        return;
    // The store may refuse the label with a negative id. The view and the tables are refreshed
    // either way.
    const int id = m_store.addLabel(form.labelText(), form.labelTrace(), form.labelYPos(), form.labelColor(),
                                    form.localObjectType());
    emit updateRD();
    emit rdChanged();
    // Only a label the store took is announced.
    if (id >= 0)
        emit newLabel(form.labelTrace(), QColor::fromRgb(form.labelColor()), form.labelText());
    fillTables();
}

void LabelsTableForm::btChangeClick()
{
    QTreeWidgetItem *row = selectedRow();
    if (!row)
        return;
    const int id = row->text(ColId).toInt();
    LabelEditForm form(m_store, m_host, id, objectsTab(), this);
    if (form.exec() != QDialog::Accepted)
        return;
    // The trace is not passed: the dialog hides it for an existing label, whose place stays fixed.
    m_store.changeLabel(id, form.labelText(), form.labelYPos(), form.labelColor(), form.localObjectType());
    emit updateRD();
    emit rdChanged();
    emit changeLabel(id, QColor::fromRgb(form.labelColor()), form.labelText());
    fillTables();
}

QString LabelsTableForm::exportFilters() const
{
    return tr("Text files (*.txt);;CSV files (*.csv)");
}

void LabelsTableForm::btExportClick()
{
    const QString title = objectsTab() ? tr("Local objects export") : tr("Labels export");
    QString filter;
    const QString name = QFileDialog::getSaveFileName(this, title, QString(), exportFilters(), &filter);
    if (name.isEmpty())
        return;
    exportTo(name, filter);
}

// The chosen filter, not the file name, sets the separator. It supplies a missing suffix too:
// "marks" with the CSV filter becomes "marks.csv", while "marks.txt" keeps its name and is still
// written with semicolons.
void LabelsTableForm::exportTo(const QString &fileName, const QString &selectedFilter)
{
    const char separator = separatorOf(selectedFilter);
    QString path = fileName;
    if (QFileInfo(path).suffix().isEmpty())
        path += separator == ';' ? QLatin1String(".csv") : QLatin1String(".txt");
    QString detail;
    switch (LabelTextFile::exportFile(path, m_store, m_host, objectsTab(), separator, &detail)) {
    case LabelTextFile::WriteError::None:
        break;
    case LabelTextFile::WriteError::Open:
        // Both values go into one arg() call, so a path that itself contains "%2" is not filled in
        // by mistake. The log text stays untranslated, unlike the message box.
        m_host.writeErrorLog(QStringLiteral("Cannot open file for writing %1: %2").arg(path, detail));
        fileCritical(tr("Cannot open file for writing"), path, detail);
        break;
    case LabelTextFile::WriteError::Write:
        m_host.writeErrorLog(QStringLiteral("File writing error %1: %2").arg(path, detail));
        fileCritical(tr("File writing error"), path, detail);
        break;
    }
}

void LabelsTableForm::btImportClick()
{
    const QString title = objectsTab() ? tr("Local objects import") : tr("Labels import");
    QString filter;
    const QString name = QFileDialog::getOpenFileName(this, title, QString(), exportFilters(), &filter);
    if (name.isEmpty())
        return;
    importFrom(name, filter);
}

void LabelsTableForm::importFrom(const QString &fileName, const QString &selectedFilter)
{
    const bool objects = objectsTab();
    const QString kind = objects ? tr("local objects") : tr("labels");
    const bool hadRows = currentList()->topLevelItemCount() > 0;
    m_host.writeDebugLog(QStringLiteral("Try to import labels: %1").arg(fileName));
    const LabelTextFile::ReadResult read = LabelTextFile::readFile(fileName, separatorOf(selectedFilter));
    if (read.error == LabelTextFile::ReadError::Open) {
        critical(tr("Cannot open file for reading"));
        return;
    }
    if (read.error != LabelTextFile::ReadError::None) {
        // One source text serves twice: as it is for the log, and looked up in the form's context
        // for the user.
        const char *text = LabelTextFile::errorText(read.error);
        m_host.writeErrorLog(QString::fromLatin1(text).arg(read.line));
        critical(QCoreApplication::translate("LabelsTableForm", text).arg(read.line));
        return;
    }
    // A step of 0 cannot turn a distance into a trace number, so a file with entries that need the
    // step is refused as a whole.
    if (LabelTextFile::needsStep(read.entries) && m_host.traceStep() == 0.0) {
        const char *text = "Import impossible because a distance step in not set for the file";
        m_host.writeErrorLog(QString::fromLatin1(text));
        critical(QCoreApplication::translate("LabelsTableForm", text));
        return;
    }
    // Asked only now that the file has been read and found importable, so a bad file costs no
    // existing label. Answering No keeps them and adds the new ones.
    if (hadRows
        && QMessageBox::question(this, tr("Confirmation"), tr("Do you want to delete all existing %1?").arg(kind),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
               == QMessageBox::Yes)
        deleteAllOfTab();
    const QList<LabelTextFile::Added> added =
        LabelTextFile::apply(read.entries, m_store, m_host, objects ? 6 : 0);
    for (const LabelTextFile::Added &a : added)
        emit newLabel(a.trace, QColor(Qt::red), a.text);
    emit updateRD();
    emit rdChanged();
    fillTables();
    // Shown last, so the table behind the warnings already lists the imported labels.
    reportUnstorableTexts(added);
    reportLongTexts(added);
}

void LabelsTableForm::reportUnstorableTexts(const QList<LabelTextFile::Added> &added)
{
    // The radargram keeps label texts in Windows-1251: saving turns every other character into
    // "?". The user learns which labels that changes now, not after the save.
    constexpr int kListed = 10;
    QStringList rows;
    int count = 0;
    for (const LabelTextFile::Added &a : added) {
        const QString characters = Cp1251::unencodable(a.text);
        if (characters.isEmpty())
            continue;
        // The label text goes in with the last arg() call, together with the characters, so a "%4"
        // typed in a label is not taken for a place marker.
        m_host.writeErrorLog(QStringLiteral("Label text cannot be stored as it is, line %1, trace %2: %3 (%4)")
                                 .arg(a.line).arg(a.trace).arg(a.text, characters));
        // Counting goes on past the ten listed rows: 13 such labels give ten rows and "and 3
        // more", and the log receives all 13.
        if (++count <= kListed)
            rows << tr("line %1, trace %2: %3").arg(a.line).arg(a.trace).arg(characters);
    }
    if (count == 0)
        return;
    if (count > kListed)
        rows << tr("and %n more", nullptr, count - kListed);
    QMessageBox::warning(this, tr("Warning"),
                         tr("The radargram file cannot store these characters of %n imported label(s); "
                            "saving will replace each of them with \"?\":", nullptr, count)
                             + QStringLiteral("\n") + rows.join(QLatin1Char('\n')));
}

void LabelsTableForm::reportLongTexts(const QList<LabelTextFile::Added> &added)
{
    // The table shows an imported text whole, but the radargram file keeps only its beginning:
    // the user learns what a save will keep now, not when the label reads differently later.
    constexpr int kListed = 10;
    const int kept = LabelStore::kMaxTextLength;
    QStringList rows;
    int count = 0;
    for (const LabelTextFile::Added &a : added) {
        // Length is counted in QChar units, the same that left() cuts by; a text of exactly the
        // limit is not reported.
        if (a.text.size() <= kept)
            continue;
        // The log gets the whole text, the warning just the part that will be kept.
        m_host.writeErrorLog(QStringLiteral("Label text is longer than %1 characters, line %2, trace %3: %4")
                                 .arg(kept).arg(a.line).arg(a.trace).arg(a.text));
        if (++count <= kListed)
            rows << tr("line %1, trace %2: \"%3\"").arg(a.line).arg(a.trace).arg(a.text.left(kept));
    }
    if (count == 0)
        return;
    if (count > kListed)
        rows << tr("and %n more", nullptr, count - kListed);
    // arg() applies to the message alone; the rows with their label texts are joined on
    // afterwards, so percent signs in them are left as they are.
    QMessageBox::warning(this, tr("Warning"),
                         tr("The radargram file keeps %1 characters of a label text; saving will keep only these "
                            "beginnings of %n imported label(s):", nullptr, count)
                                 .arg(kept)
                             + QStringLiteral("\n") + rows.join(QLatin1Char('\n')));
}

void LabelsTableForm::btGotoClick()
{
    if (QTreeWidgetItem *row = selectedRow())
        emit goToTrace(row->text(ColTrace).toInt());
}

void LabelsTableForm::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() & Qt::ShiftModifier) {
        // The main window's Shift keys keep working while the table is open.
        if (QWidget *p = parentWidget())
            QCoreApplication::sendEvent(p, event);
        // Handled here, so that it is not handed to the parent a second time.
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Delete:
        // The key obeys the button, so without a selected row it does nothing.
        if (btDelete->isEnabled())
            btDeleteClick();
        return;
    default:
        // Goes past QDialog to QWidget, so that QDialog's own handling of Enter does not apply
        // here.
        QWidget::keyPressEvent(event);
    }
}
