// Voice notes from a WAV file standing in for the microphone (VX_SOUND_TEST_SOURCE), made by sox:
// the note's WAV file byte for byte and as soxi reads it, the conversion of another format
// against a Python reference, and the application object's notes with their numbers, folders
// and the sound-stop timer.
#include "scantestapp.h"

#include "settingsfile.h"
#include "soundrecorder.h"
#include "statustable.h"
#include "wavfile.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QtEndian>

namespace {

CApplication *app() { return scanApp(); }

// Gives the program's trimmed standard output, or "<failed>" if it doesn't start, crashes, returns
// a non-zero code or runs past 60 seconds. A caller can thus compare with the expected text alone.
// For a program that is silent on success, such as sox here, that text is the empty string.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << program << args << p.readAllStandardError();
        return QStringLiteral("<failed>");
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A file that can't be opened reads as empty, so a missing note shows up as a wrong size in the
// callers' checks.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The reference conversion: sample k is the channel mean of frame floor(k x rate / 8000), as
// unsigned 8-bit, rounded.
const char *const kReference = R"PY(
import sys, wave, struct
w = wave.open(sys.argv[1], 'rb')
ch, width, rate, n = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
raw = w.readframes(n)
out = bytearray()
k = 0
while True:
    f = k * rate // 8000
    if f >= n:
        break
    vals = struct.unpack_from('<%dh' % ch, raw, f * ch * width)
    v = sum(x / 32768.0 for x in vals) / ch
    v = max(-1.0, min(1.0, v))
    s = int(v * 128.0 + (0.5 if v >= 0 else -0.5)) + 128
    out.append(max(0, min(255, s)))
    k += 1
sys.stdout.buffer.write(bytes(out))
)PY";

} // namespace

// Qt Test runs the slots in the order declared, and that order matters: durationZeroMakesNoWav()
// expects a data folder without any WAV file, while notesBeforeRecordingAndSecondNote() leaves two
// there. The tests also share one application object, so each sets the settings, the status row
// and the source it depends on.
class TestVoiceNotes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void twoSecondNote();
    void otherFormatConverted();
    void noInputDevice();
    void noInputDeviceToldOnStatusBar();
    void folderName();
    void durationZeroMakesNoWav();
    void notesBeforeRecordingAndSecondNote();

private:
    QTemporaryDir m_dir;
    QString m_eightKHz;
    QString m_cd;
};

void TestVoiceNotes::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_eightKHz = m_dir.filePath(QStringLiteral("src8k.wav"));
    m_cd = m_dir.filePath(QStringLiteral("src44k.wav"));
    // Two seconds at 8000 one-byte mono samples make 16000 bytes of sound, the figure behind the
    // sizes checked below.
    QCOMPARE(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"),
                                         QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("8"), QStringLiteral("-e"),
                                         QStringLiteral("unsigned-integer"), m_eightKHz, QStringLiteral("synth"),
                                         QStringLiteral("2"), QStringLiteral("sine"), QStringLiteral("300")}),
             QString());
    // Two seconds here are 88200 stereo frames of 16 bits, which must come down to 88200 x 8000 /
    // 44100 = 16000 samples.
    QCOMPARE(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                         QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), m_cd,
                                         QStringLiteral("synth"), QStringLiteral("2"), QStringLiteral("sine"),
                                         QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.5")}),
             QString());
}

void TestVoiceNotes::twoSecondNote()
{
    // The variable stays set for the whole process, so every test that records sets its own source
    // before it starts.
    qputenv("VX_SOUND_TEST_SOURCE", QFile::encodeName(m_eightKHz));
    const QString path = m_dir.filePath(QStringLiteral("X_1.wav"));
    {
        CSoundRecorder recorder;
        QSignalSpy errors(&recorder, &CSoundRecorder::setErrorLogMessage);
        // This path ends in ".wav" and so names the file itself. The number and the invalid time
        // play no part in the name.
        recorder.start(path, QStringLiteral("1"), QDateTime());
        QCoreApplication::processEvents();
        recorder.stop();
        QVERIFY(errors.isEmpty());
    }
    const QByteArray b = fileBytes(path);
    // The header takes 46 bytes and the sound 16000. The RIFF size leaves out its own first 8
    // bytes: 16046 - 8 = 16038. The data size stands in the last four header bytes, at offset 42.
    // The note is full length although it was stopped at once, since the source file is taken
    // whole.
    QCOMPARE(b.size(), 16046);
    QCOMPARE(b.left(4), QByteArray("RIFF"));
    QCOMPARE(qFromLittleEndian<qint32>(b.constData() + 4), 16038);
    QCOMPARE(qFromLittleEndian<qint32>(b.constData() + 42), 16000);
    // The samples are the source's own.
    QCOMPARE(b.mid(46), fileBytes(m_eightKHz).right(16000));
    QCOMPARE(run(QStringLiteral("soxi"), {QStringLiteral("-r"), path}), QStringLiteral("8000"));
    QCOMPARE(run(QStringLiteral("soxi"), {QStringLiteral("-c"), path}), QStringLiteral("1"));
    QCOMPARE(run(QStringLiteral("soxi"), {QStringLiteral("-D"), path}), QStringLiteral("2.000000"));
}

