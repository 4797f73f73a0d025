/*
 * Checks the texts made for sizes, speeds and download progress, and then the models screen
 * itself, from settings changed on screen to files on disk. A rig loads the settings, applies the
 * test's changes and only then builds the screen, handing it callbacks that record listings,
 * toasts and warm-ups. Tests operate the controls by name and compare the stored settings, the
 * status text and those records. Debounce time moves only when a test advances the manual timers,
 * while downloads run in real time against a server inside the test.
 */
#include "core/ui/components/quil_confirm_dialog.h"
#include "core/ui/components/quil_segmented_control.h"
#include "core/ui/components/quil_select.h"
#include "core/ui/components/quil_settings_row.h"
#include "core/ui/components/quil_text_field.h"
#include "core/ui/theme/quil_theme.h"
#include "fakes/store_fakes.h"
#include "features/models/model_formatting.h"
#include "features/settings/settings_controller.h"
#include "features/settings/shared_preferences_settings_service.h"
#include "features/transcription/whisper_model_downloader.h"
#include "screens/models/models_screen.h"
#include "support/loopback_http_server.h"
#include "support/manual_timers.h"
#include "support/wait_for.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

// Needed for the columns of providerRowsFollowModeAndProvider_data, whose rows store both enums as
// metatypes.
Q_DECLARE_METATYPE(AiMode)
Q_DECLARE_METATYPE(LlmProvider)

namespace {

// Model files in a temporary folder, downloaded by the real downloader from a repository on
// the loopback address.
ModelFiles filesIn(const QString& folder, const WhisperModelDownloader::Options& options)
{
    // The lambdas below copy the folder, the path function or the options, so the returned
    // ModelFiles stays usable after the arguments of this call are gone.
    ModelFiles files;
    const auto path = [folder](const SpeechModel& model) {
        // The model base.en in the folder becomes ggml-base.en.bin; downloadedNames below undoes
        // the same prefix and suffix.
        return QDir(folder).filePath(QStringLiteral("ggml-") + model.name() + QStringLiteral(".bin"));
    };
    files.exists = [path](SpeechModel name) -> QCoro::Task<bool> { co_return QFile::exists(path(name)); };
    files.sizeBytes = [path](SpeechModel name) -> QCoro::Task<std::optional<qint64>> {
        // A missing file gives no size at all and not 0, so that an absent file can be told from
        // an empty one.
        const QFileInfo info(path(name));
        co_return info.exists() ? std::optional(info.size()) : std::nullopt;
    };
    files.downloadedNames = [folder]() -> QCoro::Task<QSet<QString>> {
        QSet<QString> names;
        // Cuts the 5 characters of "ggml-" and the 4 of ".bin", 9 in all: ggml-base.en.bin has 16
        // characters, and the 7 from position 5 are base.en. The filter ensures that both parts
        // are there.
        for (const QString& file : QDir(folder).entryList({QStringLiteral("ggml-*.bin")}, QDir::Files))
            names.insert(file.mid(5, file.size() - 9));
        co_return names;
    };
    files.download = [options](SpeechModel name, WhisperModelDownloader::CancelCheck cancel,
                               WhisperModelDownloader::ProgressHandler progress) -> QCoro::Task<QString> {
        // The downloader is a local of the coroutine, so it lives in the coroutine's frame and
        // outlasts the awaited task. A temporary gone before the co_await would leave the task
        // working on a dead object.
        WhisperModelDownloader downloader(options);
        auto task = downloader.downloadModelWithProgress(std::move(name), std::move(cancel), std::move(progress));
        co_return co_await std::move(task);
    };
    files.remove = [options](SpeechModel name) -> QCoro::Task<void> {
        // Deletes through the downloader with the same options, and so in the same folder, as the
        // download.
        WhisperModelDownloader downloader(options);
        auto task = downloader.deleteModel(std::move(name));
        co_await std::move(task);
    };
    return files;
}

} // namespace

// The models screen over a real settings controller, fake model listings and model files in a
// temporary folder.
class TestModelsScreen : public QObject {
    Q_OBJECT

    QuilTheme _theme = QuilTheme::build(QuilBrightness::dark);

