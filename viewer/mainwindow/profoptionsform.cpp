/*
 * Fills a property dialog from a file header and writes back the fields whose text was changed.
 * The constructor fills the form, checks it, and then records the texts as the reference for later
 * comparison. While the user types, fieldsChanged() checks four numeric fields, colours them and
 * enables or disables the OK button. On acceptance slotAccepted() asks fieldEdited() about each
 * field, stores the changed ones in the header or the application object, and hands the header
 * over.
 */
#include "profoptionsform.h"

#include "application.h"
#include "cp1251.h"
#include "gprrecords.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QScreen>

#include <cmath>
#include <optional>

const char ProfOptionsForm::kValidStyle[] =
    "QLineEdit {color:black; background-color:white; border-width: 1px; border-style: solid; border-color: "
    "black}QLineEdit:focus {background-color:rgba(0, 255, 0, 25%)}";
// There is no focus rule here, so a wrong value stays yellow while it is being edited.
const char ProfOptionsForm::kInvalidStyle[] =
    "QLineEdit {color:black; background-color:yellow; border-width: 1px; border-style: solid; border-color: black}";

namespace {

// Looks texts up in the translation context of the generated form, so that they are found beside
// the form's own texts.
QString formText(const char *text)
{
    return QCoreApplication::translate("ProfOptionsFormBase", text);
}

// "dd MM yyyy hh:mm:ss" of a FILETIME, taken as the local clock fields the recorder wrote.
QString dateFields(quint64 fileTime)
{
    const QDateTime t = vxApp()->fileTimeToDateTime(quint32(fileTime), quint32(fileTime >> 32));
    return t.toString(QStringLiteral("dd MM yyyy hh:mm:ss"));
}

// The integer part of a finite number written in the C locale; nothing for other texts.
std::optional<double> integerPart(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return std::trunc(value);
}

// At most 39 bytes, so the field always ends with a zero.
void storeText(char *field, const QString &text)
{
    GprText::store(field, Cp1251::encode(text), GprText::kFieldSize - 1);
}

} // namespace

