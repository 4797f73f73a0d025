/*
 * Maps stored model names to a fixed table of published whisper files. A name is looked up when a
 * SpeechModel is made, and the object then carries a pointer into the table, or null for a name
 * the table lacks. Calls that need the file go through entry(), which throws on that null, while
 * config() and listedWhenDownloaded() answer with a fallback. Several names can share one file, so
 * a model's name cannot stand in for its file name.
 */
#include "speech_model.h"

#include "core/foundation/app_exceptions.h"

#include <array>

namespace {

using L = WhisperLanguageMode;
using S = WhisperSize;

// The 64-bit type matters: 2950 * MiB is 3093299200, more than a 32-bit int can hold.
constexpr qint64 MiB = 1024 * 1024;

// The files of whisper.cpp's public model repository (ggerganov/whisper.cpp on Hugging Face),
// with the size and SHA-256 that repository publishes for each.
constexpr qint64 kTinyBytes = 77691713;
constexpr const char* kTinySha = "be07e048e1e599ad46341c8d2a135645097a538221678b7acdd1b1919c6e1b21";
constexpr qint64 kTinyEnBytes = 77704715;
constexpr const char* kTinyEnSha = "921e4cf8686fdd993dcd081a5da5b6c365bfde1162e72b08d75ac75289920b1f";
constexpr qint64 kBaseBytes = 147951465;
constexpr const char* kBaseSha = "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe";
constexpr qint64 kBaseEnBytes = 147964211;
constexpr const char* kBaseEnSha = "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002";
constexpr qint64 kSmallBytes = 487601967;
constexpr const char* kSmallSha = "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b";
constexpr qint64 kSmallEnBytes = 487614201;
constexpr const char* kSmallEnSha = "c6138d6d58ecc8322097e0f987c32f1be8bb0a18532a3f88f734d1bbf9c41e5d";
constexpr qint64 kMediumBytes = 1533763059;
constexpr const char* kMediumSha = "6c14d5adee5f86394037b4e4e8b59f1673b6cee10e3cf0b11bbdbee79c156208";
constexpr qint64 kMediumEnBytes = 1533774781;
constexpr const char* kMediumEnSha = "cc37e93478338ec7700281a7ac30a10128929eb8f427dda2e865faa8f6da4356";
constexpr qint64 kLargeV3Bytes = 3095033483;
constexpr const char* kLargeV3Sha = "64d182b440b98d5203c4f9bd541544d84c605196c4f7b845dfa11fb23594d1e2";
constexpr qint64 kTurboBytes = 1624555275;
constexpr const char* kTurboSha = "1fc70f774d38eb169993ac391eea357ef47c88757ef72ee5943879b7e8e2bc69";

// SpeechModel objects keep pointers into this array, so it has to stay in place for as long as
// they are used. Rows may share a file: "large" and "large.en" have the same file and hash and
// differ in language mode, while the four turbo rows share their config as well. The last two rows
// are accepted as names but not listed once downloaded.
const std::array<SpeechModelEntry, 14> kCatalogue = {{
    {"tiny", "tiny", {L::multilingual, S::tiny}, 75 * MiB, true, kTinyBytes, kTinySha},
    {"tiny.en", "tiny.en", {L::englishOnly, S::tiny}, 75 * MiB, true, kTinyEnBytes, kTinyEnSha},
    {"base", "base", {L::multilingual, S::base}, 142 * MiB, true, kBaseBytes, kBaseSha},
    {"base.en", "base.en", {L::englishOnly, S::base}, 142 * MiB, true, kBaseEnBytes, kBaseEnSha},
    {"small", "small", {L::multilingual, S::small}, 466 * MiB, true, kSmallBytes, kSmallSha},
    {"small.en", "small.en", {L::englishOnly, S::small}, 466 * MiB, true, kSmallEnBytes, kSmallEnSha},
    {"medium", "medium", {L::multilingual, S::medium}, 1500 * MiB, true, kMediumBytes, kMediumSha},
    {"medium.en", "medium.en", {L::englishOnly, S::medium}, 1500 * MiB, true, kMediumEnBytes, kMediumEnSha},
    {"large", "large-v3", {L::multilingual, S::large}, 2950 * MiB, true, kLargeV3Bytes, kLargeV3Sha},
    {"large.en", "large-v3", {L::englishOnly, S::large}, 2950 * MiB, true, kLargeV3Bytes, kLargeV3Sha},
    {"large-v3-turbo", "large-v3-turbo", {L::multilingual, S::turbo}, 1550 * MiB, true, kTurboBytes, kTurboSha},
    {"large-v3-turbo.en", "large-v3-turbo", {L::multilingual, S::turbo}, 1550 * MiB, true, kTurboBytes, kTurboSha},
    {"turbo", "large-v3-turbo", {L::multilingual, S::turbo}, 1550 * MiB, false, kTurboBytes, kTurboSha},
    {"turbo.en", "large-v3-turbo", {L::multilingual, S::turbo}, 1550 * MiB, false, kTurboBytes, kTurboSha},
}};

// The match is exact and case-sensitive: "Base" finds nothing and gives null.
const SpeechModelEntry* findEntry(const QString& name)
{
    for (const SpeechModelEntry& entry : kCatalogue) {
        if (name == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

} // namespace

// This name has to stay in the table, or a default model would be an unknown one.
SpeechModel::SpeechModel() : SpeechModel(named(QStringLiteral("large-v3-turbo"))) {}

SpeechModel::SpeechModel(QString name, const SpeechModelEntry* entry) : _name(std::move(name)), _entry(entry) {}

SpeechModel SpeechModel::named(const QString& name)
{
    return SpeechModel(name, findEntry(name));
}

SpeechModel SpeechModel::of(LocalWhisperConfig config)
{
    return named(config.toModelName());
}

QList<SpeechModel> SpeechModel::catalogue()
{
    QList<SpeechModel> models;
    for (const SpeechModelEntry& entry : kCatalogue)
        models.append(SpeechModel(QLatin1String(entry.name), &entry));
    return models;
}

const SpeechModelEntry& SpeechModel::entry() const
{
    if (!_entry)
        throw InvalidArgument(QStringLiteral("Unknown whisper model: ") + _name);
    return *_entry;
}

// Built from filePart, not from the name: "turbo" and "large-v3-turbo.en" both give
// "ggml-large-v3-turbo.bin".
QString SpeechModel::fileName() const
{
    return QStringLiteral("ggml-") + QLatin1String(entry().filePart) + QStringLiteral(".bin");
}

// This is the rounded figure, unfit for checking a file: "tiny" gives 75 * 1048576 = 78643200,
// while its fileBytes is 77691713.
qint64 SpeechModel::expectedBytes() const
{
    return entry().expectedBytes;
}

bool SpeechModel::listedWhenDownloaded() const
{
    return _entry && _entry->listedWhenDownloaded;
}

LocalWhisperConfig SpeechModel::config() const
{
    // The fallback looks the same as a real turbo model's config, so a caller that must tell them
    // apart has to ask known().
    return _entry ? _entry->config : LocalWhisperConfig(WhisperLanguageMode::multilingual, WhisperSize::turbo);
}