    // The window is declared after the records, the timers and the folder, so it is destroyed
    // before them and takes the screen along. The screen's callbacks write into this object
    // through this, so it must not be moved and the order should stay.
    struct Rig {
        std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
        std::shared_ptr<SettingsController> settings =
            std::make_shared<SettingsController>(std::make_shared<SharedPreferencesSettingsService>(
                                                     preferences, SpeechModel::named(QStringLiteral("base.en"))),
                                                 SpeechModel::named(QStringLiteral("base.en")));
        QTemporaryDir folder;
        // Chosen for the suggestion filter: two names contain gpt in different case, and two don't
        // contain it.
        QStringList listed{QStringLiteral("gpt-4o"), QStringLiteral("GPT-4.1-mini"), QStringLiteral("o3"),
                           QStringLiteral("whisper-1")};
        // Gets one entry per fetch, so its length tells how often the models were listed.
        QList<LlmProvider> listings;
        QStringList toasts;
        int warmups = 0;
        std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
        QWidget root;
        // Owned by root as its child; the pointer is just for reaching it.
        ModelsScreen* screen = nullptr;

        Rig(const QuilTheme& theme, const WhisperModelDownloader::Options& options = {},
            std::function<void(SettingsController&)> before = {})
        {
            // The stored settings are loaded first, then changed by the test's function, and the
            // screen is built last, so it starts from the changed values and no change is
            // overwritten by the load.
            awaitResult(settings->loadSettings());
            if (before)
                before(*settings);
            ModelsScreen::Inputs inputs;
            inputs.settings = settings;
            inputs.onHotkeyChangeRequested = [](HotkeyCombination) -> QCoro::Task<QString> { co_return QString(); };
            // A copy, so that a test can pass options without knowing the temporary folder; the
            // directory is filled in here for each rig.
            WhisperModelDownloader::Options o = options;
            o.modelDirectory = folder.path();
            inputs.models = filesIn(folder.path(), o);
            inputs.fetchModels = [this](QString, QString, LlmProvider provider) -> QCoro::Task<QStringList> {
                // The provider is noted as soon as the screen asks, before the result is returned.
                listings.append(provider);
                co_return QStringList(listed); // a copy: QCoro moves a returned member out
            };
            inputs.startWarmup = [this] { ++warmups; };
            inputs.showToast = [this](const QString& message) { toasts.append(message); };
            inputs.timers = timers;
            // The theme is set on the parent before the screen is constructed inside it. It
            // belongs to the test object, which outlives each rig.
            setQuilTheme(&root, &theme);
            root.resize(1120, 760);
            screen = new ModelsScreen(std::move(inputs), &root);
            screen->resize(root.size());
            root.show();
            // Gives the event loop a short run so that work the screen queued while being built
            // can proceed before the test looks.
            QTest::qWait(10);
        }
        // Looks for a descendant of the window with both the name and the type; without a match it
        // returns null, which callers that may miss a widget have to check.
        template <typename T = QWidget>
        T* find(const char* name) const
        {
            return root.findChild<T*>(QLatin1String(name));
        }
        bool shown(const char* name) const
        {
            // isVisibleTo asks whether the widget would show if the window did, so a hidden parent
            // in between counts as hidden but the window's own state doesn't matter. A widget that
            // doesn't exist counts as not shown.
            QWidget* w = find(name);
            return w && w->isVisibleTo(&root);
        }
        QuilSettingsRow* rowOf(const char* name) const
        {
            // Climbs from the named control through its parents to the settings row around it. It
            // returns null when the control is missing or sits in no such row.
            for (QWidget* w = find(name); w; w = w->parentWidget()) {
                if (auto* row = qobject_cast<QuilSettingsRow*>(w))
                    return row;
            }
            return nullptr;
        }
        // The picture of the screen scrolled to its end (the engine's section) unless asked.
        // settleMs: past the segmented controls' slide (a running download takes its picture at
        // once).
        void shot(const QString& name, bool top = false, int settleMs = 250)
        {
            QTest::qWait(settleMs);
            // The scroll range is read after the pause above, when the layout has settled; the
            // pause below then lets the new position take effect before the picture.
            if (auto* scroll = root.findChild<QAbstractScrollArea*>())
                scroll->verticalScrollBar()->setValue(top ? 0 : scroll->verticalScrollBar()->maximum());
            QTest::qWait(30);
            root.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/screen-models-") + name
                             + QStringLiteral(".png"));
        }
    };

