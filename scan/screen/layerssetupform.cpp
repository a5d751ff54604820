/*
 * Lets the operator edit the road and layer settings and writes them back when the dialog is
 * accepted. The constructor takes pointers to two settings objects plus the channel time ranges,
 * fills the edits and starts a timer. Each tick rechecks the texts, colours the fields and enables
 * Ok only while every checked field passes. Accepting stores the edits in the road settings,
 * except the wave velocity, which is turned back into the epsilon of the suite settings. Zone
 * borders belong to the time range they were entered for, so that range is stored beside them.
 */
#include "layerssetupform.h"

#include "scanapplication.h"
#include "settingsfile.h"

#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace {

// Indexed 0 to 3 like zoneEdit() and the values array in fill(); a change of order must be made in
// all of them.
const char *const kZoneKeys[4] = {"UpTop", "UpBottom", "BottomTop", "BottomBottom"};
// Default zone borders as shares of the channel's time range. They rise, as checkFields() demands
// of the borders: a range of 100 gives 1, 30, 35 and 70.
const double kZoneShares[4] = {0.01, 0.3, 0.35, 0.7};

// Six significant digits without trailing zeros: 17.50 becomes 17.5 and 10.606601 becomes 10.6066.
QString number(double v)
{
    return QString::number(v, 'g', 6);
}

QString yesNo(bool on)
{
    return on ? QStringLiteral("Yes") : QStringLiteral("No");
}

// The value of an edit, or nothing when its text does not convert.
std::optional<double> doubleOf(const QLineEdit *edit)
{
    bool ok = false;
    const double v = edit->text().toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// The text must be a whole decimal number, so 1.5 gives nothing. The result is still a double, so
// that checkFields() can put both kinds of field through one rule.
std::optional<double> intOf(const QLineEdit *edit)
{
    bool ok = false;
    const int v = edit->text().toInt(&ok, 10);
    return ok ? std::optional<double>(v) : std::nullopt;
}

} // namespace

// The second range is read even with one channel; the loops over channels stop at the channel
// count and then leave it unused.
LayersSetupForm::Sources LayersSetupForm::applicationSources()
{
    CApplication *app = scanApp();
    Sources s;
    s.channels = app->channelsCount();
    s.timeRange[0] = app->channelTimeRange(1);
    s.timeRange[1] = app->channelTimeRange(2);
    s.road = app->ldSettings();
    s.suite = app->settings();
    return s;
}

LayersSetupForm::LayersSetupForm(QWidget *parent, Qt::WindowFlags flags)
    : LayersSetupForm(applicationSources(), parent, flags)
{
}

