# Framework sources compiled from copies that carry our patches (cmake/patches/). The installed framework
# stays untouched: at configure time the module files a patch touches are copied into the build tree
# (with the neighbours they include by relative paths), the patch is applied with GNU patch (no fuzz: a
# framework that differs in any patched line stops the configure), and the framework's module target
# is pointed at the copy, so that every target linking the module compiles the mended code.
#
#   zarn_patch_framework(<module target> PATCH <file> COPY <entries...> SOURCES <entries...>
#                        [FORWARD <folders...>] [WATCH <entries...>])
#     COPY     files and folders of the module to copy, relative to its folder
#     FORWARD  folders whose files the copy includes but other sources include from the framework too:
#              the copy gets one-line files that include the framework's, since a second copy of a
#              header would be a second file to `#pragma once` (Clang tells files apart by identity)
#     SOURCES  what the module target compiles, relative to the copy (its INTERFACE_SOURCES)
#     WATCH    the module's files whose change should configure again (besides the patch)
# Sets ZARN_PATCHED_<module target> to the copy's folder.
if(NOT JUCE_VERSION VERSION_EQUAL 7.0.5)
    message(FATAL_ERROR "The framework patches are made for JUCE 7.0.5, found ${JUCE_VERSION}")
endif()
find_program(ZARN_PATCH_PROGRAM patch REQUIRED)

function(zarn_patch_framework module)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "PATCH;MODULE_DIR" "COPY;SOURCES;FORWARD;WATCH")
    set(original ${JUCE_MODULES_DIR}/${module})
    if(ARG_MODULE_DIR)
        set(original ${JUCE_MODULES_DIR}/${ARG_MODULE_DIR})
    endif()
    get_filename_component(name ${original} NAME)
    set(copy ${CMAKE_BINARY_DIR}/patched-framework/${name})
    set(staging ${CMAKE_BINARY_DIR}/patched-framework/staging/${name})

    file(REMOVE_RECURSE ${staging})
    file(MAKE_DIRECTORY ${staging})
    list(TRANSFORM ARG_COPY PREPEND ${original}/)
    file(COPY ${ARG_COPY} DESTINATION ${staging})
    foreach(folder IN LISTS ARG_FORWARD)
        file(GLOB neighbours RELATIVE ${original}/${folder} ${original}/${folder}/*)
        foreach(neighbour IN LISTS neighbours)
            file(WRITE ${staging}/${folder}/${neighbour} "#include \"${original}/${folder}/${neighbour}\"\n")
        endforeach()
    endforeach()
    execute_process(
        COMMAND ${ZARN_PATCH_PROGRAM} -p1 --batch --forward --fuzz=0 --no-backup-if-mismatch -r - -i ${ARG_PATCH}
        WORKING_DIRECTORY ${staging}
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${ARG_PATCH} does not apply to ${original}:\n${output}")
    endif()
    # Only files that changed are written, so that configuring again recompiles nothing.
    file(GLOB_RECURSE patched RELATIVE ${staging} ${staging}/*)
    foreach(file IN LISTS patched)
        get_filename_component(folder ${copy}/${file} DIRECTORY)
        file(MAKE_DIRECTORY ${folder})
        file(COPY_FILE ${staging}/${file} ${copy}/${file} ONLY_IF_DIFFERENT)
    endforeach()

    list(TRANSFORM ARG_WATCH PREPEND ${original}/)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_PATCH} ${ARG_WATCH})
    list(TRANSFORM ARG_SOURCES PREPEND ${copy}/)
    set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES ${ARG_SOURCES})
    set(ZARN_PATCHED_${module} ${copy} PARENT_SCOPE)
endfunction()

# The VST3 wrapper (juce_audio_plugin_client_VST3.cpp, which includes its neighbours "../utility/..."):
#   - the "JUCEPrivateData" trailer's size field is checked against the block before it is used;
#   - the private data's counts are checked before ValueTree::readFromData reads them;
#   - a host block longer than announced in setupProcessing is processed in pieces that fit the
#     wrapper's scratch channels (and the announced maximum is brought into 1..65536).
zarn_patch_framework(juce_audio_plugin_client_VST3 MODULE_DIR juce_audio_plugin_client
    PATCH ${CMAKE_CURRENT_LIST_DIR}/patches/juce-7.0.5-vst3-wrapper.patch
    COPY juce_audio_plugin_client_VST3.cpp VST3
    FORWARD utility
    SOURCES juce_audio_plugin_client_VST3.cpp
    WATCH VST3/juce_VST3_Wrapper.cpp)

# The audio formats module (its one source includes every codec and reader): the MP3 decoder's
# intensity stereo stays inside the granule when the last long band holds right-channel values, and
# the bit reservoir is taken only from inside the previous frame's buffer.
zarn_patch_framework(juce_audio_formats
    PATCH ${CMAKE_CURRENT_LIST_DIR}/patches/juce-7.0.5-mp3-decoder.patch
    COPY juce_audio_formats.cpp juce_audio_formats.h juce_audio_formats.mm codecs format sampler
    SOURCES juce_audio_formats.cpp
    WATCH codecs/juce_MP3AudioFormat.cpp)

# The graphics module on Linux (its one source includes every part): the FreeType font list reads font
# collections (.ttc, .otc) too, where most systems keep their CJK faces. It already walks every face of
# a file; only the file name test left collections out. Windows lists its fonts through DirectWrite.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    zarn_patch_framework(juce_graphics
        PATCH ${CMAKE_CURRENT_LIST_DIR}/patches/juce-7.0.5-font-collections.patch
        COPY juce_graphics.cpp juce_graphics.h native
        FORWARD colour contexts effects fonts geometry image_formats images placement
        SOURCES juce_graphics.cpp
        WATCH native/juce_freetype_Fonts.cpp)
endif()