private Q_SLOTS:
    void formatting_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("expected");
        // 1.55 GiB is 1664299827.2 bytes. Cut to a whole number it would lie just under 1.55 and
        // round to 1.5; the extra byte puts it just above, so the text must be 1.6.
        QTest::newRow("1.55 GiB") << model_formatting::bytes(qint64(1.55 * 1073741824.0) + 1) << "1.6 GB";
        // Units step by 1024 although the text says MB, and from MB downwards no decimals are
        // shown.
        QTest::newRow("466 MiB") << model_formatting::bytes(466LL * 1048576) << "466 MB";
        QTest::newRow("12 KiB") << model_formatting::bytes(12 * 1024 + 100) << "12 KB";
        QTest::newRow("512 B") << model_formatting::bytes(512) << "512 B";
        QTest::newRow("speed") << model_formatting::speed(2.2 * 1048576) << "2 MB/s";
        // A speed of zero gives an empty text and not "0 B/s".
        QTest::newRow("no speed") << model_formatting::speed(0) << "";
        // 3725 seconds are 3600 + 2 * 60 + 5, so 1:02:05. Minutes get a leading zero only after an
        // hour; 65 seconds give 1:05 with no hour part.
        QTest::newRow("3725 s") << model_formatting::timeLeft(std::chrono::seconds(3725)) << "1:02:05";
        QTest::newRow("65 s") << model_formatting::timeLeft(std::chrono::seconds(65)) << "1:05";
        QTest::newRow("245 s") << model_formatting::timeLeft(std::chrono::seconds(245)) << "4:05";
        QTest::newRow("1:02:09") << model_formatting::timeLeft(std::chrono::seconds(3729)) << "1:02:09";

        // With 120 of 466 MB received, 346 MB are left, and 120 / 466 = 25.75 % is shown as 26 %.
        WhisperModelDownloadProgress all;
        all.receivedBytes = 120LL * 1048576;
        all.totalBytes = 466LL * 1048576;
        all.bytesPerSecond = 2.0 * 1048576;
        all.eta = std::chrono::seconds(65);
        QTest::newRow("time left, all known") << model_formatting::downloadTimeLeft(all) << "346 MB left • ETA 1:05";
        QTest::newRow("progress, all known")
            << model_formatting::downloadProgress(all) << "120 MB / 466 MB (26%) • 2 MB/s";
        // Starts as a copy with everything known and drops time and speed, so the rows show that
        // each missing part disappears together with its separator.
        WhisperModelDownloadProgress noEta = all;
        noEta.eta.reset();
        noEta.bytesPerSecond.reset();
        QTest::newRow("time left, no ETA") << model_formatting::downloadTimeLeft(noEta) << "346 MB left";
        QTest::newRow("progress, no speed") << model_formatting::downloadProgress(noEta) << "120 MB / 466 MB (26%)";
        // The total is left unset here: neither the amount left nor a percentage can be worked
        // out, and the texts have to manage without them.
        WhisperModelDownloadProgress unknownTotal;
        unknownTotal.receivedBytes = 5 * 1048576;
        QTest::newRow("time left, nothing known") << model_formatting::downloadTimeLeft(unknownTotal) << "Estimating…";
        QTest::newRow("progress, no total") << model_formatting::downloadProgress(unknownTotal) << "5 MB";
        // Changing the value now doesn't touch the two rows above, because they hold finished
        // strings.
        unknownTotal.eta = std::chrono::seconds(5);
        QTest::newRow("time left, only ETA") << model_formatting::downloadTimeLeft(unknownTotal) << "ETA 0:05";
        // 500 of 466 MB would be 107 %; the percentage stops at 100 while the received amount is
        // shown as it is.
        WhisperModelDownloadProgress over = all;
        over.receivedBytes = 500LL * 1048576;
        QTest::newRow("progress past the total")
            << model_formatting::downloadProgress(over) << "500 MB / 466 MB (100%) • 2 MB/s";
    }

    void formatting()
    {
        QFETCH(QString, shown);
        QFETCH(QString, expected);
        QCOMPARE(shown, expected);
    }

    void providerRowsFollowModeAndProvider_data()
    {
        QTest::addColumn<AiMode>("mode");
        QTest::addColumn<LlmProvider>("provider");
        QTest::addColumn<QStringList>("shown"); // rows by their control's name
        const QStringList all{"llmProviderSelect", "apiKeyField", "ollamaUrlField", "ollamaModelField",
                              "llmModelField"};
        // In gateway mode none of the five rows may show, so the provider in this row makes no
        // difference to the expected list.
        QTest::newRow("gateway") << AiMode::gateway << LlmProvider::openAi << QStringList{};
        QTest::newRow("direct, OpenAI") << AiMode::direct << LlmProvider::openAi
                                        << QStringList{"llmProviderSelect", "apiKeyField", "llmModelField"};
        QTest::newRow("direct, Ollama") << AiMode::direct << LlmProvider::ollama
                                        << QStringList{"llmProviderSelect", "ollamaUrlField", "ollamaModelField"};
    }

    void providerRowsFollowModeAndProvider()
    {
        QFETCH(AiMode, mode);
        QFETCH(LlmProvider, provider);
        QFETCH(QStringList, shown);
        // Mode and provider are stored before the screen is built, so this checks how the screen
        // starts and not how it follows a later change.
        Rig rig(_theme, {}, [&](SettingsController& s) {
            awaitResult(s.update(&UserSettings::aiMode, mode));
            awaitResult(s.update(&UserSettings::llmProvider, provider));
        });
        // Goes through all five names and not just the expected ones, so a row that should be
        // hidden but shows fails as well. The row is tested for existence first, since rowOf may
        // return null.
        for (const char* name :
             {"llmProviderSelect", "apiKeyField", "ollamaUrlField", "ollamaModelField", "llmModelField"}) {
            QVERIFY(rig.rowOf(name));
            QCOMPARE(rig.rowOf(name)->isVisibleTo(&rig.root), shown.contains(QLatin1String(name)));
        }
        QVERIFY(rig.shown("aiModeControl"));
        // The row name becomes part of the file name: "direct, OpenAI" turns into
        // providers-direct-openai.
        rig.shot(QStringLiteral("providers-")
                     + QString::fromLatin1(QTest::currentDataTag())
                           .replace(QLatin1String(", "), QLatin1String("-"))
                           .toLower(),
                 true);
    }

    // Keystrokes in the key field store at once; the model listing waits for a pause of 500 ms
    // and runs once. The model field suggests the listed models that contain its text, in any
    // case.
    void aBurstOfKeystrokesListsTheModelsOnceAndSuggestionsFilter()
    {
        Rig rig(_theme, {}, [](SettingsController& s) {
            awaitResult(s.update(&UserSettings::aiMode, AiMode::direct));
            awaitResult(s.update(&UserSettings::llmProvider, LlmProvider::openAi));
        });
        QVERIFY(rig.listings.isEmpty()); // no key yet
        auto* key = rig.find<QuilTextField>("apiKeyField");
        QCOMPARE(key->lineEdit()->echoMode(), QLineEdit::Password);
        key->lineEdit()->setFocus();
        // The 20 ms between keys are real time, which the manual timers don't follow. The pause
        // after typing therefore starts only when the test advances them.
        QTest::keyClicks(key->lineEdit(), QStringLiteral("sk-test"), Qt::NoModifier, 20);
        QCOMPARE(rig.settings->apiKey(), QStringLiteral("sk-test"));
        // One listing, once the typing has paused.
        rig.timers->advance(std::chrono::milliseconds(ModelsScreen::kListingDebounceMs - 1));
        QVERIFY(rig.listings.isEmpty());
        rig.timers->advance(std::chrono::milliseconds(1));
        QCOMPARE(rig.listings.size(), 1);
        rig.timers->advance(std::chrono::milliseconds(ModelsScreen::kListingDebounceMs * 2));
        QCOMPARE(rig.listings.size(), 1);
        // The names come back through a coroutine, so the test waits for them to reach the screen.
        QTRY_COMPARE(rig.screen->providerModels(), rig.listed);

        auto* model = rig.find<QuilTextField>("llmModelField");
        model->lineEdit()->setFocus();
        QCOMPARE(model->shownSuggestions(), rig.listed); // empty text: all of them
        QTest::keyClicks(model->lineEdit(), QStringLiteral("gpt"));
        // The matches keep the order and the spelling of the listing; o3 and whisper-1 drop out.
        QCOMPARE(model->shownSuggestions(), (QStringList{"gpt-4o", "GPT-4.1-mini"}));
        // The text is stored as typed, even though "gpt" is none of the listed models.
        QCOMPARE(rig.settings->values().llmModel, std::optional<QString>(QStringLiteral("gpt")));
        rig.shot(QStringLiteral("suggestions"), true);
        model->lineEdit()->selectAll();
        // The space replaces the selected text, so the field isn't empty but blank, and that must
        // also count as no model.
        QTest::keyClick(model->lineEdit(), Qt::Key_Space);
        QCOMPARE(rig.settings->values().llmModel, std::nullopt); // blank stores none
    }

    void anthropicWithoutAKeyListsNothing()
    {
        Rig rig(_theme, {}, [](SettingsController& s) {
            awaitResult(s.update(&UserSettings::aiMode, AiMode::direct));
            awaitResult(s.update(&UserSettings::llmProvider, LlmProvider::anthropic));
        });
        // Advances well past the pause, so a listing that had been scheduled would have run by
        // now.
        rig.timers->advance(std::chrono::milliseconds(ModelsScreen::kListingDebounceMs * 2));
        QVERIFY(rig.listings.isEmpty());
        QVERIFY(rig.find<QuilTextField>("llmModelField")->suggestions().isEmpty());
    }

    // The cloud engine is offered only with OpenAI in direct mode; a cloud engine that the
    // provider no longer allows goes back to the local one after the next frame.
    void theCloudTabFollowsTheProvider()
    {
        Rig rig(_theme, {}, [](SettingsController& s) {
            awaitResult(s.update(&UserSettings::aiMode, AiMode::direct));
            awaitResult(s.update(&UserSettings::llmProvider, LlmProvider::openAi));
        });
        auto* tabs = rig.find<QuilSegmentedControl>("engineTabs");
        // Segment 1 is the cloud engine, as the selection checked after the click shows.
        QVERIFY(tabs->segmentButton(1)->isEnabled());
        QTest::mouseClick(tabs->segmentButton(1), Qt::LeftButton);
        QTRY_COMPARE(rig.settings->values().whisperMode, WhisperMode::cloud);
        QTRY_COMPARE(tabs->selected(), QStringLiteral("cloud"));
        QVERIFY(rig.shown("cloudKeyRow"));
        QVERIFY(!rig.shown("modelConfigurationRow"));
        // This rig never stored a key, so the row reports it as missing.
        QCOMPARE(rig.find<QLabel>("cloudKeyState")->text(), QStringLiteral("Missing"));
        rig.shot(QStringLiteral("cloud"));

        // The control reacts at once: cloud is disabled and local is selected. The stored setting
        // follows later, which is why it is waited for. It becomes autoFallback, the mode that the
        // local tab stands for here.
        awaitResult(rig.settings->update(&UserSettings::llmProvider, LlmProvider::google));
        QVERIFY(!tabs->segmentButton(1)->isEnabled());
        QCOMPARE(tabs->selected(), QStringLiteral("local"));
        QTRY_COMPARE(rig.settings->values().whisperMode, WhisperMode::autoFallback);
        QVERIFY(rig.shown("modelConfigurationRow"));
    }

    // English-only has no turbo: switching to it from turbo picks large and English output.
    void englishOnlyFromTurboPicksLarge()
    {
        Rig rig(_theme, {}, [](SettingsController& s) {
            awaitResult(s.update(&UserSettings::whisperModel, SpeechModel::named(QStringLiteral("large-v3-turbo"))));
            awaitResult(s.update(&UserSettings::outputLanguage, QStringLiteral("auto")));
        });
        auto* mode = rig.find<QuilSelect>("languageModeSelect");
        QCOMPARE(mode->value(), QStringLiteral("multilingual"));
        // Sends the signal that a choice in the menu would send, so the test needn't open the
        // menu.
        Q_EMIT mode->valueChosen(QStringLiteral("englishOnly"));
        // The waiting comparison comes first because the choice is stored asynchronously; the
        // language is compared directly once the model has changed.
        QTRY_COMPARE(rig.settings->values().whisperModel.name(), QStringLiteral("large.en"));
        QCOMPARE(rig.settings->values().outputLanguage, QStringLiteral("en"));
        QTRY_COMPARE(rig.find<QuilSelect>("sizeSelect")->value(), QStringLiteral("large"));
        // With an English-only model the output language is settled, so the control must be
        // disabled.
        QVERIFY(!rig.find<QuilSegmentedControl>("outputLanguageControl")->isEnabled());
        // The file name differs from the model name here: large.en is looked for as
        // ggml-large-v3.bin.
        QCOMPARE(rig.screen->statusText(), QStringLiteral("Model ggml-large-v3.bin not found."));
    }

    // A name outside the catalogue: the row says so and asks for a size; choosing one stores a
    // valid model.
    void anUnknownStoredModelAsksForAValidOne()
    {
        Rig rig(_theme, {}, [](SettingsController& s) {
            awaitResult(s.update(&UserSettings::whisperModel, SpeechModel::named(QStringLiteral("huge-v9"))));
        });
        auto* size = rig.find<QuilSelect>("sizeSelect");
        // The stored name matches no size, so the select has no value and shows its prompt
        // instead.
        QCOMPARE(size->value(), QString());
        QCOMPARE(size->shownText(), QStringLiteral("Choose a size"));
        QVERIFY(rig.find<QLabel>("modelConfigurationSubtitle")
                    ->text()
                    .contains(QStringLiteral("“huge-v9” is not one Quillora offers")));
        // There is nothing to fetch or remove for an unknown name: the download button is hidden,
        // and the delete button is disabled.
        QVERIFY(!rig.find<QAbstractButton>("downloadModelButton")->isVisibleTo(&rig.root));
        QVERIFY(!rig.find<QAbstractButton>("deleteModelButton")->isEnabled());
        rig.shot(QStringLiteral("unknown-model"));
        Q_EMIT size->valueChosen(QStringLiteral("small"));
        QTRY_COMPARE(rig.settings->values().whisperModel.name(), QStringLiteral("small"));
        QTRY_COMPARE(rig.screen->statusText(), QStringLiteral("Model ggml-small.bin not found."));
    }

    // The window keeps the screen between visits; each visit reads the disk again.
    void eachVisitReadsTheDiskAgain()
    {
        Rig rig(_theme);
        QTRY_COMPARE(rig.screen->statusText(), QStringLiteral("Model ggml-base.en.bin not found."));
        // The file is created while the screen is hidden, so the new status can only come from a
        // check made when it is shown again.
        rig.screen->hide();
        QFile file(QDir(rig.folder.path()).filePath(QStringLiteral("ggml-base.en.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3 * 1048576, 'x'));
        // Closing writes out what is still buffered; the size is read from disk, and 3 * 1048576
        // bytes must show as 3 MB.
        file.close();
        rig.screen->show();
        QTRY_COMPARE(rig.screen->statusText(), QStringLiteral("Model ggml-base.en.bin is ready (3 MB)."));
    }

    // Against a model repository on the loopback address: Stop ends the download with its toast
    // and leaves no partial file; a whole download makes the model ready, warms the engine up
    // and marks the size as downloaded; Delete asks first, then removes the file.
    void downloadStopAndDeleteAgainstARepository()
    {
        // 2097169 bytes, 17 more than 2 MiB, so the last piece of the download is an odd one while
        // the size still shows as 2 MB.
        const qint64 size = 2 * 1024 * 1024 + 17;
        QByteArray model(size, Qt::Uninitialized);
        // i * 7 alone would repeat every 256 bytes; i / 251 shifts the pattern along the file.
        // Byte 0 is 0 and byte 256 is (1792 + 1) % 256 = 1, so pieces put in the wrong place tend
        // to change the checksum.
        for (qint64 i = 0; i < size; ++i)
            model[i] = char((i * 7 + i / 251) % 256);
        int downloads = 0;
        // The handler refers to model, size and downloads by reference; they are declared before
        // the server and so outlive it.
        LoopbackHttpServer repository([&](const LoopbackHttpServer::Request& request) {
            LoopbackHttpServer::Response response;
            // Any other path gets a 404. The counter below goes up only for the model file,
            // because the status is tested before ++downloads.
            if (!request.target.endsWith("/ggml-base.en.bin"))
                response.status = 404;
            else
                response.body = model;
            // The first download is still under way when Stop is pressed, however fast the
            // machine: half the file, then the connection waits.
            if (response.status == 200 && ++downloads == 1)
                response.stallAfterBodyBytes = size / 2;
            return response;
        });
        WhisperModelDownloader::Options options;
        options.repository = repository.baseUrl().resolved(QUrl(QStringLiteral("/models/")));
        // Reports 1 TiB free, so the test doesn't depend on the disk of the machine it runs on.
        options.freeSpace = [](const QString&) { return std::optional<qint64>(qint64(1) << 40); };
        // Size and SHA-256 are taken from the very bytes the server sends, so a complete download
        // matches its pin. The captured locals must outlive the rig, which is declared after them.
        options.pinFor = [&](const SpeechModel&) {
            return std::optional<WhisperModelDownloader::FilePin>(
                {size, QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex()});
        };
        Rig rig(_theme, options);
        QTRY_COMPARE(rig.screen->statusText(), QStringLiteral("Model ggml-base.en.bin not found."));
        rig.shot(QStringLiteral("not-found"));

        QTest::mouseClick(rig.find<QAbstractButton>("downloadModelButton"), Qt::LeftButton);
        // Checked without waiting: the click itself must put the screen into its downloading
        // state.
        QVERIFY(rig.screen->isDownloading());
        QCOMPARE(rig.screen->statusText(), QStringLiteral("Downloading ggml-base.en.bin…"));
        QCOMPARE(rig.find<QLabel>("downloadTimeLeft")->text(), QStringLiteral("Estimating…"));
        QVERIFY(!rig.find<QAbstractButton>("deleteModelButton")->isEnabled());
        rig.shot(QStringLiteral("downloading"), false, 0);
        // The choice holds while its file downloads, and the status keeps naming that file when
        // the setting changes meanwhile (from the account, say).
        QVERIFY(!rig.find<QWidget>("sizeSelect")->isEnabled());
        QVERIFY(!rig.find<QWidget>("languageModeSelect")->isEnabled());
        // Goes through the settings controller, since the two selects are disabled at this point.
        // The second update restores base.en, which the rest of the test relies on.
        awaitResult(rig.settings->update(&UserSettings::whisperModel, SpeechModel::named(QStringLiteral("small.en"))));
        QCOMPARE(rig.screen->statusText(), QStringLiteral("Downloading ggml-base.en.bin…"));
        awaitResult(rig.settings->update(&UserSettings::whisperModel, SpeechModel::named(QStringLiteral("base.en"))));
        QTest::mouseClick(rig.find<QAbstractButton>("stopDownloadButton"), Qt::LeftButton);
        // A longer limit than the default 5 seconds, as stopping involves a real connection and
        // files.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.screen->isDownloading(), 20000);
        QVERIFY(rig.find<QWidget>("sizeSelect")->isEnabled());
        QVERIFY(rig.find<QWidget>("languageModeSelect")->isEnabled());
        // Compares the whole list, so an additional error toast would fail too.
        QCOMPARE(rig.toasts, QStringList{QStringLiteral("Download stopped")});
        QCOMPARE(rig.screen->statusText(), QStringLiteral("Model ggml-base.en.bin not found."));
        QVERIFY(rig.find<QAbstractButton>("downloadModelButton")->isVisibleTo(&rig.root));
        // Lists every regular file and not just ggml-*.bin, so a partial file under another name
        // would be noticed.
        QVERIFY(QDir(rig.folder.path()).entryList(QDir::Files).isEmpty());

        // The server counts this as its second download and sends the file without a stall.
        QTest::mouseClick(rig.find<QAbstractButton>("downloadModelButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.screen->isDownloading(), 20000);
        QCOMPARE(rig.toasts.last(), QStringLiteral("Model downloaded"));
        // Still one in total, which also shows that the stopped download didn't start a warm-up.
        QCOMPARE(rig.warmups, 1);
        QCOMPARE(rig.screen->statusText(), QStringLiteral("Model ggml-base.en.bin is ready (2 MB)."));
        QCOMPARE(rig.find<QLabel>("modelConfigurationSubtitle")->text(),
                 QStringLiteral("Installed: 2 MB • File: ggml-base.en.bin"));
        auto* sizes = rig.find<QuilSelect>("sizeSelect");
        // The menu list is fetched after opening the menu and tested for null before its items are
        // read.
        sizes->openMenu();
        QListWidget* menu = sizes->menuList();
        QVERIFY(menu);
        QCOMPARE(menu->item(1)->text(), QStringLiteral("Base (≈142 MB)"));
        QVERIFY(menu->item(1)->data(Qt::UserRole + 1).isValid()); // the downloaded mark
        QVERIFY(!menu->item(0)->data(Qt::UserRole + 1).isValid());
        // The menu is grabbed through its own window and closed afterwards, before the next
        // picture of the screen is taken.
        menu->window()->grab().save(QCoreApplication::applicationDirPath()
                                    + QStringLiteral("/screen-models-size-menu.png"));
        menu->window()->close();
        rig.shot(QStringLiteral("ready"));

        auto* remove = rig.find<QAbstractButton>("deleteModelButton");
        QVERIFY(remove->isEnabled());
        // Cancel keeps the file; Delete removes it.
        for (const char* answer : {"confirmDialogCancel", "confirmDialogConfirm"}) {
            QTest::mouseClick(remove, Qt::LeftButton);
            QuilConfirmDialog* dialog = nullptr;
            // Looks the dialog up again at each attempt, as it may not exist yet right after the
            // click; the pointer found last is used below.
            QTRY_VERIFY((dialog = rig.root.findChild<QuilConfirmDialog*>()) != nullptr && dialog->isVisible());
            QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("confirmDialogText"))->text(),
                     QStringLiteral("Delete ggml-base.en.bin to free space? You can download it again later."));
            if (qstrcmp(answer, "confirmDialogCancel") == 0)
                dialog->grab().save(QCoreApplication::applicationDirPath()
                                    + QStringLiteral("/screen-models-delete-dialog.png"));
            QTest::mouseClick(dialog->findChild<QAbstractButton*>(QLatin1String(answer)), Qt::LeftButton);
            // Either outcome counts as closed: the dialog has been deleted, or it still exists but
            // is hidden.
            QTRY_VERIFY(!rig.root.findChild<QuilConfirmDialog*>()
                        || !rig.root.findChild<QuilConfirmDialog*>()->isVisible());
            // Leaves time for a deletion to start, so that after Cancel the check for the file
            // means something.
            QTest::qWait(20);
            if (qstrcmp(answer, "confirmDialogCancel") == 0) {
                QVERIFY(QFile::exists(QDir(rig.folder.path()).filePath(QStringLiteral("ggml-base.en.bin"))));
                // The last toast is still the one from the download, so Cancel added none.
                QCOMPARE(rig.toasts.last(), QStringLiteral("Model downloaded"));
            }
        }
        QTRY_COMPARE(rig.toasts.last(), QStringLiteral("Model deleted"));
        QVERIFY(!QFile::exists(QDir(rig.folder.path()).filePath(QStringLiteral("ggml-base.en.bin"))));
        QTRY_COMPARE(rig.screen->statusText(), QStringLiteral("Model ggml-base.en.bin not found."));
        // Two requests in all, the stopped download and the complete one: changing the setting in
        // between and deleting the file didn't contact the server.
        QCOMPARE(repository.requests().size(), 2);
    }
};

// As each test is a slot, new ones need a place under the private slots section to be run; a
// function ending in _data supplies the rows for the test of the same name.
QTEST_MAIN(TestModelsScreen)
#include "tst_models_screen.moc"
