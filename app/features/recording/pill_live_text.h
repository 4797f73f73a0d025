#pragma once

#include <QWidget>

// The words heard so far under the pill's label: only the last 100 characters (after "…") of a
// longer text, italic and small at 70 % opacity, at most two lines of at most 320 pixels, the
// second ending in an ellipsis when the text does not fit. A change cross-fades over 150 ms.
//
// For measuring how soon spoken words reach the screen, the logging category
// "ondrelis.pill.words" (off unless enabled, for example with
// QT_LOGGING_RULES=ondrelis.pill.words.debug=true) logs when each new text is received and when
// it is first painted, with the system's monotonic clock in milliseconds. It carries dictated words: it is never on
// by default.
class PillLiveText : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxCharacters = 100;
    static constexpr int maxWidth = 320;

    explicit PillLiveText(QWidget* parent = nullptr);

    // The text as shown: the last 100 characters after "…" when longer.
    static QString shownText(const QString& text);

    void setText(const QString& text);
    QString text() const { return _shown; }
    // The lines as drawn (two at most, the last elided).
    QStringList lines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList _layoutLines(int width) const;
    QFont _font() const;

    QString _shown;
    int _wordCount = 0;
    QString _painted;
};
