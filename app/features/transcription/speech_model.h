#pragma once

#include "features/transcription/whisper_model_config.h"

#include <QList>
#include <QString>

// One speech model of the catalogue: its name, the file it is published as, the choices it
// stands for on the models screen, and the published file byte for byte.
struct SpeechModelEntry {
    const char* name;
    const char* filePart;
    LocalWhisperConfig config;
    qint64 expectedBytes; // the size shown before a download (rounded)
    bool listedWhenDownloaded;
    // The repository's file, byte for byte: its exact size and SHA-256 (hex).
    qint64 fileBytes;
    const char* sha256;
};

// The speech model the user chose: the name as it is stored, looked up in the catalogue once,
// when the name is read. A name outside the catalogue (a damaged or newer setting) is kept as
// it is, so the screens can say so and the stored value survives; what needs the model's file
// fails for it with "Unknown whisper model: " + name (an InvalidArgument).
class SpeechModel {
public:
    // A fresh installation's model, "large-v3-turbo".
    SpeechModel();

    static SpeechModel named(const QString& name);
    // The model of the models screen's two choices.
    static SpeechModel of(LocalWhisperConfig config);
    // Every name the catalogue accepts, in its order.
    static QList<SpeechModel> catalogue();

    const QString& name() const { return _name; }
    bool known() const { return _entry != nullptr; }
    const SpeechModelEntry& entry() const;
    // The model's file name in the model folder ("ggml-base.en.bin").
    QString fileName() const;
    // The size shown before a download.
    qint64 expectedBytes() const;
    // Whether the models screen lists the name once its file is on disk (aliases are not).
    bool listedWhenDownloaded() const;
    // The models screen's two choices; an unknown name reads as multilingual turbo.
    LocalWhisperConfig config() const;

    bool operator==(const SpeechModel& other) const { return _name == other._name; }

private:
    SpeechModel(QString name, const SpeechModelEntry* entry);

    QString _name;
    const SpeechModelEntry* _entry;
};
