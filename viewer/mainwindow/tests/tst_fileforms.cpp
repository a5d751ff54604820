// The channel selection and radargram properties dialogs on a real application object and
// radargram files written by the demo generator.
#include "application.h"
#include "chanselectform.h"
#include "cp1251.h"
#include "gprrecords.h"
#include "profoptionsform.h"
#include "viewertestapp.h"

#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace ViewerTest;

namespace {

// 05 03 2014 09:07:02 and 31 12 2015 23:59:58 as FILETIME ticks (computed with Python's datetime).
constexpr quint64 kCreated = 130384840220000000ULL;
// A FILETIME tick is 100 ns, so ten million ticks make one second. Both counts end in seven zeros
// and therefore fall on whole seconds, which is as fine as the dialog's date text gets.
constexpr quint64 kChanged = 130960799980000000ULL;

// The header fields at 40, 64, 56, 408 and 184 of a radargram file, read by Python. Every line
// goes out through the one byte stream, so that their order holds whatever buffering Python's
// text layer is given by the caller's environment.
QStringList headerByPython(const QString &path)
{
    // Reads the file without the viewer's own code, so a mistake shared by its reader and writer
    // would still show. A good run gives six entries: permittivity, latitude, longitude, course,
    // operator text and the last byte of the 40-byte operator field. If Python fails, the single
    // entry is its error output, which then appears in the failed comparison.
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QStringLiteral("import struct,sys\n"
                                                   "h=open(sys.argv[1],'rb').read(416)\n"
                                                   "f=h[184:224]\n"
                                                   "lines=[repr(struct.unpack_from('<f',h,40)[0]),\n"
                                                   "       repr(struct.unpack_from('<d',h,64)[0]),\n"
                                                   "       repr(struct.unpack_from('<d',h,56)[0]),\n"
                                                   "       str(struct.unpack_from('<h',h,408)[0]),\n"
                                                   "       f.split(b'\\0')[0].decode('cp1251'),\n"
                                                   "       str(f[39])]\n"
                                                   "sys.stdout.buffer.write(('\\n'.join(lines)+'\\n').encode('utf-8'))\n"),
              path});
    // waitForFinished is false after 30 seconds and also when the interpreter could not be
    // started; in the second case the error output, and so the returned entry, is empty.
    if (!py.waitForFinished(30000) || py.exitCode() != 0)
        return {QString::fromUtf8(py.readAllStandardError())};
    // Skipping empty parts drops the piece behind the final newline. It would drop an empty
    // operator line as well, so a file with no operator text yields five entries, not six.
    return QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Qt Test runs initTestCase first and then the slots in their declared order, with a _data slot
// supplying the rows for the slot of the same name. The application object is shared, so a test
// that depends on the loaded radargram calls loadRD itself and does not count on what an earlier
// test left there.
class TestFileForms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void channelSelection_data();
    void channelSelection();
    void propertiesShowTheRadargram_data();
    void propertiesShowTheRadargram();
    void fieldChecks_data();
    void fieldChecks();
    void acceptedEditsReachTheSavedHeader();
    void okWithoutChangeWritesNothing();
    void cancelAppliesNothing();
    void longOperatorTextKeepsAZero();
    void heightFitsTheScreen();

private:
    // The directory and its files go away with the test object. The two radargrams are input only:
    // the test that saves works on a copy, so later tests still load what the generator wrote.
    QTemporaryDir m_dir;
    QString m_two;
    QString m_one;
};

void TestFileForms::initTestCase()
{
    m_two = demoRadargram(m_dir.filePath(QStringLiteral("two.gpr2")), 2, 40, 32);
    m_one = demoRadargram(m_dir.filePath(QStringLiteral("one.gpr2")), 1, 40, 32);
    // A failed check here makes Qt Test skip the remaining tests, which avoids a row of load
    // errors that all have the same cause.
    QVERIFY(!m_two.isEmpty() && !m_one.isEmpty());
}

void TestFileForms::channelSelection_data()
{
    QTest::addColumn<int>("pick");   // 0 none, 1 or 2 the radio button clicked
    QTest::addColumn<bool>("escape"); // Escape instead of "Ok"
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("channel");
    QTest::newRow("Ok at once") << 0 << false << int(QDialog::Accepted) << 1;
    QTest::newRow("channel 2") << 2 << false << int(QDialog::Accepted) << 2;
    // Channel 1 is checked from the start, so clicking it alone would prove nothing. The test
    // clicks channel 2 first and then channel 1 for this row.
    QTest::newRow("back to channel 1") << 1 << false << int(QDialog::Accepted) << 1;
    // Escape does not put the choice back: selectedChannel() still gives 2 after a rejected
    // dialog. A caller has to look at the result of exec() before it uses the channel.
    QTest::newRow("Escape") << 2 << true << int(QDialog::Rejected) << 2;
}

