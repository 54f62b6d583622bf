# The framework's VST3 wrapper (juce_audio_plugin_client_VST3.cpp), compiled from a copy that has our
# patch cmake/patches/juce-7.0.5-vst3-wrapper.patch applied. The installed framework stays untouched:
# at configure time the wrapper's sources are copied into the build tree, the patch is applied with
# GNU patch (no fuzz: a framework whose wrapper differs in any patched line stops the configure), and
# the framework's wrapper target is pointed at the copy. What the patch mends:
#   - the "JUCEPrivateData" trailer's size field is checked against the block before it is used;
#   - the private data's counts are checked before ValueTree::readFromData reads them;
#   - a host block longer than announced in setupProcessing is processed in pieces that fit the
#     wrapper's scratch channels (and the announced maximum is brought into 1..65536).
set(ZARN_WRAPPER_PATCH ${CMAKE_CURRENT_LIST_DIR}/patches/juce-7.0.5-vst3-wrapper.patch)
set(ZARN_WRAPPER_ORIGINAL ${JUCE_MODULES_DIR}/juce_audio_plugin_client)
set(ZARN_WRAPPER_COPY ${CMAKE_BINARY_DIR}/patched-framework/juce_audio_plugin_client)

if(NOT JUCE_VERSION VERSION_EQUAL 7.0.5)
    message(FATAL_ERROR "The VST3 wrapper patch is made for JUCE 7.0.5, found ${JUCE_VERSION}")
endif()
find_program(ZARN_PATCH_PROGRAM patch REQUIRED)

file(REMOVE_RECURSE ${ZARN_WRAPPER_COPY})
file(MAKE_DIRECTORY ${ZARN_WRAPPER_COPY})
file(COPY ${ZARN_WRAPPER_ORIGINAL}/juce_audio_plugin_client_VST3.cpp
          ${ZARN_WRAPPER_ORIGINAL}/VST3
     DESTINATION ${ZARN_WRAPPER_COPY})
# The wrapper includes its neighbours by relative paths ("../utility/..."), and the module's own header
# includes some of the same files from the framework: a copy of them would be a second file to
# `#pragma once` (Clang tells files apart by identity), so the copy's neighbours only forward to the
# framework's files.
file(GLOB ZARN_WRAPPER_NEIGHBOURS RELATIVE ${ZARN_WRAPPER_ORIGINAL}/utility ${ZARN_WRAPPER_ORIGINAL}/utility/*)
foreach(neighbour IN LISTS ZARN_WRAPPER_NEIGHBOURS)
    file(WRITE ${ZARN_WRAPPER_COPY}/utility/${neighbour}
         "#include \"${ZARN_WRAPPER_ORIGINAL}/utility/${neighbour}\"\n")
endforeach()
execute_process(
    COMMAND ${ZARN_PATCH_PROGRAM} -p1 --batch --forward --fuzz=0 --no-backup-if-mismatch -r - -i ${ZARN_WRAPPER_PATCH}
    WORKING_DIRECTORY ${ZARN_WRAPPER_COPY}
    RESULT_VARIABLE ZARN_PATCH_RESULT
    OUTPUT_VARIABLE ZARN_PATCH_OUTPUT
    ERROR_VARIABLE ZARN_PATCH_OUTPUT)
if(NOT ZARN_PATCH_RESULT EQUAL 0)
    message(FATAL_ERROR "The VST3 wrapper patch does not apply to ${ZARN_WRAPPER_ORIGINAL}:\n${ZARN_PATCH_OUTPUT}")
endif()
# Configure again when the patch or the framework's wrapper changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${ZARN_WRAPPER_PATCH} ${ZARN_WRAPPER_ORIGINAL}/VST3/juce_VST3_Wrapper.cpp)

set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES
    ${ZARN_WRAPPER_COPY}/juce_audio_plugin_client_VST3.cpp)
