/*
 * Builds a scrolling settings dialog in code, fills it from the host's settings and turns the
 * controls back into settings keys when it is accepted. The constructor works in a fixed order:
 * widgets, channel state, connections, list contents, stored values, then a polling timer.
 * setChannelState rebuilds the sample, range and sensor lists from the device test and the status
 * table, and runs again on antStateChanged; loadFields copies stored values into the controls.
 * Both call fillRangeLists, whose m_rangeSteps lists are what currentStep reads back for saving.
 * On each tick the timer calls fieldsChanged, which marks bad input and enables or disables OK.
 */
#include "setupform.h"

#include "addsetupform.h"
#include "devicetest.h"
#include "settingsdialoghost.h"
#include "settingsfile.h"
#include "settingsformkit.h"
#include "statustable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Looks the text up under the "SetupFormBase" context. A text with no translation there comes back
// unchanged, so the source strings double as the English captions.
QString setupText(const char *source, const char *comment = nullptr)
{
    return QCoreApplication::translate("SetupFormBase", source, comment);
}

// Milliseconds between two validation passes. The OK button can lag behind an edit by up to this
// long.
constexpr int kSetupStateCheckMs = 500;
// Row ids in the status table. The first row is compared as the string "1", the second is read as
// a number.
constexpr int kAllZur3Id = 27;
constexpr int kSamplesLimitId = 28;
using settingsform::yesNo;

// Text that is not a number gives 0. Callers rely on that: a missing sample limit becomes 0, and
// an empty sample list reads as 0 samples, which maxRangeStep handles separately.
int toInt(const QString &text)
{
    return text.toInt();
}

} // namespace

SetupForm::SetupForm(SettingsDialogHost &host, CDeviceTest *deviceTest, QWidget *parent, Qt::WindowFlags flags)
    : ScrolledForm(parent, flags), deviceTest(deviceTest), m_host(host)
{
    // Everything below dereferences the widgets, so they have to be created first.
    buildForm();
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    // Without a device test both channels count as absent: a tall of 0 disables their lists. A
    // multipoint value above 1 selects range steps that double instead of growing by one.
    if (deviceTest) {
        setChannelState(deviceTest->tall[0], deviceTest->tall[1], deviceTest->multipoint[0] > 1, deviceTest->multipoint[1] > 1);
        connect(deviceTest, &CDeviceTest::antStateChanged, this, &SetupForm::antStateChangedSlot);
    } else {
        setChannelState(0, 0, false, false);
    }
    // Hidden, but still part of the exclusive group: loadFields checks it for a stored mode of 1
    // and slotAccepted writes that 1 back, so opening and accepting the form does not lose the
    // value.
    rbPanorama->hide();
    for (QGroupBox *group : m_groups)
        group->setStyleSheet(paramdialog::groupBoxSheet());
    for (QLineEdit *edit : {leSaveStep, leWorkingDir, leLabelDur, leFMSaveStep, leEpsilon})
        settingsform::setEditValidStyle(edit, true);
    // The user cannot pick this source directly. It becomes checked from code, either by
    // rbUseBTPClicked or by a stored GPS type of 0.
    rbGPSBTP->setEnabled(false);

    connect(this, &QDialog::accepted, this, &SetupForm::slotAccepted);
    connect(btDefaults, &QPushButton::clicked, this, &SetupForm::setDefaults);
    connect(btAddition, &QPushButton::clicked, this, &SetupForm::setAdditionParams);
    connect(btBrowseWorkingDir, &QPushButton::clicked, this, &SetupForm::browseWorkingDir);
    // The toggled signal also fires when code changes a button, so these connections, made before
    // loadFields, run while the stored values are being applied as well.
    connect(rbNoSensor, &QRadioButton::toggled, this, &SetupForm::rbNoSensorClicked);
    connect(rbUseBTP, &QRadioButton::toggled, this, &SetupForm::rbUseBTPClicked);
    connect(rbUseAntDispSensor, &QRadioButton::toggled, this, &SetupForm::rbUseAntSensorClicked);
    connect(rbGPSExternal, &QRadioButton::toggled, this, &SetupForm::rbGPSExternalClicked);

    // loadFields finds the stored language in languageCodes and uses that index as the combo row,
    // so both are filled before it runs.
    settingsform::fillLanguages(cbLanguage, languageCodes, m_host, m_host.programFolder());
    // Connected after the first setChannelState, so that the initial filling of the sample list
    // does not trigger rebuilds of the range lists.
    connect(cbSamplesNum, &QComboBox::currentIndexChanged, this, &SetupForm::samplesNumChanged);
    for (int i = 1; i <= 20; ++i)
        cbExtGPSComPort->addItem(QStringLiteral("COM%1").arg(i));
    for (const char *speed : {"2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400", "460800", "921600"})
        cbExtGPSSpeed->addItem(QLatin1String(speed));

    loadFields();
    // The tenth character of the device flags switches this choice off when it is "0". A shorter
    // string gives an empty mid() result, which differs from "0", so the button stays enabled.
    rbUseBTP->setEnabled(m_host.statusTable()->value(CDeviceTest::kDeviceFlagsId, true).mid(9, 1) != QLatin1String("0"));

    m_stateCheckTimer = new QTimer(this);
    connect(m_stateCheckTimer, &QTimer::timeout, this, &SetupForm::stateCheckTimerSlot);
    m_stateCheckTimer->start(kSetupStateCheckMs);
    settingsform::fitIntoParent(this);
}

