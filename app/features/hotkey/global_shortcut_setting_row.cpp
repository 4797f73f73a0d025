#include "global_shortcut_setting_row.h"

#include "core/foundation/detached_task.h"
#include "core/ui/components/quil_circular_wave_loader.h"
#include "core/ui/components/quil_settings_row.h"
#include "core/ui/theme/quil_theme.h"
#include "global_shortcut_display.h"
#include "hotkey_utils.h"
#include "keyboard_keys.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace {

const QString kIdleSubtitle = QStringLiteral("Press to change shortcut");
const QString kRecordingSubtitle = QStringLiteral("Press your shortcut now");
constexpr int kRecorderMaxWidth = 320;
constexpr int kBusySize = 14;

std::optional<ModifierKey> modifierOf(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return ModifierKey::alt;
    case Qt::Key_CapsLock: return ModifierKey::capsLock;
    case Qt::Key_Control: return ModifierKey::control;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return ModifierKey::meta;
    case Qt::Key_Shift: return ModifierKey::shift;
    default: return std::nullopt;
    }
}

// A key that types, or edits what is typed: taken alone as the global shortcut it would be
// swallowed in every app.
bool isTypingKey(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Escape: return true;
    default: break;
    }
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

bool holdsCommandModifier(const QSet<ModifierKey>& held)
{
    return held.contains(ModifierKey::control) || held.contains(ModifierKey::alt) || held.contains(ModifierKey::meta);
}

// The physical key of an event (by its Qt key, else its X11 keysym).
std::optional<quint32> usageCodeOf(const QKeyEvent* event)
{
    if (const auto key = keyboard_keys::physicalKeyForQtKey(event->key()))
        return key->usageCode;
    if (const auto key = keyboard_keys::physicalKeyForKeysym(event->nativeVirtualKey()))
        return key->usageCode;
    return std::nullopt;
}

// The recorder's box: a primary border around the shortcut being recorded.
class RecorderFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QuilTheme& theme = quilTheme(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme.colors.primary, 1));
        painter.setBrush(atOpacity(theme.colors.primary, 0.06));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.tokens.cornerRadius,
                                theme.tokens.cornerRadius);
    }
};

} // namespace

GlobalShortcutSettingRow::GlobalShortcutSettingRow(const QString& title, const HotkeyCombination& current,
                                                   ChangeRequest request, QWidget* parent)
    : QWidget(parent), _current(normalizeHotKey(current)), _request(std::move(request))
{
    setObjectName(QStringLiteral("globalShortcutRow"));
    auto* trailing = new QWidget();
    auto* trailingLayout = new QHBoxLayout(trailing);
    trailingLayout->setContentsMargins(0, 0, 0, 0);
    _display = new GlobalShortcutDisplay(_current, trailing);
    _display->setObjectName(QStringLiteral("shortcutDisplay"));
    _recorder = new RecorderFrame(trailing);
    _recorder->setObjectName(QStringLiteral("shortcutRecorder"));
    _recorder->setMaximumWidth(kRecorderMaxWidth);
    auto* recorderLayout = new QHBoxLayout(_recorder);
    recorderLayout->setContentsMargins(10, 6, 10, 6);
    recorderLayout->setSpacing(8);
    _busy = new QuilCircularWaveLoader(kBusySize, quilTheme(this).colors.primary, _recorder);
    _recorderDisplay = new GlobalShortcutDisplay(_current, _recorder);
    recorderLayout->addWidget(_busy);
    recorderLayout->addWidget(_recorderDisplay);
    trailingLayout->addWidget(_display);
    trailingLayout->addWidget(_recorder);

    _row = new QuilSettingsRow(title, kIdleSubtitle, trailing, this);
    _row->setTappable(true);
    _row->setFocusProxy(nullptr);
    connect(_row, &QuilSettingsRow::tapped, this, &GlobalShortcutSettingRow::startRecording);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_row);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(title);
    _idleTimer = new QTimer(this);
    _idleTimer->setSingleShot(true);
    _idleTimer->setInterval(kIdleTimeoutMs);
    connect(_idleTimer, &QTimer::timeout, this, &GlobalShortcutSettingRow::stopRecording);
    _sync();
}

void GlobalShortcutSettingRow::setIdleTimeout(int milliseconds)
{
    _idleTimer->setInterval(milliseconds);
}

void GlobalShortcutSettingRow::stopRecording()
{
    if (!_recording)
        return;
    if (_saving) {
        _stopAfterSaving = true;
        return;
    }
    _setRecording(false);
}

void GlobalShortcutSettingRow::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // Another app, another window or another control took the keyboard: the recording is over.
    if (_recording && event->reason() != Qt::PopupFocusReason)
        _stopUnlessAttended();
}

void GlobalShortcutSettingRow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (_recording)
        _stopUnlessAttended();
}

