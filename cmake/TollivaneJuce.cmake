# One static library holding every JUCE module the deliverables use. The plug-in client
# module is left out: it depends on the plug-in format and is compiled per deliverable.
function(tollivane_add_juce_library target)
    add_library(${target} STATIC)

    target_link_libraries(${target}
        PRIVATE
            juce::juce_audio_basics
            juce::juce_audio_devices
            juce::juce_audio_formats
            juce::juce_audio_processors
            juce::juce_audio_utils
            juce::juce_core
            juce::juce_data_structures
            juce::juce_dsp
            juce::juce_events
            juce::juce_graphics
            juce::juce_gui_basics
            juce::juce_gui_extra
        PUBLIC
            juce::juce_recommended_config_flags)

    target_compile_definitions(${target}
        PUBLIC
            # Debian's JUCE carries no FLAC, Ogg, PNG, JPEG or zlib code of its own, and
            # nothing here needs web views or curl.
            JUCE_USE_FLAC=0
            JUCE_USE_OGGVORBIS=0
            JUCE_WEB_BROWSER=0
            JUCE_USE_CURL=0
            JUCE_ALSA=1
            JUCE_JACK=1
            JUCE_JACK_CLIENT_NAME="Tollivane"
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_REPORT_APP_USAGE=0
            JUCE_VST3_CAN_REPLACE_VST2=0
            JUCE_MODAL_LOOPS_PERMITTED=1
            JUCE_STRICT_REFCOUNTEDPOINTER=1)

    # Everything that uses the library must see the modules' headers and settings.
    target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)

    find_package(PkgConfig REQUIRED)
    pkg_check_modules(TOLLIVANE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib alsa freetype2 fontconfig)
    target_link_libraries(${target} PUBLIC PkgConfig::TOLLIVANE_SYSTEM_LIBS)

    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()
