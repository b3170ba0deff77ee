# cmake -DPROGRAM=<executable> -P TestNoToolkit.cmake
# Fails when PROGRAM loads, directly or through another library, any Qt
# library but Qt Core (the widgets, Qt GUI, the web engine): what runs as
# another user carries its step and nothing else.
file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${PROGRAM}"
     RESOLVED_DEPENDENCIES_VAR loaded UNRESOLVED_DEPENDENCIES_VAR missing)
if(missing)
  message(FATAL_ERROR "${PROGRAM}: libraries not found: ${missing}")
endif()
list(LENGTH loaded count)
set(toolkit ${loaded})
list(FILTER toolkit INCLUDE REGEX "/libQt6[^/]*\\.so")
list(FILTER toolkit EXCLUDE REGEX "/libQt6Core\\.so")
if(toolkit)
  list(JOIN toolkit "\n  " toolkit)
  message(FATAL_ERROR "${PROGRAM} loads Qt beyond Qt Core:\n  ${toolkit}")
endif()
message(STATUS "${PROGRAM}: ${count} libraries, of Qt only Qt Core")
