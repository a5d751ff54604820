#pragma once

#include <QObject>

#include <memory>

class SusiBoard;

// The service keys of the field computers: Shift+F3 and Shift+F4 step the display backlight
// by 51 within 0..255, Shift+F1 and Shift+F2 toggle a GPIO pin. Each program's application
// object owns one and relays its signals: `indicator` to its `susiIndicatorSignal`, the log
// lines to its `writeErrorLog` and `writeDebugLog` slots. Without the board library, or when
// the library's initialisation failed, every key does nothing.
class BoardKeys : public QObject
{
    Q_OBJECT
public:
    static constexpr int kStep = 51;
    static constexpr int kMaxLevel = 255;
    static constexpr quint32 kBacklightUnit = 0;

    explicit BoardKeys(std::unique_ptr<SusiBoard> board, QObject *parent = nullptr);
    ~BoardKeys() override;

    // Initialises the library whatever the settings say; on success reads the backlight level.
    // It is never uninitialised. Returns whether the board is ready.
    bool initialize();
    // Only initialises the library (a failure is logged); the caller then sets the board up
    // itself. Returns whether the board is ready.
    bool start();
    // Sets the backlight to `level`, which is kept as the current level even when the board
    // refuses it. Nothing happens while the board is not ready.
    bool applyBrightness(int level);

    bool isReady() const { return m_ready; }
    // Last backlight level read from or written to the board.
    int brightness() const { return m_brightness; }
    SusiBoard *board() const { return m_board.get(); }

public slots:
    void brightnessUp();
    void brightnessDown();
    void toggleGPIO(int pin);

signals:
    // 0 after a backlight change; pin + 256 x new level after a GPIO change.
    void indicator(int code);
    void errorLine(const QString &text);
    void debugLine(const QString &text);

private:
    void stepBrightness(int delta);
    bool writeBrightness();

    std::unique_ptr<SusiBoard> m_board;
    bool m_ready = false;
    int m_brightness = 0;
};
