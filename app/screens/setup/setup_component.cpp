/*
 * Shows the setup checklist and redraws it from the setup and settings controllers. Clicks start
 * controller work or call the host's actions, and results come back through the controllers'
 * changed signals, which run _update(). That method works out texts, visibility and progress
 * afresh from the current state; the only state kept here is the flag that switches the
 * accessibility tile to its longer help. The constructor must build the widgets before it connects
 * and updates, as both steps use their pointers.
 */
#include "setup_component.h"

#include "core/foundation/detached_task.h"
#include "core/platform/linux/wayland_session.h"
#include "core/ui/components/quil_buttons.h"
#include "core/ui/components/quil_circular_wave_loader.h"
#include "core/ui/components/quil_headers.h"
#include "core/ui/components/quil_scroll_area.h"
#include "core/ui/theme/quil_theme.h"
#include "features/cleanup/llm_provider.h"
#include "features/settings/settings_controller.h"
#include "features/setup/setup_controller.h"
#include "setup_tile.h"

#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Counts in units of 1024 * 1024 bytes and rounds to a whole number: 10,000,000 bytes is about
// 9.54 units and gives "10".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 0);
}

// Adds detail only as far as it is known. Without a positive total the text stops after the file
// name, and the time left appears only beside the amounts. With 52,428,800 of 157,286,400 bytes
// and 90 s to go, it ends in " 50 of 150 MB, about 2 min left".
QString downloadText(const QString& fileName, const std::optional<WhisperModelDownloadProgress>& progress)
{
    QString text = QStringLiteral("Downloading ") + fileName + QStringLiteral("...");
    if (progress && progress->totalBytes && *progress->totalBytes > 0) {
        text +=
            QStringLiteral(" %1 of %2 MB").arg(megabytes(progress->receivedBytes), megabytes(*progress->totalBytes));
        if (progress->eta && progress->eta->count() > 0) {
            const qint64 seconds = progress->eta->count();
            // Minutes are rounded up by adding 59 before the integer division: 60 s gives 119 / 60
            // = 1 and 61 s gives 120 / 60 = 2. Below a minute the seconds are shown as they are.
            text += seconds < 60 ? QStringLiteral(", %1 s left").arg(seconds)
                                 : QStringLiteral(", about %1 min left").arg((seconds + 59) / 60);
        }
    }
    return text;
}

} // namespace

QString SetupComponent::accessibilityHelp(bool wayland)
{
    if (wayland)
        return QStringLiteral("Automatic paste needs an X11 session for now: log in to an X11 session (\"Xorg\" on the "
                              "login screen) to have the text typed into your app. Until then the text stays on the "
                              "clipboard; paste it with Ctrl+V.");
    return QStringLiteral(
        "Automatic paste types Ctrl+V into your app through the X server's XTest extension. Start the "
        "app in an X11 session whose server has XTest (Xorg has it), then press \"I granted it\".");
}

SetupComponent::SetupComponent(std::shared_ptr<SetupController> setup, std::shared_ptr<SettingsController> settings,
                               Actions actions, QWidget* parent)
    : QWidget(parent), _setup(std::move(setup)), _settings(std::move(settings)), _actions(std::move(actions))
{
    setObjectName(QStringLiteral("setupScreen"));
    const QuilTheme& theme = quilTheme(parent);
    _stack = new QStackedLayout(this);

    _busy = new QWidget(this);
    auto* busyLayout = new QVBoxLayout(_busy);
    auto* loader = new QuilCircularWaveLoader(48, theme.colors.primary, _busy);
    loader->setObjectName(QStringLiteral("setupChecking"));
    busyLayout->addStretch(1);
    busyLayout->addWidget(loader, 0, Qt::AlignHCenter);
    busyLayout->addStretch(1);
    // The order of these two addWidget calls fixes the indexes that _update() uses: 0 is the busy
    // page, 1 the checklist.
    _stack->addWidget(_busy);
    _stack->addWidget(_buildChecklist(theme));
    _connectActions();
    connect(_setup.get(), &Observable::changed, this, &SetupComponent::_update);
    // Settings are watched too, because the AI mode and the provider decide which clean-up tile is
    // shown and what it says.
    connect(_settings.get(), &Observable::changed, this, &SetupComponent::_update);
    // The tiles and the main button were created without texts, so the first pass fills them
    // without waiting for a signal.
    _update();
}

