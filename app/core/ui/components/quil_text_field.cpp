#include "quil_text_field.h"

#include "core/ui/theme/quil_theme.h"
#include "quil_painting.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStringListModel>

namespace {

// Masked text reads as bullets ("•") whatever the platform style draws.
class BulletStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter)
            return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

QuilTextField::QuilTextField(const QString& text, const QString& hint, QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(QuilUiTokens::controlHeight);
    _edit = new QLineEdit(text, this);
    _edit->setFrame(false);
    _edit->setPlaceholderText(hint);
    _edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    _edit->installEventFilter(this);
    setFocusProxy(_edit);
    _layout = new QHBoxLayout(this);
    _layout->setContentsMargins(QuilUiTokens::spaceM, 0, QuilUiTokens::spaceS, 0);
    _layout->setSpacing(QuilUiTokens::spaceS);
    _layout->addWidget(_edit, 1);
    connect(_edit, &QLineEdit::textEdited, this, &QuilTextField::textEdited);
    connect(_edit, &QLineEdit::returnPressed, this, [this] { Q_EMIT submitted(_edit->text()); });
    _applyTheme();
}

QString QuilTextField::text() const
{
    return _edit->text();
}

void QuilTextField::setText(const QString& text)
{
    if (_edit->text() == text)
        return;
    _edit->setText(text);
    _edit->setCursorPosition(int(text.size()));
}

void QuilTextField::setMasked(bool masked)
{
    if (masked && !_edit->style()->inherits("QProxyStyle")) {
        auto* style = new BulletStyle;
        style->setParent(_edit);
        _edit->setStyle(style);
    }
    _edit->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

void QuilTextField::setTrailing(QWidget* view)
{
    if (_trailing)
        _trailing->deleteLater();
    _trailing = view;
    if (view)
        _layout->addWidget(view, 0, Qt::AlignVCenter);
}

void QuilTextField::setSuggestions(const QStringList& suggestions)
{
    if (!_completer) {
        _suggestions = new QStringListModel(this);
        _completer = new QCompleter(_suggestions, this);
        _completer->setCaseSensitivity(Qt::CaseInsensitive);
        _completer->setFilterMode(Qt::MatchContains);
        _completer->setCompletionMode(QCompleter::PopupCompletion);
        _completer->setMaxVisibleItems(8);
        _completer->setWidget(_edit);
        connect(_completer, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& chosen) {
            setText(chosen);
            Q_EMIT suggestionPicked(chosen);
        });
        // The completer only reacts to edits: an emptied field offers everything again.
        connect(_edit, &QLineEdit::textEdited, this, [this] { showSuggestions(); });
    }
    if (_suggestions->stringList() != suggestions)
        _suggestions->setStringList(suggestions);
}

QStringList QuilTextField::suggestions() const
{
    return _suggestions ? _suggestions->stringList() : QStringList();
}

QStringList QuilTextField::shownSuggestions() const
{
    QStringList shown;
    const QString typed = _edit->text();
    for (const QString& s : suggestions()) {
        if (typed.isEmpty() || s.contains(typed, Qt::CaseInsensitive))
            shown << s;
    }
    return shown;
}

void QuilTextField::showSuggestions()
{
    if (!_completer || !_edit->hasFocus())
        return;
    _completer->setCompletionPrefix(_edit->text());
    if (_completer->completionCount() > 0)
        _completer->complete();
    else if (_completer->popup())
        _completer->popup()->hide();
}

QSize QuilTextField::sizeHint() const
{
    return {240, QuilUiTokens::controlHeight};
}

QSize QuilTextField::minimumSizeHint() const
{
    return {120, QuilUiTokens::controlHeight};
}

void QuilTextField::paintEvent(QPaintEvent*)
{
    const QuilTheme& theme = quilTheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = quilRoundedShape(rect(), theme.tokens.cornerRadius);
    painter.fillPath(shape, theme.colors.surfaceContainerLow);
    const bool focused = _edit->hasFocus();
    QColor border = focused ? theme.colors.primary : theme.colors.outlineVariant;
    if (!isEnabled())
        border = atOpacity(border, 0.5);
    painter.setPen(QPen(border, focused ? 1.5 : theme.tokens.borderWidth));
    painter.drawPath(shape);
}

void QuilTextField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        _applyTheme();
}

bool QuilTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _edit) {
        switch (event->type()) {
        case QEvent::FocusIn:
            update();
            if (_edit->text().isEmpty())
                showSuggestions();
            break;
        case QEvent::FocusOut: update(); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QuilTextField::_applyTheme()
{
    const QuilTheme& theme = quilTheme(this);
    QPalette palette = _edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, theme.colors.onSurface);
    palette.setColor(QPalette::PlaceholderText, theme.colors.onSurfaceVariant);
    palette.setColor(QPalette::Highlight, theme.colors.primary);
    palette.setColor(QPalette::HighlightedText, theme.colors.onPrimary);
    _edit->setPalette(palette);
    _edit->setFont(theme.text.bodyMedium.font);
}
