# Two clean builds of one commit give byte-identical binaries. A Release binary holds no path of the
# source or build folder; the one thing that changes from build to build is the framework's stamp of
# its compilation date and time (juce_core's Time::getCompilationDate reads __DATE__ and __TIME__), and
# the build-id, which hashes everything else. The stamp is fixed here to the time of the commit being
# built, or to SOURCE_DATE_EPOCH where the environment sets it (as reproducible-build tools do). Only
# juce_core.cpp of this directory's targets (the plug-in, the app, the test host) sees it, so a new
# commit recompiles that one file. The MinGW linker also writes the time of the link into a Windows
# binary's header and export table unless told not to.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ZARN_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_CURRENT_SOURCE_DIR} log -1 --format=%ct
                        OUTPUT_VARIABLE ZARN_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE git_result ERROR_QUIET)
        if(NOT git_result EQUAL 0)
            set(ZARN_SOURCE_DATE_EPOCH "")
        endif()
    endif()
endif()

if(ZARN_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # string(TIMESTAMP) reads SOURCE_DATE_EPOCH from the environment.
    set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
    set(ENV{SOURCE_DATE_EPOCH} ${ZARN_SOURCE_DATE_EPOCH})
    string(TIMESTAMP month "%b" UTC)
    string(TIMESTAMP day "%d" UTC)
    string(TIMESTAMP year "%Y" UTC)
    string(TIMESTAMP ZARN_BUILD_TIME "%H:%M:%S" UTC)
    set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
    # __DATE__ pads a one-digit day with a space ("Dec  3 2026").
    string(REGEX REPLACE "^0" " " day "${day}")
    set(ZARN_BUILD_DATE "${month} ${day} ${year}")
    set_property(SOURCE ${JUCE_MODULES_DIR}/juce_core/juce_core.cpp APPEND PROPERTY
                 COMPILE_DEFINITIONS "__DATE__=\"${ZARN_BUILD_DATE}\"" "__TIME__=\"${ZARN_BUILD_TIME}\"")
    set_property(SOURCE ${JUCE_MODULES_DIR}/juce_core/juce_core.cpp APPEND PROPERTY
                 COMPILE_OPTIONS -Wno-builtin-macro-redefined)
endif()

if(MINGW)
    add_link_options(-Wl,--no-insert-timestamp)
endif()