// The tiles in a centred column, with their buttons, and the main button under them.
QWidget* SetupComponent::_buildChecklist(const QuilTheme& theme)
{
    auto* scroll = new QuilScrollArea(this);
    auto* page = new QWidget();
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(theme.tokens.pagePadding, theme.tokens.pagePadding, theme.tokens.pagePadding,
                               theme.tokens.pagePadding);
    auto* column = new QWidget(page);
    column->setMaximumWidth(560);
    centre->addStretch(1);
    // A stretch of 100 against 1 on each side gives the column nearly all the width of a narrow
    // window. Once it reaches its maximum of 560, the rest goes to the two sides equally, which
    // keeps it centred.
    centre->addWidget(column, 100);
    centre->addStretch(1);
    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(theme.tokens.spaceM);
    list->addWidget(new QuilPageHeader(QStringLiteral("Setup"),
                                       QStringLiteral("A quick checklist so dictation works everywhere."), column));

    // Each call appends to the list, so the order of the calls below is the order on the screen.
    const auto tile = [&](const char* name) {
        auto* t = new SetupTile(column);
        t->setObjectName(QLatin1String(name));
        list->addWidget(t);
        return t;
    };
    _microphone = tile("microphoneTile");
    _accessibility = tile("accessibilityTile");
    _apiKey = tile("apiKeyTile");
    _gateway = tile("gatewayTile");
    _model = tile("modelTile");

    // The action buttons are made without a parent; setActions() puts them under their tile's
    // card.
    _grant = new QuilSecondaryButton(QStringLiteral("Grant"));
    _grant->setObjectName(QStringLiteral("grantMicrophone"));
    _microphone->setActions({_grant});
    _openSystemSettings = new QuilPrimaryButton(QStringLiteral("Open System Settings"));
    _openSystemSettings->setObjectName(QStringLiteral("openSystemSettings"));
    _grantedIt = new QuilSecondaryButton(QStringLiteral("I granted it"));
    _grantedIt->setObjectName(QStringLiteral("refreshAccessibility"));
    _accessibility->setActions({_openSystemSettings, _grantedIt});
    _configure = new QuilSecondaryButton(QStringLiteral("Configure"));
    _configure->setObjectName(QStringLiteral("configureApiKey"));
    _apiKey->setActions({_configure});
    _signIn = new QuilSecondaryButton(QStringLiteral("Sign In"));
    _signIn->setObjectName(QStringLiteral("gatewaySignIn"));
    _gateway->setActions({_signIn});
    _download = new QuilSecondaryButton(QStringLiteral("Download"));
    _download->setObjectName(QStringLiteral("downloadModel"));
    _model->setActions({_download});

    _main = new QuilPrimaryButton(QString(), column);
    _main->setObjectName(QStringLiteral("setupMainButton"));
    list->addSpacing(theme.tokens.spaceS);
    list->addWidget(_main, 0, Qt::AlignHCenter);
    list->addStretch(1);
    scroll->setContent(page);
    return scroll;
}

void SetupComponent::_connectActions()
{
    // Calls the given controller method and lets its task run detached, so the click handler
    // returns without waiting. The outcome is seen only when the controller signals changed.
    const auto run = [](std::shared_ptr<SetupController> setup, auto member) { runDetached(((*setup).*member)()); };
    connect(_grant, &QAbstractButton::clicked, this,
            [this, run] { run(_setup, &SetupController::requestMicPermission); });
    connect(_grantedIt, &QAbstractButton::clicked, this,
            [this, run] { run(_setup, &SetupController::refreshAccessibility); });
    connect(_openSystemSettings, &QAbstractButton::clicked, this, [this] {
        // There is no settings pane to open on this desktop: the tile says what to do instead.
        _showAccessibilityHelp = true;
        _setup->requestAccessibilityPermission();
        // The flag belongs to this screen and no controller signals its change, so the redraw is
        // asked for here. Nothing clears the flag, but _update() reads it only while the
        // permission is missing, so the help disappears once it is granted.
        _update();
    });
    connect(_configure, &QAbstractButton::clicked, this, [this] {
        // An action the host left empty is skipped, as calling an empty std::function throws.
        if (_actions.openSettings)
            _actions.openSettings();
    });
    connect(_signIn, &QAbstractButton::clicked, this, [this] {
        if (_actions.openSignIn)
            _actions.openSignIn();
    });
    connect(_download, &QAbstractButton::clicked, this, [this, run] { run(_setup, &SetupController::downloadModel); });
    // The same checks run whichever of its two labels the button shows.
    connect(_main, &QAbstractButton::clicked, this, [this, run] { run(_setup, &SetupController::runChecks); });
}

