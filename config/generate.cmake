# Turns config/app.json, the one source of the built-in configuration, into the C++ constants header
# (the front end reads the file itself when it is built). Run as:
#   cmake -DCONFIG=config/app.json -DHEADER=<out.h> -P config/generate.cmake
# Each output is rewritten only when its content changes, so nothing rebuilds needlessly.
cmake_minimum_required(VERSION 3.25)

file(READ "${CONFIG}" json)

function(cfg out)
  string(JSON v GET "${json}" ${ARGN})
  set(${out} "${v}" PARENT_SCOPE)
endfunction()

function(write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

# C++ and TypeScript string literals of a UTF-8 text (no quotes or backslashes occur in the values,
# but escape them all the same).
function(lit out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

cfg(product productName)
cfg(version version)
cfg(identifier identifier)
cfg(package packageName)
cfg(description description)
cfg(website website)
cfg(label window label)
cfg(url window url)
cfg(title window title)
cfg(width window width)
cfg(height window height)
cfg(min_width window minWidth)
cfg(min_height window minHeight)
cfg(perm_id permissions identifier)

foreach(v product version identifier package description website label url title perm_id)
  lit(${v}_lit "${${v}}")
endforeach()

function(string_list out)
  string(JSON n LENGTH "${json}" ${ARGN})
  set(items "")
  if(n GREATER 0)
    math(EXPR last "${n} - 1")
    foreach(i RANGE ${last})
      string(JSON v GET "${json}" ${ARGN} ${i})
      lit(l "${v}")
      list(APPEND items "${l}")
    endforeach()
  endif()
  list(JOIN items ", " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()
string_list(allow_list permissions allow)
string_list(event_list permissions events)
string_list(window_list permissions windows)

if(DEFINED HEADER)
  write_if_changed("${HEADER}" "// Generated from config/app.json by config/generate.cmake; do not edit.
#pragma once

#include <string_view>

namespace qd::config {

inline constexpr std::string_view kProductName = ${product_lit};
inline constexpr std::string_view kVersion = ${version_lit};
inline constexpr std::string_view kIdentifier = ${identifier_lit};
inline constexpr std::string_view kPackageName = ${package_lit};
inline constexpr std::string_view kDescription = ${description_lit};
inline constexpr std::string_view kWebsite = ${website_lit};

struct WindowEntryDefaults {
  std::string_view label;
  std::string_view url;
  std::string_view title;
  double width;
  double height;
  double min_width;
  double min_height;
};
inline constexpr WindowEntryDefaults kMainWindow{${label_lit}, ${url_lit}, ${title_lit}, ${width}, ${height},
                                                 ${min_width}, ${min_height}};

// The page's capability: the host facilities it may request, the events it may listen to, and the
// windows the grant holds for.
inline constexpr std::string_view kCapability = ${perm_id_lit};
inline constexpr std::string_view kAllowedFacilities[] = {${allow_list}};
inline constexpr std::string_view kAllowedEvents[] = {${event_list}};
inline constexpr std::string_view kCapabilityWindows[] = {${window_list}};

}  // namespace qd::config
")
endif()
