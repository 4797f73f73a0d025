#pragma once

#include "di/service_registry.h"
#include "features/transcription/speech_settings.h"
#include "main/app_defaults.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

class BinaryMessenger;
class QMainWindow;
#include "main/quillora_app.h"
class AccountSwitchPrompt;
class DesktopAppearance;
class ServiceLocator;
class SupabaseClient;
class WhisperSpeechEngine;

// What the host hands to the application library: its main window and the messenger its
// method channels live on.
struct HostContext {
    QMainWindow* mainWindow = nullptr;
    BinaryMessenger* messenger = nullptr;
};

// The application library's entry point: runs the start-up sequence on the event loop.
class OndrelisApp : public QObject {
    Q_OBJECT
public:
    explicit OndrelisApp(HostContext host, QObject* parent = nullptr);
    ~OndrelisApp() override;

    // The start-up sequence. It never throws: a failing step ends the sequence, is logged and
    // is shown in the window.
    QCoro::Task<void> run();

    // A link the app was opened with (the account's sign-in callback). Links that arrive before
    // start-up has finished wait for it.
    void handleDeepLink(const QUrl& link);

    const AppDefaults& defaults() const { return _defaults; }
    ServiceRegistry& registry() { return _registry; }
    QuilloraApp* rootView() const { return _rootView; }
    SpeechSettings speechSettings() const;

Q_SIGNALS:
    // The root view is in the window (or the start-up failure is shown there).
    void started();

private:
    QCoro::Task<void> _startUp();

    HostContext _host;
    AppDefaults _defaults;
    ServiceRegistry _registry;
    std::shared_ptr<SupabaseClient> _backend;
    std::shared_ptr<WhisperSpeechEngine> _speechEngine;
    std::unique_ptr<DesktopAppearance> _appearance;
    std::unique_ptr<ServiceLocator> _serviceLocator;
    // Until the main page applies its registration policy, the shortcut is registered here.
    std::unique_ptr<AccountSwitchPrompt> _accountSwitchPrompt;
    QPointer<QuilloraApp> _rootView;
    bool _servicesReady = false;
    QList<QUrl> _pendingLinks;
};
