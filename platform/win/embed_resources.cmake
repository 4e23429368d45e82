# Writes a C++ source that holds every file of resources/ as data.
#   cmake -DOUT=<file.cpp> -DDIR=<resources folder> -P embed_resources.cmake
# Files are named <type>_<id>.<ext>, type one of icon, menu, accelerators,
# dialog.
file(GLOB files ${DIR}/*)
list(SORT files)
set(arrays "")
set(table "")
set(count 0)
foreach(f ${files})
    get_filename_component(base ${f} NAME_WE)
    get_filename_component(fname ${f} NAME)
    if(NOT base MATCHES "^(icon|menu|accelerators|dialog)_([0-9]+)$")
        continue()
    endif()
    set(kind ${CMAKE_MATCH_1})
    set(id ${CMAKE_MATCH_2})
    if(kind STREQUAL "icon")
        set(type Icon)
    elseif(kind STREQUAL "menu")
        set(type Menu)
    elseif(kind STREQUAL "accelerators")
        set(type Accelerators)
    else()
        set(type Dialog)
    endif()
    file(READ ${f} hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "const unsigned char data${count}[] = {${bytes}0};\n")
    string(APPEND table "    {ResourceType::${type}, ${id}, data${count}, ${size}, \"${fname}\"},\n")
    math(EXPR count "${count} + 1")
endforeach()
set(text "// Generated from resources/ by embed_resources.cmake; do not edit.
#include \"platform/win/internal/resources.h\"

namespace rbwin {
namespace {
${arrays}} // namespace

extern const ResourceData kBuiltInResources[] = {
${table}    {ResourceType::Icon, 0, nullptr, 0, nullptr},
};
} // namespace rbwin
")
if(EXISTS ${OUT})
    file(READ ${OUT} old)
    if(old STREQUAL text)
        return()
    endif()
endif()
file(WRITE ${OUT} "${text}")
