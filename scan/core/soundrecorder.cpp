/*
 * Records voice notes: sound from a device or a WAV file is turned into 8000 Hz mono 8-bit samples
 * and appended to the note's file. The thread object queues start and stop for a recorder living
 * in the worker thread. Start opens a source first and then the file; after that, readyRead from
 * the source's device makes the recorder pull bytes through the converter. Source, device,
 * converter and file last for one note, and stop takes them down in a fixed order: last read,
 * source, then file.
 */
#include "soundrecorder.h"

#include "wavfile.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QBuffer>
#include <QFile>
#include <QMediaDevices>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------------------------
// Conversion

SoundConverter::SoundConverter(const QAudioFormat &input)
    : m_format(input)
    , m_frameBytes(input.bytesPerFrame())
{
}

// Needs a whole frame at the pointer. Float samples may exceed the range -1 to 1, which is why
// convert clamps the result.
double SoundConverter::frameValue(const char *frame) const
{
    const int channels = std::max(1, m_format.channelCount());
    const int bytes = m_format.bytesPerSample();
    double sum = 0;
    for (int c = 0; c < channels; ++c) {
        const char *p = frame + c * bytes;
        switch (m_format.sampleFormat()) {
        // Unsigned samples are silent at 128, so 0 becomes -1 and 255 becomes 127/128.
        case QAudioFormat::UInt8: sum += (quint8(*p) - 128) / 128.0; break;
        case QAudioFormat::Int16: sum += qFromLittleEndian<qint16>(p) / 32768.0; break;
        case QAudioFormat::Int32: sum += qFromLittleEndian<qint32>(p) / 2147483648.0; break;
        case QAudioFormat::Float: sum += qFromLittleEndian<float>(p); break;
        default: break;
        }
    }
    return sum / channels;
}

