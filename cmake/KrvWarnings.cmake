# The compiler warnings of the project's own targets. Each target gets them
# through krv_target_warnings(); krv_warn_all_targets() hands them to every
# target defined under the given folders, so that a new library, program or
# test picks them up without a line of its own. Qt's and GoogleTest's headers
# come in as system headers and stay quiet.
# -Wsign-conversion stays off: it speaks about every signed Qt size (qsizetype,
# int) handed to an unsigned C or standard interface (memcpy, sendto, msleep,
# std::array's index), 21 places today, each a cast that hides more than it
# shows; -Wconversion already catches the narrowings that lose a value.
option(KRV_WERROR "Treat compiler warnings as errors" OFF)

set(KRV_WARNINGS
  -Wall -Wextra
  -Wshadow                # a local hiding a member or another local
  -Wconversion            # an implicit narrowing (qsizetype to int, double to int)
  -Wnon-virtual-dtor      # a polymorphic base deleted through its pointer
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)

function(krv_target_warnings target)
  target_compile_options(${target} PRIVATE ${KRV_WARNINGS} $<$<BOOL:${KRV_WERROR}>:-Werror>)
endfunction()

function(krv_warn_all_targets)
  foreach(dir ${ARGN})
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    if(subdirs)
      krv_warn_all_targets(${subdirs})
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        krv_target_warnings(${target})
      endif()
    endforeach()
  endforeach()
endfunction()
