# Adds one deliverable: JUCE's shared-code library, which holds the common code (the object
# library tollivane_common) and compiles the sources that read the build setting with this
# deliverable's settings, plus one wrapper target per plug-in format.
#
#   tollivane_add_deliverable(<target>
#       PLUGIN_NAME <host-visible name>  PRODUCT_NAME <file name, no spaces>
#       PLUGIN_CODE <4 chars>  FORMATS <formats...>
#       [FIXED_INPUT_MODE 0|1]  [IS_SYNTH]  [NEEDS_MIDI_INPUT]  [LV2URI <uri>]
#       [AU_MAIN_TYPE <type>]  [AU_EXPORT_PREFIX <prefix>]  [VST3_CATEGORIES <categories...>])
function(tollivane_add_deliverable target)
    cmake_parse_arguments(ARG "IS_SYNTH;NEEDS_MIDI_INPUT"
        "PLUGIN_NAME;PRODUCT_NAME;PLUGIN_CODE;FIXED_INPUT_MODE;LV2URI;AU_MAIN_TYPE;AU_EXPORT_PREFIX" "FORMATS;VST3_CATEGORIES" ${ARGN})

    set(extra_args)
    if(ARG_LV2URI)
        list(APPEND extra_args LV2URI "${ARG_LV2URI}")
    endif()
    if(ARG_VST3_CATEGORIES)
        list(APPEND extra_args VST3_CATEGORIES ${ARG_VST3_CATEGORIES})
    endif()
    if(ARG_AU_MAIN_TYPE)
        list(APPEND extra_args AU_MAIN_TYPE "${ARG_AU_MAIN_TYPE}")
    endif()
    if(ARG_AU_EXPORT_PREFIX)
        list(APPEND extra_args AU_EXPORT_PREFIX "${ARG_AU_EXPORT_PREFIX}")
    endif()

    juce_add_plugin(${target}
        PLUGIN_NAME "${ARG_PLUGIN_NAME}"
        PRODUCT_NAME "${ARG_PRODUCT_NAME}"
        COMPANY_NAME "Tollivane"
        COMPANY_WEBSITE "https://tollivane.invalid"
        BUNDLE_ID "invalid.tollivane.${ARG_PRODUCT_NAME}"
        PLUGIN_MANUFACTURER_CODE Tlvn
        PLUGIN_CODE ${ARG_PLUGIN_CODE}
        FORMATS ${ARG_FORMATS}
        IS_SYNTH ${ARG_IS_SYNTH}
        NEEDS_MIDI_INPUT ${ARG_NEEDS_MIDI_INPUT}
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        COPY_PLUGIN_AFTER_BUILD FALSE
        ${extra_args})

    target_sources(${target} PRIVATE ${TOLLIVANE_PER_DELIVERABLE_SOURCES})
    target_link_libraries(${target}
        PUBLIC tollivane_common
        PRIVATE tollivane_warnings)
    # Public: the format wrappers compile JUCE's plug-in client code with the shared code's options.
    target_compile_options(${target} PUBLIC ${TOLLIVANE_NO_GNU_UNIQUE})

    if(DEFINED ARG_FIXED_INPUT_MODE)
        target_compile_definitions(${target} PUBLIC TOLLIVANE_FIXED_INPUT_MODE=${ARG_FIXED_INPUT_MODE})
    endif()
    if(ARG_LV2URI)
        # Every translation unit, not only the LV2 wrapper, must see the same URI.
        target_compile_definitions(${target} PUBLIC JucePlugin_LV2URI="${ARG_LV2URI}")
    endif()
endfunction()