void TestVoiceNotes::otherFormatConverted()
{
    qputenv("VX_SOUND_TEST_SOURCE", QFile::encodeName(m_cd));
    const QString path = m_dir.filePath(QStringLiteral("C_1.wav"));
    QStringList errors;
    {
        CSoundRecorder recorder;
        // The list lives outside the block, so it also catches a message sent while the recorder
        // is being destroyed. No event loop runs before the check, so messages have to arrive by
        // direct call.
        connect(&recorder, &CSoundRecorder::setErrorLogMessage, this, [&](const QString &t) { errors << t; });
        recorder.start(path, QStringLiteral("1"), QDateTime());
        recorder.stop();
    }
    // The message is sent exactly once, and the note is still written, converted.
    QCOMPARE(errors, QStringList{QStringLiteral("Sound format not supported")});
    const QByteArray b = fileBytes(path);
    QCOMPARE(b.size(), 16046);
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kReference), m_cd});
    QVERIFY(python.waitForFinished(60000));
    const QByteArray reference = python.readAllStandardOutput();
    // A script that failed would print too little, so the size is checked before the bytes. For
    // example, sample 1 comes from frame floor(44100 / 8000) = 5, sample 2 from frame 11 and the
    // last, 15999, from frame 88194. A mean of 0.5 becomes 192, and full scale is held at 255.
    QCOMPARE(reference.size(), 16000);
    QVERIFY(b.mid(46) == reference);
    QCOMPARE(run(QStringLiteral("soxi"), {QStringLiteral("-D"), path}), QStringLiteral("2.000000"));
}

void TestVoiceNotes::noInputDevice()
{
    qputenv("VX_SOUND_TEST_SOURCE", QFile::encodeName(m_dir.filePath(QStringLiteral("no-such.wav"))));
    const QString path = m_dir.filePath(QStringLiteral("N_1.wav"));
    QStringList errors;
    {
        CSoundRecorder recorder;
        connect(&recorder, &CSoundRecorder::setErrorLogMessage, this, [&](const QString &t) { errors << t; });
        recorder.start(path, QStringLiteral("1"), QDateTime());
        QVERIFY(!recorder.recording());
        // Stopping after a failed start must be harmless: the list below still holds a single
        // message.
        recorder.stop();
    }
    QCOMPARE(errors, QStringList{QStringLiteral("No sound input device")});
    // No note is left that holds nothing but its header.
    QVERIFY(!QFile::exists(path));
}

void TestVoiceNotes::noInputDeviceToldOnStatusBar()
{
    qputenv("VX_SOUND_TEST_SOURCE", QFile::encodeName(m_dir.filePath(QStringLiteral("no-such.wav"))));
    SettingsFile *s = app()->settings();
    s->setValue(QStringLiteral("SoundLabelMode"), QStringLiteral("Yes"));
    s->setValue(QStringLiteral("SoundLabelDuration"), QStringLiteral("30"));
    app()->statusTable().setValue(20, QStringLiteral("0"));
    const QString data = g_tree->path(QStringLiteral("Modules/DataStorage"));
    // Compared with the listing after the attempt, so notes already in the folder don't matter.
    const QStringList notesBefore = QDir(data).entryList({QStringLiteral("*.wav")});
    QSignalSpy shown(app(), &CApplication::showErrorMessage);
    app()->m_voiceAction.store(0);
    app()->voiceLabel(1);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).at(0).toString(), QStringLiteral("No sound input device"));
    // No microphone on the status bar, and no sound file comes.
    QCOMPARE(app()->statusTable().value(20), QStringLiteral("0"));
    QCOMPARE(QDir(data).entryList({QStringLiteral("*.wav")}), notesBefore);
    QVERIFY(g_tree->logText().contains(QStringLiteral("not recorded: no sound input device")));
    // Nor does the radargram get a label for the note, at its start or at its end.
    QCOMPARE(app()->m_voiceAction.load(), 0);
    // Ending a note that never began must leave the action at 0, not set it to 2 as it does after
    // a note that was accepted.
    app()->voiceLabel(2);
    QCOMPARE(app()->m_voiceAction.load(), 0);
}