void TestFileForms::channelSelection()
{
    QFETCH(int, pick);
    QFETCH(bool, escape);
    QFETCH(int, result);
    QFETCH(int, channel);
    ChanSelectForm form(nullptr);
    QCOMPARE(form.windowTitle(), QStringLiteral("Channel selection"));
    QCOMPARE(form.size(), QSize(346, 176));
    QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(form.groupBox->title(), QStringLiteral("Select channel for export"));
    QCOMPARE(form.rbChannel1->text(), QStringLiteral("channel 1"));
    QCOMPARE(form.rbChannel2->text(), QStringLiteral("channel 2"));
    QVERIFY(form.rbChannel1->isChecked());
    // exec() blocks until the dialog is closed, so the clicks must be queued beforehand. A zero
    // timer fires once the dialog's own event loop is running.
    QTimer::singleShot(0, &form, [&] {
        if (pick == 1)
            form.rbChannel2->click(), form.rbChannel1->click();
        else if (pick == 2)
            form.rbChannel2->click();
        if (escape)
            QTest::keyClick(&form, Qt::Key_Escape);
        else
            form.btOk->click();
    });
    QCOMPARE(form.exec(), result);
    QCOMPARE(form.selectedChannel(), channel);
}

void TestFileForms::propertiesShowTheRadargram_data()
{
    QTest::addColumn<bool>("twoChannels");
    QTest::newRow("two channels") << true;
    QTest::newRow("one channel") << false;
}

void TestFileForms::propertiesShowTheRadargram()
{
    QFETCH(bool, twoChannels);
    CApplication *app = vxApp();
    QVERIFY(app->loadRD(twoChannels ? m_two : m_one));
    GprFileHeader header = app->m_header;
    // The two numbers differ so that a swap would be seen: reserved8 has to come out as the
    // profile, 17, and reserved12 as the episode, 4.
    header.reserved8 = 17;
    header.reserved12 = 4;
    header.creationTime = kCreated;
    header.endTime = kChanged;
    // 6.25, 0.125, 55.75 and -37.5 are exact in binary floating point, so the expected texts do
    // not depend on how a float or a double was rounded.
    header.epsilon = 6.25f;
    header.constant108 = 0.125f;
    header.startLatitude = 55.75;
    header.startLongitude = -37.5;
    header.channelInfo = 8;
    header.channelValues = 3;
    GprText::store(header.operatorName, Cp1251::encode(QStringLiteral("Петров")), 39);
    app->m_startAngle = -12.34;
    // Taken after the edits above and compared after reject(), so it covers both filling the form
    // and closing it: neither may write to the caller's header.
    const QByteArray before = header.toBytes();

    ProfOptionsForm form(nullptr, &header);
    QCOMPARE(form.windowTitle(), QStringLiteral("Profile properties"));
    QCOMPARE(form.lbFileName->text(), QStringLiteral("File name: ") + QFileInfo(app->m_fileName).fileName());
    QCOMPARE(form.lbSize->text(), QStringLiteral("Size: %1x%2").arg(header.traceCount).arg(header.samples));
    QCOMPARE(form.lbSeria->text(), QStringLiteral("Episode: 4; profile: 17"));
    QCOMPARE(form.lbAnt1->text(), QStringLiteral("Antenn: ") + GprText::decode(header.antennaName));
    QCOMPARE(form.lbNak->text(), QStringLiteral("Signals additing 8, shift 3"));
    QCOMPARE(form.lbModDate->text(), QStringLiteral("Was changed: 31 12 2015 23:59:58"));
    QCOMPARE(form.leCreationTime->text(), QStringLiteral("05 03 2014 09:07:02"));
    QCOMPARE(form.leStepX->text(), QString::number(header.step));
    QCOMPARE(form.leTraceTime1->text(), QString::number(header.timeRange));
    QCOMPARE(form.leEpsilon->text(), QStringLiteral("6.25"));
    QCOMPARE(form.leAmpl->text(), QStringLiteral("0.125"));
    QCOMPARE(form.leBase->text(), QString::number(header.antennaBase));
    QCOMPARE(form.leNTLat->text(), QStringLiteral("55.7500000"));
    QCOMPARE(form.leNTLong->text(), QStringLiteral("-37.5000000"));
    QCOMPARE(form.leNTCource->text(), QStringLiteral("-12.3"));
    QCOMPARE(form.leOper->text(), QStringLiteral("Петров"));
    QCOMPARE(form.lbAntMode->text(), app->m_byDistance ? QStringLiteral("Mode: by distance") : QStringLiteral("Mode: by time"));
    QVERIFY(form.leStepX->isReadOnly() && form.leCreationTime->isReadOnly() && !form.leEpsilon->isReadOnly());
    QCOMPARE(form.leEpsilon->toolTip(), QStringLiteral("Value of dielectric constant"));
    QCOMPARE(form.leNTCource->toolTip(), QStringLiteral("Start source of the start point"));
    QCOMPARE(form.leOper->maxLength(), 39);
    QCOMPARE(form.btOk->text(), QStringLiteral("Ok"));
    QCOMPARE(form.groupBox->title(), QStringLiteral("Scanning options"));
    QVERIFY(form.groupBox_4->styleSheet().startsWith(QStringLiteral("QGroupBox {border: 1px solid black;")));
    QCOMPARE(form.styleSheet(), QLatin1String(ProfOptionsForm::kValidStyle));
    QVERIFY(form.btOk->isEnabled());
    QVERIFY(!form.isModified());

    form.show();
    // isVisible() is true only when the parent is shown too, so these comparisons would be
    // meaningless before form.show().
    QCOMPARE(form.lbAnt2->isVisible(), twoChannels);
    QCOMPARE(form.leTraceTime2->isVisible(), twoChannels);
    QCOMPARE(form.label_17->isVisible(), twoChannels);
    if (twoChannels) {
        QCOMPARE(form.lbAnt2->text(), QStringLiteral("Antenn channel 2: ") + app->abTypes().name(app->m_antennaType));
        QCOMPARE(form.leTraceTime2->text(), QString::number(app->channelTall(1, false)));
        QCOMPARE(form.label_8->text(), QStringLiteral("Time scale channel 1 (ns)"));
        QCOMPARE(form.label_17->text(), QStringLiteral("Time scale channel 2 (ns)"));
    } else {
        QCOMPARE(form.label_8->text(), QStringLiteral("Time scale (ns)"));
    }
    form.reject();
    QCOMPARE(header.toBytes(), before);
}