// Both counters run over the whole note, so chunk borders cause no drift. At 44100 Hz a first
// chunk of 10 frames yields outputs from frames 0 and 5; output 2 needs frame 11, so the loop ends
// and the next chunk supplies it at index 1. Below 8000 Hz, input frames are repeated.
QByteArray SoundConverter::convert(const QByteArray &chunk)
{
    QByteArray out;
    if (m_frameBytes <= 0 || m_format.sampleRate() <= 0)
        return out;
    const QByteArray data = m_rest + chunk;
    const qint64 frames = data.size() / m_frameBytes;
    const qint64 rate = m_format.sampleRate();
    // Output sample k takes input frame floor(k x rate / 8000).
    for (;;) {
        const qint64 frame = m_outputSamples * rate / CWavFile::kSampleRate - m_inputFrames;
        if (frame >= frames)
            break;
        const double v = std::clamp(frameValue(data.constData() + frame * m_frameBytes), -1.0, 1.0);
        // -1 gives 0, silence gives 128, and 1 gives 256, which the clamp lowers to 255 because a
        // plain cast would wrap it to 0.
        out.append(char(quint8(std::clamp(int(std::lround(v * 128.0)) + 128, 0, 255))));
        ++m_outputSamples;
    }
    // Must follow the loop, whose indexes count from the end of the earlier chunks.
    m_inputFrames += frames;
    // With 4-byte frames and 10 bytes of data, 2 frames are consumed and 2 bytes wait here for the
    // next chunk.
    m_rest = data.mid(frames * m_frameBytes);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Sources

namespace {

QAudioFormat noteFormat()
{
    QAudioFormat f;
    f.setSampleRate(CWavFile::kSampleRate);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::UInt8);
    return f;
}

class DeviceSource : public SoundSource
{
public:
    explicit DeviceSource(QObject *parent)
        : SoundSource(parent)
        , m_device(QMediaDevices::defaultAudioInput())
    {
        m_format = noteFormat();
        // A device that cannot deliver the note format is opened in its preferred one, and the
        // recorder converts.
        if (!m_device.isNull() && !m_device.isFormatSupported(m_format))
            m_format = m_device.preferredFormat();
    }
    bool available() const override { return !m_device.isNull(); }
    QAudioFormat format() const override { return m_format; }
    QIODevice *start() override
    {
        if (!available())
            return nullptr;
        m_input = new QAudioSource(m_device, m_format, this);
        // Connected before the start so that the first state change is passed on too.
        connect(m_input, &QAudioSource::stateChanged, this, [this](QAudio::State s) { emit stateChanged(int(s)); });
        return m_input->start();
    }
    // The device returned by start belongs to the audio source, so callers must drop their pointer
    // to it after this.
    void stop() override
    {
        if (m_input) {
            // m_input is cleared only afterwards, so a state change signalled during the stop can
            // still read the error code.
            m_input->stop();
            m_input->deleteLater();
            m_input = nullptr;
        }
    }
    int errorCode() const override { return m_input ? int(m_input->error()) : 0; }
    bool formatSupported() const { return m_device.isNull() || m_device.isFormatSupported(noteFormat()); }

private:
    QAudioDevice m_device;
    QAudioFormat m_format;
    QAudioSource *m_input = nullptr;
};

// A canonical PCM WAV file: its format and its data, handed over whole at the start.
class FileSource : public SoundSource
{
public:
    FileSource(const QString &path, QObject *parent)
        : SoundSource(parent)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return;
        const QByteArray b = f.readAll();
        // The first 12 bytes are the RIFF tag, the file size and the WAVE tag; the chunks follow,
        // each with an 8-byte header.
        qsizetype pos = 12;
        while (b.startsWith("RIFF") && pos + 8 <= b.size()) {
            const QByteArray id = b.mid(pos, 4);
            const quint32 size = qFromLittleEndian<quint32>(b.constData() + pos + 4);
            if (id == "fmt " && size >= 16 && pos + 8 + 16 <= b.size()) {
                const char *p = b.constData() + pos + 8;
                const int format = qFromLittleEndian<quint16>(p);
                m_format.setChannelCount(qFromLittleEndian<quint16>(p + 2));
                m_format.setSampleRate(int(qFromLittleEndian<quint32>(p + 4)));
                const int bits = qFromLittleEndian<quint16>(p + 14);
                // Format tag 3 means IEEE float in a WAV header and is tested before the bit
                // depth, since 32 bits alone would select Int32.
                m_format.setSampleFormat(format == 3 ? QAudioFormat::Float
                                         : bits == 8  ? QAudioFormat::UInt8
                                         : bits == 16 ? QAudioFormat::Int16
                                         : bits == 32 ? QAudioFormat::Int32
                                                      : QAudioFormat::Unknown);
            } else if (id == "data") {
                // If the header claims more bytes than the file holds, mid returns what is there.
                // The walk ends here, so a format chunk must come before the data.
                m_data = b.mid(pos + 8, qsizetype(size));
                break;
            }
            // Chunks are padded to an even length: a size of 5 advances by 8 + 5 + 1 = 14.
            pos += 8 + qsizetype(size) + (size & 1);
        }
        m_ok = m_format.isValid() && !m_data.isEmpty();
    }
    bool available() const override { return m_ok; }
    QAudioFormat format() const override { return m_format; }
    QIODevice *start() override
    {
        if (!m_ok)
            return nullptr;
        m_buffer = new QBuffer(this);
        m_buffer->setData(m_data);
        m_buffer->open(QIODevice::ReadOnly);
        // QBuffer does not signal readyRead for data set beforehand, so it is emitted by hand. The
        // zero timer delays it until the recorder has connected to the buffer, and it lapses if
        // the buffer is deleted first.
        QTimer::singleShot(0, m_buffer, [b = m_buffer] { emit b->readyRead(); });
        emit stateChanged(int(QAudio::ActiveState));
        return m_buffer;
    }
    void stop() override
    {
        if (m_buffer) {
            m_buffer->deleteLater();
            m_buffer = nullptr;
            emit stateChanged(int(QAudio::StoppedState));
        }
    }

private:
    QAudioFormat m_format;
    QByteArray m_data;
    bool m_ok = false;
    QBuffer *m_buffer = nullptr;
};

} // namespace

SoundSource *SoundSource::create(QObject *parent)
{
    const QString file = qEnvironmentVariable("VX_SOUND_TEST_SOURCE");
    if (!file.isEmpty())
        return new FileSource(file, parent);
    return new DeviceSource(parent);
}

// Builds a complete source and discards it without starting it, so with a test file the whole file
// is read.
bool SoundSource::inputAvailable()
{
    const std::unique_ptr<SoundSource> source(create(nullptr));
    return source->available();
}

// ---------------------------------------------------------------------------------------------
// Recorder

CSoundRecorder::CSoundRecorder(std::function<SoundSource *(QObject *)> factory, QObject *parent)
    : QObject(parent)
    , m_factory(factory ? std::move(factory) : std::function<SoundSource *(QObject *)>(&SoundSource::create))
{
}

CSoundRecorder::~CSoundRecorder()
{
    stop();
}

// Ignored while a note is running.
void CSoundRecorder::start(const QString &path, const QString &text, const QDateTime &time)
{
    if (m_recording)
        return;
    // Without sound there is no note: no file that would only hold a header.
    if (!startInput())
        return;
    m_wav = std::make_unique<CWavFile>(path, text, time);
    if (!m_wav->isOpen()) {
        emit setErrorLogMessage(QStringLiteral("Cannot create WAV file %1: %2").arg(m_wav->fileName(), m_wav->errorString()));
        emit noteNotCreated(m_wav->fileName());
    }
    // Recording counts as running even if the file could not be opened, so that stop still
    // releases the source.
    m_fileName = m_wav->fileName();
    m_recording = true;
}

