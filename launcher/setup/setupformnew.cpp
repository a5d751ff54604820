/*
 * Builds a single-column settings dialog that can also be operated through a navigation cursor
 * driven by keys and the wheel. The constructor creates the widgets, attaches the cursor, connects
 * the signals and only then loads the stored values, so that the slots see those changes. A timer
 * keeps validating through fieldsChanged, accept checks the file name prefix once more, and
 * slotAccepted writes the settings. While the additional options dialog is open, childDialogOpen
 * diverts wheel events to it instead of the form's own cursor.
 */
#include "setupformnew.h"

#include "addsetupformnew.h"
#include "devicetest.h"
#include "settingsdialoghost.h"
#include "settingsfile.h"
#include "settingsformkit.h"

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
#include <QWheelEvent>

namespace {

// Uses its own context, "SetupFormNewBase", so a caption shared with another form needs its own
// translation entry here. Without one the source text is shown.
QString setupNewText(const char *source, const char *comment = nullptr)
{
    return QCoreApplication::translate("SetupFormNewBase", source, comment);
}

// Milliseconds between validation passes. Because OK is refreshed only that often after an edit,
// accept tests the prefix again.
constexpr int kSetupNewStateCheckMs = 500;
using settingsform::yesNo;

} // namespace

SetupFormNew::SetupFormNew(SettingsDialogHost &host, CDeviceTest *deviceTest, QWidget *parent, Qt::WindowFlags flags)
    : ScrolledForm(parent, flags), deviceTest(deviceTest), m_host(host)
{
    // Comes first because the cursor below is given scrollArea, and the styling loop needs the
    // boxes collected in m_groups.
    buildForm();
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    cursor = std::make_unique<paramdialog::NavigationCursor>(this, paramdialog::NavigationCursor::Variant::BasicSettings,
                                                             scrollArea);
    // Makes this form the event filter's receiver. The cursor already exists at this point, so
    // eventFilter can hand arrow keys to it.
    paramdialog::watchAllWidgets(this, this);
    paramdialog::claimCursorKeys(this);
    for (QGroupBox *group : m_groups)
        group->setStyleSheet(paramdialog::groupBoxSheet());

    connect(this, &QDialog::accepted, this, &SetupFormNew::slotAccepted);
    connect(btDefaults, &QPushButton::clicked, this, &SetupFormNew::setDefaults);
    connect(btAddition, &QPushButton::clicked, this, &SetupFormNew::setAdditionParams);
    connect(btBrowseWorkingDir, &QPushButton::clicked, this, &SetupFormNew::browseWorkingDir);
    // Connected before loadFields: if the stored setting checks the box, this slot is what enables
    // the prefix field.
    connect(ckUseFilePrefix, &QCheckBox::stateChanged, this, &SetupFormNew::useFilePrefixChanged);

    // The codes have to be there before loadFields, which uses an index in languageCodes as the
    // row of the combo.
    settingsform::fillLanguages(cbLanguage, languageCodes, m_host, m_host.programFolder());
    loadFields();

    // Started after loading, so the first tick already sees the stored values.
    m_stateCheckTimer = new QTimer(this);
    connect(m_stateCheckTimer, &QTimer::timeout, this, &SetupFormNew::stateCheckTimerSlot);
    m_stateCheckTimer->start(kSetupNewStateCheckMs);
    settingsform::fitIntoParent(this);
}

SetupFormNew::~SetupFormNew()
{
    // Ends the polling before the rest of the form is torn down. Deleting a child also removes it
    // from its parent, so there is no second delete.
    delete m_stateCheckTimer;
}

