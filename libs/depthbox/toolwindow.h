#pragma once
// The small frameless window of display options beside the volume window: five tabs (section
// planes and cube, layers, volume, an empty "Moving" tab, display items). It is dragged by its
// background with the left button.
#include <QPointer>
#include <QWidget>

#include <array>

class cDepthbox;
class LanguageTable;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QScrollArea;
class TabRows;

class ToolWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSectionTab = 0;
    static constexpr int kLayersTab = 1;
    static constexpr int kVolumeTab = 2;
    static constexpr int kMovingTab = 3;
    static constexpr int kDisplayTab = 4;

    ToolWindow(cDepthbox &owner, const LanguageTable &texts, QWidget *volumeWindow);

    // The page of a tab; none for "Moving".
    QWidget *page(int tab) const;
    int currentTab() const { return m_current; }
    TabRows *tabBar() const { return m_tabs; }

    // A section plane's position on its axis, as the Section page shows it.
    void showPlanePosition(int axis, float value);
    // Unchecks the Section page's boxes (the scene was cleared).
    void uncheckSections();
    bool dragging() const { return m_dragging; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *makeSectionPage();
    QWidget *makeLayersPage();
    QWidget *makeVolumePage();
    QWidget *makeDisplayPage();
    QScrollArea *pageFrame(QWidget *content, QSize dialogUnits);
    QCheckBox *checkBox(QWidget *page, int dialog, int id, QRect dialogUnits);
    void tabChanged(int tab);
    void fillLayerList();
    void layerSelectionChanged();
    // Drags the window by a press on its background; true when the event was taken.
    bool drag(QEvent *event);

    cDepthbox &m_owner;
    const LanguageTable &m_texts;
    TabRows *m_tabs = nullptr;
    std::array<QPointer<QWidget>, 5> m_pages{};
    int m_current = 0;

    std::array<QCheckBox *, 3> m_sectionBoxes{}; // by axis
    QCheckBox *m_cube = nullptr;
    std::array<QLineEdit *, 3> m_positions{};     // by axis
    QCheckBox *m_showLayers = nullptr;
    QListWidget *m_layerList = nullptr;
    QCheckBox *m_timeScale = nullptr;

    bool m_dragging = false;
    QPoint m_dragOffset;
};
