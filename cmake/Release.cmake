# A release build (VELMAR_RELEASE, set by the release presets): the same source, settings
# and toolchain give the same bytes, in whatever folder the tree sits.

# Compiled-in file names relative to the tree; the build folder's own last, so that it wins
# where it lies inside the tree.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>
                    $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>)

# Static libraries without member times, owners or modes (whatever ar's default is).
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()

# No symbol table or debug information in the programs; a PE header without a link time.
add_link_options(-s)
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