void GlobalShortcutSettingRow::_stopUnlessAttended()
{
    // Looked at from the event loop: a window that closes for good hides and moves the focus
    // while it is being destroyed, and the row is gone by then.
    QTimer::singleShot(0, this, [this] {
        if (_recording && (!isVisible() || !hasFocus()))
            stopRecording();
    });
}

void GlobalShortcutSettingRow::setCurrentShortcut(const HotkeyCombination& shortcut)
{
    const HotkeyCombination normal = normalizeHotKey(shortcut);
    if (!_recording && !hotKeysEqual(normal, _current))
        _shown.reset();
    _current = normal;
    _sync();
}

void GlobalShortcutSettingRow::startRecording()
{
    _shown = _current;
    _held.clear();
    _pendingMainKey.reset();
    _candidate.reset();
    _stopAfterSaving = false;
    _setRecording(true);
    _idleTimer->start();
    // The keyboard focus comes to the row once it is on screen. Only this window's keys are
    // heard: typing in another app never reaches the recorder.
    QPointer<GlobalShortcutSettingRow> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->_recording) {
            self->setFocusPolicy(Qt::StrongFocus);
            self->setFocus(Qt::OtherFocusReason);
        }
    });
}

void GlobalShortcutSettingRow::_setRecording(bool recording)
{
    const bool changed = recording != _recording;
    _recording = recording;
    if (!recording) {
        _idleTimer->stop();
        _stopAfterSaving = false;
        setFocusPolicy(Qt::NoFocus);
        if (isVisible() && window()->isActiveWindow())
            _row->setFocus(Qt::OtherFocusReason);
    }
    _sync();
    if (changed)
        Q_EMIT recordingChanged(recording);
}

void GlobalShortcutSettingRow::_sync()
{
    _row->setSubtitle(_recording ? kRecordingSubtitle : kIdleSubtitle);
    _display->setShortcut(_current);
    _display->setVisible(!_recording);
    _recorder->setVisible(_recording);
    _recorderDisplay->setShortcut(_shown.value_or(_current));
    _busy->setVisible(_saving);
    _recorder->updateGeometry();
    _row->updateGeometry();
}

bool GlobalShortcutSettingRow::event(QEvent* event)
{
    // While recording, keys that would act as shortcuts (Tab, Escape, accelerators) are recorded.
    if (_recording && event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool GlobalShortcutSettingRow::focusNextPrevChild(bool next)
{
    if (_recording)
        return false;
    return QWidget::focusNextPrevChild(next);
}

void GlobalShortcutSettingRow::keyPressEvent(QKeyEvent* event)
{
    if (!_recording) {
        QWidget::keyPressEvent(event);
        return;
    }
    handleKey(event);
}

void GlobalShortcutSettingRow::keyReleaseEvent(QKeyEvent* event)
{
    if (!_recording) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    handleKey(event);
}

void GlobalShortcutSettingRow::handleKey(QKeyEvent* event)
{
    event->accept();
    if (!_recording || _saving || event->isAutoRepeat())
        return;
    _idleTimer->start();
    const bool press = event->type() == QEvent::KeyPress;
    if (const std::optional<ModifierKey> modifier = modifierOf(event->key())) {
        if (press)
            _held.insert(*modifier);
        else
            _held.remove(*modifier);
        return;
    }
    const std::optional<quint32> usage = usageCodeOf(event);
    if (!usage)
        return;
    if (press) {
        if (!_pendingMainKey && isTypingKey(event) && !holdsCommandModifier(_held)) {
            Q_EMIT messageRaised(kNeedsModifierMessage);
            return;
        }
        if (!_pendingMainKey)
            _pendingMainKey = usage;
        if (!_candidate) {
            _candidate = normalizeHotKey(HotkeyCombination::create(KeyIdentity::physical(*usage), _held.values()));
            _shown = _candidate;
            _sync();
        }
        return;
    }
    if (!_pendingMainKey || *_pendingMainKey != *usage)
        return;
    std::optional<HotkeyCombination> taken = std::exchange(_candidate, std::nullopt);
    _pendingMainKey.reset();
    if (taken)
        runDetached(_capture(*taken));
}

QCoro::Task<void> GlobalShortcutSettingRow::_capture(HotkeyCombination candidate)
{
    if (_saving)
        co_return;
    QPointer<GlobalShortcutSettingRow> self(this);
    const HotkeyCombination normal = normalizeHotKey(candidate);
    if (hotKeysEqual(normal, _current)) {
        _setRecording(false);
        co_return;
    }
    _shown = normal;
    _saving = true;
    _sync();
    QString message;
    try {
        auto requesting = _request(normal);
        message = co_await std::move(requesting);
    } catch (...) {
        message = QStringLiteral("The shortcut could not be changed. Please try again.");
    }
    if (!self)
        co_return;
    _saving = false;
    if (!message.isEmpty()) {
        _sync();
        Q_EMIT messageRaised(message);
        if (_stopAfterSaving)
            _setRecording(false);
        else
            _idleTimer->start();
        co_return;
    }
    _setRecording(false);
}
