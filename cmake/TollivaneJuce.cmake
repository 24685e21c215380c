# One static library holding every JUCE module the deliverables use. The plug-in client
# module is left out: it depends on the plug-in format and is compiled per deliverable.
#
#   tollivane_add_juce_library(<target> [MODULES <modules...>] [DEFINITIONS <definitions...>])
#
# MODULES replaces the deliverables' module set; DEFINITIONS adds module settings.
function(tollivane_add_juce_library target)
    cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS" ${ARGN})

    if(NOT ARG_MODULES)
        set(ARG_MODULES
            juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors
            juce_audio_utils juce_core juce_data_structures juce_dsp juce_events
            juce_graphics juce_gui_basics juce_gui_extra)
    endif()
    list(TRANSFORM ARG_MODULES PREPEND "juce::")

    add_library(${target} STATIC)

    target_link_libraries(${target}
        PRIVATE ${ARG_MODULES}
        PUBLIC juce::juce_recommended_config_flags)

    target_compile_definitions(${target}
        PUBLIC
            # Nothing here reads FLAC or Ogg files (Debian's JUCE carries no code for them), or
            # needs web views or curl.
            JUCE_USE_FLAC=0
            JUCE_USE_OGGVORBIS=0
            JUCE_WEB_BROWSER=0
            JUCE_USE_CURL=0
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_REPORT_APP_USAGE=0
            JUCE_VST3_CAN_REPLACE_VST2=0
            JUCE_MODAL_LOOPS_PERMITTED=1
            JUCE_STRICT_REFCOUNTEDPOINTER=1
            ${ARG_DEFINITIONS})

    # Everything that uses the library must see the modules' headers and settings.
    target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)

    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        # ALSA and JACK for the standalone's audio and MIDI devices.
        target_compile_definitions(${target} PUBLIC JUCE_ALSA=1 JUCE_JACK=1 JUCE_JACK_CLIENT_NAME="Tollivane")
        # Debian's JUCE decodes pictures and compressed streams with the system's libraries,
        # where JUCE elsewhere compiles in its own; fonts come from FreeType and fontconfig.
        # On macOS JUCE links its frameworks itself (CoreAudio, CoreMIDI, Cocoa, ...).
        find_package(PkgConfig REQUIRED)
        pkg_check_modules(TOLLIVANE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib alsa freetype2 fontconfig)
        target_link_libraries(${target} PUBLIC PkgConfig::TOLLIVANE_SYSTEM_LIBS)
    endif()

    tollivane_set_bundle_code_model(${target})
endfunction()

# GCC makes some objects of the C++ library's headers GNU unique symbols (std::piecewise_construct,
# a static inside std::make_shared), and glibc never unloads a library that defines one, so a
# plug-in would stay in its host's process after the host let it go. clang makes none.
set(TOLLIVANE_NO_GNU_UNIQUE "$<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-gnu-unique>")

# The code model of everything that ends up in a plug-in bundle: position-independent, nothing
# visible outside the bundle but the entry points that JUCE's wrappers export, and unloadable.
function(tollivane_set_bundle_code_model target)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
    target_compile_options(${target} PRIVATE ${TOLLIVANE_NO_GNU_UNIQUE})
endfunction()