ProfOptionsForm::ProfOptionsForm(QWidget *parent, GprFileHeader *header, Qt::WindowFlags flags)
    : QDialog(parent, flags | Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_header(header)
{
    setupUi(this);
    setStyleSheet(QLatin1String(kValidStyle));
    // These connections precede fill(), so filling already runs the check and sets m_changed; both
    // have to be settled again below.
    for (QLineEdit *edit : editableFields())
        connect(edit, &QLineEdit::textChanged, this, &ProfOptionsForm::fieldsChanged);
    connect(this, &QDialog::accepted, this, &ProfOptionsForm::slotAccepted);
    fill();
    // Called directly as well, because setText() emits no textChanged when the text stays the
    // same, as with an empty field.
    fieldsChanged();
    // The reference is read back from the edits, so later comparisons are between texts as
    // displayed and rounding in the display does not count as an edit.
    for (QLineEdit *edit : editableFields())
        m_reference << edit->text();
    // Must come after the filling and the check, which both set the flag; otherwise an untouched
    // dialog would count as changed.
    m_changed = false;

    QScreen *shown = parent ? parent->screen() : screen();
    // On a screen 768 pixels high a taller dialog is cut to 652, which is 0.85 of the height
    // rounded down.
    if (shown && shown->geometry().height() < height())
        resize(width(), int(shown->geometry().height() * 0.85));
}

// m_reference is recorded in this order and looked up by position, so the order must stay the same
// for the dialog's whole life.
QList<QLineEdit *> ProfOptionsForm::editableFields() const
{
    return {leEpsilon, leNTLat, leNTLong, leNTCource, leOper, leObject, leDescription1, leDescription2, leDescription3};
}

void ProfOptionsForm::fill()
{
    CApplication *app = vxApp();
    const GprFileHeader &h = *m_header;
    const bool twoChannels = app->m_channelCount > 1;
    // The labels' own texts are the patterns, and arg() uses up their place markers. This method
    // can therefore run only once for each dialog.
    lbFileName->setText(lbFileName->text().arg(QFileInfo(app->m_fileName).fileName()));
    lbSize->setText(lbSize->text().arg(h.traceCount).arg(h.samples));
    lbSeria->setText(lbSeria->text().arg(h.reserved12).arg(h.reserved8));
    lbAnt1->setText(lbAnt1->text().arg(GprText::decode(h.antennaName)));
    if (twoChannels) {
        const QString model = m_abTypes.name(app->m_antennaType);
        lbAnt2->setText(lbAnt2->text().arg(QCoreApplication::translate("CABTypes", model.toUtf8().constData())));
    } else {
        lbAnt2->hide();
    }
    lbAntMode->setText(app->m_byDistance ? formText("Mode: by distance") : formText("Mode: by time"));
    lbNak->setText(lbNak->text().arg(h.channelInfo).arg(h.channelValues));
    // "05 03 2021 14:07:09" splits at the spaces and colons into six parts, from day to second. An
    // invalid date gives an empty text and not six parts, so the markers are then filled with
    // blanks.
    const QStringList modified = dateFields(h.endTime).split(QRegularExpression(QStringLiteral("[ :]")));
    if (modified.size() == 6) {
        lbModDate->setText(lbModDate->text()
                               .arg(modified[0], modified[1], modified[2], modified[3], modified[4], modified[5]));
    } else {
        lbModDate->setText(lbModDate->text().arg(QString(), QString(), QString(), QString(), QString(), QString()));
    }

    leCreationTime->setText(dateFields(h.creationTime));
    leStepX->setText(QString::number(h.step));
    leTraceTime1->setText(QString::number(h.timeRange));
    if (twoChannels) {
        leTraceTime2->setText(QString::number(app->channelTall(1, false)));
        label_8->setText(formText("Time scale channel 1 (ns)"));
        label_17->setText(formText("Time scale channel 2 (ns)"));
    } else {
        label_17->hide();
        leTraceTime2->hide();
    }
    leEpsilon->setText(QString::number(h.epsilon, 'g', 6));
    leAmpl->setText(QString::number(h.constant108, 'g', 6));
    leBase->setText(QString::number(h.antennaBase));

    leNTLat->setText(QString::number(h.startLatitude, 'f', 7));
    leNTLong->setText(QString::number(h.startLongitude, 'f', 7));
    // The course is shown from the application object, not from the header, and slotAccepted()
    // writes it back to the same place.
    leNTCource->setText(QString::number(app->m_startAngle, 'f', 1));

    leOper->setText(GprText::decode(h.operatorName));
    leObject->setText(GprText::decode(h.objectName));
    leDescription1->setText(GprText::decode(h.description[0]));
    leDescription2->setText(GprText::decode(h.description[1]));
    leDescription3->setText(GprText::decode(h.description[2]));
}

void ProfOptionsForm::fieldsChanged(const QString &)
{
    const std::optional<double> epsilon = integerPart(leEpsilon->text());
    const std::optional<double> course = integerPart(leNTCource->text());
    // The limits apply to the integer part: a permittivity of "0.9" counts as 0 and fails, while
    // "1.5" counts as 1 and passes. Latitude and longitude only have to be finite numbers. The
    // order must match the edits array below.
    const bool valid[4] = {
        epsilon && *epsilon >= 1.0,
        integerPart(leNTLat->text()).has_value(),
        course && *course >= -180.0 && *course <= 180.0,
        integerPart(leNTLong->text()).has_value(),
    };
    QLineEdit *edits[4] = {leEpsilon, leNTLat, leNTCource, leNTLong};
    bool all = true;
    for (int i = 0; i < 4; ++i) {
        edits[i]->setStyleSheet(QLatin1String(valid[i] ? kValidStyle : kInvalidStyle));
        all = all && valid[i];
    }
    // One bad field is enough to disable the button, so slotAccepted() can convert the texts
    // without checking them again.
    btOk->setEnabled(all);
    // Stays set even if the user types the old text back; fieldEdited() makes the exact
    // comparison.
    m_changed = true;
}

bool ProfOptionsForm::fieldEdited(QLineEdit *edit) const
{
    const int index = editableFields().indexOf(edit);
    // A field outside the list, or one asked about before the reference was recorded, counts as
    // edited.
    return index < 0 || index >= m_reference.size() || edit->text() != m_reference[index];
}

bool ProfOptionsForm::isModified() const
{
    for (QLineEdit *edit : editableFields()) {
        if (fieldEdited(edit))
            return true;
    }
    return false;
}

void ProfOptionsForm::slotAccepted()
{
    if (!m_changed)
        return;
    CApplication *app = vxApp();
    GprFileHeader &h = *m_header;
    // The permittivity and the start point go into both the header copy and the application
    // object, so that the two agree.
    if (fieldEdited(leEpsilon)) {
        h.epsilon = leEpsilon->text().toFloat();
        app->m_epsilon = h.epsilon;
    }
    if (fieldEdited(leNTLat)) {
        h.startLatitude = leNTLat->text().toDouble();
        app->m_startLatitude = h.startLatitude;
    }
    if (fieldEdited(leNTLong)) {
        h.startLongitude = leNTLong->text().toDouble();
        app->m_startLongitude = h.startLongitude;
    }
    // The saver writes the course from the application's value.
    if (fieldEdited(leNTCource))
        app->m_startAngle = leNTCource->text().toDouble();
    const std::pair<QLineEdit *, char *> texts[] = {{leOper, h.operatorName},
                                                    {leObject, h.objectName},
                                                    {leDescription1, h.description[0]},
                                                    {leDescription2, h.description[1]},
                                                    {leDescription3, h.description[2]}};
    for (const auto &[edit, field] : texts) {
        if (fieldEdited(edit))
            storeText(field, edit->text());
    }
    // The header is handed over after any typing, even if no text differs in the end; the copy
    // then still holds its old values.
    app->setFileHeader(h);
}