SetupForm::~SetupForm()
{
    // Deleting the timer here stops the polling before the base classes take the widgets down. A
    // deleted child leaves its parent's list, so it is not destroyed twice.
    delete m_stateCheckTimer;
}

void SetupForm::buildForm()
{
    auto *top = new QVBoxLayout(this);
    QWidget *contents = settingsform::beginScrolledForm(this, top, "SetupFormBase", setupText("Basic settings", "Dialog caption"), 10,
                                                        QSize(1211, 938), scrollArea);
    setSizeGripEnabled(false);
    auto *page = new QGridLayout(contents);

    // Collects the box in m_groups, from which the constructor applies the style sheet, and
    // returns its grid. The helpers below reach the box again through grid->parentWidget().
    const auto group = [&](const char *name, const char *title, int row, int column) {
        auto *box = new QGroupBox(setupText(title), contents);
        box->setObjectName(QLatin1String(name));
        m_groups << box;
        page->addWidget(box, row, column);
        auto *grid = new QGridLayout(box);
        const QMargins m = grid->contentsMargins();
        grid->setContentsMargins(m.left(), 30, m.right(), m.bottom());
        return grid;
    };
    // The parent matters: radio buttons exclude each other among siblings, so parenting them to
    // the group box makes each box an independent choice.
    const auto radio = [&](QGridLayout *grid, const char *name, const char *caption, const char *tip, int row) {
        auto *r = new QRadioButton(setupText(caption), grid->parentWidget());
        r->setObjectName(QLatin1String(name));
        r->setToolTip(setupText(tip));
        grid->addWidget(r, row, 0);
        return r;
    };
    const auto edit = [&](QGridLayout *grid, const char *name, const char *tip, int row, int column) {
        auto *e = new QLineEdit(grid->parentWidget());
        e->setObjectName(QLatin1String(name));
        e->setToolTip(setupText(tip));
        grid->addWidget(e, row, column);
        return e;
    };
    const auto label = [&](QGridLayout *grid, const char *name, const char *caption, int row, int column) {
        auto *l = new QLabel(setupText(caption), grid->parentWidget());
        l->setObjectName(QLatin1String(name));
        grid->addWidget(l, row, column);
        return l;
    };
    const auto combo = [&](QGridLayout *grid, const char *name, const char *tip, int row, int column) {
        auto *c = new QComboBox(grid->parentWidget());
        c->setObjectName(QLatin1String(name));
        if (tip)
            c->setToolTip(setupText(tip));
        grid->addWidget(c, row, column);
        return c;
    };

    QGridLayout *recording = group("groupBox_2", "Recording mode", 0, 0);
    rbWriteByDistance = radio(recording, "rbWriteByDistance", "Recording by movement, step",
                              "Recording mode by movement with specified step", 0);
    leSaveStep = edit(recording, "leSaveStep", "Step movement for recording/visualization trace", 0, 1);
    label(recording, "label", "mm", 0, 2);
    rbWriteByTime = radio(recording, "rbWriteByTime", "Continuous recording", "Continuous recording mode", 1);
    rbWriteBySteps = radio(recording, "rbWriteBySteps", "Recording by steps", "Recording mode by manual steps", 2);

    QGridLayout *video = group("groupBox_3", "Video mode", 1, 0);
    rbPanorama = radio(video, "rbPanorama", "Panorama", "Panorama recording mode", 0);
    rbPhoto = radio(video, "rbPhoto", "Photo marks, saving step", "Photo marks recording mode", 1);
    leFMSaveStep = edit(video, "leFMSaveStep", "Step for the photolabels saving", 1, 1);
    label(video, "label_3", "m", 1, 2);
    rbVideoOff = radio(video, "rbVideoOff", "Disabled", "Video recording disabled", 2);

    QGridLayout *map = group("groupBox", "Map mode (access to Internet)", 2, 0);
    rbMapAuto = radio(map, "rbMapAuto", "Auto detect", "Automatically detect the Internet accessibility", 0);
    rbMapOnline = radio(map, "rbMapOnline", "Online", "Work with access Internet", 1);
    rbMapOffline = radio(map, "rbMapOffline", "Offline", "Work without access Internet", 2);

    QGridLayout *marks = group("groupBox_4", "Mark setting mode", 3, 0);
    rbSimpleLabel = radio(marks, "rbSimpleLabel", "Simple label", "Simple label on radarogram", 0);
    rbSoundLabel = radio(marks, "rbSoundLabel", "With sound comments", "Label on radarogram with sound comments", 1);
    leLabelDur = edit(marks, "leLabelDur", "Duration of the voice memo in seconds", 1, 1);
    label(marks, "label_2", "sec", 1, 2);

    QGridLayout *folder = group("groupBox_5", "Working folder", 4, 0);
    leWorkingDir = edit(folder, "leWorkingDir", "Working folder name with full path", 0, 0);
    leWorkingDir->setReadOnly(true);
    btBrowseWorkingDir = new QPushButton(QStringLiteral("..."), folder->parentWidget());
    btBrowseWorkingDir->setObjectName(QStringLiteral("btBrowseWorkingDir"));
    btBrowseWorkingDir->setToolTip(setupText("Working folder selection"));
    btBrowseWorkingDir->setMinimumWidth(30);
    btBrowseWorkingDir->setMaximumWidth(40);
    // Keeps Enter from pressing this button while it has the focus, so that Enter stays with OK,
    // the dialog's default button.
    btBrowseWorkingDir->setAutoDefault(false);
    folder->addWidget(btBrowseWorkingDir, 0, 1);

    auto *switches = new QHBoxLayout;
    auto *languageLabel = new QLabel(setupText("Language"), contents);
    languageLabel->setObjectName(QStringLiteral("label_9"));
    cbLanguage = new QComboBox(contents);
    cbLanguage->setObjectName(QStringLiteral("cbLanguage"));
    cbLanguage->setToolTip(setupText("The language of the user interface"));
    // Row 0 is also the fallback that loadFields selects when the stored language is not in
    // languageCodes.
    cbLanguage->addItem(setupText("English"));
    ckReverse = new QCheckBox(setupText("Clear trace on backward moving"), contents);
    ckReverse->setObjectName(QStringLiteral("ckReverse"));
    ckReverse->setToolTip(setupText("When cart will be moved backward, scanning data will be cleared"));
    ckUseBaidu = new QCheckBox(setupText("Use Baidu map"), contents);
    ckUseBaidu->setObjectName(QStringLiteral("ckUseBaidu"));
    // The element type is spelled out because the list mixes label, combo and checkbox pointers,
    // from which no common type can be deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{languageLabel, cbLanguage, ckReverse, ckUseBaidu})
        switches->addWidget(w);
    page->addLayout(switches, 5, 0, 1, 2);

    QGridLayout *antennas = group("groupBox_6", "Antennas parameters", 0, 1);
    label(antennas, "label_10", "Name for channel 1:", 0, 0);
    // Placeholder caption; setChannelState replaces it with the channel's name or "not connected"
    // before the constructor ends.
    lbNameChannel1 = label(antennas, "lbNameChannel1", "TextLabel", 0, 1);
    label(antennas, "label_12", "channel 2:", 0, 2);
    lbNameChannel2 = label(antennas, "lbNameChannel2", "TextLabel", 0, 3);
    label(antennas, "label_4", "Accumulation", 1, 0);
    cbPQAdd = combo(antennas, "cbPQAdd", "Value stacking in both channels", 1, 1);
    for (const char *n : {"1", "2", "4", "8", "16", "32", "64"})
        cbPQAdd->addItem(QLatin1String(n));
    label(antennas, "label_5", "Points number", 2, 0);
    cbSamplesNum = combo(antennas, "cbSamplesNum", "Number of points on both channels", 2, 1);
    // Starting content only. setChannelState clears this list and fills it to suit the connected
    // units.
    cbSamplesNum->addItems({QStringLiteral("256"), QStringLiteral("511")});
    label(antennas, "label_6", "Range channel 1", 3, 0);
    cbTallStep1 = combo(antennas, "cbTallStep1", "Range step for channel 1", 3, 1);
    label(antennas, "label_7", "channel 2", 3, 2);
    cbTallStep2 = combo(antennas, "cbTallStep2", "Range step for channel 2", 3, 3);
    label(antennas, "label_8", "Epsilon", 4, 0);
    leEpsilon = edit(antennas, "leEpsilon", "Value of dielectric constant", 4, 1);

    QGridLayout *odometer = group("groupBox_7", "Odometer type", 1, 1);
    rbNoSensor = radio(odometer, "rbNoSensor", "No odometer", "Work without odometer", 0);
    rbUseBTP = radio(odometer, "rbUseBTP", "VOV", "Use VOV as a displacement sensor", 1);
    rbUseODO1 = radio(odometer, "rbUseODO1", "ODO-1", "Use ODO-1 displacement sensor", 2);
    rbUseODO4 = radio(odometer, "rbUseODO4", "ODO4", "Use ODO4 displacement sensor", 3);
    rbUseEncoder = radio(odometer, "rbUseEncoder", "Encoder", "Use Encoder displacement sensor", 4);
    rbUseAntDispSensor = radio(odometer, "rbUseAntDispSensor", "DPI", "Use intellectual displacement sensor from antenna ZUR-3", 5);
    cbDispSensName = combo(odometer, "cbDispSensName", nullptr, 5, 1);

    QGridLayout *gps = group("groupBox_8", "GPS receiver type", 2, 1);
    rbGPSBTP = radio(gps, "rbGPSBTP", "VOV", "Use GPS data from VOV", 0);
    rbGPSAntenna = radio(gps, "rbGPSAntenna", "Control unit", "Use GPS data from control unit of antenna", 1);
    rbGPSExternal = radio(gps, "rbGPSExternal", "External", "Use GPS data from external GPS receiver", 2);
    cbExtGPSComPort = combo(gps, "cbExtGPSComPort", nullptr, 2, 1);
    cbExtGPSSpeed = combo(gps, "cbExtGPSSpeed", nullptr, 2, 2);

    QGridLayout *trajectory = group("groupBox_9", "Trajectory on map", 3, 1);
    rbMapByGPS = radio(trajectory, "rbMapByGPS", "By GPS coordinates", "Draw trajectory on map using GPS coordinates", 0);
    rbMapByWheels = radio(trajectory, "rbMapByWheels", "By wheels coordinates",
                          "Draw trajectory on map using wheel (linear) coordinates", 1);

    // Rows 0 to 5 hold the content. The empty row 6 takes up spare height, so the groups are not
    // stretched apart.
    page->setRowStretch(6, 1);

    auto *buttons = new QHBoxLayout;
    // These buttons belong to the dialog and go into the outer layout, below the scroll area, so
    // they stay visible while the page scrolls.
    const auto button = [&](const char *name, const QString &caption, const char *tip) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        if (tip)
            b->setToolTip(setupText(tip));
        buttons->addWidget(b);
        return b;
    };
    btAddition = button("btAddition", setupText("   Additional options...   "), "Changing additional options");
    btAddition->setAutoDefault(false);
    btDefaults = button("btDefaults", setupText("   Reset to factory settings   "), "Reset all settings to the factory defaults");
    btDefaults->setAutoDefault(false);
    buttons->addStretch(1);
    settingsform::addOkCancelButtons(this, buttons, "SetupFormBase", btOk, btCancel);
    btOk->setDefault(true);
    top->addLayout(buttons);
}

