#pragma once

#include <whisper.h>

// Greedy decoding that prints nothing: the base of every recognition pass. The language text
// must outlive the pass.
inline whisper_full_params quietWhisperParams(int threads, const char* language, bool translate)
{
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = threads;
    params.language = language;
    params.translate = translate;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_special = false;
    params.print_timestamps = false;
    return params;
}