void TestFileForms::fieldChecks_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("permittivity 0.5") << "leEpsilon" << "0.5" << false;
    QTest::newRow("permittivity 1") << "leEpsilon" << "1" << true;
    QTest::newRow("permittivity empty") << "leEpsilon" << "" << false;
    QTest::newRow("permittivity text") << "leEpsilon" << "five" << false;
    // The course limit lies between 180.9 and 181 on both sides. The fraction above 180 is
    // accepted, so a plain check against 180 would break this row and the one for 180.9.
    QTest::newRow("course -180.9") << "leNTCource" << "-180.9" << true;
    QTest::newRow("course 181") << "leNTCource" << "181" << false;
    QTest::newRow("course 180.9") << "leNTCource" << "180.9" << true;
    QTest::newRow("course -181") << "leNTCource" << "-181" << false;
    QTest::newRow("latitude -0.5") << "leNTLat" << "-0.5" << true;
    QTest::newRow("latitude empty") << "leNTLat" << "" << false;
    QTest::newRow("longitude comma") << "leNTLong" << "37,5" << false;
    QTest::newRow("longitude infinite") << "leNTLong" << "inf" << false;
}

void TestFileForms::fieldChecks()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QVERIFY(vxApp()->loadRD(m_one));
    GprFileHeader header = vxApp()->m_header;
    ProfOptionsForm form(nullptr, &header);
    // The row names the edit by its object name, so renaming a field in the form breaks the lookup
    // and not the compilation.
    auto *edit = form.findChild<QLineEdit *>(field);
    QVERIFY(edit);
    // setText emits textChanged but not textEdited. A form that checked its fields on textEdited
    // would leave the style and the Ok button unchanged here.
    edit->setText(text);
    QCOMPARE(edit->styleSheet(), QLatin1String(valid ? ProfOptionsForm::kValidStyle : ProfOptionsForm::kInvalidStyle));
    QCOMPARE(form.btOk->isEnabled(), valid);
    QVERIFY(form.isModified());
    // The text edits are not checked.
    form.leOper->setText(QStringLiteral("   "));
    QCOMPARE(form.btOk->isEnabled(), valid);
}

