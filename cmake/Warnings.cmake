# SPDX-License-Identifier: GPL-3.0-or-later
# Warnings every target of ours builds with.
add_library(wavelorn_warnings INTERFACE)
target_compile_options(wavelorn_warnings INTERFACE -Wall -Wextra)
if(WAVELORN_WERROR)
  target_compile_options(wavelorn_warnings INTERFACE -Werror)
endif()
target_compile_definitions(wavelorn_warnings INTERFACE $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)
