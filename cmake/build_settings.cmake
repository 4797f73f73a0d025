# Settings of the deployment, given at configure time (-D...) or from the environment.
# Nothing here has a value built into the sources; an empty value means "not configured".
function(ondrelis_build_setting name description)
  if(NOT DEFINED ${name} AND DEFINED ENV{${name}})
    set(${name} "$ENV{${name}}" CACHE STRING "${description}")
  else()
    set(${name} "" CACHE STRING "${description}")
  endif()
endfunction()

ondrelis_build_setting(ONDRELIS_SUPABASE_URL "Hosted backend base URL")
ondrelis_build_setting(ONDRELIS_SUPABASE_ANON_KEY "Hosted backend public anonymous key")
