/*
 * Fills a dialog with the layers report's settings, checks the typed values twice a second and
 * stores them when the dialog is accepted. The constructor reads both settings objects into the
 * widgets and starts the timer; each tick repaints the number fields as valid or not and enables
 * OK only when they all pass. Accepting hands the texts to the settings. Wave velocity is the
 * exception: it is derived from the permittivity in the suite settings and converted back on
 * accept.
 */
#include "layersreportsetupform.h"

#include "settingsfile.h"
#include "settingskeys.h"

#include <QScreen>

#include <QKeyEvent>

#include <cmath>
#include <limits>

namespace {

// A C-locale number that is finite.
bool number(const QString &text, double *value)
{
    // The output is written even when the text is refused: 0 for text that is no number, but
    // infinity itself for "inf", so callers go by the result first.
    bool ok = false;
    *value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(*value);
}

bool wholeNotNegative(const QString &text)
{
    // Spaces around the digits are allowed; empty text, "1.5" and "-1" are refused, and 2147483647
    // is the largest value accepted.
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    return ok && v >= 0 && v <= std::numeric_limits<int>::max();
}

QString g6(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

const char *const LayersReportSetupForm::kValidStyle =
    "QLineEdit {font-size: 10pt; color:black; background-color:white; border-width: 1px; border-style: solid; "
    "border-color: black}QLineEdit:focus {background-color:rgba(0, 255, 0, 25%)}";
// Without a focus rule the yellow stays while the user types in the field.
const char *const LayersReportSetupForm::kInvalidStyle =
    "QLineEdit {font-size: 10pt; color:black; background-color:yellow; border-width: 1px; border-style: solid; "
    "border-color: black}";
const char *const LayersReportSetupForm::kGroupStyle =
    "QGroupBox {border: 1px solid gray;border-radius: 3px;margin: 10px;padding: 10 px 0px 0px 0px;}"
    "QGroupBox::title {subcontrol-origin: margin;subcontrol-position: top center;}";

LayersReportSetupForm::LayersReportSetupForm(SettingsFile *ldvSettings, SettingsFile *suiteSettings, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint)
    , m_ldv(ldvSettings)
    , m_suite(suiteSettings)
{
    setupUi(this);
    groupBox_4->setStyleSheet(QLatin1String(kGroupStyle));
    groupBox_5->setStyleSheet(QLatin1String(kGroupStyle));
    connect(this, &QDialog::accepted, this, &LayersReportSetupForm::slotAccepted);

    leRoadSection->setText(m_ldv->roadSection());
    leKm->setText(QString::number(m_ldv->startingPointKm()));
    leM->setText(QString::number(m_ldv->startingPointM()));
    if (m_ldv->moveForward())
        rbForward->setChecked(true);
    else
        rbBackward->setChecked(true);
    leMinThick->setText(g6(m_ldv->minThick()));
    leMaxThick->setText(g6(m_ldv->maxThick()));
    // Velocity in cm/ns is the speed of light, 30, over the root of the permittivity: 9 shows as
    // 10, and 7 as 11.3389.
    leWaveVel->setText(g6(30.0 / std::sqrt(m_suite->epsilon())));
    leReportInterval->setText(g6(m_ldv->reportInterval()));
    if (m_ldv->reportHtml())
        rbHTML->setChecked(true);
    else
        rbXLS->setChecked(true);

    connect(&m_checkTimer, &QTimer::timeout, this, &LayersReportSetupForm::stateCheckTimerSlot);
    m_checkTimer.start(500);

    // On a small screen the content scrolls.
    if (const QScreen *s = screen(); s && s->geometry().height() < height())
        resize(width(), int(s->geometry().height() * 0.85));
}

LayersReportSetupForm::~LayersReportSetupForm() = default;

void LayersReportSetupForm::stateCheckTimerSlot()
{
    auto mark = [](QLineEdit *edit, bool valid) {
        const QLatin1String style(valid ? kValidStyle : kInvalidStyle);
        // Setting a style sheet makes Qt restyle the widget, so a tick that changes nothing skips
        // it.
        if (edit->styleSheet() != style)
            edit->setStyleSheet(style);
        return valid;
    };
    double minThick = 0;
    double value = 0;
    const bool minValid = number(leMinThick->text(), &minThick) && minThick > 0;
    // An unusable minimum counts as 0 in the maximum's check below; otherwise "inf" typed there
    // would mark every maximum invalid too.
    if (!number(leMinThick->text(), &minThick))
        minThick = 0;
    bool all = mark(leKm, wholeNotNegative(leKm->text()));
    // mark() stands left of && so that it runs even after an earlier field has failed; the other
    // way round, later fields would keep an outdated colour.
    all = mark(leM, wholeNotNegative(leM->text())) && all;
    all = mark(leMinThick, minValid) && all;
    all = mark(leMaxThick, number(leMaxThick->text(), &value) && value > minThick) && all;
    // The upper limit of 15 corresponds to a permittivity of 900 / 225 = 4.
    all = mark(leWaveVel, number(leWaveVel->text(), &value) && value > 0 && value <= 15) && all;
    all = mark(leReportInterval, number(leReportInterval->text(), &value) && value >= 1) && all;
    btOk->setEnabled(all);
}

void LayersReportSetupForm::slotAccepted()
{
    namespace K = SettingsKeys;
    m_ldv->setValue(QLatin1String(K::RoadSection), leRoadSection->text());
    m_ldv->setValue(QLatin1String(K::StartingPointKm), leKm->text());
    m_ldv->setValue(QLatin1String(K::StartingPointM), leM->text());
    m_ldv->setValue(QLatin1String(K::MoveForward), rbForward->isChecked() ? QStringLiteral("Yes") : QStringLiteral("No"));
    m_ldv->setValue(QLatin1String(K::MinThick), leMinThick->text());
    m_ldv->setValue(QLatin1String(K::MaxThick), leMaxThick->text());
    m_ldv->setValue(QLatin1String(K::ReportInterval), leReportInterval->text());
    double v = 0;
    number(leWaveVel->text(), &v);
    // Inverse of the constructor's formula: a velocity of 10 gives 900 / 100 = 9.
    m_suite->setValue(m_suite->keyPrefix(QLatin1String(K::Epsilon)), g6(900.0 / (v * v)));
    m_ldv->setValue(QLatin1String(K::ReportHTML), rbHTML->isChecked() ? QStringLiteral("Yes") : QStringLiteral("No"));
    m_saved = m_ldv->save();
}

void LayersReportSetupForm::keyPressEvent(QKeyEvent *event)
{
    QDialog::keyPressEvent(event);
}
