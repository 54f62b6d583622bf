# Linux binaries that run on any x86-64 Linux with glibc 2.35 or newer, whatever else is installed.
#
# The libraries that are not part of the C library or of the system's OpenGL/X11 client come from
# Debian's static archives (all position-independent): FFTW, FLAC, Ogg, Vorbis, libpng, libjpeg, zlib,
# and FreeType with what it needs. The pkg-config targets that the framework and this project link are
# pointed at those archives, in the order `pkg-config --static` gives, so every target of the build
# links the same code the shipped binaries carry. The shipped binaries and the test host
# (zarn_self_contained below) also take libstdc++ and libgcc in statically, keep every symbol of an
# archive out of their dynamic symbol table (a plug-in exports its entry points only), and drop what
# they do not use (ALSA is left to the standalone app). tools/check_shipped_binaries.py proves the
# result on the built files.
#
# Sanitizer and fuzz builds stay dynamic: their runtimes expect the shared C++ library.

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR ZARN_SANITIZE OR ZARN_FUZZ)
    set(ZARN_SELF_CONTAINED OFF)
    function(zarn_self_contained target)
    endfunction()
    return()
endif()
set(ZARN_SELF_CONTAINED ON)
find_package(PkgConfig REQUIRED)

# The static link line of pkg-config modules, archives by full path; the C library's own parts stay
# shared. A library that appears twice keeps its last place, which still follows everything using it.
function(zarn_static_link_line out_var prefix)
    pkg_check_modules(${prefix} REQUIRED QUIET ${ARGN})
    set(line)
    foreach(name IN LISTS ${prefix}_STATIC_LIBRARIES)
        if(name MATCHES "^(c|m|dl|pthread|rt)$")
            set(item ${name})
        else()
            find_library(ZARN_STATIC_ARCHIVE_${name} NAMES lib${name}.a
                         HINTS ${${prefix}_STATIC_LIBRARY_DIRS} NO_CACHE)
            if(NOT ZARN_STATIC_ARCHIVE_${name})
                message(FATAL_ERROR "No static archive lib${name}.a for ${ARGN}: install its -dev package")
            endif()
            set(item ${ZARN_STATIC_ARCHIVE_${name}})
        endif()
        list(REMOVE_ITEM line ${item})
        list(APPEND line ${item})
    endforeach()
    set(${out_var} ${line} PARENT_SCOPE)
endfunction()

# Points an imported or interface target made by pkg-config at the static archives of its modules.
function(zarn_link_target_statically target)
    if(NOT TARGET ${target})
        message(FATAL_ERROR "${target} is not a target: the framework's or the project's pkg-config targets changed")
    endif()
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
        set(target ${aliased})
    endif()
    string(MAKE_C_IDENTIFIER "ZARN_STATIC_${target}" prefix)
    zarn_static_link_line(line ${prefix} ${ARGN})
    set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${line})
endfunction()

# The framework: FreeType for juce_graphics, libpng and libjpeg for every GUI target, and zlib, which
# juce_core links by its bare name.
zarn_link_target_statically(juce::pkgconfig_juce_graphics_LINUX_DEPS freetype2)
zarn_link_target_statically(juce::pkgconfig_JUCE_IMG_LINUX_DEPS libpng libjpeg)
zarn_static_link_line(ZARN_STATIC_ZLIB ZARN_STATIC_zlib zlib)
get_target_property(juce_core_libraries juce_core INTERFACE_LINK_LIBRARIES)
list(TRANSFORM juce_core_libraries REPLACE "^z$" "${ZARN_STATIC_ZLIB}")
set_property(TARGET juce_core PROPERTY INTERFACE_LINK_LIBRARIES ${juce_core_libraries})
# The project's own: the codecs and FFTW.
if(TARGET PkgConfig::ZARN_SYSLIBS)
    zarn_link_target_statically(PkgConfig::ZARN_SYSLIBS zlib flac vorbisenc vorbisfile vorbis ogg)
endif()
if(TARGET PkgConfig::ZARN_FFTW)
    zarn_link_target_statically(PkgConfig::ZARN_FFTW fftw3)
endif()

# A shipped binary (or the test host): the C++ runtime inside, no archive's symbol exported, no
# library recorded that the binary does not call, and the two definitions the archives need from the
# binary itself (src/linux/SelfContainedRuntime.c says which and why). A plug-in's dynamic symbol
# table holds its entry points alone: the C++ headers give their template instances default
# visibility, which would otherwise export them from the plug-in's own objects.
#   zarn_self_contained(<target> [EXPORTS <symbols...>])
add_library(zarn_self_contained_runtime OBJECT ${CMAKE_CURRENT_LIST_DIR}/../src/linux/SelfContainedRuntime.c)
function(zarn_self_contained target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "EXPORTS")
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:zarn_self_contained_runtime>)
    target_link_options(${target} PRIVATE
        -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL -Wl,--as-needed)
    if(ARG_EXPORTS)
        list(JOIN ARG_EXPORTS "; " exports)
        set(script ${CMAKE_BINARY_DIR}/${target}.exports)
        file(CONFIGURE OUTPUT ${script} CONTENT "{\n  global: ${exports};\n  local: *;\n};\n")
        target_link_options(${target} PRIVATE -Wl,--version-script=${script})
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
    endif()
endfunction()