bool SetupForm::allZur3() const
{
    return m_host.statusTable()->value(kAllZur3Id, false) == QLatin1String("1");
}

// Brings the lists that depend on the hardware in line with the given channel state. It runs once
// while the form is built and again on every antStateChanged, and it selects samples, sensor and
// range steps from the settings, not from what the controls showed before.
void SetupForm::setChannelState(int tall1, int tall2, bool doubling1, bool doubling2)
{
    CStatusTable *table = m_host.statusTable();
    m_samplesLimit = toInt(table->value(kSamplesLimitId, false));
    m_channelTall[0] = tall1;
    m_channelTall[1] = tall2;
    m_rangeDoubling[0] = doubling1;
    m_rangeDoubling[1] = doubling2;
    const bool zur3 = allZur3();

    // Once samplesNumChanged is connected, clearing and refilling this list runs it and rebuilds
    // the range lists with interim values. The fillRangeLists call at the end sets the final
    // state.
    cbSamplesNum->clear();
    if (zur3) {
        cbSamplesNum->addItem(QStringLiteral("256"));
        // Doubles up to the limit: a limit of 2048 offers 256, 512, 1024 and 2048, while 1000
        // stops at 512. With a limit below 512 only 256 remains.
        for (int samples = 512; samples <= m_samplesLimit; samples *= 2)
            cbSamplesNum->addItem(QString::number(samples));
    } else {
        cbSamplesNum->addItems({QStringLiteral("256"), QStringLiteral("511")});
    }
    cbTallStep1->setEnabled(tall1 > 0);
    cbPQAdd->setEnabled(tall1 > 0);
    cbSamplesNum->setEnabled(tall1 > 0);
    cbTallStep2->setEnabled(tall2 > 0);
    // Bit 0 of buDevicesMask has to be set, and VOV must not be the odometer. rbUseBTPClicked
    // applies the same rule when the odometer changes, so the two have to be kept in step.
    rbGPSAntenna->setEnabled(deviceTest && (deviceTest->buDevicesMask & 1) && !rbUseBTP->isChecked());

    SettingsFile *settings = m_host.settings();
    if (zur3 && deviceTest) {
        // Names and masks are parallel lists: the row in the combo is the index into
        // sensorMaskList, both for this selection and in slotAccepted.
        setSensorList(deviceTest->sensorNames());
        sensorMaskList = deviceTest->sensorMasks();
        const int match = int(sensorMaskList.indexOf(int(settings->activeSensorMask())));
        if (match >= 0)
            cbDispSensName->setCurrentIndex(match);
    } else {
        setSensorList(QStringList());
    }
    const QString notConnected = tr("not connected");
    lbNameChannel1->setText(settingsform::channelName(deviceTest, 0, notConnected));
    lbNameChannel2->setText(settingsform::channelName(deviceTest, 1, notConnected));
    // If the stored count is not offered, the selection stays on the first entry. A stored 511,
    // for example, shows as 256 when the list holds powers of two.
    const int samples = cbSamplesNum->findText(QString::number(settings->samplesNum()), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (samples >= 0)
        cbSamplesNum->setCurrentIndex(samples);
    // Has to follow the sample selection, because both the step limit and the labels depend on it.
    // tallStep counts channels from 1, whereas the arrays and currentStep count from 0.
    fillRangeLists(settings->tallStep(1), settings->tallStep(2));
}

// An empty list disables both the combo and its radio button. Names alone are not enough: the
// device test must also report isAllZur3.
void SetupForm::setSensorList(const QStringList &names)
{
    cbDispSensName->clear();
    cbDispSensName->addItems(names);
    const bool offered = !names.isEmpty() && deviceTest && deviceTest->isAllZur3();
    rbUseAntDispSensor->setEnabled(offered);
    cbDispSensName->setEnabled(offered);
}

// Outside the allZur3 case, or with no sample count, the limit is a fixed 8. Otherwise it is the
// sample limit divided by the samples, scaled and capped per channel.
int SetupForm::maxRangeStep(int index, int samples) const
{
    const int limit = toInt(m_host.statusTable()->value(kSamplesLimitId, false));
    if (!allZur3() || samples <= 0)
        return 8;
    // Integer division: 2048 / 512 gives 4, and a multiplier of 2 makes that 8. More samples than
    // the limit give 0, which leaves the channel without steps.
    int r = limit / samples;
    if (deviceTest && deviceTest->rangesMult[index] > 0)
        r *= deviceTest->rangesMult[index];
    // The cap comes after the multiplication, so it bounds the final value. With r at 8 and a
    // maxRange of 6 the result is 6; a maxRange of 0 means no cap.
    if (deviceTest && deviceTest->maxRange[index] > 0 && r > deviceTest->maxRange[index])
        r = deviceTest->maxRange[index];
    return r;
}

// Rebuilds the steps of both channels and their labels for the selected sample count, then selects
// the given steps. m_rangeSteps and the combo rows have to stay in the same order, since
// currentStep maps one to the other by index.
void SetupForm::fillRangeLists(int step1, int step2)
{
    const int samples = toInt(cbSamplesNum->currentText());
    // Number of 256-sample blocks, rounded up: 256 gives 1, while 511 and 512 both give 2, and
    // 1024 gives 4. An empty list reads as 0 samples and still gives 1.
    const int blocks = (samples - 1) / 256 + 1;
    QComboBox *lists[2] = {cbTallStep1, cbTallStep2};
    // Steps start at 1, so the 0 that currentStep returns for "nothing selected" turns into the
    // smallest step.
    const int wanted[2] = {std::max(step1, 1), std::max(step2, 1)};
    for (int c = 0; c < 2; ++c) {
        const int max = maxRangeStep(c, samples);
        m_rangeSteps[c].clear();
        // With a maximum of 8, doubling yields 1, 2, 4, 8; otherwise it is 1 through 8.
        for (int s = 1; s <= max; s = m_rangeDoubling[c] ? s * 2 : s + 1)
            m_rangeSteps[c] << s;
        QComboBox *list = lists[c];
        // Rebuilding must not run samplesNumChanged's reading of the current steps.
        const QSignalBlocker quiet(list);
        list->clear();
        if (m_channelTall[c] > 0) {
            // Step 3 at 512 samples with a tall of 50 is shown as 3 * 2 * 50 = 300 ns.
            for (int s : m_rangeSteps[c])
                list->addItem(tr("%1 ns").arg(s * blocks * m_channelTall[c]));
        }
        // A step that is not in the new list gives -1, so nothing is selected and slotAccepted
        // leaves the stored step alone.
        list->setCurrentIndex(m_channelTall[c] > 0 ? int(m_rangeSteps[c].indexOf(wanted[c])) : -1);
    }
}

// Translates the selected row into a step through m_rangeSteps instead of parsing the ns label:
// row 2 of 1, 2, 4, 8 is step 4. Returns 0 when nothing is selected.
int SetupForm::currentStep(int index) const
{
    const QComboBox *list = index == 0 ? cbTallStep1 : cbTallStep2;
    const int current = list->currentIndex();
    return current >= 0 ? m_rangeSteps[index].value(current, 0) : 0;
}

// Copies the settings into the controls, both at construction and after a factory reset. The order
// counts, because checking some buttons changes others through their slots.
void SetupForm::loadFields()
{
    SettingsFile *s = m_host.settings();
    leSaveStep->setText(QString::number(s->saveStep()));
    const int writeMode = s->writeMode();
    // Within an exclusive group, unchecking the checked button has no effect. The change happens
    // when the button that matches the stored value is checked.
    rbWriteByDistance->setChecked(writeMode == 1);
    rbWriteByTime->setChecked(writeMode == 0);
    rbWriteBySteps->setChecked(writeMode == 2);
    const int panorama = s->panoramaMode();
    rbPanorama->setChecked(panorama == 1);
    rbPhoto->setChecked(panorama == 2);
    rbVideoOff->setChecked(panorama == 0);
    const int mapMode = s->mapMode();
    rbMapAuto->setChecked(mapMode == 0);
    rbMapOnline->setChecked(mapMode == 1);
    rbMapOffline->setChecked(mapMode == 2);
    leWorkingDir->setText(s->dataPath());
    rbSimpleLabel->setChecked(!s->soundLabelMode());
    rbSoundLabel->setChecked(s->soundLabelMode());
    leLabelDur->setText(QString::number(s->soundLabelDuration()));
    leFMSaveStep->setText(QString::number(s->fmSaveStep()));
    leEpsilon->setText(QString::number(s->epsilon(), 'g', 6));
    const int samples = cbSamplesNum->findText(QString::number(s->samplesNum()), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (samples >= 0)
        cbSamplesNum->setCurrentIndex(samples);
    const int pq = cbPQAdd->findText(QString::number(s->pqAdd()), Qt::MatchExactly);
    if (pq >= 0)
        cbPQAdd->setCurrentIndex(pq);
    // Selecting the sample count may already have rebuilt these lists around the steps on display,
    // so the stored steps are applied afterwards.
    fillRangeLists(s->tallStep(1), s->tallStep(2));
    cbLanguage->setCurrentIndex(0);
    // The last match wins if a code is listed twice.
    const int language = int(languageCodes.lastIndexOf(s->language()));
    if (language >= 0)
        cbLanguage->setCurrentIndex(language);
    const int type = s->dispSensorType();
    const int typeEx = s->dispSensorTypeEx();
    // If this button becomes checked here, rbNoSensorClicked switches the recording mode loaded
    // above to continuous.
    rbNoSensor->setChecked(type == 0);
    rbUseBTP->setChecked(type == 1);
    rbUseODO1->setChecked(typeEx == 3);
    rbUseODO4->setChecked(typeEx == 2);
    rbUseAntDispSensor->setChecked(typeEx == 7);
    rbUseEncoder->setChecked(typeEx == 8);
    // setSensorList enables the combo without looking at the radio button, and no toggled signal
    // comes if the button was already unchecked, so the state is set explicitly.
    cbDispSensName->setEnabled(rbUseAntDispSensor->isChecked() && deviceTest && deviceTest->isAllZur3());
    const int gps = s->gpsType();
    // Comes after the odometer buttons because checking VOV there moves the GPS source too. A
    // stored type of 1 or 2 then replaces that choice.
    rbGPSBTP->setChecked(gps == 0);
    rbGPSAntenna->setChecked(gps == 1);
    rbGPSExternal->setChecked(gps == 2);
    rbMapByGPS->setChecked(!s->mapByWheel());
    rbMapByWheels->setChecked(s->mapByWheel());
    ckReverse->setChecked(s->reverseRD());
    ckUseBaidu->setChecked(s->useBaidu());
    const int port = cbExtGPSComPort->findText(s->extGpsPortName(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (port >= 0)
        cbExtGPSComPort->setCurrentIndex(port);
    const int speed = cbExtGPSSpeed->findText(s->extGpsSpeed(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (speed >= 0)
        cbExtGPSSpeed->setCurrentIndex(speed);
    cbExtGPSComPort->setEnabled(rbGPSExternal->isChecked());
    cbExtGPSSpeed->setEnabled(rbGPSExternal->isChecked());
    // Sets the OK button and the field marks at once instead of waiting for the first timer tick.
    fieldsChanged(QString());
}

// Validates the whole form and ignores its argument. A numeric field counts only while its radio
// button is checked, so leftover text in an unused field does not block OK.
void SetupForm::fieldsChanged(const QString &)
{
    bool valid = true;
    const auto check = [&](QLineEdit *edit, bool when) {
        const bool ok = !when || settingsform::isNumberFrom(edit->text(), 1);
        settingsform::setEditValidStyle(edit, ok);
        valid = valid && ok;
    };
    check(leSaveStep, rbWriteByDistance->isChecked());
    check(leLabelDur, rbSoundLabel->isChecked());
    check(leFMSaveStep, rbPhoto->isChecked());
    bool number = false;
    const double epsilon = leEpsilon->text().toDouble(&number);
    const bool epsilonOk = number && int(epsilon) > 0;
    settingsform::setEditValidStyle(leEpsilon, epsilonOk);
    valid = valid && epsilonOk;
    // An empty folder is accepted. The disk is asked only if all other fields are valid, which
    // spares a lookup on ticks that would fail anyway.
    if (!leWorkingDir->text().isEmpty() && valid)
        valid = QFile::exists(leWorkingDir->text());
    btOk->setEnabled(valid);
    leLabelDur->setEnabled(rbSoundLabel->isChecked());
    leSaveStep->setEnabled(rbWriteByDistance->isChecked());
    leFMSaveStep->setEnabled(rbPhoto->isChecked());
}

// Polling covers changes to text and radio buttons alike, and also a working folder that
// disappears while the form is open.
void SetupForm::stateCheckTimerSlot()
{
    fieldsChanged(QString());
}

// Keeps the step numbers, not the times: step 3 with a tall of 50 goes from 150 ns at 256 samples
// to 300 ns at 512. A step above the new maximum ends up unselected.
void SetupForm::samplesNumChanged(int)
{
    fillRangeLists(currentStep(0), currentStep(1));
}

// Moves recording to continuous mode when the odometer is switched off. It acts only at that
// moment and does not lock the other modes.
void SetupForm::rbNoSensorClicked(bool checked)
{
    if (checked)
        rbWriteByTime->setChecked(true);
}

// Choosing VOV as odometer also takes it as the GPS source and blocks the control unit. Leaving
// VOV makes the control unit available again if the device reports it, but does not change the GPS
// source.
void SetupForm::rbUseBTPClicked(bool checked)
{
    if (checked) {
        rbGPSBTP->setChecked(true);
        rbGPSAntenna->setEnabled(false);
    } else {
        rbGPSAntenna->setEnabled(deviceTest && (deviceTest->buDevicesMask & 1));
    }
}

void SetupForm::rbUseAntSensorClicked(bool checked)
{
    cbDispSensName->setEnabled(checked && deviceTest && deviceTest->isAllZur3());
}

void SetupForm::rbGPSExternalClicked(bool)
{
    cbExtGPSComPort->setEnabled(rbGPSExternal->isChecked());
    cbExtGPSSpeed->setEnabled(rbGPSExternal->isChecked());
}

// Passes on the same values as the constructor, so a unit that appears or goes away is shown while
// the form is open.
void SetupForm::antStateChangedSlot()
{
    if (deviceTest)
        setChannelState(deviceTest->tall[0], deviceTest->tall[1], deviceTest->multipoint[0] > 1, deviceTest->multipoint[1] > 1);
}

// Puts the controls into the settings object without saving the file. In the radio chains, a group
// with nothing checked writes no key, so its stored value stays.
void SetupForm::slotAccepted()
{
    SettingsFile *s = m_host.settings();
    // The per-profile keys go where their getters read them: under the active profile's prefix.
    const auto profileKey = [s](const char *key) { return s->keyPrefix(QLatin1String(key)); };
    const auto set = [s](const QString &key, const QString &value) { s->setValue(key, value); };
    set(profileKey("SaveStep"), leSaveStep->text());
    if (rbWriteByTime->isChecked())
        set(profileKey("WriteMode"), QStringLiteral("0"));
    else if (rbWriteByDistance->isChecked())
        set(profileKey("WriteMode"), QStringLiteral("1"));
    else if (rbWriteBySteps->isChecked())
        set(profileKey("WriteMode"), QStringLiteral("2"));
    if (rbPanorama->isChecked())
        set(profileKey("PanoramaMode"), QStringLiteral("1"));
    else if (rbPhoto->isChecked())
        set(profileKey("PanoramaMode"), QStringLiteral("2"));
    else if (rbVideoOff->isChecked())
        set(profileKey("PanoramaMode"), QStringLiteral("0"));
    if (rbMapAuto->isChecked())
        set(QStringLiteral("MapMode"), QStringLiteral("0"));
    else if (rbMapOnline->isChecked())
        set(QStringLiteral("MapMode"), QStringLiteral("1"));
    else if (rbMapOffline->isChecked())
        set(QStringLiteral("MapMode"), QStringLiteral("2"));
    set(QStringLiteral("DataPath"), leWorkingDir->text());
    set(QStringLiteral("SoundLabelMode"), yesNo(rbSoundLabel->isChecked()));
    set(QStringLiteral("SoundLabelDuration"), leLabelDur->text());
    set(profileKey("FMSaveStep"), leFMSaveStep->text());
    set(profileKey("Epsilon"), leEpsilon->text());
    set(profileKey("SamplesNum"), cbSamplesNum->currentText());
    set(QStringLiteral("PQAdd"), cbPQAdd->currentText());
    // An absent channel, or a step that was not offered, has no selection. Skipping the key keeps
    // the stored step instead of overwriting it with 0.
    if (cbTallStep1->currentIndex() >= 0)
        set(profileKey("TallStep1"), QString::number(currentStep(0)));
    if (cbTallStep2->currentIndex() >= 0)
        set(profileKey("TallStep2"), QString::number(currentStep(1)));
    const int language = cbLanguage->currentIndex();
    if (language >= 0 && language < languageCodes.size())
        set(QStringLiteral("Language"), languageCodes[language]);
    // A null typeEx leaves DispSensorTypeEx unwritten. The type and typeEx pairs have to match the
    // numbers tested in loadFields, such as 3 for ODO-1 and 7 for DPI.
    const auto sensor = [&](const char *type, const char *typeEx) {
        set(profileKey("DispSensorType"), QLatin1String(type));
        if (typeEx)
            set(profileKey("DispSensorTypeEx"), QLatin1String(typeEx));
    };
    if (rbNoSensor->isChecked())
        sensor("0", nullptr);
    else if (rbUseBTP->isChecked())
        sensor("1", nullptr);
    else if (rbUseODO1->isChecked())
        sensor("2", "3");
    else if (rbUseODO4->isChecked())
        sensor("2", "2");
    else if (rbUseAntDispSensor->isChecked())
        sensor("2", "7");
    else if (rbUseEncoder->isChecked())
        sensor("2", "8");
    if (rbGPSBTP->isChecked())
        set(profileKey("GPSType"), QStringLiteral("0"));
    else if (rbGPSAntenna->isChecked())
        set(profileKey("GPSType"), QStringLiteral("1"));
    else if (rbGPSExternal->isChecked())
        set(profileKey("GPSType"), QStringLiteral("2"));
    if (rbMapByGPS->isChecked())
        set(QStringLiteral("MapByWheel"), QStringLiteral("No"));
    else if (rbMapByWheels->isChecked())
        set(QStringLiteral("MapByWheel"), QStringLiteral("Yes"));
    set(QStringLiteral("ReverseRD"), yesNo(ckReverse->isChecked()));
    set(QStringLiteral("UseBaidu"), yesNo(ckUseBaidu->isChecked()));
    // The mask follows the chosen odometer. With no odometer, or with VOV, the key is left as it
    // is.
    if (rbUseAntDispSensor->isChecked()) {
        const int current = cbDispSensName->currentIndex();
        // setChannelState can empty the combo without clearing sensorMaskList; the row is then -1
        // and no leftover mask is written. Masks are stored as bare hexadecimal digits, so 32
        // becomes "20".
        if (cbDispSensName->count() > 0 && current >= 0 && current < sensorMaskList.size())
            set(profileKey("ActiveSensorMask"), QString::number(sensorMaskList[current], 16));
    } else if (rbUseODO1->isChecked()) {
        set(profileKey("ActiveSensorMask"), QStringLiteral("10010"));
    } else if (rbUseODO4->isChecked()) {
        set(profileKey("ActiveSensorMask"), QStringLiteral("10"));
    } else if (rbUseEncoder->isChecked()) {
        set(profileKey("ActiveSensorMask"), QStringLiteral("20"));
    }
    set(QStringLiteral("ExtGPSPortName"), cbExtGPSComPort->currentText());
    set(QStringLiteral("ExtGPSSpeed"), cbExtGPSSpeed->currentText());
}

// The fields are reloaded only if the reset reports success; otherwise the user's unsaved edits
// stay.
void SetupForm::setDefaults()
{
    if (settingsform::factoryReset(this, m_host))
        loadFields();
}

// Accepting the child dialog saves the settings file right away. Edits still pending in this form
// are not part of it, since they reach the settings only through slotAccepted.
void SetupForm::setAdditionParams()
{
    AddSetupForm dialog(m_host, deviceTest, this);
    if (dialog.exec() == QDialog::Accepted && !m_host.settings()->save())
        m_host.writeErrorLog(QStringLiteral("Settings file writing error: %1").arg(m_host.settings()->filePath()));
}

void SetupForm::browseWorkingDir()
{
    const QString folder = m_host.chooseDirectory(this, tr("Selecting the working directory"), leWorkingDir->text());
    // An empty result means no folder was chosen, so the old path stays. The edit is read-only,
    // which makes this the user's way to change it.
    if (!folder.isEmpty())
        leWorkingDir->setText(folder);
}

void SetupForm::keyPressEvent(QKeyEvent *event)
{
    // A key that passShiftKeyToParent reports as handled must not reach the base class as well.
    if (!paramdialog::passShiftKeyToParent(this, event))
        ScrolledForm::keyPressEvent(event);
}
