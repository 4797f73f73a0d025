#pragma once

#include "core/state/dictation_state.h"
#include "features/hotkey/global_shortcut_setting_row.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class CurrentDictationController;
class DashboardErrorToasts;
class DictationController;
class FollowedDictationController;
class QLayout;
class QuilLabel;
struct QuilTheme;
class QuilPrimaryButton;
class QuilStatusDot;

// The dashboard section: the dictation's state in words with its dot, the button that starts
// and stops a dictation, the shortcut row, the inline status pill, and every dictation error as
// a toast at the top of the window while the section is shown. It follows the controller the
// app holds now: a settings change that replaces it moves the section to the new one.
class DashboardComponent : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<CurrentDictationController> controller;
        HotkeyCombination hotkey;
        GlobalShortcutSettingRow::ChangeRequest onHotkeyChangeRequested;
        std::function<void()> onConfigureModels;
        // The inline status pill for a controller holder; none until the pill exists.
        std::function<QWidget*(QWidget* parent)> makeInlineOverlay;
    };

    explicit DashboardComponent(Inputs inputs, QWidget* parent = nullptr);
    ~DashboardComponent() override;

    GlobalShortcutSettingRow* shortcutRow() const { return _shortcutRow; }
    // The window's error toasts, once an error has come.
    DashboardErrorToasts* errorToasts() const;

    // What each state shows.
    struct StateView {
        QString label;
        QString description;
        QString buttonLabel;
        bool buttonEnabled;
    };
    static StateView viewOf(DictationState state);

protected:
    void changeEvent(QEvent* event) override;

private:
    QLayout* _buildHeader();
    QWidget* _buildCard(const QuilTheme& theme);
    std::shared_ptr<DictationController> _current() const;
    void _sync();
    void _onError(const QString& message);

    Inputs _inputs;
    std::unique_ptr<FollowedDictationController> _controller;
    QuilStatusDot* _dot;
    QuilLabel* _stateLabel;
    QuilLabel* _description;
    GlobalShortcutSettingRow* _shortcutRow;
    QuilPrimaryButton* _button;
    QPointer<DashboardErrorToasts> _toasts;
};
