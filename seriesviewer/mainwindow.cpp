/*
 * Builds the viewer's window, with the render area on the left and a column of controls on the
 * right, and passes user input on to the render area and the application object. The series must
 * already be loaded, since the constructor hands over its containers and decides from it whether
 * the channel buttons appear. Button and edit slots call the render area or set its public fields
 * directly. Key presses on the controls are caught by an event filter and meet in handleKey(),
 * where the render area has first choice.
 */
#include "mainwindow.h"

#include "application.h"
#include "renderarea.h"
#include "settingsfile.h"
#include "susiindicatorwidget.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpacerItem>

CMainWindow::CMainWindow(QWidget *parent)
    : QWidget(parent)
{
    CApplication *app = CApplication::instance();

    m_renderArea = new RenderArea(app->containers(), app->services(), this);
    // Without the filter, a key pressed while a child has the focus would go to that child first.
    // The same filter therefore sits on every control that can take the focus.
    m_renderArea->installEventFilter(this);
    connect(m_renderArea, &RenderArea::arrangeEnabled, this, &CMainWindow::arrangeEnabledSlot);

    m_viewButton = new QPushButton(tr("View 3D"), this);
    m_viewButton->installEventFilter(this);
    connect(m_viewButton, &QPushButton::clicked, this, &CMainWindow::viewButtonClicked);

    m_exitButton = new QPushButton(tr("Exit"), this);
    m_exitButton->installEventFilter(this);
    connect(m_exitButton, &QPushButton::clicked, this, &CMainWindow::exitButtonClicked);

    m_alignButton = new QPushButton(tr("Align"), this);
    m_alignButton->installEventFilter(this);
    // Stays disabled until the render area reports through arrangeEnabled that aligning is
    // possible.
    m_alignButton->setEnabled(false);
    connect(m_alignButton, &QPushButton::clicked, this, &CMainWindow::arrangeButtonClicked);

    m_spacingEdit = new QLineEdit(this);
    m_spacingEdit->setValidator(new QIntValidator(m_spacingEdit));
    m_spacingEdit->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    m_spacingEdit->installEventFilter(this);
    // Set before the signal is connected, so interStepChangedSlot() does not run for it: the
    // render area keeps its own initial spacing until the text is edited.
    m_spacingEdit->setText(QStringLiteral("1000"));
    connect(m_spacingEdit, &QLineEdit::textChanged, this, &CMainWindow::interStepChangedSlot);

    m_channel1 = new QRadioButton(tr("View channel 1"), this);
    m_channel1->setChecked(true);
    m_channel1->installEventFilter(this);
    connect(m_channel1, &QRadioButton::clicked, this, &CMainWindow::channelChangedSlot);
    m_channel2 = new QRadioButton(tr("View channel 2"), this);
    m_channel2->installEventFilter(this);
    connect(m_channel2, &QRadioButton::clicked, this, &CMainWindow::channelChangedSlot);

    m_layout = new QGridLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    m_layout->addWidget(m_renderArea, 0, 0);

    auto *column = new QVBoxLayout;
    column->addWidget(m_viewButton, 32);
    column->addSpacing(10);
    auto *label = new QLabel(tr("Dist between traces, mm"), this);
    label->setAlignment(Qt::AlignHCenter);
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    column->addWidget(label, 32);
    column->addWidget(m_spacingEdit, 32);
    column->addSpacing(10);
    column->addWidget(m_channel1, 32);
    column->addWidget(m_channel2, 32);
    column->addSpacing(10);
    column->addWidget(m_alignButton, 32);
    column->addItem(new QSpacerItem(10, 10, QSizePolicy::Preferred, QSizePolicy::Expanding));
    column->addWidget(m_exitButton, 64);
    m_layout->addLayout(column, 0, 1);

    if (!app->twoChannelSeries) {
        m_channel1->hide();
        m_channel2->hide();
    }

    // The window takes 60 % of the screen each way and is centred: on 1920 x 1080 it becomes 1152
    // x 648 at (384, 216).
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->geometry();
        const int w = int(area.width() * 0.6);
        const int h = int(area.height() * 0.6);
        resize(w, h);
        move((area.width() - w) / 2, (area.height() - h) / 2);
    }

    setWindowTitle(tr("View file series"));

    m_indicator = new SusiIndicatorWidget([app] { return app->brightness(); }, this);
    m_indicator->hide();
    connect(app, &CApplication::susiIndicatorSignal, this, &CMainWindow::susiIndicatorSlot);
}

CMainWindow::~CMainWindow()
{
    // Deleting a child early is allowed in Qt: it removes itself from its parent, which then does
    // not delete it again.
    delete m_indicator;
    m_indicator = nullptr;
}

void CMainWindow::exitButtonClicked(bool)
{
    // Ends the event loop in main(), which then destroys the window and the application object in
    // that order.
    QCoreApplication::quit();
}

void CMainWindow::viewButtonClicked(bool)
{
    m_renderArea->showVolumeView();
}

void CMainWindow::arrangeButtonClicked(bool)
{
    m_renderArea->alignProfiles();
}

void CMainWindow::interStepChangedSlot(const QString &text)
{
    // An empty field or a lone minus sign does not convert and counts as spacing 0.
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    m_renderArea->profileSpacing = ok ? value : 0;
}

void CMainWindow::channelChangedSlot(bool)
{
    m_renderArea->shownChannel = !m_channel1->isChecked() && m_channel2->isChecked() ? 2 : 1;
}

void CMainWindow::arrangeEnabledSlot(bool enabled)
{
    m_alignButton->setEnabled(enabled);
}

void CMainWindow::susiIndicatorSlot(int value)
{
    if (CApplication::instance()->settings()->susiInterface())
        m_indicator->showIndicator(value);
}

bool CMainWindow::handleKey(QKeyEvent *event)
{
    // A key the render area uses goes no further, even when Shift is held.
    if (m_renderArea->handleKey(event))
        return true;
    if (event->modifiers() & Qt::ShiftModifier) {
        CApplication *app = CApplication::instance();
        switch (event->key()) {
        case Qt::Key_F1:
            app->toggleGPIO(2);
            return false;
        case Qt::Key_F2:
            app->toggleGPIO(1);
            return false;
        case Qt::Key_F3:
            app->brightnessUp();
            return true;
        case Qt::Key_F4:
            app->brightnessDown();
            return true;
        default:
            break;
        }
    }
    return false;
}

void CMainWindow::keyPressEvent(QKeyEvent *event)
{
    handleKey(event);
}

bool CMainWindow::eventFilter(QObject *, QEvent *event)
{
    // True swallows the key before the child sees it, while false lets it through, so digits still
    // reach the spacing field unless the render area claims them.
    if (event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent *>(event));
    return false;
}
