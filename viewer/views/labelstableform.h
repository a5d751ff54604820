#pragma once

#include <QColor>
#include <QDialog>
#include <QIcon>
#include <QList>
#include <QModelIndex>

class LabelStore;
class LayerHost;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
namespace LabelTextFile {
struct Added;
}

// "Labels table": the plain labels and the local objects of the radargram on two tabs, created,
// changed, deleted, visited, exported and imported from here. It changes the label store itself
// and tells its owner through signals.
class LabelsTableForm : public QDialog
{
    Q_OBJECT

public:
    LabelsTableForm(LabelStore &store, LayerHost &host, QWidget *parent = nullptr, Qt::WindowFlags f = {});

    static QIcon colorIcon(QRgb colour);
    // Both lists rebuilt from the store.
    void fillTables();
    // Deletes every label of the current tab's kind (never the channel parameter labels).
    void deleteAllOfTab();
    // The work of "Export" and "Import" once a file and a filter are chosen.
    void exportTo(const QString &fileName, const QString &selectedFilter);
    void importFrom(const QString &fileName, const QString &selectedFilter);

signals:
    void updateRD();
    void rdChanged();
    void newLabel(int trace, const QColor &colour, const QString &text);
    void changeLabel(int id, const QColor &colour, const QString &text);
    void deleteLabel(int id);
    void goToTrace(int trace);

public slots:
    virtual void selectionChanged();
    void tabChanged(int index);
    void listHeaderAdjust();
    void flDoubleClicked(const QModelIndex &index);
    void btCloseClick();
    void btDeleteAllClick();
    void btDeleteClick();
    void btCreateClick();
    void btChangeClick();
    void btExportClick();
    void btImportClick();
    void btGotoClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool objectsTab() const;
    QTreeWidget *currentList() const;
    QTreeWidgetItem *selectedRow() const;
    QString exportFilters() const;
    // Warns, and logs, which imported labels hold characters that saving cannot keep.
    void reportUnstorableTexts(const QList<LabelTextFile::Added> &added);
    void reportLongTexts(const QList<LabelTextFile::Added> &added);

    LabelStore &m_store;
    LayerHost &m_host;
    QList<QIcon> m_markers;

    QTabWidget *tabWidget;
    QTreeWidget *lvLabels;
    QTreeWidget *lvObjects;
    QPushButton *btCreate;
    QPushButton *btChange;
    QPushButton *btDelete;
    QPushButton *btDeleteAll;
    QPushButton *btGoTo;
    QPushButton *btExport;
    QPushButton *btImport;
    QPushButton *btClose;
};
