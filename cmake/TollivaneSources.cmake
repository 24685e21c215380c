# The system's own engine and editor sources. Most are the same in every deliverable and are
# compiled once, into the object library made by tollivane_add_common_code; the few that read
# the build setting (engine/BuildSettings.h) are compiled by each deliverable with its own.
set(TOLLIVANE_COMMON_SOURCES
    engine/TollivaneDSP.cpp
    engine/AudioFrogFX.cpp
    engine/StateBlock.cpp
    editor/PluginEditor.cpp
    editor/DisplayConnectionGuard.cpp
    editor/LogoTint.cpp
    editor/FrogDisplayComponent.cpp
    editor/ModeToggleComponent.cpp
    editor/TollivaneLookAndFeel.cpp)

set(TOLLIVANE_PER_DELIVERABLE_SOURCES
    engine/PluginProcessor.cpp
    engine/PluginParameters.cpp
    editor/ControlsPanel.cpp)

# The standalone application's own: its JUCE application, around JUCE's standalone window, and
# its settings file (tested apart).
set(TOLLIVANE_STANDALONE_SETTINGS_SOURCES standalone/SettingsFile.cpp)
set(TOLLIVANE_STANDALONE_SOURCES standalone/StandaloneApp.cpp ${TOLLIVANE_STANDALONE_SETTINGS_SOURCES})

list(TRANSFORM TOLLIVANE_COMMON_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/../")
list(TRANSFORM TOLLIVANE_PER_DELIVERABLE_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/../")
list(TRANSFORM TOLLIVANE_STANDALONE_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/../")
list(TRANSFORM TOLLIVANE_STANDALONE_SETTINGS_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/../")

# Every source, for the test programs that compile the code themselves.
set(TOLLIVANE_SOURCES ${TOLLIVANE_COMMON_SOURCES} ${TOLLIVANE_PER_DELIVERABLE_SOURCES})

# JUCE's recommended warnings for our own code; CI builds with them as errors, on both compilers.
option(TOLLIVANE_WARNINGS_AS_ERRORS "Treat warnings in Tollivane's own code as errors" OFF)
add_library(tollivane_warnings INTERFACE)
target_link_libraries(tollivane_warnings INTERFACE juce::juce_recommended_warning_flags)
if(TOLLIVANE_WARNINGS_AS_ERRORS)
    target_compile_options(tollivane_warnings INTERFACE -Werror)
endif()

# tollivane_add_common_code(<target> BINARY_DATA <pictures target>)
# An object library, so that each deliverable's shared-code library holds these objects beside
# its own: they call into the sources compiled per deliverable (the editor builds the controls
# panel), which two separate static libraries could not resolve in one pass of the linker.
function(tollivane_add_common_code target)
    cmake_parse_arguments(ARG "" "BINARY_DATA" "" ${ARGN})
    add_library(${target} OBJECT ${TOLLIVANE_COMMON_SOURCES})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target}
        PUBLIC tollivane_juce ${ARG_BINARY_DATA} EXPAT::EXPAT
        PRIVATE tollivane_warnings)
    tollivane_set_bundle_code_model(${target})
endfunction()
