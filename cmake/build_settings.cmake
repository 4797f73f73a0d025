# Settings of the deployment, given at configure time (-D...) or from the environment.
# Secrets never have a value built into the sources; an empty value means "not configured".
function(ondrelis_build_setting name description)
  set(default "${ARGN}")
  if(NOT DEFINED ${name} AND DEFINED ENV{${name}})
    set(${name} "$ENV{${name}}" CACHE STRING "${description}")
  else()
    set(${name} "${default}" CACHE STRING "${description}")
  endif()
endfunction()

ondrelis_build_setting(ONDRELIS_SUPABASE_URL "Hosted backend base URL")
ondrelis_build_setting(ONDRELIS_SUPABASE_ANON_KEY "Hosted backend public anonymous key")

# The language-model providers' public API roots (the paths of each API are appended).
ondrelis_build_setting(ONDRELIS_OPENAI_API_BASE_URL "OpenAI API base URL" "https://api.openai.com")
ondrelis_build_setting(ONDRELIS_ANTHROPIC_API_BASE_URL "Anthropic API base URL" "https://api.anthropic.com")
ondrelis_build_setting(ONDRELIS_GEMINI_API_BASE_URL "Google Gemini API base URL"
  "https://generativelanguage.googleapis.com")

# whisper.cpp's public model repository: a model's URL is this location followed by its file name.
ondrelis_build_setting(ONDRELIS_WHISPER_MODEL_REPOSITORY_URL "Download location of the speech models"
  "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/")

# whisper.cpp's public voice-activity (Silero VAD) model repository, laid out the same way.
ondrelis_build_setting(ONDRELIS_VOICE_ACTIVITY_MODEL_REPOSITORY_URL "Download location of the voice-activity model"
  "https://huggingface.co/ggml-org/whisper-vad/resolve/main/")
