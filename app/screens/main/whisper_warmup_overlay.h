#pragma once

#include <QTimer>
#include <QWidget>

#include <memory>

class QuilCircularWaveLoader;
class QuilLabel;
class WhisperWarmupController;

// The banner at the top right of the window that reports the speech model's warm-up: a spinner
// and "Model loading… Transcription unavailable." while it loads, then "Model ready." for two
// seconds, once per warm-up; nothing otherwise. It floats over the page it is given.
class WhisperWarmupOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int readyShownMs = 2000;
    static constexpr int edgeGap = 12;

    WhisperWarmupOverlay(std::shared_ptr<WhisperWarmupController> warmup, QWidget* page);

    QString message() const;
    // While suppressed (the window is the floating pill, which tells the loading itself) the
    // banner stays hidden.
    void setSuppressed(bool suppressed);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _sync();
    void _showMessage(const QString& message, bool busy);
    void _place();

    std::shared_ptr<WhisperWarmupController> _warmup;
    bool _announced = false;
    bool _suppressed = false;
    QTimer _hideReady;
    QuilCircularWaveLoader* _spinner;
    QuilLabel* _text;
};