void TestFileForms::acceptedEditsReachTheSavedHeader()
{
    const QString path = m_dir.filePath(QStringLiteral("edit.gpr2"));
    // QFile::copy refuses to overwrite an existing file, so a leftover of the same name has to go
    // first.
    QFile::remove(path);
    QVERIFY(QFile::copy(m_two, path));
    CApplication *app = vxApp();
    QVERIFY(app->loadRD(path));
    GprFileHeader header = app->m_header;
    {
        // The form is destroyed at the end of this block, before the save. What reaches the file
        // must therefore have been handed over to the application when Ok was pressed.
        ProfOptionsForm form(nullptr, &header);
        form.leEpsilon->setText(QStringLiteral("7.5"));
        form.leNTLat->setText(QStringLiteral("55.7512345"));
        form.leNTLong->setText(QStringLiteral("-37.6123456"));
        form.leNTCource->setText(QStringLiteral("-45.5"));
        form.leOper->setText(QStringLiteral("Оператор Иванов"));
        QTimer::singleShot(0, form.btOk, &QPushButton::click);
        QCOMPARE(form.exec(), int(QDialog::Accepted));
        QVERIFY(form.isModified());
    }
    QCOMPARE(app->m_epsilon, 7.5f);
    QCOMPARE(app->m_startAngle, -45.5);
    QVERIFY(app->m_headerChanged);
    QVERIFY(app->saveRD(QString(), false));
    const QStringList fields = headerByPython(path);
    // The course is stored as a 16-bit integer in hundredths of a degree: -45.5 becomes -4550. The
    // largest accepted value in the field checks, 180.9, gives 18090 and still fits. The final "0"
    // is the last byte of the operator field, its terminator.
    QCOMPARE(fields, (QStringList{QStringLiteral("7.5"), QStringLiteral("55.7512345"), QStringLiteral("-37.6123456"),
                                  QStringLiteral("-4550"), QStringLiteral("Оператор Иванов"), QStringLiteral("0")}));
    // The object text was not touched: its bytes are what the file had.
    QCOMPARE(QByteArray(app->m_header.objectName, 40), QByteArray(header.objectName, 40));
}

void TestFileForms::okWithoutChangeWritesNothing()
{
    CApplication *app = vxApp();
    QVERIFY(app->loadRD(m_two));
    const GprFileHeader loaded = app->m_header;
    const float epsilon = app->m_epsilon;
    const double course = app->m_startAngle;
    GprFileHeader header = loaded;
    // Ok on an untouched form must not write the displayed texts back, because they are rounded: a
    // course of -12.34 is shown as -12.3, and storing that text would change the value without any
    // edit by the user.
    ProfOptionsForm form(nullptr, &header);
    QTimer::singleShot(0, form.btOk, &QPushButton::click);
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    QVERIFY(!form.isModified());
    QVERIFY(!app->m_headerChanged);
    QCOMPARE(header.toBytes(), loaded.toBytes());
    QCOMPARE(app->m_header.toBytes(), loaded.toBytes());
    QCOMPARE(app->m_epsilon, epsilon);
    QCOMPARE(app->m_startAngle, course);
}

void TestFileForms::cancelAppliesNothing()
{
    CApplication *app = vxApp();
    QVERIFY(app->loadRD(m_two));
    const GprFileHeader loaded = app->m_header;
    GprFileHeader header = loaded;
    ProfOptionsForm form(nullptr, &header);
    form.leEpsilon->setText(QStringLiteral("9"));
    form.leObject->setText(QStringLiteral("Bridge"));
    QTimer::singleShot(0, form.btCancel, &QPushButton::click);
    QCOMPARE(form.exec(), int(QDialog::Rejected));
    QCOMPARE(header.toBytes(), loaded.toBytes());
    QVERIFY(!app->m_headerChanged);
    QCOMPARE(app->m_epsilon, loaded.epsilon);
}

void TestFileForms::longOperatorTextKeepsAZero()
{
    QVERIFY(vxApp()->loadRD(m_one));
    GprFileHeader header = vxApp()->m_header;
    ProfOptionsForm form(nullptr, &header);
    const QString fortyOne = QString(41, QChar(0x0416)); // Cyrillic capital Zhe, 0xC6 in Windows-1251
    form.leOper->setText(fortyOne);
    QCOMPARE(form.leOper->text().size(), 39);
    // accept() is called directly, without exec(), since only the transfer into the header matters
    // here. Windows-1251 uses one byte per character, so 39 characters fill 39 bytes and the
    // fortieth stays zero.
    form.accept();
    QCOMPARE(QByteArray(header.operatorName, 40), QByteArray(39, char(0xC6)) + QByteArray(1, '\0'));
}

void TestFileForms::heightFitsTheScreen()
{
    QVERIFY(vxApp()->loadRD(m_one));
    GprFileHeader header = vxApp()->m_header;
    ProfOptionsForm form(nullptr, &header);
    const int screenHeight = form.screen()->geometry().height();
    // Below 874 pixels the height is 85 percent of the screen with the fraction cut off: a screen
    // of 768 gives 652.8 and so 652. The width stays 913 in both cases.
    if (screenHeight >= 874)
        QCOMPARE(form.size(), QSize(913, 874));
    else
        QCOMPARE(form.size(), QSize(913, int(screenHeight * 0.85)));
}

int main(int argc, char **argv)
{
    return ViewerTest::run<TestFileForms>(argc, argv);
}

#include "tst_fileforms.moc"
