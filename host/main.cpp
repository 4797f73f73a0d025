#include "core/channels/binary_messenger.h"
#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"
#include "host_channels.h"
#include "main/app_main.h"
#include "main_window.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ondrelis"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ondrelis"));
    QApplication::setDesktopFileName(QStringLiteral("ondrelis"));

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

    return application.exec();
}
