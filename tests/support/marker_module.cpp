// A stand-in for a file someone placed among the engine's kernel modules: loading it runs its
// code (it creates the file named by ONDRELIS_MODULE_MARKER), and it claims the best score.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void markLoaded()
{
    if (const char* path = std::getenv("ONDRELIS_MODULE_MARKER")) {
        if (FILE* file = std::fopen(path, "w"))
            std::fclose(file);
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) int ggml_backend_score()
{
    return 1 << 30;
}