void SetupComponent::_update()
{
    const SetupController& s = *_setup;
    // A download keeps the checklist in view even while isChecking() is true, because its progress
    // is drawn on the model tile.
    _stack->setCurrentIndex(s.isChecking() && !s.isDownloading() ? 0 : 1);

    _microphone->setState(s.microphoneGranted(), QStringLiteral("Microphone Access"),
                          s.microphoneGranted() ? QStringLiteral("Permission granted")
                                                : QStringLiteral("Required for recording audio"));
    _grant->setVisible(!s.microphoneGranted());

    _accessibility->setVisible(s.needsAccessibility());
    QString accessibilityText = QStringLiteral("Permission granted");
    if (!s.accessibilityGranted()) {
        accessibilityText = isWaylandSession() ? QStringLiteral("Required for auto-paste, which needs an X11 session.")
                                               : QStringLiteral("Required for auto-paste (typing Ctrl+V into your app "
                                                                "through the X server's XTest extension).");
        if (_showAccessibilityHelp)
            accessibilityText = accessibilityHelp(isWaylandSession());
    }
    _accessibility->setState(s.accessibilityGranted(), QStringLiteral("Accessibility Permission"), accessibilityText);
    _openSystemSettings->setVisible(!s.accessibilityGranted());
    _grantedIt->setVisible(!s.accessibilityGranted());

    // Exactly one of the gateway and API key tiles is made visible. Only that one gets new state
    // below; the other keeps its old texts until a later pass in the other mode fills it.
    const bool gateway = _settings->values().aiMode == AiMode::gateway;
    _gateway->setVisible(gateway);
    _apiKey->setVisible(!gateway);
    if (gateway) {
        const bool signedIn = s.isAuthenticated();
        _gateway->setState(signedIn, QStringLiteral("Gateway Access"),
                           signedIn
                               ? QStringLiteral("Signed in: clean-up runs through your account.")
                               : QStringLiteral("Sign in to clean up your dictations through the Ondrelis gateway."));
        _signIn->setVisible(!signedIn);
    } else if (_settings->values().llmProvider == LlmProvider::ollama) {
        // This tile counts as done whatever apiKeyPresent() says, since no key is needed, and
        // there is nothing to configure.
        _apiKey->setState(true, QStringLiteral("LLM Provider"), QStringLiteral("Ollama (local) - no API key needed"));
        _configure->hide();
    } else {
        _apiKey->setState(s.apiKeyPresent(), QStringLiteral("API Key"),
                          s.apiKeyPresent() ? QStringLiteral("API key configured")
                                            : QStringLiteral("Required for ")
                                                  + llmProviderDisplayName(_settings->values().llmProvider)
                                                  + QStringLiteral(" provider"));
        _configure->setVisible(!s.apiKeyPresent());
    }

    _model->setVisible(s.needsLocalModel());
    if (s.isDownloading()) {
        _model->setState(false, QStringLiteral("Whisper Model"), downloadText(s.modelFileName(), s.downloadProgress()));
        const auto& progress = s.downloadProgress();
        // A fraction needs a positive total, which also rules out a division by zero: 50 MB of 150
        // MB gives about 0.33. Otherwise the bar is shown with nullopt, for an unknown fraction.
        _model->showProgress(
            true, progress && progress->totalBytes && *progress->totalBytes > 0
                      ? std::optional<double>(double(progress->receivedBytes) / double(*progress->totalBytes))
                      : std::nullopt);
        // Hidden so that a second download cannot be started from here; the other branch shows it
        // again if the model is still not there.
        _download->hide();
    } else {
        _model->setState(s.modelDownloaded(), QStringLiteral("Whisper Model"),
                         s.modelFileName()
                             + (s.modelDownloaded() ? QStringLiteral(" ready") : QStringLiteral(" not found")));
        _model->showProgress(false);
        _download->setVisible(!s.modelDownloaded());
    }

    const bool ready = s.isReady();
    _main->setText(ready ? QStringLiteral("Finish setup") : QStringLiteral("Refresh status"));
    _main->setIcon(ready ? QuilIcon::check : QuilIcon::refresh);
}