void TestVoiceNotes::folderName()
{
    // Neither level of this folder exists yet, so opening the file has to create both.
    const QString folder = m_dir.filePath(QStringLiteral("deep/er"));
    const QDateTime time(QDate(2018, 3, 5), QTime(14, 7, 9));
    CWavFile wav(folder, QStringLiteral("3"), time);
    QVERIFY(wav.isOpen());
    QCOMPARE(wav.fileName(), folder + QDir::separator() + QStringLiteral("05.03.2018_14.07.09_3.wav"));
    // Without a number the name also drops the underscore before it.
    CWavFile bare(folder, QString(), time);
    QCOMPARE(QFileInfo(bare.fileName()).fileName(), QStringLiteral("05.03.2018_14.07.09.wav"));
    // A folder is a folder whatever its name holds: only a path ending in ".wav" names the file.
    const QString dotted = m_dir.filePath(QStringLiteral("notes.wav.d"));
    CWavFile inDotted(dotted, QStringLiteral("4"), time);
    QVERIFY(inDotted.isOpen());
    QCOMPARE(inDotted.fileName(), dotted + QDir::separator() + QStringLiteral("05.03.2018_14.07.09_4.wav"));
}

void TestVoiceNotes::durationZeroMakesNoWav()
{
    qputenv("VX_SOUND_TEST_SOURCE", QFile::encodeName(m_eightKHz));
    SettingsFile *s = app()->settings();
    s->setValue(QStringLiteral("SoundLabelMode"), QStringLiteral("Yes"));
    s->setValue(QStringLiteral("SoundLabelDuration"), QStringLiteral("0"));
    app()->statusTable().setValue(20, QStringLiteral("0"));
    // With a duration of 0 a note still takes a number and still marks the radargram; only the
    // sound and the microphone mark are left out.
    const int before = app()->m_voiceNumber.load();
    QSignalSpy closed(app()->soundThread(), &CSoundRecThread::noteClosed);
    app()->voiceLabel(1);
    QCOMPARE(app()->m_voiceNumber.load(), before + 1);
    QCOMPARE(app()->m_voiceAction.load(), 1);  // the radargram's label is still due
    QCOMPARE(app()->statusTable().value(20), QStringLiteral("0"));
    app()->voiceLabel(2);
    QCOMPARE(app()->m_voiceAction.load(), 2);
    QCOMPARE(app()->statusTable().value(20), QStringLiteral("0"));
    QVERIFY(QDir(g_tree->path(QStringLiteral("Modules/DataStorage"))).entryList({QStringLiteral("*.wav")}).isEmpty());
    // Put back to 0 so that no label stays pending in the shared application object for later
    // tests.
    app()->m_voiceAction.store(0);
}

void TestVoiceNotes::notesBeforeRecordingAndSecondNote()
{
    qputenv("VX_SOUND_TEST_SOURCE", QFile::encodeName(m_eightKHz));
    SettingsFile *s = app()->settings();
    s->setValue(QStringLiteral("SoundLabelMode"), QStringLiteral("Yes"));
    s->setValue(QStringLiteral("SoundLabelDuration"), QStringLiteral("30"));
    app()->statusTable().setValue(20, QStringLiteral("0"));
    QSignalSpy closed(app()->soundThread(), &CSoundRecThread::noteClosed);
    // The count goes on from earlier tests, so the expected numbers are relative. If it stands at
    // 4, the two files end in "_5.wav" and "_6.wav".
    const int first = app()->m_voiceNumber.load() + 1;
    app()->voiceLabel(1);
    QCOMPARE(app()->statusTable().value(20), QStringLiteral("1"));
    // A second note ends the first and takes the next number.
    app()->voiceLabel(1);
    QVERIFY(closed.wait());
    app()->voiceLabel(2);
    QCOMPARE(app()->statusTable().value(20), QStringLiteral("0"));
    // wait() returns true only for a signal that comes during the wait. If the second note has
    // already closed, waiting again would time out and fail the test.
    if (closed.size() < 2)
        QVERIFY(closed.wait());
    QCOMPARE(closed.size(), 2);
    // Before any recording the notes land in the data folder, named by the time and number.
    const QString data = QDir(g_tree->path(QStringLiteral("Modules/DataStorage"))).absolutePath();
    // Notes must be reported closed in the order they were started, as entry i is matched with
    // number first + i.
    for (int i = 0; i < 2; ++i) {
        const QFileInfo note(closed[i].at(0).toString());
        QCOMPARE(note.absolutePath(), data);
        QVERIFY2(note.fileName().endsWith(QStringLiteral("_%1.wav").arg(first + i)), qPrintable(note.fileName()));
        QCOMPARE(note.size(), 16046);
    }
    app()->m_voiceAction.store(0);
}

// The moc output is included below because a class with Q_OBJECT is defined in this source file
// and not in a header.
VX_SCAN_TEST_MAIN(TestVoiceNotes, "")
#include "tst_voicenotes.moc"