void SetupFormNew::buildForm()
{
    auto *top = new QVBoxLayout(this);
    QWidget *contents = settingsform::beginScrolledForm(this, top, "SetupFormNewBase", setupNewText("Basic settings", "Dialog caption"),
                                                        15, QSize(1075, 829), scrollArea);
    auto *column = new QVBoxLayout(contents);

    // Adds the box to the column at once, so the order of the group calls below is the order on
    // screen. m_groups lets the constructor style the boxes later.
    const auto group = [&](const char *name, const char *title) {
        auto *box = new QGroupBox(setupNewText(title), contents);
        box->setObjectName(QLatin1String(name));
        m_groups << box;
        column->addWidget(box);
        return box;
    };
    const auto label = [&](QWidget *parent, const char *name, const char *caption) {
        auto *l = new QLabel(setupNewText(caption), parent);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    // Buttons with the same parent exclude each other, so the parent has to be the group box whose
    // choice they form.
    const auto radio = [&](QWidget *parent, const char *name, const char *caption, const char *tip) {
        auto *r = new QRadioButton(setupNewText(caption), parent);
        r->setObjectName(QLatin1String(name));
        r->setToolTip(setupNewText(tip));
        return r;
    };
    // Creates the checkbox without placing it, because the prefix checkbox shares a row with its
    // edit while the others go straight into the column.
    const auto check = [&](const char *name, const char *caption, const char *tip) {
        auto *c = new QCheckBox(setupNewText(caption), contents);
        c->setObjectName(QLatin1String(name));
        if (tip)
            c->setToolTip(setupNewText(tip));
        return c;
    };
    // Replaces only the top margin and keeps the style's values for the other sides.
    const auto topMargin = [](QLayout *layout) {
        const QMargins m = layout->contentsMargins();
        layout->setContentsMargins(m.left(), 40, m.right(), m.bottom());
    };

    QGroupBox *antennas = group("groupBox_6", "Antennas parameters");
    auto *antennaGrid = new QGridLayout(antennas);
    topMargin(antennaGrid);
    // Placeholder captions; loadFields puts in the channel names or "not connected".
    lbNameChannel1 = label(antennas, "lbNameChannel1", "TextLabel");
    lbNameChannel2 = label(antennas, "lbNameChannel2", "TextLabel");
    antennaGrid->addWidget(label(antennas, "label_10", "Name for channel 1:"), 0, 0);
    antennaGrid->addWidget(lbNameChannel1, 0, 1);
    antennaGrid->addWidget(label(antennas, "label_12", "channel 2:"), 0, 2);
    antennaGrid->addWidget(lbNameChannel2, 0, 3);
    antennaGrid->addWidget(label(antennas, "label_4", "Accumulation"), 1, 0);
    cbPQAdd = new QComboBox(antennas);
    cbPQAdd->setObjectName(QStringLiteral("cbPQAdd"));
    cbPQAdd->setToolTip(setupNewText("Value stacking in both channels"));
    for (const char *n : {"1", "2", "4", "8", "16", "32", "64"})
        cbPQAdd->addItem(QLatin1String(n));
    antennaGrid->addWidget(cbPQAdd, 1, 1);

    QGroupBox *folder = group("groupBox_5", "Working folder");
    auto *folderRow = new QHBoxLayout(folder);
    topMargin(folderRow);
    leWorkingDir = new QLineEdit(folder);
    leWorkingDir->setObjectName(QStringLiteral("leWorkingDir"));
    // The path can be changed only through the browse button, so what fieldsChanged checks is a
    // stored or a chosen folder.
    leWorkingDir->setReadOnly(true);
    leWorkingDir->setToolTip(setupNewText("Working folder name with full path"));
    btBrowseWorkingDir = new QPushButton(QStringLiteral("..."), folder);
    btBrowseWorkingDir->setObjectName(QStringLiteral("btBrowseWorkingDir"));
    btBrowseWorkingDir->setToolTip(setupNewText("Working folder selection"));
    btBrowseWorkingDir->setMinimumWidth(30);
    btBrowseWorkingDir->setMaximumWidth(40);
    btBrowseWorkingDir->setAutoDefault(false);
    folderRow->addWidget(leWorkingDir);
    folderRow->addWidget(btBrowseWorkingDir);

    QGroupBox *map = group("groupBox", "Map mode (access to Internet)");
    auto *mapRow = new QHBoxLayout(map);
    topMargin(mapRow);
    rbMapAuto = radio(map, "rbMapAuto", "Auto detect", "Automatically detect the Internet accessibility");
    rbMapOnline = radio(map, "rbMapOnline", "Online", "Work with access Internet");
    rbMapOffline = radio(map, "rbMapOffline", "Offline", "Work without access Internet");
    for (QWidget *w : {rbMapAuto, rbMapOnline, rbMapOffline})
        mapRow->addWidget(w);

    QGroupBox *marks = group("groupBox_4", "Mark setting mode");
    auto *marksGrid = new QGridLayout(marks);
    topMargin(marksGrid);
    rbSimpleLabel = radio(marks, "rbSimpleLabel", "Simple label", "Simple label on radarogram");
    rbSoundLabel = radio(marks, "rbSoundLabel", "With sound comments", "Label on radarogram with sound comments");
    leLabelDur = new QLineEdit(marks);
    leLabelDur->setObjectName(QStringLiteral("leLabelDur"));
    leLabelDur->setToolTip(setupNewText("Duration of the voice memo in seconds"));
    marksGrid->addWidget(rbSimpleLabel, 0, 0);
    marksGrid->addWidget(rbSoundLabel, 1, 0);
    marksGrid->addWidget(leLabelDur, 1, 1);
    marksGrid->addWidget(label(marks, "label_2", "sec"), 1, 2);

    QGroupBox *trajectory = group("groupBox_9", "Trajectory on map");
    auto *trajectoryRow = new QHBoxLayout(trajectory);
    topMargin(trajectoryRow);
    rbMapByGPS = radio(trajectory, "rbMapByGPS", "By GPS coordinates", "Draw trajectory on map using GPS coordinates");
    rbMapByWheels = radio(trajectory, "rbMapByWheels", "By wheels coordinates",
                          "Draw trajectory on map using wheel (linear) coordinates");
    trajectoryRow->addWidget(rbMapByGPS);
    trajectoryRow->addWidget(rbMapByWheels);

    auto *languageRow = new QHBoxLayout;
    languageRow->addWidget(label(contents, "label_9", "Language"));
    cbLanguage = new QComboBox(contents);
    cbLanguage->setObjectName(QStringLiteral("cbLanguage"));
    cbLanguage->setToolTip(setupNewText("The language of the user interface"));
    cbLanguage->addItem(setupNewText("English"));
    languageRow->addWidget(cbLanguage, 1);
    column->addLayout(languageRow);

    ckReverse = check("ckReverse", "Clear trace on backward moving",
                      "When cart will be moved backward, scanning data will be cleared");
    ckUseBaidu = check("ckUseBaidu", "Use Baidu map", nullptr);
    ckWriteGPRX = check("ckWriteGPRX", "Write in GPRX format", "Write in GPRX format at scanning");
    ckUseFilePrefix = check("ckUseFilePrefix", "File name prefix",
                            "This prefix will be used to create a name of file at scanning");
    leFileNamePrefix = new QLineEdit(contents);
    leFileNamePrefix->setObjectName(QStringLiteral("leFileNamePrefix"));
    // Matches the checkbox, which starts unchecked. If loadFields leaves it unchecked, no signal
    // comes and this state remains.
    leFileNamePrefix->setEnabled(false);
    for (QWidget *w : {ckReverse, ckUseBaidu, ckWriteGPRX})
        column->addWidget(w);
    auto *prefixRow = new QHBoxLayout;
    prefixRow->addWidget(ckUseFilePrefix);
    prefixRow->addWidget(leFileNamePrefix, 1);
    column->addLayout(prefixRow);

    const auto button = [&](const char *name, const QString &caption, const char *tip) {
        // The parent is the page itself, so these buttons scroll along with the content.
        auto *b = new QPushButton(caption, contents);
        b->setObjectName(QLatin1String(name));
        if (tip)
            b->setToolTip(setupNewText(tip));
        return b;
    };
    btAddition = button("btAddition", setupNewText("   Additional options...   "), "Changing additional options");
    // Without this, Enter would press the button when it has the focus instead of going to OK.
    btAddition->setAutoDefault(false);
    btDefaults = button("btDefaults", setupNewText("   Reset to factory settings   "), "Reset all settings to the factory defaults");
    btDefaults->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    for (QWidget *w : {btAddition, btDefaults})
        buttons->addWidget(w);
    buttons->addStretch(1);
    settingsform::addOkCancelButtons(this, buttons, "SetupFormNewBase", btOk, btCancel);
    btOk->setDefault(true);
    column->addLayout(buttons);
    column->addStretch(1);
}

// Runs at construction and after a factory reset. The channel names are read only here, so they
// show the state at that moment.
void SetupFormNew::loadFields()
{
    SettingsFile *s = m_host.settings();
    const QString notConnected = tr("not connected");
    lbNameChannel1->setText(settingsform::channelName(deviceTest, 0, notConnected));
    lbNameChannel2->setText(settingsform::channelName(deviceTest, 1, notConnected));
    const int mapMode = s->mapMode();
    rbMapAuto->setChecked(mapMode == 0);
    rbMapOnline->setChecked(mapMode == 1);
    rbMapOffline->setChecked(mapMode == 2);
    if (mapMode < 0 || mapMode > 2) {
        // A value no button stands for shows none checked.
        for (QRadioButton *b : {rbMapAuto, rbMapOnline, rbMapOffline}) {
            // Qt refuses to uncheck the checked button of an exclusive group, so exclusivity is
            // lifted for the moment of unchecking. With a mode of 5, for example, slotAccepted
            // then finds no button checked and leaves MapMode as it is.
            b->setAutoExclusive(false);
            b->setChecked(false);
            b->setAutoExclusive(true);
        }
    }
    leWorkingDir->setText(s->dataPath());
    rbSimpleLabel->setChecked(!s->soundLabelMode());
    rbSoundLabel->setChecked(s->soundLabelMode());
    leLabelDur->setText(QString::number(s->soundLabelDuration()));
    // Row 0 stays selected if the stored language is not among the codes.
    cbLanguage->setCurrentIndex(0);
    const int language = int(languageCodes.indexOf(s->language()));
    if (language >= 0)
        cbLanguage->setCurrentIndex(language);
    rbMapByGPS->setChecked(!s->mapByWheel());
    rbMapByWheels->setChecked(s->mapByWheel());
    ckReverse->setChecked(s->reverseRD());
    ckUseBaidu->setChecked(s->useBaidu());
    ckWriteGPRX->setChecked(s->useGprx());
    ckUseFilePrefix->setChecked(s->useFileNamePrefix());
    leFileNamePrefix->setText(s->fileNamePrefix());
    // Row 0, a value of 1, is the fallback. The entries are compared as numbers: a stored 8
    // selects row 3, while a stored 5 matches nothing and shows 1.
    cbPQAdd->setCurrentIndex(0);
    for (int i = 0; i < cbPQAdd->count(); ++i) {
        if (cbPQAdd->itemText(i).toInt() == s->pqAdd()) {
            cbPQAdd->setCurrentIndex(i);
            break;
        }
    }
    fieldsChanged(QString());
}

// Validates everything and ignores its argument. The duration counts only while sound labels are
// chosen, and an empty working folder is accepted.
void SetupFormNew::fieldsChanged(const QString &)
{
    bool valid = true;
    if (rbSoundLabel->isChecked())
        valid = settingsform::isNumberFrom(leLabelDur->text(), 1);
    if (!leWorkingDir->text().isEmpty())
        valid = valid && QFile::exists(leWorkingDir->text());
    // Checked even while the prefix checkbox is off, because slotAccepted stores the text in
    // either case.
    const bool prefix = settingsform::isFileNamePrefix(leFileNamePrefix->text());
    paramdialog::markInvalid(leFileNamePrefix, !prefix);
    btOk->setEnabled(valid && prefix);
    leLabelDur->setEnabled(rbSoundLabel->isChecked());
}

void SetupFormNew::stateCheckTimerSlot()
{
    fieldsChanged(QString());
}

// Only the editing is blocked; the text stays in the field and is still saved.
void SetupFormNew::useFilePrefixChanged(int state)
{
    leFileNamePrefix->setEnabled(state == Qt::Checked);
}

void SetupFormNew::accept()
{
    // The prefix starts the names of the acquisition program's folders and files.
    if (!settingsform::isFileNamePrefix(leFileNamePrefix->text())) {
        paramdialog::markInvalid(leFileNamePrefix, true);
        btOk->setEnabled(false);
        // Returning without the base call keeps the dialog open. The accepted signal is not sent,
        // so slotAccepted does not run and no setting changes.
        return;
    }
    ScrolledForm::accept();
}

// Runs on the accepted signal, after accept has passed the prefix. It changes the settings object
// but does not save the file, and its keys are written without a profile prefix.
void SetupFormNew::slotAccepted()
{
    SettingsFile *s = m_host.settings();
    if (rbMapAuto->isChecked())
        s->setValue(QStringLiteral("MapMode"), QStringLiteral("0"));
    else if (rbMapOnline->isChecked())
        s->setValue(QStringLiteral("MapMode"), QStringLiteral("1"));
    else if (rbMapOffline->isChecked())
        s->setValue(QStringLiteral("MapMode"), QStringLiteral("2"));
    s->setValue(QStringLiteral("DataPath"), leWorkingDir->text());
    s->setValue(QStringLiteral("SoundLabelMode"), yesNo(rbSoundLabel->isChecked()));
    s->setValue(QStringLiteral("SoundLabelDuration"), leLabelDur->text());
    s->setValue(QStringLiteral("PQAdd"), cbPQAdd->currentText());
    const int language = cbLanguage->currentIndex();
    // The row may have no matching code, so the index is checked against the list before use.
    if (language >= 0 && language < languageCodes.size())
        s->setValue(QStringLiteral("Language"), languageCodes[language]);
    if (rbMapByGPS->isChecked())
        s->setValue(QStringLiteral("MapByWheel"), QStringLiteral("No"));
    else if (rbMapByWheels->isChecked())
        s->setValue(QStringLiteral("MapByWheel"), QStringLiteral("Yes"));
    s->setValue(QStringLiteral("ReverseRD"), yesNo(ckReverse->isChecked()));
    s->setValue(QStringLiteral("UseBaidu"), yesNo(ckUseBaidu->isChecked()));
    s->setValue(QStringLiteral("UseGPRX"), yesNo(ckWriteGPRX->isChecked()));
    s->setValue(QStringLiteral("UseFileNamePrefix"), yesNo(ckUseFilePrefix->isChecked()));
    s->setValue(QStringLiteral("FileNamePrefix"), leFileNamePrefix->text());
}

// Reloads only after a successful reset, otherwise the edits in the form are kept.
void SetupFormNew::setDefaults()
{
    if (settingsform::factoryReset(this, m_host))
        loadFields();
}

void SetupFormNew::setAdditionParams()
{
    // Set before exec, which blocks until the child closes. During that time wheelEvent passes its
    // events on.
    childDialogOpen = true;
    {
        // The inner block destroys the dialog before the flag is cleared, so this form's cursor
        // does not take the wheel while the child still exists. The connection ends with the
        // dialog.
        AddSetupFormNew dialog(m_host, deviceTest, this);
        connect(this, &SetupFormNew::sendWheelEvent, &dialog, &AddSetupFormNew::processWheelEvent);
        // An accepted child dialog is saved to disk at once, without this form's own pending
        // edits. A failed save is only logged.
        if (dialog.exec() == QDialog::Accepted && !m_host.settings()->save())
            m_host.writeErrorLog(QStringLiteral("Settings file writing error: %1").arg(m_host.settings()->filePath()));
    }
    childDialogOpen = false;
}

void SetupFormNew::browseWorkingDir()
{
    const QString folder = m_host.chooseDirectory(this, tr("Selecting the working directory"), leWorkingDir->text());
    // Nothing chosen gives an empty string, and the previous folder is kept.
    if (!folder.isEmpty())
        leWorkingDir->setText(folder);
}

// Entry point for a wheel event handed over from outside. It goes through wheelEvent, so an open
// child dialog gets it in turn.
void SetupFormNew::processWheelEvent(QWheelEvent *event)
{
    wheelEvent(event);
}

void SetupFormNew::wheelEvent(QWheelEvent *event)
{
    if (childDialogOpen) {
        // The pointer is passed on without a copy, so the receiver has to use it during the call
        // and must not keep it.
        emit sendWheelEvent(event);
        return;
    }
    cursor->wheel(event);
}

void SetupFormNew::keyPressEvent(QKeyEvent *event)
{
    // The cursor has the first say; keys it does not use get the base dialog's normal handling.
    if (!cursor->keyPress(event))
        ScrolledForm::keyPressEvent(event);
}

bool SetupFormNew::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true stops the event, so the focused widget does not also act on an arrow key the
    // cursor has used. The null test covers events that arrive while there is no cursor.
    if (cursor && cursor->filterArrow(event))
        return true;
    return ScrolledForm::eventFilter(watched, event);
}