bool CSoundRecorder::startInput()
{
    if (m_source)
        return true;
    m_source = m_factory(this);
    if (!m_source->available()) {
        emit setErrorLogMessage(QStringLiteral("No sound input device"));
        m_source->deleteLater();
        m_source = nullptr;
        return false;
    }
    const QAudioFormat f = m_source->format();
    // Only logged; recording goes on through the converter.
    if (f.sampleRate() != CWavFile::kSampleRate || f.channelCount() != 1 || f.sampleFormat() != QAudioFormat::UInt8)
        emit setErrorLogMessage(QStringLiteral("Sound format not supported"));
    // Whatever the input gives is recorded as the header says: 8000 Hz, mono, 8 bits.
    m_converter = std::make_unique<SoundConverter>(f);
    // Connected before start because a source may signal its state from within that call.
    connect(m_source, &SoundSource::stateChanged, this, &CSoundRecorder::stateChanged);
    m_device = m_source->start();
    if (!m_device) {
        emit setErrorLogMessage(QStringLiteral("Sound input cannot be started"));
        // Undo everything, so that the next attempt makes a fresh source.
        m_converter.reset();
        m_source->deleteLater();
        m_source = nullptr;
        return false;
    }
    connect(m_device, &QIODevice::readyRead, this, &CSoundRecorder::readMore);
    return true;
}

void CSoundRecorder::readMore()
{
    if (!m_device || !m_converter)
        return;
    // Read even when no file is open, so that the input does not pile up in the device.
    const QByteArray bytes = m_device->readAll();
    if (m_wav && m_wav->isOpen())
        m_wav->append(m_converter->convert(bytes));
}

void CSoundRecorder::stateChanged(int state)
{
    emit setDebugLogMessage(QStringLiteral("Sound input state=%1 (%2)").arg(state).arg(m_source ? m_source->errorCode() : 0));
}

void CSoundRecorder::stop()
{
    if (!m_recording)
        return;
    // Fetches the sound that arrived since the last readyRead; this must happen before the source
    // is stopped and its device goes away.
    if (m_device)
        readMore();
    if (m_source) {
        m_source->stop();
        m_source->deleteLater();
        m_source = nullptr;
    }
    m_device = nullptr;
    m_converter.reset();
    QString file;
    if (m_wav) {
        // The name is kept only for an open file, so a note that was never created does not report
        // noteClosed.
        if (m_wav->isOpen())
            file = m_wav->fileName();
        m_wav->close();
        m_wav.reset();
    }
    // Cleared before noteClosed is emitted: by then the file is closed, and a directly connected
    // slot could start the next note.
    m_recording = false;
    if (!file.isEmpty())
        emit noteClosed(file);
}

// ---------------------------------------------------------------------------------------------
// Thread

CSoundRecThread::CSoundRecThread(std::function<SoundSource *(QObject *)> factory, QObject *parent)
    : QThread(parent)
{
    // The recorder lives in this thread from the start, so commands queue up even before the
    // thread's event loop runs.
    m_recorder = new CSoundRecorder(std::move(factory));
    // An object with a parent cannot change threads, so the recorder has none and the destructor
    // deletes it.
    m_recorder->moveToThread(this);
    // This object stays in the thread that created it, so signals emitted by the worker arrive
    // there as queued calls.
    connect(m_recorder, &CSoundRecorder::setErrorLogMessage, this, &CSoundRecThread::setErrorLogMessage);
    connect(m_recorder, &CSoundRecorder::setDebugLogMessage, this,
            [this](const QString &t) { emit setDebugLogMessage(t, 1); });
    connect(m_recorder, &CSoundRecorder::noteClosed, this, &CSoundRecThread::noteClosed);
    connect(m_recorder, &CSoundRecorder::noteNotCreated, this, &CSoundRecThread::noteNotCreated);
}

CSoundRecThread::~CSoundRecThread()
{
    // Ending the loop and waiting ensures that the worker no longer uses the recorder when it is
    // deleted.
    quit();
    wait();
    // The event loop is over: the recorder closes a running note with its final header here.
    delete m_recorder;
}

void CSoundRecThread::run()
{
    // Carries out the queued commands until quit is called.
    exec();
    // A running note is closed in the thread it was recorded in.
    m_recorder->stop();
}

// True means only that the call was queued. The slot is found by name at run time, so its name and
// parameter types must match these. A file that cannot be created is reported later through
// noteNotCreated, a missing input only through the error log.
bool CSoundRecThread::startRecording(const QString &path, const QString &text, const QDateTime &time)
{
    return QMetaObject::invokeMethod(m_recorder, "start", Qt::QueuedConnection, Q_ARG(QString, path),
                                     Q_ARG(QString, text), Q_ARG(QDateTime, time));
}

// Queued behind earlier starts, so a quick start and stop keep their order; without a running note
// it does nothing.
void CSoundRecThread::stopRecording()
{
    QMetaObject::invokeMethod(m_recorder, "stop", Qt::QueuedConnection);
}