LayersSetupForm::LayersSetupForm(const Sources &sources, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , m_sources(sources)
{
    setupUi(this);
    // A title but no close or system-menu button: the dialog ends through Ok or Cancel. (Without
    // the customize hint Qt would add those buttons back.)
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    const QString boxStyle = QStringLiteral(
        "QGroupBox {border: 1px solid gray;border-radius: 3px;margin: 10px;padding: 10 px 0px 0px 0px;}"
        "QGroupBox::title {subcontrol-origin: margin;subcontrol-position: top center;}");
    groupBox->setStyleSheet(boxStyle);
    groupBox_4->setStyleSheet(boxStyle);
    groupBox_5->setStyleSheet(boxStyle);
    connect(this, &QDialog::accepted, this, &LayersSetupForm::slotAccepted);
    fill();
    // With one channel the second column is neither filled nor checked, so its empty edits do not
    // hold Ok back.
    const bool two = m_sources.channels > 1;
    for (int which = 0; which < 4; ++which)
        zoneEdit(2, which)->setEnabled(two);
    // Polling covers all the edits without a connection for each one. The form owns the timer,
    // which ends with it.
    m_stateTimer = new QTimer(this);
    connect(m_stateTimer, &QTimer::timeout, this, &LayersSetupForm::stateCheckTimerSlot);
    m_stateTimer->start(kCheckMs);
    const QScreen *s = screen();
    if (s) {
        const int fitted = fittedHeight(height(), s->geometry().height());
        if (fitted != height())
            resize(width(), fitted);
    }
}

// Only a dialog taller than the screen is shrunk, to 85 percent of the screen height: on 600
// pixels it becomes 510. An equal height is kept.
int LayersSetupForm::fittedHeight(int dialogHeight, int screenHeight)
{
    if (screenHeight < dialogHeight)
        return int(screenHeight * 0.85);
    return dialogHeight;
}

QString LayersSetupForm::validStyle()
{
    return QStringLiteral("QLineEdit {font-size: 10pt; color:black; background-color:white; border-width: 1px; "
                          "border-style: solid; border-color: black}"
                          "QLineEdit:focus {background-color:rgba(0, 255, 0, 25%)}");
}

// Without a focus rule, unlike the valid style, so the field stays yellow while it is being
// corrected.
QString LayersSetupForm::invalidStyle()
{
    return QStringLiteral("QLineEdit {font-size: 10pt; color:black; background-color:yellow; border-width: 1px; "
                          "border-style: solid; border-color: black}");
}

// Any channel other than 2 gives the first column. The index is not checked and must be 0 to 3.
QLineEdit *LayersSetupForm::zoneEdit(int channel, int which) const
{
    static constexpr int kCount = 4;
    QLineEdit *const one[kCount] = {leUpperTop1, leUpperBottom1, leBottomTop1, leBottomBottom1};
    QLineEdit *const two[kCount] = {leUpperTop2, leUpperBottom2, leBottomTop2, leBottomBottom2};
    return channel == 2 ? two[which] : one[which];
}

void LayersSetupForm::fill()
{
    SettingsFile *road = m_sources.road;
    leRoadSection->setText(road->roadSection());
    leKm->setText(QString::number(road->startingPointKm()));
    leM->setText(QString::number(road->startingPointM()));
    (road->moveForward() ? rbForward : rbBackward)->setChecked(true);
    for (int channel = 1; channel <= qMin(m_sources.channels, 2); ++channel) {
        const int range = m_sources.timeRange[channel - 1];
        // Stored borders count only if they were saved for the present time range. Otherwise the
        // default shares apply: a range of 50 gives 0.5, 15, 17.5 and 35.
        const bool stored = road->tall(channel) == range;
        const double values[4] = {road->upTop(channel), road->upBottom(channel), road->bottomTop(channel),
                                  road->bottomBottom(channel)};
        for (int which = 0; which < 4; ++which)
            zoneEdit(channel, which)->setText(number(stored ? values[which] : range * kZoneShares[which]));
    }
    (road->onMaximum() ? rbOnMax : rbOnMin)->setChecked(true);
    ckGlobal->setChecked(road->global());
    leMinThick->setText(number(road->minThick()));
    leMaxThick->setText(number(road->maxThick()));
    // The velocity shown is derived from epsilon, which must be above zero: 9 gives 15 / 3 = 5.
    leWaveVel->setText(number(15.0 / std::sqrt(m_sources.suite->epsilon())));
    leReportInterval->setText(number(road->reportInterval()));
    ckRecordReport->setChecked(road->reportOn());
    (road->reportHtml() ? rbHTML : rbXLS)->setChecked(true);
}

// Goes through all the fields without stopping at the first bad one, so that each gets its own
// colour.
bool LayersSetupForm::checkFields()
{
    bool all = true;
    auto mark = [&all](QLineEdit *edit, bool valid) {
        // The style is set only when it changes, since this runs at every timer tick and a new
        // style sheet makes Qt restyle the edit.
        const QString style = valid ? validStyle() : invalidStyle();
        if (edit->styleSheet() != style)
            edit->setStyleSheet(style);
        all = all && valid;
    };
    // A field whose text does not convert is invalid; comparisons use the neighbour's value
    // as converted, also when the neighbour itself is invalid.
    auto rule = [](const std::optional<double> &v, auto predicate) { return v && predicate(*v); };

    const auto km = intOf(leKm);
    const auto m = intOf(leM);
    mark(leKm, rule(km, [](double v) { return v >= 0; }));
    mark(leM, rule(m, [](double v) { return v >= 0; }));
    for (int channel = 1; channel <= qMin(m_sources.channels, 2); ++channel) {
        // Starts empty for each channel, so the two columns are not compared with each other. Each
        // border must exceed the one before it, and an unreadable one counts as 0: with 5, 3, 4
        // only the 3 is marked, as 4 is above 3.
        std::optional<double> previous;
        for (int which = 0; which < 4; ++which) {
            const auto v = doubleOf(zoneEdit(channel, which));
            const bool valid = which == 0 ? rule(v, [](double x) { return x >= 0; })
                                          : rule(v, [&previous](double x) { return x > previous.value_or(0.0); });
            mark(zoneEdit(channel, which), valid);
            previous = v;
        }
    }
    const auto minThick = doubleOf(leMinThick);
    mark(leMinThick, rule(minThick, [](double v) { return v > 0; }));
    mark(leMaxThick, rule(doubleOf(leMaxThick), [&minThick](double v) { return v > minThick.value_or(0.0); }));
    // The upper limit of 15 corresponds to an epsilon of 1; a higher velocity would give less than
    // 1.
    mark(leWaveVel, rule(doubleOf(leWaveVel), [](double v) { return v > 0 && v <= 15; }));
    mark(leReportInterval, rule(doubleOf(leReportInterval), [](double v) { return v >= 1; }));
    btOk->setEnabled(all);
    return all;
}

void LayersSetupForm::stateCheckTimerSlot()
{
    checkFields();
}

// Runs on the accepted signal alone, so a cancelled dialog changes no setting. Numbers go in as
// typed, without reformatting.
void LayersSetupForm::slotAccepted()
{
    SettingsFile *road = m_sources.road;
    road->setValue(QStringLiteral("RoadSection"), leRoadSection->text());
    road->setValue(QStringLiteral("StartingPointKm"), leKm->text());
    road->setValue(QStringLiteral("StartingPointM"), leM->text());
    road->setValue(QStringLiteral("MoveForward"), yesNo(rbForward->isChecked()));
    const int channels = qMin(m_sources.channels, 2);
    for (int channel = 1; channel <= channels; ++channel)
        for (int which = 0; which < 4; ++which)
            road->setValue(SettingsFile::channelKey(kZoneKeys[which], channel), zoneEdit(channel, which)->text());
    road->setValue(QStringLiteral("OnMaximum"), yesNo(rbOnMax->isChecked()));
    road->setValue(QStringLiteral("Global"), yesNo(ckGlobal->isChecked()));
    road->setValue(QStringLiteral("MinThick"), leMinThick->text());
    road->setValue(QStringLiteral("MaxThick"), leMaxThick->text());
    road->setValue(QStringLiteral("ReportInterval"), leReportInterval->text());
    const double v = leWaveVel->text().toDouble();
    // The inverse of the conversion in fill(): a velocity of 5 gives 225 / 25 = 9.
    m_sources.suite->setValue(m_sources.suite->keyPrefix(QStringLiteral("Epsilon")), number(225.0 / (v * v)));
    road->setValue(QStringLiteral("ReportOn"), yesNo(ckRecordReport->isChecked()));
    road->setValue(QStringLiteral("ReportHTML"), yesNo(rbHTML->isChecked()));
    // Records the range the borders were entered for. Without it the next fill() could take them
    // for stale and show the defaults.
    for (int channel = 1; channel <= channels; ++channel)
        road->setValue(SettingsFile::channelKey("Tall", channel), QString::number(m_sources.timeRange[channel - 1]));
    road->save();
}

// The base class handles Escape as a rejection, which leaves the settings untouched, and Enter as
// a click on the default button if that is enabled.
void LayersSetupForm::keyPressEvent(QKeyEvent *event)
{
    QDialog::keyPressEvent(event);
}
