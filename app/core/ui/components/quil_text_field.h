#pragma once

#include <QPointer>
#include <QWidget>

class QCompleter;
class QHBoxLayout;
class QLineEdit;
class QStringListModel;

// A one-line text field in a rounded frame: surface-container-low inside a hairline outline that
// turns primary while the field has the keyboard. A hint shows while it is empty. Masked, each
// character reads as "•". A view (a small progress indicator, say) can sit at its right end.
// With suggestions set it completes: all of them while the text is empty, otherwise those that
// contain the text in any case, in their order.
class QuilTextField : public QWidget {
    Q_OBJECT
public:
    explicit QuilTextField(const QString& text = QString(), const QString& hint = QString(), QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return _edit; }
    QString text() const;
    // Replaces the text (no textEdited signal) with the cursor at its end.
    void setText(const QString& text);
    void setMasked(bool masked);
    void setTrailing(QWidget* view);

    void setSuggestions(const QStringList& suggestions);
    QStringList suggestions() const;
    // The suggestions the completer offers for the text now.
    QStringList shownSuggestions() const;
    QCompleter* completer() const { return _completer; }
    // Opens the suggestion list for the text now (nothing when no suggestion matches).
    void showSuggestions();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Typed by the user (not by setText).
    void textEdited(const QString& text);
    void submitted(const QString& text);
    void suggestionPicked(const QString& suggestion);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _applyTheme();

    QLineEdit* _edit;
    QHBoxLayout* _layout;
    QPointer<QWidget> _trailing;
    QCompleter* _completer = nullptr;
    QStringListModel* _suggestions = nullptr;
};
