#include "core/channels/binary_messenger.h"
#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"
#include "host_channels.h"
#include "main/ondrelis_app.h"
#include "main_window.h"

#include "core/platform/single_instance.h"

#include <QApplication>
#include <QUrl>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ondrelis"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ondrelis"));
    QApplication::setDesktopFileName(QStringLiteral("ondrelis"));

    // A second start hands its links (or a request to show the window) to the running app.
    QStringList links;
    for (const QString& argument : QApplication::arguments().mid(1)) {
        if (argument.startsWith(QLatin1String("quillora:")))
            links.append(argument);
    }
    std::unique_ptr<SingleInstance> instance;
    try {
        instance = std::make_unique<SingleInstance>();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Single instance unavailable: %s\n", error.what());
    }
    if (instance && instance->sendToRunningInstance(links.isEmpty() ? QStringList{QStringLiteral("activate")} : links))
        return 0;

    devlog::installDefaultSink();
    devlog::write(QStringLiteral("Quillora bundlePath=") + QApplication::applicationDirPath()
                  + QStringLiteral(" bundleId=") + QApplication::desktopFileName());

    // Closing the window leaves the application running; it quits from its own menu.
    QApplication::setQuitOnLastWindowClosed(false);

    MainWindow window;
    BinaryMessenger messenger;
    HostChannels channels(&messenger, &window);

    OndrelisApp app(HostContext{&window, &messenger});
    runDetached(app.run(), QStringLiteral("Start-up failed: "));

    const auto bringForward = [&window] {
        window.show();
        window.raise();
        window.activateWindow();
    };
    if (instance && instance->listen()) {
        QObject::connect(instance.get(), &SingleInstance::messageReceived, &app,
                         [&app, bringForward](const QString& message) {
                             if (message != QLatin1String("activate"))
                                 app.handleDeepLink(QUrl(message));
                             bringForward();
                         });
    }
    for (const QString& link : links)
        app.handleDeepLink(QUrl(link));

    return application.exec();
}
