#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QStackedLayout;
class QuilButtonBase;
class QuilPrimaryButton;
struct QuilTheme;
class QuilSecondaryButton;
class SettingsController;
class SetupController;
class SetupTile;

// The setup screen: one tile per check with the action that fixes it, and the main button that
// runs the checks again ("Finish setup" once everything is done). A centred busy indicator
// while the checks run.
class SetupComponent : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openSettings;
        std::function<void()> openSignIn;
    };

    SetupComponent(std::shared_ptr<SetupController> setup, std::shared_ptr<SettingsController> settings,
                   Actions actions, QWidget* parent = nullptr);

    // The text shown for the accessibility item's help on this desktop.
    static QString accessibilityHelp(bool wayland);

private:
    QWidget* _buildChecklist(const QuilTheme& theme);
    void _connectActions();
    void _update();

    std::shared_ptr<SetupController> _setup;
    std::shared_ptr<SettingsController> _settings;
    Actions _actions;
    QStackedLayout* _stack;
    QWidget* _busy;
    SetupTile* _microphone;
    SetupTile* _accessibility;
    SetupTile* _apiKey;
    SetupTile* _gateway;
    SetupTile* _model;
    QuilSecondaryButton* _grant;
    QuilPrimaryButton* _openSystemSettings;
    QuilSecondaryButton* _grantedIt;
    QuilSecondaryButton* _configure;
    QuilSecondaryButton* _signIn;
    QuilSecondaryButton* _download;
    QuilPrimaryButton* _main;
    bool _showAccessibilityHelp = false;
};
