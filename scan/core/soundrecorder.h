#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

class CWavFile;
class QIODevice;

// Turns captured audio of any format into the notes' 8000 Hz mono unsigned 8-bit samples:
// channels averaged, each output sample the input frame at its time. Chunks may end anywhere.
class SoundConverter
{
public:
    explicit SoundConverter(const QAudioFormat &input);
    QByteArray convert(const QByteArray &chunk);

private:
    double frameValue(const char *frame) const;  // -1 .. 1

    QAudioFormat m_format;
    int m_frameBytes = 0;
    QByteArray m_rest;       // an incomplete frame from the previous chunk
    qint64 m_inputFrames = 0;
    qint64 m_outputSamples = 0;
};

// Where a note's sound comes from: the default audio input, or (tests, computers without a
// microphone) a WAV file named by VX_SOUND_TEST_SOURCE played in one go.
class SoundSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool available() const = 0;
    virtual QAudioFormat format() const = 0;
    // Starts capturing; the returned device signals readyRead. Null when it cannot start.
    virtual QIODevice *start() = 0;
    virtual void stop() = 0;
    virtual int errorCode() const { return 0; }

    static SoundSource *create(QObject *parent);
    // Whether a note could be recorded now: the source `create` would make has sound to give.
    static bool inputAvailable();

signals:
    void stateChanged(int state);
};

// The recorder of the voice-note thread: one note at a time into its WAV file.
class CSoundRecorder : public QObject
{
    Q_OBJECT
public:
    // `factory` makes the sound source (tests hand in a file source).
    explicit CSoundRecorder(std::function<SoundSource *(QObject *parent)> factory = {}, QObject *parent = nullptr);
    ~CSoundRecorder() override;

    bool recording() const { return m_recording; }
    QString currentFile() const { return m_fileName; }

public slots:
    void start(const QString &path, const QString &text, const QDateTime &time);
    void stop();
    void readMore();
    void stateChanged(int state);

signals:
    void setErrorLogMessage(const QString &text);
    void setDebugLogMessage(const QString &text);
    void noteClosed(const QString &file);
    // The note's file could not be made (logged); the sound goes nowhere.
    void noteNotCreated(const QString &file);

private:
    // False when there is no sound to record (logged).
    bool startInput();

    std::function<SoundSource *(QObject *)> m_factory;
    SoundSource *m_source = nullptr;
    QIODevice *m_device = nullptr;
    std::unique_ptr<SoundConverter> m_converter;
    std::unique_ptr<CWavFile> m_wav;
    bool m_recording = false;
    QString m_fileName;
};

// The voice-note thread. Commands cross from the GUI thread as queued calls that carry their
// path, text and time, so they are carried out in order and nothing is shared unlocked.
class CSoundRecThread : public QThread
{
    Q_OBJECT
public:
    explicit CSoundRecThread(std::function<SoundSource *(QObject *parent)> factory = {}, QObject *parent = nullptr);
    ~CSoundRecThread() override;

    bool startRecording(const QString &path, const QString &text, const QDateTime &time);
    void stopRecording();
    CSoundRecorder *recorder() const { return m_recorder; }

signals:
    void setErrorLogMessage(const QString &text);
    void setDebugLogMessage(const QString &text, int module);
    void noteClosed(const QString &file);
    void noteNotCreated(const QString &file);

protected:
    void run() override;

private:
    CSoundRecorder *m_recorder = nullptr;
};
